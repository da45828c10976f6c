// Replays the colour-book fuzz target over its seed corpus and over truncated
// and bit-flipped variants of its seeds: every variant must come back without
// a crash, a hang or a leak.

#include "tests/kernel/separation/seed_corpus_replay.h"

extern "C" int colour_book_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(ColourBookFuzzReplay, SeedCorpus) {
  EXPECT_GE(SeedReplay::ReplayCorpus(&colour_book_fuzzer_TestOneInput, "colour_book_fuzzer"), 8);
}

class ColourBookVariants : public ::testing::TestWithParam<const char*> {};

TEST_P(ColourBookVariants, TruncatedAndBitFlipped) {
  SeedReplay::ReplayVariants(&colour_book_fuzzer_TestOneInput, "colour_book_fuzzer", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ColourBookVariants,
                         ::testing::Values("colour_book", "enciphered", "ink_table",
                                           "rgb_only_table", "huge_opaque_flag", "ink_book_xml",
                                           "ink_book_xml_bad_values"));

}  // namespace
