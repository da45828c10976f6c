// The small raster picture the step-and-repeat fuzz targets place.
#pragma once

#include <cstdint>
#include <vector>

namespace FuzzSupport {

// A grey TIFF of 4 x 2 pixels at 72 ppi, uncompressed, little-endian.
inline std::vector<uint8_t> GreyTiffBytes() {
  std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put16 = [&](uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  };
  const auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  struct Tag {
    uint16_t tag, type;
    uint32_t value;
  };
  // Header 8, entry count 2, twelve 12-byte entries and a 4-byte next-directory offset put the
  // resolutions at 158 and, 16 bytes on, the pixels at 174; another tag shifts both.
  constexpr uint32_t kResolutions = 8 + 2 + 12 * 12 + 4;
  // TIFF wants the entries in ascending tag order.
  const Tag tags[12] = {{256, 3, 4},
                        {257, 3, 2},
                        {258, 3, 8},
                        {259, 3, 1},
                        {262, 3, 1},
                        {273, 4, kResolutions + 16},
                        {277, 3, 1},
                        {278, 3, 2},
                        {279, 4, 8},
                        {282, 5, kResolutions},
                        {283, 5, kResolutions + 8},
                        {296, 3, 2}};
  put16(12);
  for (const Tag& t : tags) {
    put16(t.tag);
    put16(t.type);
    put32(1);
    // Little-endian order puts a 16-bit value (type 3) in the field's first two bytes, where
    // readers expect it, so one 32-bit write suits every type here.
    put32(t.value);
  }
  put32(0);
  for (int i = 0; i < 2; ++i) {
    put32(72);
    put32(1);
  }
  // Must match the byte count in tag 279: 4 x 2 one-byte pixels.
  for (int i = 0; i < 8; ++i) bytes.push_back(128);
  return bytes;
}

}  // namespace FuzzSupport
