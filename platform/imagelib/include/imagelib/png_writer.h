// The PNG writer: an 8-bit grey, grey and alpha, RGB or RGBA image through
// libpng, row by row.
#pragma once

#include <imagelib/image_row_writer.h>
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

// Writes a PNG of 8-bit samples, rows of width × channels bytes from the
// top. The file appears under its name only when Finish succeeds: until
// then, and after any failure, an earlier file of that name is untouched and
// nothing partial is left.
class IMAGELIB_API PngImageWriter final : public ImageRowWriter {
 public:
  PngImageWriter();
  ~PngImageWriter() override;

  // Starts the image. False, with ErrorMessage, for a size of 0 or beyond
  // what PNG holds, a channel count other than 1 to 4, or when the file
  // cannot be created.
  bool Open(const std::string& path, const PngWriteSettings& settings);

 private:
  bool AppendRow(const uint8_t* row, uint32_t index, std::string& error) override;
  bool Complete(std::string& error) override;
  void Drop() override;

  struct Handle;
  std::unique_ptr<Handle> mHandle;
};

}  // namespace QorSys
