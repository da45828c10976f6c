// Replays the trim-and-bleed fuzz target over its seed corpus and damaged
// variants of a seed: every input must come back without a crash, a hang or
// a leak, and leave no job behind.
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <kernel/job/jobstr.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

extern "C" int trim_bleed_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

std::filesystem::path TrimBleedSeeds() {
  return std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "trim_bleed_fuzzer_seed_corpus";
}

bool TrimBleedNoJobLeft() { return jobGetFirstJob() == nullptr; }

TEST(TrimBleedFuzzReplayTest, SeedsRunAndLeaveNoJob) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TrimBleedSeeds())) {
    const std::vector<uint8_t> bytes = TestSupport::ReadFileBytes(entry.path());
    EXPECT_EQ(trim_bleed_fuzzer_TestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
    EXPECT_TRUE(TrimBleedNoJobLeft()) << entry.path();
    ++seeds;
  }
  EXPECT_GE(seeds, 8);
}

TEST(TrimBleedFuzzReplayTest, DamagedInputsComeBack) {
  const std::vector<uint8_t> seed =
      TestSupport::ReadFileBytes(TrimBleedSeeds() / "interactive-replace");
  ASSERT_FALSE(seed.empty());
  TestSupport::ReplayTruncations(trim_bleed_fuzzer_TestOneInput, seed);
  TestSupport::ReplayOneBitPerByte(trim_bleed_fuzzer_TestOneInput, seed);
  EXPECT_TRUE(TrimBleedNoJobLeft());
}

}  // namespace
