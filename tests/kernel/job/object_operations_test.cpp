// Removing objects with respect for the creators that protect them, and
// joining the selected paths into a compound.
#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/creator/creator.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/object_operations.h>

#include <appcore/edit_history.h>
#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using TestJobFile::JobFixture;

// A protecting creator of module `module` that notes being marked modified.
class ObjectOperationsProtector : public Creator {
 public:
  ObjectOperationsProtector(jobstr* job, int module)
      : Creator(job, 0x01000000u | (static_cast<uint32_t>(module) << 16)) {}
  Creator* Clone() const override { return new ObjectOperationsProtector(*this); }
  bool IsProtectedObject() const override { return true; }
  void SetModified() override { modified = true; }
  bool modified = false;
};

class ObjectOperationsTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    mLayer = laynew(mJob, "Work", 0, nullptr);
  }
  static QorDB::Path* Selected(int at, bool selected = true) {
    QorDB::Path* path = QorDB::rec2pat(at, at, at + 10, at + 10);
    path->setProperties(QorDB::kPropSelected, selected);
    return path;
  }
  static bool Deleted(const QorDB::Object* o) { return o->hasProperties(QorDB::kPropDeleted, true); }
  static std::vector<bool> DeletedMembers(const QorDB::List* list) {
    std::vector<bool> out;
    for (const QorDB::Object* o = list->getHeader(); o; o = o->getNext()) out.push_back(Deleted(o));
    return out;
  }
  QorDB::Sequence* Protected(int module, std::initializer_list<QorDB::Object*> members,
                             ObjectOperationsProtector** creator) {
    QorDB::Sequence* group = QorDB::gronew();
    for (QorDB::Object* m : members) QorDB::objins(group, m);
    *creator = new ObjectOperationsProtector(mJob, module);
    QorDB::setObjectCreator(group, *creator);
    QorDB::objins(mLayer, group);
    return group;
  }

  QorDB::Layer* mLayer = nullptr;
};

TEST_F(ObjectOperationsTest, RemovingFromABarcodeDuplicatesItOnce) {
  ObjectOperationsProtector* creator = nullptr;
  QorDB::Sequence* barcode =
      Protected(3, {Selected(0), Selected(20), Selected(40, false)}, &creator);
  objremove(mJob, jobGetSpahan(mJob), QorDB::kPropSelected, true);

  EXPECT_TRUE(Deleted(barcode));
  EXPECT_EQ(DeletedMembers(barcode), (std::vector<bool>{false, false, false}))
      << "the old barcode keeps its members for undo";
  std::vector<QorDB::Object*> duplicates;
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
    if (o != barcode) duplicates.push_back(o);
  }
  ASSERT_EQ(duplicates.size(), 1u) << "one duplicate for both objects";
  EXPECT_EQ(DeletedMembers(duplicates[0]->asList()), (std::vector<bool>{true, true, false}));
  auto* copied = dynamic_cast<ObjectOperationsProtector*>(QorDB::getValidObjectCreator(duplicates[0]));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, creator);
  EXPECT_TRUE(copied->modified);
  EXPECT_FALSE(creator->modified);
}

TEST_F(ObjectOperationsTest, RemovalRulesByProtectionAndParent) {
  // A modified barcode loses the object for good; another protector is
  // marked modified; a barcode selected as a whole loses its objects; a
  // hidden parent keeps its objects.
  ObjectOperationsProtector* modifiedBarcode = nullptr;
  QorDB::Sequence* modified = Protected(14, {Selected(0), Selected(5, false)}, &modifiedBarcode);
  ObjectOperationsProtector* other = nullptr;
  QorDB::Sequence* shape = Protected(9, {Selected(10)}, &other);
  ObjectOperationsProtector* whole = nullptr;
  QorDB::Sequence* selectedBarcode = Protected(3, {Selected(30)}, &whole);
  selectedBarcode->setProperties(QorDB::kPropSelected, true);
  QorDB::Sequence* hiddenParent = QorDB::gronew();
  QorDB::objins(hiddenParent, Selected(50));
  hiddenParent->setProperties(QorDB::kPropHidden, true);
  QorDB::objins(mLayer, hiddenParent);

  const QorDB::Object* gone = modified->asList()->getHeader();
  QorDB::Object* undoable = shape->asList()->getHeader();
  objremove(mJob, jobGetSpahan(mJob), QorDB::kPropSelected, true);
  EXPECT_EQ(DeletedMembers(modified), std::vector<bool>{false}) << "removed for good";
  // Every removal is recorded, but the registry names no freed object.
  const QorDB::SpatialTree* tree = jobGetSpahan(mJob);
  ASSERT_NE(tree->findReplacementOf(undoable), nullptr);
  EXPECT_EQ(tree->findReplacementOf(undoable)->replacement, nullptr);
  for (const QorDB::Replacement& entry : tree->getReplacements()) {
    EXPECT_NE(entry.original, gone) << "the object removed for good is forgotten";
  }
  EXPECT_TRUE(other->modified);
  EXPECT_EQ(DeletedMembers(shape), std::vector<bool>{true});
  EXPECT_EQ(DeletedMembers(selectedBarcode), std::vector<bool>{true});
  EXPECT_EQ(DeletedMembers(hiddenParent), std::vector<bool>{false});
}

TEST_F(ObjectOperationsTest, CompoundOfTheSelectedPaths) {
  QorDB::objins(mLayer, Selected(0, false));
  const int before = mJob->editHistory->NumEntries();
  MakeCompound(mJob);
  EXPECT_EQ(mJob->editHistory->NumEntries(), before) << "nothing selected, no entry";

  QorDB::Path* first = Selected(20);
  first->setPaint(3);
  QorDB::Path* second = Selected(40);
  second->setPaint(5);
  QorDB::objins(mLayer, first);
  QorDB::objins(mLayer, second);
  MakeCompound(mJob);
  EXPECT_TRUE(Deleted(first));
  EXPECT_TRUE(Deleted(second));
  QorDB::Object* compound = nullptr;
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
    if (o->hasProperties(QorDB::kPropCompound, true)) compound = o;
  }
  ASSERT_NE(compound, nullptr);
  std::vector<uint16_t> paints;
  for (QorDB::Object* m = compound->asList()->getHeader(); m; m = m->getNext()) {
    paints.push_back(m->getPaint());
  }
  EXPECT_EQ(paints, (std::vector<uint16_t>{3, 3}));
  EXPECT_EQ(compound->getPaint(), 3);
  EXPECT_EQ(mJob->editHistory->NumEntries(), before + 1);
}

}  // namespace
