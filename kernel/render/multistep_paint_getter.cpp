#include "kernel/render/gradation_getters_p.h"

#include <kernel/paint/paint_table.h>
#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>

#include "kernel/render/scan_converter_impl_p.h"

#include <algorithm>
#include <climits>

namespace SC {

void OrderBandCrossings(std::vector<BandCrossing>& crossings) {
  if (crossings.size() % 2 != 0) crossings.clear();
  std::sort(crossings.begin(), crossings.end(), [](const BandCrossing& a, const BandCrossing& b) {
    return a.before != b.before ? a.before < b.before : a.column < b.column;
  });
  for (std::size_t i = 1; i < crossings.size(); i += 2) {
    std::swap(crossings[i].before, crossings[i].after);
  }
  std::sort(crossings.begin(), crossings.end(), [](const BandCrossing& a, const BandCrossing& b) {
    if (a.column != b.column) return a.column < b.column;
    const bool aRises = a.before < a.after;
    const bool bRises = b.before < b.after;
    if (aRises != bRises) return aRises;
    return aRises ? a.before < b.before : a.before > b.before;
  });
  const int last = crossings.empty() ? 0 : crossings.back().after;
  crossings.push_back({INT_MAX, last, last});
}

MultiStepPaintGetter::MultiStepPaintGetter(const PaintDataRecord& record)
    : PaintGetter(ToOpacityByte(record.paint->opa),
                  static_cast<uint8_t>(record.paint->extfla & kPaintAlphaIsShape)) {
  const ScanConverterImpl& data = *record.scanData;
  const Options& options = data.GetOptions();
  mChannelCount = options.Get("ConvertToCmyk") != 0 ? 4 : data.GetChannelCount();
  const int setting = options.Get("GradationNoise");
  mNoise = setting > 0;
  mNoiseRule = {(setting + 1) / 2, options.Get("GradationNoNoiseStart"),
                options.Get("GradationNoNoiseEnd")};
  // Pending: the bands and their outlines come from the job's multistep
  // bander (MultiStepBander of paint analysis), which is not built yet;
  // without bands the getter paints nothing.
}

int MultiStepPaintGetter::Render(const LineContext& context, int start, int end,
                                 PaintData& engine, int flags, bool uniform) {
  if (mBandValues.empty()) return 0;  // no bands: the span stays unpainted
  context.composer.Emit(start, end, context.z, context.trap, &engine, flags | OpacityFlags(),
                        false, uniform, engine.GetScreen());
  return 0;
}

uint8_t* MultiStepPaintGetter::GetValues(ScanConverterData&, int x0, int x1, uint8_t* values,
                                         uint8_t* alpha, uint8_t* shape, const uint8_t*,
                                         const uint8_t*, const uint8_t*, bool constantSpan) {
  FillAlphaShape(alpha, shape, OpacityByte(), AlphaIsShape() ? OpacityByte() : 255, x0, x1,
                 constantSpan);
  const std::size_t bands = mChannelCount > 0 ? mBandValues.size() / mChannelCount : 0;
  auto cursor = std::lower_bound(
      mCrossings.begin(), mCrossings.end(), x0,
      [](const BandCrossing& crossing, int x) { return crossing.column < x; });
  for (int x = x0; x < x1; ++x) {
    while (cursor != mCrossings.end() && cursor->column <= x) ++cursor;
    const int band = cursor == mCrossings.end() ? 0 : cursor->before;
    if (band < 0 || static_cast<std::size_t>(band) >= bands) {
      values = std::fill_n(values, mChannelCount, uint8_t{0});
      continue;
    }
    const int* bandValues = mBandValues.data() + static_cast<std::size_t>(band) * mChannelCount;
    for (int c = 0; c < mChannelCount; ++c) {
      *values++ = mNoise ? mNoiseRule.Byte(bandValues[c]) : static_cast<uint8_t>(bandValues[c]);
    }
  }
  return values;
}

}  // namespace SC
