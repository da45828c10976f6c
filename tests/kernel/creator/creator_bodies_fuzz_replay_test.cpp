// Replays the creator-bodies fuzz target over its seed corpus (a body of
// every shape, arrow and position kind, older short bodies and an unknown
// id) and over truncated and bit-flipped variants of each seed.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int creator_bodies_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(CreatorBodiesFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                       "creator_bodies_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(creator_bodies_fuzzer_TestOneInput(seed.data(), seed.size()), 0);
    TestSupport::ReplayTruncations(&creator_bodies_fuzzer_TestOneInput, seed);
    TestSupport::ReplayBitFlips(&creator_bodies_fuzzer_TestOneInput, seed);
    ++seeds;
  }
  EXPECT_GE(seeds, 17);
}

}  // namespace
