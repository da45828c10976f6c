// Replays the fuzz target of the device list over its seeds and their
// truncated and bit-flipped variants: every variant must come back without
// a crash, a hang or a leak.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

extern "C" int device_contexts_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(DeviceContextsFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                       "device_contexts_fuzzer_seed_corpus";
  EXPECT_GE(TestSupport::ReplaySeedCorpus(&device_contexts_fuzzer_TestOneInput, corpus, 1024), 4);
}

}  // namespace
