// Replays the contone tile file fuzz target.
#include "tests/kernel/contone/contone_fuzz_replay.h"

namespace {

TEST(ContoneFileFuzzReplay, SeedsTruncationsAndBitFlips) {
  ContoneTest::Replay("contone_file_fuzzer_seed_corpus", 7);
}

}  // namespace
