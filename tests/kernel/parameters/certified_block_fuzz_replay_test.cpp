// Replays the certified-block fuzz target over its seed corpus and over
// truncated and bit-flipped variants of a block with history and sessions.

#include "tests/kernel/parameters/parameter_test_util.h"
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

// Runs the fuzz target as an ordinary test, calling its entry point directly with bytes held in
// memory. Corpus files go in unchanged and must each return 0; the damaged inputs are derived from
// one seed that holds both history and sessions, and go through the shared replay helpers.
extern "C" int certified_block_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> CertifiedSeed() {
  return TestParameters::ReadAll(std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                 "certified_block_fuzzer_seed_corpus" / "history_and_session");
}

TEST(CertifiedBlockFuzzReplay, SeedCorpus) {
  const std::filesystem::path corpus = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                       "certified_block_fuzzer_seed_corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const auto bytes = TestParameters::ReadAll(entry.path());
    EXPECT_EQ(certified_block_fuzzer_TestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
    ++files;
  }
  // Without this count an empty corpus directory would pass, as the loop would never call the
  // target.
  EXPECT_GE(files, 4);
}

TEST(CertifiedBlockFuzzReplay, TruncatedAndBitFlippedVariants) {
  const std::vector<uint8_t> input = CertifiedSeed();
  // Stops before the variants if the seed is missing or too short to give meaningful ones.
  ASSERT_GT(input.size(), 60u);
  TestSupport::ReplayTruncations(&certified_block_fuzzer_TestOneInput, input);
  TestSupport::ReplayBitFlips(&certified_block_fuzzer_TestOneInput, input);
}

}  // namespace
