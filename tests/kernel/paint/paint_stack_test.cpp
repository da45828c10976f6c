// Paint value classes and paint stacks: luminance, colour and paint styles,
// derived colours, analysis, ordering, walks and used separations.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/paint/paint_stack.h>
#include <kernel/paint/paint_values.h>

namespace {

using namespace PaintTest;

// Exercises the value classes for colours and paints, and the stacks built from them. A colour
// holds separation values, a paint wraps a paint number in a job, and a stack records paints
// together with the begin and end marks of groups and masks. A stack is filled first; SetRegion
// then runs the analysis that GetAnalysedPaint reports, and a later AddPaint makes that result
// void. Ordering, used separations, solidity and visitors are all answered from the recorded
// sequence.
class PaintValuesTest : public PaintJobTest {
 protected:
  QorColor Color(std::initializer_list<std::pair<int, int>> slotValues) {
    return QorColor(mJob, Only(slotValues).data());
  }
  // Sets the five separations the tests use; the other slots stay at 255, not painted.
  Values8 AllDisplayed(int value) const {
    Values8 v = Filled(255);
    for (int s : {mCyan, mMagenta, mYellow, mBlack, mSpot}) v[s] = static_cast<uint8_t>(value);
    return v;
  }
};

TEST_F(PaintValuesTest, Luminance) {
  // The typed zero selects the constructor that takes a colour number; a bare 0 could also be read
  // as a null pointer to values.
  EXPECT_FLOAT_EQ(QorColor(mJob, uint16_t{0}).GetLuminance(), 1.0F);
  EXPECT_FLOAT_EQ(Color({{mBlack, 100}}).GetLuminance(), 0.0F);
  // Full cyan takes 0.3 off the luminance, while full black takes all of it.
  EXPECT_FLOAT_EQ(Color({{mCyan, 100}}).GetLuminance(), 0.7F);
}

TEST_F(PaintValuesTest, ColorStyles) {
  EXPECT_EQ(QorColor(mJob, uint16_t{0}).GetColorStyle(0.85F, 0.2F), 1);
  EXPECT_EQ(QorColor(mJob, uint16_t{1}).GetColorStyle(0.85F, 0.2F), 8);
  EXPECT_EQ(QorColor(mJob, uint16_t{2}).GetColorStyle(0.85F, 0.2F), 80);
  // 90 % everywhere: rich black in a job with a black process separation.
  EXPECT_EQ(QorColor(mJob, AllDisplayed(90).data()).GetColorStyle(0.85F, 0.2F), 6);

  // The same in a job of two spot inks.
  jobstr* spots = jobnew(false);
  ASSERT_NE(spots, nullptr);
  const int a = TivaneLib::AddSeparation(spots, "Spot A", -360.0F, 0, 50, 100, 0);
  const int b = TivaneLib::AddSeparation(spots, "Spot B", -360.0F, 100, 0, 50, 0);
  Values8 v = Filled(255);
  v[a] = 90;
  v[b] = 90;
  // The same 90 % gives 48 here and 6 above, so the style depends on the separations of the job
  // and not on the values alone.
  EXPECT_EQ(QorColor(spots, v.data()).GetColorStyle(0.85F, 0.2F), 48);

  EXPECT_EQ(Color({{mBlack, 90}, {mCyan, 10}}).GetColorStyle(0.85F, 0.2F), 2);
  EXPECT_EQ(Color({{mCyan, 40}}).GetColorStyle(0.85F, 0.2F), 0);
}

TEST_F(PaintValuesTest, DerivedColors) {
  // Values are kept in 1/256 of a percent, which lets an average fall between whole percents: 7808
  // / 256 = 30.5.
  const QorColor average = QorColor::CreateAverageColor(Color({{mCyan, 30}, {mBlack, 30}}),
                                                        Color({{mCyan, 31}}));
  EXPECT_EQ(average.GetValues()[mCyan], 7808);            // (7680 + 7936) >> 1
  EXPECT_TRUE(average.IsOverprint(mBlack));               // 30 % and not painted
  // A colour rebuilt from these values gets the same number, so neither the half percent nor the
  // unpainted black is lost on the way.
  EXPECT_EQ(average.GetColorID(), QorColor(mJob, average.GetValues()).GetColorID());

  const QorColor keepAway = QorColor::CreateKeepAwayColor(Color({{mCyan, 40}, {mBlack, 60}}));
  // Cyan stays painted but at 0, which clears it, while black keeps its 60 %.
  EXPECT_EQ(keepAway.GetValues()[mCyan], 0);
  EXPECT_EQ(keepAway.GetValues()[mBlack], 60 * 256);

  const QorColor plain = Color({{mCyan, 40}});
  EXPECT_EQ(QorColor::CreatePlainColor(plain).GetColorID(), plain.GetColorID());
}

TEST_F(PaintValuesTest, PaintStylesAndMasks) {
  // Fixed paint 5 has opacity 0, fixed paint 0 has full opacity.
  EXPECT_TRUE(IsTransparentPaint(QorPaint(mJob, 5)));
  EXPECT_FALSE(IsTransparentPaint(QorPaint(mJob, 0)));
  const QorPaint flat(Color({{mCyan, 40}}));
  EXPECT_EQ(flat.GetType(), kPaintFlat);
  EXPECT_EQ(flat.GetOpacityMaskFlags(), 1u);
  EXPECT_EQ(flat.GetOpacityMask(), nullptr);
  // The zero is the colour style of 40 % cyan; the paint style combines the kind with it.
  EXPECT_EQ(flat.GetPaintStyle(0.85F, 0.2F), kPaintStyleFlat | 0);
  // 9999 is one of the flag numbers and names no paint.
  EXPECT_EQ(QorPaint(mJob, 9999).GetPaintStyle(0.85F, 0.2F), 0);
  // A soft mask that names no mask gives none and the flags 1.
  const QorPaint masked(mJob, paintAdjustSoftMask(mJob, flat.GetPaintID(), 4321));
  EXPECT_TRUE(masked.HasOpacityMask());
  EXPECT_EQ(masked.GetOpacityMask(), nullptr);
  EXPECT_EQ(masked.GetOpacityMaskFlags(), 1u);
  // Removing the mask leads back to the number of the flat paint, because equal records share one
  // number in the job's table.
  EXPECT_EQ(masked.ClearOpacityMask(), flat);
  const QorPaint multiply(mJob, paintAdjustBlendMode(mJob, flat.GetPaintID(), Multiply));
  // The paint splits in two: the transparency part is an empty paint carrying the blend mode, and
  // the cleared part is the plain flat paint.
  EXPECT_EQ(multiply.GetTransparency().GetType(), kPaintEmpty);
  EXPECT_EQ(multiply.GetTransparency().GetBlendMode(), Multiply);
  EXPECT_EQ(multiply.ClearTransparency(), flat);
}

class PaintStackTest : public PaintValuesTest {
 protected:
  // The cell holds a single 50 % cyan box, and the geometry has unit scale, 10000 along both axes.
  QorPaint Pattern() {
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::objins(group, Box(0, 0, 100, 100, Flat(Only({{mCyan, 50}}))));
    const uint16_t pattern = patnew(mJob, group, 100, 0, 0, 100, 0);
    const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
    return QorPaint(mJob, painewpat(mJob, 0, pattern, geometry, 0, kOpaque, Normal, kNoSoftMask, 0));
  }
};

TEST_F(PaintStackTest, AnalysisAndStyles) {
  const QorPaint flat(Color({{mCyan, 40}}));
  QorPaintStack one(mJob, nullptr, flat.GetPaintID());
  one.SetRegion(kDefaultAnalysisRect);
  // A single opaque flat paint needs no new record: the analysis answers its own number.
  EXPECT_EQ(one.GetAnalysedPaint(), flat.GetPaintID());
  EXPECT_EQ(one.GetSimplifiedPaint(), flat);

  QorPaintStack empty(mJob, nullptr);
  EXPECT_EQ(empty.GetPaintStyle(0.85F, 0.2F), 0x1000001);
  EXPECT_EQ(empty.GetTopPaint().GetPaintID(), 0);
  EXPECT_EQ(empty.GetPaintCount(), 0);

  QorPaintStack grouped(mJob, nullptr);
  grouped.BeginBlendGroup(QorPaint(mJob, 3));
  grouped.AddPaint(Pattern());
  grouped.EndBlendGroup();
  EXPECT_EQ(grouped.GetPaintStyle(0.85F, 0.2F), 0x2000400);
  EXPECT_EQ(grouped.GetAnalysedPaint(), -1);  // no analysis needed
  // The paint given to BeginBlendGroup is not counted, just the pattern inside the group.
  EXPECT_EQ(grouped.GetPaintCount(), 1);

  // Adding after an analysis analyses again.
  const QorPaint second(Color({{mMagenta, 70}}));
  one.AddPaint(second);
  // The earlier result described the stack without the new paint, so it is dropped until SetRegion
  // runs again.
  EXPECT_EQ(one.GetAnalysedPaint(), -1);
  one.SetRegion(kDefaultAnalysisRect);
  EXPECT_GE(one.GetAnalysedPaint(), 0);
  EXPECT_EQ(one.GetTopPaint(), second);
}

TEST_F(PaintStackTest, OrderingIgnoresTinyLuminanceDifferences) {
  QorPaintStack half(mJob, nullptr, QorPaint(Color({{mBlack, 50}})).GetPaintID());
  QorPaintStack nearly(mJob, nullptr, QorPaint(Color({{mMagenta, 80}, {mYellow, 25}})).GetPaintID());
  // Magenta weighs 0.59 and yellow 0.11: 1 - 0.8·0.59 - 0.25·0.11 = 0.5005, against 0.5 for half
  // black. This check makes sure that the two really differ before they are expected to compare as
  // equal.
  ASSERT_NEAR(nearly.GetLuminance(kDefaultAnalysisRect), 0.5005F, 1e-5F);
  EXPECT_FALSE(half < nearly);
  EXPECT_FALSE(nearly < half);
  QorPaintStack dark(mJob, nullptr, QorPaint(Color({{mBlack, 90}})).GetPaintID());
  // 90 % black leaves 0.1, well clear of the tolerance, and the darker stack sorts first.
  EXPECT_TRUE(dark < half);
  EXPECT_FALSE(half < dark);
}

TEST_F(PaintStackTest, UsedSeparationsAndSolidity) {
  for (BlendMode mode : {Multiply, Difference}) {
    QorPaintStack stack(mJob, nullptr);
    stack.BeginBlendGroup(QorPaint(mJob, paintAdjustBlendMode(mJob, 3, mode)));
    stack.AddPaint(QorPaint(Color({{mCyan, 40}})));
    stack.EndBlendGroup();
    const QorColor used = GetUsedSeparations(stack);
    // Under Difference an ink that is not painted still inverts the backdrop, so all process
    // separations count as used. Multiply leaves such inks alone.
    const bool all = mode == Difference;
    // Use is reported as a full 100 %, whatever the painted value; cyan was painted at 40 %.
    EXPECT_EQ(used.GetValues()[mCyan], 100 * 256) << mode;
    for (int s : {mMagenta, mYellow, mBlack}) {
      EXPECT_EQ(used.GetValues()[s], all ? 100 * 256 : 0) << mode << " " << s;
    }
    EXPECT_EQ(used.GetValues()[mSpot], 0);
    EXPECT_TRUE(IsSolidPaint(stack));
  }

  // The mask of a masked part is not counted; a vignette is not solid.
  QorPaintStack masked(mJob, nullptr);
  masked.BeginOpacityMask();
  masked.BeginBlendGroup(QorPaint(mJob, 3));
  masked.AddPaint(QorPaint(Color({{mYellow, 20}})));
  masked.EndBlendGroup();
  QorPaintStack mask(mJob, nullptr);
  mask.BeginBlendGroup(QorPaint(mJob, 3));
  mask.AddPaint(QorPaint(Color({{mSpot, 20}})));
  mask.AddPaint(QorPaint(mJob, painewlincir(mJob, kPaintLinear, 0, Only({{mCyan, 0}}).data(),
                                            Only({{mCyan, 100}}).data(), 0, 0, 100, 0, 0, 0, 0,
                                            kOpaque, Normal, kNoSoftMask, 0)));
  mask.EndBlendGroup();
  // The mask is a stack of its own, built apart and handed over when the masked part ends.
  masked.EndOpacityMask(mask);
  const QorColor used = GetUsedSeparations(masked);
  EXPECT_EQ(used.GetValues()[mYellow], 100 * 256);
  EXPECT_EQ(used.GetValues()[mSpot], 0);
  // The content is plain yellow, so the answer comes from the mask with its vignette, although the
  // mask's separations are not counted above.
  EXPECT_FALSE(IsSolidPaint(masked));
}

TEST_F(PaintStackTest, UnmatchedEndsStopTheWalk) {
  // Each begin method answers true, so the visitor never turns a group away and just the marks in
  // the stack can end the walk early.
  struct Counter : QorPaintStackVisitor {
    int paints = 0;
    void VisitPaint(const QorPaint&) override { ++paints; }
    bool BeginBlendGroup(const QorPaint&) override { return true; }
    void EndBlendGroup() override {}
    void BeginOpacityMask(bool& a, bool& b) override { a = b = true; }
    void EndOpacityMask() override {}
    bool BeginContentGroup(const QorPaint&) override { return true; }
    void EndContentGroup() override {}
    bool BeginMaskGroup(const QorPaint&) override { return true; }
    void EndMaskGroup() override {}
  };
  QorPaintStack stack(mJob, nullptr, 0);
  stack.EndBlendGroup();  // unmatched
  stack.AddPaint(QorPaint(mJob, 1));
  Counter counter;
  stack.Accept(counter);
  // Paint 0 from the constructor is visited; the walk stops at the stray end, before paint 1.
  EXPECT_EQ(counter.paints, 1);

  QorPaintStack open(mJob, nullptr);
  open.BeginBlendGroup(QorPaint(mJob, 3));
  open.AddPaint(QorPaint(mJob, 1));  // never closed
  Counter inside;
  open.Accept(inside);
  // A group left open is still entered, and the walk ends with the stack.
  EXPECT_EQ(inside.paints, 1);
}

}  // namespace
