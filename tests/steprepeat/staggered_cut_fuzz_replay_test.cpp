// Replays the staggered-cut fuzz target over its seed corpus and the damaged
// variants of its small seeds: every input must come back without a crash,
// a hang or a leak, and leave no job behind.
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <kernel/job/jobstr.h>

#include <gtest/gtest.h>

#include <filesystem>

extern "C" int staggered_cut_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(StaggeredCutFuzzReplayTest, SeedsAndDamagedVariantsComeBack) {
  const std::filesystem::path seeds =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "staggered_cut_fuzzer_seed_corpus";
  // Only the guide seed is small enough for variants.
  EXPECT_GE(TestSupport::ReplaySeedCorpus(staggered_cut_fuzzer_TestOneInput, seeds, 22), 6);
  EXPECT_EQ(jobGetFirstJob(), nullptr);
}

}  // namespace
