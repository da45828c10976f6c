/*
 * Checks how parameter changes reach the artwork and how parameters are exported. The tests place
 * boxes on a layer, bind them to parameters through a test creator or through their paint, run an
 * update, an unlink or a search, and inspect the objects that are left. The creator records its
 * regenerations in static members shared by its instances, so these are cleared before a run is
 * counted. The last test exports a job's parameters to XML through an element tree and through a
 * writer, and compares the two documents.
 */
#include <kernel/parameters/parameter_objects.h>

#include "kernel/parameters/parameter_neighbours_p.h"
#include "tests/kernel/parameters/parameter_test_util.h"

#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <syslib/progress.h>
#include <syslib/text.h>
#include <xmllib/document.h>
#include <xmllib/element.h>
#include <xmllib/tree_writer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

using TestParameters::JobTest;

namespace {

// Follows the id pattern for separations, in which index 2 is 0x02010300; 02 in the third byte is
// therefore index 1, the second separation.
constexpr int kObjectsMagentaParameter = 0x02010200;

// A creator that names one parameter and, when it changes, makes a copy of
// its object; every regeneration is recorded.
class ObjectsTestCreator : public Creator {
 public:
  ObjectsTestCreator(jobstr* job, int parameter) : Creator(job, 0x1990200), mParameter(parameter) {}
  Creator* Clone() const override { return new ObjectsTestCreator(*this); }
  // Answers an update by returning a replacement, or null when the object is not concerned. The
  // original is left as it was; putting the copy in its place is up to the caller.
  QorDB::Object* ParameterUpdate(QorDB::Object* object, int parameter, bool keepLinks) override {
    // An update for parameter 0 concerns every bound creator. A creator that is itself bound to 0
    // is unlinked and must not react even then.
    if (mParameter == 0 || (parameter != 0 && parameter != mParameter)) return nullptr;
    sUpdates.push_back(mParameter);
    // Raises the cancel flag in the middle of a run, after this update has been recorded. The copy
    // is still made and returned.
    if (sCancelOnUpdate) QorSys::cancelset(true);
    QorDB::Object* copy = QorDB::objdup(object);
    if (!keepLinks) {
      // When links are not kept, the copy gets a creator bound to 0, so later updates pass it by.
      auto* clone = new ObjectsTestCreator(GetJob(), 0);
      QorDB::updateObjectCreator(copy, clone);
    }
    return copy;
  }
  int FindParameter(QorDB::Object*, int parameter) const override {
    return parameter == mParameter ? 1 : 0;
  }
  int GetParameters(QorDB::Object*, std::set<int>& parameters) override {
    if (mParameter != 0) parameters.insert(mParameter);
    return 0;
  }
  bool UnlinkAllParameters(QorDB::Object*) override {
    mParameter = 0;
    return true;
  }
  int Parameter() const { return mParameter; }

  // Static because regeneration puts new creator instances on the copies; a record kept in one
  // instance would be lost with it.
  static std::vector<int> sUpdates;
  static bool sCancelOnUpdate;

 private:
  int mParameter;
};
std::vector<int> ObjectsTestCreator::sUpdates;
bool ObjectsTestCreator::sCancelOnUpdate = false;

// A workflow-server parameter.
class ObjectsServerParameter : public partyp {
 public:
  explicit ObjectsServerParameter(std::string key) : partyp(std::move(key)) {}
  bool IsKexelParameter() const override { return true; }
};

class ParameterObjectsTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    ObjectsTestCreator::sUpdates.clear();
    SeparationsController::Instance().AddCMYKSeparations(mJob);
    // Marks the four process colours as used, since the separation parameters in these tests count
    // the used separations.
    for (int slot = 0; slot < 4; ++slot) mJob->separations->records[slot].usage = 1;
    mLayer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(mJob), mLayer);
  }
  void TearDown() override {
    // The cancel flag does not belong to the job, so it is lowered here in case a test stopped
    // early; left up, it could end the updates of later tests.
    QorSys::cancelset(false);
    ObjectsTestCreator::sCancelOnUpdate = false;
    JobTest::TearDown();
  }

  // Parameter 0 gives a box without any creator, which is not the same as a creator bound to 0.
  // Boxes are appended, and the tests rely on Live returning them in that order.
  QorDB::Path* AddBox(int parameter, uint16_t paint = 0) {
    QorDB::Path* path = QorDB::rec2pat(100, 100, 200, 200);
    if (parameter) path->setObjectCreator(new ObjectsTestCreator(mJob, parameter));
    path->setPaint(paint, false);
    QorDB::objins(mLayer, path);
    return path;
  }
  // Makes a flat paint that follows the given parameter; with 0 it follows none.
  uint16_t LinkedFlat(int parameter) {
    std::array<uint8_t, 64> cyan{};
    cyan.fill(255);
    cyan[0] = 100;
    return painewflatpar(mJob, 0, cyan.data(), parameter, kOpaque, Normal, kNoSoftMask,
                         kPaintNoScreen, false);
  }
  // Leaves out objects that carry the deleted property, so that a replaced object still in the
  // list is not counted beside its copy.
  std::vector<QorDB::Object*> Live(const QorDB::List* list) const {
    std::vector<QorDB::Object*> objects;
    for (QorDB::Object* o = list->getHeader(); o; o = o->getNext()) {
      if (!o->hasProperties(QorDB::kPropDeleted, true)) objects.push_back(o);
    }
    return objects;
  }
  // Returns -1 when the object has no creator of the test type, which keeps that case apart from
  // 0, a creator that has been unlinked.
  static int CreatorParameter(const QorDB::Object* object) {
    auto* creator = dynamic_cast<ObjectsTestCreator*>(QorDB::getValidObjectCreator(object));
    return creator ? creator->Parameter() : -1;
  }

  QorDB::Layer* mLayer = nullptr;
};

TEST_F(ParameterObjectsTest, QueuedSettersUpdateEachParameterOnceInOrder) {
  const int first = parkey(mJob, 0, "First", "", 0);
  const int second = parkey(mJob, 0, "Second", "", 0);
  AddBox(second);
  AddBox(first);
  {
    // Holds updates back until the end of the scope. Inside it the values are set but no object is
    // regenerated; the destructor then works off the queue.
    TivaneLib::ScopedQorLinkUpdateSuspender suspend(mJob);
    SetParameterStringValue(mJob, second, "b");
    SetParameterStringValue(mJob, first, "a");
    EXPECT_TRUE(ObjectsTestCreator::sUpdates.empty());
  }
  // The order is that in which the values were set. By ascending id it would be the other way
  // round.
  EXPECT_EQ(ObjectsTestCreator::sUpdates, (std::vector<int>{second, first}));
  const auto live = Live(mLayer);
  ASSERT_EQ(live.size(), 2u);
  // Each copy takes the position of the box it replaces.
  EXPECT_EQ(CreatorParameter(live[0]), second);
  EXPECT_EQ(CreatorParameter(live[1]), first);
}

// Without any object that has a creator, an update still reaches the
// objects whose paint follows the parameter, and only those; with a creator
// in the job it reaches the creator's object too.
TEST_F(ParameterObjectsTest, UpdatesReachBoundPaintsAndCreatorsOnly) {
  constexpr int kMagentaName = 0x02010200;  // the second used separation
  const int creatorParameter = parkey(mJob, 0, "Box", "", 0);
  struct Case {
    const char* name;
    int id;             // the parameter updated
    bool withCreator;   // a box with a creator bound to creatorParameter
    bool paintChanged;  // the bound box is painted anew
  };
  const Case cases[] = {
      {"every parameter", 0, false, true},
      {"the paint's parameter", kMagentaName, false, true},
      {"every parameter with a creator", 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (QorDB::Object* o = mLayer->getHeader()) QorDB::objrem(o);
    ObjectsTestCreator::sUpdates.clear();
    const uint16_t plain = LinkedFlat(0);
    // A paint bound to a separation name is expected to be replaced by another paint when updated,
    // so the check below compares paint numbers and not colours.
    const uint16_t bound = LinkedFlat(kMagentaName);
    AddBox(0, plain);
    AddBox(0, bound);
    // The case with a creator comes last, so the earlier ones run while no box in this test has
    // had one.
    if (c.withCreator) AddBox(creatorParameter);
    EXPECT_EQ(QorDB::countObjectsWithCreator() != 0, c.withCreator);
    // Id 0 updates every parameter. Without a target layer the objects are replaced where they
    // are.
    parupd(mJob, c.id, false, false, nullptr);
    const auto live = Live(mLayer);
    ASSERT_EQ(live.size(), c.withCreator ? 3u : 2u);
    EXPECT_EQ(live[0]->getPaint(), plain);
    EXPECT_EQ(live[1]->getPaint() != bound, c.paintChanged);
    EXPECT_EQ(ObjectsTestCreator::sUpdates.size(), c.withCreator ? 1u : 0u);
  }
}

TEST_F(ParameterObjectsTest, ATargetLayerGetsUnlinkedCopiesAndACancelKeepsWhatWasReplaced) {
  const int parameter = parkey(mJob, 0, "Name", "", 0);
  QorDB::Path* painted = AddBox(0, LinkedFlat(kObjectsMagentaParameter));
  QorDB::Path* created = AddBox(parameter);
  // A first run settles the separation parameters, whose new values would
  // otherwise queue updates in place.
  parupd(mJob, 0, false, false, nullptr);
  const auto settled = Live(mLayer);
  ASSERT_EQ(settled.size(), 2u);
  // The settling run has replaced the box by a copy, so the pointer from AddBox no longer names
  // the live object and has to be fetched again.
  created = static_cast<QorDB::Path*>(settled[1]);
  static_cast<void>(painted);
  QorDB::Layer* target = QorDB::laynew();
  QorDB::objins(jobGetSpahan(mJob), target);
  parupd(mJob, 0, false, true, target);
  // With a target layer the source is only read: the same object pointers are still there in the
  // same order.
  EXPECT_EQ(Live(mLayer), settled);
  const auto copies = Live(target);
  ASSERT_EQ(copies.size(), 2u);
  // Both kinds of link are cut in the copies: the paint follows parameter 0, and the creator is
  // bound to 0.
  EXPECT_EQ(paipoi(mJob, copies[0]->getPaint())->par1, 0);
  EXPECT_EQ(CreatorParameter(copies[1]), 0);

  // Cancelled during the first regeneration: that object is replaced, the
  // walk ends there.
  QorDB::Path* third = AddBox(parameter);
  ObjectsTestCreator::sUpdates.clear();
  ObjectsTestCreator::sCancelOnUpdate = true;
  parupd(mJob, parameter, false, false, nullptr);
  // The flag is lowered before the results are looked at, so that the checks do not run in a
  // cancelled state.
  QorSys::cancelset(false);
  EXPECT_EQ(ObjectsTestCreator::sUpdates.size(), 1u);
  const auto live = Live(mLayer);
  ASSERT_EQ(live.size(), 3u);
  EXPECT_NE(live[1], created);
  // Comparing pointers shows that the third box was not even regenerated, whereas the one before
  // it is a new object.
  EXPECT_EQ(live[2], third);
  // A cancelled run must leave the update state as a completed one does, at 0.
  EXPECT_EQ(mJob->parameters->updateState, 0);
}

TEST_F(ParameterObjectsTest, FinderAndUnlinkingCoverCreatorsPaintsAndRanges) {
  const int parameter = parkey(mJob, 0, "Name", "", 0);
  AddBox(parameter, LinkedFlat(0x02020005));
  ParameterObjectFinder finder(mJob, 0x820000, 0, 0x20000, 0, 0xA4400029);
  QorDB::AcceptVisitor(finder, jobGetSpahan(mJob));
  EXPECT_EQ(finder.GetParameters(), (std::set<int>{parameter, 0x02020005}));
  // The paint's id 0x02020005 lies within the first range. The second starts one above it, and the
  // creator's small user id is in neither.
  EXPECT_TRUE(finder.ContainsParameterInRange(0x02020001, 0x02024100));
  EXPECT_FALSE(finder.ContainsParameterInRange(0x02020006, 0x02024100));

  const int levelBefore = undlev(mJob);
  unlinkAllParametersInJob(mJob);
  // However many links are cut, the whole unlinking is a single undo level.
  EXPECT_EQ(undlev(mJob), levelBefore + 1);
  // A second finder is needed because the first still holds the ids that it collected before the
  // unlinking.
  ParameterObjectFinder after(mJob, 0x820000, 0, 0x20000, 0, 0xA4400029);
  QorDB::AcceptVisitor(after, jobGetSpahan(mJob));
  EXPECT_TRUE(after.GetParameters().empty());
  const auto live = Live(mLayer);
  ASSERT_EQ(live.size(), 1u);
  // The result is 0 and not -1: the creator stays on the object and merely loses its parameter.
  EXPECT_EQ(CreatorParameter(live[0]), 0);
  EXPECT_EQ(paipoi(mJob, live[0]->getPaint())->par1, 0);
}

// The parameters the artwork uses come from creators and from paints, each
// found alone too.
TEST_F(ParameterObjectsTest, UsedParameterIdsComeFromCreatorsAndPaints) {
  const int parameter = parkey(mJob, 0, "Name", "", 0);
  struct Case {
    const char* name;
    int creatorParameter;
    int paintParameter;
    std::vector<int> used;
  };
  const Case cases[] = {
      {"nothing bound", 0, 0, {}},
      {"a creator", parameter, 0, {parameter}},
      {"a paint", 0, 0x02020005, {0x02020005}},
      {"both", parameter, 0x02020005, {parameter, 0x02020005}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (QorDB::Object* o = mLayer->getHeader()) QorDB::objrem(o);
    AddBox(c.creatorParameter, LinkedFlat(c.paintParameter));
    std::vector<int> used = TivaneLib::Parameters::CollectUsedParameterIds(mJob);
    // Sorted so that the test does not depend on the order of collection. The user id is smaller
    // than 0x02020005, which gives the order expected in the last case.
    std::sort(used.begin(), used.end());
    EXPECT_EQ(used, c.used);
  }
}

TEST_F(ParameterObjectsTest, ExportListsUseServerParametersAndBuiltInNodes) {
  const int used = parkey(mJob, 0, "Used", "", 0);
  const int unused = parkey(mJob, 0, "Un used", "", 0);
  // Combines a control character that XML cannot hold with characters that merely need escaping;
  // the read-back below expects the first to vanish and the others to survive.
  SetParameterStringValue(mJob, used, "one\x01 <&>");
  SetParameterStringValue(mJob, unused, "two");
  auto server = std::make_unique<ObjectsServerParameter>("Server Key");
  server->SetStringValue("srv");
  AddUserParameter(mJob, std::move(server));
  // Here the key becomes an element name: outer blanks are dropped and the inner one turns into an
  // underscore, so " a b " is exported as "a_b".
  const int blanks = parkey(mJob, 0x0C000000, " a b ", "", 0);
  SetParameterStringValue(mJob, blanks, "x");
  // An element name cannot begin with a digit, so the 1 is replaced by an underscore, while the
  // accented letter is valid and stays.
  const int digits = parkey(mJob, 0x0D000000, "1st\xC3\xA9", "", 0);
  SetParameterStringValue(mJob, digits, "y");
  // This box is what makes the first parameter count as used; the second has a value but no object
  // that refers to it.
  AddBox(used);

  Xml::Element root("Parameters");
  SaveParameters2XML(mJob, root);
  const Xml::Element* users = root.getElement("UserParameters");
  ASSERT_NE(users, nullptr);
  std::vector<std::string> seen;
  for (size_t i = 0; i < users->GetChildCount(); ++i) {
    const Xml::Element* item = users->GetChild(i);
    seen.push_back(item->getAttributeValue("Name") + "=" + item->getAttributeValue("Used"));
  }
  // User keys are stored in an attribute, so the blank in "Un used" needs no replacement.
  EXPECT_EQ(seen, (std::vector<std::string>{"Used=true", "Un used=false"}));
  const Xml::Element* server_ = root.getElement("Kexel");
  ASSERT_NE(server_, nullptr);
  ASSERT_EQ(server_->GetChildCount(), 1u);
  EXPECT_EQ(server_->GetChild(0)->GetName(), "KXParameter");
  EXPECT_EQ(server_->GetChild(0)->GetText(), "srv");
  EXPECT_NE(root.getElement("a_b"), nullptr);
  EXPECT_NE(root.getElement("_st\xC3\xA9"), nullptr);
  EXPECT_NE(root.getElement("Date"), nullptr);
  // Printing methods are hidden: under neither group.
  EXPECT_EQ(users->GetChildCount(), 2u);

  // Characters XML forbids are dropped on writing; the document reads back.
  auto copy = Xml::Document::LoadFromString([&] {
    auto element = std::make_unique<Xml::Element>("Parameters");
    SaveParameters2XML(mJob, *element);
    return Xml::Document(std::move(element)).SaveToString();
  }());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetRoot()->getElement("UserParameters")->GetChild(0)->GetText(), "one <&>");

  // Written straight through the writer: the same document, byte for byte.
  Xml::TreeWriter writer("Parameters");
  SaveParameters2XML(mJob, writer);
  // A fresh element is filled because the document takes ownership of the one it is given.
  auto element = std::make_unique<Xml::Element>("Parameters");
  SaveParameters2XML(mJob, *element);
  EXPECT_EQ(writer.SaveToString(), Xml::Document(std::move(element)).SaveToString());
}

}  // namespace
