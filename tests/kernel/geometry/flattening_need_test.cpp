// The flattening need test: which paints and objects carry transparency or
// overprint that the settings say must be flattened.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/geometry/flattening_need.h>
#include <kernel/geometry/flattening_visitors.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/paint/paint_queries.h>

#include <objectdb/flags.h>
#include <objectdb/objectdb.h>

namespace {

using namespace PaintTest;

// Fixture for asking the flattening question about one paint at a time. Test() builds the
// predicate from a blend mode rule and two overprint switches, with the remaining options off, and
// Needs() applies it to a paint stored in mJob. Opaque() makes the neutral paint that the cases
// alter one field at a time. The visitor tests further down put such paints into an object tree
// and check what a whole walk reports.
class FlatteningNeedTest : public PaintJobTest {
 protected:
  NeedsFlatten Test(FlattenBlendMode rule, bool overprint = false, bool black = false) {
    return NeedsFlatten(mJob, overprint, rule, black, false, false, {});
  }
  bool Needs(const NeedsFlatten& test, uint16_t paint) {
    // The predicate takes both the paint record and its number, so the record is looked up in the
    // same job the predicate was built with.
    return test.PaintNeedsFlattening(*paipoi(mJob, paint), paint);
  }
  // A flat paint painting every separation (no overprint).
  uint16_t Opaque(uint16_t opacity = kOpaque, BlendMode mode = Normal, paiextraflag extra = 0) {
    Values8 v = Filled(255);
    // All five separations get a value, so overprint gives no reason to flatten and only the
    // arguments can.
    for (int s : {mCyan, mMagenta, mYellow, mBlack, mSpot}) v[static_cast<size_t>(s)] = 30;
    return painewflat(mJob, extra, v.data(), opacity, mode, kNoSoftMask, 0, false);
  }
};

TEST_F(FlatteningNeedTest, SettingsDefaults) {
  const BlendFlattenerSettings s;
  EXPECT_EQ(s.noise, 5);
  EXPECT_EQ(s.resolution, 300.0);
  EXPECT_EQ(s.maximumResolution, 2400.0);
  EXPECT_EQ(s.flattenBlendMode, cFlattenAllTransparency);
  // The object mask 0x820000 is 0x800000 plus 0x20000; the layer mask adds 0x8000000. The tree
  // walks below pass the same two masks.
  EXPECT_EQ(s.layerFlagsToCheck, 0x8820000);
  EXPECT_EQ(s.objectFlagsToCheck, 0x820000);
  EXPECT_TRUE(s.vectorizeICTs);
  EXPECT_FALSE(s.useColorManager || s.flattenOverprint || s.flattenOpacityChannels);
}

TEST_F(FlatteningNeedTest, EachTransparencyField) {
  const uint16_t plain = Opaque();
  struct Case {
    const char* what;
    uint16_t paint;
  };
  // Each entry departs from the plain paint in a single field, so a failure names the field that
  // was missed.
  const Case transparent[] = {
      {"opacity", Opaque(25599)},
      {"blend mode", Opaque(kOpaque, Multiply)},
      {"extra flags", Opaque(kOpaque, Normal, kPaintKnockout)},
      {"soft mask", paintAdjustSoftMask(mJob, plain, 12)},
  };
  EXPECT_FALSE(Needs(Test(cFlattenAllTransparency), plain));
  for (const Case& c : transparent) {
    EXPECT_TRUE(Needs(Test(cFlattenAllTransparency), c.paint)) << c.what;
    EXPECT_FALSE(Needs(Test(cFlattenNoBlendModes), c.paint)) << c.what;
    // The raw rule value 7 must answer no for the same paints, just as cFlattenNoBlendModes does.
    EXPECT_FALSE(Needs(Test(static_cast<FlattenBlendMode>(7)), c.paint)) << c.what;
  }
  // Rule 1: only the non-separable modes.
  EXPECT_FALSE(Needs(Test(cFlattenNonSeparableBlendModes), Opaque(12800, Multiply)));
  EXPECT_TRUE(Needs(Test(cFlattenNonSeparableBlendModes), Opaque(kOpaque, Luminosity)));
  EXPECT_FALSE(
      Needs(Test(cFlattenNonSeparableBlendModes), Opaque(kOpaque, Normal, kPaintKnockout)));
}

TEST_F(FlatteningNeedTest, Overprint) {
  const uint16_t black = Flat(Only({{mBlack, 100}}));
  // Without this precondition the next two checks would say nothing about the black switch.
  ASSERT_TRUE(paintIsBlackOverprint(mJob, black));
  const uint16_t cyan = Flat(Only({{mCyan, 40}}));
  // The rule ignores blend modes here, so a yes can come only from overprint. The black switch
  // adds black overprint paints, but has no effect while overprint itself is off.
  EXPECT_FALSE(Needs(Test(cFlattenNoBlendModes, true, false), black));
  EXPECT_TRUE(Needs(Test(cFlattenNoBlendModes, true, true), black));
  EXPECT_TRUE(Needs(Test(cFlattenNoBlendModes, true, false), cyan));
  EXPECT_FALSE(Needs(Test(cFlattenNoBlendModes, false, true), cyan));
}

TEST_F(FlatteningNeedTest, WalkStopsAtTheFirstHit) {
  QorDB::SpatialTree* tree = QorDB::spanew();
  const NeedsFlatten test = Test(cFlattenAllTransparency);
  {
    NeedsFlattenVisitor empty(test, 0x8820000, 0, 0x820000, 0);
    QorDB::AcceptVisitor(empty, tree);
    EXPECT_FALSE(empty.NeedsFlattening());
  }
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(tree, layer);
  QorDB::objins(layer, Box(0, 0, 100, 100, Opaque()));
  QorDB::Path* hidden = Box(0, 0, 100, 100, Opaque(100));
  // 0x800000 lies in the object mask, whose wanted value is 0, so the walk passes over this path
  // despite its opacity of 100.
  hidden->setProperties(0x800000, true);
  QorDB::objins(layer, hidden);
  {
    NeedsFlattenVisitor walk(test, 0x8820000, 0, 0x820000, 0);
    QorDB::AcceptVisitor(walk, tree);
    EXPECT_FALSE(walk.NeedsFlattening());
  }
  // A group whose own paint is opaque is entered; its transparent member
  // is found.
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::addontop(group, Box(0, 0, 100, 100, Opaque(12800)));
  QorDB::objins(layer, group);
  // This constructor takes the predicate's arguments directly instead of a finished NeedsFlatten;
  // the flag arguments stay the same.
  NeedsFlattenVisitor walk(mJob, false, cFlattenAllTransparency, false, false, false, {}, 0x8820000,
                           0, 0x820000, 0);
  QorDB::AcceptVisitor(walk, tree);
  EXPECT_TRUE(walk.NeedsFlattening());
  QorDB::spadel(tree);
}

// These defaults differ from those of BlendFlattenerSettings, for example 150 against 300 for
// resolution and 1 against 5 for noise, so the two cannot stand in for each other.
TEST(FlattenerSettings, DialogDefaults) {
  const FlattenerSettings settings;
  EXPECT_EQ(settings.GetResolution(), 150.0);
  EXPECT_EQ(settings.GetMaximumResolution(), 2400.0);
  EXPECT_EQ(settings.GetNoise(), 1);
  EXPECT_EQ(settings.GetVectorizePictures(), 1);
  EXPECT_EQ(settings.GetUseNoNoiseInterval(), 0);
  // Asserted rather than expected because entry 1 is read below.
  ASSERT_EQ(settings.GetCount(), 2);
  EXPECT_EQ(settings.GetSelectedName(), "ppi");
  EXPECT_EQ(settings.GetEntries()[1].name, "ppcm");
  EXPECT_EQ(settings.GetEntries()[1].value, 1);
}

TEST_F(FlatteningNeedTest, DeleteAllMarksTheVisibleObjects) {
  QorDB::SpatialTree* tree = QorDB::spanew();
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(tree, layer);
  QorDB::Path* shown = Box(0, 0, 100, 100);
  QorDB::Path* hidden = Box(0, 0, 100, 100);
  hidden->setProperties(0x800000, true);
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Path* member = Box(0, 0, 50, 50);
  QorDB::addontop(group, member);
  QorDB::objins(layer, shown);
  QorDB::objins(layer, hidden);
  QorDB::objins(layer, group);
  // The object mask and value come first here, the reverse of NeedsFlattenVisitor, where the layer
  // pair leads.
  VisitorDeleteAll visitor(0x820000, 0, 0x8820000, 0);
  QorDB::AcceptVisitor(visitor, tree);
  constexpr uint32_t kDeleted = 0x20000;
  EXPECT_TRUE(shown->hasProperties(kDeleted, true));
  EXPECT_TRUE(group->hasProperties(kDeleted, true));
  // Marking the group does not end the descent: its member must carry the bit too.
  EXPECT_TRUE(member->hasProperties(kDeleted, true));
  EXPECT_FALSE(hidden->hasProperties(kDeleted, true));
  // The layer is only passed through, so its contents are marked but it is not.
  EXPECT_FALSE(layer->hasProperties(kDeleted, true));
  QorDB::spadel(tree);
}

}  // namespace
