/*
 * Renders a group's content through a nested render and hands the result to the group's engine as
 * if it were a paint. The constructor cuts out the group's window, expands a pattern into objects
 * if needed and sets up the nested render. On the first span of a new row, Render moves the nested
 * render there and lists the row's runs without composing them; GetValues later composes the run
 * it is asked for into the nested line and copies the pixels out. Both share one LineComposer,
 * whose walk has to be rewound between them. Group columns are band columns less groupFirstColumn.
 */
#include "kernel/render/group_paint_getter_p.h"

#include <kernel/geometry/blend_bytes_services.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_line.h>

#include "kernel/render/line_composer_p.h"
#include "kernel/render/scan_converter_impl_p.h"
#include "kernel/render/value_stepper_p.h"

#include <objectdb/list.h>
#include <objectdb/placement.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace SC {

namespace {

using QorBlender::mul255;

constexpr BlendMode kCompatibleNormal = static_cast<BlendMode>(19);

// Clamping comes first because converting a double outside the int range is undefined behaviour;
// 3e9 becomes INT_MAX.
int ClampToInt(double value) {
  return static_cast<int>(std::clamp(value, double{INT_MIN}, double{INT_MAX}));
}

// Removes a detached expansion of a pattern from the object database.
struct ExpansionRemover {
  void operator()(QorDB::Sequence* expansion) const { QorDB::objrem(expansion); }
};

}  // namespace

struct GroupPaintGetter::Impl {
  // One run of the group's current line, in band columns.
  struct Run {
    int start = 0;
    int end = 0;
    bool covered = false;   // the group's content hides its own backdrop
    bool constant = false;  // every visible span is constant
    bool uniform = false;   // every visible span has one alpha and shape
    bool single = false;    // exactly one visible span, an overprint
    std::vector<ScreenList> screens;
  };

  // The composer is built from channels and highlight, so both must stay declared before it.
  Impl(const PaintDataRecord& record, const Options& options)
      : compatibleBlend(record.paint->blendmode == kCompatibleNormal),
        channels(record.scanData->GetChannelCount()),
        highlight(ReadHighlightSettings(options)),
        composer(channels, highlight, false) {}
  ~Impl() { nested.reset(); }  // before the expansion it renders goes

  bool compatibleBlend;
  int channels;
  HighlightSettings highlight;
  // Declared before the nested render: it is removed after the render that
  // draws it.
  std::unique_ptr<QorDB::Sequence, ExpansionRemover> expansion;
  SP<Options> options;
  std::shared_ptr<ScanConverterImpl> nested;
  int groupFirstColumn = 0;
  LineComposer composer;
  std::vector<Run> runs;
  // Where the group composer's walk of the current line stands (group
  // columns); a span left of it starts the walk again.
  int walkEnd = INT_MIN;
};

GroupPaintGetter::GroupPaintGetter(const PaintDataRecord& record)
    : PaintGetter(ToOpacityByte(record.paint->opa),
                  static_cast<uint8_t>(record.paint->extfla & kPaintAlphaIsShape)) {
  ScanConverterImpl& main = *record.scanData;
  const Options& mainOptions = main.GetOptions();
  mImpl = std::make_shared<Impl>(record, mainOptions);
  Impl& m = *mImpl;
  jobstr* job = main.GetJob();

  // The group box: the object's rectangle in device pixels, within the band,
  // from the current line on.
  const EnvironmentImpl& e = main.GetEnvironment();
  const auto column = [&](double h) { return (h - e.Left()) * e.Width() / e.HExtent(); };
  const auto row = [&](double v) { return (v - e.Top()) * e.Height() / e.VExtent(); };
  const QorSys::tn_rectangle<int>& rect = record.unionRectangle;
  // The box is cut to the band's window. Right and bottom are kept from falling below left and
  // top, so an object outside the window gives an empty box, not a reversed one.
  const double left = std::max(std::floor(column(rect.left)), main.WindowLeft());
  const double right = std::max(left, std::min(std::ceil(column(rect.right)), main.WindowRight()));
  const double top = std::floor(main.GetCurrentRow());
  const double bottom =
      std::max(top, std::min(std::ceil(row(rect.bottom)) + 1.0, main.WindowBottom()));
  // Offset of the group within the band. With WindowLeft() 100 and an object edge at 130.4, left
  // is 130 and the offset 30, so band column 35 is group column 5.
  m.groupFirstColumn = RoundHalfAway(left - main.WindowLeft());
  const QorSys::tn_rectangle<int> window{ClampToInt(top), ClampToInt(left), ClampToInt(bottom),
                                         ClampToInt(right)};
  const int width = std::max(0, window.right - window.left);

  QorDB::Object* content = record.object;
  if (record.paint->fla == kPaintPattern && record.object != nullptr) {
    // The pattern's copies over the part of the object inside the band.
    const auto v = [&](double r) { return r * e.VExtent() / e.Height() + e.Top(); };
    const auto h = [&](double c) { return c * e.HExtent() / e.Width() + e.Left(); };
    // v and h invert the row and column mappings above. Rounding outwards makes the area include
    // job units that the window touches in part.
    const QorSys::tn_rectangle<int> area{
        ClampToInt(std::floor(v(top))), ClampToInt(std::floor(h(left))),
        ClampToInt(std::ceil(v(bottom))), ClampToInt(std::ceil(h(right)))};
    m.expansion.reset(patexpand(job, record.object, area));
    content = m.expansion.get();
  }

  const bool isolated = (record.paint->extfla & kPaintIsolated) != 0;
  const bool knockout = TivaneLib::InsideKnockoutGroup(job, record.object);
  auto backdrop =
      CreateGroupLine(width, main.GetBackdropLine(), m.groupFirstColumn, isolated, knockout);
  m.options = OptionsCopyFactory(mainOptions);
  const ScanConverterData::Impl& shared = main.GetData();
  // The nested render shares the main render's environment and separation table, so its pixels
  // have the same scale and channel order and GetValues can copy colour bytes unconverted.
  m.nested = std::make_shared<ScanConverterImpl>(
      shared.environment, shared.separationTable, window, content, m.options, std::move(backdrop),
      main.GetCacheObject(), 0, ProgressCallback(), 1.0, static_cast<uint8_t>(knockout ? 1 : 0));
}

GroupPaintGetter::~GroupPaintGetter() = default;

int GroupPaintGetter::GroupFirstColumn() const { return mImpl->groupFirstColumn; }

int GroupPaintGetter::Render(const LineContext& context, int start, int end, PaintData& engine,
                             int flags, bool uniform) {
  Impl& m = *mImpl;
  ScanConverterImpl& nested = *m.nested;
  const double position = context.scanData.GetCurrentRow();
  // Several spans of the group may fall on one row. The first moves the nested render; later ones
  // find it already there and reuse m.runs.
  if (position > nested.GetCurrentRow()) {
    m.runs.clear();
    m.walkEnd = INT_MIN;
    // Rows where the group was not asked for are skipped, and the last step is left to NextLine,
    // which fills the composer. From row 10 to row 13, c is 3: Advance(2), then NextLine.
    const int c = RoundHalfAway(position - nested.GetCurrentRow());
    if (c > 1) nested.Advance(c - 1);
    m.composer.Reset();
    if (nested.NextLine(m.composer)) {
      ScanLineImpl& line = *nested.GetBackdropLine();
      while (m.composer.AdvanceRun(0, line.GetWidth(), line)) {
        Impl::Run run;
        run.start = m.composer.RunStart() + m.groupFirstColumn;
        run.end = m.composer.RunEnd() + m.groupFirstColumn;
        run.covered = m.composer.IsBackdropHidden();
        run.constant = m.composer.IsConstantRun();
        run.uniform = m.composer.IsUniformRun();
        run.single = m.composer.VisibleCount() == 1 && m.composer.TopIsOverprint();
        if (m.highlight.CollectScreens()) run.screens = m.composer.GetScreens();
        m.runs.push_back(std::move(run));
      }
      std::sort(m.runs.begin(), m.runs.end(),
                [](const Impl::Run& a, const Impl::Run& b) { return a.start < b.start; });
    }
    // Listing the runs has used up the walk. Finish rebuilds it from the kept records, so that
    // GetValues can go through the same runs again.
    m.composer.Finish();
  }
  const bool markOverprints = m.highlight.overprints || m.highlight.nonCmykOverprints;
  for (const Impl::Run& run : m.runs) {
    const int s = std::max(run.start, start);
    const int e = std::min(run.end, end);
    if (s >= e) continue;
    int runFlags = flags;
    // A run may count as opaque when its alpha is the same along it, both in the group and in the
    // incoming span, and the paint's opacity is 255. With opacity 128 it is marked transparent,
    // and its opacity as shape too if the paint says so.
    if (!(uniform && run.uniform && OpacityByte() == 255)) {
      runFlags |= AlphaIsShape() ? kSpanTransparent | kSpanOpacityIsShape : kSpanTransparent;
    }
    // Non-zero flags stop the outer composer from treating this run as hiding what lies below it.
    if (!run.covered) runFlags |= kSpanKeepsBackdrop;
    // Passes an overprint inside the group on to the outer composer, whose highlight test sees the
    // group's run and not the spans within it.
    if (markOverprints && run.single) runFlags |= kSpanUnpainted;
    context.composer.EmitWithScreens(s, e, context.z, context.trap, &engine, runFlags, run.constant,
                                     uniform && run.uniform, run.screens);
  }
  return 0;
}

uint8_t* GroupPaintGetter::GetValues(ScanConverterData&, int x0, int x1, uint8_t* values,
                                     uint8_t* alpha, uint8_t* shape, const uint8_t*, const uint8_t*,
                                     const uint8_t*, bool constantSpan) {
  Impl& m = *mImpl;
  ScanConverterImpl& nested = *m.nested;
  ScanLineImpl& line = *nested.GetBackdropLine();
  const std::size_t n = static_cast<std::size_t>(std::max(0, m.channels));
  const int width = line.GetWidth();
  // A request may reach past the group's box. The part inside is composed here, and the copy loop
  // below writes zeros for the rest.
  const int first = std::clamp(x0 - m.groupFirstColumn, 0, width);
  const int last = std::clamp(x1 - m.groupFirstColumn, first, width);
  if (first < last) {
    // NextRun moves to the right and cannot return. If the last run ended at group column 40 and
    // column 10 is wanted now, the walk has to start again.
    if (first < m.walkEnd) m.composer.Finish();
    const bool content = m.composer.NextRun(first, last, line);
    // Pixels that no run covers would still hold the bytes of earlier composing, so they are set
    // up afresh before the copy.
    if (!content || m.composer.RunStart() != first) line.Prepare(first, last);
    if (content) {
      m.composer.ComposeRun(line, nested);
      m.walkEnd = m.composer.RunEnd();
      // ComposeRun leaves a constant run in its first pixel, while the copy below reads one colour
      // per pixel.
      if (m.composer.IsConstantRun() && last - first > 1) line.ReplicateFirstPixel(first, last);
      if (m.compatibleBlend && n > 0) {
        // The transformer works in place on the nested line, so it comes after the spreading, when
        // the whole span has its colours, and before the copy.
        ScanLineTransformer* transformer = nested.GetEnvironment().GetScanLineTransformer();
        if (transformer != nullptr) {
          transformer->Transform(nested.GetJob(), line.GetBuffers().C.data() + first * n,
                                 last - first, nested.GetSeparationTable());
        }
      }
    }
  }
  // Pixels outside the group's box (never asked for by the runs) are empty.
  const ScanLineImpl::Buffers& buffers = line.GetBuffers();
  const int count = std::max(0, x1 - x0);
  const uint8_t opacity = OpacityByte();
  // Opacity scales the shape only when the paint's alpha is shape. With opacity 128 and a full
  // group pixel, alpha is 128, and shape is 128 in that case and 255 otherwise.
  const uint8_t shapeScale = AlphaIsShape() ? opacity : 255;
  for (int i = 0; i < count; ++i) {
    const int g = x0 - m.groupFirstColumn + i;
    uint8_t* out = values + static_cast<std::size_t>(i) * n;
    const bool inside = g >= 0 && g < width;
    if (inside && n > 0) {
      std::memcpy(out, buffers.C.data() + static_cast<std::size_t>(g) * n, n);
    } else if (n > 0) {
      std::memset(out, 0, n);
    }
    // A constant span has a single alpha and shape byte, at index 0, so later entries are left
    // untouched. Colours are still written for each pixel.
    if (!constantSpan || i == 0) {
      const uint8_t ag = inside ? buffers.ag[static_cast<std::size_t>(g)] : 0;
      const uint8_t fg = inside ? buffers.fg[static_cast<std::size_t>(g)] : 0;
      alpha[i] = static_cast<uint8_t>(mul255(ag, opacity));
      shape[i] = static_cast<uint8_t>(mul255(fg, shapeScale));
    }
  }
  return values + static_cast<std::size_t>(count) * n;
}

}  // namespace SC
