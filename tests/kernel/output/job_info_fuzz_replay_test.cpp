// Replays the job information fuzz target over its seed corpus and over
// truncated and bit-flipped variants of every seed.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Runs the fuzz entry point as a plain unit test, so a crash or non-zero return shows up without a
// fuzzing engine. One test replays the corpus files whole and then through the truncation and
// bit-flip helpers; the other passes documents built in code.
extern "C" int job_info_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "job_info_fuzzer_seed_corpus";
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return seeds;
}

TEST(JobInfoFuzzReplay, SeedsTruncationsAndBitFlips) {
  const auto seeds = Seeds();
  // An empty corpus would let the loop below pass without replaying anything.
  ASSERT_GE(seeds.size(), 3U);
  for (const auto& seed : seeds) {
    EXPECT_EQ(job_info_fuzzer_TestOneInput(seed.data(), seed.size()), 0);
    TestSupport::ReplayTruncations(&job_info_fuzzer_TestOneInput, seed);
    TestSupport::ReplayBitFlips(&job_info_fuzzer_TestOneInput, seed);
  }
}

TEST(JobInfoFuzzReplay, DeepAndOddDocumentsEndTheRead) {
  std::string deep = "\n";
  // 5000 tags of 14 bytes make 70,000 bytes of nesting that is never closed, so the input is both
  // very deep and malformed.
  for (int i = 0; i < 5000; ++i) deep += "<CustomerInfo>";
  const std::string odd =
      "\n<kvs.job.info><TrimAndBleedInfo Bleed=\"x\" TrimTop=\"99999999999\"/>"
      "<CustomerInfo><a><b/></a></CustomerInfo></kvs.job.info>";
  for (const std::string& text : {deep, odd, std::string()}) {
    EXPECT_EQ(
        job_info_fuzzer_TestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        0);
  }
}

}  // namespace
