// Replays the text-records fuzz target over its seed corpus with every
// truncation and one damaged bit per byte: every variant must come back
// without a crash, a hang or a leak.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_fonts.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int text_records_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(TextRecordsFuzzReplay, SeedCorpusVariants) {
  TestSupport::UseTestFonts();
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "text_records_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    EXPECT_EQ(text_records_fuzzer_TestOneInput(seed.data(), seed.size()), 0) << entry.path();
    TestSupport::ReplayTruncations(&text_records_fuzzer_TestOneInput, seed);
    // Outlines cost: one damaged bit per byte.
    TestSupport::ReplayOneBitPerByte(&text_records_fuzzer_TestOneInput, seed);
    ++seeds;
  }
  EXPECT_GE(seeds, 4);
}

}  // namespace
