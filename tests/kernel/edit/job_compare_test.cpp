// Comparing two jobs: the settings, the aligned common area of two borders
// and the difference rows of report modes 0 to 2, against the rules written
// out here.
#include <kernel/edit/job_compare.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using BoxesTest::Rect;

TEST(JobCompareTest, SettingsKeepTheirSevenValues) {
  const DifferenceSettings defaults;
  EXPECT_EQ(defaults.reportMode, 0);
  EXPECT_EQ(defaults.box, 0);
  EXPECT_EQ(defaults.resolution, 300);
  EXPECT_EQ(defaults.deleteMatchingFiles, 1);
  EXPECT_EQ(defaults.makeDifferenceJob, 1);
  EXPECT_EQ(defaults.verticalAlignment, 2);
  EXPECT_EQ(defaults.horizontalAlignment, 2);
  DifferenceSettings copy;
  copy = DifferenceSettings(3, 4, 150, false, true, 1, 5);
  EXPECT_EQ(copy.reportMode, 3);
  EXPECT_EQ(copy.box, 4);
  EXPECT_EQ(copy.resolution, 150);
  EXPECT_EQ(copy.deleteMatchingFiles, 0);
  EXPECT_EQ(copy.makeDifferenceJob, 1);
  EXPECT_EQ(copy.verticalAlignment, 1);
  EXPECT_EQ(copy.horizontalAlignment, 5);
}

TEST(JobCompareTest, AlignBoxesPlacesTheCommonSizeInEachBorder) {
  // 100 x 60 and 40 x 80 (height x width): the common size is 40 x 60.
  const Rect first{0, 0, 100, 60};
  const Rect second{1000, 2000, 1040, 2080};
  struct Case {
    int alignment;
    Rect first, second;
  };
  const Case cases[] = {
      {1, {0, 0, 40, 60}, {1000, 2000, 1040, 2060}},
      {2, {30, 0, 70, 60}, {1000, 2010, 1040, 2070}},  // (lo + hi) / 2 - size / 2
      {3, {60, 0, 100, 60}, {1000, 2020, 1040, 2080}},
      {7, {60, 0, 100, 60}, {1000, 2020, 1040, 2080}},
  };
  for (const Case& c : cases) {
    const DifferenceSettings settings(0, 0, 300, true, true, c.alignment, c.alignment);
    Rect a{}, b{};
    settings.AlignBoxes(first, second, a, b);
    EXPECT_EQ(a, c.first) << c.alignment;
    EXPECT_EQ(b, c.second) << c.alignment;
  }
  // Odd sizes round down in integer division.
  const DifferenceSettings centre;
  Rect a{}, b{};
  centre.AlignBoxes(Rect{0, 0, 11, 11}, Rect{0, 0, 4, 4}, a, b);
  EXPECT_EQ(a, (Rect{3, 3, 7, 7}));
  EXPECT_EQ(b, (Rect{0, 0, 4, 4}));
}

TEST(JobCompareTest, DifferenceRowsFollowTheirModes) {
  // Two interleaved lines of 2 bytes a pixel; the pair compares byte 1 of
  // each.
  const int as[] = {0, 10, 10, 10, 200, 0, 255, 7, 7};
  const int bs[] = {0, 11, 12, 9, 0, 200, 0, 7, 255};
  const int n = static_cast<int>(std::size(as));
  std::vector<uint8_t> a(static_cast<std::size_t>(2 * n), 99), b(a);
  for (int x = 0; x < n; ++x) {
    a[static_cast<std::size_t>(2 * x + 1)] = static_cast<uint8_t>(as[x]);
    b[static_cast<std::size_t>(2 * x + 1)] = static_cast<uint8_t>(bs[x]);
  }
  std::vector<uint8_t> grey(static_cast<std::size_t>(n));
  const int64_t differing =
      TivaneLib::DifferenceRow(a.data(), 2, 1, b.data(), 2, 1, n, grey.data());
  int64_t expectedCount = 0;
  for (int x = 0; x < n; ++x) {
    const int d = as[x] - bs[x];
    expectedCount += d != 0;
    const int expected = d == 0 ? 128 : 127 - static_cast<int>(std::floor(d / 2.0));
    EXPECT_EQ(grey[static_cast<std::size_t>(x)], expected) << x;
  }
  EXPECT_EQ(differing, expectedCount);
  // b higher by 1 and 2: written as 128, still counted.
  EXPECT_EQ(grey[1], 128);
  EXPECT_EQ(grey[2], 128);
  EXPECT_EQ(differing, 7);
  EXPECT_EQ(TivaneLib::DifferenceRow(a.data(), 2, 1, b.data(), 2, 1, n, nullptr), 7);

  // Mode 1: the bytes exclusive-or'ed, four a pixel.
  const uint8_t c1[8] = {0x00, 0xFF, 0x0F, 0x55, 1, 2, 3, 4};
  const uint8_t c2[8] = {0x00, 0x0F, 0xF0, 0x55, 1, 3, 3, 0};
  uint8_t x[8] = {};
  TivaneLib::DifferenceXorRow(c1, c2, 2, x);
  EXPECT_EQ(std::vector<uint8_t>(x, x + 8),
            (std::vector<uint8_t>{0x00, 0xF0, 0xFF, 0x00, 0, 1, 0, 4}));

  // Mode 2: ceil(9 / 8) = 2 bytes, the most significant bit first; pixels
  // 1, 2, 3, 4, 5, 6 and 8 differ.
  uint8_t bits[2] = {0xFF, 0xFF};
  TivaneLib::DifferenceBitRow(a.data(), 2, 1, b.data(), 2, 1, n, bits);
  EXPECT_EQ(bits[0], 0x81);  // 1000 0001: pixels 0 and 7 agree
  EXPECT_EQ(bits[1], 0x7F);  // pixel 8 differs, the unused bits stay set
}

TEST(JobCompareTest, SeparationFilterPassesItsSet) {
  DifSeparationFilter filter;
  filter.Add(3);
  filter.Add(7);
  EXPECT_TRUE(filter.Pass(3));
  EXPECT_TRUE(filter.Pass(7));
  EXPECT_FALSE(filter.Pass(0));
  EXPECT_FALSE(filter.Pass(-1));
  EXPECT_FALSE(filter.PassesAll());
}

}  // namespace
