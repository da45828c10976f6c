/*
 * Converts four-byte pixels in place and resamples rows to a larger or smaller size. upsampler
 * keeps one input row from stuff, and take copies the nearest pixels out of it as often as asked.
 * downsampler works in two separate ways: stuff and take pick one input row per output row,
 * steered by notforawhile, while addrow, line and lastline merge blocks of pixels into lines. Each
 * way has its own counters and buffers, so progress in one does not move the other.
 */
#include <genlib/colour.h>
#include <genlib/raster_rows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QorGen {

void cmykrgbrun(uint8_t* pixels, int count) {
  for (int i = 0; i < count; ++i, pixels += 4) {
    int r = 0;
    int g = 0;
    int b = 0;
    // The result goes to locals first, because the four input bytes are then overwritten.
    cmykrgbscr(pixels[0], pixels[1], pixels[2], pixels[3], r, g, b);
    pixels[0] = 0;
    pixels[1] = static_cast<uint8_t>(r);
    pixels[2] = static_cast<uint8_t>(g);
    pixels[3] = static_cast<uint8_t>(b);
  }
}

int ResampledCount(int count, double ratio) {
  // Written as a negation so that a NaN ratio also gives 0.
  if (count <= 0 || !(ratio > 0.0)) return 0;
  const double scaled = std::floor(static_cast<double>(count) * ratio + 0.5);
  // A row that has pixels keeps at least one: 3 at a ratio of 0.1 rounds to 0 and becomes 1.
  if (scaled < 1.0) return 1;
  return scaled > 2147483647.0 ? 2147483647 : static_cast<int>(scaled);
}

namespace {

// Output pixel x of a row resampled at `ratio` shows input pixel
// floor(x / ratio), kept inside the input row.
void ResampleRow(const uint8_t* in, int columns, double ratio, uint8_t* out, int outColumns,
                 int at) {
  for (int x = 0; x < outColumns; ++x) {
    const double source = std::floor((static_cast<double>(x) + at) / ratio);
    if (source < 0.0 || source >= columns) {
      std::memset(out + 4 * x, 0, 4);
      continue;
    }
    std::memcpy(out + 4 * x, in + 4 * static_cast<long>(source), 4);
  }
}

}  // namespace

// The ratio falls back to 1 unless `to` exceeds a positive `from`, so this class does not shrink.
// The later initialisers read mRatio and mColumns, which must therefore be declared before them.
upsampler::upsampler(double from, double to, int columns)
    : mRatio(from > 0.0 && to > from ? to / from : 1.0),
      mColumns(std::max(columns, 0)),
      mOutputColumns(ResampledCount(mColumns, mRatio)),
      mRow(static_cast<size_t>(mColumns) * 4) {}

// A rounded running total: at a ratio of 1.5, one, two and three input rows make 2, 3 and 5 output
// rows.
long upsampler::OutputRowsOf(long inputRows) const {
  return static_cast<long>(std::floor(static_cast<double>(inputRows) * mRatio + 0.5));
}

void upsampler::stuff(const uint8_t* pixels) {
  if (!mRow.empty()) std::memcpy(mRow.data(), pixels, mRow.size());
  ++mStuffed;
}

void upsampler::take(uint8_t* out, int room, int at) {
  ++mTaken;
  // `room` and `at` count pixels, not bytes; the output needs four bytes for each.
  const int count = std::min(room, mOutputColumns - at);
  if (count <= 0) return;
  // The source columns depend only on the offset and the width, so they are worked out again only
  // when one of these changes.
  if (at != mSourcesAt || static_cast<size_t>(count) != mSources.size()) {
    mSources.resize(static_cast<size_t>(count));
    mSourcesAt = at;
    for (int x = 0; x < count; ++x) {
      const double source = std::floor((static_cast<double>(x) + at) / mRatio);
      mSources[static_cast<size_t>(x)] =
          source < 0.0 || source >= mColumns ? -1 : static_cast<int>(source);
    }
  }
  for (int x = 0; x < count; ++x) {
    const int source = mSources[static_cast<size_t>(x)];
    if (source < 0) {
      std::memset(out + 4 * x, 0, 4);
    } else {
      std::memcpy(out + 4 * x, mRow.data() + 4 * static_cast<size_t>(source), 4);
    }
  }
}

downsampler::downsampler(double from, double to, int columns, int rows)
    : mRatio(from > 0.0 && to > 0.0 && to < from ? to / from : 1.0),
      mColumns(std::max(columns, 0)),
      mOutputRows(ResampledCount(rows, mRatio)),
      mOutputColumns(ResampledCount(mColumns, mRatio)),
      mInputRows(std::max(rows, 0)),
      mRow(static_cast<size_t>(mColumns) * 4) {}

bool downsampler::notforawhile() const {
  // Input row i is kept when it is the first one of its output row.
  const long output = static_cast<long>(std::floor(static_cast<double>(mOffered) * mRatio));
  // At a ratio of 0.5, input rows 0 to 3 belong to outputs 0, 0, 1, 1. Once output 0 is taken, row
  // 1 is skipped and row 2 is wanted. A stored row not yet taken also blocks new ones.
  return output < mGiven || mHaveRow;
}

void downsampler::stuff(const uint8_t* pixels) {
  if (!notforawhile()) {
    if (!mRow.empty()) std::memcpy(mRow.data(), pixels, mRow.size());
    mHaveRow = true;
  }
  // Skipped rows count too, since a row's position decides its output row.
  ++mOffered;
}

void downsampler::take(uint8_t* out, int room) {
  ResampleRow(mRow.data(), mColumns, mRatio, out, std::min(room, mOutputColumns), 0);
  mHaveRow = false;
  ++mGiven;
}

// ---- Lines of any pixel size --------------------------------------------------------------

// The output pixel (or line) of input pixel (or row) `at` of `count` when
// they become `outCount`: the input is spread evenly, so every output pixel
// covers one input pixel or more; rows past the count go to the last line.
static int AreaOf(long at, int count, int outCount) {
  if (count <= 0 || outCount <= 0) return 0;
  // Ten pixels made into four go to 0, 0, 0, 1, 1, 2, 2, 2, 3, 3.
  const long area = at * outCount / count;
  return static_cast<int>(std::min<long>(area, outCount - 1));
}

void downsampler::setbytes(int bytes) {
  mBytes = std::clamp(bytes, 1, 16);
  // The buffers are sized by the pixel size, so any line in progress is discarded.
  StartLines();
}

void downsampler::StartLines() {
  mRowsIn = 0;
  mLinesOut = 0;
  mRowsInLine = 0;
  const std::size_t out = static_cast<std::size_t>(mOutputColumns);
  mSums.assign(out * static_cast<std::size_t>(mBytes), 0);
  mLine.assign(out * static_cast<std::size_t>(mBytes), 0);
  mCounts.assign(out, 0);
  mColumnOf.resize(static_cast<std::size_t>(mColumns));
  for (int x = 0; x < mColumns; ++x) {
    mColumnOf[static_cast<std::size_t>(x)] = AreaOf(x, mColumns, mOutputColumns);
  }
}

// The copy keeps the settings but starts from the first row in both ways of working.
std::unique_ptr<downsampler> downsampler::clone() const {
  auto copy = std::make_unique<downsampler>(*this);
  copy->mOffered = copy->mGiven = 0;
  copy->mHaveRow = false;
  copy->StartLines();
  return copy;
}

void downsampler::Accumulate(const uint8_t* row) {
  const std::size_t b = static_cast<std::size_t>(mBytes);
  for (int x = 0; x < mColumns; ++x) {
    const std::size_t o = static_cast<std::size_t>(mColumnOf[static_cast<std::size_t>(x)]);
    const uint8_t* pixel = row + static_cast<std::size_t>(x) * b;
    // Averaging sums every pixel of the block; otherwise the block shows its top left pixel, the
    // one met while its count is still 0.
    if (mAverage) {
      for (std::size_t k = 0; k < b; ++k) mSums[o * b + k] += pixel[k];
    } else if (mRowsInLine == 0 && mCounts[o] == 0) {
      for (std::size_t k = 0; k < b; ++k) mSums[o * b + k] = pixel[k];
    }
    // Each row of a line has the same columns per output pixel, so they are counted in the first
    // row and Finish multiplies by the rows.
    if (mRowsInLine == 0) ++mCounts[o];
  }
  ++mRowsInLine;
}

void downsampler::Finish() {
  const std::size_t b = static_cast<std::size_t>(mBytes);
  for (std::size_t o = 0; o < mCounts.size(); ++o) {
    const uint32_t n = mAverage ? mCounts[o] * static_cast<uint32_t>(mRowsInLine) : 1;
    for (std::size_t k = 0; k < b; ++k) {
      const uint32_t sum = mSums[o * b + k];
      // Adding half the divisor rounds to nearest: 3 columns by 2 rows summing to 100 give (100 +
      // 3) / 6 = 17. Without averaging n is 1 and the value passes unchanged.
      mLine[o * b + k] = static_cast<uint8_t>(n > 0 ? (sum + n / 2) / n : 0);
      mSums[o * b + k] = 0;
    }
    mCounts[o] = 0;
  }
  mRowsInLine = 0;
  ++mLinesOut;
}

bool downsampler::addrow(const uint8_t* row) {
  // Sets up the buffers on first use, so addrow also works when setbytes was not called.
  if (mSums.size() != static_cast<std::size_t>(mOutputColumns) * static_cast<std::size_t>(mBytes) ||
      mColumnOf.size() != static_cast<std::size_t>(mColumns)) {
    StartLines();
  }
  if (!row || mOutputRows <= 0 || mLinesOut >= mOutputRows) return false;
  const int line = AreaOf(mRowsIn, mInputRows, mOutputRows);
  Accumulate(row);
  ++mRowsIn;
  // The line is complete when the next row starts another one; the last
  // line waits for `lastline`.
  if (line < mOutputRows - 1 && AreaOf(mRowsIn, mInputRows, mOutputRows) != line) {
    Finish();
    // The finished line stays readable through `line` until the next Finish overwrites it.
    return true;
  }
  return false;
}

void downsampler::line(uint8_t* out) const {
  // `out` must have room for mOutputColumns * mBytes bytes.
  if (out && !mLine.empty()) std::memcpy(out, mLine.data(), mLine.size());
}

bool downsampler::lastline(uint8_t* out) {
  // Nothing is written when no row is waiting or all the lines are already out.
  if (mRowsInLine == 0 || mLinesOut >= mOutputRows) return false;
  Finish();
  line(out);
  return true;
}

}  // namespace QorGen
