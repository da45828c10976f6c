// Replays the fuzz target of the edits that replace stroked paths over its
// seed corpus and their truncated and bit-flipped variants: every command
// sequence must run without a crash, a read of a freed object or a leak.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

extern "C" int stroke_edits_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(StrokeEditsFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "stroke_edits_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::vector<uint8_t> seed = TestSupport::ReadFileBytes(entry.path());
    EXPECT_EQ(stroke_edits_fuzzer_TestOneInput(seed.data(), seed.size()), 0) << entry.path();
    TestSupport::ReplayTruncations(&stroke_edits_fuzzer_TestOneInput, seed);
    // The sanitizer build flips the bits of the paste seed only.
    if (entry.path().filename() == "paste_stroked" || !TestSupport::kSampledReplay) {
      TestSupport::ReplayBitFlips(&stroke_edits_fuzzer_TestOneInput, seed);
    }
    ++seeds;
  }
  EXPECT_GE(seeds, 5);
}

}  // namespace
