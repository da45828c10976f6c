// A CMYK TIFF written by libtiff, for tests and benchmarks that place a
// picture: `width` x `height` pixels at `ppi`, channel c (0 cyan .. 3 black)
// of pixel (x, y) given by a function.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// False when the file cannot be written.
template <class Pixel>  // uint8_t (int x, int y, int channel)
bool WriteCmykTiff(const std::string& path, int width, int height, double ppi, Pixel pixel) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, ppi);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, ppi);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  bool written = true;
  for (int y = 0; y < height && written; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) row[static_cast<size_t>(x) * 4 + c] = pixel(x, y, c);
    }
    written = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}

}  // namespace TestSupport
