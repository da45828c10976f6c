// Line streams over a job's map pictures.
#pragma once

#include <kernel/kernel_export.h>

#include <imagelib/image_stream.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;

namespace TivaneLib {

// The lines of a picture file of the job's map store, top to bottom: width x
// channel-count bytes per line, the file's channels interleaved per pixel in
// the order of its elements, the channels after the colour channels
// complemented as they are when the file is loaded into its channels. A file
// that cannot be opened, or whose reader disagrees with the store about its
// channels, gives a stream of no lines.
class KERNEL_API ExternalMappedPictureStream final : public QorSys::QorImageStreamBase {
 public:
  ExternalMappedPictureStream(jobstr& job, int fileNumber);
  ~ExternalMappedPictureStream() override;
  ExternalMappedPictureStream(const ExternalMappedPictureStream&) = delete;
  ExternalMappedPictureStream& operator=(const ExternalMappedPictureStream&) = delete;

  bool IsOpen() const;
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  int GetLines() const override { return mHeight; }
  int GetPlanes() const override { return mChannels; }
  int GetPitch() const override;
  int GetDepth() const override { return 8; }
  // The next line, or null past the last line or when it cannot be read.
  const uint8_t* GetLine() override;
  bool GetLineInto(uint8_t* destination) override;
  void SkipLines(int lines) override;
  void Close() override;

 private:
  struct Source;
  std::unique_ptr<Source> mSource;
  int mWidth = 0;
  int mHeight = 0;
  int mChannels = 0;
  int mColourChannels = 0;
  int mNextLine = 0;
  std::vector<uint8_t> mLine;
};

}  // namespace TivaneLib
