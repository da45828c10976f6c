// A small grey TIFF written by libtiff, for tests and benchmarks that place a
// raster picture: `width` x `height` pixels of one value at `ppi` (72 unless
// given), so that a pixel is getppi() / ppi job units, or of values a
// function gives.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// False when the file cannot be written. Pixel (x, y) is `pixel(x, y)`.
template <class Pixel>  // uint8_t (int x, int y)
bool WriteGreyTiffOf(const std::string& path, int width, int height, float ppi, Pixel pixel) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, ppi);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, ppi);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  bool written = true;
  for (int r = 0; r < height && written; ++r) {
    for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = pixel(x, r);
    written = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(r), 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}

// False when the file cannot be written.
inline bool WriteGreyTiff(const std::string& path, int width, int height, uint8_t value = 128,
                          float ppi = 72.0F) {
  return WriteGreyTiffOf(path, width, height, ppi, [value](int, int) { return value; });
}

}  // namespace TestSupport
