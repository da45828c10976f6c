// The one way the sample host writes a TIFF image of its own: row by row
// through the application core's TIFF writer (uncompressed strips), onto a
// safe save of the file. The image appears under its name only whole: after
// every row was written, the directory was flushed and the file was closed
// cleanly (not synced to the disk: an output is made again sooner than the
// disk is waited for). On any failure, or when the object goes without
// `Finish`, nothing is left and a file that was under the name stays.
#pragma once

#include <sysio/fil.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace TivaneCore {
class TiffWriter;
}

namespace TivaneHost {

struct HostTiffLayout {
  int width = 0;
  int height = 0;
  // 8, or 1 for one sample.
  int bitsPerSample = 8;
  int samplesPerPixel = 1;
  // Pixels per inch written into the resolution tags (at least 1).
  double resolution = 72.0;
  // The samples are ink amounts, 0 none: one sample and one bit are stored
  // with 0 white, four samples as CMYK (the ones after the fourth as extra
  // samples), other counts as that many inks.
  bool inkAmounts = true;
};

class HostTiffFile {
 public:
  HostTiffFile(const std::filesystem::path& path, const HostTiffLayout& layout);
  HostTiffFile(const HostTiffFile&) = delete;
  HostTiffFile& operator=(const HostTiffFile&) = delete;
  ~HostTiffFile();

  // False when the file or the image could not be started: `Error` says why.
  bool IsOpen() const;
  // Bytes of one row: (width + 7) / 8 for one bit, else width × samples.
  size_t RowBytes() const;
  // Appends the next row; false after any failure.
  bool Write(const uint8_t* row);
  // Ends the image and gives the file its name; false when any row is
  // missing or a write, the flush or the rename failed (nothing is left).
  bool Finish();
  // Why the file was not written, empty when nothing failed.
  const std::string& Error() const { return mError; }

 private:
  void Fail(const std::string& reason);

  std::filesystem::path mPath;
  QorSys::fil mFile;
  std::unique_ptr<TivaneCore::TiffWriter> mWriter;
  std::string mError;
  bool mDone = false;
};

}  // namespace TivaneHost
