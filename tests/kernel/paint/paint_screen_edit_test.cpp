// A new screen for the selected objects changes their paints' screens and
// nothing else: every object kind keeps its marks, named properties,
// creator and members, and strokes keep following the paths they stroke.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/creator/creator.h>
#include <kernel/creator/strokes.h>
#include <kernel/job/layers.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_screen_edit.h>

#include <objectdb/creator.h>
#include <objectdb/list.h>
#include <objectdb/text.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace PaintTest;

constexpr uint16_t kScreen = 7;

class ScreenEditPropertiesTest : public PaintJobTest {
 protected:
  void SetUp() override {
    PaintJobTest::SetUp();
    mLayer = laynew(mJob, "Artwork", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
  }

  // Everything of an object and its members but the paint numbers, one line
  // per object; the selection and the mark of objects shown again (which an
  // undo sets) are the editor's, not the object's.
  std::string Describe(const QorDB::Object* object, int depth = 0) const {
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += "properties " + std::to_string(object->getProperties() &
                                           ~(QorDB::kPropSelected | QorDB::kPropNewlyShown));
    if (const QorDB::ObjectCreator* creator = object->getObjectCreator()) {
      line += ", creator " + std::to_string(creator->getID());
      if (object->isCreatorInvalidated()) line += " (invalid)";
    }
    if (object->hasNamedProperties()) {
      for (const auto& entry : object->namedProperties()) line += ", named " + entry.first;
    }
    int v = 0, h = 0;
    double m[4] = {};
    object->getCreatorTransformation(v, h, m);
    line += ", at " + std::to_string(v) + "," + std::to_string(h) + " turn " +
            std::to_string(m[1]) + ", box " + std::to_string(object->getBoundingBox().right) + "\n";
    if (const QorDB::List* list = object->asList()) {
      for (const QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
        if (!m->hasProperties(QorDB::kPropDeleted, true)) line += Describe(m, depth + 1);
      }
    }
    return line;
  }

  uint16_t Cyan() { return Flat(Only({{mCyan, 40}})); }

  QorDB::Layer* mLayer = nullptr;
};

TEST_F(ScreenEditPropertiesTest, EveryObjectKindKeepsItsPropertiesAndStrokesFollow) {
  double unset[kDashPatternSize];
  std::fill(std::begin(unset), std::end(unset), kDashUnset);
  // The path the stroke is made from, and the stroke.
  QorDB::Path* stroked = Box(0, 0, 1000, 2000, Cyan());
  QorDB::objins(mLayer, stroked);
  QorDB::Sequence* stroke = MakeStroke(mJob, stroked, 250, 250, 4, 0, 0, unset, -1);
  ASSERT_NE(stroke, nullptr);
  stroke->setProperties(kPropGeneratedStroke, true);
  QorDB::objins(mLayer, stroke);

  // An overprinting path with a name.
  QorDB::Path* overprint = Box(3000, 0, 4000, 1000, Cyan());
  overprint->setProperties(QorDB::kPropOverprint, true);
  overprint->namedProperties().set("Name", std::string("Überdruck – 1"));
  QorDB::objins(mLayer, overprint);

  // A compound with a hole, non-printing, with a turned creator transformation.
  QorDB::Sequence* compound = QorDB::comnew();
  QorDB::objins(compound, Box(5000, 0, 9000, 4000));
  QorDB::objins(compound, Box(6000, 1000, 8000, 3000));
  compound->setPaint(Cyan(), true);
  compound->setProperties(QorDB::kPropNonPrinting, true);
  compound->setCreatorTransformation(100, 200, 0, 1, -1, 0);
  QorDB::objins(mLayer, compound);

  // A group holding an overprinting path and a locked group.
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Path* inner = Box(10000, 0, 11000, 1000, Cyan());
  inner->setProperties(QorDB::kPropOverprint, true);
  QorDB::objins(group, inner);
  QorDB::Sequence* locked = QorDB::gronew();
  locked->setProperties(QorDB::kPropLocked, true);
  QorDB::objins(locked, Box(12000, 0, 13000, 1000, Cyan()));
  QorDB::objins(group, locked);
  group->namedProperties().set("Name", std::string("グループ"));
  QorDB::objins(mLayer, group);

  std::vector<QorDB::Object*> objects;
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) objects.push_back(o);
  std::vector<std::string> before;
  for (QorDB::Object* o : objects) {
    before.push_back(Describe(o));
    o->setProperties(QorDB::kPropSelected, true);
  }

  modifyScreen(mJob, kScreen);

  // Each object is followed by its copy, the object going undoably.
  std::vector<QorDB::Object*> copies;
  for (QorDB::Object* o : objects) {
    EXPECT_TRUE(o->hasProperties(QorDB::kPropDeleted, true));
    QorDB::Object* copy = o->getNext();
    ASSERT_NE(copy, nullptr);
    copies.push_back(copy);
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(Describe(copies[i]), before[i]) << "object " << i;
  }
  EXPECT_EQ(paintGetScreen(mJob, copies[0]->getPaint()), kScreen);
  EXPECT_EQ(paintGetScreen(mJob, copies[1]->getPaint()), kScreen);
  // The copied stroke is still a stroke, of the copied path.
  const crestroke* creator = GetStrokeCreator(copies[1]);
  ASSERT_NE(creator, nullptr);
  EXPECT_FALSE(copies[1]->isCreatorInvalidated());
  EXPECT_EQ(copies[1]->getCreatorDeletionLevel(), 0);
  EXPECT_EQ(creator->GetGenerator(), copies[0]);

  // The undo brings every object back as it was, the stroke a stroke of
  // its path.
  UndoOperation(mJob);
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_FALSE(objects[i]->hasProperties(QorDB::kPropDeleted, true)) << "object " << i;
    EXPECT_EQ(Describe(objects[i]), before[i]) << "object " << i;
  }
  const crestroke* restored = GetStrokeCreator(stroke);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->GetGenerator(), stroked);
}

}  // namespace
