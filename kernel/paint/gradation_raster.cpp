/*
 * Renders the separations of a paint into a scratch file once, then gives them back row by row.
 * The constructor does the whole fill: LineCallback writes one row per separation for each line,
 * in the order of the separation list, and ReadRows reads them in that same order into one buffer
 * per slot. GetValue serves single pixels from the rows read last, so ReadRows must be called
 * before each new line. The row counter serves the writing first and the reading afterwards.
 */
#include "kernel/paint/gradation_raster_p.h"

#include "kernel/paint/gradation_fill_p.h"

#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_list.h>

#include <appcore/filler.h>

#include <genlib/random.h>

#include <sysio/file_error.h>

#include <syslib/numbers.h>

#include <algorithm>

namespace {

constexpr int kRasterBandLimit = 400;

}  // namespace

GradationRaster::GradationRaster(jobstr* job, uint16_t paint, const int settings[8])
    : mTop(settings[0]),
      mLeft(settings[1]),
      mBottom(settings[2]),
      mRight(settings[3]),
      mWidth(settings[4]),
      mRows(settings[5]),
      mKey(settings[6]),
      mNoise(std::clamp(settings[7], 0, 255)),
      mJob(job) {
  // Leaving early keeps the file flag unset, so ReadRows answers false from the first call.
  if (!paipoi(job, paint) || mWidth <= 0 || mRows <= 0 || mWidth > kMaxSide || mRows > kMaxSide) return;
  const int count = std::clamp(sepfrejob(job), 0, 64);
  for (int position = 0; position < count; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= 64) continue;
    mSeparations.push_back(slot);
    // Buffers start at zero, which is what GetValue answers until the first rows are read.
    mRowBuffers[slot].assign(static_cast<size_t>(mWidth), 0);
  }
  // A scratch file: read back through the same handle, gone with it.
  if (QorSys::filscratch(&mFile, nullptr, 0) != 0) return;
  mHasFile = true;

  // The table is needed only while the fill runs, and is dropped right after it.
  mTable = std::make_unique<BandTable>();
  try {
    // The requested number of vignette bands is capped: 1000 becomes 400, while 50 stays 50.
    FillPaintBands(*mTable, job, paint, -1, std::min(mKey, kRasterBandLimit), mTop, mLeft, mBottom,
                   mRight, [this](envstr& env, int changed) { return LineCallback(env, changed); });
  } catch (const QorSys::FileError&) {
    mFailed = true;
  }
  mTable.reset();
  // From here on the counter numbers the rows read, not those written.
  mRow = 0;
  // Rows are read from the start; a write that failed fails the raster.
  if (mFailed || QorSys::filflu(&mFile) != 0 || mFile.GetErrorCode() != 0 ||
      QorSys::filpos(&mFile, 0) != 0) {
    mFailed = true;
  }
}

GradationRaster::~GradationRaster() { QorSys::filclo(&mFile); }

int GradationRaster::LineCallback(envstr& environment, int changed) {
  // The first line has no cached run values yet, so they must be computed.
  if (mRow == 0) changed = 1;
  const size_t count = mSeparations.size();
  std::vector<uint16_t> outside(count);
  auto values = [&](int band, uint16_t* out) {
    const int segment =
        mTable->bands[static_cast<size_t>(std::clamp(band, 0, kBandNumberCount - 1))].segment;
    for (size_t i = 0; i < count; ++i) {
      const int slot = mSeparations[i];
      out[i] = mTable->StepValue(mJob, segment, slot) > 100
                   ? uint16_t{0}
                   : GradationBandValue(*mTable, mJob, slot, band, false);
    }
  };
  values(0, outside.data());
  if (changed) {
    int band = 0;
    for (filacttyp* run = environment.runs; run; run = run->next) {
      // A repeated band steps back by one: from 0, runs with bands 2 and 2 give 2, then 1.
      band = run->band == band ? band - 1 : run->band;
      values(band, run->values.data());
    }
  }
  std::vector<uint8_t> row(static_cast<size_t>(mWidth));
  int span = mRight - mLeft;
  if (span < 2) span = 1;
  for (size_t i = 0; i < count; ++i) {
    int x = 0;
    // Successive calls share x, so each one continues where the last stopped, and an end at or
    // left of x writes nothing.
    auto fill = [&](int end, uint16_t value) {
      end = std::min(end, mWidth);
      const double v = value * 255.0 / 12800.0;
      // Noise shrinks near both ends of the range: with noise 40 and a value of 250, the swing is
      // 5 instead of 20.
      const double amplitude = std::min({mNoise * 0.5, v, 255.0 - v});
      for (; x < end; ++x) {
        double pixel = v;
        if (amplitude > 0.0) pixel += (QorGen::ranint(2001) - 1000) * amplitude * 0.001;
        row[static_cast<size_t>(x)] = static_cast<uint8_t>(std::clamp(QorSys::iround(pixel), 0, 255));
      }
    };
    uint16_t value = outside[i];
    for (filacttyp* run = environment.runs; run; run = run->next) {
      fill(QorSys::muldiv(run->start - mLeft, mWidth, span), value);
      value = run->values[i];
    }
    fill(mWidth, value);
    // Rows lie back to back without headers: 3 separations at a width of 100 take 300 bytes per
    // line. ReadRows depends on this layout.
    if (QorSys::filwri(&mFile, row.data(), mWidth) != 0) mFailed = true;
  }
  ++mRow;
  // A failed write ends the fill here, after the remaining separations of the line have been
  // tried.
  if (mFailed || mRow >= mRows) return kFillerNoMoreLines;
  return mTop + QorSys::muldiv(mRow, mBottom - mTop, mRows);
}

bool GradationRaster::ReadRows() {
  if (!mHasFile || mFailed || mRow >= mRows) return false;
  for (int slot : mSeparations) {
    if (QorSys::filrea(&mFile, mRowBuffers[slot].data(), mWidth) != 0) {
      // A failed read is final: later calls answer false, since the file position no longer
      // matches a row start.
      mFailed = true;
      return false;
    }
  }
  ++mRow;
  return true;
}

int GradationRaster::GetValue(int slot, int pixel) const {
  const auto found = mRowBuffers.find(slot);
  // An unknown slot or a pixel outside the row answers 0, which looks the same as no ink.
  if (found == mRowBuffers.end() || pixel < 0 || pixel >= mWidth) return 0;
  return found->second[static_cast<size_t>(pixel)];
}
