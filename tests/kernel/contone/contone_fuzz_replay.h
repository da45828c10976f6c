// Replays a contone fuzz target over its seed corpus and over a bounded
// sample of truncated and bit-flipped variants of every seed.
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

namespace ContoneTest {

inline std::vector<std::vector<uint8_t>> Seeds(const std::string& corpus) {
  std::vector<std::vector<uint8_t>> seeds;
  const std::filesystem::path folder =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / corpus;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return seeds;
}

// Every length up to this is replayed; past it, every kTruncationStride-th.
// The mode and fill bytes and the stream's head (magic, version, counts) lie
// in the first bytes, where a cut changes most.
inline constexpr size_t kEveryTruncationUpTo = 24;
inline constexpr size_t kTruncationStride = 3;

// The seed cut at a bounded sample of lengths: every length up to
// kEveryTruncationUpTo, then every kTruncationStride-th, and the whole seed.
inline void ReplaySampledTruncations(TestSupport::FuzzEntry entry,
                                     const std::vector<uint8_t>& seed) {
  for (size_t length = 0; length <= seed.size(); ++length) {
    if (length > kEveryTruncationUpTo && length != seed.size() &&
        (length - kEveryTruncationUpTo) % kTruncationStride != 0) {
      continue;
    }
    EXPECT_EQ(entry(seed.data(), length), 0) << "length " << length;
  }
}

// Each seed of the fuzz target `entry` whole, cut at a bounded sample of
// lengths, and with one bit flipped in every byte (the bit moving with the
// byte): a bounded number of variants per seed, so that the replay stays
// quick under the sanitizers.
inline void Replay(TestSupport::FuzzEntry entry, const std::string& corpus, size_t atLeast) {
  const auto seeds = Seeds(corpus);
  ASSERT_GE(seeds.size(), atLeast);
  for (const auto& seed : seeds) {
    EXPECT_EQ(entry(seed.data(), seed.size()), 0);
    ReplaySampledTruncations(entry, seed);
    TestSupport::ReplayOneBitPerByte(entry, seed);
  }
}

}  // namespace ContoneTest
