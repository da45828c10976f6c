// Replays the font-outline fuzz target over its seed corpus (URW Type 1 and
// OpenType fonts), cut short and damaged at sampled places.

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int font_outline_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(FontOutlineFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "font_outline_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    EXPECT_EQ(font_outline_fuzzer_TestOneInput(seed.data(), seed.size()), 0) << entry.path();
    // Fonts are tens of kilobytes: a sample of cut lengths and damaged bytes.
    constexpr size_t kSamples = 48;
    for (size_t i = 0; i < kSamples; ++i) {
      const size_t at = seed.size() * i / kSamples;
      EXPECT_EQ(font_outline_fuzzer_TestOneInput(seed.data(), at), 0) << "length " << at;
      std::vector<uint8_t> variant = seed;
      variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << (i % 8)));
      EXPECT_EQ(font_outline_fuzzer_TestOneInput(variant.data(), variant.size()), 0)
          << "byte " << at;
    }
    ++seeds;
  }
  EXPECT_EQ(seeds, 2);
}

}  // namespace
