// A CMYK picture with an opacity channel written by libtiff, for the tests
// that cut pictures by their opacity: cyan running down, magenta running
// right, a little yellow, and the opacity given per pixel.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace geotest {

// `size` x `size` pixels at `ppi`; false when the file cannot be written.
inline bool WriteOpacityPicture(const std::string& path, int size, double ppi,
                                const std::function<uint8_t(int x, int y)>& alpha) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, size);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, size);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 5);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, ppi);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, ppi);
  std::vector<uint8_t> row(static_cast<size_t>(size) * 5);
  bool written = true;
  for (int y = 0; y < size && written; ++y) {
    for (int x = 0; x < size; ++x) {
      uint8_t* p = &row[static_cast<size_t>(x) * 5];
      p[0] = static_cast<uint8_t>(60 + y / 4);
      p[1] = static_cast<uint8_t>(x / 2);
      p[2] = 40;
      p[3] = 0;
      p[4] = alpha(x, y);
    }
    written = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}

}  // namespace geotest
