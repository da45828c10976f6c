// Replays the LW vectorising fuzz target over its seeds (rectangles, a ring,
// a row whose lengths do not add up) and their truncated and bit-flipped
// variants.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

extern "C" int vectorize_lw_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(VectorizeLwFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "vectorize_lw_fuzzer_seed_corpus";
  EXPECT_GE(TestSupport::ReplaySeedCorpus(&vectorize_lw_fuzzer_TestOneInput, corpus, 300), 4);
}

}  // namespace
