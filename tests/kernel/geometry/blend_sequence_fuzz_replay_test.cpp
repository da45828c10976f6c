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
    // Each input builds a job of its own: the sanitizer build replays the
    // variants of the richest seed only (groups, a mask section and its
    // content), the Release build the truncations of every seed too.
    const bool richest = entry.path().filename() == "mask_section";
    if (richest || !TestSupport::kSampledReplay) {
      TestSupport::ReplayTruncations(&blend_sequence_fuzzer_TestOneInput, seed);
    }
    if (richest) TestSupport::ReplayBitFlips(&blend_sequence_fuzzer_TestOneInput, seed);
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

}  // namespace
