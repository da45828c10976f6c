// Replays the older-version save fuzz target over its seed jobs (transparent
// flats, knockout groups, soft masks, mixed paints, mapped pictures): every
// job must save in version 18 and open again without a crash, a hang or a
// leak.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

extern "C" int flatten_save_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(FlattenSaveFuzzReplay, SeedCorpus) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "flatten_save_fuzzer_seed_corpus";
  // The seeds are whole jobs; their variants are the fuzzer's work.
  EXPECT_GT(TestSupport::ReplaySeedCorpus(&flatten_save_fuzzer_TestOneInput, corpus, 0), 0);
}

}  // namespace
