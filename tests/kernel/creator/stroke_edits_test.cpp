// Edits of stroked artwork as the editor drives them: pasting, transforming,
// deleting and joining paths whose strokes follow them (plain, dashed, made
// by the spread action, or stroking spread paths), each undone again. The
// strokes are rebuilt, relinked or dropped by the recorded replacements;
// the sanitizer build checks that none of it reads a freed object.

#include <kernel/creator/spread_choke.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/transform.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/object_operations.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <objectdb/objectdb.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using TestJobFile::JobFixture;

enum class StrokeEditsKind { kPlain, kDashed, kSpreadStroke, kStrokedSpread };

const char* StrokeEditsName(StrokeEditsKind kind) {
  switch (kind) {
    case StrokeEditsKind::kPlain:
      return "plain";
    case StrokeEditsKind::kDashed:
      return "dashed";
    case StrokeEditsKind::kSpreadStroke:
      return "spread action stroke";
    case StrokeEditsKind::kStrokedSpread:
      return "stroked spread";
  }
  return "?";
}

constexpr StrokeEditsKind kStrokeEditsKinds[] = {StrokeEditsKind::kPlain, StrokeEditsKind::kDashed,
                                                 StrokeEditsKind::kSpreadStroke,
                                                 StrokeEditsKind::kStrokedSpread};

// What a live object looks like, for comparing artwork before and after.
struct StrokeEditsSeen {
  int depth = 0;
  uint32_t kind = 0;  // layer, group, compound, path and text bits
  QorSys::tn_rectangle<int> box{};
  uint32_t creator = 0;                   // full id of the valid creator, 0 without
  QorSys::tn_rectangle<int> generator{};  // a stroke's generator's box
  bool generatorLive = false;             // the generator is a live object of the same tree
  bool operator==(const StrokeEditsSeen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StrokeEditsSeen& s) {
  return out << "{depth " << s.depth << " kind 0x" << std::hex << s.kind << " creator 0x"
             << s.creator << std::dec << " box " << s.box.top << ',' << s.box.left << ','
             << s.box.bottom << ',' << s.box.right << " generator " << s.generator.top << ','
             << s.generator.left << " live " << s.generatorLive << '}';
}

bool StrokeEditsLive(const QorDB::Object* object) {
  return !object->hasProperties(QorDB::kPropDeleted, true);
}

// Whether `object` is a live member of `tree`, and all its ancestors too.
bool StrokeEditsLiveIn(const QorDB::Object* object, const QorDB::List* tree) {
  for (const QorDB::Object* o = object; o; o = o->getParent()) {
    if (o == tree) return true;
    if (!StrokeEditsLive(o)) return false;
  }
  return false;
}

void StrokeEditsWalk(const QorDB::List* tree, const QorDB::List* list, int depth,
                     std::vector<StrokeEditsSeen>& seen) {
  constexpr uint32_t kKindBits = QorDB::kPropLayer | QorDB::kPropGroup | QorDB::kPropCompound |
                                 QorDB::kPropPath | QorDB::kPropText;
  for (const QorDB::Object* o = list->getHeader(); o; o = o->getNext()) {
    if (!StrokeEditsLive(o)) continue;
    StrokeEditsSeen s;
    s.depth = depth;
    s.kind = o->getProperties() & kKindBits;
    // A list's box keeps the members an undoable deletion hides.
    const bool container = o->hasProperties(QorDB::kPropLayer | QorDB::kPropGroup, true);
    if (!container && o->hasBoundingBox()) s.box = QorDB::objrec(o);
    if (const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(o)) {
      s.creator = creator->getFullID();
    }
    if (const crestroke* stroke = GetStrokeCreator(o); stroke && stroke->GetGenerator()) {
      s.generator = QorDB::objrec(stroke->GetGenerator());
      s.generatorLive = StrokeEditsLiveIn(stroke->GetGenerator(), tree);
    }
    seen.push_back(s);
    // Layers and groups hold artwork; a compound's members (a stroke's
    // outline among them) are its geometry.
    if (container) StrokeEditsWalk(tree, o->asList(), depth + 1, seen);
  }
}

std::vector<StrokeEditsSeen> StrokeEditsArtwork(const jobstr* job) {
  std::vector<StrokeEditsSeen> seen;
  StrokeEditsWalk(jobGetSpahan(job), jobGetSpahan(job), 0, seen);
  return seen;
}

// The live objects carrying a stroke creator.
std::vector<const QorDB::Object*> StrokeEditsStrokes(const jobstr* job) {
  std::vector<const QorDB::Object*> strokes;
  QorDB::ListScan scan(jobGetSpahan(job), 42);
  for (const QorDB::Object* o = scan.next(); o; o = scan.next()) {
    if (StrokeEditsLiveIn(o, jobGetSpahan(job)) && GetStrokeCreator(o)) strokes.push_back(o);
  }
  return strokes;
}

// Each stroke as its creator, its generator's box and where its outline
// lies from that box, sorted: what a paste or a move must keep.
struct StrokeEditsShape {
  uint32_t creator = 0;
  QorSys::tn_rectangle<int> generator{};
  QorSys::tn_rectangle<int> around{};  // the outline's box minus the generator's
  int left = 0, right = 0;
  auto operator<=>(const StrokeEditsShape& o) const {
    return std::tie(creator, generator.top, generator.left, generator.bottom, generator.right,
                    around.top, around.left, around.bottom, around.right, left, right) <=>
           std::tie(o.creator, o.generator.top, o.generator.left, o.generator.bottom,
                    o.generator.right, o.around.top, o.around.left, o.around.bottom, o.around.right,
                    o.left, o.right);
  }
  bool operator==(const StrokeEditsShape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StrokeEditsShape& s) {
  return out << "{0x" << std::hex << s.creator << std::dec << " generator " << s.generator.top
             << ',' << s.generator.left << " around " << s.around.top << ',' << s.around.left << ','
             << s.around.bottom << ',' << s.around.right << '}';
}

std::vector<StrokeEditsShape> StrokeEditsShapes(const std::vector<const QorDB::Object*>& strokes,
                                                bool withGeneratorPlace) {
  std::vector<StrokeEditsShape> shapes;
  for (const QorDB::Object* stroke : strokes) {
    const crestroke* creator = GetStrokeCreator(stroke);
    const QorSys::tn_rectangle<int> g = QorDB::objrec(creator->GetGenerator());
    const QorSys::tn_rectangle<int> b = QorDB::objrec(stroke);
    StrokeEditsShape shape;
    shape.creator = creator->getFullID();
    if (withGeneratorPlace) shape.generator = g;
    shape.around = {b.top - g.top, b.left - g.left, b.bottom - g.bottom, b.right - g.right};
    shape.left = creator->GetLeftWidth();
    shape.right = creator->GetRightWidth();
    shapes.push_back(shape);
  }
  std::sort(shapes.begin(), shapes.end());
  return shapes;
}

// StrokeEditsStrokes made per path of the artwork.
size_t StrokeEditsPerPath(StrokeEditsKind kind) {
  return kind == StrokeEditsKind::kStrokedSpread ? 2 : 1;
}

// The artwork without creators: what undo shows again before the levels
// are settled.
std::vector<StrokeEditsSeen> StrokeEditsWithoutCreators(std::vector<StrokeEditsSeen> seen) {
  for (StrokeEditsSeen& s : seen) {
    s.creator = 0;
    s.generator = {};
    s.generatorLive = false;
  }
  return seen;
}

uint32_t StrokeEditsCreatorId(StrokeEditsKind kind) {
  return kind == StrokeEditsKind::kDashed ? kCreatorDash : kCreatorStroke;
}

class StrokeEditsTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    UndoRedoOperations::SetNumberOfUndoSteps(10);
    mSavedWidths = {strwidl, strwidr};
  }
  void TearDown() override {
    strwidl = mSavedWidths[0];
    strwidr = mSavedWidths[1];
    JobFixture::TearDown();
  }

  // `paths` squares 1000 units wide, 3000 apart, on a layer of `job`, each
  // stroked 200 units on both sides the `kind` way, as one undo step.
  void StrokedArtwork(jobstr* job, int paths, StrokeEditsKind kind, int offset = 0) {
    QorDB::Layer* layer = laynew(job, "StrokeEditsArtwork", 0, nullptr);
    ASSERT_NE(layer, nullptr);
    TivaneLib::ProcessingMode scope(job, QorSys::UTF8ToUni16String("STROKE"), 57, true);
    for (int i = 0; i < paths; ++i) {
      const int v = offset + 3000 * i;
      QorDB::objins(layer, QorDB::rec2pat(v, 0, v + 1000, 1000));
    }
    QorDB::SpatialTree* tree = jobGetSpahan(job);
    QorDB::selectAll(tree);
    const std::vector<double> pattern = {0,          700,        300,        kDashUnset,
                                         kDashUnset, kDashUnset, kDashUnset, kDashUnset,
                                         kDashUnset, kDashUnset, kDashUnset};
    switch (kind) {
      case StrokeEditsKind::kPlain:
        Stroker(200, 200, 4, 1, 0).StrokeObjects(job);
        break;
      case StrokeEditsKind::kDashed:
        Dasher(200, 200, 4, 1, 0, pattern.data()).StrokeObjects(job);
        break;
      case StrokeEditsKind::kSpreadStroke:
        strwidl = 200;
        strwidr = 200;
        doSpreadAction(job, 0, 0, 2, 0, 1, 0);
        break;
      case StrokeEditsKind::kStrokedSpread:
        SpreadObjects(job, 100, 1, 4);
        QorDB::selectAll(tree);
        Stroker(200, 200, 4, 1, 0).StrokeObjects(job);
        break;
    }
    QorDB::deselectAll(tree);
  }

  // The levels settled as the next step does: lists of one member are
  // dissolved then, which is no concern of the edits compared here.
  static void Settle(jobstr* job) {
    TivaneLib::ProcessingMode next(job, QorSys::UTF8ToUni16String("NEXT"), 0, true);
  }

  // Selects the live paths that are not stroke outlines (and, with
  // `strokes`, the strokes too).
  static void SelectPaths(jobstr* job, bool strokes) {
    QorDB::SpatialTree* tree = jobGetSpahan(job);
    QorDB::deselectAll(tree);
    QorDB::ListScan scan(tree, QorDB::kPropPath | QorDB::kPropCompound);
    for (QorDB::Object* o = scan.nexgro(); o; o = scan.nexgro()) {
      if (!StrokeEditsLiveIn(o, tree)) continue;
      if (GetStrokeCreator(o) ? strokes : o->hasProperties(QorDB::kPropPath, true)) {
        QorDB::select(o, true);
      }
    }
  }

  std::vector<int> mSavedWidths;
};

// Pasting stroked paths of another job: every pasted stroke is rebuilt on
// its pasted path (the copy of the stroke that stood for it goes), with the
// creator, widths and outline of the source's stroke; the source stays as it
// was, and undo takes the paste back out of the destination.
TEST_F(StrokeEditsTest, PastedStrokesFollowThePastedPathsAndUndoTakesThemOut) {
  constexpr int kPaths = 6;
  for (const StrokeEditsKind kind : kStrokeEditsKinds) {
    SCOPED_TRACE(StrokeEditsName(kind));
    jobstr* source = jobnew(false);
    jobstr* destination = jobnew(false);
    jobstr* clipboard = jobnew(false);
    ASSERT_TRUE(source && destination && clipboard);
    StrokedArtwork(source, kPaths, kind);
    // The destination has strokes of its own, which the paste leaves alone.
    StrokedArtwork(destination, 2, StrokeEditsKind::kPlain, 100000);
    UndoReset(destination);
    const std::vector<StrokeEditsSeen> sourceBefore = StrokeEditsArtwork(source);
    const std::vector<StrokeEditsSeen> destinationBefore = StrokeEditsArtwork(destination);
    const std::vector<const QorDB::Object*> own = StrokeEditsStrokes(destination);
    ASSERT_EQ(own.size(), 2u);
    const std::vector<const QorDB::Object*> sourceStrokes = StrokeEditsStrokes(source);
    ASSERT_EQ(sourceStrokes.size(), kPaths * StrokeEditsPerPath(kind));
    for (const QorDB::Object* stroke : sourceStrokes) {
      EXPECT_EQ(GetStrokeCreator(stroke)->getFullID() & 0xFFFFFF00, StrokeEditsCreatorId(kind));
    }

    // As the editor copies: everything selected goes into the clipboard job.
    QorDB::selectAll(jobGetSpahan(source));
    ASSERT_EQ(CopySelectionsToJob(clipboard, source), 1);
    QorDB::deselectAll(jobGetSpahan(source));
    EXPECT_EQ(StrokeEditsArtwork(source), sourceBefore) << "copying leaves the source as it was";
    const std::vector<const QorDB::Object*> clipped = StrokeEditsStrokes(clipboard);
    for (const QorDB::Object* stroke : clipped) {
      EXPECT_TRUE(
          StrokeEditsLiveIn(GetStrokeCreator(stroke)->GetGenerator(), jobGetSpahan(clipboard)))
          << "a clipboard stroke follows the clipboard's path, not the source's";
    }
    // Every stroke follows, a stroke of a compound's member too (the spread
    // outlines are compounds): each member's copy is recorded as the
    // replacement of its member.
    const std::vector<const QorDB::Object*> following = sourceStrokes;
    if (kind == StrokeEditsKind::kStrokedSpread) {
      const auto ofMember = [](const QorDB::Object* stroke) {
        return GetStrokeCreator(stroke)->GetGenerator()->getParent()->hasProperties(
            QorDB::kPropCompound, true);
      };
      EXPECT_GT(std::count_if(following.begin(), following.end(), ofMember), 0);
    }
    EXPECT_EQ(StrokeEditsShapes(clipped, true), StrokeEditsShapes(following, true));

    PasteObjects(destination, clipboard, 1);
    std::vector<const QorDB::Object*> pasted;
    for (const QorDB::Object* stroke : StrokeEditsStrokes(destination)) {
      EXPECT_TRUE(stroke->hasProperties(QorDB::kPropCompound, true));
      EXPECT_TRUE(
          StrokeEditsLiveIn(GetStrokeCreator(stroke)->GetGenerator(), jobGetSpahan(destination)))
          << "a stroke in the destination follows a path of the destination";
      if (std::find(own.begin(), own.end(), stroke) == own.end()) pasted.push_back(stroke);
    }
    EXPECT_EQ(StrokeEditsShapes(pasted, true), StrokeEditsShapes(following, true))
        << "each pasted stroke lies round its pasted path as in the source";
    EXPECT_EQ(StrokeEditsArtwork(source), sourceBefore) << "pasting leaves the source as it was";

    UndoOperation(destination);
    jobUpdateDatabase(destination);
    EXPECT_EQ(StrokeEditsArtwork(destination), destinationBefore)
        << "undo takes the paste back out";
    jobClose(clipboard);
    jobClose(destination);
    jobClose(source);
  }
}

// Editing stroked paths in place, each edit one undo step as in the editor,
// then undone. A moved or turned stroke lies round its moved path as before;
// deleting or joining the paths leaves the outlines without their creators;
// undo brings the artwork back, the creators once the levels are settled by
// the next step.
TEST_F(StrokeEditsTest, EditsOfStrokedPathsAndTheirUndo) {
  enum class Edit { kMove, kTurn, kMoveCopies, kDeletePaths, kDeleteAll, kCompound };
  struct Case {
    const char* name;
    Edit edit;
    bool strokesFollow;  // every stroke is still one, round its edited path
    bool creatorsDropped;
  } const cases[] = {
      {"move", Edit::kMove, true, false},
      {"quarter turn", Edit::kTurn, true, false},
      {"move with two copies", Edit::kMoveCopies, false, false},
      {"delete the paths", Edit::kDeletePaths, false, true},
      {"delete everything", Edit::kDeleteAll, false, false},
      {"join the paths into a compound", Edit::kCompound, false, true},
  };
  constexpr int kPaths = 4;
  for (const StrokeEditsKind kind : kStrokeEditsKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(StrokeEditsName(kind)) + ", " + c.name);
      jobstr* job = jobnew(false);
      ASSERT_NE(job, nullptr);
      StrokedArtwork(job, kPaths, kind);
      Settle(job);
      const std::vector<StrokeEditsSeen> before = StrokeEditsArtwork(job);
      const std::vector<StrokeEditsShape> shapesBefore =
          StrokeEditsShapes(StrokeEditsStrokes(job), false);
      ASSERT_EQ(shapesBefore.size(), kPaths * StrokeEditsPerPath(kind));
      QorDB::SpatialTree* tree = jobGetSpahan(job);
      switch (c.edit) {
        case Edit::kMove:
        case Edit::kTurn:
        case Edit::kMoveCopies: {
          TivaneLib::ProcessingMode scope(job, QorSys::UTF8ToUni16String("TRANSFORM"), 0, true);
          QorDB::selectAll(tree);
          if (c.edit == Edit::kTurn) {
            transform(job, false, 1, 5000, 500, 0, 0, 0, 1, -1, 0, 0x8820000, 0);
          } else {
            transform(job, c.edit == Edit::kMoveCopies, c.edit == Edit::kMoveCopies ? 2 : 1, 0, 0,
                      0, 20000, 1, 0, 0, 1, 0x8820000, 0);
          }
          jobUpdateDatabase(job);
          break;
        }
        case Edit::kDeletePaths:
        case Edit::kDeleteAll: {
          SelectPaths(job, c.edit == Edit::kDeleteAll);
          TivaneLib::ProcessingMode scope(job, QorSys::UTF8ToUni16String("DELETE"), 0, true);
          objremove(job, tree, QorDB::kPropSelected, true);
          jobUpdateDatabase(job);
          break;
        }
        case Edit::kCompound:
          SelectPaths(job, false);
          MakeCompound(job);
          jobUpdateDatabase(job);
          break;
      }
      QorDB::deselectAll(tree);
      const std::vector<const QorDB::Object*> strokes = StrokeEditsStrokes(job);
      for (const QorDB::Object* stroke : strokes) {
        EXPECT_TRUE(StrokeEditsLiveIn(GetStrokeCreator(stroke)->GetGenerator(), tree))
            << "a stroke follows a live path";
      }
      if (c.strokesFollow) {
        EXPECT_EQ(StrokeEditsShapes(strokes, false), shapesBefore);
        for (const QorDB::Object* stroke : strokes) {
          EXPECT_EQ(GetStrokeCreator(stroke)->getFullID() & 0xFFFFFF00, StrokeEditsCreatorId(kind));
        }
      }
      if (c.creatorsDropped) {
        EXPECT_TRUE(strokes.empty());
        // The outlines stay, without a creator.
        size_t outlines = 0;
        for (const StrokeEditsSeen& s : StrokeEditsArtwork(job)) {
          if (s.kind == QorDB::kPropCompound && s.depth == 1 && s.creator == 0) ++outlines;
        }
        EXPECT_GE(outlines, kPaths * StrokeEditsPerPath(kind));
      }

      UndoOperation(job);
      jobUpdateDatabase(job);
      EXPECT_EQ(StrokeEditsWithoutCreators(StrokeEditsArtwork(job)),
                StrokeEditsWithoutCreators(before))
          << "undo brings the artwork back";
      Settle(job);
      EXPECT_EQ(StrokeEditsArtwork(job), before) << "and the strokes their creators";
      jobClose(job);
    }
  }
}

// Many stroked paths pasted at once, twice over into the same job: the
// registry of replacements grows while the strokes are rebuilt.
TEST_F(StrokeEditsTest, FortyStrokedPathsPastedTwice) {
  jobstr* source = jobnew(false);
  jobstr* clipboard = jobnew(false);
  ASSERT_TRUE(source && clipboard);
  StrokedArtwork(source, 40, StrokeEditsKind::kDashed);
  QorDB::selectAll(jobGetSpahan(source));
  ASSERT_EQ(CopySelectionsToJob(clipboard, source), 1);
  laynew(mJob, "Target", 0, nullptr);
  PasteObjects(mJob, clipboard, 1);
  PasteObjects(mJob, clipboard, 1);
  const std::vector<const QorDB::Object*> strokes = StrokeEditsStrokes(mJob);
  ASSERT_EQ(strokes.size(), 80u);
  std::vector<const QorDB::Object*> generators;
  for (const QorDB::Object* stroke : strokes) {
    const QorDB::Object* generator = GetStrokeCreator(stroke)->GetGenerator();
    EXPECT_TRUE(StrokeEditsLiveIn(generator, jobGetSpahan(mJob)));
    generators.push_back(generator);
  }
  std::sort(generators.begin(), generators.end());
  EXPECT_EQ(std::unique(generators.begin(), generators.end()), generators.end())
      << "each pasted path has a stroke of its own";
}

}  // namespace
