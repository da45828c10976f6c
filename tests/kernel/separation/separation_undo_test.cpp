// Separations deleted inside an undo step, undone and redone: the table
// comes back in its display order (the order the plates are numbered in and
// the job file lists them), and the separations' number parameters follow
// the used separations, whatever other open job was brought up to date in
// between; in memory and once saved and read back.

#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_parameters.h>

#include "separation_test_util.h"
#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/layers.h>
#include <kernel/job/partial_reads.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/parameters/parameters.h>
#include <kernel/picture/picture_record.h>
#include <kernel/separation/separation_usage.h>

#include <genlib/message.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using SeparationTest::ExpectTableInvariants;

constexpr int kHistoryDelete = 2;

QorSys::Uni16String Wide(const char* text) { return QorSys::UTF8ToUni16String(text); }

// The display entries below the count: slot and name, or "free".
std::vector<std::string> DisplayEntries(const jobstr* job) {
  std::vector<std::string> lines;
  const SeparationList* list = job->separations;
  for (int p = 0; p < list->count; ++p) {
    const int slot = list->displayOrder[p];
    const SeparationRecord& record = list->records[slot];
    lines.push_back(std::to_string(p) + ": slot " + std::to_string(slot) + " " +
                    (record.IsFree() ? std::string("free") : "\"" + record.name + "\""));
  }
  return lines;
}

// The separations in the order their plates are numbered.
std::vector<std::string> PlateOrder(jobstr* job) {
  initSeperationMap(job);
  std::vector<std::string> names;
  const SeparationList* list = job->separations;
  for (int i = 0; i < list->outputCount; ++i) {
    const int slot = list->outputOrder[i];
    names.push_back(list->records[slot].IsFree() ? "(free)" : list->records[slot].name);
  }
  return names;
}

// The separations a job file's header lists, as the header command reads
// it: file position, slot in a new job, name and usage.
std::vector<std::string> HeaderSeparations(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  jobstr* job = jobnew(false);
  EXPECT_NE(job, nullptr);
  QorSys::fil file;
  QorSys::filerrrec record;
  EXPECT_EQ(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0) << path;
  PictureHeader header;
  EXPECT_EQ(filreapresep(job, &file, 1, header), 0) << path;
  file.Close();
  unsigned char usage[64] = {};
  header.getSeparationUsage(usage);
  for (int i = 0; i < header.getSeparationCount() && i < 64; ++i) {
    const int slot = header.getMappedSeparation(i);
    lines.push_back(std::to_string(i) + ": slot " + std::to_string(slot) + " " +
                    (slot >= 0 ? GetSeparationName(job, slot) : "(not mapped)") + " usage " +
                    std::to_string(usage[i]));
  }
  jobClose(job);
  return lines;
}

// The name parameter of every separation number that has one, by number.
std::vector<std::string> NameParameters(const jobstr* job) {
  std::vector<std::string> names;
  for (int n = 0; n < kSeparationSlotCount; ++n) {
    const int id = SeparationNameParameterID(n);
    const partyp* node = parpoi(job, id);
    if (!node || node->deleted) continue;
    names.push_back(std::to_string(n + 1) + " " + GetParameterStringValue(job, id));
  }
  return names;
}

// The separation numbers whose printing method (or its user parameter,
// "_TN_PRINTINGMETHOD_<n+1>") is live.
std::vector<int> PrintingMethodNumbers(const jobstr* job) {
  std::vector<int> numbers;
  for (int n = 0; n < kSeparationSlotCount; ++n) {
    const int id = SeparationPrintingMethodParameterID(n);
    const partyp* node = parpoi(job, id);
    const int user = GetUserParameterIDForTivaneID(job, id);
    const partyp* userNode = user != id ? parpoi(job, user) : nullptr;
    if ((node && !node->deleted) || (userNode && !userNode->deleted)) numbers.push_back(n + 1);
  }
  return numbers;
}

class SeparationUndoTest : public SeparationTest::JobFixture {
 public:
  jobstr* Job() const { return mJob; }

  // A path painted at 50 % in the separation of `name`.
  QorDB::Path* Paint(const std::string& name) {
    const int slot = TivaneLib::FindSeparation(mJob, name);
    EXPECT_GE(slot, 0) << name;
    uint8_t values[64];
    std::fill(std::begin(values), std::end(values), 255);
    values[slot] = 50;
    QorDB::Path* path = QorDB::rec2pat(10000, 10000, 20000, 20000);
    path->setPaint(painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0, false));
    QorDB::objins(mLayer, path);
    return path;
  }

 protected:
  void SetUp() override {
    JobFixture::SetUp();
    mPrevious = QorGen::SetMessageSink(&mMessages);
    UndoRedoOperations::SetNumberOfUndoSteps(10);
    mFolder = TestJobFile::TempFolder();
    borset(mJob, 100000, 100000);
    mLayer = laynew(mJob, "Art", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
  }
  void TearDown() override {
    JobFixture::TearDown();
    QorGen::SetMessageSink(mPrevious);
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  // Closes the levels of what was made so far, as the next step does.
  void Settle() { TivaneLib::ProcessingMode next(mJob, Wide("NEXT"), 0, true); }

  bool Undo() { return GetUndoRedoOperations(mJob)->undo(); }
  bool Redo() { return GetUndoRedoOperations(mJob)->redo(); }

  std::filesystem::path Save(const std::string& name) {
    const std::filesystem::path path = mFolder / name;
    EXPECT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, SaveTivaneFileOptions{}, nullptr),
              0);
    return path;
  }

  // `job` read back from `path` (closed by the caller).
  static jobstr* Reopen(const std::filesystem::path& path) {
    jobstr* copy = jobnew(false);
    EXPECT_NE(copy, nullptr);
    ReadOptions read;
    read.keepLayers = 1;
    EXPECT_EQ(filstr::OpenFile(copy, QorSys::FileSpec(path), read, nullptr), 0) << path;
    return copy;
  }

  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
  std::filesystem::path mFolder;
  QorDB::Layer* mLayer = nullptr;
};

// ---- Display order -------------------------------------------------------------------

// The display order, the plates' order and the file's order of a job, in
// memory and saved and read back.
struct OrderState {
  std::vector<std::string> entries;
  std::vector<std::string> plates;
  std::vector<std::string> header;
  std::vector<std::string> savedEntries;
  std::vector<std::string> savedPlates;
};

struct OrderCase {
  const char* name;
  // Adds the separations and their artwork to the job.
  std::function<void(SeparationUndoTest&)> make;
  // The edit, inside one step.
  std::function<void(jobstr*)> edit;
};

class SeparationOrderUndoTest : public SeparationUndoTest {
 protected:
  // The job as it is; with a file name, also as saved and read back (a save
  // ends the redo list).
  OrderState State(const char* file = nullptr) {
    OrderState state;
    state.entries = DisplayEntries(mJob);
    state.plates = PlateOrder(mJob);
    if (!file) return state;
    const std::filesystem::path path = Save(file);
    state.header = HeaderSeparations(path);
    jobstr* copy = Reopen(path);
    state.savedEntries = DisplayEntries(copy);
    state.savedPlates = PlateOrder(copy);
    jobClose(copy);
    return state;
  }

  static void ExpectSame(const OrderState& actual, const OrderState& expected, const char* what) {
    EXPECT_EQ(actual.entries, expected.entries) << what << ": display order";
    EXPECT_EQ(actual.plates, expected.plates) << what << ": plates";
    if (actual.header.empty()) return;
    EXPECT_EQ(actual.header, expected.header) << what << ": saved header";
    EXPECT_EQ(actual.savedEntries, expected.savedEntries) << what << ": saved display order";
    EXPECT_EQ(actual.savedPlates, expected.savedPlates) << what << ": saved plates";
  }

  void Run(const OrderCase& c) {
    SCOPED_TRACE(c.name);
    c.make(*this);
    Settle();
    ExpectTableInvariants(mJob, "made");
    const OrderState before = State("before.job");
    {
      TivaneLib::ProcessingMode scope(mJob, Wide("DELETE"), kHistoryDelete, true);
      c.edit(mJob);
    }
    ExpectTableInvariants(mJob, "edited");
    // A save ends the redo list only: the edit's step stays to be undone.
    const OrderState edited = State("edited.job");
    ASSERT_NE(edited.entries, before.entries) << "the edit changed nothing";
    ASSERT_TRUE(Undo());
    ExpectTableInvariants(mJob, "undone");
    ExpectSame(State(), before, "undo");
    ASSERT_TRUE(Redo());
    ExpectTableInvariants(mJob, "redone");
    const OrderState redone = State("redone.job");
    ExpectSame(redone, edited, "redo");
    ASSERT_TRUE(Undo());
    ExpectTableInvariants(mJob, "undone again");
    ExpectSame(State("undone.job"), before, "undo again");
  }
};

void AddNamed(jobstr* job, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    ASSERT_GE(TivaneLib::AddSeparation(job, name, 45.0F, 0, 0, 0, 100), 0) << name;
  }
}

TEST_F(SeparationOrderUndoTest, DeletingUnusedSeparationsIsUndoneInDisplayOrder) {
  const OrderCase cases[] = {
      {"unused ones before a used one",
       [](SeparationUndoTest& t) {
         jobstr* job = t.Job();
         sepnewcmyk(job, -1, false);
         AddNamed(job, {"Spot 1", "Spot 2", "Spot 3", "Spot 4", "Spot 5", "Spot 6", "Spot 7",
                        "Spot 8", "Linework"});
         for (const char* name : {"Cyan", "Magenta", "Yellow", "Black", "Linework"}) {
           t.Paint(name);
         }
       },
       [](jobstr* job) { sepdelall(job, false); }},
      {"used and unused interleaved",
       [](SeparationUndoTest& t) {
         AddNamed(t.Job(), {"A", "B", "C", "D", "E", "F", "G"});
         for (const char* name : {"A", "C", "E", "G"}) t.Paint(name);
       },
       [](jobstr* job) { sepdelall(job, false); }},
      {"unused ones after every used one",
       [](SeparationUndoTest& t) {
         AddNamed(t.Job(), {"A", "B", "C", "D", "E"});
         for (const char* name : {"A", "B", "C"}) t.Paint(name);
       },
       [](jobstr* job) { sepdelall(job, false); }},
      {"a list holding a free entry",
       [](SeparationUndoTest& t) {
         jobstr* job = t.Job();
         AddNamed(job, {"A", "B", "C", "D", "E"});
         // C deleted where no step keeps it: its display entry stays free
         // inside the count, and is moved between B and D.
         deleteSeparation(job, TivaneLib::FindSeparation(job, "C"));
         MoveSeparation(job, 4, 2);
         ASSERT_TRUE(job->separations->records[job->separations->displayOrder[2]].IsFree());
         ASSERT_EQ(job->separations->count, 5);
         for (const char* name : {"A", "E"}) t.Paint(name);
       },
       [](jobstr* job) { sepdelall(job, false); }},
      {"one separation before a free entry",
       [](SeparationUndoTest& t) {
         jobstr* job = t.Job();
         AddNamed(job, {"A", "B", "C", "D", "E"});
         deleteSeparation(job, TivaneLib::FindSeparation(job, "C"));
         MoveSeparation(job, 4, 2);
         for (const char* name : {"A", "B", "D", "E"}) t.Paint(name);
       },
       [](jobstr* job) { deleteSeparation(job, TivaneLib::FindSeparation(job, "B")); }},
  };
  for (const OrderCase& c : cases) {
    TearDown();
    SetUp();
    Run(c);
  }
}

// ---- Number parameters ------------------------------------------------------------------

// Twelve used separations, each painted by one path: the process inks and
// eight spots.
class SeparationParameterUndoTest : public SeparationUndoTest {
 protected:
  void MakeJob() {
    mPaths.clear();
    sepnewcmyk(mJob, -1, false);
    for (int i = 1; i <= 8; ++i) {
      ASSERT_GE(Add("Spot " + std::to_string(i)), 0);
    }
    mNames = SeparationTest::NamesInOrder(mJob);
    ASSERT_EQ(mNames.size(), 12U);
    for (const std::string& name : mNames) mPaths.push_back(Paint(name));
    updateSeparationUsage(mJob);
    Settle();
  }

  // A second open job whose separation parameters are brought up to date.
  jobstr* UpdateAnotherJob() {
    jobstr* other = jobnew(false);
    EXPECT_NE(other, nullptr);
    QorDB::Layer* layer = laynew(other, "Art", 0, nullptr);
    for (const char* name : {"X", "Y"}) {
      const int slot = TivaneLib::AddSeparation(other, name, -360.0F, 0, 0, 0, 100);
      uint8_t values[64];
      std::fill(std::begin(values), std::end(values), 255);
      values[slot] = 100;
      QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
      path->setPaint(painewflat(other, 0, values, kOpaque, Normal, kNoSoftMask, 0, false));
      QorDB::objins(layer, path);
    }
    updateSeparationUsage(other);
    updateSeparationParameters(other);
    return other;
  }

  static std::vector<std::string> Numbered(const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    for (size_t n = 0; n < names.size(); ++n)
      lines.push_back(std::to_string(n + 1) + " " + names[n]);
    return lines;
  }
  static std::vector<int> Numbers(size_t count) {
    std::vector<int> numbers;
    for (size_t n = 1; n <= count; ++n) numbers.push_back(static_cast<int>(n));
    return numbers;
  }

  void ExpectParameters(jobstr* job, const std::vector<std::string>& names, const char* what) {
    EXPECT_EQ(NameParameters(job), Numbered(names)) << what << ": names";
    EXPECT_EQ(PrintingMethodNumbers(job), Numbers(names.size())) << what << ": printing methods";
  }

  std::vector<std::string> mNames;
  std::vector<QorDB::Path*> mPaths;
};

TEST_F(SeparationParameterUndoTest, DeletingAUsedSeparationLeavesOneNumberPerUsedSeparation) {
  for (const bool otherJob : {false, true}) {
    for (const size_t deleted : {size_t{0}, size_t{5}, size_t{11}}) {
      TearDown();
      SetUp();
      MakeJob();
      SCOPED_TRACE(std::string(otherJob ? "another job updated in between" : "the job alone") +
                   ", deleting " + mNames[deleted]);
      ExpectParameters(mJob, mNames, "before");
      jobstr* other = otherJob ? UpdateAnotherJob() : nullptr;
      {
        TivaneLib::ProcessingMode scope(mJob, Wide("DELETE SEPARATION"), kHistoryDelete, true);
        QorDB::deselect(mPaths[deleted]);
        QorDB::remove(mPaths[deleted], true);
        deleteSeparation(mJob, TivaneLib::FindSeparation(mJob, mNames[deleted]));
      }
      std::vector<std::string> left = mNames;
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(deleted));
      ExpectParameters(mJob, left, "deleted");
      jobstr* saved = Reopen(Save("deleted.job"));
      ExpectParameters(saved, left, "deleted, saved and read back");
      jobClose(saved);

      if (other) updateSeparationParameters(other);
      ASSERT_TRUE(Undo());
      ExpectParameters(mJob, mNames, "undone");
      saved = Reopen(Save("undone.job"));
      ExpectParameters(saved, mNames, "undone, saved and read back");
      jobClose(saved);
      if (other) jobClose(other);
    }
  }
}

}  // namespace
