// Reading a text's stream in tests: its parameter changes in order.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace TestSupport {

// The parameter changes of a text stream up to its end byte (31), in order,
// as (code, value): a change is a 0 byte, the code and a 32-bit value.
inline std::vector<std::pair<int, int32_t>> TextStreamParameters(
    const std::vector<uint8_t>& stream) {
  std::vector<std::pair<int, int32_t>> out;
  for (size_t i = 0; i + 6 <= stream.size() && stream[i] != 31; ++i) {
    if (stream[i] != 0) continue;
    int32_t value = 0;
    std::memcpy(&value, &stream[i + 2], 4);
    out.emplace_back(stream[i + 1], value);
    i += 5;
  }
  return out;
}

}  // namespace TestSupport
