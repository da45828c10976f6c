// Replays the render fuzz target over its seed corpus and over a bounded
// sample of truncated and bit-flipped variants of every seed.
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

extern "C" int render_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

// Each variant opens a job and renders it twice, so only a sample of
// lengths and bytes is replayed: the head of the file, where the header and
// the first block lengths are, and positions spread over the rest; fewer
// under AddressSanitizer, where each costs some ten times more.
std::vector<size_t> RenderFuzzPositions(size_t count) {
  const size_t head = TestSupport::kSampledReplay ? 6 : 48;
  const size_t spread = TestSupport::kSampledReplay ? 6 : 48;
  std::vector<size_t> positions;
  for (size_t at = 0; at < count && at < head; ++at) positions.push_back(at);
  for (size_t i = 1; count > head && i <= spread; ++i) {
    positions.push_back(head + i * (count - head - 1) / spread);
  }
  return positions;
}

TEST(RenderFuzzReplay, SeedsTruncationsAndBitFlips) {
  const std::filesystem::path folder =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "render_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::vector<uint8_t> seed = TestSupport::ReadFileBytes(entry.path());
    ASSERT_FALSE(seed.empty()) << entry.path();
    ++seeds;
    EXPECT_EQ(render_fuzzer_TestOneInput(seed.data(), seed.size()), 0);
    for (size_t length : RenderFuzzPositions(seed.size())) {
      EXPECT_EQ(render_fuzzer_TestOneInput(seed.data(), length), 0)
          << entry.path() << " length " << length;
    }
    for (size_t at : RenderFuzzPositions(seed.size())) {
      std::vector<uint8_t> variant = seed;
      variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << (at % 8)));
      EXPECT_EQ(render_fuzzer_TestOneInput(variant.data(), variant.size()), 0)
          << entry.path() << " byte " << at;
    }
  }
  EXPECT_GE(seeds, 2);
}

}  // namespace
