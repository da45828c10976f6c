// Transformation of objects: the matrix helpers, the walk over layers,
// groups and leaves (masks, copies, steps, protected groups), the copies of
// single objects and the verso mirror.

#include <kernel/edit/transform.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <kernel/creator/creator.h>
#include <kernel/parameters/parameters.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using BoxesTest::AddRectangle;
using BoxesTest::JobFixture;
using BoxesTest::Rect;

// ---- Matrices --------------------------------------------------------------------

TEST(TransformMatrices, ClassifiesAndBuildsMatrices) {
  // Expected results for one 2x2 matrix. Throughout these tests v' = a*v + b*h + dv and h' = c*v +
  // d*h + dh, so {0, -1, 1, 0} sends the point (50, 100) to (-100, 50).
  struct Case {
    double a, b, c, d;
    int operation;
    int rotation;
  };
  // The two classifiers are independent. The half turn {-1, 0, 0, -1} gets operation 3, the same
  // as the plain scale {2, 0, 0, 3}, and only its rotation type 3 tells them apart. The oblique
  // turn {0.6, -0.8, 0.8, 0.6} gets operation 4 like the quarter turns, but rotation type 0.
  const Case cases[] = {
      {1, 0, 0, 1, 2, 0},  {2, 0, 0, 3, 3, 0},   {0, -1, 1, 0, 4, 4},         {1, 0.5, 0, 1, 5, 0},
      {0, 1, -1, 0, 4, 2}, {-1, 0, 0, -1, 3, 3}, {0.6, -0.8, 0.8, 0.6, 4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetTransformOperation(c.a, c.b, c.c, c.d), c.operation) << c.a << " " << c.b;
    EXPECT_EQ(getRotationType(c.a, c.b, c.c, c.d), c.rotation) << c.a << " " << c.b;
  }
  // The sevens are sentinels: 45 degrees must leave the four outputs untouched, so a caller has to
  // set them before asking for such an angle. For 90 and 270 the entries are compared exactly,
  // which a cosine rounded to about 6e-17 would fail.
  double m[4] = {7, 7, 7, 7};
  GetRotationMatrix(45, m[0], m[1], m[2], m[3]);
  EXPECT_EQ(std::vector<double>(m, m + 4), (std::vector<double>{7, 7, 7, 7}));
  GetRotationMatrix(90, m[0], m[1], m[2], m[3]);
  EXPECT_EQ(std::vector<double>(m, m + 4), (std::vector<double>{0, -1, 1, 0}));
  GetRotationMatrix(270, m[0], m[1], m[2], m[3]);
  EXPECT_EQ(std::vector<double>(m, m + 4), (std::vector<double>{0, 1, -1, 0}));

  // The third and fourth arguments act as percentages added to the scale of the v and h columns:
  // 10 turns the factor 1 into 1.1 and 50 turns it into 1.5. With a quarter turn the h factor
  // therefore sits in the second entry. The last two results stay 0 for first arguments 0 and 1
  // and become -200 and 300 for 2 and 3.
  EXPECT_EQ(getLayoutMatrix(1, 0, 0, 0, 200, 300), (LayoutMatrix{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(getLayoutMatrix(3, 0, 10, 0, 200, 300), (LayoutMatrix{-1.1, 0, 0, -1, -200, 300}));
  EXPECT_EQ(getLayoutMatrix(0, 1, 0, 50, 200, 300), (LayoutMatrix{0, -1.5, -1, 0, 0, 0}));
  EXPECT_EQ(getLayoutMatrix(2, 1, 0, 0, 200, 300), (LayoutMatrix{0, 1, 1, 0, -200, 300}));
}

// ---- The walk --------------------------------------------------------------------

// A creator that protects its group, as barcodes do.
class ProtectingCreator : public Creator {
 public:
  explicit ProtectingCreator(uint32_t id) : Creator(nullptr, id) {}
  // The copy constructor carries mModified along, so a clone can be modified while its source is
  // not only if SetModified is called on the clone itself.
  Creator* Clone() const override { return new ProtectingCreator(*this); }
  bool IsProtectedObject() const override { return true; }
  void SetModified() override { mModified = true; }
  bool mModified = false;
};

// A creator that records the transformations it is told about.
class RecordingCreator : public Creator {
 public:
  RecordingCreator() : Creator(nullptr, 0x1990300) {}
  Creator* Clone() const override { return new RecordingCreator(*this); }
  void updateCreatorAfterTransformation(QorDB::Object*, int v1, int h1, int v2, int h2, double a,
                                        double, double, double, bool keep) override {
    // Six values are kept per call: both points, the first matrix entry and the keep flag as 1 or
    // 0. The other three matrix entries are dropped, so a test has to check them elsewhere.
    mCalls.push_back({double(v1), double(h1), double(v2), double(h2), a, keep ? 1.0 : 0.0});
  }
  std::vector<std::vector<double>> mCalls;
};

class TransformTest : public JobFixture {
 protected:
  QorDB::List* Artwork() const { return jobGetSpahan(mJob); }
  // The flags are set before the layer joins the job's list, and a test fills the layer
  // afterwards.
  QorDB::Layer* AddLayer(uint32_t flags = 0) {
    QorDB::Layer* layer = QorDB::laynew();
    if (flags) QorDB::flaset(layer, flags);
    QorDB::objins(Artwork(), layer);
    return layer;
  }
  // The boxes of the live (not deleted) members of a list, in order.
  static std::vector<Rect> LiveBoxes(const QorDB::List* list) {
    // Deleted objects can still be linked in the list, so they are filtered out here. The walk
    // does not descend: a group contributes a single box around its members, and its content needs
    // a second call on the group's own list.
    std::vector<Rect> boxes;
    for (QorDB::Object* o = list->getHeader(); o; o = o->getNext()) {
      if (!o->hasProperties(QorDB::kPropDeleted, true)) boxes.push_back(QorDB::objrec(o));
    }
    return boxes;
  }
  static std::vector<QorDB::Object*> Live(const QorDB::List* list) {
    std::vector<QorDB::Object*> objects;
    for (QorDB::Object* o = list->getHeader(); o; o = o->getNext()) {
      if (!o->hasProperties(QorDB::kPropDeleted, true)) objects.push_back(o);
    }
    return objects;
  }
};

TEST_F(TransformTest, MovesWhatTheLayerMaskPasses) {
  constexpr uint32_t kSelected = QorDB::kPropSelected;
  QorDB::Layer* open = AddLayer();
  QorDB::Layer* locked = AddLayer(QorDB::kPropLocked);
  QorDB::Layer* hidden = AddLayer(QorDB::kPropHidden);
  QorDB::Layer* deleted = AddLayer(QorDB::kPropDeleted);
  AddRectangle(open, Rect{0, 0, 10, 10}, kSelected);
  AddRectangle(open, Rect{0, 50, 10, 60});  // not selected
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::flaset(group, kSelected);
  AddRectangle(group, Rect{20, 0, 30, 10}, kSelected);
  AddRectangle(group, Rect{40, 0, 50, 10}, kSelected);
  QorDB::objins(open, group);
  QorDB::Sequence* compound = QorDB::comnew();
  QorDB::flaset(compound, kSelected);
  AddRectangle(compound, Rect{60, 0, 70, 10}, kSelected);
  QorDB::objins(open, compound);
  // These rectangles are selected and not deleted themselves, so nothing but the flag on their
  // layer can keep them in place.
  for (QorDB::Layer* layer : {locked, hidden, deleted}) {
    AddRectangle(layer, Rect{0, 0, 10, 10}, kSelected);
  }

  // One step without copies, about the origin (0, 0), moving by 100 in v with the identity matrix.
  // The arguments after the copy flag run: steps, origin, move, matrix.
  transform(mJob, false, 1, 0, 0, 100, 0, 1, 0, 0, 1, 0x8820000, 0);

  // Results take the list positions of their sources. The group's box is the union of its moved
  // members, 120 to 130 and 140 to 150, hence 120 to 150.
  EXPECT_EQ(LiveBoxes(open),
            (std::vector<Rect>{
                {100, 0, 110, 10}, {0, 50, 10, 60}, {120, 0, 150, 10}, {160, 0, 170, 10}}));
  const std::vector<QorDB::Object*> objects = Live(open);
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_TRUE(objects[2]->hasProperties(QorDB::kPropGroup, true));
  EXPECT_EQ(LiveBoxes(objects[2]->asList()),
            (std::vector<Rect>{{120, 0, 130, 10}, {140, 0, 150, 10}}));
  EXPECT_TRUE(objects[3]->hasProperties(QorDB::kPropCompound, true));
  EXPECT_TRUE(objects[0]->hasProperties(QorDB::kPropSelected, true));
  for (QorDB::Layer* layer : {locked, hidden, deleted}) {
    EXPECT_EQ(LiveBoxes(layer), (std::vector<Rect>{{0, 0, 10, 10}}));
  }
}

TEST_F(TransformTest, CopiesKeepTheirSourcesAndOneClippingPath) {
  QorDB::Layer* layer = AddLayer();
  QorDB::Path* clip = AddRectangle(layer, Rect{0, 0, 10, 10}, QorDB::kPropSelected);
  auto* clipCreator = new Creator(mJob, kCreatorClippingPath);
  clip->setObjectCreator(clipCreator);

  transform(mJob, true, 1, 0, 0, 0, 100, 1, 0, 0, 1, 0x8820000, 0);

  const std::vector<QorDB::Object*> objects = Live(layer);
  ASSERT_EQ(objects.size(), 2u);
  // The source stays first and its copy follows. Selection and clipping creator both pass to the
  // copy; the pointer comparison below shows that the creator is handed over, not cloned, so two
  // clipping paths never result.
  EXPECT_EQ(objects[0], clip);
  EXPECT_FALSE(clip->hasProperties(QorDB::kPropSelected, true));
  EXPECT_FALSE(clip->hasProperties(QorDB::kPropTempMark, true)) << "the walk's mark is gone";
  EXPECT_EQ(clip->getObjectCreator(), nullptr);
  EXPECT_EQ(QorDB::objrec(objects[1]), (Rect{0, 100, 10, 110}));
  EXPECT_TRUE(objects[1]->hasProperties(QorDB::kPropSelected, true));
  EXPECT_EQ(objects[1]->getObjectCreator(), clipCreator);
}

TEST_F(TransformTest, StepsTurnOnceMorePerCopy) {
  // Each step applies the quarter turn to the previous result. For the box {0, 0, 100, 200}, v' =
  // -h and h' = v give {-200, 0, 0, 100}; turning that again gives {-100, -200, 0, 0}, and a third
  // time {0, -100, 200, 0}.
  const std::vector<Rect> turned = {{-200, 0, 0, 100}, {-100, -200, 0, 0}, {0, -100, 200, 0}};
  for (bool finalOnly : {false, true}) {
    QorDB::Layer* layer = AddLayer();
    AddRectangle(layer, Rect{0, 0, 100, 200}, QorDB::kPropSelected);
    // With finalOnly the first two results must not stay live. The source rectangle is absent from
    // the live boxes in both runs.
    transformgro(mJob, layer, nullptr, finalOnly, true, false, 3, 0, 0, 0, 0, 0, -1, 1, 0,
                 TransformOptions(), 0, 0);
    EXPECT_EQ(LiveBoxes(layer), finalOnly ? std::vector<Rect>{turned[2]} : turned);
  }
}

TEST_F(TransformTest, FewerThanOneStepChangesNothing) {
  QorDB::Layer* layer = AddLayer();
  QorDB::Path* path = AddRectangle(layer, Rect{0, 0, 100, 200}, QorDB::kPropSelected);
  transform(mJob, false, 0, 0, 0, 10, 10, 1, 0, 0, 1, 0x8820000, 0);
  // Comparing pointers rather than boxes also rules out that the path was replaced by an equal
  // one. It stays selected too.
  EXPECT_EQ(Live(layer), (std::vector<QorDB::Object*>{path}));
  EXPECT_TRUE(path->hasProperties(QorDB::kPropSelected, true));
}

TEST_F(TransformTest, AProtectedBarcodeGroupBecomesAModifiedDuplicate) {
  for (bool makeCopies : {false, true}) {
    QorDB::Layer* layer = AddLayer();
    QorDB::Sequence* group = QorDB::gronew();
    // Only the first member is selected, and the group itself is not, so the walk has to reach the
    // leaf through the group.
    AddRectangle(group, Rect{0, 0, 10, 10}, QorDB::kPropSelected);
    AddRectangle(group, Rect{20, 0, 30, 10});
    auto* creator = new ProtectingCreator(0x10E0100);
    group->setObjectCreator(creator);
    QorDB::objins(layer, group);

    transform(mJob, makeCopies, 1, 0, 0, 0, 100, 1, 0, 0, 1, 0x8820000, 0);

    const std::vector<QorDB::Object*> objects = Live(layer);
    ASSERT_EQ(objects.size(), 1u);
    // Without copies, a duplicate takes the group's place, with a cloned creator that is marked
    // modified, while the original creator stays unmarked. The unselected member appears in the
    // duplicate at its old position.
    if (!makeCopies) {
      EXPECT_NE(objects[0], group);
      auto* clone = dynamic_cast<ProtectingCreator*>(objects[0]->getObjectCreator());
      ASSERT_NE(clone, nullptr);
      EXPECT_NE(clone, creator);
      EXPECT_TRUE(clone->mModified);
      EXPECT_FALSE(creator->mModified);
      EXPECT_EQ(LiveBoxes(objects[0]->asList()),
                (std::vector<Rect>{{0, 100, 10, 110}, {20, 0, 30, 10}}));
    } else {
      EXPECT_EQ(objects[0], group);
      EXPECT_FALSE(creator->mModified);
      // With copies, the group and its creator stay as they were, and the new rectangle is placed
      // directly behind its source, ahead of the unselected member.
      EXPECT_EQ(LiveBoxes(group),
                (std::vector<Rect>{{0, 0, 10, 10}, {0, 100, 10, 110}, {20, 0, 30, 10}}));
    }
  }
}

TEST_F(TransformTest, OtherProtectedGroupsAreToldAndWalked) {
  QorDB::Layer* layer = AddLayer();
  QorDB::Sequence* group = QorDB::gronew();
  AddRectangle(group, Rect{0, 0, 10, 10}, QorDB::kPropSelected);
  // The creator's id is what differs from the barcode case: here the group is kept, its own
  // creator is marked modified and the member moves inside it.
  auto* creator = new ProtectingCreator(0x10D0200);
  group->setObjectCreator(creator);
  QorDB::objins(layer, group);
  transform(mJob, false, 1, 0, 0, 0, 100, 1, 0, 0, 1, 0x8820000, 0);
  EXPECT_TRUE(creator->mModified);
  EXPECT_EQ(Live(layer), (std::vector<QorDB::Object*>{group}));
  EXPECT_EQ(LiveBoxes(group), (std::vector<Rect>{{0, 100, 10, 110}}));
}

TEST_F(TransformTest, LeavesInMappedPictureGroupsWarn) {
  QorGen::RecordingMessageSink messages;
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&messages);
  QorDB::Layer* layer = AddLayer();
  QorDB::Sequence* group = QorDB::gronew();
  AddRectangle(group, Rect{0, 0, 10, 10}, QorDB::kPropSelected);
  group->setObjectCreator(new Creator(mJob, kCreatorPaimapGroup | 0x3));
  QorDB::objins(layer, group);
  transform(mJob, false, 2, 0, 0, 0, 100, 1, 0, 0, 1, 0x8820000, 0);
  // The previous sink goes back before the checks, because messages is a local object and must not
  // stay installed once the test returns.
  QorGen::SetMessageSink(previous);
  EXPECT_EQ(messages.Records().size(), 2u);  // once per step
  // Even without copies, two steps leave both results live, at 100 and 200; only the source is
  // gone.
  EXPECT_EQ(LiveBoxes(group), (std::vector<Rect>{{0, 100, 10, 110}, {0, 200, 10, 210}}));
}

// Creator positions far out stop at the ends of the int range.
TEST_F(TransformTest, FarCreatorPositionsAreClamped) {
  QorDB::Layer* layer = AddLayer();
  QorDB::Path* path = AddRectangle(layer, Rect{0, 0, 10, 10}, QorDB::kPropSelected);
  path->setObjectCreator(new RecordingCreator());
  // Scaling by 2 would put the position at 4,000,000,000 and -4,000,000,000, both outside a 32-bit
  // int. The matrix entry is still composed normally, 2 * 1 = 2.
  path->setCreatorTransformation(2000000000, -2000000000, 1, 0, 0, 1);
  transform(mJob, false, 1, 0, 0, 0, 0, 2, 0, 0, 2, 0, 0);
  const QorDB::CreatorMatrix m = QorDB::getCreatorMatrix(Live(layer).at(0));
  EXPECT_EQ(m.v, 2147483647);
  EXPECT_EQ(m.h, -2147483647 - 1);
  EXPECT_EQ(m.a, 2);
}

TEST_F(TransformTest, CreatorTransformationsAreComposed) {
  QorDB::Layer* layer = AddLayer();
  QorDB::Path* path = AddRectangle(layer, Rect{0, 0, 100, 200}, QorDB::kPropSelected);
  auto* creator = new RecordingCreator();
  path->setObjectCreator(creator);
  path->setCreatorTransformation(50, 100, 1, 0, 0, 1);
  // A quarter turn about (0, 0) moved by (10, 20).
  transform(mJob, false, 1, 0, 0, 10, 20, 0, -1, 1, 0, 0, 0);
  const std::vector<QorDB::Object*> objects = Live(layer);
  ASSERT_EQ(objects.size(), 1u);
  int v = 0, h = 0;
  double m[4] = {};
  objects[0]->getCreatorTransformation(v, h, m);
  // From (50, 100) the turn gives (-100, 50), and the move by (10, 20) then gives (-90, 70).
  EXPECT_EQ(v, -90);
  EXPECT_EQ(h, 70);
  EXPECT_EQ(std::vector<double>(m, m + 4), (std::vector<double>{0, -1, 1, 0}));
  ASSERT_EQ(creator->mCalls.size(), 1u);
  // The creator is told once, with the origin (0, 0), the move (10, 20), the matrix entry a = 0
  // and keep as true.
  EXPECT_EQ(creator->mCalls[0], (std::vector<double>{0, 0, 10, 20, 0, 1}));
}

TEST_F(TransformTest, VersoTwiceRestoresArtworkAndRuler) {
  borset(mJob, 1000, 3000);
  rulset(mJob, 123, 456);
  QorDB::Layer* layer = AddLayer();
  const Rect box{bortop(mJob) + 10, borlef(mJob) + 20, bortop(mJob) + 110, borlef(mJob) + 420};
  AddRectangle(layer, box, QorDB::kPropSelected);
  makeVerso(mJob);
  // The mirror axis is the middle between the left and right borders, and h becomes 2 * ch - h.
  // Left and right therefore trade places: the new left edge comes from the old right edge, which
  // keeps the box in order.
  const int ch = (borlef(mJob) + borrit(mJob)) / 2;
  EXPECT_EQ(LiveBoxes(layer),
            (std::vector<Rect>{{box.top, 2 * ch - box.right, box.bottom, 2 * ch - box.left}}));
  EXPECT_EQ(rulh(mJob), 2 * ch - 456);
  // The rectangle is selected again, through the list's current content rather than an older
  // pointer, so the second mirror starts from the same state as the first. Then 2 * ch - (2 * ch -
  // 456) brings the ruler back to 456.
  Live(layer)[0]->setProperties(QorDB::kPropSelected, true);
  makeVerso(mJob);
  EXPECT_EQ(LiveBoxes(layer), (std::vector<Rect>{box}));
  EXPECT_EQ(rulv(mJob), 123);
  EXPECT_EQ(rulh(mJob), 456);
}

TEST_F(TransformTest, ScalingParametersInPercent) {
  // Factors go in and percentages come out: 0.5 is stored as 50 and 2.0 as 200, each under its own
  // parameter.
  updateScalingParameters(*mJob, 0.5, 2.0);
  EXPECT_DOUBLE_EQ(parvaldou(mJob, 0x1080100), 50.0);
  EXPECT_DOUBLE_EQ(parvaldou(mJob, 0x1080200), 200.0);
}

// ---- Copies of single objects ------------------------------------------------------

TEST_F(TransformTest, GrolintraCopiesGroupsWithoutDeletedMembers) {
  QorDB::Sequence* group = QorDB::gronew();
  AddRectangle(group, Rect{0, 0, 10, 10});
  AddRectangle(group, Rect{50, 50, 60, 60}, QorDB::kPropDeleted);
  QorDB::Sequence* compound = QorDB::comnew();
  AddRectangle(compound, Rect{20, 0, 30, 10});
  QorDB::objins(group, compound);
  auto* creator = new RecordingCreator();
  group->setObjectCreator(creator);
  group->setCreatorTransformation(5, 5, 1, 0, 0, 1);

  // Nothing here is selected, and the members are copied all the same. With a = 2 and a move of
  // 100, v from 0 to 10 becomes 100 to 120, and the compound's 20 to 30 becomes 140 to 160.
  QorDB::Object* copy = grolintra(mJob, group, 0, 0, 100, 0, 2, 0, 0, 1, false, false);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->hasProperties(QorDB::kPropGroup, true));
  EXPECT_EQ(LiveBoxes(copy->asList()), (std::vector<Rect>{{100, 0, 120, 10}, {140, 0, 160, 10}}));
  EXPECT_TRUE(copy->asList()->getTail()->hasProperties(QorDB::kPropCompound, true));
  // Copy and source share one creator. Its position on the copy is composed, 2 * 5 + 100 = 110,
  // yet the creator gets no transformation call, unlike in the walk.
  EXPECT_EQ(copy->getObjectCreator(), creator);
  int v = 0, h = 0;
  double m[4] = {};
  copy->getCreatorTransformation(v, h, m);
  EXPECT_EQ(v, 110);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(m[0], 2);
  EXPECT_TRUE(creator->mCalls.empty());
  // A null source gives a null result.
  EXPECT_EQ(grolintra(mJob, nullptr, 0, 0, 0, 0, 1, 0, 0, 1, false, false), nullptr);
  QorDB::objrem(copy);
  QorDB::objrem(group);

  QorDB::Sequence* source = QorDB::gronew();
  AddRectangle(source, Rect{0, 0, 10, 10});
  // The source is a group, but the result is a compound. The caller owns it, hence the unique_ptr.
  std::unique_ptr<QorDB::Sequence> mapped(seqlintra(source, 0, 0, 5, 5, 1, 0, 0, 1));
  EXPECT_TRUE(mapped->hasProperties(QorDB::kPropCompound, true));
  EXPECT_EQ(LiveBoxes(mapped.get()), (std::vector<Rect>{{5, 5, 15, 15}}));
  std::unique_ptr<QorDB::Sequence> list(QorDB::gronew());
  // This variant puts the moved copies into a list the caller supplies.
  grotrf(mJob, list.get(), source, 0, 0, 0, 7, 1, 0, 0, 1);
  EXPECT_EQ(LiveBoxes(list.get()), (std::vector<Rect>{{0, 7, 10, 17}}));
  QorDB::objrem(source);
}

}  // namespace
