// Replays the CT file reader and converter fuzz target.
#include "tests/kernel/contone/contone_fuzz_replay.h"

namespace {

TEST(ContoneCtFuzzReplay, SeedsTruncationsAndBitFlips) {
  ContoneTest::Replay("contone_ct_fuzzer_seed_corpus", 5);
}

}  // namespace
