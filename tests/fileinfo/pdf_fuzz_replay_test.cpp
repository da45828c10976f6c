// Replays the PDF fuzz target over truncated and bit-flipped variants of its
// seed files: every variant must come back without a crash, a hang or a leak.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int fileinfo_pdf_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadSeed(const std::string& name) {
  return TestSupport::ReadFileBytes(std::filesystem::path(TestSupport::SourceDir()) /
                                    "fuzz/fileinfo_pdf_fuzzer_seed_corpus" / name);
}

// An extraction opens the file, walks every page and renders a preview, a few
// milliseconds each: the variants are a sample spread over the whole file,
// every byte position reached by one seed or another as the stride differs.
constexpr size_t kTruncations = 150;
constexpr size_t kBitFlips = 80;

size_t Stride(size_t size, size_t variants) { return std::max<size_t>(1, size / variants); }

class PdfFuzzReplay : public testing::TestWithParam<const char*> {};

TEST_P(PdfFuzzReplay, TruncatedVariants) {
  const std::vector<uint8_t> input = ReadSeed(GetParam());
  ASSERT_FALSE(input.empty());
  const size_t stride = Stride(input.size(), kTruncations);
  for (size_t length = 0; length <= input.size(); length += stride) {
    EXPECT_EQ(fileinfo_pdf_fuzzer_TestOneInput(input.data(), length), 0) << "length " << length;
  }
  // The end of a file holds its cross-reference table and trailer.
  for (size_t cut = 1; cut < std::min<size_t>(input.size(), 24); ++cut) {
    EXPECT_EQ(fileinfo_pdf_fuzzer_TestOneInput(input.data(), input.size() - cut), 0)
        << "cut " << cut;
  }
}

TEST_P(PdfFuzzReplay, BitFlippedVariants) {
  const std::vector<uint8_t> input = ReadSeed(GetParam());
  ASSERT_FALSE(input.empty());
  const size_t stride = Stride(input.size(), kBitFlips);
  for (size_t at = 0; at < input.size(); at += stride) {
    std::vector<uint8_t> variant = input;
    const int bit = static_cast<int>((at / stride) % 8);
    variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << bit));
    EXPECT_EQ(fileinfo_pdf_fuzzer_TestOneInput(variant.data(), variant.size()), 0)
        << "byte " << at << " bit " << bit;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PdfFuzzReplay,
                         testing::Values("content.pdf", "station.pdf", "separated.pdf"),
                         TestSupport::FixtureTestName);

}  // namespace
