// Moving, turning and scaling artwork as one undo step each, as the editor
// does with everything selected, then undone, redone and undone again: undo
// must give back every object with its members, paints, creators and points
// (the members of compounds and text sequences, groups nested in groups),
// redo the transformed artwork; also in chains of steps with a
// transformation among them, and once the next step settles the levels.

#include <kernel/edit/transform.h>

#include "tests/kernel/edit/undo_artwork.h"
#include "tests/kernel/paint/paint_test_util.h"
#include "tests/support/test_fonts.h"

#include <kernel/creator/creator.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/object_operations.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>

#include <objectdb/objectdb.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using TestArtwork::SameArtwork;
using TestArtwork::Snapshot;
using Artwork = std::vector<std::string>;

struct Transformation {
  const char* name;
  int refV, refH;
  double dv, dh;
  double a, b, c, d;
};

const Transformation kTransformations[] = {
    {"move", 0, 0, 5000, -3000, 1, 0, 0, 1},
    {"turn 90", 2000, 3000, 0, 0, 0, -1, 1, 0},
    {"scale", 1000, 1000, 0, 0, 2, 0, 0, 0.5},
};

// A creator that protects the members of its group, as the staggered cut's
// does.
class MembersProtectingCreator : public Creator {
 public:
  explicit MembersProtectingCreator(jobstr* job) : Creator(job, 0x10D0200) {}
  Creator* Clone() const override { return new MembersProtectingCreator(*this); }
  bool IsProtectedObject() const override { return true; }
};

class TransformUndoTest : public PaintTest::PaintJobTest {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    PaintJobTest::SetUp();
    UndoRedoOperations::SetNumberOfUndoSteps(10);
    mLayer = laynew(mJob, "Art", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
    mRed = Flat(Only({{mMagenta, 255}, {mYellow, 255}}));
    mBlue = Flat(Only({{mCyan, 255}, {mMagenta, 128}}));
  }

  // One step of the editor: a processing scope holding the undo step.
  void Step(const char* name, const std::function<void()>& edit) {
    {
      TivaneLib::ProcessingMode scope(mJob, QorSys::UTF8ToUni16String(name), 0, true);
      edit();
      jobUpdateDatabase(mJob);
    }
    QorDB::deselectAll(jobGetSpahan(mJob));
  }

  // Everything selected (or what `select` selects), transformed in place
  // (no copies) as one step.
  void Transform(const Transformation& t, const std::function<void()>& select = {}) {
    Step("TRANSFORM", [&] {
      if (select) {
        select();
      } else {
        QorDB::selectAll(jobGetSpahan(mJob));
      }
      transform(mJob, false, 1, t.refV, t.refH, t.dv, t.dh, t.a, t.b, t.c, t.d, 0x8820000, 0);
    });
  }

  // The levels made final as the next step makes them.
  void Settle() {
    Step("NEXT", [] {});
  }

  bool Undo() {
    const bool done = GetUndoRedoOperations(mJob)->undo();
    jobUpdateDatabase(mJob);
    return done;
  }
  bool Redo() {
    const bool done = GetUndoRedoOperations(mJob)->redo();
    jobUpdateDatabase(mJob);
    return done;
  }

  void AddFixture(const std::string& name) {
    if (name == "stroked compounds") {
      TestArtwork::AddStrokedCompounds(mJob, mLayer, 0, 0, mRed);
    } else if (name == "compound with a hole") {
      TestArtwork::AddCompoundWithHole(mLayer, 20000, 20000, mBlue);
    } else if (name == "marks group") {
      ASSERT_NE(TestArtwork::AddMarksGroup(mJob, mLayer, 40000, 40000), nullptr);
    } else if (name == "group holding a group and a text on a path") {
      TestArtwork::AddNestedGroup(mLayer, 60000, 0, mRed, mBlue);
    } else if (name == "group whose creator protects its members") {
      QorDB::Sequence* group = QorDB::gronew();
      QorDB::objins(group, PaintTest::Box(80000, 0, 81000, 1000, mRed));
      QorDB::objins(group, PaintTest::Box(80000, 2000, 81000, 3000, mBlue));
      group->setObjectCreator(new MembersProtectingCreator(mJob));
      QorDB::objins(mLayer, group);
    }
  }

  QorDB::Layer* mLayer = nullptr;
  uint16_t mRed = 0;
  uint16_t mBlue = 0;
};

const char* const kFixtures[] = {
    "stroked compounds",
    "compound with a hole",
    "marks group",
    "group holding a group and a text on a path",
    "group whose creator protects its members",
};

// What the fixtures must hold for the comparisons to mean something.
TEST_F(TransformUndoTest, FixturesHoldCompoundsNestedGroupsAndTexts) {
  for (const char* fixture : kFixtures) AddFixture(fixture);
  Settle();
  int strokes = 0, compounds = 0, nestedGroups = 0, textsOnPaths = 0;
  QorDB::ListScan scan(jobGetSpahan(mJob), QorDB::kPropList | QorDB::kPropPath | QorDB::kPropText);
  while (const QorDB::Object* o = scan.next()) {
    const QorDB::List* parent = o->getParent();
    if (o->hasProperties(QorDB::kPropCompound, true) && o->asList()->getCount() >= 2) {
      ++compounds;
      if (const QorDB::ObjectCreator* c = o->getObjectCreator(); c && c->getID() == kCreatorStroke)
        ++strokes;
    }
    if (o->hasProperties(QorDB::kPropGroup, true) && parent->hasProperties(QorDB::kPropGroup, true))
      ++nestedGroups;
    if (o->isText() && parent->hasProperties(QorDB::kPropTextSequence, true)) ++textsOnPaths;
  }
  EXPECT_EQ(strokes, 3);
  EXPECT_GE(compounds, 3 + 1 + 4) << "the strokes, the ring, one in each target";
  EXPECT_EQ(nestedGroups, 4 + 1) << "the four targets and the inner group";
  EXPECT_EQ(textsOnPaths, 1);
}

// Each fixture through each transformation: undo, redo, undo.
TEST_F(TransformUndoTest, UndoGivesBackEveryMemberAndRedoTheTransformedArtwork) {
  for (const char* fixture : kFixtures) {
    for (const Transformation& t : kTransformations) {
      SCOPED_TRACE(std::string(fixture) + ", " + t.name);
      UndoReset(mJob);
      while (QorDB::Object* o = mLayer->getHeader()) QorDB::objrem(o);
      AddFixture(fixture);
      Settle();
      const Artwork before = Snapshot(mJob);
      Transform(t);
      const Artwork moved = Snapshot(mJob);
      ASSERT_FALSE(SameArtwork(moved, before));
      ASSERT_EQ(moved.size(), before.size()) << "the transformation keeps every object";

      ASSERT_TRUE(Undo());
      EXPECT_TRUE(SameArtwork(Snapshot(mJob), before)) << "undo";
      ASSERT_TRUE(Redo());
      EXPECT_TRUE(SameArtwork(Snapshot(mJob), moved)) << "redo";
      ASSERT_TRUE(Undo());
      EXPECT_TRUE(SameArtwork(Snapshot(mJob), before)) << "undo again";
      // The next step makes the undo final: nothing shown again is lost.
      Settle();
      EXPECT_TRUE(SameArtwork(Snapshot(mJob), before)) << "after the next step";
    }
  }
}

// The mark a transformation puts on the objects it walks is gone once the
// step ends: from the objects it takes away (which undo shows again), from
// those it leaves in place with copies, from the copies and their members;
// also after the undo and the redo, and from what a text to outlines makes
// of them afterwards.
TEST_F(TransformUndoTest, NoObjectKeepsTheMarkOfTheWalk) {
  const auto marked = [&] {
    std::vector<std::string> found;
    QorDB::ListScan scan(jobGetSpahan(mJob),
                         QorDB::kPropList | QorDB::kPropPath | QorDB::kPropText);
    while (const QorDB::Object* o = scan.next()) {
      if (!o->hasProperties(QorDB::kPropTempMark, true)) continue;
      char line[64];
      std::snprintf(line, sizeof line, "0x%x", o->getProperties());
      found.emplace_back(line);
    }
    return found;
  };
  using Marked = std::vector<std::string>;
  for (const bool copies : {false, true}) {
    SCOPED_TRACE(copies ? "with copies" : "in place");
    UndoReset(mJob);
    while (QorDB::Object* o = mLayer->getHeader()) QorDB::objrem(o);
    for (const char* fixture : kFixtures) AddFixture(fixture);
    Settle();
    // Everything mirrored, as the editor's mirror of the whole selection.
    Step("MIRROR", [&] {
      QorDB::selectAll(jobGetSpahan(mJob));
      transform(mJob, copies, copies ? 2 : 1, 1000, 1000, 0, copies ? 5000 : 0, 1, 0, 0, -1,
                0x8820000, 0);
    });
    EXPECT_EQ(marked(), Marked{}) << "after the step";
    ASSERT_TRUE(Undo());
    EXPECT_EQ(marked(), Marked{}) << "undo";
    ASSERT_TRUE(Redo());
    EXPECT_EQ(marked(), Marked{}) << "redo";
    Step("NEXT", [&] {
      QorDB::selectAll(mLayer);
      texvec(mJob, mLayer, true);
    });
    EXPECT_EQ(marked(), Marked{}) << "text to outlines";
  }
}

// A member alone selected inside a list that stays (a hole of a compound,
// the text of a text on a path, one target of the marks): the step replaces
// the member in its list, and undo must take the replacement out and show
// the member again there.
TEST_F(TransformUndoTest, MembersMovedInsideTheirListsComeBack) {
  // The first live object below the layer that `wanted` accepts, at any depth.
  auto find = [&](const std::function<bool(const QorDB::Object*)>& wanted) -> QorDB::Object* {
    QorDB::ListScan scan(mLayer, QorDB::kPropList | QorDB::kPropPath | QorDB::kPropText,
                         QorDB::kPropDeleted, 0, QorDB::kPropDeleted, 0);
    while (QorDB::Object* o = scan.next()) {
      if (wanted(o)) return o;
    }
    return nullptr;
  };
  auto parentIs = [](const QorDB::Object* o, uint32_t kind) {
    return o->getParent()->hasProperties(kind, true);
  };
  const struct {
    const char* fixture;
    const char* member;
    std::function<bool(const QorDB::Object*)> wanted;
  } cases[] = {
      {"compound with a hole", "the hole",
       [&](const QorDB::Object* o) {
         return o->isPath() && parentIs(o, QorDB::kPropCompound) && o->getPrevious();
       }},
      {"group holding a group and a text on a path", "the text",
       [](const QorDB::Object* o) { return o->isText(); }},
      {"group holding a group and a text on a path", "the text's path",
       [&](const QorDB::Object* o) { return o->isPath() && parentIs(o, QorDB::kPropTop); }},
      {"marks group", "a target",
       [&](const QorDB::Object* o) {
         return o->hasProperties(QorDB::kPropGroup, true) && parentIs(o, QorDB::kPropGroup);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + ": " + c.member);
    UndoReset(mJob);
    while (QorDB::Object* o = mLayer->getHeader()) QorDB::objrem(o);
    AddFixture(c.fixture);
    Settle();
    const Artwork before = Snapshot(mJob);
    Transform(kTransformations[0], [&] {
      QorDB::Object* member = find(c.wanted);
      ASSERT_NE(member, nullptr);
      QorDB::SetFlag(member, QorDB::kPropSelected, 0, true);
    });
    const Artwork moved = Snapshot(mJob);
    ASSERT_FALSE(SameArtwork(moved, before));
    ASSERT_TRUE(Undo());
    EXPECT_TRUE(SameArtwork(Snapshot(mJob), before)) << "undo";
    ASSERT_TRUE(Redo());
    EXPECT_TRUE(SameArtwork(Snapshot(mJob), moved)) << "redo";
    ASSERT_TRUE(Undo());
    EXPECT_TRUE(SameArtwork(Snapshot(mJob), before)) << "undo again";
    Settle();
    EXPECT_TRUE(SameArtwork(Snapshot(mJob), before)) << "after the next step";
  }
}

// Chains of steps with transformations among them, undone to the start,
// redone to the end, partly undone and replaced by a new step.
TEST_F(TransformUndoTest, ChainsOfStepsComeBackStepByStep) {
  for (const char* fixture : kFixtures) AddFixture(fixture);
  Settle();
  std::vector<Artwork> states{Snapshot(mJob)};
  const std::vector<std::function<void()>> steps = {
      [&] { Transform(kTransformations[0]); },
      [&] {
        Step("ADD",
             [&] { QorDB::objins(mLayer, PaintTest::Box(-9000, -9000, -8000, -8000, mRed)); });
      },
      [&] { Transform(kTransformations[1]); },
      [&] {
        // The box as the turn left it.
        Step("DELETE", [&] {
          QorDB::select(mLayer->getTail(), true);
          objremove(mJob, jobGetSpahan(mJob), QorDB::kPropSelected, true);
        });
      },
      [&] { Transform(kTransformations[2]); },
  };
  for (const auto& step : steps) {
    SCOPED_TRACE("step " + std::to_string(states.size()));
    step();
    states.push_back(Snapshot(mJob));
    ASSERT_FALSE(SameArtwork(states.back(), states[states.size() - 2]));
  }
  for (size_t i = states.size() - 1; i-- > 0;) {
    SCOPED_TRACE("undo to state " + std::to_string(i));
    ASSERT_TRUE(Undo());
    EXPECT_TRUE(SameArtwork(Snapshot(mJob), states[i]));
  }
  for (size_t i = 1; i < states.size(); ++i) {
    SCOPED_TRACE("redo to state " + std::to_string(i));
    ASSERT_TRUE(Redo());
    EXPECT_TRUE(SameArtwork(Snapshot(mJob), states[i]));
  }
  EXPECT_FALSE(Redo());
  // Undo the last three, then a new transformation throws them away.
  for (size_t i = states.size() - 1; i-- > states.size() - 4;) {
    ASSERT_TRUE(Undo());
    EXPECT_TRUE(SameArtwork(Snapshot(mJob), states[i]));
  }
  const Artwork kept = Snapshot(mJob);
  Transform(kTransformations[2]);
  EXPECT_FALSE(SameArtwork(Snapshot(mJob), kept));
  EXPECT_FALSE(GetUndoRedoOperations(mJob)->getTopRedoOperation());
  ASSERT_TRUE(Undo());
  EXPECT_TRUE(SameArtwork(Snapshot(mJob), kept)) << "undo after the redo list was thrown away";
  ASSERT_TRUE(Undo());
  EXPECT_TRUE(SameArtwork(Snapshot(mJob), states[1]));
  ASSERT_TRUE(Undo());
  EXPECT_TRUE(SameArtwork(Snapshot(mJob), states[0]));
}

}  // namespace
