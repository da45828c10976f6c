// Replays the mapped-render fuzz target over its seeds (small TIFF and JPEG
// files), cut and bit-flipped.
#include "tests/kernel/contone/contone_fuzz_replay.h"

#include <cstddef>
#include <cstdint>

extern "C" int mapped_render_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(MappedRenderFuzzReplay, SeedsTruncationsAndBitFlips) {
  ContoneTest::Replay(&mapped_render_fuzzer_TestOneInput, "mapped_render_fuzzer_seed_corpus", 3);
}

}  // namespace
