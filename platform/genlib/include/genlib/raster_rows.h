// Row-by-row helpers of raster readers: converting CMYK pixel rows to
// display rows in place, and changing the resolution of a stream of rows by
// whole-pixel replication (up) or selection (down).
//
// Pixels are four bytes. A CMYK pixel holds cyan, magenta, yellow and black
// ink amounts (255 full ink) in bytes 0 to 3; a display pixel holds 0, red,
// green and blue (255 full light).
#pragma once

#include <genlib/genlib_export.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QorGen {

// Converts `count` CMYK pixels into display pixels in place (`cmykrgbscr`).
GENLIB_API void cmykrgbrun(uint8_t* pixels, int count);

// The number of rows or columns `count` becomes at `ratio` (at least 1 when
// `count` is positive; 0 otherwise).
GENLIB_API int ResampledCount(int count, double ratio);

// Raises the resolution of a row stream by an output-to-input ratio of 1 or
// more: every input row is stuffed once and taken as often as the ratio
// asks; within a row, output pixel x shows input pixel floor(x / ratio).
class GENLIB_API upsampler {
 public:
  // `from` and `to` are resolutions (both above 0); `columns` the input
  // pixels per row. A ratio below 1 is taken as 1.
  upsampler(double from, double to, int columns);
  // Whether the current input row still has output rows to give.
  bool ready() const { return mStuffed > 0 && mTaken < OutputRowsOf(mStuffed); }
  // Hands over the next input row (`columns` pixels).
  void stuff(const uint8_t* pixels);
  // The next output row, from output pixel `at` on (`at` may be negative:
  // the row is then shifted right), into at most `room` pixels of `out`.
  void take(uint8_t* out, int room, int at = 0);
  // Output rows and columns for `rows` input rows.
  int resizedRows(int rows) const { return ResampledCount(rows, mRatio); }
  int resizedColumns() const { return mOutputColumns; }
  double ratio() const { return mRatio; }

 private:
  long OutputRowsOf(long inputRows) const;
  double mRatio;
  int mColumns;
  int mOutputColumns;
  long mStuffed = 0;
  long mTaken = 0;
  std::vector<uint8_t> mRow;
  // The input pixel of each output pixel (-1 outside the row) for the last
  // `at` and pixel count taken: every row of a page asks the same.
  std::vector<int> mSources;
  int mSourcesAt = 0;
};

// Lowers the resolution of a row stream by an output-to-input ratio below
// 1. Two ways in: the 4-byte pixel rows of the raster readers (`stuff` and
// `take`, by selection), and lines of any pixel size (`addrow`, `line` and
// `lastline`, averaged or selected by the option flag). In the first: input rows are offered one by
// one, `notforawhile` tells whether the next one is dropped (so that a reader may skip decoding its
// colours), and once `ready` the kept row is taken; output pixel x shows input pixel floor(x /
// ratio).
class GENLIB_API downsampler {
 public:
  // `ratio` (input resolution / display resolution) of 1 or less keeps
  // every row.
  downsampler(double from, double to, int columns, int rows);
  // Whether the next input row is dropped.
  bool notforawhile() const;
  // Hands over the next input row (`columns` pixels).
  void stuff(const uint8_t* pixels);
  bool ready() const { return mHaveRow; }
  // The kept row, `resizedColumns` pixels, into `out` with room for `room`.
  void take(uint8_t* out, int room);
  int resizedRows() const { return mOutputRows; }
  int resizedColumns() const { return mOutputColumns; }

  // ---- Lines of any pixel size (rows in, lines out) ----
  // Output rows for `rows` input rows, output pixels for `columns` input
  // pixels, and the input-to-output resolution factor (1 when not lowering).
  int resizeY(int rows) const { return ResampledCount(rows, mRatio); }
  int resize(int columns) const { return ResampledCount(columns, mRatio); }
  double factor() const { return 1.0 / mRatio; }
  // The option flag: on, an output pixel is the rounded mean of the input
  // pixels it covers (a box filter); off, it is the first of them. The
  // input pixels are spread evenly over the output ones: input x of n lies
  // on output floor(x * resize(n) / n), rows likewise.
  bool option() const { return mAverage; }
  void setoption(bool average) { mAverage = average; }
  // Bytes per pixel of `addrow` (1 to 16; 4 by default). Starts a new image.
  void setbytes(int bytes);
  int bytes() const { return mBytes; }
  // A new downsampler with the same resolutions, sizes, option and pixel
  // size, at the start of an image.
  std::unique_ptr<downsampler> clone() const;
  // Hands over the next input row (`columns` pixels of `bytes` bytes);
  // true when an output line is complete and waits in `line`. Rows past
  // the input height are ignored.
  bool addrow(const uint8_t* row);
  // The completed line, `resize(columns)` pixels.
  void line(uint8_t* out) const;
  // After the last input row: true when a line is still due (the last one,
  // which is never reported by `addrow`), stored into `out`.
  bool lastline(uint8_t* out);

 private:
  void Accumulate(const uint8_t* row);
  void Finish();
  void StartLines();
  double mRatio;
  int mColumns;
  int mOutputRows;
  int mOutputColumns;
  int mInputRows;
  long mOffered = 0;
  long mGiven = 0;
  bool mHaveRow = false;
  std::vector<uint8_t> mRow;
  // Line state.
  bool mAverage = false;
  int mBytes = 4;
  int mRowsIn = 0;      // input rows handed over
  int mLinesOut = 0;    // lines completed
  int mRowsInLine = 0;  // input rows gathered into the open line
  std::vector<uint32_t> mSums;
  std::vector<uint32_t> mCounts;  // input pixels per output pixel
  std::vector<int> mColumnOf;     // output pixel of each input pixel
  std::vector<uint8_t> mLine;
};

}  // namespace QorGen
