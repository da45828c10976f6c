// Separations deleted in a step or outside any step, undone and redone. A
// separation deleted outside any step goes with the latest step: its undo
// gives the separation back, on a job read from a file whose slots were
// compacted as on one that was not, painted by artwork or not; with no step
// kept the deletion stays. The redo gives the job the deletion left: the
// ink-coverage parameters of the display positions it changed and the
// screen angles of the slots it freed.

#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_parameters.h>

#include "separation_test_util.h"
#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameters.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_usage.h>

#include <genlib/message.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ReopenUndo {
namespace {

constexpr int kHistoryDelete = 2;
constexpr int kPage = 100000;
constexpr int kPlatePixels = 40;

QorSys::Uni16String Wide(const char* text) { return QorSys::UTF8ToUni16String(text); }

using Plates = std::map<std::string, std::vector<uint8_t>>;

// Every plate of the page by separation name.
Plates Render(jobstr* job) {
  const QorSys::tn_rectangle<int> border{bortop(job), borlef(job), borbot(job), borrit(job)};
  SC::SP<SC::SeparationTable> table =
      SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true);
  SC::SP<SC::Options> options = SC::OptionsRipFactory();
  options->Set("GradationNoise", 0);
  SC::SP<SC::ScanConverter> stream =
      SC::ScanConverterFactory(SC::EnvironmentFactory(job, border, kPlatePixels, kPlatePixels),
                               table, {0, 0, kPlatePixels, kPlatePixels}, jobGetSpahan(job),
                               options, SC::CacheObjectFactory(*job), SC::ProgressCallback(), 1.0);
  const int planes = stream->GetPlanes();
  std::vector<uint8_t> line(static_cast<size_t>(stream->GetPitch()));
  Plates plates;
  for (int y = 0; y < kPlatePixels; ++y) {
    if (!stream->GetLineInto(line.data())) {
      ADD_FAILURE() << "the render ended at line " << y;
      break;
    }
    for (const SC::SeparationTable::ColorNode& node : table->Channels()) {
      if (node.separation < 0 || node.absent) continue;
      std::vector<uint8_t>& plate = plates[GetSeparationName(job, node.separation)];
      for (int x = 0; x < kPlatePixels; ++x) {
        plate.push_back(line[static_cast<size_t>(x * planes + node.index)]);
      }
    }
  }
  return plates;
}

// The named separations in display order with their screen angle.
std::vector<std::string> Separations(const jobstr* job) {
  std::vector<std::string> lines;
  const SeparationList* list = job->separations;
  for (int p = 0; p < list->count; ++p) {
    const int slot = list->displayOrder[p];
    const SeparationRecord& record = list->records[slot];
    if (record.IsFree()) continue;
    lines.push_back(std::to_string(p) + " \"" + record.name + "\" angle " +
                    std::to_string(scrang(job, 0, slot)));
  }
  return lines;
}

// The live parameters with their values, by key path.
void LiveParameters(const partyp* node, const std::string& path, std::vector<std::string>& lines) {
  if (!node) return;
  for (int i = 0; i < node->GetChildCount(); ++i) {
    const partyp* child = node->GetChild(i);
    if (!child || child->deleted || child->GetKey() == "QORLINK/DATE" ||
        child->GetKey() == "QORLINK/JOB VERSION") {
      continue;
    }
    const std::string key = path + "/" + child->GetKey() + " \"" + child->name + "\"";
    lines.push_back(key + " = " + child->GetStringValue());
    LiveParameters(child, key, lines);
  }
}

// The lines of `actual` missing from `expected` (+) and the other way (-).
std::string Difference(const std::vector<std::string>& actual,
                       const std::vector<std::string>& expected) {
  std::string text;
  for (const std::string& line : actual) {
    if (std::find(expected.begin(), expected.end(), line) == expected.end()) text += "\n+ " + line;
  }
  for (const std::string& line : expected) {
    if (std::find(actual.begin(), actual.end(), line) == actual.end()) text += "\n- " + line;
  }
  return text.empty() ? "\n(the same lines in another order)" : text;
}

// The default screen's angle of every slot.
std::vector<float> Angles(const jobstr* job) {
  std::vector<float> angles;
  for (int slot = 0; slot < kSeparationSlotCount; ++slot) angles.push_back(scrang(job, 0, slot));
  return angles;
}

// The display positions (counted from 1) whose ink-coverage parameters are
// live, and those that hold a separation: the two must be the same.
std::vector<int> InkCoveragePositions(const jobstr* job) {
  std::vector<int> positions;
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    const partyp* node = parpoi(job, InkCoverageParameterID(p));
    if (node && !node->deleted) positions.push_back(p + 1);
  }
  return positions;
}
std::vector<int> NamedPositions(const jobstr* job) {
  std::vector<int> positions;
  const SeparationList* list = job->separations;
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    if (!list->records[list->displayOrder[p]].IsFree()) positions.push_back(p + 1);
  }
  return positions;
}

// What the user gets back: the separations with the default screen's
// angles, the plates, the live parameters, and the same of the job saved
// and read back.
struct State {
  std::vector<std::string> separations;
  std::vector<float> angles;
  Plates plates;
  std::vector<std::string> parameters;
  std::vector<std::string> savedSeparations;
  Plates savedPlates;
  std::vector<std::string> savedParameters;
};

class SeparationReopenUndoTest : public SeparationTest::JobFixture {
 public:
  void SetUp() override {
    JobFixture::SetUp();
    mPrevious = QorGen::SetMessageSink(&mMessages);
    UndoRedoOperations::SetNumberOfUndoSteps(10);
    mFolder = TestJobFile::TempFolder();
    borset(mJob, kPage, kPage);
    mLayer = laynew(mJob, "Art", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
  }
  void TearDown() override {
    JobFixture::TearDown();
    QorGen::SetMessageSink(mPrevious);
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  // A square in the `index`th column painted flat at `percent` in the
  // separation `name`.
  void PaintSquare(const std::string& name, int index, int percent = 60) {
    const int slot = TivaneLib::FindSeparation(mJob, name);
    ASSERT_GE(slot, 0) << name;
    std::array<uint8_t, 64> values{};
    values.fill(255);
    values[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
    const int top = bortop(mJob) + 10000;
    const int left = borlef(mJob) + 5000 + index * 12000;
    QorDB::Path* path = QorDB::rec2pat(top, left, top + 10000, left + 10000);
    path->setPaint(painewflat(mJob, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false));
    QorDB::objins(mLayer, path);
  }

  // A square below the row painted flat at 60 % in each of `names`.
  void PaintShared(const std::vector<std::string>& names) {
    std::array<uint8_t, 64> values{};
    values.fill(255);
    for (const std::string& name : names) {
      const int slot = TivaneLib::FindSeparation(mJob, name);
      ASSERT_GE(slot, 0) << name;
      values[static_cast<size_t>(slot)] = 60;
    }
    const int top = bortop(mJob) + 40000;
    const int left = borlef(mJob) + 5000;
    QorDB::Path* path = QorDB::rec2pat(top, left, top + 10000, left + 10000);
    path->setPaint(painewflat(mJob, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false));
    QorDB::objins(mLayer, path);
  }

  // The process inks and four spots, each painted by one square.
  void MakeJob() {
    sepnewcmyk(mJob, -1, false);
    for (int i = 1; i <= 4; ++i) {
      ASSERT_GE(TivaneLib::AddSeparation(mJob, "Spot " + std::to_string(i), 45.0F, 10 * i, 20, 30,
                                         0),
                0);
    }
    int index = 0;
    for (const std::string& name : SeparationTest::NamesInOrder(mJob)) PaintSquare(name, index++);
    updateSeparationUsage(mJob);
    { TivaneLib::ProcessingMode next(mJob, Wide("NEXT"), 0, true); }
    Activate();
  }

  // The job brought to the front, as an editor shows it.
  void Activate() {
    jobdea(mJob);
    jobact(mJob, true);
  }

  QorDB::Layer* Layer() const {
    for (QorDB::Object* o = jobGetSpahan(mJob)->getHeader(); o; o = o->getNext()) {
      if (o->isLayer() && o->getDeletionLevel() == 0) return static_cast<QorDB::Layer*>(o);
    }
    return nullptr;
  }

  // Whether the flat paint of `object` holds a value (0 % included) for
  // `slot`.
  bool PaintsWith(const QorDB::Object* object, int slot) const {
    const paityp* paint = paipoi(mJob, object->getPaint());
    if (!paint || paint->fla != kPaintFlat) return false;
    const uint8_t* values = colsep(mJob, paint->col);
    return values && values[slot] <= 100;
  }

  // Inside the step, hides the live squares that paint with `slot`; how
  // many.
  size_t DeleteArtworkOf(int slot) {
    QorDB::Layer* layer = Layer();
    EXPECT_NE(layer, nullptr);
    std::vector<QorDB::Object*> doomed;
    for (QorDB::Object* o = layer ? layer->getHeader() : nullptr; o; o = o->getNext()) {
      if (o->getDeletionLevel() == 0 && PaintsWith(o, slot)) doomed.push_back(o);
    }
    for (QorDB::Object* o : doomed) {
      QorDB::deselect(o);
      QorDB::remove(o, true);
    }
    return doomed.size();
  }

  // One step deleting the artwork of `name` and, inside the step or not,
  // the separation; how many objects the step hid.
  size_t DeleteWithArtwork(const std::string& name, bool separationInStep) {
    const int slot = TivaneLib::FindSeparation(mJob, name);
    EXPECT_GE(slot, 0) << name;
    size_t hidden = 0;
    {
      TivaneLib::ProcessingMode scope(mJob, Wide("DELETE"), kHistoryDelete, true);
      hidden = DeleteArtworkOf(slot);
      if (separationInStep) deleteSeparation(mJob, slot);
      jobUpdateDatabase(mJob);
    }
    if (!separationInStep) deleteSeparation(mJob, slot);
    return hidden;
  }

  void DeleteUnused() {
    TivaneLib::ProcessingMode scope(mJob, Wide("DELETE UNUSED"), kHistoryDelete, true);
    sepdelall(mJob, true);
  }

  void SaveAndReopen() {
    const std::filesystem::path path = mFolder / "reopened.job";
    ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, SaveTivaneFileOptions{}, nullptr),
              0);
    jobClose(mJob);
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    ReadOptions read;
    read.keepLayers = 1;
    ASSERT_EQ(filstr::OpenFile(mJob, QorSys::FileSpec(path), read, nullptr), 0);
    Activate();
  }

  // The job as it is and, when `saved`, as saved and read back (a save
  // ends the redo list).
  State Take(bool saved) {
    State state;
    state.separations = Separations(mJob);
    state.angles = Angles(mJob);
    state.plates = Render(mJob);
    LiveParameters(mJob->parameters, "", state.parameters);
    EXPECT_EQ(InkCoveragePositions(mJob), NamedPositions(mJob)) << "ink-coverage parameters";
    if (!saved) return state;
    const std::filesystem::path path = mFolder / "state.job";
    SaveTivaneFileOptions options;
    options.saveCopy = 1;
    EXPECT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, options, nullptr), 0);
    jobstr* copy = jobnew(false);
    ReadOptions read;
    read.keepLayers = 1;
    EXPECT_EQ(filstr::OpenFile(copy, QorSys::FileSpec(path), read, nullptr), 0);
    state.savedSeparations = Separations(copy);
    state.savedPlates = Render(copy);
    LiveParameters(copy->parameters, "", state.savedParameters);
    jobClose(copy);
    jobact(mJob, true);
    return state;
  }

  static void ExpectSame(const State& actual, const State& expected, const std::string& what) {
    EXPECT_EQ(actual.separations, expected.separations) << what << ": separations";
    EXPECT_EQ(actual.angles, expected.angles) << what << ": angles";
    EXPECT_TRUE(actual.plates == expected.plates) << what << ": plates";
    EXPECT_TRUE(actual.parameters == expected.parameters)
        << what << ": parameters" << Difference(actual.parameters, expected.parameters);
    if (actual.savedSeparations.empty() || expected.savedSeparations.empty()) return;
    EXPECT_EQ(actual.savedSeparations, expected.savedSeparations) << what << ": saved separations";
    EXPECT_TRUE(actual.savedPlates == expected.savedPlates) << what << ": saved plates";
    EXPECT_TRUE(actual.savedParameters == expected.savedParameters)
        << what << ": saved parameters"
        << Difference(actual.savedParameters, expected.savedParameters);
  }

  bool Undo() { return GetUndoRedoOperations(mJob)->undo(); }
  bool Redo() { return GetUndoRedoOperations(mJob)->redo(); }

  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
  std::filesystem::path mFolder;
  QorDB::Layer* mLayer = nullptr;
};

// Spot 1 deleted with its artwork first; then another separation's artwork
// in a step and the separation outside it: a spot in the middle, the last
// spot, and a spot whose only artwork paints it at 0 % (which knocks out on
// its plate). With and without a save and reopen in between (which
// compacts the slots behind the first one).
TEST_F(SeparationReopenUndoTest, UndoOfTheArtworkStepGivesTheSeparationBack) {
  for (const char* second : {"Spot 2", "Spot 4", "Knockout"}) {
    for (const bool reopen : {false, true}) {
      TearDown();
      SetUp();
      SCOPED_TRACE(std::string(second) + (reopen ? ", reopened" : ", not reopened"));
      MakeJob();
      ASSERT_GE(TivaneLib::AddSeparation(mJob, "Knockout", 45.0F, 0, 0, 60, 0), 0);
      PaintSquare("Knockout", 1, 0);
      { TivaneLib::ProcessingMode next(mJob, Wide("NEXT"), 0, true); }
      Activate();
      DeleteWithArtwork("Spot 1", true);
      if (reopen) SaveAndReopen();
      const State before = Take(true);
      ASSERT_GT(DeleteWithArtwork(second, false), 0U);
      const State edited = Take(false);
      ASSERT_EQ(TivaneLib::FindSeparation(mJob, second), -1);
      ASSERT_TRUE(Undo());
      ExpectSame(Take(false), before, "undo");
      ASSERT_TRUE(Redo());
      ExpectSame(Take(false), edited, "redo");
      ASSERT_TRUE(Undo());
      ExpectSame(Take(true), before, "undo again");
    }
  }
}

// A separation deleted outside any step goes with the latest step, whether
// or not artwork paints with it: the undo of that step gives it back (its
// place in the list, its angle, its parameters, the plates, as saved too)
// and the redo deletes it again. "Shared" is painted only by artwork an
// earlier step hid (with Spot 1), which a save and reopen drops; "Unused"
// was never painted. The job read back gives the same job back as the one
// that was not.
TEST_F(SeparationReopenUndoTest, SeparationDeletedOutsideAnyStepGoesWithTheLatestStep) {
  for (const char* name : {"Shared", "Unused"}) {
    std::map<bool, State> undone;
    for (const bool reopen : {false, true}) {
      TearDown();
      SetUp();
      SCOPED_TRACE(std::string(name) + (reopen ? ", reopened" : ", not reopened"));
      MakeJob();
      ASSERT_GE(TivaneLib::AddSeparation(mJob, "Shared", 45.0F, 0, 40, 0, 0), 0);
      ASSERT_GE(TivaneLib::AddSeparation(mJob, "Unused", 30.0F, 40, 0, 0, 0), 0);
      PaintShared({"Spot 1", "Shared"});
      { TivaneLib::ProcessingMode next(mJob, Wide("NEXT"), 0, true); }
      Activate();
      DeleteWithArtwork("Spot 1", true);
      if (reopen) SaveAndReopen();
      const State before = Take(true);
      ASSERT_EQ(DeleteWithArtwork(name, false), 0U) << name << " has no live artwork";
      const State edited = Take(false);
      ASSERT_EQ(TivaneLib::FindSeparation(mJob, name), -1);
      ASSERT_TRUE(Undo());
      ExpectSame(Take(false), before, "undo");
      ASSERT_TRUE(Redo());
      ExpectSame(Take(false), edited, "redo");
      ASSERT_TRUE(Undo());
      undone[reopen] = Take(true);
      ExpectSame(undone[reopen], before, "undo again");
      EXPECT_EQ(undone[reopen].plates.count(name), 1U) << "its plate";
    }
    EXPECT_EQ(undone[true].separations, undone[false].separations) << name << ", reopened or not";
    EXPECT_TRUE(undone[true].plates == undone[false].plates) << name << ", reopened or not";
    EXPECT_EQ(undone[true].savedSeparations, undone[false].savedSeparations) << name;
    EXPECT_TRUE(undone[true].savedPlates == undone[false].savedPlates) << name;
  }
}

// With no step kept (a job just read) a separation deleted outside any step
// stays deleted: there is nothing to undo.
TEST_F(SeparationReopenUndoTest, WithoutAStepTheDeletionIsNotRecorded) {
  MakeJob();
  ASSERT_GE(TivaneLib::AddSeparation(mJob, "Unused", 30.0F, 40, 0, 0, 0), 0);
  SaveAndReopen();
  ASSERT_EQ(GetUndoRedoOperations(mJob)->getTopUndoOperation(), nullptr);
  deleteSeparation(mJob, TivaneLib::FindSeparation(mJob, "Unused"));
  const State edited = Take(true);
  EXPECT_FALSE(Undo());
  ExpectSame(Take(true), edited, "undo without a step");
  EXPECT_EQ(TivaneLib::FindSeparation(mJob, "Unused"), -1);
}

struct DeletionCase {
  const char* name;
  // The deletion, as one step (the separation outside it or not).
  std::function<void(SeparationReopenUndoTest&)> edit;
};

// Deletions of a separation with an unused one behind it: the undo gives
// back the job before, the redo the job as the edit left it (the ink-coverage
// parameters of the positions left free and the angles of the slots freed
// included), on a job as made and on a job read back.
TEST_F(SeparationReopenUndoTest, RedoGivesTheJobTheDeletionLeft) {
  const DeletionCase cases[] = {
      {"the unused separations", [](SeparationReopenUndoTest& t) { t.DeleteUnused(); }},
      {"a used one in a step",
       [](SeparationReopenUndoTest& t) { t.DeleteWithArtwork("Spot 2", true); }},
      {"the last one in a step",
       [](SeparationReopenUndoTest& t) { t.DeleteWithArtwork("Unused", true); }},
      {"a used one after its artwork's step",
       [](SeparationReopenUndoTest& t) { t.DeleteWithArtwork("Spot 4", false); }},
  };
  for (const DeletionCase& c : cases) {
    for (const bool reopen : {false, true}) {
      TearDown();
      SetUp();
      SCOPED_TRACE(std::string(c.name) + (reopen ? ", reopened" : ", not reopened"));
      MakeJob();
      ASSERT_GE(TivaneLib::AddSeparation(mJob, "Unused", 45.0F, 0, 40, 0, 0), 0);
      { TivaneLib::ProcessingMode next(mJob, Wide("NEXT"), 0, true); }
      if (reopen) SaveAndReopen();
      const State before = Take(true);
      c.edit(*this);
      const State edited = Take(false);
      ASSERT_NE(edited.separations, before.separations) << "nothing was deleted";
      ASSERT_TRUE(Undo());
      ExpectSame(Take(false), before, "undo");
      ASSERT_TRUE(Redo());
      ExpectSame(Take(false), edited, "redo");
      ASSERT_TRUE(Undo());
      ExpectSame(Take(true), before, "undo again");
    }
  }
}

}  // namespace
}  // namespace ReopenUndo
