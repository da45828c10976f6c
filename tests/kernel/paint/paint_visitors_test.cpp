// Paint visitors: transparency search, used paints, white soft masks,
// barcode repair, technical inks and hidden invisible objects.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/paint/paint_visitors.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/separation_parameters.h>

#include <objectdb/list.h>
#include <objectdb/placement.h>

#include <memory>

namespace {

using namespace PaintTest;

// Builds small object trees under mRoot, outside the job's own objects, and sends one visitor over
// each. The paints and masks live in the tables of mJob, so a visitor gets the job to look up what
// a paint number means. Visitors gather their result while they walk, which is why the tests make
// a new one for each walk.
class PaintVisitorsTest : public PaintJobTest {
 protected:
  void SetUp() override {
    PaintJobTest::SetUp();
    mRoot.reset(QorDB::mulnew(0));
  }
  // The list owns the path; the pointer returned is for later checks and lives as long as the
  // tree.
  QorDB::Path* Add(QorDB::List* list, uint16_t paint) {
    QorDB::Path* path = Box(0, 0, 100, 100, paint);
    QorDB::objins(list, path);
    return path;
  }
  QorDB::Sequence* Group(QorDB::List* list, uint16_t paint) {
    QorDB::Sequence* group = QorDB::gronew();
    group->setPaint(paint);
    QorDB::objins(list, group);
    return group;
  }
  // A soft mask whose group holds paths of the given paints.
  uint16_t Mask(std::initializer_list<uint16_t> paints, int flags = 0) {
    // The boxes lie on top of each other, so masks made here differ in their paints, their number
    // of objects and their flags, not in their area.
    QorDB::Sequence* group = QorDB::gronew();
    for (uint16_t p : paints) QorDB::objins(group, Box(0, 0, 10, 10, p));
    return masknew(mJob, group, flags);
  }
  std::unique_ptr<QorDB::Sequence> mRoot;
};

TEST_F(PaintVisitorsTest, TransparentGroupStopsTheSearch) {
  const uint16_t half = Flat(Only({{mCyan, 50}}), 12800);
  QorDB::Sequence* group = Group(mRoot.get(), half);
  // Group and child carry the same transparent paint, so the group alone already settles the
  // answer.
  Add(group, half);
  FindPDFTransparenciesVisitor visitor(mJob, 0x20000, 0, 0x20000, 0);
  QorDB::AcceptVisitor(visitor, mRoot.get());
  EXPECT_TRUE(visitor.FoundTransparencies());

  // A knockout flag alone is no transparency; a transparent path inside an
  // opaque group is found.
  std::unique_ptr<QorDB::Sequence> other(QorDB::mulnew(0));
  // The group paint is paint 0 with the knockout flag added, so nothing but the flag sets it apart
  // from an ordinary group.
  QorDB::Sequence* opaque = Group(other.get(), paintAdjustExtraflag(mJob, 0, kPaintKnockout));
  Add(opaque, Flat(Only({{mCyan, 50}})));
  FindPDFTransparenciesVisitor none(mJob, 0x20000, 0, 0x20000, 0);
  QorDB::AcceptVisitor(none, other.get());
  EXPECT_FALSE(none.FoundTransparencies());
  // The transparent path comes second, after an opaque one, so the walk has to go on past a child
  // without transparency.
  Add(opaque, half);
  FindPDFTransparenciesVisitor found(mJob, 0x20000, 0, 0x20000, 0);
  QorDB::AcceptVisitor(found, other.get());
  EXPECT_TRUE(found.FoundTransparencies());
}

TEST_F(PaintVisitorsTest, UsedPaintsInsideAndOutsideSoftMasks) {
  // This paint hangs on no object of the tree; a walk meets it just by entering the soft mask of
  // `outer`. Its presence in a set therefore tells whether masks were followed and who collected
  // their paints.
  const uint16_t inMask = Flat(Only({{mSpot, 10}}));
  const uint16_t mask = Mask({inMask});
  const uint16_t outer = paintAdjustSoftMask(mJob, Flat(Only({{mCyan, 20}})), mask);
  Add(mRoot.get(), outer);
  Add(mRoot.get(), 0);  // paint 0 is never collected
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t mapped = painewmap(mJob, 0, 0, geometry, kOpaque, Normal, kNoSoftMask, 0);
  Add(mRoot.get(), mapped);

  GetUsedPaintsSoftMaskVisitor child(mJob, 0x20000, 0, static_cast<paiflag>(kAnyPaintKind));
  // With a child visitor the paints are split: `split` keeps those of the tree, and what lies
  // inside a mask goes to `child`.
  GetUsedPaintsVisitor split(mJob, 0x20000, 0, &child, 0x8820000, 0,
                             static_cast<paiflag>(kAnyPaintKind));
  QorDB::AcceptVisitor(split, mRoot.get());
  EXPECT_EQ(split.GetUsedPaintsSet(), (std::set<int>{outer, mapped}));
  EXPECT_EQ(child.GetUsedPaintsSet(), (std::set<int>{inMask}));

  // Without a child visitor the paints inside masks land in the same set as those of the tree.
  GetUsedPaintsVisitor both(mJob, 0x20000, 0, nullptr, 0x8820000, 0,
                            static_cast<paiflag>(kAnyPaintKind));
  QorDB::AcceptVisitor(both, mRoot.get());
  EXPECT_EQ(both.GetUsedPaintsSet(), (std::set<int>{outer, mapped, inMask}));

  // The last argument selects the kind of paint. `outer` and `inMask` are flat paints, so of the
  // three just the mapped one remains.
  GetUsedPaintsVisitor mappedOnly(mJob, 0x20000, 0, nullptr, 0x8820000, 0, kPaintMapped);
  QorDB::AcceptVisitor(mappedOnly, mRoot.get());
  EXPECT_EQ(mappedOnly.GetUsedPaintsSet(), (std::set<int>{mapped}));
}

TEST_F(PaintVisitorsTest, SelfNamingSoftMaskEndsTheInnerWalk) {
  // The mask's only object uses the mask itself.
  QorDB::Sequence* group = QorDB::gronew();
  // The mask has no number until masknew has run, so the object starts with a plain paint and is
  // given the mask afterwards.
  QorDB::Path* inner = Box(0, 0, 10, 10, Flat(Only({{mSpot, 10}})));
  QorDB::objins(group, inner);
  const uint16_t mask = masknew(mJob, group, 0);
  inner->setPaint(paintAdjustSoftMask(mJob, inner->getPaint(), mask));
  Add(mRoot.get(), paintAdjustSoftMask(mJob, Flat(Only({{mCyan, 20}})), mask));
  GetUsedPaintsVisitor visitor(mJob, 0x20000, 0, nullptr, 0x8820000, 0,
                               static_cast<paiflag>(kAnyPaintKind));
  QorDB::AcceptVisitor(visitor, mRoot.get());
  // The two paints are the cyan one of the tree and the spot one inside the mask, both naming the
  // mask. The second leads back into the mask being walked, so without a stop the walk would not
  // return.
  EXPECT_EQ(visitor.GetUsedPaintsSet().size(), 2u);
}

TEST_F(PaintVisitorsTest, WhiteSoftMasksAreRemovedAndCounted) {
  // Both objects count as white: paint 0 and a flat paint with cyan at 0 %.
  const uint16_t white = Mask({0, Flat(Only({{mCyan, 0}}))});
  // The content is white again, but flag 2 is set, and that keeps the mask in place.
  const uint16_t flagged = Mask({0}, 2);
  // Made with patnew because masknew answers an empty group with 10000, which would mean no mask
  // at all. A mask without objects is not taken for a white one.
  const uint16_t empty = patnew(mJob, QorDB::gronew(), 10, 0, 0, 10, 0);
  // White in colour but with a reduced opacity, so the mask does not count as white.
  const uint16_t halfOpaque = Mask({Flat(Only({{mCyan, 0}}), 12800)});
  const uint16_t base = Flat(Only({{mCyan, 40}}));
  QorDB::Path* a = Add(mRoot.get(), paintAdjustSoftMask(mJob, base, white));
  QorDB::Path* b = Add(mRoot.get(), paintAdjustSoftMask(mJob, base, white));
  QorDB::Path* c = Add(mRoot.get(), paintAdjustSoftMask(mJob, base, flagged));
  QorDB::Path* d = Add(mRoot.get(), paintAdjustSoftMask(mJob, base, empty));
  QorDB::Path* e = Add(mRoot.get(), paintAdjustSoftMask(mJob, base, halfOpaque));
  RemoveWhiteSoftmasksVisitor visitor(mJob);
  QorDB::AcceptVisitor(visitor, mRoot.get());
  // The count goes by objects and not by masks: `a` and `b` share one mask and give 2.
  EXPECT_EQ(visitor.GetCount(), 2);
  // Taking the mask away leads back to the number of the unmasked paint, so comparing numbers is
  // enough here.
  EXPECT_EQ(a->getPaint(), base);
  EXPECT_EQ(b->getPaint(), base);
  for (QorDB::Path* kept : {c, d, e}) EXPECT_NE(kept->getPaint(), base);
}

TEST_F(PaintVisitorsTest, BarcodePaintRepair) {
  QorDB::Sequence* plain = Group(mRoot.get(), 0);
  Add(plain, 0);
  Add(plain, 10000);
  // Paints 0 and 10000 alone give nothing to repair; it takes the path of paint 1 added below to
  // make the barcode fixable.
  TivaneLib::BarcodePaintInspector onlyPlain;
  QorDB::AcceptVisitor(onlyPlain, plain);
  EXPECT_FALSE(onlyPlain.BarcodeIsFixable());

  QorDB::Path* black = Add(plain, 1);
  TivaneLib::BarcodePaintInspector mixed;
  QorDB::AcceptVisitor(mixed, plain);
  ASSERT_TRUE(mixed.BarcodeIsFixable());
  // The fixer runs after the inspector has agreed. It turns paint 0 into paint 6 and leaves 10000
  // and 1 as they are.
  TivaneLib::BarcodePaintFixer fixer;
  QorDB::AcceptVisitor(fixer, plain);
  std::vector<int> paints;
  // Siblings come in the order of insertion, so the list compares position by position with the
  // paints added above.
  for (QorDB::Object* o = plain->getHeader(); o; o = o->getNext()) paints.push_back(o->getPaint());
  EXPECT_EQ(paints, (std::vector<int>{6, 10000, 1}));
  EXPECT_EQ(black->getPaint(), 1);
}

TEST_F(PaintVisitorsTest, TechnicalInksAndSelfNamingPatterns) {
  const int technical = TivaneLib::AddSeparation(mJob, "Cut", -360.0F, 0, 0, 0, 0);
  ASSERT_GE(technical, 0);
  markSeparationAsTechnical(mJob, technical, true);
  ASSERT_TRUE(separationIsTechnical(mJob, technical));
  // One entry per separation slot; the six separations of the job are marked as used, the other 58
  // stay 0.
  std::vector<int> usage(64, 0);
  for (int s : {mCyan, mMagenta, mYellow, mBlack, mSpot, technical}) usage[s] = 1;
  SetSeparationUsage(mJob, usage);

  struct Case {
    Values8 values;
    int expected;
  };
  // Result 1 is a technical ink painted alone. Cyan at 0 % still counts as painted, so the second
  // case gives 3. In the third the technical slot holds 255, not painted, so 0 % cyan is left and
  // the result is 0, as for the plain cyan of the fourth.
  const Case cases[] = {
      {Only({{technical, 50}}), 1},
      {Only({{technical, 50}, {mCyan, 0}}), 3},
      {Only({{technical, 255}, {mCyan, 0}}), 0},
      {Only({{mCyan, 50}}), 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QorDB::Sequence> root(QorDB::mulnew(0));
    Add(root.get(), Flat(c.values));
    TivaneLib::CheckTechnicalSeparations visitor(mJob, 0x20000, 0, 0x20000, 0);
    QorDB::AcceptVisitor(visitor, root.get());
    EXPECT_EQ(visitor.ResultCode(), c.expected) << &c - cases;
  }

  // A pattern whose object is painted with the pattern itself.
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Path* inside = Box(0, 0, 10, 10, Flat(Only({{technical, 50}})));
  QorDB::objins(group, inside);
  const uint16_t pattern = patnew(mJob, group, 100, 0, 0, 100, 0);
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t patternPaint =
      painewpat(mJob, 0, pattern, geometry, 0, kOpaque, Normal, kNoSoftMask, 0);
  // The pattern refers to the group itself and not to a copy, so an object inserted after patnew
  // belongs to the pattern too. It has to come this late because its paint needs the pattern
  // number.
  QorDB::objins(group, Box(0, 0, 10, 10, patternPaint));
  std::unique_ptr<QorDB::Sequence> root(QorDB::mulnew(0));
  Add(root.get(), patternPaint);
  TivaneLib::CheckTechnicalSeparations visitor(mJob, 0x20000, 0, 0x20000, 0);
  QorDB::AcceptVisitor(visitor, root.get());
  // The 1 comes from the box with the technical ink. The box naming the pattern adds nothing, but
  // it must not send the visitor round for ever.
  EXPECT_EQ(visitor.ResultCode(), 1);
}

TEST_F(PaintVisitorsTest, HiddenInvisibleObjectsAreRestored) {
  // Paint 2 stands for an object that shows nothing; 5 % cyan below is little, but visible.
  QorDB::Path* unpainted = Add(mRoot.get(), 2);
  QorDB::Path* painted = Add(mRoot.get(), Flat(Only({{mCyan, 5}})));
  // Objects of paints met before are judged as the first ones.
  QorDB::Path* paintedToo = Add(mRoot.get(), painted->getPaint());
  QorDB::Path* unpaintedToo = Add(mRoot.get(), 2);
  HideInvisibleObjectsVisitor visitor(mJob, 0x820000, 0, 0x8820000, 0);
  QorDB::AcceptVisitor(visitor, mRoot.get());
  // Hiding means setting the deleted property; the objects stay in the tree, so these pointers
  // remain valid.
  EXPECT_TRUE(unpainted->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_TRUE(unpaintedToo->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_FALSE(painted->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_FALSE(paintedToo->hasProperties(QorDB::kPropDeleted, true));
  // The visitor remembers what it hid, so restoring has to go through the same visitor while the
  // objects still exist.
  visitor.RestoreHiddenObjects();
  EXPECT_FALSE(unpainted->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_FALSE(unpaintedToo->hasProperties(QorDB::kPropDeleted, true));
}

}  // namespace
