// The clipping-path mark: finding, selecting and removing it.

#include <kernel/creator/clipping_path.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

using namespace TestJobFile;

namespace {

using TivaneLib::ClippingPathCreator;
using TivaneLib::VisitorGetClippingPathObject;

// Checks how a visitor finds, selects or clears objects that carry the clipping-path creator, and
// how copying moves that mark between objects and jobs. The tests build small trees with Marked,
// then call Find, which walks the tree jobGetSpahan gives for mJob and returns the object the
// visitor kept. The mark is nothing but the object's creator, so a cleared mark shows as a null
// getObjectCreator. State carries on within a test: what one lookup clears is gone for the next.
class ClippingPathTest : public JobFixture {
 protected:
  // With mark false the path gets no clipping-path creator and serves as a neighbour the visitor
  // has to pass over.
  QorDB::Path* Marked(QorDB::List* list, bool mark) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
    QorDB::objins(list, path);
    if (mark) QorDB::updateObjectCreator(path, new ClippingPathCreator(mJob));
    return path;
  }
  QorDB::Object* Find(int mode) {
    VisitorGetClippingPathObject visitor(mJob, mode);
    QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
    return visitor.GetClippingPath();
  }
};

TEST_F(ClippingPathTest, LastMarkFoundAndModeTwoClearsAll) {
  QorDB::Layer* layer = laynew(mJob, "Artwork", 0, nullptr);
  EXPECT_EQ(Find(VisitorGetClippingPathObject::kFind), nullptr);
  QorDB::Path* first = Marked(layer, true);
  Marked(layer, false);
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::objins(layer, group);
  QorDB::Path* inGroup = Marked(group, true);  // an unmarked group is entered
  EXPECT_EQ(Find(VisitorGetClippingPathObject::kFind), inGroup);
  // The returned object is the last mark met, but the mode acts on earlier marks as well: first
  // becomes selected although inGroup is returned.
  EXPECT_EQ(Find(VisitorGetClippingPathObject::kSelect), inGroup);
  EXPECT_TRUE(first->hasProperties(QorDB::kPropSelected, true));
  EXPECT_EQ(Find(VisitorGetClippingPathObject::kRemoveMark), inGroup);
  EXPECT_EQ(first->getObjectCreator(), nullptr);
  EXPECT_EQ(inGroup->getObjectCreator(), nullptr);
  EXPECT_EQ(Find(VisitorGetClippingPathObject::kFind), nullptr);
}

TEST_F(ClippingPathTest, UnmarkedCompoundIsNotEnteredAndClonesKeepTheMark) {
  QorDB::Layer* layer = laynew(mJob, "Artwork", 0, nullptr);
  QorDB::Sequence* compound = QorDB::comnew();
  QorDB::objins(layer, compound);
  Marked(compound, true);
  EXPECT_EQ(Find(VisitorGetClippingPathObject::kFind), nullptr);
  ClippingPathCreator creator(mJob);
  std::unique_ptr<Creator> clone(creator.Clone());
  EXPECT_EQ(clone->getID(), kCreatorClippingPath);
  // A copy of a marked object takes the mark over from the destination's.
  QorDB::Path* kept = Marked(layer, true);
  QorDB::Path* source = QorDB::rec2pat(0, 0, 5, 5);
  // This source sits in no list and its creator has no job, so the only mark mJob can lose in the
  // next call is the one on kept.
  QorDB::updateObjectCreator(source, new ClippingPathCreator(nullptr));
  TivaneLib::PrepareClippingPathCopy(mJob, source);
  EXPECT_EQ(kept->getObjectCreator(), nullptr);
  QorDB::objrem(source);
}

// Copying an object into another job with its creators: the copy carries the
// mark, its transformation moved; with the clipping-path step a
// copied mark takes the mark away from the destination's marked object.
TEST_F(ClippingPathTest, CopiesIntoAnotherJobCarryTheMarkOnce) {
  for (const bool clippingPath : {true, false}) {
    SCOPED_TRACE(clippingPath ? "with the clipping-path step" : "without it");
    jobstr* destination = jobnew(false);
    QorDB::Layer* there = laynew(destination, "Artwork", 0, nullptr);
    QorDB::Path* kept = QorDB::rec2pat(0, 0, 10, 10);
    QorDB::objins(there, kept);
    QorDB::updateObjectCreator(kept, new ClippingPathCreator(destination));
    QorDB::Layer* here = laynew(mJob, "Artwork", 0, nullptr);
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::objins(here, group);
    QorDB::Path* source = Marked(group, true);
    QorDB::setCreatorTransformation(source, 100, 200, 1, 0, 0, 1);

    std::unique_ptr<QorDB::Object> copy(QorDB::objdup(group));
    // The 5 and 7 are added to the stored creator position, so 100 and 200 become 105 and 207. The
    // call is given the group and its duplicate, and reaches the path nested inside them.
    CopyObjectCreatorsToJob(destination, group, copy.get(), nullptr, 5, 7, clippingPath);
    QorDB::Object* copiedPath = copy->asList()->getHeader();
    ASSERT_NE(copiedPath, nullptr);
    ASSERT_NE(QorDB::getMatchingObjectCreator(copiedPath, kCreatorClippingPath, 0xFFFFFFFF),
              nullptr);
    int v = 0;
    int h = 0;
    double m[4] = {};
    QorDB::getCreatorTransformation(copiedPath, v, h, m);
    EXPECT_EQ(v, 105);
    EXPECT_EQ(h, 207);
    // Comparing with the flag covers both rounds: with true the mark of kept must be gone, with
    // false it must still be there.
    EXPECT_EQ(kept->getObjectCreator() == nullptr, clippingPath);
    jobClose(destination);
  }
}

}  // namespace
