// Replays the contone tile file fuzz target.
#include "tests/kernel/contone/contone_fuzz_replay.h"

#include <cstddef>
#include <cstdint>

extern "C" int contone_file_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(ContoneFileFuzzReplay, SeedsTruncationsAndBitFlips) {
  ContoneTest::Replay(&contone_file_fuzzer_TestOneInput, "contone_file_fuzzer_seed_corpus", 7);
}

}  // namespace
