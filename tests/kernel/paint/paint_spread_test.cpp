// Spread paints: outer and inner spread paints of flat, vignette and pattern
// paints; screens given to the selected objects.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/job/layers.h>
#include <kernel/paint/paint_screen_edit.h>
#include <kernel/paint/paint_spread.h>
#include <kernel/paint/patterns.h>

#include <objectdb/list.h>

#include <appcore/edit_history.h>

namespace {

using namespace PaintTest;

// Derives spread paints from flat, vignette and pattern paints, then gives a new screen to
// selected objects. paisprout and paisprins split a paint by its values: separations painted at 0
// % go to the inner spread, the others to the outer one. The results are paint numbers, so the
// tests look up the record and compare its colour values. The screen tests build a layer, select
// one object and check the copy that modifyScreen leaves behind the original.
class PaintSpreadTest : public PaintJobTest {};

TEST_F(PaintSpreadTest, OuterAndInnerSpreadOfAFlatPaint) {
  const uint16_t paint = Flat(Only({{mCyan, 40}, {mMagenta, 0}}));

  const uint16_t out = paisprout(mJob, paint, false);
  // The 0 % magenta is dropped, so the outer spread does not clear magenta from what lies below.
  EXPECT_EQ(Seps(mJob, paipoi(mJob, out)->col), Only({{mCyan, 40}}));
  EXPECT_EQ(GetBlendMode(mJob, out), Normal);

  const uint16_t darkened = paisprout(mJob, paint, true);
  // Under Darken a 0 % value cannot lighten the backdrop, so magenta may stay in the paint.
  EXPECT_EQ(Seps(mJob, paipoi(mJob, darkened)->col), Only({{mCyan, 40}, {mMagenta, 0}}));
  EXPECT_EQ(GetBlendMode(mJob, darkened), Darken);

  const uint16_t in = paisprins(mJob, paint);
  // 0 stands for no inner spread, and it is also a valid paint number whose record could be read
  // by mistake.
  ASSERT_NE(in, 0);
  EXPECT_EQ(Seps(mJob, paipoi(mJob, in)->col), Only({{mMagenta, 0}}));

  Values8 everywhere = Filled(30);
  // No separation is at 0 %, so nothing is left for an inner spread.
  EXPECT_EQ(paisprins(mJob, Flat(everywhere)), 0);
}

TEST_F(PaintSpreadTest, VignettesPatternsAndMissingRecords) {
  const uint16_t vignette = painewlincir(
      mJob, kPaintLinear, 0, Only({{mCyan, 0}, {mMagenta, 0}}).data(),
      Only({{mCyan, 50}, {mMagenta, 0}}).data(), 0, 0, 100, 0, 0, 0, 0, kOpaque, Normal,
      kNoSoftMask, 0);
  const uint16_t out = paisprout(mJob, vignette, false);
  EXPECT_EQ(paifla(mJob, out), kPaintLinear);
  // Magenta is 0 % at both ends and becomes 255, not painted. Cyan is 0 % at the start but 50 % at
  // the end, so it stays with its 0.
  EXPECT_EQ(colsep(mJob, paipoi(mJob, out)->col)[mMagenta], 255);
  EXPECT_EQ(colsep(mJob, paipoi(mJob, out)->col)[mCyan], 0);
  const uint16_t in = paisprins(mJob, vignette);
  EXPECT_EQ(Seps(mJob, paipoi(mJob, in)->col), Only({{mMagenta, 0}}));

  QorDB::Sequence* group = QorDB::gronew();
  const uint16_t pattern = patnew(mJob, group, 100, 0, 0, 100, 0);
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t patternPaint =
      painewpat(mJob, 0, pattern, geometry, 0, kOpaque, Normal, kNoSoftMask, 0);
  // A pattern has no values of its own to split: it serves as its own outer spread and has no
  // inner one.
  EXPECT_EQ(paisprout(mJob, patternPaint, false), patternPaint);
  EXPECT_EQ(paisprins(mJob, patternPaint), 0);
  EXPECT_EQ(paisprout(nullptr, 5, false), 0);
}

}  // namespace

namespace {

using namespace PaintTest;

class ModifyScreenTest : public PaintJobTest {};

TEST_F(ModifyScreenTest, GroupKeepsItsPaintAndPathsTakeTheScreen) {
  QorDB::Layer* layer = laynew(mJob, "Artwork", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  const uint16_t groupPaint = paintAdjustExtraflag(mJob, 3, kPaintKnockout);
  QorDB::Sequence* group = QorDB::gronew();
  group->setPaint(groupPaint);
  QorDB::objins(group, Box(0, 0, 100, 100, Flat(Only({{mCyan, 40}}))));
  QorDB::objins(group, Box(0, 200, 100, 300, Flat(Only({{mMagenta, 40}}))));
  QorDB::objins(layer, group);
  group->setProperties(QorDB::kPropSelected, true);
  QorDB::Path* unselected = Box(500, 500, 600, 600, Flat(Only({{mYellow, 40}})));
  QorDB::objins(layer, unselected);

  ASSERT_NE(mJob->editHistory, nullptr);
  const int entries = mJob->editHistory->NumEntries();
  modifyScreen(mJob, 7);
  modifyScreen(nullptr, 7);  // nothing without a job

  QorDB::Object* copy = group->getNext();
  ASSERT_NE(copy, nullptr);
  // Without an inserted copy the next object would be the unselected path, so the check for null
  // is not enough.
  ASSERT_NE(copy, unselected);
  EXPECT_TRUE(group->hasProperties(QorDB::kPropDeleted, true));  // removed, undoably
  EXPECT_EQ(copy->getPaint(), groupPaint);
  for (QorDB::Object* o = copy->asList()->getHeader(); o; o = o->getNext()) {
    EXPECT_EQ(paintGetScreen(mJob, o->getPaint()), 7);
  }
  EXPECT_NE(paintGetScreen(mJob, unselected->getPaint()), 7);
  // One entry covers the whole group with its members, and the call without a job adds none.
  EXPECT_EQ(mJob->editHistory->NumEntries(), entries + 1);
}

}  // namespace
