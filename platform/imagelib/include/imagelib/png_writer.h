// The PNG writer: an 8-bit grey, grey and alpha, RGB or RGBA image through
// libpng, row by row.
#pragma once

#include <imagelib/imagelib_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace QorSys {

struct PngWriteSettings {
  uint32_t width = 0;
  uint32_t height = 0;
  // Samples per pixel: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
  uint32_t channels = 3;
  // Pixels per inch of both axes (stored per metre); none when 0 or less.
  double resolution = 0;
  // zlib's level, 0 (none) to 9 (smallest).
  int compressionLevel = 6;
};

// Writes a PNG of 8-bit samples, rows from the top. The file appears under
// its name only when Finish succeeds: until then, and after any failure, an
// earlier file of that name is untouched and nothing partial is left.
class IMAGELIB_API PngImageWriter {
 public:
  PngImageWriter();
  PngImageWriter(const PngImageWriter&) = delete;
  PngImageWriter& operator=(const PngImageWriter&) = delete;
  // Abandons an image that was not finished.
  ~PngImageWriter();

  // Starts the image. False, with ErrorMessage, for a size of 0 or beyond
  // what PNG holds, a channel count other than 1 to 4, or when the file
  // cannot be created.
  bool Open(const std::string& path, const PngWriteSettings& settings);
  // Appends the next row of width × channels bytes. False after an error,
  // or when all rows were written already.
  bool WriteRow(const uint8_t* row);
  // Completes the file. False when rows are missing or the file cannot be
  // completed; the image is then abandoned.
  bool Finish();
  // Drops the image written so far.
  void Abandon();

  uint32_t RowsWritten() const { return mRow; }
  const std::string& ErrorMessage() const { return mError; }

 private:
  struct Handle;
  std::unique_ptr<Handle> mHandle;
  uint32_t mHeight = 0;
  uint32_t mRow = 0;
  std::string mError;
};

}  // namespace QorSys
