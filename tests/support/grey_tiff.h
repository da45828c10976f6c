// A small grey TIFF written by libtiff, for tests and benchmarks that place a
// raster picture: `width` x `height` pixels of one value at `ppi` (72 unless
// given), so that a pixel is getppi() / ppi job units.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// False when the file cannot be written.
inline bool WriteGreyTiff(const std::string& path, int width, int height, uint8_t value = 128,
                          float ppi = 72.0F) {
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
  std::vector<uint8_t> row(static_cast<size_t>(width), value);
  bool written = true;
  for (int r = 0; r < height; ++r)
    written = written && TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(r), 0) == 1;
  TIFFClose(tiff);
  return written;
}

}  // namespace TestSupport
