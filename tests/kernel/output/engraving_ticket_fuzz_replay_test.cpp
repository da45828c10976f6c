// Replays the engraving ticket fuzz target over its seed corpus and over
// truncated and bit-flipped variants of its small seeds.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

extern "C" int engraving_ticket_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(EngravingTicketFuzzReplay, SeedsAndVariants) {
  const std::filesystem::path corpus = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                       "engraving_ticket_fuzzer_seed_corpus";
  EXPECT_GE(TestSupport::ReplaySeedCorpus(&engraving_ticket_fuzzer_TestOneInput, corpus, 600), 4);
}

}  // namespace
