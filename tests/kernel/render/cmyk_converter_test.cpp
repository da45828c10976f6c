/*
 * Checks how separation bytes become packed CMYK lines, from the mixing of a single pixel to a
 * converter running over a job, then the down-sampler and the coverage sums used for oversampling.
 * Inks are mixed as transmissions, 255 for bare paper and 0 for full ink, and become output bytes,
 * negated or reversed, only at the end. The converter tests paint a job and read lines until null
 * comes back. The down-sampler tests read a synthetic stream instead, whose values can be worked
 * out by hand. Coverage is summed over the rows of a pixel first and scaled to bytes afterwards.
 */
#include <kernel/render/cmyk_converter.h>

#include "kernel/render/cmyk_converter_p.h"
#include "render_test_util.h"

#include <kernel/render/oversampling.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using RenderTest::JobBuilder;
using RenderTest::Render;
using Node = SC::SeparationTable::ColorNode;
using Bytes = std::array<uint8_t, 4>;

// The index selects the byte of the pixel that the entry reads. The order of painting is the
// entry's place in the vector, so the two may differ, as in the last mixing case.
Node Entry(int index, Bytes cmyk, bool opaque) {
  Node node;
  node.index = index;
  for (std::size_t c = 0; c < 4; ++c) node.cmyk[c] = cmyk[c];
  node.opaque = opaque;
  return node;
}

// ---- Mixing one pixel ------------------------------------------------------------------

TEST(CmykMixTest, ABlackEntryAtFullValueInAllThreeByteOrders) {
  const std::vector<Node> entries{Entry(0, {0, 0, 0, 255}, false)};
  const uint8_t pixel[] = {255};
  // Gives 255, 255, 255, 0. Plain output is 255 minus these values, negated output the values
  // themselves, and the little-endian flag reverses the four bytes.
  const Bytes t = SC::MixTransmissions(entries, pixel);
  EXPECT_EQ(SC::CmykOutputBytes(t, false, false), (Bytes{0, 0, 0, 255}));
  EXPECT_EQ(SC::CmykOutputBytes(t, true, false), (Bytes{255, 255, 255, 0}));
  EXPECT_EQ(SC::CmykOutputBytes(t, false, true), (Bytes{255, 0, 0, 0}));  // K Y M C
  EXPECT_EQ(SC::CmykOutputBytes(t, true, true), (Bytes{0, 255, 255, 255}));
}

// A transparent entry scales what is there: cyan at 128 leaves 255 - 128 = 127, and a second one
// 127 * 127 / 255 = 63. An opaque entry moves all four channels toward its own colour, including
// those it has no ink in, which is why opaque white brings back bare paper. A zero byte leaves the
// pixel alone even for an opaque entry.
TEST(CmykMixTest, TransparentEntriesMultiplyOpaqueOnesReplace) {
  struct Case {
    const char* name;
    std::vector<Node> entries;
    std::vector<uint8_t> pixel;
    Bytes transmissions;
  };
  const Case cases[] = {
      {"two transparent cyans at 128: 127 then 63",
       {Entry(0, {255, 0, 0, 0}, false), Entry(1, {255, 0, 0, 0}, false)},
       {128, 128},
       {63, 255, 255, 255}},
      {"a zero byte skips its entry",
       {Entry(0, {255, 0, 0, 0}, false), Entry(1, {0, 255, 0, 0}, true)},
       {0, 0},
       {255, 255, 255, 255}},
      {"opaque white over a mixture resets to paper",
       {Entry(0, {255, 255, 0, 0}, false), Entry(1, {0, 0, 255, 255}, true),
        Entry(2, {0, 0, 0, 0}, true)},
       {255, 255, 255},
       {255, 255, 255, 255}},
      {"opaque half way moves toward the entry's colour",
       {Entry(1, {0, 0, 0, 255}, false), Entry(0, {255, 0, 0, 0}, true)},
       {128, 255},
       // cyan: 255 + (0 - 255) * 128 / 255 = 127 (truncated toward zero);
       // black, 0 after the first entry: 0 + (255 - 0) * 128 / 255 = 128
       {127, 255, 255, 128}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SC::MixTransmissions(c.entries, c.pixel.data()), c.transmissions) << c.name;
  }
  // The cyan ink byte of the first case.
  EXPECT_EQ(SC::CmykOutputBytes(SC::MixTransmissions(cases[0].entries, cases[0].pixel.data()), false,
                          false)[0],
            192);
}

// ---- The converter over a job ----------------------------------------------------------

class CmykConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBuilder.ProcessInks();
    mBlack = mBuilder.Flat({{sepgetcmyk(mBuilder.Job(), 3), 100}});
  }
  // Renders a window of 10 rows and 20 columns at one pixel per unit, so that job coordinates can
  // be used as pixel positions.
  std::vector<std::vector<uint8_t>> Lines(bool negate, bool littleEndian) {
    Render render(mBuilder.Job(), {0, 0, 10, 20}, 20, 10);
    render.options->Set("NegateSeparations", negate ? 1 : 0);
    render.options->Set("LittleEndian", littleEndian ? 1 : 0);
    auto converter = SC::CmykConverterFactory(render.environment, render.table, render.window,
                                              mBuilder.Root(), render.options, render.cache);
    EXPECT_EQ(converter->GetWidth(), 20);
    EXPECT_EQ(converter->GetHeight(), 10);
    EXPECT_EQ(converter->GetPlanes(), 4);
    // 20 pixels of 4 bytes; the copy loop below relies on it.
    EXPECT_EQ(converter->GetPitch(), 80);
    EXPECT_EQ(converter->GetRectangle(), render.window);
    // Lines are copied out, so the comparison does not depend on how long the converter's pointer
    // stays valid.
    std::vector<std::vector<uint8_t>> lines;
    while (const uint8_t* line = converter->GetLine()) lines.emplace_back(line, line + 80);
    return lines;
  }
  // There is no range check: x must be below 20 for these lines.
  static Bytes Pixel(const std::vector<uint8_t>& line, int x) {
    return {line[4 * x], line[4 * x + 1], line[4 * x + 2], line[4 * x + 3]};
  }

  JobBuilder mBuilder;
  uint16_t mBlack = 0;
};

TEST_F(CmykConverterTest, ABlackBoxOnEmptyPaperInEveryByteOrder) {
  // Top, left, bottom, right, with the last two exclusive: rows 2 and 3, columns 5 to 7.
  mBuilder.Rectangle(2, 5, 4, 8, mBlack);
  struct Case {
    bool negate, littleEndian;
    Bytes ink, paper;
  };
  // Negation turns paper into 255 as well as inverting the ink. Byte order shows only in the ink,
  // as the four paper bytes are equal.
  for (const Case& c : {Case{false, false, {0, 0, 0, 255}, {0, 0, 0, 0}},
                        Case{true, false, {255, 255, 255, 0}, {255, 255, 255, 255}},
                        Case{false, true, {255, 0, 0, 0}, {0, 0, 0, 0}}}) {
    const auto lines = Lines(c.negate, c.littleEndian);
    ASSERT_EQ(lines.size(), 10u);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool inside = y >= 2 && y < 4 && x >= 5 && x < 8;
        EXPECT_EQ(Pixel(lines[y], x), inside ? c.ink : c.paper)
            << "negate " << c.negate << " little " << c.littleEndian << " at " << x << "," << y;
      }
    }
  }
}

// ---- The down-sampler ------------------------------------------------------------------

// An inner stream of (2W + 1) x (2H + 1) pixels of four bytes made by a function.
class PatternStream final : public SC::ComStyleRefCountedImpl<SC::ConverterStream> {
 public:
  // The value comes from a plain function pointer, so a lambda passed here cannot capture
  // anything.
  PatternStream(int width, int height, uint8_t (*value)(int x, int y, int j))
      : mWidth(width), mHeight(height), mValue(value) {}
  // Environment, table and options are empty pointers, so these tests also show that the
  // down-sampler works without them.
  SC::SP<SC::Environment> GetEnvironment() const override { return {}; }
  SC::SP<SC::SeparationTable> GetSeparationTable() const override { return {}; }
  SC::SP<SC::Options> GetOptions() const override { return {}; }
  QorSys::tn_rectangle<int> GetRectangle() const override { return {0, 0, mHeight, mWidth}; }
  int GetCurrentLine() const override { return mLine; }
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  int GetPlanes() const override { return 4; }
  int GetPitch() const override { return 4 * mWidth; }
  int GetLines() const override { return mHeight; }
  // May move past the end; GetLineInto compares with >= and then reports that no line is left.
  void SkipLines(int lines) override { mLine += lines; }
  // The destination must hold 4 * mWidth bytes. At the end it is left untouched and the line count
  // does not move.
  bool GetLineInto(uint8_t* destination) override {
    if (mLine >= mHeight) return false;
    for (int x = 0; x < mWidth; ++x) {
      for (int j = 0; j < 4; ++j) destination[4 * x + j] = mValue(x, mLine, j);
    }
    ++mLine;
    return true;
  }

 private:
  int mWidth, mHeight;
  uint8_t (*mValue)(int, int, int);
  int mLine = 0;
};

TEST(DownSamplerTest, AConstantImageStaysConstant) {
  // An output of W by H needs 2W + 1 by 2H + 1 inner pixels, as neighbouring outputs share a
  // border: 11 by 7 gives 5 by 3. The four channels are 40, 110, 180 and 250. The weights add up
  // to 16, so even 250 must come back exact and not overflow a byte on the way.
  SC::SP<SC::ConverterStream> inner(
      new PatternStream(2 * 5 + 1, 2 * 3 + 1, [](int, int, int j) { return uint8_t(40 + 70 * j); }));
  SC::DownSamplerRgbConverter down(inner, {}, {});
  EXPECT_EQ(down.GetWidth(), 5);
  EXPECT_EQ(down.GetHeight(), 3);
  EXPECT_EQ(down.GetPitch(), 20);
  for (int y = 0; y < 3; ++y) {
    const uint8_t* line = down.GetLine();
    ASSERT_NE(line, nullptr);
    for (int x = 0; x < 5; ++x) {
      for (int j = 0; j < 4; ++j) EXPECT_EQ(line[4 * x + j], 40 + 70 * j);
    }
  }
  EXPECT_EQ(down.GetLine(), nullptr);
}

TEST(DownSamplerTest, WeightsOneTwoOneOverOverlappingRows) {
  // Inner value = 16 * inner line: output line y averages inner lines
  // 2y, 2y + 1, 2y + 2 with weights 1 2 1, i.e. 16 * (2y + 1); the shared
  // row is read once.
  SC::SP<SC::ConverterStream> inner(
      new PatternStream(5, 7, [](int, int y, int) { return uint8_t(16 * y); }));
  SC::DownSamplerRgbConverter down(inner, {}, {});
  for (int y = 0; y < 3; ++y) {
    const uint8_t* line = down.GetLine();
    ASSERT_NE(line, nullptr);
    // For y = 0 the inner lines are 0, 16 and 32: (0 + 2 * 16 + 32) / 4 = 16.
    EXPECT_EQ(line[0], 16 * (2 * y + 1)) << y;
    EXPECT_EQ(line[7], 16 * (2 * y + 1)) << y;
  }
  // And across a line: 1 2 1 of 0, 10, 20 gives 10 (+8 >> 4 rounding).
  SC::SP<SC::ConverterStream> ramp(
      new PatternStream(3, 3, [](int x, int, int) { return uint8_t(10 * x); }));
  SC::DownSamplerRgbConverter across(ramp, {}, {});
  const uint8_t* line = across.GetLine();
  ASSERT_NE(line, nullptr);
  // The three rows are equal, so the sum is 4 * (0 + 2 * 10 + 20) = 160, and (160 + 8) >> 4 = 10.
  EXPECT_EQ(line[0], 10);
}

// ---- Coverage --------------------------------------------------------------------------

TEST(CoverageTest, SixteenBitSumsStayExactBeyondFifteen) {
  // A full pixel sums to n * n: 225 at 15 still fits a byte, 256 at 16 does not.
  for (int n : {2, 3, 15, 16, 20}) {
    const int w = 2 * n;
    std::vector<uint8_t> flags(static_cast<std::size_t>(w), 1);
    // Clears the first n / 2 flags of the second pixel, rounded down for odd n. With n = 3 one of
    // three is cleared, leaving 3 * 2 = 6 of 9, or about 170 as a byte.
    for (int i = n; i < n + n / 2; ++i) flags[static_cast<std::size_t>(i)] = 0;
    std::vector<uint16_t> sums(2, 0);
    for (int row = 0; row < n; ++row) AccumulateCoverage(sums, flags.data(), w, 1, n);
    EXPECT_EQ(sums[0], n * n) << n;
    EXPECT_EQ(sums[1], n * (n - n / 2)) << n;
    std::vector<uint8_t> out(2);
    NormalizeCoverage(out.data(), sums, n);
    // The 16.16 reciprocal of n x n truncates: within one level of full.
    EXPECT_NEAR(out[0], 255, 1) << n;
    EXPECT_NEAR(out[1], 255.0 * (n - n / 2) / n, 1.0) << n;
  }
}

TEST(CoverageTest, WithoutOversamplingFlagsBecomeFullBytes) {
  const uint8_t flags[] = {1, 0, 1};
  // The sums start at 7 to show that without oversampling they are overwritten. With a larger n
  // the calls add up, so the sums have to start at zero.
  std::vector<uint16_t> sums(3, 7);
  AccumulateCoverage(sums, flags, 3, 1, 1);
  EXPECT_EQ(sums, (std::vector<uint16_t>{1, 0, 1}));
  std::vector<uint8_t> out(3);
  NormalizeCoverage(out.data(), sums, 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 0, 255}));
  // With n = 2 a full pixel is 4. A sum of 2 is 127.5 of 255 and comes out as 128.
  NormalizeCoverage(out.data(), std::vector<uint16_t>{4, 2, 0}, 2);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 128, 0}));
}

TEST(CoverageTest, AverageSamplesOfNineTimesTwoHundred) {
  // The sum of 3 by 3 samples of 200 is 1800, too large for a byte; dividing by 9 must give back
  // exactly 200.
  std::vector<int32_t> sums{9 * 200};
  uint8_t out = 0;
  AverageSamples(&out, sums, 3);
  EXPECT_EQ(out, 200);
}

}  // namespace
