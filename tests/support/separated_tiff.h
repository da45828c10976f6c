// Separated (Photometric 5) TIFFs of given samples, written by libtiff the
// ways prepress tools write them: plain CMYK, InkSet 1 with InkNames, InkSet
// 2 ("not CMYK") with one name per ink, and files whose extra samples are
// named spot channels or alpha. Samples are 8-bit, chunky, one strip per
// row.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// One channel of a picture: width x height bytes, row by row.
using SamplePlane = std::vector<uint8_t>;

struct SeparatedTiffLayout {
  uint16_t inkSet = INKSET_CMYK;  // written only when `writeInkSet`
  bool writeInkSet = true;
  // InkNames (and NumberOfInks) when not empty: one name per ink, as
  // many inks as the file names.
  std::vector<std::string> inkNames;
  // NumberOfInks without InkNames when not 0 (inkNames empty).
  uint16_t numberOfInks = 0;
  // The last `extraSamples` samples are ExtraSamples of `extraKind`.
  uint16_t extraSamples = 0;
  uint16_t extraKind = EXTRASAMPLE_UNSPECIFIED;
  // DotRange 255 to 0: the file says its ink samples are 255 minus the ink.
  bool dotRangeReversed = false;
};

// The picture's planes (sample c of pixel (x, y) is planes[c][y * width + x])
// at `ppi`; false when it cannot be written.
inline bool WriteSeparatedTiff(const std::string& path, int width, int height, double ppi,
                               const std::vector<SamplePlane>& planes,
                               const SeparatedTiffLayout& layout) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (planes.empty() || width <= 0 || height <= 0) return false;
  for (const SamplePlane& plane : planes) {
    if (plane.size() != pixels) return false;
  }
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  const auto samples = static_cast<uint16_t>(planes.size());
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, ppi);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, ppi);
  if (layout.writeInkSet) TIFFSetField(tiff, TIFFTAG_INKSET, layout.inkSet);
  if (!layout.inkNames.empty()) {
    // Each name ended by a zero byte; libtiff wants one for every sample.
    std::string names;
    for (const std::string& name : layout.inkNames) {
      names += name;
      names += '\0';
    }
    TIFFSetField(tiff, TIFFTAG_NUMBEROFINKS, static_cast<uint16_t>(layout.inkNames.size()));
    TIFFSetField(tiff, TIFFTAG_INKNAMES, static_cast<int>(names.size()), names.data());
  }
  if (layout.inkNames.empty() && layout.numberOfInks > 0) {
    TIFFSetField(tiff, TIFFTAG_NUMBEROFINKS, layout.numberOfInks);
  }
  if (layout.dotRangeReversed) TIFFSetField(tiff, TIFFTAG_DOTRANGE, uint16_t{255}, uint16_t{0});
  if (layout.extraSamples > 0) {
    const std::vector<uint16_t> kinds(layout.extraSamples, layout.extraKind);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, layout.extraSamples, kinds.data());
  }
  std::vector<uint8_t> row(static_cast<size_t>(width) * samples);
  bool written = true;
  for (int y = 0; y < height && written; ++y) {
    for (int x = 0; x < width; ++x) {
      for (uint16_t c = 0; c < samples; ++c) {
        row[static_cast<size_t>(x) * samples + c] =
            planes[c][static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      }
    }
    written = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}

// The 8-bit chunky samples of a TIFF's first image, one plane per sample, as
// libtiff reads them (no colour conversion); empty when it cannot be read.
inline std::vector<SamplePlane> ReadTiffSamples(const std::string& path, int* width = nullptr,
                                                int* height = nullptr) {
  std::vector<SamplePlane> planes;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return planes;
  uint32_t w = 0, h = 0;
  uint16_t samples = 1, bits = 8, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  const tmsize_t lineBytes = TIFFScanlineSize(tiff);
  if (bits != 8 || planar != PLANARCONFIG_CONTIG || w == 0 || h == 0 ||
      lineBytes < static_cast<tmsize_t>(w) * samples) {
    TIFFClose(tiff);
    return planes;
  }
  planes.assign(samples, SamplePlane(static_cast<size_t>(w) * h));
  std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) {
      planes.clear();
      break;
    }
    for (uint32_t x = 0; x < w; ++x) {
      for (uint16_t c = 0; c < samples; ++c) {
        planes[c][static_cast<size_t>(y) * w + x] = line[static_cast<size_t>(x) * samples + c];
      }
    }
  }
  TIFFClose(tiff);
  if (width) *width = static_cast<int>(w);
  if (height) *height = static_cast<int>(h);
  return planes;
}

// Whether a TIFF's DotRange runs from 255 (no ink) down to 0 (full ink).
inline bool TiffDotRangeReversed(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return false;
  uint16_t noDot = 0, fullDot = 0;
  const bool reversed =
      TIFFGetField(tiff, TIFFTAG_DOTRANGE, &noDot, &fullDot) == 1 && noDot > fullDot;
  TIFFClose(tiff);
  return reversed;
}

}  // namespace TestSupport
