// What the extractors need of the image library: the format detector and the
// colour conversions of process inks.
//
// Pending: the image library layer is not built yet; these stand in for its
// QorPreviewGeneratorFromAnyFile::DetectJobFormat, cmykrgbscr and rgbcmyk
// until it lands, with the same calls and values.
#pragma once

#include <fileinfo/imaging.h>
#include <syslib/file_spec.h>

#include <cstddef>
#include <cstdint>

namespace QorSys::ImageSupport {

// The format of a file from its first bytes; 0 when it is none of those known
// or cannot be read.
QorPreviewGeneratorFromAnyFile::JobFormat DetectJobFormat(const FileSpec& fileSpec);
QorPreviewGeneratorFromAnyFile::JobFormat DetectJobFormat(const uint8_t* bytes, size_t size);

// CMYK percentages (0..100) to the RGB bytes of the screen.
void cmykrgbscr(int cyan, int magenta, int yellow, int black, uint8_t& red, uint8_t& green,
                uint8_t& blue);
// RGB bytes to CMYK percentages. With `blackGeneration` the grey part of the
// three inks goes to black; `rounded` rounds the percentages, else they are
// truncated.
void rgbcmyk(int red, int green, int blue, uint8_t& cyan, uint8_t& magenta, uint8_t& yellow,
             uint8_t& black, int blackGeneration, int rounded);

}  // namespace QorSys::ImageSupport
