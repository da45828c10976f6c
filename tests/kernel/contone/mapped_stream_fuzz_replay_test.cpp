// Replays the mapped-stream fuzz target over its seeds (small TIFF, JPEG
// and Photoshop files) and their truncated and bit-flipped variants: every
// variant must come back without a crash, a hang or a leak.
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

extern "C" int mapped_stream_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(MappedStreamFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "mapped_stream_fuzzer_seed_corpus";
  EXPECT_GE(TestSupport::ReplaySeedCorpus(&mapped_stream_fuzzer_TestOneInput, corpus, 300), 6);
}

}  // namespace
