// The JPEG writer of the application core: compresses the lines it is
// handed into a JPEG file written to a legacy file stream, or, through
// `psjpeghandler`, into the DCT-coded image of a PostScript file.
#pragma once

#include <appcore/appcore_export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QorSys {
class fil;
class filref;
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
  virtual ~jpeghandler();

  int GetWidth() const { return mWidth; }
  int GetComponents() const { return mComponents; }
  bool StartCompress();
  // One line of width × components bytes: colour values for grey and RGB,
  // ink amounts for CMYK.
  bool WriteLine(const uint8_t* line);
  // Writes the file; false when any step failed.
  bool EndCompress();

  // The same fed one sample at a time, pixels in row order and components
  // in order. Every sample is an amount, 0 for none of it: the complement
  // of a grey or RGB value (255 - value), the ink amount of CMYK; the
  // handler turns them back into the values the file holds. `handlebyte`
  // is false after a failure or past the last line.
  bool startcompression() { return StartCompress(); }
  bool handlebyte(uint8_t amount);
  // The same for `count` samples at once (a row, or any run of them):
  // what `handlebyte` called on each in turn would write, one call instead
  // of one a sample.
  bool handlebytes(const uint8_t* amounts, size_t count);
  bool endcompression() { return EndCompress(); }

 protected:
  // Where the coded bytes go: the file given (closed after them when
  // `final`). False when they could not all be written.
  virtual bool Emit(const uint8_t* bytes, size_t count);

 private:
  QorSys::fil* mFile;
  int mComponents;
  int mWidth;
  int mLines;
  bool mFinal;
  std::unique_ptr<QorSys::JpegRowWriter> mWriter;
  std::vector<uint8_t> mLine;
  size_t mLineFill = 0;
  int mLinesFed = 0;
  bool mFailed = false;
};

// The sink of `psjpeghandler`: the PostScript file the image goes into.
class TIVANECORE_API PsJpegWriterBase {
 public:
  PsJpegWriterBase() = default;
  PsJpegWriterBase(const PsJpegWriterBase&) = delete;
  PsJpegWriterBase& operator=(const PsJpegWriterBase&) = delete;
  virtual ~PsJpegWriterBase();
  // Appends the bytes; false when they could not all be written.
  virtual bool Write(const void* bytes, long count) = 0;
  // Appends printf-style text; false when it could not be written.
  virtual bool WriteFormat(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  // Writes the decimal text of `value` at `position` (over what a writer
  // reserved there) and comes back to the current position.
  virtual bool WriteIntAt(long position, int value) = 0;
  // The current position in the file.
  virtual long Position() = 0;
};

// A DCT-coded image in a PostScript file: the image dictionary, a binary
// section whose byte count is filled in at its end, and the JPEG stream of
// the samples between, coded as `jpeghandler` codes them.
class TIVANECORE_API psjpeghandler final : public jpeghandler {
 public:
  // As `jpeghandler`, writing to `writer`, which the handler owns.
  psjpeghandler(int colorSpace, int lineBytes, int lines, int numerator, int denominator,
                int quality, bool final, PsJpegWriterBase* writer);
  ~psjpeghandler() override;

  // Writes the image dictionary: the size, the components' decode ranges,
  // `matrix` (a, b, c, d, tx, ty) as the image matrix, interpolation when
  // `interpolate`, and as data source the current file, through the
  // DCTDecode filter when `dctDecode` (otherwise raw samples). The caller
  // then writes the image operator, whose data follows it.
  bool pswridic(bool interpolate, const double matrix[6], bool dctDecode);
  // Begins the binary section: with `comment` a "%%BeginBinary:" line whose
  // byte count is reserved. Returns the count's position (the section's
  // start without the comment), -1 when the writes failed.
  long psbegbin(bool comment);
  // Ends the binary section begun at `position`: with `comment` the
  // "%%EndBinary" line, and the count of the bytes after the begin line
  // written over the reserved one.
  bool psendbin(bool comment, long position);

 protected:
  bool Emit(const uint8_t* bytes, size_t count) override;

 private:
  std::unique_ptr<PsJpegWriterBase> mSink;
  int mHeight;
};

// How an older version of the program saw the resolution of the JPEG file
// `file`, as numerator / denominator pixels per inch: it read only the JFIF
// density; one in dots per centimetre it reported with the numerator
// negated; a file without a JFIF density it took at 72 pixels per inch.
// 16.0 builds below 114 (`writtenByOld16`) took every JPEG file at 300
// pixels per inch. False, with 0 / 1, when the file cannot be read as a
// JPEG file.
TIVANECORE_API bool GetJPEGResolutionAsSeenByOlderTivane(const QorSys::filref& file, int* numerator,
                                                          int* denominator, bool writtenByOld16);

}  // namespace TivaneCore
