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

inline void ReplayTruncations(FuzzEntry entry, const std::vector<uint8_t>& input) {
  for (size_t length = 0; length <= input.size(); ++length) {
    EXPECT_EQ(entry(input.data(), length), 0) << "length " << length;
  }
}

inline void ReplayBitFlips(FuzzEntry entry, const std::vector<uint8_t>& input) {
  for (size_t at = 0; at < input.size(); ++at) {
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
  for (size_t at = 0; at < input.size(); ++at) {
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

// Test names for fixtures given by file name ("a.ps" gives "a_ps").
inline std::string FixtureTestName(const testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

}  // namespace TestSupport
