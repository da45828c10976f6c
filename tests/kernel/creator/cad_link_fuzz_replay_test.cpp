// Replays the CAD-link fuzz target over its seed corpus (full and short
// records, a negative angle, counts past the record) and over truncated and
// bit-flipped variants of each seed.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int cad_link_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(CADLinkFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "cad_link_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(cad_link_fuzzer_TestOneInput(seed.data(), seed.size()), 0);
    TestSupport::ReplayTruncations(&cad_link_fuzzer_TestOneInput, seed);
    TestSupport::ReplayBitFlips(&cad_link_fuzzer_TestOneInput, seed);
    ++seeds;
  }
  EXPECT_GE(seeds, 5);
}

}  // namespace
