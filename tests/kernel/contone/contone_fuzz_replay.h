// Replays a contone fuzz target over its seed corpus and over truncated and
// bit-flipped variants of every seed.
#pragma once

#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace ContoneTest {

inline std::vector<std::vector<uint8_t>> Seeds(const std::string& corpus) {
  std::vector<std::vector<uint8_t>> seeds;
  const std::filesystem::path folder = std::filesystem::path(TIVANE_SOURCE_DIR) / "fuzz" / corpus;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return seeds;
}

inline void Replay(const std::string& corpus, size_t atLeast) {
  const auto seeds = Seeds(corpus);
  ASSERT_GE(seeds.size(), atLeast);
  for (const auto& seed : seeds) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
    TestSupport::ReplayTruncations(&LLVMFuzzerTestOneInput, seed);
    TestSupport::ReplayBitFlips(&LLVMFuzzerTestOneInput, seed);
  }
}

}  // namespace ContoneTest
