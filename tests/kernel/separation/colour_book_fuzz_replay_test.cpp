// Replays the colour-book fuzz target over its seed corpus and over
// truncated and bit-flipped variants of its small seeds: every variant must
// come back without a crash, a hang or a leak.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::filesystem::path Corpus() {
  return std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "colour_book_fuzzer_seed_corpus";
}

std::vector<uint8_t> Seed(const std::string& name) {
  std::ifstream in(Corpus() / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ColourBookFuzzReplay, SeedCorpus) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Corpus())) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
    ++seeds;
  }
  EXPECT_GE(seeds, 5);
}

class ColourBookVariants : public ::testing::TestWithParam<const char*> {};

TEST_P(ColourBookVariants, Truncated) {
  const std::vector<uint8_t> input = Seed(GetParam());
  ASSERT_GT(input.size(), 20U);
  TestSupport::ReplayTruncations(&LLVMFuzzerTestOneInput, input);
}

TEST_P(ColourBookVariants, BitFlipped) {
  const std::vector<uint8_t> input = Seed(GetParam());
  ASSERT_GT(input.size(), 20U);
  TestSupport::ReplayBitFlips(&LLVMFuzzerTestOneInput, input);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ColourBookVariants,
                         ::testing::Values("colour_book", "enciphered",
                                           "ink_table", "rgb_only_table"));

}  // namespace
