// Replays the CT file reader and converter fuzz target.
#include "tests/kernel/contone/contone_fuzz_replay.h"

#include <cstddef>
#include <cstdint>

extern "C" int contone_ct_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(ContoneCtFuzzReplay, SeedsTruncationsAndBitFlips) {
  ContoneTest::Replay(&contone_ct_fuzzer_TestOneInput, "contone_ct_fuzzer_seed_corpus", 5);
}

}  // namespace
