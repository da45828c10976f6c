/*
 * Turns an object's paint record into the object that composites it into the scan lines.
 * CreatePaintData picks a compositing variant and a paint getter by paint kind, then wraps the
 * getter in an Engine, whose PaintData base notes the channels that the colour leaves alone.
 * Paints that come down to one colour, among them missing pictures and empty maps, go to
 * FlatPaintGetter, which works out its channel bytes once in its constructor and later only copies
 * them. The coverage helpers cut a raster's line into opaque and partial runs and pass these to
 * the line composer with matching flags.
 */
#include "kernel/render/paint_data_p.h"

#include <kernel/contone/map_analysis.h>
#include <kernel/contone/map_store.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_table.h>
#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>

#include "kernel/render/engine_p.h"
#include "kernel/render/gradation_getters_p.h"
#include "kernel/render/group_paint_getter_p.h"
#include "kernel/render/mapped_paint_getters_p.h"
#include "kernel/render/placed_paint_getters_p.h"
#include "kernel/render/single_cell_pattern_getter_p.h"

#include <kernel/picture/picture_queries.h>
#include "kernel/render/scan_converter_impl_p.h"

#include <algorithm>

namespace SC {

namespace {

// Marks a separation that the colour does not paint. It lies above the ink range of 0 to 25600, so
// InkByte yields 0 for it where it is read as ink.
constexpr uint16_t kUnpaintedInk16 = 0xFF00;

// The colour number whose separations say which channels the paint leaves
// alone.
uint16_t UnpaintedColourOf(const jobstr* job, const paityp& paint) {
  // The first colour of a gradation stands for all its steps; with no gradation record or no
  // steps, colour 1 does.
  if (paint.fla == kPaintGradation) {
    const degtyp* gradation = paidegpoi(job, &paint);
    if (gradation != nullptr && gradation->cnt > 0) return gradation->col[0];
    return 1;
  }
  if (paint.fla == kPaintMapped) return static_cast<uint16_t>(mapcol(job, paint.ref));
  return paint.col;
}

}  // namespace

bool ConvertsToCmyk(const ScanConverterData& data) {
  return data.GetOptions().Get("ConvertToCmyk") != 0;
}

// ---- Paint data -----------------------------------------------------------------

PaintData::PaintData(const PaintDataRecord& record)
    : mPaint(record.paint), mTable(&record.scanData->GetSeparationTable()) {
  const ScanConverterImpl& data = *record.scanData;
  const SeparationTable& table = *mTable;
  // No channel counts as unpainted at first. The early returns below leave it that way, so
  // AnyUnpainted stays false for placed and empty paints, in a CMYK conversion and for a colour
  // without ink values.
  mUnpainted.assign(static_cast<std::size_t>(std::max(0, table.GetChannelCount())), 0);
  mScreen = record.paint->scr;
  const int kind = record.paint->fla;
  if (kind == kPaintPlaced || kind == kPaintEmpty || ConvertsToCmyk(data)) return;
  const jobstr* job = data.GetJob();
  const uint16_t* values = colsep16(job, UnpaintedColourOf(job, *record.paint));
  if (values == nullptr) return;
  for (const SeparationTable::ColorNode& node : table.Channels()) {
    // Two different indexes meet here: the separation picks the ink value, the node index picks
    // the channel. A node out of range in either is passed over before an array is touched.
    if (node.separation < 0 || node.separation >= 64 || node.index < 0 ||
        static_cast<std::size_t>(node.index) >= mUnpainted.size()) {
      continue;
    }
    if (values[node.separation] == kUnpaintedInk16) {
      mUnpainted[static_cast<std::size_t>(node.index)] = 1;
      mAnyUnpainted = 1;
    }
  }
}

// ---- Paint getters -----------------------------------------------------------------

uint8_t PaintGetter::ToOpacityByte(int opacity) { return InkByte(opacity); }

int PaintGetter::OpacityFlags() const {
  // Opacities from 25550 up round to byte 255 and count as opaque; 12800 gives 128 and the
  // transparent flag. The shape flag goes only with transparency, so an opaque getter returns 0
  // even when its alpha is shape.
  if (mOpacityByte == 255) return 0;
  return mAlphaIsShape != 0 ? kSpanTransparent | kSpanOpacityIsShape : kSpanTransparent;
}

void PaintGetter::FillAlphaShape(uint8_t* alpha, uint8_t* shape, uint8_t alphaValue,
                                 uint8_t shapeValue, int x0, int x1, bool constantSpan) {
  // A constant span gets one byte in each buffer whatever its length, and a reversed span gets
  // none.
  const int count = constantSpan ? 1 : std::max(0, x1 - x0);
  std::fill_n(alpha, count, alphaValue);
  std::fill_n(shape, count, shapeValue);
}

// Moves the grey part shared by the three inks wholly into black, so at least one of c, m and y
// ends at 0. RGB 200, 100, 50 gives inks 55, 155, 205, of which the smallest, 55, becomes black:
// the result is 0, 100, 150, 55.
CmykBytes RgbToCmykFull(int r, int g, int b) {
  const int c = 255 - r;
  const int m = 255 - g;
  const int y = 255 - b;
  const int k = std::min({c, m, y});
  // Full removal and full black: both factors are 255.
  const int removal = k * 255 / 255;
  const int black = k * 255 / 255;
  const auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  return {clamp(c - removal), clamp(m - removal), clamp(y - removal), clamp(black)};
}

// Walks the line once and replaces the contents of `runs`. With one channel, firstColumn 10 and
// coverage 0, 255, 255, 128, 0, 255, the runs are 11 to 13 opaque, 13 to 14 partial and 15 to 16
// opaque; the end column is exclusive.
void CutCoverageRuns(const uint8_t* coverage, int pixels, int channels, int firstColumn,
                     std::vector<CoverageRun>& runs) {
  runs.clear();
  const std::size_t n = static_cast<std::size_t>(std::max(channels, 0));
  if (n == 0) return;
  for (int i = 0; i < pixels;) {
    const uint8_t* pixel = coverage + static_cast<std::size_t>(i) * n;
    const bool none = std::all_of(pixel, pixel + n, [](uint8_t c) { return c == 0; });
    if (none) {
      ++i;
      continue;
    }
    // A pixel counts as full only when all its channels are 255. One covered in some channels and
    // blank in others is partial.
    const bool full = std::all_of(pixel, pixel + n, [](uint8_t c) { return c == 255; });
    int j = i + 1;
    for (; j < pixels; ++j) {
      const uint8_t* next = coverage + static_cast<std::size_t>(j) * n;
      const bool nextFull = std::all_of(next, next + n, [](uint8_t c) { return c == 255; });
      const bool nextNone = std::all_of(next, next + n, [](uint8_t c) { return c == 0; });
      // A blank pixel is not full either, so without its own test it would be drawn into a partial
      // run.
      if (nextNone || nextFull != full) break;
    }
    runs.push_back({firstColumn + i, firstColumn + j, full});
    i = j;
  }
}

// Clips each run to the span, so a run from 10 to 20 in a span from 15 to 40 is emitted as 15 to
// 20. Runs wholly outside are dropped and do not affect the result.
bool EmitCoverageRuns(const std::vector<CoverageRun>& runs, const LineContext& context, int start,
                      int end, PaintData& engine, int flags, bool uniform) {
  bool partial = false;
  for (const CoverageRun& run : runs) {
    const int s = std::max(run.start, start);
    const int e = std::min(run.end, end);
    if (s >= e) continue;
    // Pixels of a partial run are not covered in full, so the backdrop has to stay visible through
    // them; the two added flags tell the composer so.
    const int runFlags = run.opaque ? flags : flags | kSpanKeepsBackdrop | kSpanUnpainted;
    partial = partial || !run.opaque;
    context.composer.Emit(s, e, context.z, context.trap, &engine, runFlags, false, uniform,
                          engine.GetScreen());
  }
  return partial;
}

FlatPaintGetter::FlatPaintGetter(const PaintDataRecord& record, Source source)
    : PaintGetter(ToOpacityByte(record.paint->opa),
                  static_cast<uint8_t>(record.paint->extfla & kPaintAlphaIsShape)) {
  const ScanConverterImpl& data = *record.scanData;
  const SeparationTable& table = data.GetSeparationTable();
  // Channels that no branch below reaches keep the value 0.
  mValues.assign(static_cast<std::size_t>(std::max(0, table.GetChannelCount())), 0);
  const auto channels = table.Channels();
  const std::size_t process = std::min(
      channels.size(), static_cast<std::size_t>(std::max(0, table.GetProcessChannelCount())));
  // Writes four process components to their channels. It looks only at the leading nodes, as many
  // as there are process channels, and uses node.process from 0 to 3 to choose the component.
  const auto setProcess = [&](const int components[4]) {
    for (std::size_t i = 0; i < process; ++i) {
      const SeparationTable::ColorNode& node = channels[i];
      if (node.process < 0 || node.process > 3 || node.index < 0 ||
          static_cast<std::size_t>(node.index) >= mValues.size()) {
        continue;
      }
      mValues[static_cast<std::size_t>(node.index)] =
          static_cast<uint8_t>(components[node.process]);
    }
  };
  jobstr* job = data.GetJob();
  if (source == Source::MissingPicture) {
    uint8_t r = 0, g = 0, b = 0;
    picgetdefaultcolor(job, record.paint->ref, &r, &g, &b);
    const CmykBytes cmyk = RgbToCmykFull(r, g, b);
    const int components[4] = {cmyk.c, cmyk.m, cmyk.y, cmyk.k};
    setProcess(components);
    return;
  }
  uint16_t colour = record.paint->col;
  // An empty map takes its mixed colour whatever the selector says. Otherwise selector 2 or more
  // reads the paint's reference as a colour number, while 0 and 1 use the paint's own colour.
  if (source == Source::EmptyMap) {
    colour = static_cast<uint16_t>(mapmix(job, record.paint->ref));
  } else if (record.colourSelector >= 2) {
    colour = record.paint->ref;
  }
  const uint16_t* ink = colsep16(job, colour);
  // A colour without ink values leaves all channels at 0.
  if (ink == nullptr) return;
  if (ConvertsToCmyk(data)) {
    int c = 0, m = 0, y = 0, k = 0;
    sepcmyk(job, ink, record.cmykMixing, c, m, y, k);
    const int components[4] = {InkByte(c), InkByte(m), InkByte(y), InkByte(k)};
    setProcess(components);
    return;
  }
  // Without conversion each present separation takes its own ink, so spot channels are filled too.
  // Values above 25600, the unpainted mark included, become 0.
  for (const SeparationTable::ColorNode& node : table.PresentSeparations()) {
    if (node.separation < 0 || node.separation >= 64 || node.index < 0 ||
        static_cast<std::size_t>(node.index) >= mValues.size()) {
      continue;
    }
    mValues[static_cast<std::size_t>(node.index)] = InkByte(ink[node.separation]);
  }
}

int FlatPaintGetter::Render(const LineContext& context, int start, int end, PaintData& engine,
                            int flags, bool uniform) {
  // One colour fills the whole span, so it goes to the composer as a single constant piece.
  context.composer.Emit(start, end, context.z, context.trap, &engine, flags | OpacityFlags(), true,
                        uniform, engine.GetScreen());
  return 0;
}

uint8_t* FlatPaintGetter::GetValues(ScanConverterData&, int x0, int x1, uint8_t* values,
                                    uint8_t* alpha, uint8_t* shape, const uint8_t*, const uint8_t*,
                                    const uint8_t*, bool constantSpan) {
  const std::size_t n = mValues.size();
  // The values are written for each pixel even when constantSpan is set; only alpha and shape
  // shrink to one byte then. The caller's value buffer must therefore hold the full span.
  for (int x = x0; x < x1; ++x, values += n) std::copy(mValues.begin(), mValues.end(), values);
  // Shape equals opacity only when the paint's alpha counts as shape; otherwise the object has
  // full shape at any opacity.
  FillAlphaShape(alpha, shape, OpacityByte(), AlphaIsShape() ? OpacityByte() : 255, x0, x1,
                 constantSpan);
  return values;
}

// ---- The factory ---------------------------------------------------------------------

int ChoosePaintVariant(const PaintDataRecord& record, bool hasSoftMask) {
  // Knockout is tested first and wins over opacity and soft mask. A record without a line cannot
  // be knockout.
  if (record.line != nullptr && record.line->IsKnockout()) return 2;
  const paityp& paint = *record.paint;
  // A single source of transparency is enough to lose the opaque variant: an empty paint, opacity
  // other than kOpaque, a soft mask, or a mapped picture with opacity of its own.
  const bool opaque =
      paint.fla != kPaintEmpty && paint.opa == kOpaque && !hasSoftMask &&
      !(paint.fla == kPaintMapped && maphasopa(record.scanData->GetJob(), paint.ref));
  return opaque ? 0 : 1;
}

std::shared_ptr<PaintData> CreatePaintData(const PaintDataRecord& record,
                                           std::shared_ptr<SoftMask> softMask) {
  const int variant = ChoosePaintVariant(record, softMask != nullptr);
  if (variant == 0) softMask.reset();
  const jobstr* job = record.scanData->GetJob();
  // A colour selector asks for one colour of the paint, so the object is treated as flat whatever
  // its real kind.
  const int kind = record.colourSelector != 0 ? kPaintFlat : record.paint->fla;
  FlatPaintGetter::Source source = FlatPaintGetter::Source::Paint;
  switch (kind) {
    case kPaintPlaced: {
      // A placed picture that cannot be found is still painted, as a flat area in its default
      // colour.
      if (!picfound(job, record.paint->ref)) {
        source = FlatPaintGetter::Source::MissingPicture;
        break;
      }
      std::shared_ptr<PaintGetter> getter;
      // The order decides: the rip is preferred, then the separated preview, and RGB is what
      // remains.
      if (RipsPlacedPicture(*record.scanData, *record.paint)) {
        getter = std::make_shared<PlacedRipPaintGetter>(record);
      } else if (UsesSeparatedPreview(record)) {
        getter = std::make_shared<PlacedSeparatedPaintGetter>(record);
      } else {
        getter = std::make_shared<PlacedRGBPaintGetter>(record);
      }
      return std::make_shared<Engine>(record, std::move(getter), std::move(softMask), variant);
    }
    case kPaintMapped: {
      const TivaneLib::MappedPicture picture(*job, record.paint->ref);
      if (!picture.IsEmpty()) {
        std::shared_ptr<PaintGetter> getter;
        // Inside a knockout group (a soft mask's render of such a group) the
        // picture is drawn from its samples, never through the rip cache.
        if (record.knockoutContext == 0 && RipsPlacedPicture(*record.scanData, *record.paint)) {
          getter = std::make_shared<PlacedRipPaintGetter>(record);
        } else if (picture.HasOpacityChannel()) {
          getter = std::make_shared<OpaMappedPicturePaintGetter>(record);
        } else {
          getter = std::make_shared<MappedPicturePaintGetter>(record);
        }
        return std::make_shared<Engine>(record, std::move(getter), std::move(softMask), variant);
      }
      source = FlatPaintGetter::Source::EmptyMap;
      break;
    }
    case kPaintLinear: {
      // The linear getter shares the soft mask with the engine. It has to be built first, because
      // the next statement moves the pointer away.
      auto getter = std::make_shared<LinearPaintGetter>(record, softMask);
      return std::make_shared<Engine>(record, std::move(getter), std::move(softMask), variant);
    }
    case kPaintCircular: {
      auto getter = std::make_shared<CircularPaintGetter>(record);
      return std::make_shared<Engine>(record, std::move(getter), std::move(softMask), variant);
    }
    case kPaintGradation: {
      auto getter = std::make_shared<MultiStepPaintGetter>(record);
      return std::make_shared<Engine>(record, std::move(getter), std::move(softMask), variant);
    }
    case kPaintPattern:
    case kPaintEmpty: {
      // Patterns and groups draw from an object; without one the paint falls back to its flat
      // colour.
      if (record.object == nullptr) break;
      std::shared_ptr<PaintGetter> getter;
      if (kind == kPaintPattern &&
          UsesSingleCell(*record.scanData, *record.paint, record.unionRectangle)) {
        getter = std::make_shared<SingleCellPatternPaintGetter>(record);
      } else {
        getter = std::make_shared<GroupPaintGetter>(record);
      }
      return std::make_shared<Engine>(record, std::move(getter), std::move(softMask), variant);
    }
    default:
      break;
  }
  // Reached by flat kinds and by the cases above that left the switch with `break`; `source` then
  // tells the getter where to take its colour from.
  auto getter = std::make_shared<FlatPaintGetter>(record, source);
  return std::make_shared<Engine>(record, std::move(getter), std::move(softMask), variant);
}

}  // namespace SC
