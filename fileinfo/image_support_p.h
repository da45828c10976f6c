// What the extractors need of the image library: the format detector, the
// colour conversions of process inks, and the bytes of a file opened through
// the file layer handed to the image readers.
#pragma once

#include <fileinfo/imaging.h>
#include <imagelib/byte_source.h>
#include <sysio/fil.h>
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

// The bytes of a file open for reading, for the image readers. The handle
// must outlive the source; reads move its position.
class FilByteSource final : public ImageByteSource {
 public:
  explicit FilByteSource(fil* file);
  uint64_t GetSize() const override { return mSize; }
  size_t ReadAt(uint64_t offset, void* bytes, size_t count) override;

 private:
  fil* mFile;
  uint64_t mSize;
};

}  // namespace QorSys::ImageSupport
