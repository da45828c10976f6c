// Replays the comment-scan fuzz target over truncated and bit-flipped
// variants of the fixtures: every variant must come back without a crash, a
// hang or a leak.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int fileinfo_dsc_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadFixture(const std::string& name) {
  return TestSupport::ReadFileBytes(std::filesystem::path(TestSupport::TestDataDir()) / name);
}

class DscFuzzReplay : public testing::TestWithParam<const char*> {};

TEST_P(DscFuzzReplay, TruncatedVariants) {
  const std::vector<uint8_t> input = ReadFixture(GetParam());
  ASSERT_FALSE(input.empty());
  TestSupport::ReplayTruncations(&fileinfo_dsc_fuzzer_TestOneInput, input);
}

TEST_P(DscFuzzReplay, BitFlippedVariants) {
  const std::vector<uint8_t> input = ReadFixture(GetParam());
  ASSERT_FALSE(input.empty());
  TestSupport::ReplayBitFlips(&fileinfo_dsc_fuzzer_TestOneInput, input);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DscFuzzReplay,
                         testing::Values("header.ps", "atend.eps", "nested.ps", "pagesetup.ps",
                                         "dos_header.eps"),
                         TestSupport::FixtureTestName);

}  // namespace
