// Replays the map-pictures fuzz target over its seeds (small TIFF and JPEG
// files), cut and bit-flipped.
#include "tests/kernel/contone/contone_fuzz_replay.h"

#include <cstddef>
#include <cstdint>

extern "C" int map_pictures_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(MapPicturesFuzzReplay, SeedsTruncationsAndBitFlips) {
  ContoneTest::Replay(&map_pictures_fuzzer_TestOneInput, "map_pictures_fuzzer_seed_corpus", 2);
}

}  // namespace
