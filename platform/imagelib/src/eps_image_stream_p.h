// The streams of EPS files whose pixels are in the file: Photoshop EPS files
// (one "%ImageData" section: binary, hexadecimal or JPEG-encoded samples)
// and separated (DCS) files (one grey section per plate, in files beside the
// main file or byte ranges of it).
#pragma once

#include <imagelib/byte_source.h>
#include <imagelib/image_stream_factory.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace QorSys {

class QorImage;

// The "%ImageData" comment of a section and where its samples start.
struct EpsImageData {
  int columns = 0;
  int rows = 0;
  int mode = 0;  // 1 grey, 3 RGB, 4 CMYK
  int modeChannels = 0;
  int padChannels = 0;
  int blockSize = 0;  // the bytes of one block: a whole row, or one channel's line
  int encoding = 0;   // 1 binary, 2 hexadecimal, above 2 JPEG
  bool inverted = false;  // "/Decode [1 0 1 0 1 0 1 0]": CMYK stored as 255 minus the ink
  uint64_t dataAt = 0;

  // Reads the comment, then the lines up to its marker; false when there is
  // no complete comment, an unsupported one, or no marker line.
  bool Parse(ImageByteSource& source, uint64_t begin, uint64_t length);
};

// The image of one section scaled to fit `maxSize` x `maxSize`: grey for
// grey data, RGB otherwise; null when its rows cannot be read.
std::unique_ptr<QorImage> ReadEpsImageDataPreview(ImageByteSource& source,
                                                  const EpsImageData& data, uint32_t maxSize);

// Null when the file holds no image data the stream reads.
std::unique_ptr<QorImageStreamBase> CreatePhotoshopEpsStream(const std::filesystem::path& path,
                                                             std::unique_ptr<QorImageInfo>& info);
// `described`: the separations the caller found in the file's comments, for
// the display colours of its spot plates.
std::unique_ptr<QorImageStreamBase> CreateDcsStream(
    const std::filesystem::path& path, const std::vector<QorImageInfo::Channel>& described,
    std::unique_ptr<QorImageInfo>& info);

}  // namespace QorSys
