// Replays a fuzz target over its committed seed corpus and over truncated and
// bit-flipped variants of chosen seeds.
#pragma once

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace SeedReplay {

inline std::filesystem::path Corpus(const std::string& fuzzer) {
  return std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / (fuzzer + "_seed_corpus");
}

inline std::vector<uint8_t> Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs every seed; returns how many there were.
inline int ReplayCorpus(TestSupport::FuzzEntry entry, const std::string& fuzzer) {
  int seeds = 0;
  for (const auto& file : std::filesystem::directory_iterator(Corpus(fuzzer))) {
    const std::vector<uint8_t> bytes = Read(file.path());
    EXPECT_EQ(entry(bytes.data(), bytes.size()), 0) << file.path();
    ++seeds;
  }
  return seeds;
}

// Every truncation and every single-bit flip of one seed.
inline void ReplayVariants(TestSupport::FuzzEntry entry, const std::string& fuzzer,
                           const std::string& seed) {
  const std::vector<uint8_t> input = Read(Corpus(fuzzer) / seed);
  ASSERT_GT(input.size(), 20U);
  TestSupport::ReplayTruncations(entry, input);
  TestSupport::ReplayBitFlips(entry, input);
}

}  // namespace SeedReplay
