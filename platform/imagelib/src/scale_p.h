// Sizes of scaled-down previews and the source row or column of each
// preview pixel (nearest neighbour).
#pragma once

#include <algorithm>
#include <cstdint>

namespace QorSys::ImageScale {

// The largest picture we are willing to decode in full to make a preview.
inline constexpr uint64_t kMaxSourcePixels = uint64_t{1} << 30;

// (width, height) scaled to fit `maxSize` on both sides, keeping its shape;
// never below 1 × 1. Sizes already inside stay as they are.
inline void FitInside(uint32_t width, uint32_t height, uint32_t maxSize, uint32_t& outWidth,
                      uint32_t& outHeight) {
  if (maxSize == 0) maxSize = 1;
  if (width <= maxSize && height <= maxSize) {
    outWidth = std::max<uint32_t>(width, 1);
    outHeight = std::max<uint32_t>(height, 1);
    return;
  }
  if (width >= height) {
    outWidth = maxSize;
    outHeight = static_cast<uint32_t>(std::max<uint64_t>(uint64_t{height} * maxSize / width, 1));
  } else {
    outHeight = maxSize;
    outWidth = static_cast<uint32_t>(std::max<uint64_t>(uint64_t{width} * maxSize / height, 1));
  }
}

// The source index of preview index `i` when `source` items become `target`.
inline uint32_t SourceIndex(uint32_t i, uint32_t target, uint32_t source) {
  return static_cast<uint32_t>((uint64_t{i} * source + source / 2 / target) / target) %
         std::max<uint32_t>(source, 1);
}

}  // namespace QorSys::ImageScale
