/*
 * Paints a gradation as flat-coloured bands bounded by outlines. The constructor stores one set of
 * channel values per band in mBandValues and loads the outlines into mEdges. Render turns the
 * edges on the current row into an ordered list of band changes, which GetValues walks to pick a
 * band for each pixel. Render therefore has to reach a row before GetValues is asked for it, and
 * rows have to come in ascending order.
 */
#include "kernel/render/gradation_getters_p.h"

#include <kernel/paint/paint_table.h>
#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>

#include "kernel/render/scan_converter_impl_p.h"

#include <kernel/paint/gradation_bands.h>
#include <kernel/separation/separation_colors.h>

#include <objectdb/flags.h>
#include <objectdb/list_scan.h>
#include <objectdb/list.h>

#include <algorithm>
#include <cfloat>
#include <climits>

namespace SC {

namespace {

// Marks a separation the band does not paint. Scaled like an ink it would give 65280 * 255 / 25600
// = 650, beyond a byte, so that channel is left at 0.
constexpr int kUnpaintedInk = 0xFF00;

}  // namespace

// Sorted by band, the crossings pair up as entry and exit, and swapping the tags of every second
// one makes it lead back out. Outline 0/1 at columns 10 and 50 with outline 1/2 at 20 and 40
// becomes 0 to 1 at 10, 1 to 2 at 20, 2 to 1 at 40 and 1 to 0 at 50. An odd count cannot be
// paired, so the row falls back to band 0.
void OrderBandCrossings(std::vector<BandCrossing>& crossings) {
  if (crossings.size() % 2 != 0) crossings.clear();
  std::sort(crossings.begin(), crossings.end(), [](const BandCrossing& a, const BandCrossing& b) {
    return a.before != b.before ? a.before < b.before : a.column < b.column;
  });
  for (std::size_t i = 1; i < crossings.size(); i += 2) {
    std::swap(crossings[i].before, crossings[i].after);
  }
  // At a shared column entries go by rising band and exits by falling band, so a chain such as 0
  // to 1, 1 to 2 stays unbroken.
  std::sort(crossings.begin(), crossings.end(), [](const BandCrossing& a, const BandCrossing& b) {
    if (a.column != b.column) return a.column < b.column;
    const bool aRises = a.before < a.after;
    const bool bRises = b.before < b.after;
    if (aRises != bRises) return aRises;
    return aRises ? a.before < b.before : a.before > b.before;
  });
  const int last = crossings.empty() ? 0 : crossings.back().after;
  // The end mark gives pixels right of the last edge their band; without crossings it puts the
  // whole row in band 0.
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
  const int bandLimit = std::max(0, options.Get("BandsForMultiSteps"));
  mBandValues.reserve(static_cast<std::size_t>(bandLimit) * static_cast<std::size_t>(mChannelCount));
  jobstr* job = data.GetJob();
  const MultiStepBander bander(job, getPaintIndex(job, record.paint), bandLimit);
  QorDB::SpatialTree* bands = bander.getSpa();
  if (bands == nullptr || bands->getCount() == 0) return;

  // The band colours: with "ConvertToCmyk" the job's own separations are
  // mixed down to CMYK, so they are read through a table of every
  // separation of the job.
  const bool toCmyk = options.Get("ConvertToCmyk") != 0;
  SP<SeparationTable> jobTable;
  if (toCmyk) {
    jobTable = SeparationTableJobFactory(job, AllPassSeparationFilter(), false, false,
                                         record.cmykMixing);
  }
  const SeparationTable& table = toCmyk ? *jobTable : data.GetSeparationTable();
  const double scale = mNoise ? 4095.0 : 255.0;
  // Scales the inks so that 25600 gives 255, or 4095 with noise; 12800 without noise gives 127.5,
  // rounded to 128. Bands must be appended in order, because GetValues finds their values by
  // index.
  const auto appendBand = [&](int band) {
    const std::size_t first = mBandValues.size();
    mBandValues.resize(first + static_cast<std::size_t>(mChannelCount), 0);
    int* values = mBandValues.data() + first;
    uint16_t ink[64] = {};
    for (const SeparationTable::ColorNode& node : table.PresentSeparations()) {
      if (node.separation < 0 || node.separation >= 64) continue;
      const uint16_t value = bander.getColor(node.separation, band);
      ink[node.separation] = value;
      if (toCmyk) {
        int cmyk[4] = {};
        // The mix is repeated with the inks gathered so far and overwrites the previous result, so
        // the last pass counts.
        sepcmyk(job, ink, record.cmykMixing, cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
        for (int k = 0; k < 4 && k < mChannelCount; ++k) {
          values[k] = RoundHalfAway(cmyk[k] * scale / 25600);
        }
      } else if (value != kUnpaintedInk && node.index >= 0 && node.index < mChannelCount) {
        values[node.index] = RoundHalfAway(value * scale / 25600);
      }
    }
  };

  // Each band object separates band k outside from band k + 1 inside; a
  // compound is one band object (its members are not counted again).
  EdgeList::ClearScratch();
  QorDB::ListScan scan(bands, QorDB::kPropCompound | QorDB::kPropPath, 0x120000, 0,
                       QorDB::kPropDeleted, 0);
  int band = 0;
  while (QorDB::Object* object = scan.nexgro()) {
    appendBand(band);
    EdgeList::AddOutline(data, object, band, band + 1);
    ++band;
  }
  // The innermost band has no outline of its own: three outlines make four bands.
  appendBand(band);
  mEdges.Finish();
}

int MultiStepPaintGetter::Render(const LineContext& context, int start, int end,
                                 PaintData& engine, int flags, bool uniform) {
  if (mBandValues.empty()) return 0;  // no bands: the span stays unpainted
  const ScanConverterImpl& data = context.scanData;
  const double row = data.GetCurrentRow();
  // The spans of a row share one crossing list, hence the unlimited column range below.
  if (row > mLastRow) {
    mLastRow = row;
    const double v = data.GetLineV();
    mEdges.Advance(v);
    const EdgeList::CrossingVector& crossings = mEdges.Crossings(data, v, INT_MIN, INT_MAX);
    mCrossings.clear();
    for (const EdgeList::Crossing& crossing : crossings) {
      mCrossings.push_back({crossing.column, crossing.tagA, crossing.tagB});
    }
    OrderBandCrossings(mCrossings);
  }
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
    // Crossings up to and including x are already passed, so the next one's `before` is the band
    // at x. In the example at OrderBandCrossings, pixel 20 is in band 2 and pixel 40 in band 1.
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
