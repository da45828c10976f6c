// copyObjectProperties: what a rebuilt object takes over from the object
// whose place it takes, and what it keeps of its own.
#include <objectdb/object_properties.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <memory>

namespace objectdb_test {
namespace {

using namespace QorDB;

class PropertiesCreator : public ObjectCreator {
 public:
  explicit PropertiesCreator(uint32_t id) : ObjectCreator(id) {}
  ObjectCreator* Clone() const override { return new PropertiesCreator(*this); }
};

std::unique_ptr<Object> PropertiesRectangle() {
  return std::unique_ptr<Object>(rec2pat(0, 0, 100, 200));
}

// The sources: an overprinting (generated-stroke) compound with a creator
// and a transformation, a hidden, locked, non-printing path with named
// properties, a plain group.
struct PropertiesSource {
  const char* name;
  uint32_t state;
  bool withCreator;
  bool named;
  std::unique_ptr<Object> (*make)();
};

const PropertiesSource kPropertiesSources[] = {
    {"stroke compound", kPropOverprint, true, false,
     [] {
       std::unique_ptr<Object> compound(comnew());
       objins(compound->asList(), rec2pat(0, 0, 100, 200));
       objins(compound->asList(), rec2pat(20, 20, 80, 180));
       return compound;
     }},
    {"hidden locked non-printing path", kPropHidden | kPropLocked | kPropNonPrinting, false, true,
     PropertiesRectangle},
    {"overprinting path with creator and name", kPropOverprint, true, true, PropertiesRectangle},
    {"plain group", 0, false, false, [] { return std::unique_ptr<Object>(gronew()); }},
};

TEST(ObjectProperties, TheCopyTakesTheMarksNamesCreatorAndTransformation) {
  for (const PropertiesSource& s : kPropertiesSources) {
    SCOPED_TRACE(s.name);
    std::unique_ptr<Object> source = s.make();
    source->setProperties(s.state, true);
    source->setSequenceNumber(7);
    if (s.named) source->namedProperties().set("Name", std::string("Käse"));
    PropertiesCreator* creator = nullptr;
    if (s.withCreator) {
      creator = new PropertiesCreator(0x1050100);
      setObjectCreator(source.get(), creator);
      source->setCreatorTransformation(10, 20, 0, 1, -1, 0);
    }
    // A fresh object of the same kind, selected and open: both its own.
    std::unique_ptr<Object> target(source->isPath() ? static_cast<Object*>(patbeg())
                                                    : mulnew(source->getProperties()));
    target->setProperties(kPropObjectState, false);
    target->setProperties(kPropSelected | kPropOpenPath, true);
    copyObjectProperties(target.get(), source.get());

    EXPECT_EQ(target->getProperties() & kPropObjectState, s.state);
    EXPECT_TRUE(target->hasProperties(kPropSelected | kPropOpenPath, false));
    EXPECT_EQ(target->getSequenceNumber(), 7);
    EXPECT_EQ(target->hasNamedProperties() && !target->namedProperties().empty(), s.named);
    if (s.named) {
      ASSERT_NE(target->namedProperties().getString("Name"), nullptr);
      EXPECT_EQ(*target->namedProperties().getString("Name"), "Käse");
    }
    EXPECT_EQ(target->getObjectCreator(), creator);
    int v = 0, h = 0;
    double m[4] = {};
    target->getCreatorTransformation(v, h, m);
    if (s.withCreator) {
      EXPECT_EQ(creator->getReferenceCount(), 2);
      EXPECT_EQ(v, 10);
      EXPECT_EQ(h, 20);
      EXPECT_EQ(m[2], -1);
    } else {
      EXPECT_EQ(v, 0);
      EXPECT_EQ(m[0], 1);
    }
  }
}

// Leaving the creator: the target keeps its own creator and transformation
// and still takes the marks; a target's state bits the source lacks go.
TEST(ObjectProperties, LeavingTheCreatorKeepsTheTargetsOwn) {
  std::unique_ptr<Object> source = PropertiesRectangle();
  source->setProperties(kPropOverprint, true);
  setObjectCreator(source.get(), new PropertiesCreator(0x1010100));
  std::unique_ptr<Object> target = PropertiesRectangle();
  target->setProperties(kPropHidden, true);
  auto* own = new PropertiesCreator(0x1050100);
  setObjectCreator(target.get(), own);
  target->setCreatorTransformation(5, 6, 1, 0, 0, 1);

  copyObjectProperties(target.get(), source.get(), CopiedCreator::kLeave);
  EXPECT_EQ(target->getProperties() & kPropObjectState, kPropOverprint);
  EXPECT_EQ(target->getObjectCreator(), own);
  int v = 0, h = 0;
  double m[4] = {};
  target->getCreatorTransformation(v, h, m);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(h, 6);

  // Null objects and the object onto itself change nothing.
  copyObjectProperties(nullptr, source.get());
  copyObjectProperties(target.get(), nullptr);
  copyObjectProperties(target.get(), target.get());
  EXPECT_EQ(target->getObjectCreator(), own);
}

}  // namespace
}  // namespace objectdb_test
