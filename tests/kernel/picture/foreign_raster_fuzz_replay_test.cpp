// Replays the foreign raster fuzz target over its seeds (Scitex CT, LW and
// PG pages, TIFF/IT LW, HC and FP pages with their sub-files, in every
// mode), and the truncated and bit-flipped variants of the small ones (the
// line-work and high-resolution contone files); the fuzzer damages the
// pages and the Scitex files.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

extern "C" int foreign_raster_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(ForeignRasterFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                       "foreign_raster_fuzzer_seed_corpus";
  EXPECT_GE(TestSupport::ReplaySeedCorpus(&foreign_raster_fuzzer_TestOneInput, corpus, 600), 8);
}

}  // namespace
