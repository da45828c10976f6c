// The ink plane of a separation TIFF as the host and Ghostscript write them,
// for tests that compare plates.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace TestSupport {

using InkPlane = std::vector<std::vector<int>>;  // [row][column] ink 0-255

// The ink plane of an 8-bit TIFF: min-is-white files hold the ink, the
// others (Ghostscript's tiffsep) 255 - ink. Empty when the file does not open.
inline InkPlane ReadInkPlane(const std::filesystem::path& path) {
  InkPlane plane;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return plane;
  uint32_t width = 0, height = 0;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  std::vector<uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) break;
    std::vector<int> inks(width);
    for (uint32_t x = 0; x < width && x < row.size(); ++x) {
      inks[x] = photometric == PHOTOMETRIC_MINISWHITE ? row[x] : 255 - row[x];
    }
    plane.push_back(std::move(inks));
  }
  TIFFClose(tiff);
  return plane;
}

}  // namespace TestSupport
