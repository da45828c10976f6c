// Replays the PDF fuzz target over truncated and bit-flipped variants of its
// seed files: every variant must come back without a crash, a hang or a leak.

#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadSeed(const std::string& name) {
  std::ifstream in(std::filesystem::path(TIVANE_PDF_SEEDS) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PdfFuzzReplay : public testing::TestWithParam<const char*> {};

TEST_P(PdfFuzzReplay, TruncatedVariants) {
  const std::vector<uint8_t> input = ReadSeed(GetParam());
  ASSERT_FALSE(input.empty());
  TestSupport::ReplayTruncations(&LLVMFuzzerTestOneInput, input);
}

// One flipped bit per byte, the bit moving along with the byte: every byte
// of the file is damaged once while a whole file stays a few thousand runs
// (an extraction opens the file and walks every page).
TEST_P(PdfFuzzReplay, BitFlippedVariants) {
  const std::vector<uint8_t> input = ReadSeed(GetParam());
  ASSERT_FALSE(input.empty());
  for (size_t at = 0; at < input.size(); ++at) {
    std::vector<uint8_t> variant = input;
    const int bit = static_cast<int>(at % 8);
    variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << bit));
    EXPECT_EQ(LLVMFuzzerTestOneInput(variant.data(), variant.size()), 0)
        << "byte " << at << " bit " << bit;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PdfFuzzReplay,
                         testing::Values("content.pdf", "station.pdf", "separated.pdf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
