// Edits that change state in place inside a step (a stroke relinked to a
// screened copy of its path, the creators of the groups a clip cuts into, a
// separation deleted with or after the artwork that paints with it), undone
// as an editor undoes them: the undo gives back the tree with its creators,
// the separations and the plates of the job before, also once saved and read
// back; a redo makes the edit again; and a separation added afterwards
// receives none of the artwork.

#include "tests/kernel/edit/undo_artwork.h"
#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/test_fonts.h"

#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/marks.h>
#include <kernel/edit/selection_setops.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/startup.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_screen_edit.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Artwork = std::vector<std::string>;
using Plates = std::map<std::string, std::vector<uint8_t>>;

constexpr int kPage = 150000;      // job units square
constexpr int kPlatePixels = 150;  // pixels a side of a rendered plate
constexpr int kHistoryDelete = 2;
constexpr uint8_t kNotPainted = 255;
// Lists, paths and texts: every object of a tree.
constexpr uint32_t kWalkKinds = 42;

QorSys::Uni16String Wide(const char* text) { return QorSys::UTF8ToUni16String(text); }

// The separations below the count in display order: position, slot, name,
// process index and the default screen's angle of the slot.
std::vector<std::string> Separations(const jobstr* job) {
  std::vector<std::string> lines;
  const SeparationList* list = job->separations;
  for (int p = 0; p < list->count; ++p) {
    const int slot = list->displayOrder[p];
    const SeparationRecord& record = list->records[slot];
    if (record.IsFree()) continue;
    lines.push_back(std::to_string(p) + ": slot " + std::to_string(slot) + " \"" + record.name +
                    "\" process " + std::to_string(sepiscmyk(job, slot)) + " angle " +
                    std::to_string(scrang(job, 0, slot)));
  }
  return lines;
}

// Every plate of the job's page at kPlatePixels a side, by separation name.
Plates Render(jobstr* job) {
  const QorSys::tn_rectangle<int> border{bortop(job), borlef(job), borbot(job), borrit(job)};
  SC::SP<SC::SeparationTable> table =
      SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true);
  // Vignettes without noise: the same job gives the same plates.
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

int InkedPixels(const std::vector<uint8_t>& plate) {
  int count = 0;
  for (uint8_t value : plate) count += value != 0;
  return count;
}

// The live strokes whose generator is live too: a stroke linked to a hidden
// object loses its creator on the next save.
int LinkedStrokes(const jobstr* job) {
  int count = 0;
  QorDB::ListScan scan(jobGetSpahan(job), kWalkKinds);
  while (const QorDB::Object* object = scan.next()) {
    bool live = true;
    for (const QorDB::Object* o = object; o; o = o->getParent()) {
      live = live && TestArtwork::Live(o);
    }
    const crestroke* creator = live ? GetStrokeCreator(object) : nullptr;
    if (creator && creator->GetGenerator() && TestArtwork::Live(creator->GetGenerator())) ++count;
  }
  return count;
}

// What an undo must give back: the live tree, the separations and the
// plates, of the job and of the job saved and read back.
struct JobState {
  Artwork live;
  std::vector<std::string> separations;
  Plates plates;
  int linkedStrokes = 0;
  Artwork saved;
  std::vector<std::string> savedSeparations;
  Plates savedPlates;
};

class UndoKeepsTest : public ::testing::Test {
 public:
  void SetUp() override {
    TestSupport::UseTestFonts();
    TivaneLibInitialize();
    mPrevious = QorGen::SetMessageSink(&mMessages);
    UndoRedoOperations::SetNumberOfUndoSteps(10);
    mFolder = TestJobFile::TempFolder();
    mSpot2Objects.clear();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    AddSample();
    // The levels made final as the next step makes them.
    { TivaneLib::ProcessingMode next(mJob, Wide("NEXT"), 0, true); }
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(mPrevious);
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  // As `make-sample --paint mixed` makes it: the process inks and two
  // spots, a grid of paths painted flat, flat 16-bit, half transparent, and
  // with linear and circular vignettes into the next ink, one ink per path
  // in turn; then a stroked path and the registration marks.
  void AddSample() {
    borset(mJob, kPage, kPage);
    sepnewcmyk(mJob, -1, false);
    for (int i = 4; i < 6; ++i) {
      TivaneLib::AddSeparation(mJob, "Spot " + std::to_string(i - 3), 45.0F, (i * 13) % 100,
                               (i * 29) % 100, (i * 47) % 100, 0);
    }
    std::vector<int> slots;
    for (int p = 0; p < kSeparationSlotCount; ++p) {
      const int slot = sepsoruse(mJob, p, true);
      if (slot >= 0) slots.push_back(slot);
    }
    ASSERT_EQ(slots.size(), 6U);
    mSpot2 = TivaneLib::FindSeparation(mJob, "Spot 2");
    ASSERT_GE(mSpot2, 0);
    mLayer = laynew(mJob, "Layer 1", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
    const int top = bortop(mJob);
    const int left = borlef(mJob);
    constexpr int kColumns = 6;
    constexpr int kCell = 12000;
    for (int i = 0; i < 24; ++i) {
      const int v = top + 10000 + (i / kColumns) * kCell;
      const int h = left + 10000 + (i % kColumns) * kCell;
      QorDB::Path* path = QorDB::rec2pat(v, h, v + kCell * 3 / 4, h + kCell * 3 / 4);
      const size_t at = static_cast<size_t>(i) % slots.size();
      const int slot = slots[at];
      const int other = slots[(at + 1) % slots.size()];
      path->setPaint(MixedPaint(i, slot, other));
      QorDB::objins(mLayer, path);
      const bool vignette = i % 5 == 3 || i % 5 == 4;
      if (slot == mSpot2 || (vignette && other == mSpot2)) mSpot2Objects.push_back(path);
    }
    ASSERT_FALSE(mSpot2Objects.empty());
    // A path stroked on both sides, as the editor strokes the selection.
    {
      TivaneLib::ProcessingMode scope(mJob, Wide("STROKE"), 57, true);
      QorDB::deselectAll(jobGetSpahan(mJob));
      mStroked = QorDB::rec2pat(top + 70000, left + 10000, top + 80000, left + 40000);
      mStroked->setPaint(Flat(slots[3], 60));
      QorDB::objins(mLayer, mStroked);
      QorDB::select(mStroked, true);
      Stroker(800, 800, 4, 1, 0).StrokeObjects(mJob);
      QorDB::deselectAll(jobGetSpahan(mJob));
    }
    // The registration marks round a 100 mm square, their text line without
    // the time of day (which a save brings up to date).
    MarksSettings settings;
    settings.showDateTime = 0;
    const ExtraMarksSettings extra;
    mMarks = regmarksobj(
        mJob, settings, extra, nullptr,
        QorSys::tn_rectangle<int>{top + 25000, left + 25000, top + 125000, left + 125000}, 1, 0, 0,
        1, 0, 0, false, false);
    ASSERT_NE(mMarks, nullptr);
    QorDB::objins(mLayer, mMarks);
  }

  uint16_t Flat(int slot, int percent) {
    std::array<uint8_t, 64> values{};
    values.fill(kNotPainted);
    values[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
    return painewflat(mJob, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false);
  }

  uint16_t MixedPaint(int i, int slot, int other) {
    const int percent = 10 + (i * 7) % 91;
    std::array<uint8_t, 64> start{};
    start.fill(kNotPainted);
    start[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
    switch (i % 5) {
      case 0:
        return Flat(slot, percent);
      case 1: {
        std::array<uint16_t, 64> values{};
        values.fill(0xFFFF);
        values[static_cast<size_t>(slot)] = static_cast<uint16_t>(percent * 100 + 50);
        return painewflat16(mJob, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false);
      }
      case 2:
        return painewflat(mJob, 0, start.data(), static_cast<uint16_t>(kOpaque / 2), Multiply,
                          kNoSoftMask, 0, false);
      default: {
        std::array<uint8_t, 64> end = start;
        end[static_cast<size_t>(slot)] = 0;
        end[static_cast<size_t>(other)] = 100;
        return painewlincir(mJob, i % 5 == 3 ? kPaintLinear : kPaintCircular, 0, start.data(),
                            end.data(), 65536, 0, 0, 65536, i * 1000, 0, 0, kOpaque, Normal,
                            kNoSoftMask, 0);
      }
    }
  }

  // The stroke made from `mStroked`.
  QorDB::Object* StrokeOfPath() const {
    QorDB::ListScan scan(jobGetSpahan(mJob), kWalkKinds);
    while (QorDB::Object* object = scan.next()) {
      const crestroke* creator = GetStrokeCreator(object);
      if (creator && creator->GetGenerator() == mStroked) return object;
    }
    return nullptr;
  }

  // The job as it is; with a file name, also as saved and read back (a save
  // ends the redo list, as every step that cannot be undone does).
  JobState State(const char* name = nullptr) {
    JobState state;
    state.live = TestArtwork::Snapshot(mJob);
    state.separations = Separations(mJob);
    state.plates = Render(mJob);
    state.linkedStrokes = LinkedStrokes(mJob);
    if (!name) return state;
    const std::filesystem::path path = mFolder / name;
    EXPECT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, SaveTivaneFileOptions{}, nullptr),
              0);
    jobstr* copy = jobnew(false);
    EXPECT_NE(copy, nullptr);
    ReadOptions read;
    read.keepLayers = 1;
    EXPECT_EQ(filstr::OpenFile(copy, QorSys::FileSpec(path), read, nullptr), 0);
    state.saved = TestArtwork::Snapshot(copy);
    state.savedSeparations = Separations(copy);
    state.savedPlates = Render(copy);
    jobClose(copy);
    return state;
  }

  static void ExpectSame(const JobState& actual, const JobState& expected, const char* what) {
    EXPECT_TRUE(TestArtwork::SameArtwork(actual.live, expected.live)) << what << ": tree";
    EXPECT_EQ(actual.separations, expected.separations) << what << ": separations";
    EXPECT_EQ(actual.linkedStrokes, expected.linkedStrokes) << what << ": linked strokes";
    EXPECT_TRUE(actual.plates == expected.plates) << what << ": plates";
    if (actual.saved.empty() && actual.savedSeparations.empty()) return;
    EXPECT_TRUE(TestArtwork::SameArtwork(actual.saved, expected.saved)) << what << ": saved tree";
    EXPECT_EQ(actual.savedSeparations, expected.savedSeparations) << what << ": saved separations";
    EXPECT_TRUE(actual.savedPlates == expected.savedPlates) << what << ": saved plates";
  }

  // What a separation added to the job now receives (added, rendered and
  // deleted outside any step): the marks print in the registration colour
  // on every separation, and so do the half-transparent paths.
  std::vector<uint8_t> NewSeparationPlate() {
    const int probe = TivaneLib::AddSeparation(mJob, "Spot 9", 45.0F, 10, 20, 30, 0);
    EXPECT_GE(probe, 0);
    std::vector<uint8_t> plate = Render(mJob).at("Spot 9");
    deleteSeparation(mJob, probe);
    return plate;
  }

  bool Undo() { return GetUndoRedoOperations(mJob)->undo(); }
  bool Redo() { return GetUndoRedoOperations(mJob)->redo(); }

  void DeleteSpot2Objects() {
    for (QorDB::Object* object : mSpot2Objects) {
      QorDB::deselect(object);
      QorDB::remove(object, true);
    }
  }

  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
  std::filesystem::path mFolder;
  jobstr* mJob = nullptr;
  QorDB::Layer* mLayer = nullptr;
  int mSpot2 = -1;
  std::vector<QorDB::Object*> mSpot2Objects;
  QorDB::Path* mStroked = nullptr;
  QorDB::Object* mMarks = nullptr;
  QorDB::Path* mClip = nullptr;
};

struct Case {
  const char* name;
  // Made before the job is taken as it was (not part of the edit).
  std::function<void(UndoKeepsTest&)> prepare;
  // The edit, as one step or more.
  std::function<void(UndoKeepsTest&)> edit;
  int steps;
};

class UndoKeepsTableTest : public UndoKeepsTest {
 protected:
  void Run(const Case& c) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare(*this);
    const std::vector<uint8_t> newPlate = NewSeparationPlate();
    const JobState before = State("before.job");
    ASSERT_GT(before.linkedStrokes, 0);
    c.edit(*this);
    const JobState edited = State();
    EXPECT_FALSE(TestArtwork::SameArtwork(edited.live, before.live)) << "the edit changed nothing";
    for (int i = 0; i < c.steps; ++i) EXPECT_TRUE(Undo()) << "undo " << i;
    ExpectSame(State(), before, "undo");
    // The redo makes the edit again (the undo settled the step's levels,
    // which dissolves a compound left with one member: the tree is compared
    // between redos), and its undo gives the job back again.
    for (int i = 0; i < c.steps; ++i) EXPECT_TRUE(Redo()) << "redo " << i;
    const JobState redone = State();
    EXPECT_EQ(redone.separations, edited.separations) << "redo: separations";
    EXPECT_EQ(redone.linkedStrokes, edited.linkedStrokes) << "redo: linked strokes";
    EXPECT_TRUE(redone.plates == edited.plates) << "redo: plates";
    for (int i = 0; i < c.steps; ++i) EXPECT_TRUE(Undo()) << "undo " << i;
    ExpectSame(State(), before, "second undo");
    for (int i = 0; i < c.steps; ++i) EXPECT_TRUE(Redo()) << "redo " << i;
    ExpectSame(State(), redone, "second redo");
    for (int i = 0; i < c.steps; ++i) EXPECT_TRUE(Undo()) << "undo again " << i;
    ExpectSame(State("undone.job"), before, "undo again, saved and read back");

    // A separation added now receives nothing of the artwork: only the
    // marks, as it did on the job before.
    const int added = TivaneLib::AddSeparation(mJob, "Spot 9", 45.0F, 10, 20, 30, 0);
    ASSERT_GE(added, 0);
    const Plates plates = Render(mJob);
    ASSERT_EQ(plates.count("Spot 9"), 1U);
    EXPECT_TRUE(plates.at("Spot 9") == newPlate);
  }
};

TEST_F(UndoKeepsTableTest, UndoGivesBackTheJobBefore) {
  const Case cases[] = {
      {"screen change of a stroked path alone", nullptr,
       [](UndoKeepsTest& t) {
         QorDB::deselectAll(jobGetSpahan(t.mJob));
         QorDB::select(t.mStroked, true);
         ASSERT_NE(t.StrokeOfPath(), nullptr);
         modifyScreen(t.mJob, 7);
         // The stroke follows the screened copy of its path.
         ASSERT_TRUE(t.mStroked->hasProperties(QorDB::kPropDeleted, true));
         EXPECT_EQ(t.StrokeOfPath(), nullptr);
       },
       1},
      {"clip into register marks",
       [](UndoKeepsTest& t) {
         // The clip path, on top, over the page down to the middle of the
         // first register target: it cuts into that target's members.
         const QorDB::Object* target = t.mMarks->asList()->getHeader();
         while (target && !target->isList()) target = target->getNext();
         ASSERT_NE(target, nullptr);
         const auto box = target->getBoundingBox();
         t.mClip = QorDB::rec2pat(bortop(t.mJob), borlef(t.mJob), (box.top + box.bottom) / 2,
                                  borrit(t.mJob));
         QorDB::objins(t.mLayer, t.mClip);
         TivaneLib::ProcessingMode next(t.mJob, Wide("NEXT"), 0, true);
       },
       [](UndoKeepsTest& t) {
         QorDB::deselectAll(jobGetSpahan(t.mJob));
         QorDB::select(t.mMarks, true);
         QorDB::selectAll(t.mMarks->asList());
         QorDB::select(t.mClip, true);
         ASSERT_NE(QorDB::getValidObjectCreator(t.mMarks), nullptr);
         SetClipSelection(t.mJob);
         EXPECT_EQ(QorDB::getValidObjectCreator(t.mMarks), nullptr);
       },
       1},
      {"separation deleted with its objects", nullptr,
       [](UndoKeepsTest& t) {
         TivaneLib::ProcessingMode scope(t.mJob, Wide("DELETE SEPARATION"), kHistoryDelete, true);
         t.DeleteSpot2Objects();
         deleteSeparation(t.mJob, t.mSpot2);
         EXPECT_LT(TivaneLib::FindSeparation(t.mJob, "Spot 2"), 0);
       },
       1},
      {"artwork deleted with the separations left unused", nullptr,
       [](UndoKeepsTest& t) {
         TivaneLib::ProcessingMode scope(t.mJob, Wide("DELETE UNUSED"), kHistoryDelete, true);
         for (QorDB::Object* o = t.mLayer->getHeader(); o; o = o->getNext()) {
           QorDB::deselect(o);
           QorDB::remove(o, true);
         }
         sepdelall(t.mJob, true);
         EXPECT_LT(TivaneLib::FindSeparation(t.mJob, "Spot 1"), 0);
         EXPECT_LT(TivaneLib::FindSeparation(t.mJob, "Spot 2"), 0);
       },
       1},
      {"objects then separation", nullptr,
       [](UndoKeepsTest& t) {
         {
           TivaneLib::ProcessingMode scope(t.mJob, Wide("DELETE"), kHistoryDelete, true);
           t.DeleteSpot2Objects();
         }
         TivaneLib::ProcessingMode scope(t.mJob, Wide("DELETE SEPARATION"), kHistoryDelete, true);
         deleteSeparation(t.mJob, t.mSpot2);
       },
       2},
      {"objects, then the separation outside any step", nullptr,
       [](UndoKeepsTest& t) {
         {
           TivaneLib::ProcessingMode scope(t.mJob, Wide("DELETE"), kHistoryDelete, true);
           t.DeleteSpot2Objects();
         }
         deleteSeparation(t.mJob, t.mSpot2);
       },
       1},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Run(c);
  }
}

// A separation added while the deleted one can still come back takes
// another slot: the undo finds its slot free, the artwork prints on the old
// separation again, and the new one receives nothing.
TEST_F(UndoKeepsTest, SeparationAddedBeforeTheUndoTakesAnotherSlot) {
  // Without the marks, whose registration colour prints on every plate and
  // whose text line names the separations.
  QorDB::objrem(mMarks);
  mMarks = nullptr;
  { TivaneLib::ProcessingMode next(mJob, Wide("NEXT"), 0, true); }
  const std::vector<uint8_t> newPlate = NewSeparationPlate();
  const Plates before = Render(mJob);
  const std::vector<std::string> separations = Separations(mJob);
  {
    TivaneLib::ProcessingMode scope(mJob, Wide("DELETE SEPARATION"), kHistoryDelete, true);
    DeleteSpot2Objects();
    deleteSeparation(mJob, mSpot2);
  }
  const int added = TivaneLib::AddSeparation(mJob, "Spot 9", 45.0F, 10, 20, 30, 0);
  ASSERT_GE(added, 0);
  EXPECT_NE(added, mSpot2);
  EXPECT_TRUE(Undo());
  EXPECT_EQ(TivaneLib::FindSeparation(mJob, "Spot 2"), mSpot2);
  const Plates plates = Render(mJob);
  ASSERT_EQ(plates.count("Spot 9"), 1U);
  EXPECT_TRUE(plates.at("Spot 9") == newPlate);
  ASSERT_EQ(plates.count("Spot 2"), 1U);
  EXPECT_GT(InkedPixels(plates.at("Spot 2")), 0);
  for (const auto& [name, plate] : before) {
    EXPECT_TRUE(plates.count(name) && plates.at(name) == plate) << name;
  }
  std::vector<std::string> now = Separations(mJob);
  ASSERT_FALSE(now.empty());
  EXPECT_NE(now.back().find("Spot 9"), std::string::npos);
  now.pop_back();
  EXPECT_EQ(now, separations);
}

// Once the step that deleted it is gone from the history, the slot is free
// for a new separation again.
TEST_F(UndoKeepsTest, SlotIsFreeAgainOnceTheStepIsGone) {
  {
    TivaneLib::ProcessingMode scope(mJob, Wide("DELETE SEPARATION"), kHistoryDelete, true);
    DeleteSpot2Objects();
    deleteSeparation(mJob, mSpot2);
  }
  UndoReset(mJob);
  EXPECT_EQ(TivaneLib::AddSeparation(mJob, "Spot 9", 45.0F, 10, 20, 30, 0), mSpot2);
}

}  // namespace
