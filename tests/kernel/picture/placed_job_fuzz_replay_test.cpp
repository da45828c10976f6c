// Replays the fuzz target of placed job files over its seeds and their
// truncated and bit-flipped variants: every variant must come back without
// a crash, a hang or a leak. Seeds above 1 KB (a whole job file) are
// replayed as they are: their variants are the fuzzer's work.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

extern "C" int placed_job_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(PlacedJobFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "placed_job_fuzzer_seed_corpus";
  EXPECT_GE(TestSupport::ReplaySeedCorpus(&placed_job_fuzzer_TestOneInput, corpus, 1024), 6);
}

}  // namespace
