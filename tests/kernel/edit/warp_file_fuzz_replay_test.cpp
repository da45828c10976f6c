// Replays the grid warp fuzz target over its seeds (warp files of every
// block kind and loading type, a line that is not a number, blocks 38 and 30
// whole, empty and with counts beyond the block) and their truncated and
// bit-flipped variants.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

extern "C" int warp_file_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(WarpFileFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "warp_file_fuzzer_seed_corpus";
  EXPECT_GE(TestSupport::ReplaySeedCorpus(&warp_file_fuzzer_TestOneInput, corpus, 300), 9);
}

}  // namespace
