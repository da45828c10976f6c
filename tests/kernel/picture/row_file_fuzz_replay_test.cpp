// Replays the fuzz target of ripped row files over its seeds and their
// truncated and bit-flipped variants: every variant must come back without
// a crash, a hang or a leak. Seeds above 1 KB (a whole job file) are
// replayed as they are: their variants are the fuzzer's work.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int row_file_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(RowFileFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "row_file_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    EXPECT_EQ(row_file_fuzzer_TestOneInput(input.data(), input.size()), 0);
    if (input.size() <= 1024) {
      TestSupport::ReplayTruncations(&row_file_fuzzer_TestOneInput, input);
      TestSupport::ReplayBitFlips(&row_file_fuzzer_TestOneInput, input);
    }
    ++seeds;
  }
  EXPECT_GE(seeds, 5);
}

}  // namespace
