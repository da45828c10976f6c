// The header and first directory of a TIFF file written row by row: the
// caller appends the pixel rows, top to bottom and channels interleaved,
// right after the directory. One uncompressed strip; the tags follow the
// colour space given:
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
#include <string>

namespace QorSys {
class fil;
}
namespace QorDB {
class Object;
}

namespace TivaneCore {

class ColorspaceInfo;

enum TiffCompression : int {
  kTiffCompressionNone = 1,
  kTiffCompressionLZW = 5,
};

// The LZW row writer of compressed output.
class lzwouttyp;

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

 private:
  bool mBigEndian;
};

// A header written to a legacy file at its current position; the file stays
// open, positioned after the directory.
class TIVANECORE_API FilTiffOutStream final : public TiffOutStream {
 public:
  FilTiffOutStream(QorSys::fil* file, bool bigEndian) : TiffOutStream(bigEndian), mFile(file) {}
  bool Write(const uint8_t* bytes, size_t count) override;

 private:
  QorSys::fil* mFile;
};

// What a written header holds.
struct TiffHeaderInfo {
  uint32_t imageOffset = 0;  // where the first row goes
  uint64_t imageBytes = 0;   // the bytes of all rows
  int photometric = -1;
  int inkSet = 0;            // 1 CMYK, 2 multi-ink, 0 not separated
  int extraSamples = 0;
  double clipOriginVertical = 0;
  double clipOriginHorizontal = 0;
};

// Writes the header and first directory of a `width` by `height` image of
// `samplesPerPixel` samples of `bitsPerSample` bits (8, or 1 for one
// sample) in one uncompressed strip; the resolution, in pixels per inch, is
// numerator / denominator (72 when either is not positive). The software
// text goes into the Software tag when not empty; the clip origin is kept in
// `info`; `passA`, `passB` and `extra` are not used. False, with nothing
// written, for a size or layout the format cannot hold, for compression
// other than none, or when the stream fails.
TIVANECORE_API bool TiffOutputHeader(TiffOutStream& stream, int width, int height,
                                     int bitsPerSample, int samplesPerPixel,
                                     const ColorspaceInfo& space, int numerator, int denominator,
                                     int passA, int passB, TiffCompression compression,
                                     lzwouttyp* lzw, QorDB::Object* clip,
                                     double clipOriginVertical, double clipOriginHorizontal,
                                     const std::string& software, TiffHeaderInfo& info,
                                     const std::string& extra);

}  // namespace TivaneCore
