// Replays a fuzz target over damaged variants of a valid input: every
// truncation and every single-bit flip must come back without a crash, a
// hang or a leak (the sanitizer build checks the last two).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestSupport {

using FuzzEntry = int (*)(const uint8_t* data, size_t size);

// Each input costs some ten times more under AddressSanitizer than in the
// Release build, and every test of a run shares two cores with the rest, so
// the replays take a spread sample of the variants of a large input: every
// variant of the first bytes (headers, counts and lengths are mostly there),
// then positions spread evenly over the rest. The sample is counted in
// halves of the positions a replay asks for: the sanitizer build takes half
// of them, the Release build twice as many, so small inputs are replayed
// whole there; the fuzzers cover the rest of a large one.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kReplayHalves = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr size_t kReplayHalves = 1;
#else
inline constexpr size_t kReplayHalves = 4;
#endif
#else
inline constexpr size_t kReplayHalves = 4;
#endif
// The sanitizer build, where replays that pick their own variants take fewer.
inline constexpr bool kSampledReplay = kReplayHalves == 1;

// Every position below `dense`, then about `spread` more positions evenly
// over the rest, the last one included (both scaled by the build's share).
inline std::vector<size_t> ReplayPositions(size_t count, size_t dense, size_t spread) {
  dense = dense * kReplayHalves / 2;
  spread = spread * kReplayHalves / 2;
  std::vector<size_t> positions;
  if (count <= dense + spread) {
    for (size_t at = 0; at < count; ++at) positions.push_back(at);
    return positions;
  }
  for (size_t at = 0; at < dense; ++at) positions.push_back(at);
  const size_t rest = count - dense;
  for (size_t i = 0; i < spread; ++i) positions.push_back(dense + i * rest / spread);
  positions.push_back(count - 1);
  return positions;
}

inline void ReplayTruncations(FuzzEntry entry, const std::vector<uint8_t>& input) {
  for (size_t length : ReplayPositions(input.size() + 1, 256, 512)) {
    EXPECT_EQ(entry(input.data(), length), 0) << "length " << length;
  }
}

inline void ReplayBitFlips(FuzzEntry entry, const std::vector<uint8_t>& input) {
  for (size_t at : ReplayPositions(input.size(), 64, 256)) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> variant = input;
      variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << bit));
      EXPECT_EQ(entry(variant.data(), variant.size()), 0) << "byte " << at << " bit " << bit;
    }
  }
}

// One flipped bit per byte, the bit moving along with the byte: every byte is
// damaged once, for targets too slow to run eight variants of every byte.
inline void ReplayOneBitPerByte(FuzzEntry entry, const std::vector<uint8_t>& input) {
  for (size_t at : ReplayPositions(input.size(), 256, 768)) {
    std::vector<uint8_t> variant = input;
    const int bit = static_cast<int>(at % 8);
    variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << bit));
    EXPECT_EQ(entry(variant.data(), variant.size()), 0) << "byte " << at << " bit " << bit;
  }
}

// The whole file, or nothing when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replays the target over every seed in `corpus`, and over the truncations
// and bit flips of each seed of at most `variantLimit` bytes (larger seeds are
// replayed as they are: their variants are the fuzzer's work). Returns the
// number of seeds.
inline int ReplaySeedCorpus(FuzzEntry entry, const std::filesystem::path& corpus,
                            size_t variantLimit) {
  int seeds = 0;
  for (const auto& seed : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(seed.path().filename().string());
    const std::vector<uint8_t> input = ReadFileBytes(seed.path());
    EXPECT_EQ(entry(input.data(), input.size()), 0);
    if (input.size() <= variantLimit) {
      ReplayTruncations(entry, input);
      ReplayBitFlips(entry, input);
    }
    ++seeds;
  }
  return seeds;
}

// Test names for fixtures given by file name ("a.ps" gives "a_ps").
inline std::string FileTestName(std::string name) {
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

inline std::string FixtureTestName(const testing::TestParamInfo<const char*>& info) {
  return FileTestName(info.param);
}

}  // namespace TestSupport
