// Set operations on the selection: optimize (hidden parts go, same-paint
// objects merge, stroke generators and transparent groups are left alone,
// removals at every position of the walk), unite in its three placement
// modes, and clip keeping a barcode's creator.

#include <kernel/edit/selection_setops.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <kernel/creator/creator.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/selection.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using BoxesTest::Rect;

// Gives each test a job with the process inks and one current layer. Boxes are selected unless
// told otherwise, the operation under test runs on them, and LiveBoxes() shows what is left.
class SetopsTest : public BoxesTest::JobFixture {
 public:
  void SetUp() override {
    BoxesTest::JobFixture::SetUp();
    sepnewcmyk(mJob, -1, true);
    mLayer = laynew(mJob, "Artwork", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
    // The clip test fetches its layer with laycur, so the layer has to be the current one.
    laysetcur(mJob, mLayer);
  }
  // Percent per process ink (C, M, Y, K; 255 unpainted).
  uint16_t Flat(std::vector<int> cmyk, uint16_t opacity = kOpaque) {
    uint8_t values[64];
    // Separations other than the four process inks get 0 percent here, which is painted, not 255.
    // Such a paint hides what lies under it; pass 255 for an ink that should let the lower one
    // through.
    std::fill(values, values + 64, uint8_t{0});
    for (int i = 0; i < 4; ++i)
      values[sepgetcmyk(mJob, i)] = static_cast<uint8_t>(cmyk[static_cast<size_t>(i)]);
    return painewflat(mJob, 0, values, opacity, Normal, kNoSoftMask, 0xFFFE, false);
  }
  QorDB::Path* Box(QorDB::List* list, const Rect& r, uint16_t paint, bool selected = true) {
    QorDB::Path* p = BoxesTest::AddRectangle(list, r, selected ? QorDB::kPropSelected : 0);
    p->setPaint(paint, false);
    return p;
  }
  // The live paths and compounds at the group level, with their boxes.
  std::vector<Rect> LiveBoxes() {
    std::vector<Rect> out;
    // Skips objects marked as deleted, since removed ones can still carry that mark. The boxes
    // come in stacking order, lowest first, and the tests compare that order too.
    QorDB::ListScan scan(jobGetSpahan(mJob), 0x80000008, QorDB::kPropDeleted, 0, 0x20000, 0);
    while (QorDB::Object* o = scan.nexgro()) out.push_back(o->getBoundingBox());
    return out;
  }
  // Empties the layer.
  void Clear() {
    // The cases of one test share the job, so nothing selected or left over may reach the next
    // case.
    QorDB::deselectAll(jobGetSpahan(mJob));
    QorDB::queryseq members(mLayer);
    while (QorDB::Object* m = members.quenex()) QorDB::objrem(m);
    members.queend();
  }
  QorDB::Layer* mLayer = nullptr;
};

TEST_F(SetopsTest, OptimizeRemovesWhatIsHiddenAndMergesOnePaint) {
  struct Case {
    const char* name;
    // The fixture is passed in because the lambdas capture nothing.
    std::function<void(SetopsTest&, QorDB::List*)> build;
    std::vector<Rect> left;
  };
  const Case cases[] = {
      {"under a same-paint rectangle",
       [](SetopsTest& t, QorDB::List* l) {
         const uint16_t p = t.Flat({50, 0, 0, 0});
         // The selected box lies wholly inside an unselected one of the same paint, so removing it
         // changes nothing visible.
         t.Box(l, Rect{10, 10, 50, 50}, p);
         t.Box(l, Rect{0, 0, 100, 100}, p, false);
       },
       {Rect{0, 0, 100, 100}}},
      {"cut by an opaque object of another paint",
       [](SetopsTest& t, QorDB::List* l) {
         t.Box(l, Rect{0, 0, 100, 100}, t.Flat({50, 0, 0, 0}));
         // The cover reaches down to 60, so of 0 to 100 only the strip from 60 to 100 is left. The
         // cover itself is not selected and stays whole.
         t.Box(l, Rect{-10, -10, 110, 60}, t.Flat({0, 50, 0, 0}), false);
       },
       {Rect{0, 60, 100, 100}, Rect{-10, -10, 110, 60}}},
      {"a 1 x 1 remainder is dropped, the object goes",
       [](SetopsTest& t, QorDB::List* l) {
         t.Box(l, Rect{0, 0, 100, 100}, t.Flat({50, 0, 0, 0}));
         const uint16_t m = t.Flat({0, 50, 0, 0});
         // The first cover leaves the strip from 99 to 100; the second takes that strip up to 99
         // in the other direction. What remains is the 1 x 1 corner at 99, 99.
         t.Box(l, Rect{-10, -10, 99, 110}, m, false);
         t.Box(l, Rect{99, -10, 110, 99}, m, false);
       },
       {Rect{-10, -10, 99, 110}, Rect{99, -10, 110, 99}}},
      {"an object that does not hide the paint cuts nothing",
       [](SetopsTest& t, QorDB::List* l) {
         t.Box(l, Rect{0, 0, 100, 100}, t.Flat({50, 0, 0, 0}));
         // Only the second ink is painted and the other three are 255, so the first ink of the
         // lower box still shows and must not be cut.
         t.Box(l, Rect{-10, -10, 110, 60}, t.Flat({255, 50, 255, 255}), false);
       },
       {Rect{0, 0, 100, 100}, Rect{-10, -10, 110, 60}}},
      {"overlapping selected objects of one paint merge",
       [](SetopsTest& t, QorDB::List* l) {
         const uint16_t p = t.Flat({50, 0, 0, 0});
         t.Box(l, Rect{0, 0, 100, 100}, p);
         // The union is not a rectangle; 0 to 150 is its bounding box, which is all LiveBoxes()
         // reports.
         t.Box(l, Rect{50, 50, 150, 150}, p);
       },
       {Rect{0, 0, 150, 150}}},
      {"after an object of another paint apart from it, one paint is cut, not merged",
       [](SetopsTest& t, QorDB::List* l) {
         const uint16_t p = t.Flat({50, 0, 0, 0});
         t.Box(l, Rect{0, 0, 100, 100}, p);
         // This box touches neither of the others, yet lying between them in the stack it is
         // enough to prevent the merge.
         t.Box(l, Rect{500, 500, 600, 600}, t.Flat({0, 50, 0, 0}), false);
         t.Box(l, Rect{50, 50, 150, 150}, p);
       },
       {Rect{0, 0, 100, 100}, Rect{500, 500, 600, 600}, Rect{50, 50, 150, 150}}},
      {"one paint in two groups, one transparent: not united",
       [](SetopsTest& t, QorDB::List* l) {
         const uint16_t p = t.Flat({50, 0, 0, 0});
         QorDB::Sequence* plain = QorDB::gronew();
         QorDB::Sequence* faint = QorDB::gronew();
         // The opacity belongs to the group, not to its member. Uniting the members would take one
         // of them out of its group and change how it looks.
         faint->setPaint(t.Flat({0, 0, 0, 10}, 12800), false);
         QorDB::objins(l, plain);
         QorDB::objins(l, faint);
         t.Box(plain, Rect{0, 0, 100, 100}, p);
         t.Box(faint, Rect{50, 50, 150, 150}, p);
       },
       {Rect{0, 0, 100, 100}, Rect{50, 50, 150, 150}}},
  };
  for (const Case& c : cases) {
    QorDB::Layer* layer = mLayer;
    c.build(*this, layer);
    EXPECT_EQ(optimizeJob(mJob), 0);
    EXPECT_EQ(LiveBoxes(), c.left) << c.name;
    Clear();
  }
  // Without a job the call reports 1, where a finished run gives 0.
  EXPECT_EQ(optimizeJob(nullptr), 1);
  EXPECT_TRUE(HasHistoryEntry(35));
}

TEST_F(SetopsTest, OptimizeLeavesStrokeGeneratorsAlone) {
  const uint16_t p = Flat({50, 0, 0, 0});
  QorDB::Path* generator = Box(mLayer, Rect{0, 0, 100, 100}, p);
  // The stroke is opaque, larger by 5 on every side and above the generator, so going by the
  // covering alone the generator would be removed as hidden.
  QorDB::Path* stroke = Box(mLayer, Rect{-5, -5, 105, 105}, Flat({0, 0, 0, 100}));
  auto* creator = new crestroke(mJob);
  creator->SetSettings(5, 5, 0, 0, 4.0);
  // This link is what marks the lower path as a generator. The stroke is made from it, so it has
  // to survive.
  creator->SetGenerator(generator);
  QorDB::setObjectCreator(stroke, creator);
  optimizeJob(mJob);
  EXPECT_FALSE(generator->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_EQ(generator->getParent(), mLayer);
}

TEST_F(SetopsTest, OptimizeRemovesAtEveryPositionOfTheWalk) {
  // Five selected squares of one paint in a row, each overlapping the next;
  // for each position a covering rectangle of the same paint above that
  // one: the walks remove objects before, at and after the current one.
  for (int covered = 0; covered < 5; ++covered) {
    QorDB::Layer* layer = mLayer;
    const uint16_t p = Flat({50, 0, 0, 0});
    // The squares start 80 apart and are 100 wide, so neighbours overlap by 20 and the row runs
    // from 0 to 420.
    for (int i = 0; i < 5; ++i) Box(layer, Rect{0, i * 80, 100, i * 80 + 100}, p);
    Box(layer, Rect{-10, covered * 80 - 10, 110, covered * 80 + 110}, p);
    EXPECT_EQ(optimizeJob(mJob), 0);
    const std::vector<Rect> left = LiveBoxes();
    // An ASSERT, because the next check reads the first element.
    ASSERT_EQ(left.size(), 1u) << covered;
    // The cover sticks out by 10 and widens the row only at its ends: -10 to 420 for the first
    // square, 0 to 420 for the middle ones, 0 to 430 for the last.
    EXPECT_EQ(left[0], (Rect{-10, std::min(0, covered * 80 - 10), 110, std::max(420, covered * 80 + 110)}))
        << covered;
    Clear();
  }
}

TEST_F(SetopsTest, UniteInEachPlacementMode) {
  // Two overlapping selected paths with unselected ones between and above:
  // mode 0 puts the result where the first path was, 1 where the topmost
  // was, 2 on top of the layer.
  const Rect kUnited{0, 0, 150, 150};
  // The unselected boxes have the same paint but lie well apart, so every box in the result can be
  // told by its place and only the order differs between the modes.
  const Rect kBetween{500, 500, 600, 600};
  const Rect kAbove{700, 700, 800, 800};
  struct Case {
    int mode;
    std::vector<Rect> order;
  };
  const Case cases[] = {
      {0, {kUnited, kBetween, kAbove}},
      {1, {kBetween, kUnited, kAbove}},
      {2, {kBetween, kAbove, kUnited}},
  };
  for (const Case& c : cases) {
    const uint16_t p = Flat({50, 0, 0, 0});
    QorDB::Path* first = Box(mLayer, Rect{0, 0, 100, 100}, p);
    Box(mLayer, kBetween, p, false);
    QorDB::Path* second = Box(mLayer, Rect{50, 50, 150, 150}, p);
    Box(mLayer, kAbove, p, false);
    SetUniteSelection(mJob, c.mode);
    EXPECT_EQ(LiveBoxes(), c.order) << c.mode;
    // The result is a new object: both sources are marked as deleted, even in the modes that put
    // it in the place of one of them.
    EXPECT_TRUE(first->hasProperties(QorDB::kPropDeleted, true)) << c.mode;
    EXPECT_TRUE(second->hasProperties(QorDB::kPropDeleted, true)) << c.mode;
    Clear();
  }
  EXPECT_TRUE(HasHistoryEntry(36));
}

TEST_F(SetopsTest, ClipKeepsTheBarcodeCreatorOfTwoObjectsOnly) {
  // Runs once with the barcode and the clip path alone, and once with a third selected object.
  for (const bool third : {false, true}) {
    QorDB::Layer* layer = laycur(mJob);
    const uint16_t p = Flat({0, 0, 0, 100});
    QorDB::Sequence* barcode = QorDB::gronew();
    QorDB::objins(layer, barcode);
    // Two bars inside one group; for the rule about two objects the group counts as one, the clip
    // path being the other.
    Box(barcode, Rect{0, 0, 100, 20}, p);
    Box(barcode, Rect{0, 40, 100, 60}, p);
    QorDB::setObjectCreator(barcode, new Creator(mJob, kCreatorBarcodeModule | 0x100));
    barcode->setCreatorTransformation(7, 9, 1, 0, 0, 1);
    QorDB::select(barcode, true);
    // Inserted before the clip path, so that the clip path stays on top in both runs.
    if (third) Box(layer, Rect{300, 300, 400, 400}, Flat({50, 0, 0, 0}));
    Box(layer, Rect{10, 10, 90, 90}, p);  // the clip path, on top

    // Has to be asked before the clip, which invalidates the creator this look-up finds.
    EXPECT_EQ(GetBarcodeCreatorForClippedObject(mJob, true).first != nullptr, !third);
    SetClipSelection(mJob);
    // The clip invalidates the barcode's creator; with exactly two objects
    // a clone takes its place, with its transformation.
    EXPECT_EQ(QorDB::getValidObjectCreator(barcode) != nullptr, !third) << third;
    if (!third) {
      // The 7 was set on the old creator's transformation above, so finding it here shows that it
      // was carried over to the clone.
      EXPECT_EQ(QorDB::getCreatorMatrix(barcode).v, 7);
    }
    Clear();
  }
  EXPECT_TRUE(HasHistoryEntry(40));
}

TEST_F(SetopsTest, BarcodeLookUps) {
  QorDB::Sequence* barcode = QorDB::gronew();
  QorDB::objins(mLayer, barcode);
  Box(barcode, Rect{0, 0, 10, 10}, Flat({0, 0, 0, 100}));
  // The look-ups accept this second module number as well as the one used in the clip test.
  QorDB::setObjectCreator(barcode, new Creator(mJob, kCreatorBarcodeModule2 | 0x100));
  QorDB::select(barcode, true);
  const SetopCreatorResult none = GetBarcodeCreatorForClippedObject(mJob, true);
  EXPECT_EQ(none.first, nullptr);  // no path above it
  // The look-up in the selection needs no clip path, so it finds the creator where the one for a
  // clipped object does not.
  const SetopCreatorResult found = GetBarcodeCreatorFromSelection(mJob);
  EXPECT_NE(found.first, nullptr);
  Box(mLayer, Rect{0, 0, 5, 5}, Flat({0, 0, 0, 100}));
  // The box just added is the path above the barcode that was lacking before, so now the look-up
  // succeeds.
  EXPECT_NE(GetBarcodeCreatorForClippedObject(mJob, true).first, nullptr);
  // The same two objects give no creator once the flag is false.
  EXPECT_EQ(GetBarcodeCreatorForClippedObject(mJob, false).first, nullptr);
  DeselectAll(mJob);
  const SetopCreatorResult empty = GetBarcodeCreatorFromSelection(mJob);
  EXPECT_EQ(empty.first, nullptr);
  // Without a creator the second half of the result still holds defined values.
  EXPECT_EQ(empty.second.b, 1.0);
}

}  // namespace
