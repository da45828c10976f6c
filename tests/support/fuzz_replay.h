// Replays a fuzz target over damaged variants of a valid input: every
// truncation and every single-bit flip must come back without a crash, a
// hang or a leak (the sanitizer build checks the last two).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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

}  // namespace TestSupport
