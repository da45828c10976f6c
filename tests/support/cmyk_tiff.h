// A CMYK TIFF written by libtiff, for tests and benchmarks that place a
// picture: `width` x `height` pixels at `ppi`, channel c (0 cyan .. 3 black)
// of pixel (x, y) given by a function. A fifth sample may follow the four
// inks: a named ink (InkNames lists it after the process inks, ExtraSamples
// calls it unspecified) or an unassociated alpha channel (ExtraSamples); or
// the file is a picture of several inks (InkSet 2, as RIPs write them), the
// named ink its fifth.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// What a fifth sample of each pixel is.
struct CmykTiffExtra {
  enum Kind { kNone, kInk, kAlpha, kSeveralInks };
  Kind kind = kNone;
  std::string inkName;  // kInk, kSeveralInks: its name
};

// False when the file cannot be written. With an extra sample, `pixel` is
// asked for channel 4 too.
template <class Pixel>  // uint8_t (int x, int y, int channel)
bool WriteCmykTiff(const std::string& path, int width, int height, double ppi, Pixel pixel,
                   const CmykTiffExtra& extra = {}) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  const int samples = extra.kind == CmykTiffExtra::kNone ? 4 : 5;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET,
               extra.kind == CmykTiffExtra::kSeveralInks ? INKSET_MULTIINK : INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, ppi);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, ppi);
  if (extra.kind == CmykTiffExtra::kInk || extra.kind == CmykTiffExtra::kSeveralInks) {
    // The ink names, each ended by a zero byte; libtiff wants the process
    // inks' names too.
    std::string names;
    for (const char* process : {"Cyan", "Magenta", "Yellow", "Black"}) {
      names += process;
      names += '\0';
    }
    names += extra.inkName;
    names += '\0';
    TIFFSetField(tiff, TIFFTAG_NUMBEROFINKS, static_cast<uint16_t>(samples));
    TIFFSetField(tiff, TIFFTAG_INKNAMES, static_cast<int>(names.size()), names.data());
    if (extra.kind == CmykTiffExtra::kInk) {
      const uint16_t kinds[1] = {EXTRASAMPLE_UNSPECIFIED};
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), kinds);
    }
  } else if (extra.kind == CmykTiffExtra::kAlpha) {
    const uint16_t kinds[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), kinds);
  }
  const size_t stride = static_cast<size_t>(samples);
  std::vector<uint8_t> row(static_cast<size_t>(width) * stride);
  bool written = true;
  for (int y = 0; y < height && written; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < samples; ++c) {
        row[static_cast<size_t>(x) * stride + static_cast<size_t>(c)] = pixel(x, y, c);
      }
    }
    written = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}

}  // namespace TestSupport
