// Paint module internals shared by the paint sources.
#pragma once

#include <kernel/paint/paint_services.h>

#include <kernel/separation/colors.h>

#include <algorithm>
#include <array>
#include <cstdint>

class jobstr;

// The two widths of a paint's separation values: 8 bits in percent, 16 bits
// in percent x 256, each with its codes for a separation not painted and not
// yet set.
template <class T>
struct PaintValueEncoding;
template <>
struct PaintValueEncoding<uint8_t> {
  static constexpr uint8_t kNotPainted = 255;
  static constexpr uint8_t kUnset = 254;
  static constexpr uint8_t kFull = 100;
  static constexpr int kScale = 1;
};
template <>
struct PaintValueEncoding<uint16_t> {
  static constexpr uint16_t kNotPainted = 0xFF00;
  static constexpr uint16_t kUnset = 0xFE00;
  static constexpr uint16_t kFull = 25600;
  static constexpr int kScale = 256;
};

// Appends the seven fixed paints to the job's table.
void AppendFixedPaints(jobstr* job);

// A copy of a colour's 64 8-bit values.
inline std::array<uint8_t, 64> ColorValues8(const jobstr* job, uint16_t color) {
  std::array<uint8_t, 64> values;
  const uint8_t* from = colsep(job, color);
  std::copy(from, from + 64, values.begin());
  return values;
}
