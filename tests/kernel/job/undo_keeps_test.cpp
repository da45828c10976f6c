// Edits that change state in place inside a step (a stroke relinked to a
// screened copy of its path, the creators of the groups a clip cuts into, a
// separation deleted with or after the artwork that paints with it), undone
// as an editor undoes them: the undo gives back the tree with its creators,
// the separations and the plates of the job before, also once saved and read
// back; a redo makes the edit again; and a separation added afterwards
// receives none of the artwork. Random sequences of every undoable edit,
// with undos, redos and a save and reopen among them, give back after each
// undo and redo the job they must, in memory and as saved.

#include "tests/kernel/edit/undo_artwork.h"
#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/picture/raster_fixtures.h"
#include "tests/support/test_fonts.h"

#include <appcore/text_parameters.h>
#include <kernel/contone/placed_picture_mapping.h>
#include <kernel/creator/creator_services.h>
#include <kernel/creator/spread_choke.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/edit/texts.h>
#include <kernel/edit/thin_parts.h>
#include <kernel/edit/transform.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/object_operations.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/parameters/parameters.h>
#include <kernel/picture/picture_replace.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/cm_converter.h>
#include <genlib/colour_link.h>
#include <syslib/progress.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <kernel/creator/strokes.h>
#include <kernel/creator/thin_part_creators.h>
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

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <sstream>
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
  int savedLinkedStrokes = 0;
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
  QorDB::Path* mThinBar = nullptr;
};

struct Case {
  const char* name;
  // Made before the job is taken as it was (not part of the edit).
  std::function<void(UndoKeepsTest&)> prepare;
  // The edit, as one step or more.
  std::function<void(UndoKeepsTest&)> edit;
  int steps;
};

// A thin bar above the grid, kept as the job before the next step.
void AddThinBar(UndoKeepsTest& t) {
  const int top = bortop(t.mJob);
  const int left = borlef(t.mJob);
  t.mThinBar = QorDB::rec2pat(top + 130000, left + 80000, top + 130100, left + 90000);
  t.mThinBar->setPaint(t.Flat(sepgetcmyk(t.mJob, 2), 80));
  QorDB::objins(t.mLayer, t.mThinBar);
  TivaneLib::ProcessingMode next(t.mJob, Wide("NEXT"), 0, true);
}

void FixThinBar(UndoKeepsTest& t);

// The thin bar with one fix, its levels settled by a later step.
void AddFixedThinBar(UndoKeepsTest& t) {
  AddThinBar(t);
  FixThinBar(t);
  TivaneLib::ProcessingMode next(t.mJob, Wide("NEXT"), 0, true);
}

// Finds the thin parts of the bar and inserts their stroked centre lines
// next to it, as one step; nothing is selected afterwards.
void FixThinBar(UndoKeepsTest& t) {
  QorDB::deselectAll(jobGetSpahan(t.mJob));
  QorDB::select(t.mThinBar, true);
  TivaneLib::ThinParts::ResultList results;
  {
    QorSys::Progress progress("THIN PARTS");
    TivaneLib::ThinParts parts(t.mJob, progress);
    parts.SetDistance(167);
    parts.SetShowCenterLine(true);
    parts.Calculate();
    results = parts.GetResult();
  }
  QorDB::deselectAll(jobGetSpahan(t.mJob));
  ASSERT_EQ(results.size(), 1U);
  {
    TivaneLib::ProcessingMode scope(t.mJob, Wide("THIN PARTS"), 0, true);
    auto* result = dynamic_cast<TivaneLib::ThinPartObject*>(results.front().get());
    ASSERT_NE(result, nullptr);
    result->InsertStrokedCenterLines(t.mJob, 83);
  }
  QorDB::deselectAll(jobGetSpahan(t.mJob));
}

// The first object above `object` that is not hidden.
QorDB::Object* NextLive(const QorDB::Object* object) {
  QorDB::Object* next = object->getNext();
  while (next && !TestArtwork::Live(next)) next = next->getNext();
  return next;
}

// The bar's fixes group holds `count` fixes, each an outline whose stroke
// creator makes it from the centre line beside it.
void ExpectFixesGroup(const UndoKeepsTest& t, int count) {
  QorDB::Object* group = NextLive(t.mThinBar);
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(TivaneLib::HasThinPartCreator(group, kCreatorThinPartFixes));
  ASSERT_EQ(group->asList()->getCount(), count);
  for (QorDB::Object* fix = group->asList()->getHeader(); fix; fix = fix->getNext()) {
    ASSERT_TRUE(TivaneLib::HasThinPartCreator(fix, kCreatorThinPartFix));
    ASSERT_EQ(fix->asList()->getCount(), 2);
    QorDB::Object* centerLine = fix->asList()->getHeader();
    const crestroke* stroke = GetStrokeCreator(centerLine->getNext());
    ASSERT_NE(stroke, nullptr);
    EXPECT_EQ(stroke->GetGenerator(), centerLine);
  }
}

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
      {"second thin-part fix of the same bar", AddFixedThinBar,
       [](UndoKeepsTest& t) {
         QorDB::Object* first = t.mThinBar->getNext();
         FixThinBar(t);
         // The first fix joins the group as a copy; it stays in its place,
         // hidden, for the undo.
         EXPECT_FALSE(TestArtwork::Live(first));
         EXPECT_EQ(t.mThinBar->getNext()->getNext(), first);
         ExpectFixesGroup(t, 2);
       },
       1},
      {"thin-part fix after a second one was undone", AddFixedThinBar,
       [](UndoKeepsTest& t) {
         FixThinBar(t);
         ASSERT_TRUE(t.Undo());
         // The undone group, hidden next to the bar, takes nothing.
         ASSERT_FALSE(TestArtwork::Live(t.mThinBar->getNext()));
         FixThinBar(t);
         ExpectFixesGroup(t, 2);
       },
       1},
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

// ---- Random sequences of edits, undos and redos ----------------------------------------------

// What a sequence compares besides JobState: the parameter tree, the screen
// table and, as saved, the header's visible area.
struct SequenceState {
  JobState job;
  std::vector<std::string> parameters;
  std::vector<std::string> screens;
  std::vector<std::string> savedParameters;
  std::vector<std::string> savedScreens;
  std::string visibleArea;
};

// The parameters a save sets (its date and the job version it counts up) are
// left out, and so are the deleted nodes at the end of a group that hold no
// value and no children: a step that used a new number of a group (a paste
// that brings more separations) leaves them after its undo, where the job
// before it had none. No lookup finds a deleted node, a save writes none,
// and the number's next use fills its name and value anew.
void DescribeParameters(const partyp* node, int depth, std::vector<std::string>& lines) {
  if (!node) return;
  int end = node->GetChildCount();
  while (end > 0) {
    const partyp* last = node->GetChild(end - 1);
    if (!last || !last->deleted || last->GetTokens() || last->GetChildCount() > 0) break;
    --end;
  }
  for (int i = 0; i < end; ++i) {
    const partyp* child = node->GetChild(i);
    if (!child || child->GetKey() == "QORLINK/DATE" || child->GetKey() == "QORLINK/JOB VERSION") {
      continue;
    }
    lines.push_back(std::string(2 * static_cast<size_t>(depth), ' ') + child->GetKey() + " \"" +
                    child->name + "\"" + (child->deleted ? " deleted" : "") + " = " +
                    child->GetStringValue());
    DescribeParameters(child, depth + 1, lines);
  }
}

std::vector<std::string> Parameters(const jobstr* job) {
  std::vector<std::string> lines;
  DescribeParameters(job->parameters, 0, lines);
  return lines;
}

std::vector<std::string> Screens(const jobstr* job) {
  std::vector<std::string> lines;
  if (!job->screens) return lines;
  for (const auto& screen : job->screens->screens) {
    std::ostringstream line;
    line << "ruling " << screen->ps.ruling << " dot " << screen->ps.dotCode << " angle "
         << screen->ps.angles[0];
    lines.push_back(line.str());
  }
  return lines;
}

// A tree with every compound of one member replaced by that member, which
// takes the compound's properties and creator, and without lists left with
// no member: the level settling of a later step does both, which no undo is
// for. (The member counts are left out: the lines below show them.)
std::vector<std::string> Settled(const std::vector<std::string>& lines) {
  static const std::regex kCreator(
      R"( creator 0x[0-9a-f]+ at -?\d+,-?\d+ \[[^\]]*\]( \(not valid\))?)");
  static const std::regex kCount(R"(, \d+ members$)");
  constexpr uint32_t kListBits = QorDB::kPropCompound | 3;
  std::vector<std::string> out;
  std::vector<size_t> dropped;  // indents of the dissolved compounds above
  std::string creator;          // of the innermost dissolved compound
  uint32_t inherited = 0;       // its properties
  const auto endsWith = [](const std::string& line, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    return line.size() > n && line.compare(line.size() - n, n, tail) == 0;
  };
  for (const std::string& line : lines) {
    const size_t indent = line.find_first_not_of(' ');
    while (!dropped.empty() && indent <= dropped.back()) dropped.pop_back();
    if (dropped.empty()) {
      creator.clear();
      inherited = 0;
    }
    size_t used = 0;
    uint32_t flags = static_cast<uint32_t>(std::stoul(line.substr(indent), &used, 16));
    if (endsWith(line, ", 0 members")) continue;
    std::smatch found;
    if ((flags & QorDB::kPropCompound) != 0 && endsWith(line, ", 1 members")) {
      dropped.push_back(indent);
      if (std::regex_search(line, found, kCreator)) creator = found.str();
      inherited |= flags & ~kListBits;
      continue;
    }
    std::string member = line.substr(indent + used);
    if (!dropped.empty()) {
      flags |= inherited;
      if (!creator.empty() && !std::regex_search(member, kCreator)) {
        member = std::regex_replace(member, std::regex(R"(^( paint \d+))"), "$1" + creator,
                                    std::regex_constants::format_first_only);
      }
    }
    std::ostringstream settled;
    settled << std::string(indent - 2 * dropped.size(), ' ') << "0x" << std::hex << flags
            << std::regex_replace(member, kCount, "");
    out.push_back(settled.str());
  }
  return out;
}

std::shared_ptr<QorGen::colsynlnk> PressLink() {
  auto load = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    return QorGen::ColourProfile::FromICC(bytes.data(), bytes.size());
  };
  auto link = std::make_shared<QorGen::colsynlnk>();
  link->add(load("/usr/share/color/icc/ghostscript/default_cmyk.icc"), 0, QorGen::kSpaceCMYK);
  link->add(load("/usr/share/color/icc/ghostscript/ps_cmyk.icc"), 0, QorGen::kSpaceCMYK);
  return link;
}

// The plates' names with their inked pixels.
std::string Inked(const Plates& plates) {
  std::string text;
  for (const auto& [name, plate] : plates) {
    text += "\"" + name + "\" " + std::to_string(InkedPixels(plate)) + "; ";
  }
  return text;
}

class UndoSequenceTest : public UndoKeepsTest {
 public:
  void SetUp() override {
    UndoKeepsTest::SetUp();
    AddMoreArtwork();
  }

  // A text, a compound with a hole, a nested group with a text on a path, a
  // thin bar, a placed CMYK picture, an unused spot and, in another job, two
  // stroked squares to paste.
  void AddMoreArtwork() {
    const int top = bortop(mJob);
    const int left = borlef(mJob);
    ASSERT_EQ(texbeg(top + 140000, left + 20000), 0);
    std::vector<int> run(TivaneCore::kTextParameterCount);
    TivaneCore::texparres(run.data());
    run[TivaneCore::kTextFont] = texfon(mJob, "DejaVuSans");
    run[TivaneCore::kTextSize] = 4096;
    run[TivaneCore::kTextPaint] = Flat(sepgetcmyk(mJob, 3), 100);
    texadd(run.data(), "Undo sequences");
    QorDB::Object* text = texend(mJob);
    ASSERT_NE(text, nullptr);
    text->setPaint(static_cast<uint16_t>(run[TivaneCore::kTextPaint]));
    QorDB::objins(mLayer, text);
    TestArtwork::AddCompoundWithHole(mLayer, top + 85000, left + 80000, Flat(mSpot2, 70));
    TestArtwork::AddNestedGroup(mLayer, top + 100000, left + 100000, Flat(sepgetcmyk(mJob, 0), 30),
                                Flat(sepgetcmyk(mJob, 1), 60));
    QorDB::Path* bar = QorDB::rec2pat(top + 130000, left + 80000, top + 130100, left + 90000);
    bar->setPaint(Flat(sepgetcmyk(mJob, 2), 80));
    QorDB::objins(mLayer, bar);
    // The picture, 5 x 3 pixels placed on a rectangle.
    const std::string picturePath = (mFolder / "cmyk.tif").string();
    {
      const std::vector<uint8_t> bytes = RasterFixtureTiff(5, 3, 4, 0, 72);
      std::ofstream(picturePath, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      QorSys::filref ref;
      ref.SetPath(picturePath);
      QorSys::fil file;
      ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
      const int picture = picget(mJob, &file, false, 0, -1, true);
      file.Close();
      ASSERT_GE(picture, 0);
      const int frame[6] = {top + 2000, left + 100000, top + 12000, left + 100000, top + 2000,
                            left + 110000};
      const uint16_t paint = painewepsf(mJob, 0, static_cast<uint16_t>(picture), frame, 0,
                                        kOpaque, Normal, kNoSoftMask, 0, 0);
      QorDB::Path* placed = QorDB::rec2pat(top + 2000, left + 100000, top + 12000, left + 110000);
      placed->setPaint(paint);
      QorDB::objins(mLayer, placed);
    }
    ASSERT_GE(TivaneLib::AddSeparation(mJob, "Spot 3", 45.0F, 50, 10, 70, 0), 0);
    // The picture that replaces others: 4 x 4 grey pixels.
    mReplacingPicture = (mFolder / "grey.tif").string();
    {
      const std::vector<uint8_t> bytes = RasterFixtureTiff(4, 4, 1, 0, 72);
      std::ofstream(mReplacingPicture, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    // An empty layer above, for the deletion of unused layers; the first
    // stays current.
    ASSERT_NE(laynew(mJob, "Layer 2", 0, nullptr), nullptr);
    laysetcur(mJob, mLayer);
    { TivaneLib::ProcessingMode next(mJob, Wide("NEXT"), 0, true); }

    mOther = jobnew(false);
    ASSERT_NE(mOther, nullptr);
    borset(mOther, kPage, kPage);
    sepnewcmyk(mOther, -1, false);
    QorDB::Layer* layer = laynew(mOther, "Pasted", 0, nullptr);
    std::array<uint8_t, 64> values{};
    values.fill(kNotPainted);
    values[static_cast<size_t>(sepgetcmyk(mOther, 0))] = 45;
    TestArtwork::AddStrokedCompounds(
        mOther, layer, bortop(mOther) + 60000, borlef(mOther) + 60000,
        painewflat(mOther, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false));
    jobact(mJob, true);
  }

  // The first layer of the job (the one the sample made, also once the job
  // was read again).
  QorDB::List* FirstLayer() const {
    for (QorDB::Object* o = jobGetSpahan(mJob)->getHeader(); o; o = o->getNext()) {
      if (o->isLayer() && TestArtwork::Live(o)) return o->asList();
    }
    return nullptr;
  }

  // The live objects on the first layer, optionally only paths.
  std::vector<QorDB::Object*> TopObjects(bool pathsOnly) const {
    std::vector<QorDB::Object*> objects;
    QorDB::List* layer = FirstLayer();
    for (QorDB::Object* o = layer ? layer->getHeader() : nullptr; o; o = o->getNext()) {
      if (TestArtwork::Live(o) && (!pathsOnly || o->isPath())) objects.push_back(o);
    }
    return objects;
  }

  // The live groups on the first layer that hold a group: the nested ones.
  std::vector<QorDB::Object*> NestedObjects() const {
    std::vector<QorDB::Object*> nested;
    for (QorDB::Object* o : TopObjects(false)) {
      const QorDB::List* list = o->asList();
      if (!list || o->hasProperties(QorDB::kPropCompound, true)) continue;
      for (const QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
        if (TestArtwork::Live(m) && m->asList()) {
          nested.push_back(o);
          break;
        }
      }
    }
    return nested;
  }

  // Selects one nested object chosen by `random`; false when there is none.
  bool SelectNested(std::mt19937& random) {
    QorDB::deselectAll(jobGetSpahan(mJob));
    const std::vector<QorDB::Object*> nested = NestedObjects();
    if (nested.empty()) return false;
    QorDB::select(nested[static_cast<size_t>(random() % nested.size())], true);
    return true;
  }

  // The live paths on the first layer that a live stroke is made from.
  std::vector<QorDB::Object*> StrokedPaths() const {
    std::vector<QorDB::Object*> paths;
    QorDB::ListScan scan(jobGetSpahan(mJob), kWalkKinds);
    while (QorDB::Object* object = scan.next()) {
      const crestroke* creator = TestArtwork::Live(object) ? GetStrokeCreator(object) : nullptr;
      QorDB::Object* generator = creator ? creator->GetGenerator() : nullptr;
      if (!generator || !TestArtwork::Live(generator) || generator->getParent() != FirstLayer()) {
        continue;
      }
      if (std::find(paths.begin(), paths.end(), generator) == paths.end()) {
        paths.push_back(generator);
      }
    }
    return paths;
  }

  // Selects up to `count` stroked paths with their strokes, as a user
  // selects what they see. Now and then the strokes of one path stay
  // behind: a path moved without its stroke is no longer stroked by it, and
  // the stroke loses its creator however the move is carried out; their
  // number is kept in mStrokesLeftBehind.
  void SelectStrokedPathsWithStrokes(size_t count, std::mt19937& random) {
    const std::vector<QorDB::Object*> paths = SelectSome(StrokedPaths(), count, random);
    const QorDB::Object* alone = !paths.empty() && random() % 4 == 0 ? paths.front() : nullptr;
    std::vector<QorDB::Object*> strokes;
    QorDB::ListScan scan(jobGetSpahan(mJob), kWalkKinds);
    while (QorDB::Object* object = scan.next()) {
      const crestroke* creator = TestArtwork::Live(object) ? GetStrokeCreator(object) : nullptr;
      if (!creator) continue;
      const QorDB::Object* generator = creator->GetGenerator();
      if (std::find(paths.begin(), paths.end(), generator) == paths.end()) continue;
      if (generator == alone) {
        ++mStrokesLeftBehind;
      } else {
        strokes.push_back(object);
      }
    }
    for (QorDB::Object* stroke : strokes) QorDB::select(stroke, true);
  }

  // Finds the thin parts of the selection and inserts their stroked centre
  // lines, as one step.
  void FixThinParts() {
    TivaneLib::ThinParts::ResultList results;
    {
      QorSys::Progress progress("THIN PARTS");
      TivaneLib::ThinParts parts(mJob, progress);
      parts.SetDistance(167);
      parts.SetShowCenterLine(true);
      parts.Calculate();
      results = parts.GetResult();
    }
    QorDB::deselectAll(jobGetSpahan(mJob));
    Step("THIN PARTS", 0, [&] {
      for (const auto& entry : results) {
        if (auto* result = dynamic_cast<TivaneLib::ThinPartObject*>(entry.get())) {
          result->InsertStrokedCenterLines(mJob, 83);
        }
      }
    });
  }

  // Whether `list` holds a live selected object a copy takes: anything but
  // a group (a compound counts as one object), also inside a group.
  static bool AnythingSelected(const QorDB::List* list) {
    for (const QorDB::Object* o = list ? list->getHeader() : nullptr; o; o = o->getNext()) {
      if (!TestArtwork::Live(o)) continue;
      const QorDB::List* members = o->asList();
      if (members && !o->hasProperties(QorDB::kPropCompound, true)) {
        if (AnythingSelected(members)) return true;
      } else if (o->hasProperties(QorDB::kPropSelected, true)) {
        return true;
      }
    }
    return false;
  }

  // Copies the selection to a clipboard job and pastes it back; with
  // nothing to copy (everything deleted) the copy says so and nothing is
  // pasted.
  void CopyAndPasteSelection() {
    jobstr* clipboard = jobnew(false);
    jobact(mJob, true);
    const bool anything = AnythingSelected(jobGetSpahan(mJob));
    EXPECT_EQ(CopySelectionsToJob(clipboard, mJob), anything ? 1 : 0);
    QorDB::deselectAll(jobGetSpahan(mJob));
    if (anything) {
      PasteObjects(mJob, clipboard, 1);
      jobUpdateDatabase(mJob);
    }
    jobClose(clipboard);
    jobact(mJob, true);
    QorDB::deselectAll(jobGetSpahan(mJob));
  }

  // Converts the colours of the artwork through the press link, as one step;
  // `update` carries out the replacements before the step ends.
  void ConvertColours(bool update) {
    QorDB::deselectAll(jobGetSpahan(mJob));
    const auto convert = [&] {
      CM::Converter::Settings settings;
      settings.link = PressLink();
      settings.otherColourMode = 0;
      CM::Converter converter(mJob, settings, 0);
      CM::ConverterState state(mJob, false);
      converter.GetImpl().ConvertObjects(mJob, state);
      state.GetInserter().Finish();
      if (update) replaceall(mJob);
    };
    if (update) {
      Step("CONVERT COLORS", 0, convert);
    } else {
      StepSavedStraightAway("CONVERT COLORS", 0, convert);
    }
  }

  // Gives the objects marked for it the grey picture, as one step.
  void ReplacePictures(bool keepMapping) {
    Step("REPLACE PICTURE", 0, [&] {
      QorSys::filref ref;
      ref.SetPath(mReplacingPicture);
      QorSys::fil file;
      ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
      replaceallpic(mJob, &file, false, -1, 0, false, keepMapping, false);
      file.Close();
    });
  }

  // Selects up to `count` objects of `from` chosen by `random`; the chosen.
  std::vector<QorDB::Object*> SelectSome(std::vector<QorDB::Object*> from, size_t count,
                                         std::mt19937& random) {
    QorDB::deselectAll(jobGetSpahan(mJob));
    std::shuffle(from.begin(), from.end(), random);
    if (from.size() > count) from.resize(count);
    for (QorDB::Object* o : from) QorDB::select(o, true);
    return from;
  }

  // A spot separation of the job chosen by `random`, -1 when none is left.
  int SomeSpot(std::mt19937& random) const {
    std::vector<int> spots;
    for (int p = 0; p < kSeparationSlotCount; ++p) {
      const int slot = sepsoruse(mJob, p, true);
      if (slot >= 0 && sepiscmyk(mJob, slot) < 0) spots.push_back(slot);
    }
    if (spots.empty()) return -1;
    return spots[static_cast<size_t>(random() % spots.size())];
  }

  // Hides the objects on the first layer that paint with `slot`.
  void DeleteObjectsOf(int slot) {
    for (QorDB::Object* o : TopObjects(false)) {
      if (!paintSeparationIsUsed(mJob, o->getPaint(), slot)) continue;
      QorDB::deselect(o);
      QorDB::remove(o, true);
    }
  }

  void Step(const char* name, int history, const std::function<void()>& edit) {
    {
      TivaneLib::ProcessingMode scope(mJob, Wide(name), history, true);
      edit();
      jobUpdateDatabase(mJob);
    }
    QorDB::deselectAll(jobGetSpahan(mJob));
  }

  // The same step without the database update: the job is saved next, with
  // the replacements the edit recorded still pending.
  void StepSavedStraightAway(const char* name, int history, const std::function<void()>& edit) {
    {
      TivaneLib::ProcessingMode scope(mJob, Wide(name), history, true);
      edit();
    }
    QorDB::deselectAll(jobGetSpahan(mJob));
  }

  void TransformSelection(double a, double b, double c, double d, double dv, double dh,
                          bool update = true) {
    const auto edit = [&] {
      const int cv = (bortop(mJob) + borbot(mJob)) / 2;
      const int ch = (borlef(mJob) + borrit(mJob)) / 2;
      transform(mJob, false, 1, cv, ch, dv, dh, a, b, c, d, 0x8820000, 0);
    };
    if (update) {
      Step("TRANSFORM", 0, edit);
    } else {
      StepSavedStraightAway("TRANSFORM", 0, edit);
    }
  }

  // The job as it is, and as saved and read back when `saved`. The file is
  // written as the save writes it but without ending the redo list (which
  // the command that saves does).
  // The job in memory is taken as the save and the return to its window
  // leave it: a save takes the creator of a stroke whose path is hidden
  // with no stand-in, and an activation rebuilds the screening parameters
  // for the separations and screens in use (each with the latest step,
  // whose undo gives back what it changed).
  SequenceState Take(bool saved) {
    SequenceState state;
    const std::filesystem::path path = mFolder / "state.job";
    if (saved) {
      SaveTivaneFileOptions options;
      options.saveCopy = 1;
      EXPECT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, options, nullptr), 0);
      const std::vector<uint8_t> bytes = TestJobFile::ReadBytes(path);
      if (bytes.size() >= 36) state.visibleArea.assign(bytes.begin() + 20, bytes.begin() + 36);
      jobstr* copy = jobnew(false);
      ReadOptions read;
      read.keepLayers = 1;
      EXPECT_EQ(filstr::OpenFile(copy, QorSys::FileSpec(path), read, nullptr), 0);
      // Shown, as the job reopened in the middle of a sequence is: the
      // activation gives a job without screens the default one.
      jobnewwin(copy);
      state.job.saved = TestArtwork::Snapshot(copy);
      state.job.savedSeparations = Separations(copy);
      state.job.savedPlates = Render(copy);
      state.job.savedLinkedStrokes = LinkedStrokes(copy);
      state.savedParameters = Parameters(copy);
      state.savedScreens = Screens(copy);
      jobClose(copy);
      jobact(mJob, true);
    }
    JobState live = State();
    state.job.live = std::move(live.live);
    state.job.separations = std::move(live.separations);
    state.job.plates = std::move(live.plates);
    state.job.linkedStrokes = live.linkedStrokes;
    state.parameters = Parameters(mJob);
    state.screens = Screens(mJob);
    return state;
  }

  // `live`: the job in memory; `saved`: as saved and read back (when both
  // states hold it).
  static void ExpectSameSequence(const SequenceState& actual, const SequenceState& expected,
                                 const std::string& what, bool live = true) {
    if (live) {
      EXPECT_TRUE(TestArtwork::SameArtwork(Settled(actual.job.live), Settled(expected.job.live)))
          << what << ": tree";
      EXPECT_EQ(actual.job.separations, expected.job.separations) << what << ": separations";
      EXPECT_EQ(actual.job.linkedStrokes, expected.job.linkedStrokes) << what << ": strokes";
      EXPECT_TRUE(actual.job.plates == expected.job.plates) << what << ": plates";
      EXPECT_TRUE(TestArtwork::SameArtwork(actual.parameters, expected.parameters))
          << what << ": parameters";
      EXPECT_TRUE(TestArtwork::SameArtwork(actual.screens, expected.screens)) << what << ": screens";
    }
    if (actual.visibleArea.empty() || expected.visibleArea.empty()) return;
    EXPECT_TRUE(TestArtwork::SameArtwork(Settled(actual.job.saved), Settled(expected.job.saved)))
        << what << ": saved tree";
    EXPECT_EQ(actual.job.savedSeparations, expected.job.savedSeparations)
        << what << ": saved separations";
    EXPECT_TRUE(actual.job.savedPlates == expected.job.savedPlates) << what << ": saved plates";
    EXPECT_EQ(actual.job.savedLinkedStrokes, expected.job.savedLinkedStrokes)
        << what << ": saved strokes";
    EXPECT_TRUE(TestArtwork::SameArtwork(actual.savedParameters, expected.savedParameters))
        << what << ": saved parameters";
    EXPECT_TRUE(TestArtwork::SameArtwork(actual.savedScreens, expected.savedScreens))
        << what << ": saved screens";
    EXPECT_TRUE(actual.visibleArea == expected.visibleArea) << what << ": header visible area";
  }

  // Saves the job, takes it as saved (`saved`), closes it and opens its file
  // in its place: the history is gone.
  void SaveAndReopen(SequenceState& saved) {
    const std::filesystem::path path = mFolder / "state.job";
    ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, SaveTivaneFileOptions{}, nullptr),
              0);
    saved = Take(true);
    jobClose(mJob);
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    ReadOptions read;
    read.keepLayers = 1;
    ASSERT_EQ(filstr::OpenFile(mJob, QorSys::FileSpec(path), read, nullptr), 0);
    jobnewwin(mJob);
    mLayer = nullptr;
    mStroked = nullptr;
    mMarks = nullptr;
    mSpot2Objects.clear();
  }

  jobstr* mOther = nullptr;
  std::string mReplacingPicture;
  // Strokes the last edit left behind when it moved their paths.
  int mStrokesLeftBehind = 0;
};

struct SequenceEdit {
  const char* name;
  std::function<void(UndoSequenceTest&, std::mt19937&)> run;
  // Saved straight after the step, before any database update: the save
  // keeps every stroke linked that the job had linked before the edit.
  bool savedStraightAway = false;
};

const SequenceEdit kSequenceEdits[] = {
    {"move",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectSome(t.TopObjects(false), 3, r);
       t.TransformSelection(1, 0, 0, 1, 4000, -3000);
     }},
    {"quarter turn",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectSome(t.TopObjects(false), 4, r);
       t.TransformSelection(0, -1, 1, 0, 0, 0);
     }},
    {"mirror everything",
     [](UndoSequenceTest& t, std::mt19937&) {
       QorDB::selectAll(jobGetSpahan(t.mJob));
       t.TransformSelection(1, 0, 0, -1, 0, 0);
     }},
    {"delete",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectSome(t.TopObjects(false), 3, r);
       t.Step("DELETE", kHistoryDelete,
              [&] { objremove(t.mJob, jobGetSpahan(t.mJob), QorDB::kPropSelected, true); });
     }},
    {"group",
     [](UndoSequenceTest& t, std::mt19937& r) {
       const std::vector<QorDB::Object*> chosen = t.SelectSome(t.TopObjects(false), 3, r);
       t.Step("GROUP", 0, [&] {
         QorDB::Sequence* group = QorDB::gronew();
         for (QorDB::Object* o : chosen) {
           QorDB::Object* copy = QorDB::objdup(o);
           if (copy) QorDB::objins(group, copy);
           QorDB::deselect(o);
           QorDB::remove(o, true);
         }
         QorDB::objins(t.FirstLayer(), group);
       });
     }},
    {"compound",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectSome(t.TopObjects(true), 3, r);
       MakeCompound(t.mJob);
       jobUpdateDatabase(t.mJob);
       QorDB::deselectAll(jobGetSpahan(t.mJob));
     }},
    {"paint",
     [](UndoSequenceTest& t, std::mt19937& r) {
       const std::vector<QorDB::Object*> chosen = t.SelectSome(t.TopObjects(true), 2, r);
       const uint16_t paint = t.Flat(sepgetcmyk(t.mJob, static_cast<int>(r() % 4)), 35);
       t.Step("PAINT", 0, [&] {
         for (QorDB::Object* o : chosen) {
           QorDB::Object* copy = QorDB::objdup(o);
           if (!copy) continue;
           copy->setPaint(paint);
           QorDB::insertaftgro(o, copy);
           QorDB::deselect(o);
           QorDB::remove(o, true);
         }
       });
     }},
    {"stroke",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectSome(t.TopObjects(true), 2, r);
       t.Step("STROKE", 57, [&] { Stroker(300, 300, 4, 1, 0).StrokeObjects(t.mJob); });
     }},
    {"spread",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectSome(t.TopObjects(true), 2, r);
       t.Step("SPREAD", 0, [&] { SpreadObjects(t.mJob, 150, 1, 4); });
     }},
    {"thin-part fix",
     [](UndoSequenceTest& t, std::mt19937&) {
       QorDB::deselectAll(jobGetSpahan(t.mJob));
       for (QorDB::Object* o : t.TopObjects(true)) QorDB::select(o, true);
       t.FixThinParts();
     }},
    {"screen",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectSome(t.TopObjects(false), 3, r);
       modifyScreen(t.mJob, 7);
       QorDB::deselectAll(jobGetSpahan(t.mJob));
     }},
    {"convert colours", [](UndoSequenceTest& t, std::mt19937&) { t.ConvertColours(true); }},
    {"paste from another job",
     [](UndoSequenceTest& t, std::mt19937&) {
       jobstr* clipboard = jobnew(false);
       QorDB::selectAll(jobGetSpahan(t.mOther));
       EXPECT_EQ(CopySelectionsToJob(clipboard, t.mOther), 1);
       QorDB::deselectAll(jobGetSpahan(t.mOther));
       jobact(t.mJob, true);
       QorDB::deselectAll(jobGetSpahan(t.mJob));
       PasteObjects(t.mJob, clipboard, 1);
       jobUpdateDatabase(t.mJob);
       jobClose(clipboard);
       jobact(t.mJob, true);
       QorDB::deselectAll(jobGetSpahan(t.mJob));
     }},
    {"paste into another job",
     [](UndoSequenceTest& t, std::mt19937& r) {
       // Copied out of this job and pasted back into it.
       jobact(t.mJob, true);
       t.SelectSome(t.TopObjects(false), 3, r);
       t.CopyAndPasteSelection();
     }},
    {"map pictures",
     [](UndoSequenceTest& t, std::mt19937&) {
       QorDB::deselectAll(jobGetSpahan(t.mJob));
       mapAllPictures(t.mJob, false);
       jobUpdateDatabase(t.mJob);
     }},
    {"delete a separation with its objects",
     [](UndoSequenceTest& t, std::mt19937& r) {
       const int slot = t.SomeSpot(r);
       if (slot < 0) return;
       t.Step("DELETE SEPARATION", kHistoryDelete, [&] {
         t.DeleteObjectsOf(slot);
         deleteSeparation(t.mJob, slot);
       });
     }},
    {"delete the unused separations",
     [](UndoSequenceTest& t, std::mt19937&) {
       t.Step("DELETE UNUSED", kHistoryDelete, [&] { sepdelall(t.mJob, true); });
     }},
    {"delete objects, then their separation outside any step",
     [](UndoSequenceTest& t, std::mt19937& r) {
       const int slot = t.SomeSpot(r);
       if (slot < 0) return;
       t.Step("DELETE", kHistoryDelete, [&] { t.DeleteObjectsOf(slot); });
       deleteSeparation(t.mJob, slot);
     }},
    {"verso",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectSome(t.TopObjects(false), 3, r);
       t.Step("VERSO", 0, [&] { makeVerso(t.mJob); });
     }},
    {"verso of a nested object",
     [](UndoSequenceTest& t, std::mt19937& r) {
       if (t.SelectNested(r)) t.Step("VERSO", 0, [&] { makeVerso(t.mJob); });
     }},
    {"thin-part fix of a nested object",
     [](UndoSequenceTest& t, std::mt19937& r) {
       if (t.SelectNested(r)) t.FixThinParts();
     }},
    {"thin-part fix of two objects",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectSome(t.TopObjects(false), 2, r);
       t.FixThinParts();
     }},
    {"quarter turn of everything",
     [](UndoSequenceTest& t, std::mt19937&) {
       QorDB::selectAll(jobGetSpahan(t.mJob));
       t.TransformSelection(0, -1, 1, 0, 0, 0);
     }},
    {"paste everything",
     [](UndoSequenceTest& t, std::mt19937&) {
       jobact(t.mJob, true);
       QorDB::selectAll(jobGetSpahan(t.mJob));
       t.CopyAndPasteSelection();
     }},
    {"delete everything",
     [](UndoSequenceTest& t, std::mt19937&) {
       QorDB::selectAll(jobGetSpahan(t.mJob));
       t.Step("DELETE", kHistoryDelete,
              [&] { objremove(t.mJob, jobGetSpahan(t.mJob), QorDB::kPropSelected, true); });
     }},
    {"screen change of a layer",
     [](UndoSequenceTest& t, std::mt19937&) {
       QorDB::deselectAll(jobGetSpahan(t.mJob));
       if (QorDB::List* layer = t.FirstLayer()) QorDB::selectAll(layer);
       modifyScreen(t.mJob, 7);
       QorDB::deselectAll(jobGetSpahan(t.mJob));
     }},
    {"delete unused layers",
     [](UndoSequenceTest& t, std::mt19937&) {
       QorDB::deselectAll(jobGetSpahan(t.mJob));
       deleteUnusedLayers(t.mJob);
       jobUpdateDatabase(t.mJob);
     }},
    {"marks",
     [](UndoSequenceTest& t, std::mt19937& r) {
       // Marks round the bounding box of some objects, on the first layer.
       const std::vector<QorDB::Object*> chosen = t.SelectSome(t.TopObjects(false), 2, r);
       QorDB::deselectAll(jobGetSpahan(t.mJob));
       if (chosen.empty() || !t.FirstLayer()) return;
       QorSys::tn_rectangle<int> box = chosen.front()->getBoundingBox();
       for (const QorDB::Object* o : chosen) {
         const QorSys::tn_rectangle<int> other = o->getBoundingBox();
         box = {std::min(box.top, other.top), std::min(box.left, other.left),
                std::max(box.bottom, other.bottom), std::max(box.right, other.right)};
       }
       t.Step("MARKS", 0, [&] {
         MarksSettings settings;
         settings.showDateTime = 0;
         const ExtraMarksSettings extra;
         QorDB::Object* marks =
             regmarksobj(t.mJob, settings, extra, nullptr, box, 1, 0, 0, 1, 0, 0, false, false);
         ASSERT_NE(marks, nullptr);
         QorDB::objins(t.FirstLayer(), marks);
       });
     }},
    {"text to outlines",
     [](UndoSequenceTest& t, std::mt19937&) {
       QorDB::deselectAll(jobGetSpahan(t.mJob));
       if (QorDB::List* layer = t.FirstLayer()) {
         QorDB::selectAll(layer);
         texvec(t.mJob, layer, true);
       }
       jobUpdateDatabase(t.mJob);
       QorDB::deselectAll(jobGetSpahan(t.mJob));
     }},
    {"text transform",
     [](UndoSequenceTest& t, std::mt19937&) {
       // The texts and the groups that hold one, scaled and slanted.
       QorDB::deselectAll(jobGetSpahan(t.mJob));
       for (QorDB::Object* o : t.TopObjects(false)) {
         bool text = o->isText();
         QorDB::ListScan scan(o->asList(), kWalkKinds);
         while (const QorDB::Object* m = o->asList() ? scan.next() : nullptr) text |= m->isText();
         if (text) QorDB::select(o, true);
       }
       t.TransformSelection(1.25, 0.2, 0, 0.8, 0, 0);
     }},
    {"replace pictures",
     [](UndoSequenceTest& t, std::mt19937& r) {
       // Every placed picture, or one object of the first layer.
       QorDB::deselectAll(jobGetSpahan(t.mJob));
       std::vector<QorDB::Object*> marked;
       if (r() % 2 == 0) {
         for (QorDB::Object* o : t.TopObjects(false)) {
           const paityp* record = paipoi(t.mJob, o->getPaint());
           if (record && record->fla == kPaintPlaced) marked.push_back(o);
         }
       } else {
         marked = t.SelectSome(t.TopObjects(false), 1, r);
         QorDB::deselectAll(jobGetSpahan(t.mJob));
       }
       const bool keepMapping = r() % 2 == 0;
       if (marked.empty()) return;
       for (QorDB::Object* o : marked) o->setProperties(kReplacePictureMark, true);
       t.ReplacePictures(keepMapping);
       for (QorDB::Object* o : marked) o->setProperties(kReplacePictureMark, false);
     }},
    {"move, saved straight away",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectStrokedPathsWithStrokes(3, r);
       t.TransformSelection(1, 0, 0, 1, 4000, -3000, false);
     },
     true},
    {"quarter turn, saved straight away",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectStrokedPathsWithStrokes(3, r);
       t.TransformSelection(0, -1, 1, 0, 0, 0, false);
     },
     true},
    {"spread, saved straight away",
     [](UndoSequenceTest& t, std::mt19937& r) {
       t.SelectSome(t.StrokedPaths(), 2, r);
       t.StepSavedStraightAway("SPREAD", 0, [&] { SpreadObjects(t.mJob, 150, 1, 4); });
     },
     true},
    {"convert colours, saved straight away",
     [](UndoSequenceTest& t, std::mt19937&) { t.ConvertColours(false); },
     true},
};

// One sequence: edits (each one step), undos and redos, a new edit after an
// undo, a save and reopen somewhere in the middle, and in the end everything
// undone. After each undo and redo the job is compared with the job it must
// be, in memory and as saved and read back.
struct SequenceRun {
  std::vector<std::string> log;
  std::string Text() const {
    std::string text;
    for (const std::string& line : log) text += "\n  " + line;
    return text;
  }
};

// A `script` names the actions instead of the seed ("undo", "undo saved",
// "redo", "save and reopen" or an edit's name); the seed still chooses the
// objects the edits take.
void RunSequence(UndoSequenceTest& t, unsigned seed, SequenceRun& run,
                 const std::vector<std::string>& script = {}) {
  std::mt19937 random(seed);
  constexpr size_t kEditKinds = sizeof(kSequenceEdits) / sizeof(kSequenceEdits[0]);
  // states[i]: the job after i steps of the history; `at` the current one.
  std::vector<SequenceState> states{t.Take(true)};
  std::vector<bool> redoneOnce{true};
  std::vector<std::string> names{"start"};
  size_t at = 0;
  bool reopened = false;
  const size_t actions = script.empty() ? 9 : script.size();
  for (size_t action = 0; action < actions; ++action) {
    // What to do: 0 to 24 undo, 25 to 39 redo, 40 to 46 save and reopen,
    // else an edit (of kind `kind`).
    unsigned roll = 0;
    size_t kind = 0;
    bool savedUndo = false;
    if (script.empty()) {
      roll = random() % 100;
      savedUndo = random() % 5 < 2;
      kind = random() % kEditKinds;
    } else {
      const std::string& name = script[action];
      roll = name == "undo" || name == "undo saved" ? 0
             : name == "redo"                     ? 30
             : name == "save and reopen"          ? 45
                                                  : 99;
      savedUndo = name == "undo saved";
      while (kind < kEditKinds && name != kSequenceEdits[kind].name) ++kind;
      if (roll == 99 && kind == kEditKinds) {
        ADD_FAILURE() << "no edit " << name;
        return;
      }
    }
    if (roll < 25 && at > 0) {
      // A save ends the redo list: some undos are compared as saved too,
      // and then nothing is left to redo.
      const bool saved = savedUndo;
      run.log.push_back("undo " + names[at] + (saved ? ", saved" : ""));
      SCOPED_TRACE(run.Text());
      EXPECT_TRUE(t.Undo());
      --at;
      UndoSequenceTest::ExpectSameSequence(t.Take(saved), states[at], "undo of " + names[at + 1]);
      if (saved) {
        states.resize(at + 1);
        redoneOnce.resize(at + 1);
        names.resize(at + 1);
      }
      continue;
    }
    if (roll < 40 && at + 1 < states.size()) {
      ++at;
      const bool saved = at + 1 == states.size();
      run.log.push_back("redo " + names[at]);
      SCOPED_TRACE(run.Text());
      EXPECT_TRUE(t.Redo());
      SequenceState redone = t.Take(saved);
      if (redoneOnce[at]) {
        UndoSequenceTest::ExpectSameSequence(redone, states[at], "redo of " + names[at]);
      } else {
        // The undo settled the step's levels (a compound left with one
        // member is dissolved then): the tree is compared from this redo on.
        EXPECT_EQ(redone.job.separations, states[at].job.separations) << "redo: separations";
        EXPECT_EQ(redone.job.linkedStrokes, states[at].job.linkedStrokes) << "redo: strokes";
        EXPECT_TRUE(redone.job.plates == states[at].job.plates)
            << "redo: plates " << Inked(redone.job.plates) << " after the edit "
            << Inked(states[at].job.plates);
        EXPECT_EQ(redone.screens, states[at].screens) << "redo: screens";
        if (!saved) redone.visibleArea.clear();
        states[at] = redone;
        redoneOnce[at] = true;
      }
      continue;
    }
    if (roll >= 40 && roll < 47 && !reopened && (action > 1 || !script.empty())) {
      run.log.push_back("save and reopen");
      SCOPED_TRACE(run.Text());
      SequenceState saved;
      t.SaveAndReopen(saved);
      reopened = true;
      // The job read is the job as saved.
      SequenceState now = t.Take(true);
      EXPECT_TRUE(TestArtwork::SameArtwork(Settled(now.job.live), Settled(saved.job.saved)))
          << "reopened: tree";
      EXPECT_EQ(now.job.separations, saved.job.savedSeparations) << "reopened: separations";
      EXPECT_TRUE(now.job.plates == saved.job.savedPlates) << "reopened: plates";
      EXPECT_TRUE(TestArtwork::SameArtwork(now.savedParameters, saved.savedParameters))
          << "reopened: saved parameters";
      EXPECT_TRUE(TestArtwork::SameArtwork(now.screens, saved.savedScreens)) << "reopened: screens";
      states = {now};
      redoneOnce = {true};
      names = {"reopened"};
      at = 0;
      continue;
    }
    if (roll < 47) continue;
    const SequenceEdit& edit = kSequenceEdits[kind];
    run.log.push_back(edit.name);
    SCOPED_TRACE(run.Text());
    const int levelBefore = GetUndoRedoOperations(t.mJob)->getUndoLevel();
    const int linkedEarlier = LinkedStrokes(t.mJob);
    t.mStrokesLeftBehind = 0;
    edit.run(t, random);
    // What the save must keep linked: every stroke but those left behind.
    const int linkedBefore = linkedEarlier - t.mStrokesLeftBehind;
    if (t.mStrokesLeftBehind > 0) run.log.back() += " (one path without its strokes)";
    const int levelAfter = GetUndoRedoOperations(t.mJob)->getUndoLevel();
    if (levelAfter == levelBefore) {
      run.log.back() += " (no step)";
      continue;
    }
    EXPECT_EQ(levelAfter, levelBefore + 1) << edit.name << " made more than one step";
    states.resize(at + 1);
    redoneOnce.resize(at + 1);
    names.resize(at + 1);
    states.push_back(t.Take(true));
    if (edit.savedStraightAway) {
      EXPECT_GE(states.back().job.linkedStrokes, linkedBefore) << edit.name << ": strokes";
      EXPECT_GE(states.back().job.savedLinkedStrokes, linkedBefore)
          << edit.name << ": saved strokes";
    }
    redoneOnce.push_back(false);
    names.push_back(edit.name);
    ++at;
  }
  // Everything undone gives back the job the history started from.
  while (at > 0) {
    run.log.push_back("undo " + names[at]);
    SCOPED_TRACE(run.Text());
    EXPECT_TRUE(t.Undo());
    --at;
  }
  SCOPED_TRACE(run.Text());
  UndoSequenceTest::ExpectSameSequence(t.Take(true), states[0], "everything undone");
}

// The failures a sequence added to the test's.
int FailuresSoFar() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// Sequences that once left the job different from before: the angle
// parameters of a separation that an undo brings back after the job was
// activated without it, or that the activation after a deletion gave to
// another separation (each state is saved and the job made active again);
// a stroke's creator that a save took (its path hidden by the group) read
// as still there after the undo of the next step; the screening parameters
// that an activation or the update after a step rebuilt for what the step
// left in use, which the undo of the step did not give back (also the value
// of a parameter that had none before); and two longer
// sequences of nested objects, thin-part fixes and layers. (The library
// converts the colours of a whole job: "convert colours" stands for the
// conversion of a nested object.)
TEST_F(UndoSequenceTest, ScriptedSequencesGiveBackTheJob) {
  const std::vector<std::vector<std::string>> scripts = {
      {"paint", "mirror everything", "save and reopen", "group",
       "delete a separation with its objects", "undo", "undo"},
      {"delete a separation with its objects", "undo", "redo", "undo"},
      {"delete a separation with its objects", "delete the unused separations", "undo"},
      {"screen", "delete a separation with its objects", "stroke", "undo"},
      {"delete", "undo saved", "group", "stroke", "undo"},
      {"delete everything", "undo", "redo", "undo"},
      {"screen change of a layer", "save and reopen", "paste from another job", "undo"},
      {"verso of a nested object", "thin-part fix of a nested object",
       "thin-part fix of two objects", "paste everything", "delete everything", "undo", "undo",
       "convert colours", "quarter turn of everything", "undo", "undo", "undo", "undo", "undo"},
      {"screen change of a layer", "delete unused layers", "undo", "undo", "undo",
       "delete objects, then their separation outside any step", "verso", "thin-part fix",
       "spread", "undo", "undo", "undo", "undo"},
      // Stroked paths turned with their strokes (the centre line of a
      // thin-part fix, those of replaced pictures among them) and saved
      // before any update: the save keeps every stroke linked.
      {"replace pictures", "quarter turn, saved straight away", "undo", "redo", "undo",
       "thin-part fix", "quarter turn, saved straight away", "save and reopen",
       "move, saved straight away", "undo", "redo"},
      // A reopen leaves the display positions of the deleted separations
      // without a value; a deletion moves a separation's angle into one of
      // them, and the undo takes the value away again.
      {"thin-part fix of two objects", "delete everything", "save and reopen",
       "delete a separation with its objects", "undo"},
      // The redo of a separation's deletion shows the marks text its step
      // remade without that separation's name, and makes no other: the undo
      // of the next step leaves that one text.
      {"delete a separation with its objects", "undo", "redo", "paint", "undo", "undo"},
      {"delete a separation with its objects", "undo", "redo", "stroke", "undo", "redo", "undo",
       "undo", "redo"},
      {"delete a separation with its objects", "undo", "redo", "save and reopen", "screen",
       "undo"},
      {"delete objects, then their separation outside any step", "undo", "redo", "undo", "redo"},
      // A paste from another job into a job whose separations all went
      // uses their numbers again; its undo deletes them as they were.
      {"delete everything", "paste from another job", "undo saved", "paste from another job",
       "undo", "redo", "undo"},
  };
  for (size_t i = 0; i < scripts.size(); ++i) {
    if (i > 0) {
      TearDown();
      SetUp();
    }
    const int failures = FailuresSoFar();
    SequenceRun run;
    run.log.push_back("script " + std::to_string(i + 1));
    RunSequence(*this, 1, run, scripts[i]);
    if (FailuresSoFar() > failures) std::printf("script %zu:%s\n", i + 1, run.Text().c_str());
  }
}

// A few sequences here, in the test suite's time; scripts/undo-sequences.sh
// runs a thousand (docs/building.md).
TEST_F(UndoSequenceTest, RandomSequencesOfEditsUndosAndRedos) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr unsigned kSequences = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  constexpr unsigned kSequences = 2;
#else
  constexpr unsigned kSequences = 6;
#endif
#else
  constexpr unsigned kSequences = 6;
#endif
  const char* only = std::getenv("UNDO_SEQUENCE");
  // UNDO_SEQUENCE=N runs sequence N alone, UNDO_SEQUENCES=N the first N;
  // UNDO_SCRIPT="edit;undo;..." one scripted sequence (its objects chosen
  // by seed UNDO_SEQUENCE, else 1).
  if (const char* script = std::getenv("UNDO_SCRIPT")) {
    std::vector<std::string> actions;
    std::stringstream list(script);
    for (std::string action; std::getline(list, action, ';');) actions.push_back(action);
    // The seed that chooses the objects: UNDO_SEQUENCE, else 1.
    const unsigned seed = only ? static_cast<unsigned>(std::stoul(only)) : 1;
    SequenceRun run;
    run.log.push_back("script, seed " + std::to_string(seed));
    RunSequence(*this, seed, run, actions);
    if (HasFailure()) std::printf("script:%s\n", run.Text().c_str());
    return;
  }
  // UNDO_SEQUENCES=A-B runs the sequences A to B.
  unsigned first = 1;
  unsigned last = kSequences;
  if (const char* count = std::getenv("UNDO_SEQUENCES")) {
    const std::string range = count;
    const size_t dash = range.find('-');
    if (dash == std::string::npos) {
      last = static_cast<unsigned>(std::stoul(range));
    } else {
      first = static_cast<unsigned>(std::stoul(range.substr(0, dash)));
      last = static_cast<unsigned>(std::stoul(range.substr(dash + 1)));
    }
  }
  if (only) first = last = static_cast<unsigned>(std::stoul(only));
  for (unsigned seed = first; seed <= last; ++seed) {
    if (seed > first) {
      TearDown();
      SetUp();
    }
    const int failures = FailuresSoFar();
    SequenceRun run;
    run.log.push_back("seed " + std::to_string(seed));
    RunSequence(*this, seed, run);
    if (FailuresSoFar() > failures) std::printf("sequence %u:%s\n", seed, run.Text().c_str());
  }
}

}  // namespace
