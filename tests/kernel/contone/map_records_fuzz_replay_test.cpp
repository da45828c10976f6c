// Replays the map-records fuzz target over its seeds (the layouts' fixtures
// and damaged records), cut and bit-flipped.
#include "tests/kernel/contone/contone_fuzz_replay.h"

namespace {

TEST(MapRecordsFuzzReplay, SeedsTruncationsAndBitFlips) {
  ContoneTest::Replay("map_records_fuzzer_seed_corpus", 5);
}

}  // namespace
