// Ripping one separation of a raster picture into a row file, and the
// interleaved CMYK line stream of a raster picture.
//
// Row file (every value a big-endian int32): format 3, row factor 1, first
// row, end row, first column, end column, then the rows of one byte a pixel:
// 0 not painted, 1 full ink to 254 no ink.
#pragma once

#include <kernel/kernel_export.h>

#include <kernel/separation/scan_line_streams.h>

#include <array>
#include <memory>
#include <cstdint>
#include <vector>

class jobstr;
struct pixenv;
class tfftyp;
namespace QorSys {
class fil;
}
namespace TivaneCore {
class pixreatyp;
}

// The ripped byte of a channel value `v` (255 no ink) with a tint (percent),
// the direct flag (use v as it is instead of 255 - v) and a minimum level
// (percent).
KERNEL_API uint8_t RasterRipValue(int v, int tint, bool direct, int minimum);

// Where a ripped picture's first pixel lies, in job units (v down, h
// across). The row file counts its rows and columns from the device pixel
// that holds this point, the one the job ripper lays the file at
// (floor((v - a) x c x scale / (b - a)) with the window below); each device
// pixel takes the picture pixel under its centre.
struct RipOrigin {
  int v = 0;
  int h = 0;
};

// Mode 0: rips the separation into `out` through the device window (job
// units a to b give c device rows, d to e give f device columns), integer
// scale `scale` and the coefficients l, m, o, t: every device pixel whose
// centre lies on the picture gets the picture pixel under that centre.
// Without an origin the picture's first pixel lies on the corner of device
// pixel (0, 0). 0 done, -1 no reader or no memory, 2 a write error, -2
// cancelled, 5 a colour kind that cannot be ripped. Mode 1: sets up drawing
// of the preview into `environment` instead (the set-up's result - 1).
KERNEL_API int tffrip(jobstr* job, int index, int mode, QorSys::fil* out, pixenv* environment,
                      int separation, int a, int b, int c, int d, int e, int f, int scale, double l,
                      double m, double o, double t, const RipOrigin* origin = nullptr);
// Rips the picture file behind one separation of a mapped picture; without
// one, writes the empty row file.
KERNEL_API int tffripmap(jobstr* job, int map, QorSys::fil* out, int separation, int a, int b,
                         int c, int d, int e, int f, int scale, double l, double m, double o,
                         double t, const RipOrigin* origin = nullptr);

// The picture as interleaved CMYK lines (4 bytes a pixel, 255 full ink), for
// the colour converter.
class KERNEL_API InterleavedTiffStream : public TnScanLineInStream {
 public:
  InterleavedTiffStream(jobstr* job, int index);
  ~InterleavedTiffStream() override;
  InterleavedTiffStream(const InterleavedTiffStream&) = delete;
  InterleavedTiffStream& operator=(const InterleavedTiffStream&) = delete;

  // Whether the file and its reader could be opened.
  bool IsOpen() const { return mReader != nullptr; }

  int GetWidth() const override;
  int GetHeight() const override;
  int GetPlanes() const override { return 4; }
  int GetImageFormat() const override { return 1; }
  int GetInterleaving() const override { return 0; }
  int GetPitch() const override { return GetPlanes() * GetWidth(); }
  int GetLines() const override;
  void SkipLines(int lines) override;
  // False at the first line that cannot be skipped.
  bool SkipLinesChecked(int lines) override;
  const uint8_t* GetLine() override;
  bool GetLineInto(uint8_t* destination) override;
  void Close() override;

  int GetColorKind() const override { return kScanLineKindCmyk; }
  int GetXResolution() const override;
  int GetYResolution() const override;
  int GetResolutionNumerator() const;
  int GetResolutionDenominator() const;
  // The process slots of cyan, magenta, yellow and black (-1 for one the
  // job lacks).
  const std::vector<int>& GetSeparations() const override { return mSeparations; }

 private:
  jobstr* mJob;
  const tfftyp* mRecord;
  std::unique_ptr<QorSys::fil> mFile;
  TivaneCore::pixreatyp* mReader = nullptr;
  int mLinesLeft = 0;
  std::vector<int> mSeparations = std::vector<int>(4, -1);
  std::vector<uint8_t> mLine;
};
