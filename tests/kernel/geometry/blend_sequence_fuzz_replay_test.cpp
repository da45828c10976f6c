// Replays the paint-blender fuzz target over its seed corpus and their
// truncated and bit-flipped variants: every sequence must combine without a
// crash, a hang or a leak.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int blend_sequence_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(BlendSequenceFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                       "blend_sequence_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    EXPECT_EQ(blend_sequence_fuzzer_TestOneInput(seed.data(), seed.size()), 0) << entry.path();
    TestSupport::ReplayTruncations(&blend_sequence_fuzzer_TestOneInput, seed);
    // Every bit flipped in the richest seed (groups, a mask section and its
    // content) only: each input builds a job of its own.
    if (entry.path().filename() == "mask_section") {
      TestSupport::ReplayBitFlips(&blend_sequence_fuzzer_TestOneInput, seed);
    }
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

}  // namespace
