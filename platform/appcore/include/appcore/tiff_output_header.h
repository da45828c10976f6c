// The header and first directory of a TIFF file written row by row: the
// caller appends the pixel rows, top to bottom and channels interleaved,
// right after the directory, raw or through the LZW row writer. One strip;
// the tags follow the colour space given:
// - one bit per sample: a bilevel image, 1 black;
// - one sample: grey, 0 black (an ink image stored as its complement);
// - kind 5 (four-colour) with four samples or more: separated CMYK, the
//   samples past four unspecified extra samples (spot inks stored as their
//   complement, as Photoshop stores its spot channels);
// - kind 1 (separations) with two samples or more: separated with a
//   multi-ink set, every ink stored as its complement (a dot range of 255 to
//   0 says so);
// - otherwise RGB for three samples or more (the samples past three extra),
//   grey with one extra sample for two.
// A separated file names its inks (InkNames) when the colour space has a
// separation for every sample.
#pragma once

#include <appcore/appcore_export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace QorSys {
class fil;
class FileIO;
}  // namespace QorSys
namespace QorDB {
class Object;
}

namespace TivaneCore {

class ColorspaceInfo;

enum TiffCompression : int {
  kTiffCompressionNone = 1,
  kTiffCompressionLZW = 5,
  kTiffCompressionPackBits = 32773,
};

// Where a header goes, and in which byte order.
class TIVANECORE_API TiffOutStream {
 public:
  explicit TiffOutStream(bool bigEndian) : mBigEndian(bigEndian) {}
  TiffOutStream(const TiffOutStream&) = delete;
  TiffOutStream& operator=(const TiffOutStream&) = delete;
  virtual ~TiffOutStream();
  bool IsBigEndian() const { return mBigEndian; }
  // Appends the bytes; false when they could not all be written.
  virtual bool Write(const uint8_t* bytes, size_t count) = 0;
  // Where the next byte goes, in bytes from the start of the file.
  virtual int64_t Position() const = 0;
  // Overwrites `count` bytes at `position` (before the current one) and
  // comes back to where it was; false when that failed.
  virtual bool WriteAt(int64_t position, const uint8_t* bytes, size_t count) = 0;

 private:
  bool mBigEndian;
};

// A header written to a legacy file at its current position; the file stays
// open, positioned after the directory.
class TIVANECORE_API FilTiffOutStream final : public TiffOutStream {
 public:
  FilTiffOutStream(QorSys::fil* file, bool bigEndian) : TiffOutStream(bigEndian), mFile(file) {}
  bool Write(const uint8_t* bytes, size_t count) override;
  int64_t Position() const override;
  bool WriteAt(int64_t position, const uint8_t* bytes, size_t count) override;

 private:
  QorSys::fil* mFile;
};

// The same on a file of the system layer, opened for writing.
class TIVANECORE_API FileIOTiffOutStream final : public TiffOutStream {
 public:
  FileIOTiffOutStream(QorSys::FileIO& file, bool bigEndian)
      : TiffOutStream(bigEndian), mFile(file) {}
  bool Write(const uint8_t* bytes, size_t count) override;
  int64_t Position() const override;
  bool WriteAt(int64_t position, const uint8_t* bytes, size_t count) override;

 private:
  QorSys::FileIO& mFile;
};

// The LZW row writer of compressed output: started on the file before the
// header (`tiflzwoutini`), handed to `TiffOutputHeader`, which writes a
// directory for one LZW strip and tells the writer the row layout, then fed
// the rows top to bottom (`tiflzwoutrow`) and ended (`tiflzwoutexi`), which
// fills in the strip's byte count in the directory. The strip is coded by
// libtiff's LZW codec; only one row and a coding buffer are held.
class TIVANECORE_API lzwouttyp {
 public:
  // `predictor` 2 differences the samples of a row horizontally before
  // coding (the TIFF predictor 2); any other value codes them as they are.
  lzwouttyp(std::unique_ptr<TiffOutStream> stream, int predictor);
  lzwouttyp(const lzwouttyp&) = delete;
  lzwouttyp& operator=(const lzwouttyp&) = delete;
  ~lzwouttyp();

  int GetPredictor() const { return mPredictor; }
  // Called by `TiffOutputHeader` before it writes the header: the image
  // layout, where, from the header's first byte, the 4-byte strip byte count
  // goes, and whether the header announced the predictor. False when the
  // coder cannot be set up (nothing written).
  bool Prepare(int width, int height, int bitsPerSample, int samplesPerPixel, bool bigEndian,
               uint32_t stripByteCountOffset, bool differenced);
  // One row of `RowBytes` bytes; false after any failure.
  bool WriteRow(const uint8_t* row);
  // Codes what is left and fills in the byte count; true when every row
  // was written and nothing failed.
  bool Finish();
  size_t RowBytes() const;
  int GetSamplesPerPixel() const;

 private:
  struct State;
  std::unique_ptr<State> mState;
  std::unique_ptr<TiffOutStream> mStream;
  int mPredictor;
};

// Starts an LZW row writer on the file at its current position (where the
// header will go); `predictor` as above. Null for a null file.
TIVANECORE_API std::unique_ptr<lzwouttyp> tiflzwoutini(QorSys::fil* file, int predictor);
TIVANECORE_API std::unique_ptr<lzwouttyp> tiflzwoutini(QorSys::FileIO& file, int predictor);
// Codes one row of `bytesPerPixel` bytes a pixel (for 8-bit samples it must
// be the header's samples per pixel; bitmaps pass 0): the row holds the
// header's width of pixels. False on a mismatch or a failed write.
TIVANECORE_API bool tiflzwoutrow(lzwouttyp* lzw, const uint8_t* row, int bytesPerPixel);
// Ends the strip and fills in its byte count; true when all rows came and
// every write succeeded.
TIVANECORE_API bool tiflzwoutexi(lzwouttyp* lzw);

// What a written header holds.
struct TiffHeaderInfo {
  uint32_t imageOffset = 0;  // where the first row goes
  uint64_t imageBytes = 0;   // the bytes of all rows
  int photometric = -1;
  int inkSet = 0;  // 1 CMYK, 2 multi-ink, 0 not separated
  int extraSamples = 0;
  double clipOriginVertical = 0;
  double clipOriginHorizontal = 0;
};

// Writes the header and first directory of a `width` by `height` image of
// `samplesPerPixel` samples of `bitsPerSample` bits (8, or 1 for one
// sample) in one strip, uncompressed or, with compression 5 and `lzw`,
// LZW-coded by that writer; the resolution, in pixels per inch, is
// numerator / denominator (72 when either is not positive). The software
// text goes into the Software tag when not empty; the clip origin is kept in
// `info`; `passA`, `passB` and `extra` are not used. False, with nothing
// written, for a size or layout the format cannot hold, for another
// compression, for LZW without its writer, or when the stream fails.
TIVANECORE_API bool TiffOutputHeader(TiffOutStream& stream, int width, int height,
                                     int bitsPerSample, int samplesPerPixel,
                                     const ColorspaceInfo& space, int numerator, int denominator,
                                     int passA, int passB, TiffCompression compression,
                                     lzwouttyp* lzw, QorDB::Object* clip, double clipOriginVertical,
                                     double clipOriginHorizontal, const std::string& software,
                                     TiffHeaderInfo& info, const std::string& extra);

}  // namespace TivaneCore
