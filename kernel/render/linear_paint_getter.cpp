/*
 * Paints a linear gradation by splitting each row into a part before the ramp, the ramp itself and
 * a part after it. The constructor fixes the direction, the channel colours and the noise settings
 * once. Render sets the channel steppers for the current row and emits the ramp span, handing the
 * outer parts to the engines of the two end colours. GetValues reads those steppers when pixels
 * are wanted, so Render of the same row must have come before it.
 */
#include "kernel/render/gradation_getters_p.h"

#include <kernel/paint/paint_table.h>
#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>

#include "kernel/render/scan_converter_impl_p.h"

#include <syslib/numbers.h>

#include <algorithm>

namespace SC {

namespace {

constexpr int kLinearUnpaintedInk = 0xFF00;

}  // namespace

LinearPaintGetter::LinearPaintGetter(const PaintDataRecord& record,
                                     const std::shared_ptr<SoftMask>& softMask)
    : PaintGetter(ToOpacityByte(record.paint->opa),
                  static_cast<uint8_t>(record.paint->extfla & kPaintAlphaIsShape)) {
  const ScanConverterImpl& data = *record.scanData;
  const paityp& paint = *record.paint;
  const double y1 = paint.mat[0], x1 = paint.mat[1], y2 = paint.mat[2], x2 = paint.mat[3];
  // The point with the smaller x becomes the start, or the one with the smaller y when both x are
  // equal. The colours and the two end engines are swapped by the same flag and must stay in step
  // with it.
  mReversed = x2 == x1 ? y2 < y1 : x2 < x1;
  const double sy = mReversed ? y2 : y1, sx = mReversed ? x2 : x1;
  const double ey = mReversed ? y1 : y2, ex = mReversed ? x1 : x2;
  const EnvironmentImpl& e = data.GetEnvironment();
  const auto row = [&](double y) { return (y - e.Top()) * e.Height() / e.VExtent(); };
  const auto column = [&](double x) { return (x - e.Left()) * e.Width() / e.HExtent(); };
  mStartRow = row(sy);
  mStartColumn = column(sx);
  mEndRow = row(ey);
  mEndColumn = column(ex);
  mRowSlope = mStartRow - mEndRow;
  mColumnDelta = mEndColumn - mStartColumn;
  mStartEngine = CreatePaintData(record.WithColourSelector(mReversed ? 2 : 1), softMask);
  mEndEngine = CreatePaintData(record.WithColourSelector(mReversed ? 1 : 2), softMask);

  const SeparationTable& table = data.GetSeparationTable();
  mChannels.resize(static_cast<std::size_t>(std::max(0, table.GetChannelCount())));
  const Options& options = data.GetOptions();
  mNoiseSetting = options.Get("GradationNoise");
  mNoise = mNoiseSetting > 0;
  mValueScale = mNoise ? 4095.0 : 255.0;
  mNoiseRule = {(mNoiseSetting + 1) / 2, options.Get("GradationNoNoiseStart"),
                options.Get("GradationNoNoiseEnd")};

  jobstr* job = data.GetJob();
  const uint16_t startColour = mReversed ? paint.ref : paint.col;
  const uint16_t endColour = mReversed ? paint.col : paint.ref;
  const uint16_t* startInk = colsep16(job, startColour);
  const uint16_t* endInk = colsep16(job, endColour);
  if (startInk == nullptr || endInk == nullptr) return;
  if (options.Get("ConvertToCmyk") != 0) {
    int s[4] = {}, t[4] = {};
    sepcmyk(job, startInk, record.cmykMixing, s[0], s[1], s[2], s[3]);
    sepcmyk(job, endInk, record.cmykMixing, t[0], t[1], t[2], t[3]);
    for (std::size_t k = 0; k < 4 && k < mChannels.size(); ++k) {
      mChannels[k].start = s[k];
      mChannels[k].end = t[k];
    }
    return;
  }
  for (const SeparationTable::ColorNode& node : table.PresentSeparations()) {
    if (node.separation < 0 || node.separation >= 64 || node.index < 0 ||
        static_cast<std::size_t>(node.index) >= mChannels.size() ||
        startInk[node.separation] == kLinearUnpaintedInk) {
      continue;
    }
    Channel& channel = mChannels[static_cast<std::size_t>(node.index)];
    channel.start = startInk[node.separation];
    // An end colour that leaves the separation unpainted ramps to no ink.
    const int end = endInk[node.separation];
    // The unpainted code must not enter the ramp as an amount of ink: 0xFF00 is 65280, and 65280 *
    // 255 / 25600 would give 650, far outside a byte.
    channel.end = end == kLinearUnpaintedInk ? 0 : end;
  }
}

int LinearPaintGetter::Render(const LineContext& context, int start, int end, PaintData& engine,
                              int flags, bool uniform) {
  const ScanConverterImpl& data = context.scanData;
  const double y = data.GetRowCentre();
  const double o = data.WindowLeft();
  const int ownFlags = flags | OpacityFlags();
  if (mColumnDelta == 0) {
    // The ramp runs across the lines: one colour per line. Points on one
    // row (no length) give the end colour.
    const double length = mEndRow - mStartRow;
    // t is the distance from the start row, held between 0 and length, so rows outside the ramp
    // take the nearer end colour. For 0 to 25600 over rows 10 to 20, y = 12.5 gives t = 2.5 and,
    // at a scale of 255, w = 63.75, rounded to 64.
    const double t = y >= mEndRow ? length : y >= mStartRow ? y - mStartRow : 0;
    for (Channel& channel : mChannels) {
      const double w = length == 0
                           ? channel.end * mValueScale / 25600
                           : (channel.end * t + channel.start * (length - t)) * mValueScale /
                                 (length * 25600);
      const int rounded = RoundHalfAway(w);
      channel.stepper.Init(start, end, w, w, rounded, rounded);
    }
    // Only without noise is the span declared constant, because the composer spreads one pixel
    // over a constant run and would lose the noise.
    context.composer.Emit(start, end, context.z, context.trap, &engine, ownFlags,
                          mNoiseSetting <= 0, uniform, engine.GetScreen());
    return 0;
  }
  // The columns where this line meets the perpendiculars through E and S.
  const int e = QorSys::iround((y - mEndRow) * mRowSlope / mColumnDelta + mEndColumn - o);
  // With S at row 0, column 0 and E at row 10, column 20, mRowSlope is -10 and mColumnDelta 20, so
  // at y = 4 the ramp runs from s = -2 to e = 23.
  const int s = QorSys::iround((y - mStartRow) * mRowSlope / mColumnDelta + mStartColumn - o);
  const int a = std::max(s, start);
  const int b = std::min(e, end);
  if (start < std::min(a, end)) mStartEngine->Render(context, start, std::min(a, end));
  if (a < b) {
    for (Channel& channel : mChannels) {
      const double sv = channel.start * mValueScale / 25600;
      const double ev = channel.end * mValueScale / 25600;
      // The stepper spans the unclipped s to e, not a to b, so clipping the span does not shift
      // its colours.
      channel.stepper.Init(s, e, sv, ev, RoundHalfAway(ev), RoundHalfAway(sv));
    }
    context.composer.Emit(a, b, context.z, context.trap, &engine, ownFlags, false, uniform,
                          engine.GetScreen());
  }
  if (std::max(b, start) < end) mEndEngine->Render(context, std::max(b, start), end);
  return 0;
}

uint8_t* LinearPaintGetter::GetValues(ScanConverterData&, int x0, int x1, uint8_t* values,
                                      uint8_t* alpha, uint8_t* shape, const uint8_t*,
                                      const uint8_t*, const uint8_t*, bool constantSpan) {
  FillAlphaShape(alpha, shape, OpacityByte(), AlphaIsShape() ? OpacityByte() : 255, x0, x1,
                 constantSpan);
  // A run may begin anywhere inside the emitted span, so the steppers are placed at x0 before they
  // are stepped pixel by pixel.
  for (Channel& channel : mChannels) channel.stepper.MoveTo(x0);
  for (int x = x0; x < x1; ++x) {
    for (Channel& channel : mChannels) {
      const int v = channel.stepper.Value();
      *values++ = mNoise ? mNoiseRule.Byte(v) : static_cast<uint8_t>(v);
      channel.stepper.Step();
    }
  }
  return values;
}

}  // namespace SC
