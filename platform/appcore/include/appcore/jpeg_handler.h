// The JPEG writer of the application core: compresses the lines it is
// handed into a JPEG file written to a legacy file stream.
#pragma once

#include <appcore/appcore_export.h>

#include <cstdint>
#include <memory>

namespace QorSys {
class fil;
class JpegRowWriter;
}  // namespace QorSys

namespace TivaneCore {

class TIVANECORE_API jpeghandler {
 public:
  // `colorSpace`: 1 grey, 2 RGB, 5 CMYK. `lineBytes` is the byte count of one
  // line (pixels × components; a value that is no multiple of the
  // components counts as the pixel width). The resolution in pixels per inch
  // is numerator / denominator. With `final` the file is closed after the
  // last line.
  jpeghandler(QorSys::fil* file, int colorSpace, int lineBytes, int lines, int numerator,
              int denominator, int quality, bool final);
  jpeghandler(const jpeghandler&) = delete;
  jpeghandler& operator=(const jpeghandler&) = delete;
  ~jpeghandler();

  int GetWidth() const { return mWidth; }
  int GetComponents() const { return mComponents; }
  bool StartCompress();
  // One line of width × components bytes.
  bool WriteLine(const uint8_t* line);
  // Writes the file; false when any step failed.
  bool EndCompress();

 private:
  QorSys::fil* mFile;
  int mComponents;
  int mWidth;
  int mLines;
  bool mFinal;
  std::unique_ptr<QorSys::JpegRowWriter> mWriter;
};

}  // namespace TivaneCore
