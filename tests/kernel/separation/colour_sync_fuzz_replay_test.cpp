// Replays the colour-management fuzz target over its seed corpus and over
// truncated and bit-flipped variants of its small seeds: every variant must
// come back without a crash, a hang or a leak.

#include "tests/kernel/separation/seed_corpus_replay.h"

extern "C" int colour_sync_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(ColourSyncFuzzReplay, SeedCorpus) {
  EXPECT_GE(SeedReplay::ReplayCorpus(&colour_sync_fuzzer_TestOneInput, "colour_sync_fuzzer"), 8);
}

class ColourSyncVariants : public ::testing::TestWithParam<const char*> {};

TEST_P(ColourSyncVariants, TruncatedAndBitFlipped) {
  SeedReplay::ReplayVariants(&colour_sync_fuzzer_TestOneInput, "colour_sync_fuzzer", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ColourSyncVariants,
                         ::testing::Values("settings_chunk", "job_chunk",
                                           "profile_block_terminated", "original_picture",
                                           "picture_grey"));

}  // namespace
