// Soft masks: the mask bytes of luminosity and alpha masks, the runs a mask
// line cuts an object's spans into, and masked objects rendered.
#include "kernel/render/soft_mask_p.h"

#include "render_test_util.h"

#include <kernel/paint/patterns.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

TEST(SoftMaskBytesTest, LuminosityAndAlpha) {
  struct Case {
    int c, m, y, k;
    int value;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 255}, {100, 100, 100, 100, 55}, {200, 200, 200, 100, 0},
      {0, 0, 0, 255, 0}, {255, 0, 0, 0, 179},      {0, 0, 0, 128, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.c) + " " + std::to_string(c.m) + " " + std::to_string(c.y) + " " +
                 std::to_string(c.k));
    // Equal amounts of c, m and y count once, and k is taken off in full: 255 - 100 - 100 = 55.
    // The third case would give 255 - 200 - 100 = -45 and is held at 0. Cyan alone takes off only
    // about 0.3 of its amount, leaving 179.
    EXPECT_EQ(SC::SoftMask::Luminosity(c.c, c.m, c.y, c.k, false), c.value);
    EXPECT_EQ(SC::SoftMask::Luminosity(c.c, c.m, c.y, c.k, true), 255 - c.value);
  }
  EXPECT_EQ(SC::SoftMask::Alpha(77, false), 77);
  EXPECT_EQ(SC::SoftMask::Alpha(77, true), 178);
}

// Records every piece of span handed to it.
class RecordingGetter final : public SC::PaintGetter {
 public:
  RecordingGetter() : SC::PaintGetter(255, 0) {}
  // Draws nothing and notes the arguments, so the test sees how the mask divides a span without
  // depending on any pixels.
  int Render(const SC::LineContext&, int start, int end, SC::PaintData&, int flags,
             bool uniform) override {
    pieces.emplace_back(start, end, flags, uniform);
    return 0;
  }
  uint8_t* GetValues(SC::ScanConverterData&, int, int, uint8_t* values, uint8_t*, uint8_t*,
                     const uint8_t*, const uint8_t*, const uint8_t*, bool) override {
    return values;
  }
  // In order of arrival: start, end (exclusive), flags and whether the piece is uniform.
  std::vector<std::tuple<int, int, int, bool>> pieces;
};

// Builds masks from groups of objects, paints a cyan rectangle through them and reads back one
// rendered row of the cyan channel.
class SoftMaskTest : public ::testing::Test {
 protected:
  void SetUp() override { mBuilder.ProcessInks(); }

  // A mask of three stretches of one row band: white over [0, 50), black
  // 50 % over [50, 100), nothing beyond.
  uint16_t ThreeStretchMask(int flags, int whiteOpacity = kOpaque) {
    // The group is a sequence of its own, not the page's, so its objects shape the mask without
    // being painted themselves.
    QorDB::Sequence* group = QorDB::gronew();
    const int black = sepgetcmyk(mBuilder.Job(), 3);
    const int cyan = sepgetcmyk(mBuilder.Job(), 0);
    // White is an object with inks at 0 %, which still counts as part of the group. Only this
    // stretch takes the given opacity; the black one stays opaque.
    mBuilder.Rectangle(0, 0, 100, 50,
                       mBuilder.Flat({{cyan, 0}, {black, 0}}, static_cast<uint16_t>(whiteOpacity)),
                       group);
    mBuilder.Rectangle(0, 50, 100, 100, mBuilder.Flat({{black, 50}}), group);
    return masknew(mBuilder.Job(), group, flags);
  }
  uint16_t MaskedCyan(uint16_t mask, uint16_t extra = 0) {
    std::array<uint8_t, 64> values;
    // Tints are in percent, so the 100 set for cyan is full ink and comes out as 255 where the
    // mask lets everything through.
    values.fill(255);
    values[static_cast<size_t>(sepgetcmyk(mBuilder.Job(), 0))] = 100;
    return painewflat(mBuilder.Job(), extra, values.data(), kOpaque, Normal, mask, 0, false);
  }
  std::vector<int> CyanRow(int row) {
    // The area of 100 x 200 units is rendered to 100 rows of 200 pixels, so an index into the row
    // is also a page coordinate. Each call renders afresh and sees objects added or removed since
    // the last one.
    RenderTest::Render render(mBuilder.Job(), {0, 0, 100, 200}, 200, 100);
    return RenderTest::ChannelRows(render, mBuilder.Root(),
                                   sepgetcmyk(mBuilder.Job(), 0))[static_cast<size_t>(row)];
  }

  RenderTest::JobBuilder mBuilder;
};

TEST_F(SoftMaskTest, ALuminosityMaskScalesTheObjectAndKeepsItOutsideTheGroup) {
  mBuilder.Rectangle(0, 0, 100, 200, MaskedCyan(ThreeStretchMask(0)));
  const std::vector<int> row = CyanRow(40);
  EXPECT_EQ(row[10], 255);   // under white
  EXPECT_EQ(row[70], 127);   // under 50 % black: luminosity 127
  EXPECT_EQ(row[150], 255);  // outside the group's objects
}

TEST_F(SoftMaskTest, WithFlagTwoTheObjectIsHiddenOutsideTheGroup) {
  mBuilder.Rectangle(0, 0, 100, 200, MaskedCyan(ThreeStretchMask(2)));
  const std::vector<int> row = CyanRow(40);
  EXPECT_EQ(row[10], 255);
  EXPECT_EQ(row[70], 127);
  EXPECT_EQ(row[150], 0);
}

TEST_F(SoftMaskTest, AnInvertedMaskWithFlagTwo) {
  // Inversion turns 255 into 0 and 127 into 128, but the area outside the group is not inverted:
  // flag 2 keeps it at 0.
  mBuilder.Rectangle(0, 0, 100, 200, MaskedCyan(ThreeStretchMask(2 | 4)));
  const std::vector<int> row = CyanRow(40);
  EXPECT_EQ(row[10], 0);
  EXPECT_EQ(row[70], 128);
  EXPECT_EQ(row[150], 0);
}

TEST_F(SoftMaskTest, AnAlphaMaskIsTheGroupsAlpha) {
  QorDB::Path* plain =
      mBuilder.Rectangle(0, 0, 100, 200, MaskedCyan(ThreeStretchMask(8, kOpaque / 2)));
  std::vector<int> row = CyanRow(40);
  EXPECT_EQ(row[10], 128);  // the white stretch at half opacity
  EXPECT_EQ(row[70], 255);  // the opaque black stretch
  EXPECT_EQ(row[150], 255);
  // The first object has to go before the second is added, or both would be painted and the row
  // would show their combination.
  QorDB::objrem(plain);
  // The inverted alphas are 255 - 128 = 127 and 255 - 255 = 0. Without flag 2 the outside stays at
  // 255, inverted or not.
  mBuilder.Rectangle(0, 0, 100, 200, MaskedCyan(ThreeStretchMask(8 | 4, kOpaque / 2)));
  row = CyanRow(40);
  EXPECT_EQ(row[10], 127);
  EXPECT_EQ(row[70], 0);
  EXPECT_EQ(row[150], 255);
}

// A black vignette from none at the left to full at the right as the mask
// fades the object out from left to right.
TEST_F(SoftMaskTest, AVignetteMaskFadesTheObject) {
  QorDB::Sequence* group = QorDB::gronew();
  std::array<uint8_t, 64> start;
  start.fill(255);
  const int black = sepgetcmyk(mBuilder.Job(), 3);
  start[static_cast<size_t>(black)] = 0;
  std::array<uint8_t, 64> end = start;
  end[static_cast<size_t>(black)] = 100;
  mBuilder.Rectangle(0, 0, 100, 200,
                     painewlincir(mBuilder.Job(), kPaintLinear, 0, start.data(), end.data(), 0, 0,
                                  0, 200, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0),
                     group);
  mBuilder.Rectangle(0, 0, 100, 200, MaskedCyan(masknew(mBuilder.Job(), group, 0)));
  const std::vector<int> row = CyanRow(40);
  EXPECT_GE(row[0], 250);
  EXPECT_NEAR(row[100], 127, 3);
  EXPECT_LE(row[199], 5);
  // The tolerances above allow for the steps of the vignette; this check adds that no pixel is
  // stronger than its left neighbour.
  for (size_t x = 1; x < row.size(); ++x) EXPECT_LE(row[x], row[x - 1]) << x;
}

// A span over the three stretches reaches the getter as three pieces: the
// uniform white run keeps the flags, the partial one adds 8 (and 16 with
// alpha-is-shape), the run outside the group keeps them.
TEST_F(SoftMaskTest, ASpanIsCutAtTheMasksRuns) {
  for (const bool alphaIsShape : {false, true}) {
    SCOPED_TRACE(alphaIsShape);
    const uint16_t number = MaskedCyan(ThreeStretchMask(0), alphaIsShape ? kPaintAlphaIsShape : 0);
    RenderTest::Render render(mBuilder.Job(), {0, 0, 100, 200}, 200, 100);
    auto impl = render.Impl(nullptr);
    SC::LineComposer composer(impl->GetChannelCount(), false, false);
    // The mask is evaluated for the converter's current line, so the converter is first moved on
    // to a row inside the group's band.
    for (int i = 0; i < 41; ++i) ASSERT_TRUE(impl->NextLine(composer));
    paityp* paint = paipoi(mBuilder.Job(), number);
    // No object on the page carries this paint, so its rectangle is filled in by hand, as rows 0
    // to 100 and then columns 0 to 200, unlike the argument order of Rectangle. The temporary
    // array lives until the end of the statement, long enough for the copy.
    std::copy_n(std::array<int32_t, 4>{0, 100, 0, 200}.data(), 4, paint->userect);
    SC::PaintDataRecord record;
    record.paint = paint;
    record.scanData = impl.get();
    record.line = impl->GetBackdropLine().get();
    const auto mask = SC::SoftMask::Create(record);
    ASSERT_NE(mask, nullptr);
    RecordingGetter getter;
    auto engine = SC::CreatePaintData(record, mask);
    const SC::LineContext context{*impl, *impl->GetBackdropLine(), 0, composer, false};
    mask->RenderMasked(getter, context, 20, 130, *engine, 1, true);
    const int partial = alphaIsShape ? 1 | 8 | 16 : 1 | 8;
    // The pieces adjoin and together cover the whole span from 20 to 130. They stay uniform
    // because the mask has one value within each.
    const std::vector<std::tuple<int, int, int, bool>> expected = {
        {20, 50, 1, true}, {50, 100, partial, true}, {100, 130, 1, true}};
    EXPECT_EQ(getter.pieces, expected);
    EXPECT_EQ(mask->Line()[70], 127);
    // Column 10 lies left of the span, so the mask's line is filled beyond the part that was asked
    // for.
    EXPECT_EQ(mask->Line()[10], 255);
  }
}

}  // namespace
