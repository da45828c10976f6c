// Soft-mask walkers: masks walked with the walker itself or a child walker,
// a child that stops the walk, masks that name themselves, and object
// replacement in the job's tree.

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/patterns.h>

#include <appcore/object_controller.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Notes each visited object as a pair of paint and mask depth, in walk order. With a null child
// the walker goes into masks itself, so their contents land in the same list.
class Recorder : public SoftmaskVisitor {
 public:
  Recorder(jobstr* job, SoftmaskObjectsVisitor* child)
      : SoftmaskVisitor(job, 0x20000, 0, child, 0x8820000, 0) {}
  void ObjectOperations(QorDB::Object* object) override {
    seen.push_back({object->getPaint(), GetMaskDepth()});
  }
  std::vector<std::pair<int, int>> seen;
};

// Stops at its first object, so a visited count above 1 would mean the walk went on after
// StopWalk.
class StoppingChild : public SoftmaskObjectsVisitor {
 public:
  explicit StoppingChild(jobstr* job) : SoftmaskObjectsVisitor(job, 0x20000, 0, 0x8820000, 0) {}
  void ObjectOperations(QorDB::Object*) override {
    ++visited;
    StopWalk();
  }
  int visited = 0;
};

class SoftmaskVisitorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mRoot.reset(QorDB::mulnew(0));
  }
  void TearDown() override {
    // The loop ends only because jobClose takes the job out of what jobGetFirstJob returns.
    mRoot.reset();
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
  }
  QorDB::Path* Path(QorDB::List* list, uint16_t paint) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
    path->setPaint(paint);
    QorDB::objins(list, path);
    return path;
  }
  // A mask holding one path of paint 4.
  uint16_t Mask() {
    QorDB::Sequence* group = QorDB::gronew();
    Path(group, 4);
    return masknew(mJob, group, 0);
  }
  jobstr* mJob = nullptr;
  std::unique_ptr<QorDB::Sequence> mRoot;
};

TEST_F(SoftmaskVisitorsTest, MaskContentsAreWalkedAtDepthOne) {
  const uint16_t masked = paintAdjustSoftMask(mJob, 1, Mask());
  Path(mRoot.get(), masked);
  Path(mRoot.get(), 0);
  Recorder walker(mJob, nullptr);
  QorDB::AcceptVisitor(walker, mRoot.get());
  // The masked path comes first at depth 0, then the mask's own path (paint 4) at depth 1, and
  // only then the sibling with paint 0, back at depth 0.
  EXPECT_EQ(walker.seen, (std::vector<std::pair<int, int>>{{masked, 0}, {4, 1}, {0, 0}}));
}

TEST_F(SoftmaskVisitorsTest, ChildThatStopsEndsTheParentWalk) {
  const uint16_t masked = paintAdjustSoftMask(mJob, 1, Mask());
  Path(mRoot.get(), masked);
  Path(mRoot.get(), 0);
  StoppingChild child(mJob);
  Recorder walker(mJob, &child);
  QorDB::AcceptVisitor(walker, mRoot.get());
  EXPECT_EQ(child.visited, 1);
  // The parent noted the masked path before the child entered the mask. The path with paint 0 is
  // missing because the child's stop also ended the parent's walk, which GoOn confirms.
  EXPECT_EQ(walker.seen, (std::vector<std::pair<int, int>>{{masked, 0}}));
  EXPECT_FALSE(walker.GoOn());
}

TEST_F(SoftmaskVisitorsTest, MaskNamingItselfIsWalkedOnce) {
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Path* inner = Path(group, 4);
  const uint16_t mask = masknew(mJob, group, 0);
  // The mask must exist before a paint can name it, so the cycle is closed afterwards by
  // repainting the path already inside the group.
  inner->setPaint(paintAdjustSoftMask(mJob, 4, mask));
  Path(mRoot.get(), paintAdjustSoftMask(mJob, 1, mask));
  Recorder walker(mJob, nullptr);
  QorDB::AcceptVisitor(walker, mRoot.get());
  // One entry is the path in the root and one is the inner path. Following the inner path's own
  // mask again would add more.
  EXPECT_EQ(walker.seen.size(), 2u);
}

TEST_F(SoftmaskVisitorsTest, ReplaceObjectInTheJobTree) {
  QorDB::SpatialTree* tree = jobGetSpahan(mJob);
  ASSERT_NE(tree, nullptr);
  QorDB::Layer* layer = laynew(mJob, "Artwork", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  QorDB::Path* old = Path(layer, 1);
  // Selection and name are set on the old object only, so finding them on the replacement shows
  // that they were carried over.
  old->setProperties(QorDB::kPropSelected, true);
  TivaneCore::ObjectController::Instance().SetObjectName(old, "Bar");
  QorDB::Path* replacement = QorDB::rec2pat(0, 0, 50, 50);
  ASSERT_TRUE(ReplaceObject(mJob, old, replacement, 1, true));
  EXPECT_EQ(replacement->getParent(), layer);
  EXPECT_EQ(old->getParent(), nullptr);
  EXPECT_TRUE(replacement->hasProperties(QorDB::kPropSelected, true));
  EXPECT_EQ(TivaneCore::ObjectController::Instance().GetObjectName(replacement), "Bar");
  // The replaced object has no parent any more, so the test has to delete it.
  delete old;
  // An object outside the job's tree is not replaced.
  QorDB::Path* stray = Path(mRoot.get(), 1);
  QorDB::Path* other = QorDB::rec2pat(0, 0, 5, 5);
  EXPECT_FALSE(ReplaceObject(mJob, stray, other, 0, false));
  EXPECT_EQ(stray->getParent(), mRoot.get());
  // The refused replacement was never put in a list and still belongs to the test.
  delete other;
}

}  // namespace
