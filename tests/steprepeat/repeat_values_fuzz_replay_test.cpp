// Replays the repeat-values fuzz target over its seed corpus and damaged
// variants of a valid record: every variant must come back without a crash,
// a hang or a leak, and leave no job behind.
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <kernel/job/jobstr.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

extern "C" int repeat_values_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

std::filesystem::path RepeatValuesSeeds() {
  return std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
         "repeat_values_fuzzer_seed_corpus";
}

int RepeatValuesJobCount() {
  int count = 0;
  for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j)) ++count;
  return count;
}

TEST(RepeatValuesFuzzReplayTest, SeedsRunAndLeaveNoJob) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(RepeatValuesSeeds())) {
    const std::vector<uint8_t> bytes = TestSupport::ReadFileBytes(entry.path());
    repeat_values_fuzzer_TestOneInput(bytes.data(), bytes.size());
    EXPECT_EQ(RepeatValuesJobCount(), 0) << entry.path();
    ++seeds;
  }
  EXPECT_GE(seeds, 6);
}

TEST(RepeatValuesFuzzReplayTest, DamagedRecordsComeBack) {
  const std::vector<uint8_t> grid = TestSupport::ReadFileBytes(RepeatValuesSeeds() / "grid");
  ASSERT_FALSE(grid.empty());
  TestSupport::ReplayTruncations(repeat_values_fuzzer_TestOneInput, grid);
  TestSupport::ReplayOneBitPerByte(repeat_values_fuzzer_TestOneInput, grid);
  EXPECT_EQ(RepeatValuesJobCount(), 0);
}

}  // namespace
