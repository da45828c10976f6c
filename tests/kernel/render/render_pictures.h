// Picture files of the render tests: CMYK TIFFs written by libtiff whose
// samples follow a plain rule.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <vector>

namespace RenderTest {

// The sample of channel c at picture row y, column x.
inline unsigned char PictureSample(int c, int y, int x) {
  return static_cast<unsigned char>((c * 60 + y * 11 + x * 3) & 0xFF);
}

// A CMYK TIFF of rows x columns at `ppi`, every sample PictureSample.
inline void WriteCmykTiff(const std::filesystem::path& path, int rows, int columns, int ppi) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, columns);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<double>(ppi));
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<double>(ppi));
  std::vector<unsigned char> row(static_cast<size_t>(columns) * 4);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      for (int c = 0; c < 4; ++c) row[static_cast<size_t>(x) * 4 + c] = PictureSample(c, y, x);
    }
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
  }
  TIFFClose(tiff);
}

}  // namespace RenderTest
