// Replays the screening fuzz target over its seed corpus and over truncated
// and bit-flipped variants of every seed.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int screening_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> ScreeningSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "screening_fuzzer_seed_corpus";
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return seeds;
}

TEST(ScreeningFuzzReplay, SeedsTruncationsAndBitFlips) {
  const auto seeds = ScreeningSeeds();
  ASSERT_GE(seeds.size(), 7U);
  for (const auto& seed : seeds) {
    EXPECT_EQ(screening_fuzzer_TestOneInput(seed.data(), seed.size()), 0);
    TestSupport::ReplayTruncations(&screening_fuzzer_TestOneInput, seed);
    TestSupport::ReplayBitFlips(&screening_fuzzer_TestOneInput, seed);
  }
}

TEST(ScreeningFuzzReplay, LengthsBeyondTheFileEndTheRead) {
  // Older form with a length of 2^31 - 1 and a list whose point count runs
  // past the end: both stop at once.
  const std::vector<uint8_t> old{1, 0x7F, 0xFF, 0xFF, 0xFF, 1};
  EXPECT_EQ(screening_fuzzer_TestOneInput(old.data(), old.size()), 0);
  const std::vector<uint8_t> list{0, 255, 200, 0, 0, 1, 2};
  EXPECT_EQ(screening_fuzzer_TestOneInput(list.data(), list.size()), 0);
  const std::vector<uint8_t> endless{0, 255, 0, 0, 0};
  EXPECT_EQ(screening_fuzzer_TestOneInput(endless.data(), endless.size()), 0);
}

}  // namespace
