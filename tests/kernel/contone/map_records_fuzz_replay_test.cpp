// Replays the map-records fuzz target over its seeds (the layouts' fixtures
// and damaged records), cut and bit-flipped.
#include "tests/kernel/contone/contone_fuzz_replay.h"

#include <cstddef>
#include <cstdint>

extern "C" int map_records_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(MapRecordsFuzzReplay, SeedsTruncationsAndBitFlips) {
  ContoneTest::Replay(&map_records_fuzzer_TestOneInput, "map_records_fuzzer_seed_corpus", 5);
}

}  // namespace
