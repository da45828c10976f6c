/*
 * Turns pixel densities into numerator and divisor, and finds them in TIFF-structured data.
 * ReadExif settles the byte order from the header, collects X, Y and the unit from the directory
 * in whatever order they come, and converts through FromValue only after the loop, because the
 * unit decides the scale. A divisor of 0 carries "no resolution" from one step to the next.
 */
#include "platform/imagelib/src/resolution_p.h"

#include "platform/imagelib/src/bytes_p.h"

#include <cmath>

namespace QorSys::Resolutions {

namespace {

constexpr uint16_t kTagXResolution = 0x011A;
constexpr uint16_t kTagYResolution = 0x011B;
constexpr uint16_t kTagResolutionUnit = 0x0128;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeRational = 5;
constexpr uint16_t kUnitInch = 2;
constexpr uint16_t kUnitCentimetre = 3;
constexpr size_t kEntrySize = 12;

// Reads the values of one byte order.
struct Order {
  bool little;
  uint16_t U16(const uint8_t* p) const {
    return little ? ImageBytes::LittleEndian16(p) : ImageBytes::BigEndian16(p);
  }
  uint32_t U32(const uint8_t* p) const {
    return little ? ImageBytes::LittleEndian32(p) : ImageBytes::BigEndian32(p);
  }
};

}  // namespace

ImageResolution FromValue(double value, bool centimetres) {
  // The upper bound keeps the scaled numerator within 1e9, which fits int32_t.
  if (!std::isfinite(value) || value <= 0.0 || value >= 1.0e6) return {};
  // An inch is 2.54 cm, so 254 over 100 gives pixels per inch: 118.11 per centimetre becomes 30000
  // / 100, or 300.
  if (centimetres) return {static_cast<int32_t>(std::lround(value * 254.0)), 100};
  return {static_cast<int32_t>(std::lround(value * 1000.0)), 1000};
}

bool ReadExif(const uint8_t* data, size_t size, ImageResolution& horizontal,
              ImageResolution& vertical) {
  // At least 8 bytes also keeps `size - 2` and `size - 8` below from wrapping around.
  if (data == nullptr || size < 8) return false;
  Order order{};
  if (data[0] == 'I' && data[1] == 'I') {
    order.little = true;
  } else if (data[0] != 'M' || data[1] != 'M') {
    return false;
  }
  if (order.U16(data + 2) != 42) return false;
  const uint32_t directory = order.U32(data + 4);
  // Leaves room for the two-byte entry count; adding 2 to the offset instead could overflow 32
  // bits.
  if (directory > size - 2) return false;
  const size_t count = order.U16(data + directory);
  // Entries past the end of the data are not read.
  const size_t fits = (size - directory - 2) / kEntrySize;
  double x = 0.0;
  double y = 0.0;
  uint16_t unit = kUnitInch;  // unless the directory says otherwise
  // A rational takes 8 bytes, more than the entry's 4-byte value field, so that field holds an
  // offset from the start of the data. Unusable entries give 0.0, which FromValue turns into no
  // resolution.
  const auto rational = [&](const uint8_t* entry) -> double {
    const uint32_t at = order.U32(entry + 8);
    if (order.U16(entry + 2) != kTypeRational || order.U32(entry + 4) < 1 || at > size - 8) {
      return 0.0;
    }
    const uint32_t numerator = order.U32(data + at);
    const uint32_t denominator = order.U32(data + at + 4);
    return denominator == 0 ? 0.0 : static_cast<double>(numerator) / denominator;
  };
  for (size_t i = 0; i < count && i < fits; ++i) {
    const uint8_t* entry = data + directory + 2 + i * kEntrySize;
    switch (order.U16(entry)) {
      case kTagXResolution:
        x = rational(entry);
        break;
      case kTagYResolution:
        y = rational(entry);
        break;
      case kTagResolutionUnit:
        // A short fills the first two bytes of the value field in either byte order.
        if (order.U16(entry + 2) == kTypeShort) unit = order.U16(entry + 8);
        break;
      default:
        break;
    }
  }
  // Without a unit (1) the values are only an aspect ratio.
  if (unit != kUnitInch && unit != kUnitCentimetre) return false;
  const bool centimetres = unit == kUnitCentimetre;
  const ImageResolution across = FromValue(x, centimetres);
  if (across.divisor == 0) return false;
  const ImageResolution down = FromValue(y, centimetres);
  horizontal = across;
  vertical = down.divisor != 0 ? down : across;
  return true;
}

}  // namespace QorSys::Resolutions
