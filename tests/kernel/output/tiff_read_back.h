// A TIFF image the output tests wrote, read back through libtiff: its tags and
// its rows, as libtiff decodes them.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace OutputTest {

struct TiffReadBack {
  bool read = false;  // every row was read
  uint32_t width = 0, height = 0;
  uint16_t samples = 0, bits = 0, photometric = 0, compression = 0, unit = 0, inkSet = 0;
  uint16_t orientation = 0;
  float resolution = 0;  // horizontal
  std::string description;
  std::vector<std::vector<uint8_t>> rows;  // those read, up to the first that failed
};

inline TiffReadBack ReadTiffBack(const std::filesystem::path& path) {
  TiffReadBack image;
  TIFFSetErrorHandler(nullptr);
  TIFF* tiff = TIFFOpen(path.string().c_str(), "r");
  if (!tiff) return image;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.height);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &image.samples);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &image.bits);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &image.photometric);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &image.compression);
  TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &image.unit);
  TIFFGetField(tiff, TIFFTAG_INKSET, &image.inkSet);
  TIFFGetField(tiff, TIFFTAG_ORIENTATION, &image.orientation);
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &image.resolution);
  char* description = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description) == 1) {
    image.description = description;
  }
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < image.height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) != 1) {
      TIFFClose(tiff);
      return image;
    }
    image.rows.push_back(row);
  }
  TIFFClose(tiff);
  image.read = true;
  return image;
}

}  // namespace OutputTest
