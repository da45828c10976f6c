// Replays the picture records' fuzz target over its seed corpus, sampled
// truncations and one flipped bit per byte of every seed. The fuzzer covers
// the rest.
#include "tests/kernel/contone/contone_fuzz_replay.h"

#include <cstddef>
#include <cstdint>

extern "C" int picture_records_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(PictureRecordsFuzzReplay, SeedsTruncationsAndBitFlips) {
  ContoneTest::Replay(&picture_records_fuzzer_TestOneInput, "picture_records_fuzzer_seed_corpus",
                      6);
}

}  // namespace
