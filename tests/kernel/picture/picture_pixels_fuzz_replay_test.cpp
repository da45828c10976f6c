// Replays the pixel readers' fuzz target over its seed corpus and damaged
// variants of every seed.
#include "tests/kernel/contone/contone_fuzz_replay.h"

namespace {

TEST(PicturePixelsFuzzReplay, SeedsTruncationsAndBitFlips) {
  ContoneTest::Replay("picture_pixels_fuzzer_seed_corpus", 8);
}

}  // namespace
