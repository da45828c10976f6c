// Thumbnails of a job: one of its boxes rendered once, at a chosen
// resolution, into an RGB image in memory, then written as often as asked
// as an LZW-compressed TIFF, a JPEG file or an EPS file (its image
// uncompressed or JPEG-coded).
#pragma once

#include <kernel/kernel_export.h>

namespace QorSys {
class FileSpec;
}
class jobstr;

namespace TivaneLib {

class ThumbnailWriterImpl;

class KERNEL_API ThumbnailWriter {
 public:
  struct Box {
    // The index (0 to 4) of the job box to render; a box the job lacks
    // falls back along the job's box chain.
    enum Type : int {};
  };
  struct Compression {
    // 0 none (a TIFF file, or an uncompressed EPS image); 1 JPEG quality 99;
    // 2 quality 75; any other value quality 50.
    enum Type : int { kNone = 0, kJpegHigh = 1, kJpegMedium = 2, kJpegLow = 3 };
  };
  struct Format {
    // 0 a plain image file (TIFF without compression, else JPEG); any other
    // value EPS.
    enum Type : int { kImage = 0, kEps = 1 };
  };
  // The highest thumbnail resolution offered to hosts; the writer itself
  // does not check it.
  static const int kMaxTumbnailDpi;

  // Renders the box at `resolution` pixels per inch with `gradationNoise` %
  // noise. A box under one pixel, or an image whose memory cannot be had,
  // leaves no image.
  ThumbnailWriter(jobstr* job, int resolution, int gradationNoise, Box::Type box);
  ThumbnailWriter(const ThumbnailWriter&) = delete;
  ThumbnailWriter& operator=(const ThumbnailWriter&) = delete;
  virtual ~ThumbnailWriter();

  // Writes the file: 0 on success, -1 when there is no image, otherwise the
  // error code of creating or writing the file (nothing is left under the
  // name then; a file that was there stays as it was).
  int Write(const QorSys::FileSpec& target, Compression::Type compression, Format::Type format);

  // The image's size in pixels (0 when none) and the box's in points.
  int GetWidth() const;
  int GetHeight() const;
  double GetWidthPoints() const;
  double GetHeightPoints() const;

 private:
  ThumbnailWriterImpl* mImpl;
};

}  // namespace TivaneLib
