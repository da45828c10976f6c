/*
 * Fills spans with a radial blend between two colours of a paint. The constructor does the costly
 * work once: it turns the paint's two points into a centre and radius in columns and rows, then
 * builds squared-distance thresholds and one ink ramp per channel over the same steps. Render
 * hands spans to the composer, and GetValues turns the squared distance of each pixel into a step
 * and reads that step from every ramp. Step 0 is the centre and step mSteps the rim, an order the
 * thresholds and ramps must share.
 */
#include "kernel/render/gradation_getters_p.h"

#include <kernel/paint/paint_table.h>
#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>

#include "kernel/render/scan_converter_impl_p.h"

#include <algorithm>
#include <cmath>

namespace SC {

namespace {

constexpr int kCircularUnpaintedInk = 0xFF00;

// Without this the marker would be scaled like an ink amount: 0xFF00 is 65280, which gives 650 at
// 255 steps, far outside a byte.
int InkOrZero(int ink) { return ink == kCircularUnpaintedInk ? 0 : ink; }

}  // namespace

CircularPaintGetter::CircularPaintGetter(const PaintDataRecord& record)
    : PaintGetter(ToOpacityByte(record.paint->opa),
                  static_cast<uint8_t>(record.paint->extfla & kPaintAlphaIsShape)) {
  const ScanConverterImpl& data = *record.scanData;
  const paityp& paint = *record.paint;
  const int32_t y1 = paint.mat[0], x1 = paint.mat[1], y2 = paint.mat[2], x2 = paint.mat[3];
  // The sum is taken in 64 bits because two int coordinates can overflow an int. The points are
  // the ends of a diameter, so their midpoint is the centre and the distance to either end is the
  // radius.
  const double centreV = (int64_t{y1} + y2) / 2;
  const double centreH = (int64_t{x1} + x2) / 2;
  mCentreColumn = data.ToColumn(centreH);
  mCentreRow = data.ToRow(centreV);
  const double dx = double(mCentreColumn) - data.ToColumn(x1);
  const double dy = double(mCentreRow) - data.ToRow(y1);
  const double r2 = dx * dx + dy * dy;

  const Options& options = data.GetOptions();
  const int setting = options.Get("GradationNoise");
  mNoise = setting != 0;
  mSteps = mNoise ? 4095 : 255;
  mNoiseRule = {(setting + 1) / 2, options.Get("GradationNoNoiseStart"),
                options.Get("GradationNoNoiseEnd")};
  const double steps = mSteps;
  mThresholds.resize(static_cast<std::size_t>(mSteps) + 1);
  // Entry i is the squared radius of ring i, (i * r / steps) squared, so that pixels can be placed
  // without a square root. The last entry equals r2.
  for (int i = 0; i <= mSteps; ++i) mThresholds[static_cast<std::size_t>(i)] = i * double(i) * r2 / (steps * steps);

  const SeparationTable& table = data.GetSeparationTable();
  mTables.assign(static_cast<std::size_t>(std::max(0, table.GetChannelCount())),
                 std::vector<int>(static_cast<std::size_t>(mSteps) + 1, 0));
  jobstr* job = data.GetJob();
  const uint16_t* rimInk = colsep16(job, paint.col);
  const uint16_t* centreInk = colsep16(job, paint.ref);
  // The ramps are already zero-filled, so leaving here makes GetValues read zero from every
  // channel.
  if (rimInk == nullptr || centreInk == nullptr || mTables.empty()) return;
  // An unpainted separation of either colour counts as no ink.
  uint16_t rim[64], centre[64];
  for (int i = 0; i < 64; ++i) {
    rim[i] = static_cast<uint16_t>(InkOrZero(rimInk[i]));
    centre[i] = static_cast<uint16_t>(InkOrZero(centreInk[i]));
  }
  // An ink of 25600 maps to the last step. At 255 steps, 12800 gives 127.5 and rounds to 128.
  const auto scaled = [&](int ink) { return RoundHalfAway(ink * steps / 25600); };
  std::vector<bool> ramped(mTables.size(), false);
  if (options.Get("ConvertToCmyk") != 0) {
    int r[4] = {}, c[4] = {};
    sepcmyk(job, rim, record.cmykMixing, r[0], r[1], r[2], r[3]);
    sepcmyk(job, centre, record.cmykMixing, c[0], c[1], c[2], c[3]);
    // Only the first four channels receive a ramp here; further ones stay at zero.
    for (std::size_t k = 0; k < 4 && k < mTables.size(); ++k) {
      mTables[k].back() = scaled(r[k]);
      mTables[k].front() = scaled(c[k]);
      ramped[k] = true;
    }
  } else {
    for (const SeparationTable::ColorNode& node : table.PresentSeparations()) {
      if (node.separation < 0 || node.separation >= 64 || node.index < 0 ||
          static_cast<std::size_t>(node.index) >= mTables.size()) {
        continue;
      }
      std::vector<int>& values = mTables[static_cast<std::size_t>(node.index)];
      values.back() = scaled(rim[node.separation]);
      values.front() = scaled(centre[node.separation]);
      ramped[static_cast<std::size_t>(node.index)] = true;
    }
  }
  for (std::size_t c = 0; c < mTables.size(); ++c) {
    if (!ramped[c]) continue;
    std::vector<int>& values = mTables[c];
    for (int i = 1; i < mSteps; ++i) {
      // Linear blend of the two ends, with mSteps / 2 added so the division rounds to nearest.
      // From 0 to 255 over 255 steps, entry i is exactly i.
      values[static_cast<std::size_t>(i)] =
          ((mSteps - i) * values.front() + i * values.back() + mSteps / 2) / mSteps;
    }
  }
}

int CircularPaintGetter::Render(const LineContext& context, int start, int end, PaintData& engine,
                                int flags, bool uniform) {
  // No colour is computed here. The engine goes along with the span because its Compose is what
  // calls GetValues.
  context.composer.Emit(start, end, context.z, context.trap, &engine, flags | OpacityFlags(),
                        false, uniform, engine.GetScreen());
  return 0;
}

// Returns the largest step whose threshold does not exceed the squared distance. Two Newton steps
// estimate the square root and the walks below make it exact. With radius2 10000, 255 steps and
// distance 2500, q is 16256, the guess goes 248, 156, 130, and the walk down ends at 127, whose
// threshold is about 2480.
int CircularPaintGetter::FindIndex(const std::vector<double>& thresholds, int steps,
                                   double squaredDistance) {
  const double radius2 = thresholds[static_cast<std::size_t>(steps)];
  // Coinciding points: no ramp, the rim colour everywhere.
  if (!(radius2 > 0) || squaredDistance >= radius2) return steps;
  const int64_t denominator = static_cast<int64_t>(radius2 + 0.5);
  int64_t index = steps;
  // A squared radius below 0.5 rounds to zero and cannot divide; the walk then starts from the
  // rim.
  if (denominator > 0) {
    const int64_t q = static_cast<int64_t>(squaredDistance) * steps * steps / denominator;
    int64_t g = q < 16 ? 4 : q < 256 ? 15 : q < 4096 ? 62 : q < 65536 ? 248 : q < 1048576 ? 746 : 2985;
    for (int i = 0; i < 2 && g > 0; ++i) g = (q / g + g) / 2;
    index = std::clamp<int64_t>(g, 0, steps);
  }
  auto at = [&](int64_t i) { return thresholds[static_cast<std::size_t>(i)]; };
  while (index > 0 && at(index) > squaredDistance) --index;
  while (index < steps && at(index + 1) <= squaredDistance) ++index;
  return static_cast<int>(index);
}

uint8_t* CircularPaintGetter::GetValues(ScanConverterData& scanData, int x0, int x1,
                                        uint8_t* values, uint8_t* alpha, uint8_t* shape,
                                        const uint8_t*, const uint8_t*, const uint8_t*,
                                        bool constantSpan) {
  FillAlphaShape(alpha, shape, OpacityByte(), AlphaIsShape() ? OpacityByte() : 255, x0, x1,
                 constantSpan);
  const double row = RoundHalfAway(scanData.GetCurrentRow() - scanData.WindowTop());
  const double dy = row - mCentreRow;
  const double dx = double(x0) - mCentreColumn;
  double squaredDistance = dx * dx + dy * dy;
  // Moving from x to x + 1 changes the squared distance by 2x + 1 - 2c, where c is the centre
  // column. The part without x is kept here. With c = 10 and x = 7, 9 changes by -5 to 4.
  const double increment = 1.0 - 2.0 * mCentreColumn;
  int index = FindIndex(mThresholds, mSteps, squaredDistance);
  // Values are written for every pixel even in a constant span, interleaved by channel. The index
  // is carried along and moves down towards the centre and up away from it, so neighbouring pixels
  // need few steps.
  for (int x = x0; x < x1; ++x) {
    for (const std::vector<int>& table : mTables) {
      const int v = table[static_cast<std::size_t>(index)];
      *values++ = mNoise ? mNoiseRule.Byte(v) : static_cast<uint8_t>(v);
    }
    squaredDistance += 2.0 * x + increment;
    while (index > 0 && mThresholds[static_cast<std::size_t>(index)] > squaredDistance) --index;
    while (index < mSteps && mThresholds[static_cast<std::size_t>(index) + 1] <= squaredDistance) ++index;
  }
  return values;
}

}  // namespace SC
