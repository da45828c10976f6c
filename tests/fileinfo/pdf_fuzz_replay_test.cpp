// Replays the PDF fuzz target over truncated and bit-flipped variants of its
// seed files: every variant must come back without a crash, a hang or a leak.

#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadSeed(const std::string& name) {
  return TestSupport::ReadFileBytes(std::filesystem::path(TIVANE_PDF_SEEDS) / name);
}

class PdfFuzzReplay : public testing::TestWithParam<const char*> {};

TEST_P(PdfFuzzReplay, TruncatedVariants) {
  const std::vector<uint8_t> input = ReadSeed(GetParam());
  ASSERT_FALSE(input.empty());
  TestSupport::ReplayTruncations(&LLVMFuzzerTestOneInput, input);
}

// One flipped bit per byte keeps a whole file to a few thousand runs (an
// extraction opens the file and walks every page).
TEST_P(PdfFuzzReplay, BitFlippedVariants) {
  const std::vector<uint8_t> input = ReadSeed(GetParam());
  ASSERT_FALSE(input.empty());
  TestSupport::ReplayOneBitPerByte(&LLVMFuzzerTestOneInput, input);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PdfFuzzReplay,
                         testing::Values("content.pdf", "station.pdf", "separated.pdf"),
                         TestSupport::FixtureTestName);

}  // namespace
