// The TIFF writer: an 8-bit image of one ink through libtiff, row by row.
#pragma once

#include <imagelib/image_row_writer.h>
#include <imagelib/imagelib_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace QorSys {

struct TiffWriteSettings {
  uint32_t width = 0;
  uint32_t height = 0;
  // The ink of the image (the InkNames tag); none when empty. Cut at the
  // first NUL.
  std::string inkName;
  // Pixels per inch of both axes; no resolution tags when 0 or less.
  double resolution = 0;
  // The Software and ImageDescription tags; none when empty.
  std::string software;
  std::string description;
};

// Writes an uncompressed 8-bit, one-sample, min-is-white TIFF: each byte is
// an ink amount, 0 no ink (white) to 255 full ink. Rows of `width` bytes go
// from the top; images past 4 GB are written as BigTIFF. The file appears
// under its name only when Finish succeeds: until then, and after any
// failure, an earlier file of that name is untouched and nothing partial is
// left.
class IMAGELIB_API TiffImageWriter final : public ImageRowWriter {
 public:
  TiffImageWriter();
  ~TiffImageWriter() override;

  // Starts the image. False, with ErrorMessage, for a size of 0, or when the
  // file cannot be created.
  bool Open(const std::string& path, const TiffWriteSettings& settings);

 private:
  bool AppendRow(const uint8_t* row, uint32_t index, std::string& error) override;
  bool Complete(std::string& error) override;
  void Drop() override;

  struct Handle;
  std::unique_ptr<Handle> mHandle;
};

}  // namespace QorSys
