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

class ClippingPathTest : public JobFixture {
 protected:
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
  QorDB::updateObjectCreator(source, new ClippingPathCreator(nullptr));
  TivaneLib::PrepareClippingPathCopy(mJob, source);
  EXPECT_EQ(kept->getObjectCreator(), nullptr);
  QorDB::objrem(source);
}

}  // namespace
