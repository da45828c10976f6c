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
    cmykrgbscr(pixels[0], pixels[1], pixels[2], pixels[3], r, g, b);
    pixels[0] = 0;
    pixels[1] = static_cast<uint8_t>(r);
    pixels[2] = static_cast<uint8_t>(g);
    pixels[3] = static_cast<uint8_t>(b);
  }
}

int ResampledCount(int count, double ratio) {
  if (count <= 0 || !(ratio > 0.0)) return 0;
  const double scaled = std::floor(static_cast<double>(count) * ratio + 0.5);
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

upsampler::upsampler(double from, double to, int columns)
    : mRatio(from > 0.0 && to > from ? to / from : 1.0),
      mColumns(std::max(columns, 0)),
      mOutputColumns(ResampledCount(mColumns, mRatio)),
      mRow(static_cast<size_t>(mColumns) * 4) {}

long upsampler::OutputRowsOf(long inputRows) const {
  return static_cast<long>(std::floor(static_cast<double>(inputRows) * mRatio + 0.5));
}

void upsampler::stuff(const uint8_t* pixels) {
  if (!mRow.empty()) std::memcpy(mRow.data(), pixels, mRow.size());
  ++mStuffed;
}

void upsampler::take(uint8_t* out, int room, int at) {
  ++mTaken;
  ResampleRow(mRow.data(), mColumns, mRatio, out, std::min(room, mOutputColumns - at), at);
}

downsampler::downsampler(double from, double to, int columns, int rows)
    : mRatio(from > 0.0 && to > 0.0 && to < from ? to / from : 1.0),
      mColumns(std::max(columns, 0)),
      mOutputRows(ResampledCount(rows, mRatio)),
      mOutputColumns(ResampledCount(mColumns, mRatio)),
      mRow(static_cast<size_t>(mColumns) * 4) {}

bool downsampler::notforawhile() const {
  // Input row i is kept when it is the first one of its output row.
  const long output = static_cast<long>(std::floor(static_cast<double>(mOffered) * mRatio));
  return output < mGiven || mHaveRow;
}

void downsampler::stuff(const uint8_t* pixels) {
  if (!notforawhile()) {
    if (!mRow.empty()) std::memcpy(mRow.data(), pixels, mRow.size());
    mHaveRow = true;
  }
  ++mOffered;
}

void downsampler::take(uint8_t* out, int room) {
  ResampleRow(mRow.data(), mColumns, mRatio, out, std::min(room, mOutputColumns), 0);
  mHaveRow = false;
  ++mGiven;
}

}  // namespace QorGen
