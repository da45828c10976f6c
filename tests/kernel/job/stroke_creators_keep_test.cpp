// Strokes through edits, their undo and a save, driven as an editor drives
// the kernel: the strokes the job holds (objects whose stroke creator is
// valid) are those a selection by strokes finds and those its saved file
// holds once read back, and each of them strokes a path of the artwork.
// Edits that put a copy in a stroked path's place (a colour conversion, a
// spread that repaints its source) leave the stroke on the copy; what the
// database update does to strokes after a step's scope ended goes back with
// that step's undo; a save writes every stroke the job holds.

#include "tests/kernel/edit/undo_artwork.h"
#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/test_fonts.h"

#include <kernel/creator/spread_choke.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/marks.h>
#include <kernel/edit/selection.h>
#include <kernel/edit/thin_parts.h>
#include <kernel/edit/transform.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/startup.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_screen_edit.h>
#include <kernel/separation/cm_converter.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <genlib/colour_link.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/file_spec.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPage = 150000;  // job units square
constexpr uint8_t kNotPainted = 255;
// Every kind of object, and the objects the host's `select` counts.
constexpr uint32_t kEveryKind = 0xFFFFFFFF;
constexpr uint32_t kSelectableKinds = 0xE4400028;

QorSys::Uni16String Wide(const char* text) { return QorSys::UTF8ToUni16String(text); }

bool HiddenWithAList(const QorDB::Object* object) {
  for (; object; object = object->getParent()) {
    if (object->hasProperties(QorDB::kPropDeleted, true)) return true;
  }
  return false;
}

// The strokes of a job: how many live objects hold a valid stroke creator,
// how many of those stroke a live path, and how many objects a selection by
// strokes selects (each stroke and the path it strokes).
struct Strokes {
  int creators = 0;
  int linked = 0;
  int selected = 0;
  friend bool operator==(const Strokes&, const Strokes&) = default;
};

void PrintTo(const Strokes& s, std::ostream* out) {
  *out << s.creators << " creators, " << s.linked << " linked, " << s.selected << " selected";
}

Strokes StrokesOf(jobstr* job) {
  Strokes strokes;
  QorDB::ListScan scan(jobGetSpahan(job), kEveryKind);
  while (const QorDB::Object* object = scan.next()) {
    const crestroke* creator = HiddenWithAList(object) ? nullptr : GetStrokeCreator(object);
    if (!creator || creator->getID() != kCreatorStroke) continue;
    ++strokes.creators;
    if (creator->GetGenerator() && !HiddenWithAList(creator->GetGenerator())) ++strokes.linked;
  }
  DeselectAll(job);
  SelectorOptions options;
  options.strokes = 1;
  MakeSelection(job, Selector::kSelect, options);
  // The objects selected as a whole (the members of a selected compound
  // are selected with it).
  QorDB::ListScan selected(jobGetSpahan(job), kSelectableKinds, 0x30000, 0x10000, 0x8820000, 0);
  while (const QorDB::Object* object = selected.next()) {
    const QorDB::List* parent = object->getParent();
    strokes.selected += !parent || !parent->hasProperties(QorDB::kPropSelected, true);
  }
  DeselectAll(job);
  return strokes;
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

class StrokeKeepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    TivaneLibInitialize();
    mPrevious = QorGen::SetMessageSink(&mMessages);
    UndoRedoOperations::SetNumberOfUndoSteps(10);
    mFolder = TestJobFile::TempFolder();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    AddSample();
    Step("NEXT", [] {});
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(mPrevious);
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  uint16_t Flat(int slot, int percent) {
    std::array<uint8_t, 64> values{};
    values.fill(kNotPainted);
    values[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
    return painewflat(mJob, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false);
  }

  // The process inks and two spots; a row of paths painted flat, one ink
  // after the other; a path stroked on both sides; the registration marks.
  void AddSample() {
    borset(mJob, kPage, kPage);
    sepnewcmyk(mJob, -1, false);
    TivaneLib::AddSeparation(mJob, "Spot 1", 45.0F, 52, 16, 88, 0);
    TivaneLib::AddSeparation(mJob, "Spot 2", 45.0F, 65, 45, 35, 0);
    for (int p = 0; p < kSeparationSlotCount; ++p) {
      const int slot = sepsoruse(mJob, p, true);
      if (slot >= 0) mSlots.push_back(slot);
    }
    ASSERT_EQ(mSlots.size(), 6U);
    mLayer = laynew(mJob, "Layer 1", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
    const int top = bortop(mJob);
    const int left = borlef(mJob);
    for (int i = 0; i < 12; ++i) {
      const int v = top + 10000 + (i / 6) * 12000;
      const int h = left + 10000 + (i % 6) * 12000;
      QorDB::Path* path = QorDB::rec2pat(v, h, v + 9000, h + 9000);
      path->setPaint(Flat(mSlots[static_cast<size_t>(i) % mSlots.size()], 10 + i * 7));
      QorDB::objins(mLayer, path);
    }
    QorDB::Path* stroked = QorDB::rec2pat(top + 70000, left + 10000, top + 80000, left + 40000);
    stroked->setPaint(Flat(mSlots[3], 60));
    QorDB::objins(mLayer, stroked);
    Stroke(stroked, 800);
    MarksSettings settings;
    settings.showDateTime = 0;
    const ExtraMarksSettings extra;
    QorDB::Object* marks = regmarksobj(
        mJob, settings, extra, nullptr,
        QorSys::tn_rectangle<int>{top + 25000, left + 25000, top + 125000, left + 125000}, 1, 0, 0,
        1, 0, 0, false, false);
    ASSERT_NE(marks, nullptr);
    QorDB::objins(mLayer, marks);
  }

  // Strokes the path alone as one step, as the editor strokes the selection.
  void Stroke(QorDB::Object* path, int width) {
    Step("STROKE", [&] {
      QorDB::select(path, true);
      Stroker(width, width, 4, 1, 0).StrokeObjects(mJob);
    });
  }

  // The stroke whose generator is `path`, or null.
  QorDB::Object* StrokeOf(const QorDB::Object* path) const {
    QorDB::ListScan scan(jobGetSpahan(mJob), kEveryKind);
    while (QorDB::Object* object = scan.next()) {
      const crestroke* creator = GetStrokeCreator(object);
      if (creator && creator->GetGenerator() == path && !HiddenWithAList(object)) return object;
    }
    return nullptr;
  }

  // One step of the editor: a processing scope holding the undo step, then
  // the database update (which lets the strokes follow what the edit
  // replaced) once the scope has ended.
  void Step(const char* name, const std::function<void()>& edit) {
    {
      TivaneLib::ProcessingMode scope(mJob, Wide(name), 0, true);
      DeselectAll(mJob);
      edit();
    }
    jobUpdateDatabase(mJob);
    DeselectAll(mJob);
  }
  void SelectAll() { QorDB::selectAll(jobGetSpahan(mJob)); }
  bool Undo() {
    const bool done = GetUndoRedoOperations(mJob)->undo();
    jobUpdateDatabase(mJob);
    return done;
  }

  // The strokes of the job saved and read back.
  Strokes Saved(const char* name) {
    const std::filesystem::path path = mFolder / name;
    EXPECT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, SaveTivaneFileOptions{}, nullptr),
              0);
    jobstr* copy = jobnew(false);
    EXPECT_NE(copy, nullptr);
    if (!copy) return {};
    ReadOptions read;
    read.keepLayers = 1;
    EXPECT_EQ(filstr::OpenFile(copy, QorSys::FileSpec(path), read, nullptr), 0);
    const Strokes strokes = StrokesOf(copy);
    jobClose(copy);
    return strokes;
  }

  // Every stroke the job holds strokes a path of its artwork, the selection
  // finds each, and the saved file holds them all; returns the count.
  int ExpectStrokesAgree(const char* when) {
    SCOPED_TRACE(when);
    const Strokes held = StrokesOf(mJob);
    EXPECT_EQ(held.linked, held.creators) << "strokes of paths no longer in the artwork";
    // The selection takes each stroke with the path it strokes.
    EXPECT_EQ(held.selected, 2 * held.creators);
    const Strokes saved = Saved("saved.job");
    EXPECT_EQ(saved, held) << "saved and read back";
    EXPECT_EQ(StrokesOf(mJob), held) << "the save changed the job";
    return held.creators;
  }

  void ConvertColours() {
    CM::Converter::Settings settings;
    settings.link = PressLink();
    settings.otherColourMode = 0;
    settings.singleInkMode = 0;
    CM::Converter converter(mJob, settings, 0);
    CM::ConverterState state(mJob, false);
    converter.GetImpl().ConvertObjects(mJob, state);
    state.GetInserter().Finish();
  }

  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
  std::filesystem::path mFolder;
  jobstr* mJob = nullptr;
  QorDB::Layer* mLayer = nullptr;
  std::vector<int> mSlots;
};

// A path inside a group, stroked, with its stroke beside it in the group:
// the colour conversion of that path selected alone puts a converted copy
// in its place and the stroke follows the copy. A quarter turn of the copy
// alone drops the stroke's creator (the stroke no longer fits it), and the
// undo of the turn gives the creator back, also when the strokes followed
// the turn at the database update after the turn's scope.
TEST_F(StrokeKeepsTest, ConvertedPathInAGroupKeepsItsStrokeThroughATurnAndItsUndo) {
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Path* inner = QorDB::rec2pat(100000, 100000, 110000, 120000);
  inner->setPaint(Flat(mSlots[0], 40));
  QorDB::objins(group, inner);
  QorDB::Path* other = QorDB::rec2pat(115000, 100000, 118000, 120000);
  other->setPaint(Flat(mSlots[1], 40));
  QorDB::objins(group, other);
  QorDB::objins(mLayer, group);
  Stroke(inner, 300);
  QorDB::Object* stroke = StrokeOf(inner);
  ASSERT_NE(stroke, nullptr);
  if (stroke->getParent() != group) {
    // The stroke beside its path, as the stroking puts it without a
    // current list.
    QorDB::objext(stroke);
    QorDB::insert(inner, stroke);
  }
  Step("NEXT", [] {});
  const int before = ExpectStrokesAgree("stroked");
  ASSERT_EQ(before, 2);

  Step("CONVERT COLORS", [&] {
    QorDB::select(inner, true);
    ConvertColours();
  });
  ASSERT_TRUE(inner->hasProperties(QorDB::kPropDeleted, true));
  QorDB::Object* copy = inner->getNext();
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->getParent(), group);
  ASSERT_NE(StrokeOf(copy), nullptr) << "the stroke follows the converted copy";
  EXPECT_EQ(ExpectStrokesAgree("converted"), before);
  const Strokes converted = StrokesOf(mJob);

  Step("TURN", [&] {
    QorDB::select(copy, true);
    transform(mJob, false, 1, 100000, 100000, 0, 0, 0, -1, 1, 0, 0x8820000, 0);
  });
  ASSERT_TRUE(copy->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_EQ(ExpectStrokesAgree("turned"), before - 1);

  ASSERT_TRUE(Undo());
  EXPECT_FALSE(copy->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_EQ(StrokesOf(mJob), converted) << "the undo of the turn";
  EXPECT_NE(StrokeOf(copy), nullptr) << "the stroke strokes the converted copy again";
  EXPECT_EQ(ExpectStrokesAgree("turn undone"), before);
}

// A sequence of edits, undos and redone ones: a screen change, unused layers
// deleted, three undos, a separation deleted outside any step, verso, the
// thin parts fixed with stroked centre lines, a spread and a choke (which
// repaint their sources: the strokes follow the repainted copies), a mirror,
// two undos, the unused separations deleted and undone, then a save. At
// every point the strokes agree, and the spread keeps every stroke.
TEST_F(StrokeKeepsTest, SaveWritesEveryStrokeTheJobHolds) {
  ExpectStrokesAgree("made");
  Step("SCREEN", [&] {
    SelectAll();
    modifyScreen(mJob, 7);
  });
  Step("DELETE UNUSED LAYERS", [&] { deleteUnusedLayers(mJob); });
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Undo()) << "undo " << i;
  deleteSeparation(mJob, TivaneLib::FindSeparation(mJob, "Spot 2"));
  Step("VERSO", [&] {
    SelectAll();
    makeVerso(mJob);
  });
  ExpectStrokesAgree("verso");
  Step("THIN PARTS", [&] {
    SelectAll();
    TivaneLib::ThinParts::ResultList results;
    {
      QorSys::Progress progress("THIN PARTS");
      TivaneLib::ThinParts parts(mJob, progress);
      parts.SetDistance(600);
      parts.SetShowCenterLine(true);
      parts.Calculate();
      results = parts.GetResult();
    }
    ASSERT_FALSE(results.empty());
    DeselectAll(mJob);
    for (const auto& entry : results) {
      if (auto* result = dynamic_cast<TivaneLib::ThinPartObject*>(entry.get())) {
        result->InsertStrokedCenterLines(mJob, 300);
      }
    }
  });
  const int fixed = ExpectStrokesAgree("thin parts fixed");
  ASSERT_GT(fixed, 1);
  // The spread and the choke run their own steps.
  SelectAll();
  doSpreadAction(mJob, 200, 0, 1, 0, 0, 100);
  jobUpdateDatabase(mJob);
  EXPECT_EQ(ExpectStrokesAgree("spread"), fixed);
  SelectAll();
  doSpreadAction(mJob, 200, 0, 0, 0, 0, 100);
  jobUpdateDatabase(mJob);
  Step("MIRROR", [&] {
    SelectAll();
    transform(mJob, false, 1, kPage / 2, kPage / 2, 0, 0, -1, 0, 0, 1, 0x8820000, 0);
  });
  ExpectStrokesAgree("mirrored");
  EXPECT_TRUE(Undo());
  EXPECT_TRUE(Undo());
  Step("DELETE UNUSED SEPARATIONS",
       [&] { SeparationsController::Instance().DeleteAllUnusedSeparations(mJob); });
  EXPECT_TRUE(Undo());
  EXPECT_EQ(ExpectStrokesAgree("end"), fixed);
}

// A stroke left linked to a path that an edit deleted without a stand-in:
// the file cannot link it, so the save takes its creator away in the job
// too, with the latest step; the undo of that step gives the path and the
// creator back.
TEST_F(StrokeKeepsTest, SaveTakesAwayTheCreatorOfAStrokeWhosePathIsGone) {
  QorDB::Path* path = QorDB::rec2pat(100000, 20000, 110000, 40000);
  path->setPaint(Flat(mSlots[2], 50));
  QorDB::objins(mLayer, path);
  Stroke(path, 300);
  const int before = ExpectStrokesAgree("stroked");
  QorDB::Object* stroke = StrokeOf(path);
  ASSERT_NE(stroke, nullptr);
  {
    // Deleted as an edit does that leaves no replacement for the strokes.
    TivaneLib::ProcessingMode scope(mJob, Wide("DELETE"), 2, true);
    QorDB::remove(path, true);
  }
  ASSERT_EQ(StrokesOf(mJob).creators, before) << "nothing settled the stroke yet";
  const Strokes saved = Saved("gone.job");
  const Strokes held = StrokesOf(mJob);
  EXPECT_EQ(held.creators, before - 1);
  EXPECT_EQ(held.linked, held.creators);
  EXPECT_EQ(saved, held) << "saved and read back";
  EXPECT_EQ(GetStrokeCreator(stroke), nullptr);

  ASSERT_TRUE(Undo());
  EXPECT_FALSE(path->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_NE(GetStrokeCreator(stroke), nullptr) << "the undo gives the creator back";
  EXPECT_EQ(ExpectStrokesAgree("undone"), before);
}

// A path moved without its stroke: the stroke no longer strokes it and
// loses its creator, whether a save straight after the move or the database
// update carries the move out, and also in a job just read, which has no
// undo step yet (none of its objects is the edit's own).
TEST_F(StrokeKeepsTest, StrokeOfAPathMovedAloneLosesItsCreator) {
  const int before = ExpectStrokesAgree("made");
  ASSERT_EQ(before, 1);
  const auto strokedPath = [](jobstr* job) -> QorDB::Object* {
    QorDB::ListScan scan(jobGetSpahan(job), kEveryKind);
    while (const QorDB::Object* object = scan.next()) {
      const crestroke* creator = GetStrokeCreator(object);
      if (creator && !HiddenWithAList(object)) return creator->GetGenerator();
    }
    return nullptr;
  };
  const auto moveAlone = [](jobstr* job, QorDB::Object* path) {
    QorDB::deselectAll(jobGetSpahan(job));
    QorDB::select(path, true);
    transform(job, false, 1, 0, 0, 5000, 0, 1, 0, 0, 1, 0x8820000, 0);
    QorDB::deselectAll(jobGetSpahan(job));
  };
  {
    SCOPED_TRACE("in a step, saved straight away");
    QorDB::Object* path = strokedPath(mJob);
    ASSERT_NE(path, nullptr);
    {
      TivaneLib::ProcessingMode scope(mJob, Wide("MOVE"), 0, true);
      moveAlone(mJob, path);
    }
    const Strokes saved = Saved("alone.job");
    EXPECT_EQ(StrokesOf(mJob).creators, before - 1);
    EXPECT_EQ(saved.creators, before - 1);
    ASSERT_TRUE(Undo());
    EXPECT_EQ(ExpectStrokesAgree("undone"), before);
  }
  {
    SCOPED_TRACE("in a job just read, outside any step");
    const std::filesystem::path file = mFolder / "read.job";
    ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(file), nullptr, SaveTivaneFileOptions{}, nullptr),
              0);
    jobstr* read = jobnew(false);
    ASSERT_NE(read, nullptr);
    ReadOptions options;
    options.keepLayers = 1;
    ASSERT_EQ(filstr::OpenFile(read, QorSys::FileSpec(file), options, nullptr), 0);
    ASSERT_EQ(StrokesOf(read).linked, before);
    QorDB::Object* path = strokedPath(read);
    ASSERT_NE(path, nullptr);
    moveAlone(read, path);
    jobUpdateDatabase(read);
    EXPECT_EQ(StrokesOf(read).creators, before - 1);
  }
}

// Edits that put copies in the places of stroked paths (and of their
// strokes), each followed by a save. A library caller may save before
// anything updates the database: the save carries out what the edit left
// pending as the update does, and no stroke loses its path, in the job or
// in the file; the undo and the redo of the edit stay exact through it.
// A spread of paths painted with some transparency puts a repainted copy in
// each path's place and then a copy of that into a transparency group: the
// strokes follow the copy in the group. A colour conversion and a move in
// one step replace the converted copies again.
enum class Edit {
  kMove,
  kQuarterTurn,
  kSpread,
  kSpreadOfTransparentPaths,
  kColourConversion,
  kConversionAndMove
};
enum class Order { kSaveStraightAway, kUpdateThenSave, kSaveUndoRedoSave };

struct EditSaveCase {
  const char* name;
  Edit edit;
  Order order;
};

void PrintTo(const EditSaveCase& c, std::ostream* out) { *out << c.name; }

class StrokeKeepsThroughSaveTest : public StrokeKeepsTest,
                                   public ::testing::WithParamInterface<EditSaveCase> {
 protected:
  // Half the row of paths stroked, each its own step, and a group of two
  // paths, one of them stroked with its stroke beside it in the group.
  void StrokeSample() {
    std::vector<QorDB::Object*> paths;
    for (QorDB::Object* object = mLayer->getHeader(); object; object = object->getNext()) {
      if (object->asPath() && !GetStrokeCreator(object) && !StrokeOf(object)) {
        paths.push_back(object);
      }
    }
    for (size_t i = 0; i < paths.size(); i += 2) Stroke(paths[i], 400 + static_cast<int>(i) * 50);
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::Path* inner = QorDB::rec2pat(100000, 100000, 110000, 120000);
    inner->setPaint(Flat(mSlots[0], 40));
    QorDB::objins(group, inner);
    QorDB::Path* other = QorDB::rec2pat(115000, 100000, 118000, 120000);
    other->setPaint(Flat(mSlots[4], 40));
    QorDB::objins(group, other);
    QorDB::objins(mLayer, group);
    Stroke(inner, 300);
    QorDB::Object* stroke = StrokeOf(inner);
    ASSERT_NE(stroke, nullptr);
    if (stroke->getParent() != group) {
      QorDB::objext(stroke);
      QorDB::insert(inner, stroke);
    }
    Step("NEXT", [] {});
  }

  // The edit as the library caller runs it, in a step of its own, with
  // every object selected; nothing updates the database after it.
  void RunEdit(Edit edit) {
    const auto inStep = [&](const char* name, const std::function<void()>& body) {
      TivaneLib::ProcessingMode scope(mJob, Wide(name), 0, true);
      body();
    };
    DeselectAll(mJob);
    SelectAll();
    switch (edit) {
      case Edit::kMove:
        inStep("MOVE",
               [&] { transform(mJob, false, 1, 0, 0, 3000, -2000, 1, 0, 0, 1, 0x8820000, 0); });
        break;
      case Edit::kQuarterTurn:
        inStep("TURN", [&] {
          transform(mJob, false, 1, kPage / 2, kPage / 2, 0, 0, 0, -1, 1, 0, 0x8820000, 0);
        });
        break;
      case Edit::kSpread:
      case Edit::kSpreadOfTransparentPaths:
        doSpreadAction(mJob, 200, 0, 1, 0, 0, 100);
        break;
      case Edit::kColourConversion:
        inStep("CONVERT COLORS", [&] { ConvertColours(); });
        break;
      case Edit::kConversionAndMove:
        inStep("CONVERT AND MOVE", [&] {
          ConvertColours();
          SelectAll();
          transform(mJob, false, 1, 0, 0, -2500, 1500, 1, 0, 0, 1, 0x8820000, 0);
        });
        break;
    }
    // The caller moves on to other objects before anything updates the
    // database.
    DeselectAll(mJob);
  }

  // The strokes held now: each linked, as many as `expected`, and the saved
  // file reads back with the same strokes; the save changes none of them.
  void ExpectEveryStrokeKept(const char* when, int expected) {
    SCOPED_TRACE(when);
    const Strokes saved = Saved("edited.job");
    const Strokes held = StrokesOf(mJob);
    EXPECT_EQ(held.creators, expected);
    EXPECT_EQ(held.linked, held.creators) << "strokes of paths no longer in the artwork";
    EXPECT_EQ(held.selected, 2 * held.creators);
    EXPECT_EQ(saved, held) << "saved and read back";
  }
};

TEST_P(StrokeKeepsThroughSaveTest, EveryStrokeStaysLinked) {
  const EditSaveCase& c = GetParam();
  StrokeSample();
  if (c.edit == Edit::kSpreadOfTransparentPaths) {
    std::array<uint8_t, 64> values{};
    values.fill(kNotPainted);
    values[static_cast<size_t>(mSlots[1])] = 50;
    const uint16_t paint =
        painewflat(mJob, 0, values.data(), kOpaque / 2, Normal, kNoSoftMask, 0, false);
    Step("PAINT", [&] {
      QorDB::ListScan scan(jobGetSpahan(mJob), kEveryKind);
      while (QorDB::Object* object = scan.next()) {
        if (StrokeOf(object)) object->setPaint(paint, true);
      }
    });
  }
  const Strokes before = StrokesOf(mJob);
  ASSERT_EQ(before.creators, 8);
  ASSERT_EQ(before.linked, before.creators);

  RunEdit(c.edit);
  switch (c.order) {
    case Order::kSaveStraightAway:
      ExpectEveryStrokeKept("saved straight after the edit", before.creators);
      EXPECT_EQ(ExpectStrokesAgree("saved again"), before.creators);
      break;
    case Order::kUpdateThenSave:
      jobUpdateDatabase(mJob);
      ExpectEveryStrokeKept("updated, then saved", before.creators);
      break;
    case Order::kSaveUndoRedoSave: {
      ExpectEveryStrokeKept("saved straight after the edit", before.creators);
      const Strokes edited = StrokesOf(mJob);
      ASSERT_TRUE(GetUndoRedoOperations(mJob)->undo());
      jobUpdateDatabase(mJob);
      EXPECT_EQ(StrokesOf(mJob), before) << "the undo of the edit";
      ASSERT_TRUE(GetUndoRedoOperations(mJob)->redo());
      jobUpdateDatabase(mJob);
      EXPECT_EQ(StrokesOf(mJob), edited) << "the redo of the edit";
      ExpectEveryStrokeKept("redone, saved", before.creators);
      ASSERT_TRUE(GetUndoRedoOperations(mJob)->undo());
      jobUpdateDatabase(mJob);
      EXPECT_EQ(StrokesOf(mJob), before) << "the undo after the second save";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EditThenSave, StrokeKeepsThroughSaveTest,
    ::testing::Values(
        EditSaveCase{"MoveSaved", Edit::kMove, Order::kSaveStraightAway},
        EditSaveCase{"MoveUpdatedSaved", Edit::kMove, Order::kUpdateThenSave},
        EditSaveCase{"MoveSavedUndoneRedone", Edit::kMove, Order::kSaveUndoRedoSave},
        EditSaveCase{"TurnSaved", Edit::kQuarterTurn, Order::kSaveStraightAway},
        EditSaveCase{"TurnUpdatedSaved", Edit::kQuarterTurn, Order::kUpdateThenSave},
        EditSaveCase{"TurnSavedUndoneRedone", Edit::kQuarterTurn, Order::kSaveUndoRedoSave},
        EditSaveCase{"SpreadSaved", Edit::kSpread, Order::kSaveStraightAway},
        EditSaveCase{"SpreadUpdatedSaved", Edit::kSpread, Order::kUpdateThenSave},
        EditSaveCase{"SpreadSavedUndoneRedone", Edit::kSpread, Order::kSaveUndoRedoSave},
        EditSaveCase{"TransparentSpreadSaved", Edit::kSpreadOfTransparentPaths,
                     Order::kSaveStraightAway},
        EditSaveCase{"TransparentSpreadUpdatedSaved", Edit::kSpreadOfTransparentPaths,
                     Order::kUpdateThenSave},
        EditSaveCase{"TransparentSpreadSavedUndoneRedone", Edit::kSpreadOfTransparentPaths,
                     Order::kSaveUndoRedoSave},
        EditSaveCase{"ConversionSaved", Edit::kColourConversion, Order::kSaveStraightAway},
        EditSaveCase{"ConversionUpdatedSaved", Edit::kColourConversion, Order::kUpdateThenSave},
        EditSaveCase{"ConversionSavedUndoneRedone", Edit::kColourConversion,
                     Order::kSaveUndoRedoSave},
        EditSaveCase{"ConversionAndMoveSaved", Edit::kConversionAndMove, Order::kSaveStraightAway},
        EditSaveCase{"ConversionAndMoveUpdatedSaved", Edit::kConversionAndMove,
                     Order::kUpdateThenSave},
        EditSaveCase{"ConversionAndMoveSavedUndoneRedone", Edit::kConversionAndMove,
                     Order::kSaveUndoRedoSave}),
    [](const ::testing::TestParamInfo<EditSaveCase>& info) { return info.param.name; });

}  // namespace
