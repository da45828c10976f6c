// Replays the EPS comment reader's fuzz target over its seed corpus and a
// bounded sample of damaged variants of every seed: cuts at spread lengths
// and one flipped bit at spread positions. The fuzzer covers the rest.
#include "tests/kernel/contone/contone_fuzz_replay.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int picture_dsc_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(PictureDscFuzzReplay, SeedsTruncationsAndBitFlips) {
  const auto seeds = ContoneTest::Seeds("picture_dsc_fuzzer_seed_corpus");
  ASSERT_GE(seeds.size(), 12u);
  constexpr size_t kPictureDscVariants = 12;
  for (const auto& seed : seeds) {
    EXPECT_EQ(picture_dsc_fuzzer_TestOneInput(seed.data(), seed.size()), 0);
    const size_t step = std::max<size_t>(1, seed.size() / kPictureDscVariants);
    for (size_t length = 0; length < seed.size(); length += step) {
      EXPECT_EQ(picture_dsc_fuzzer_TestOneInput(seed.data(), length), 0) << "length " << length;
    }
    for (size_t at = 1; at < seed.size(); at += step) {
      std::vector<uint8_t> variant = seed;
      variant[at] ^= static_cast<uint8_t>(1u << (at % 8));
      EXPECT_EQ(picture_dsc_fuzzer_TestOneInput(variant.data(), variant.size()), 0)
          << "flip " << at;
    }
  }
}

}  // namespace
