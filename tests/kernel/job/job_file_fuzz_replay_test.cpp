// Replays the job-file fuzz target over truncated and bit-flipped variants of
// a job file the writer made: every variant must come back without a crash,
// a hang or a leak.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ValidJobFile() {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  borset(job, 20000, 30000);
  setbox(job, 2, {4990000, 4985000, 5010000, 5015000}, true, true, true);
  job->guides[0] = {1, 5000100, 0};
  job->guides[1] = {0, 4995000, 0};
  job->GetBrisardSettings()->settings = "CMYK+OG";
  SaveTivaneFileOptions options;
  options.applicationName = "Tivane Host";
  const auto path = TestJobFile::TempFolder() / "valid.job";
  EXPECT_EQ(TestJobFile::WriteJob(job, path, options, 0, 1, 0), 0);
  jobClose(job);
  auto bytes = TestJobFile::ReadBytes(path);
  std::filesystem::remove_all(path.parent_path());
  return bytes;
}

TEST(JobFileFuzzReplay, TruncatedVariants) {
  const std::vector<uint8_t> input = ValidJobFile();
  ASSERT_GT(input.size(), 36u);
  TestSupport::ReplayTruncations(&LLVMFuzzerTestOneInput, input);
}

TEST(JobFileFuzzReplay, BitFlippedVariants) {
  TestSupport::ReplayBitFlips(&LLVMFuzzerTestOneInput, ValidJobFile());
}

// The seeds of the fuzz target, hand-made damaged files among them.
TEST(JobFileFuzzReplay, SeedCorpusVariants) {
  // The data folder is tests/kernel/job/data; the corpus is in fuzz/.
  const std::filesystem::path root = std::filesystem::path(TestSupport::TestDataDir())
                                         .parent_path()
                                         .parent_path()
                                         .parent_path()
                                         .parent_path();
  const std::filesystem::path corpus = root / "fuzz" / "job_file_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> input = TestJobFile::ReadBytes(entry.path());
    TestSupport::ReplayTruncations(&LLVMFuzzerTestOneInput, input);
    TestSupport::ReplayBitFlips(&LLVMFuzzerTestOneInput, input);
    ++seeds;
  }
  EXPECT_GE(seeds, 3);
}

}  // namespace
