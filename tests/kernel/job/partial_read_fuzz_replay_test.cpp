// Replays the fuzz target of the partial readers of job files over its
// seeds and their truncated and bit-flipped variants: every variant must
// come back without a crash, a hang or a leak. Seeds above 1 KB (a whole
// job file) are replayed as they are: their variants are the fuzzer's work.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int partial_read_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(PartialReadFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "partial_read_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> input = TestJobFile::ReadBytes(entry.path());
    EXPECT_EQ(partial_read_fuzzer_TestOneInput(input.data(), input.size()), 0);
    // The same bytes read by another reader (job ticket, into a job) are
    // replayed once: their variants repeat those of the preview seed.
    const std::string name = entry.path().filename().string();
    const bool sameBytes =
        name.find("ticket") != std::string::npos || name.find("into_job") != std::string::npos;
    if (input.size() <= 1024 && !sameBytes) {
      TestSupport::ReplayTruncations(&partial_read_fuzzer_TestOneInput, input);
      TestSupport::ReplayBitFlips(&partial_read_fuzzer_TestOneInput, input);
    }
    ++seeds;
  }
  EXPECT_GE(seeds, 10);
}

}  // namespace
