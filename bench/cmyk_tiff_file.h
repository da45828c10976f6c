// A large uncompressed CMYK TIFF for the benchmarks that read pictures: each
// channel a different pattern of rows and columns, in strips of 8 rows.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace BenchRun {

// Writes `path` as a `side` x `side` CMYK TIFF at 600 ppi unless a file of
// at least its pixel bytes is there already; false when it cannot be written.
inline bool WriteCmykTiff(const std::filesystem::path& path, int side) {
  constexpr int kChannels = 4;
  const uint64_t pixels = uint64_t(side) * uint64_t(side) * kChannels;
  if (std::filesystem::exists(path) && std::filesystem::file_size(path) > pixels) return true;
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kChannels);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 600.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 600.0);
  std::vector<uint8_t> row(size_t(side) * kChannels);
  bool ok = true;
  for (int y = 0; y < side && ok; ++y) {
    for (int x = 0; x < side; ++x) {
      for (int c = 0; c < kChannels; ++c) {
        row[size_t(x) * kChannels + size_t(c)] =
            static_cast<uint8_t>(c * 61 + (y >> 3) + (x >> (c + 2)));
      }
    }
    ok = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

}  // namespace BenchRun
