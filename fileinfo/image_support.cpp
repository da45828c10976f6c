/*
 * Forwards format detection and ink conversion to the image library, and presents an open file as
 * a byte source with bounded reads.
 */
#include "fileinfo/image_support_p.h"

#include <imagelib/image.h>
#include <imagelib/preview.h>

#include <algorithm>

namespace QorSys::ImageSupport {

QorPreviewGeneratorFromAnyFile::JobFormat DetectJobFormat(const uint8_t* bytes, size_t size) {
  return QorPreviewGeneratorFromAnyFile::DetectJobFormat(bytes, size);
}

QorPreviewGeneratorFromAnyFile::JobFormat DetectJobFormat(const FileSpec& fileSpec) {
  return QorPreviewGeneratorFromAnyFile::DetectJobFormat(fileSpec);
}

void cmykrgbscr(int cyan, int magenta, int yellow, int black, uint8_t& red, uint8_t& green,
                uint8_t& blue) {
  // The QorSys qualifier is needed: the bare name would find this function first and call itself.
  QorSys::cmykrgbscr(cyan, magenta, yellow, black, red, green, blue);
}

void rgbcmyk(int red, int green, int blue, uint8_t& cyan, uint8_t& magenta, uint8_t& yellow,
             uint8_t& black, int blackGeneration, int rounded) {
  QorSys::rgbcmyk(red, green, blue, cyan, magenta, yellow, black, blackGeneration, rounded);
}

// The size is taken once, here; a negative result counts as 0, which makes every read return 0.
FilByteSource::FilByteSource(fil* file)
    : mFile(file), mSize(static_cast<uint64_t>(std::max(filgeteof(file), 0L))) {}

size_t FilByteSource::ReadAt(uint64_t offset, void* bytes, size_t count) {
  if (offset >= mSize || count == 0) return 0;
  // The check above keeps this subtraction from wrapping. With size 100, offset 90 and count 20, n
  // is 10.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, mSize - offset));
  if (filpos(mFile, static_cast<long>(offset)) < 0) return 0;
  if (filrea(mFile, bytes, static_cast<long>(n)) < 0) return 0;
  return n;
}

}  // namespace QorSys::ImageSupport
