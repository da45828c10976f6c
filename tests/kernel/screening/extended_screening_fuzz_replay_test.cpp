// Replays the extended-screen fuzz target over its seed corpus and over
// truncated and bit-flipped variants of every seed.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The target is linked in by its plain C name, so this declaration must match its definition
// exactly.
extern "C" int extended_screening_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(ExtendedScreeningFuzzReplay, SeedsTruncationsAndBitFlips) {
  const std::filesystem::path corpus = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                       "extended_screening_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being parsed as a
    // function declaration.
    const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // The seed runs unchanged first, so a failure here is not due to an altered byte.
    EXPECT_EQ(extended_screening_fuzzer_TestOneInput(seed.data(), seed.size()), 0);
    TestSupport::ReplayTruncations(&extended_screening_fuzzer_TestOneInput, seed);
    TestSupport::ReplayBitFlips(&extended_screening_fuzzer_TestOneInput, seed);
    ++seeds;
  }
  // Without this check an almost empty corpus folder would let the test pass after replaying next
  // to nothing.
  EXPECT_GE(seeds, 2);
}

}  // namespace
