// Replays the server-reply fuzz target over its seed corpus and the variants
// of its seeds.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

extern "C" int kx_reply_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(KXReplyFuzzReplay, SeedCorpus) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "kx_reply_fuzzer_seed_corpus";
  EXPECT_GE(TestSupport::ReplaySeedCorpus(&kx_reply_fuzzer_TestOneInput, corpus, 1024), 5);
}

}  // namespace
