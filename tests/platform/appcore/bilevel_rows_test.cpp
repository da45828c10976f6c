// One-bit rows against a plain pixel-by-pixel oracle.

#include <appcore/bilevel_rows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The runs of black pixels written out pixel by pixel.
std::vector<int32_t> PlainRuns(const std::vector<bool>& black) {
  std::vector<int32_t> runs;
  const int count = static_cast<int>(black.size());
  for (int x = 0; x < count;) {
    if (!black[static_cast<size_t>(x)]) {
      ++x;
      continue;
    }
    runs.push_back(x);
    while (x < count && black[static_cast<size_t>(x)]) ++x;
    runs.push_back(x);
  }
  runs.push_back(TivaneCore::kBilevelRunsEnd);
  return runs;
}

TEST(BilevelRowsTest, GreyToBitsToRunsMatchesThePlainRuns) {
  std::mt19937 random(7);
  // Widths around byte boundaries; long even stretches take the byte path.
  for (int count : {0, 1, 7, 8, 9, 16, 17, 63, 64, 200}) {
    for (int density : {0, 10, 50, 90, 100}) {
      std::vector<uint8_t> grey(static_cast<size_t>(count));
      std::vector<bool> black(static_cast<size_t>(count));
      for (int x = 0; x < count; ++x) {
        // Stretches of one colour, so that whole bytes occur.
        const bool on = static_cast<int>(random() % 100) < density;
        const int value =
            on ? 128 + static_cast<int>(random() % 128) : static_cast<int>(random() % 128);
        grey[static_cast<size_t>(x)] = static_cast<uint8_t>(value);
        black[static_cast<size_t>(x)] = on;
      }
      std::vector<uint8_t> bits((static_cast<size_t>(count) + 7) / 8 + 1, 0xAA);
      TivaneCore::graytobw(grey.data(), bits.data(), count);
      if (count % 8 != 0) {
        EXPECT_EQ(bits[static_cast<size_t>(count) / 8] & (0xFF >> (count % 8)), 0)
            << "bits past the row are cleared";
      }
      EXPECT_EQ(bits.back(), 0xAA) << "nothing past the row is written";
      std::vector<int32_t> runs = {1, 2, 3};
      TivaneCore::bwtorun(bits.data(), count, runs);
      EXPECT_EQ(runs, PlainRuns(black)) << count << " pixels, density " << density;
    }
  }
  // Hand-made: 0b1100'0001, 0b1000'0000 over 10 pixels.
  const uint8_t bits[] = {0xC1, 0x80};
  std::vector<int32_t> runs;
  TivaneCore::bwtorun(bits, 10, runs);
  EXPECT_EQ(runs, (std::vector<int32_t>{0, 2, 7, 9, TivaneCore::kBilevelRunsEnd}));
}

}  // namespace
