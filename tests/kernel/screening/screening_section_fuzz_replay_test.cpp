// Replays the screen-section fuzz target over its seed corpus and over
// truncated and bit-flipped variants of every seed.

#include "tests/support/byte_builder.h"
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int screening_section_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

using TestSupport::Bytes;

std::vector<std::vector<uint8_t>> SectionSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  const std::filesystem::path corpus = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                       "screening_section_fuzzer_seed_corpus";
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return seeds;
}

TEST(ScreeningSectionFuzzReplay, SeedsTruncationsAndBitFlips) {
  const auto seeds = SectionSeeds();
  ASSERT_GE(seeds.size(), 6U);
  for (const auto& seed : seeds) {
    EXPECT_EQ(screening_section_fuzzer_TestOneInput(seed.data(), seed.size()), 0);
    TestSupport::ReplayTruncations(&screening_section_fuzzer_TestOneInput, seed);
    TestSupport::ReplayBitFlips(&screening_section_fuzzer_TestOneInput, seed);
  }
}

TEST(ScreeningSectionFuzzReplay, LengthsAndIndicesFromTheFileAreBounded) {
  const std::vector<Bytes> inputs = {
      // A record length past the file, a section length past the block.
      Bytes().u8(2).u8(0x63).u16(0xFFFF).u16(0xFFF0).u8(0),
      Bytes().u8(0).u8(0x63).u16(0xFFFF).u16(0xFFFF),
      // A spot function of 2^31 bytes inside a short record.
      Bytes().u8(2).u8(0x61).u16(0xFFFF).u16(20).u8(0).text("S").i32(99).i32(0).i32(0).u8(0xFE).i32(
          0x7FFFFFFF),
      // Tagged parts whose lengths run past the end; a file index never read.
      Bytes().u8(1).u8(0x63).i32(0).i32(27).i32(0x7FFFFFFF),
      Bytes().u8(2).u8(0x63).u16(0x1234).u16(0),
      // A screening file whose part lengths run past its end.
      Bytes().u8(3).u8(0).u8('A').u8('S').u8('c').u8('r').i32(-1),
  };
  for (const Bytes& input : inputs) {
    const auto bytes = input.data();
    EXPECT_EQ(screening_section_fuzzer_TestOneInput(bytes.data(), bytes.size()), 0);
  }
}

}  // namespace
