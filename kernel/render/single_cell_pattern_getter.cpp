/*
 * Paints an object filled with a repeating pattern by rasterising one cell once and sampling it
 * for each pixel. UsesSingleCell decides whether a paint qualifies. The getter's constructor works
 * out where the tile lies on the device and renders the cell into two rasters, values and
 * coverage. Render fetches the cell bytes for a whole line when a new row begins and emits the
 * covered runs; GetValues then hands out the fetched bytes, so Render has to come first on each
 * row.
 */
#include "kernel/render/single_cell_pattern_getter_p.h"

#include <kernel/geometry/blend_bytes_services.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_line.h>

#include "kernel/render/line_composer_p.h"
#include "kernel/render/scan_converter_impl_p.h"

#include <objectdb/list.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace SC {

namespace {

using QorBlender::mul255;
using QorBlender::union255;

// The most the two cell rasters of one getter may take.
constexpr int64_t kCellRasterBudget = int64_t{64} << 20;
// Larger sides are never asked for: the budget refuses them first.
constexpr int kLargestSide = 1 << 30;

int SaturateToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

double Length(const PatternCellGeometry::DevicePoint& a,
              const PatternCellGeometry::DevicePoint& b) {
  return std::hypot(b.column - a.column, b.row - a.row);
}

}  // namespace

// Rounds the length up, doubles it and goes on to the next power of two, which the index masks in
// PrepareRow need: 100.3 gives 101, 202, then 256. The result is at least 2, and 0 means too
// large.
int CellRasterSide(double length) {
  const double doubled = 2.0 * std::ceil(length);
  // Written as a negation so that a NaN length ends here too.
  if (!(doubled > 2.0)) return 2;
  if (doubled > kLargestSide) return 0;
  int side = 2;
  while (side < doubled) side *= 2;
  return side;
}

// Fails when the pattern has no objects or these have no bounding box. Corners run top left, top
// right, bottom right, bottom left in pattern terms, so corner 1 lies along the cell's columns and
// corner 3 along its rows.
bool PatternCellGeometry::Build(const ScanConverterData& data, const paityp& paint) {
  const pattyp* pattern = patpoi(data.GetJob(), paint.ref);
  if (pattern == nullptr || pattern->objs == nullptr || !pattern->objs->hasBoundingBox()) {
    return false;
  }
  cell = pattern->objs;
  cellBox = cell->getBoundingBox();
  // Widened before llabs, since the absolute value of INT_MIN does not fit an int.
  repeatV = SaturateToInt(std::llabs(int64_t{pattern->rep1v}));
  repeatH = SaturateToInt(std::llabs(int64_t{pattern->rep2h}));
  rectangular = pattern->rep1h == 0 && pattern->rep2v == 0;
  // The tile is one repeat, not the cell box: with a repeat of 120 and a cell 100 wide, the last
  // 20 units are the gap between cells.
  tile = {cellBox.top, cellBox.left, SaturateToInt(int64_t{cellBox.top} + repeatV),
          SaturateToInt(int64_t{cellBox.left} + repeatH)};
  // Pattern point (y, x) to the job through the paint matrix.
  const int* m = paint.mat;
  // The matrix holds three job points: m[0], m[1] for the tile's top left corner, m[2], m[3] for
  // 10000 units below it and m[4], m[5] for 10000 units across. With m[0] = 0 and m[2] = 20000, a
  // dy of 500 and a dx of 0 give v = 1000.
  const auto map = [&](int y, int x) {
    const int dy = SaturateToInt(int64_t{y} - tile.top);
    const int dx = SaturateToInt(int64_t{x} - tile.left);
    const int v =
        SaturateToInt(int64_t{m[0]} + QorSys::muldiv(dy, SaturateToInt(int64_t{m[2]} - m[0]), dx,
                                                     SaturateToInt(int64_t{m[4]} - m[0]), 10000));
    const int h =
        SaturateToInt(int64_t{m[1]} + QorSys::muldiv(dy, SaturateToInt(int64_t{m[3]} - m[1]), dx,
                                                     SaturateToInt(int64_t{m[5]} - m[1]), 10000));
    return std::pair<int, int>{v, h};
  };
  const std::pair<int, int> job[4] = {map(tile.top, tile.left), map(tile.top, tile.right),
                                      map(tile.bottom, tile.right), map(tile.bottom, tile.left)};
  jobBox = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  const EnvironmentImpl& e = data.GetEnvironment();
  for (int i = 0; i < 4; ++i) {
    const auto [v, h] = job[i];
    jobBox = {std::min(jobBox.top, v), std::min(jobBox.left, h), std::max(jobBox.bottom, v),
              std::max(jobBox.right, h)};
    corners[i] = {(h - e.Left()) * e.Width() / e.HExtent(),
                  (v - e.Top()) * e.Height() / e.VExtent()};
  }
  cellColumns = CellRasterSide(Length(corners[0], corners[1]));
  cellRows = CellRasterSide(Length(corners[0], corners[3]));
  return true;
}

// Area of the parallelogram spanned by the two edges from corner 0; zero when they fall on one
// line.
double PatternCellGeometry::DeviceArea() const {
  const double c1 = corners[1].column - corners[0].column;
  const double r1 = corners[1].row - corners[0].row;
  const double c3 = corners[3].column - corners[0].column;
  const double r3 = corners[3].row - corners[0].row;
  return std::fabs(c1 * r3 - r1 * c3);
}

bool UsesSingleCell(const ScanConverterData& data, const paityp& paint,
                    const QorSys::tn_rectangle<int>& objectRectangle) {
  if (data.GetOptions().Get("AlwaysExpandPatterns") != 0) return false;
  PatternCellGeometry geometry;
  if (!geometry.Build(data, paint) || !geometry.rectangular) return false;
  const QorSys::tn_rectangle<int>& cell = geometry.cellBox;
  if (geometry.repeatH < int64_t{cell.right} - cell.left ||
      geometry.repeatV < int64_t{cell.bottom} - cell.top) {
    return false;  // the cells overlap
  }
  const auto area = [](const QorSys::tn_rectangle<int>& r) {
    return (double(r.right) - r.left) * (double(r.bottom) - r.top);
  };
  // The negated comparisons also refuse NaN. A tile box of 10 by 10 needs an object area above
  // 400.
  if (!(area(objectRectangle) > 4.0 * area(geometry.jobBox))) return false;
  // A tile without area has no cell to sample.
  if (!(geometry.DeviceArea() >= 1e-6)) return false;
  // A side of 0 is CellRasterSide's mark for too large; without this test it would count as zero
  // bytes and fit the budget.
  if (geometry.cellColumns == 0 || geometry.cellRows == 0) return false;
  // Two rasters with one byte per channel: 4096 by 2048 pixels with 4 channels take exactly 64
  // MiB, which still fits.
  const int64_t bytes =
      int64_t{geometry.cellColumns} * geometry.cellRows * std::max(1, data.GetChannelCount()) * 2;
  return bytes <= kCellRasterBudget;
}

// The cell and row buffers hold one byte per channel, pixel after pixel. The row buffers begin at
// window column rowStart, runs and anyPartial belong to the row prepared last, and lastRow starts
// so low that the first row gets prepared.
struct SingleCellPatternPaintGetter::Impl {
  PatternCellGeometry geometry;
  int channels = 0;
  std::vector<uint8_t> cellValues;
  std::vector<uint8_t> cellCoverage;
  int firstColumn = 0;
  int rowStart = 0;
  int rowSize = 0;
  std::vector<uint8_t> rowValues;
  std::vector<uint8_t> rowCoverage;
  std::vector<CoverageRun> runs;
  bool anyPartial = false;
  double lastRow = -DBL_MAX;

  void RenderCell(ScanConverterImpl& main);
  void PrepareRow(const ScanConverterData& data);
};

void SingleCellPatternPaintGetter::Impl::RenderCell(ScanConverterImpl& main) {
  const int columns = geometry.cellColumns;
  const int rows = geometry.cellRows;
  const std::size_t n = static_cast<std::size_t>(channels);
  const std::size_t line = static_cast<std::size_t>(columns) * n;
  // Zeroed first, so that rows not reached because NextLine ends early count as uncovered.
  cellValues.assign(line * static_cast<std::size_t>(rows), 0);
  cellCoverage.assign(cellValues.size(), 0);
  if (n == 0) return;
  // The environment maps the tile upright onto the whole raster; the paint's rotation and scale
  // come in later, in PrepareRow.
  SP<Environment> environment = EnvironmentFactory(main.GetJob(), geometry.tile, columns, rows);
  SP<Options> options = OptionsCopyFactory(main.GetOptions());
  ScanConverterImpl cell(environment, main.GetData().separationTable, {0, 0, rows, columns},
                         geometry.cell, options, CreateTopBackdrop(columns, channels, 0),
                         main.GetCacheObject(), 0, ProgressCallback(), 1.0, 0);
  LineComposer composer(channels, false, true);
  std::vector<uint8_t> mask(line, 0);
  for (int r = 0; r < rows; ++r) {
    composer.Reset();
    if (!cell.NextLine(composer)) break;
    ScanLineImpl& target = *cell.GetBackdropLine();
    composer.ComposeLine(target, cell, mask.data());
    const std::size_t at = static_cast<std::size_t>(r) * line;
    std::memcpy(cellValues.data() + at, target.GetBuffers().C.data(), line);
    // Coverage becomes all or nothing for each channel.
    for (std::size_t i = 0; i < line; ++i) cellCoverage[at + i] = mask[i] != 0 ? 255 : 0;
  }
}

// The cell pixel under each pixel of the line. Along a line the cell row is
// constant when the tile's top edge lies along the line, the cell column
// when its left edge does, and otherwise both step; either way the cell
// coordinates are a linear function of the column, sampled at pixel centres
// and wrapped by the power-of-two masks.
void SingleCellPatternPaintGetter::Impl::PrepareRow(const ScanConverterData& data) {
  // Cleared before the early returns, so a row that cannot be sampled has no runs instead of those
  // of the row before.
  runs.clear();
  anyPartial = false;
  const std::size_t n = static_cast<std::size_t>(channels);
  if (rowSize <= 0 || n == 0 || cellValues.empty()) return;
  const auto& d = geometry.corners;
  const double c1 = d[1].column - d[0].column, r1 = d[1].row - d[0].row;
  const double c3 = d[3].column - d[0].column, r3 = d[3].row - d[0].row;
  const double det = c1 * r3 - r1 * c3;
  if (det == 0.0) return;
  const double y = data.GetRowCentre() - d[0].row;
  const double x0 = rowStart + data.WindowLeft() + 0.5 - d[0].column;
  const double columns = geometry.cellColumns;
  const double rows = geometry.cellRows;
  // Solves (x0, y) = u * (c1, r1) + w * (c3, r3) and scales u and w to cell pixels. An upright
  // tile 100 wide and 50 high has 256 raster columns, so a pixel centre 0.5 from its left edge
  // lands on 1.28 and each further pixel adds 2.56.
  double cu = (x0 * r3 - y * c3) / det * columns;
  double cw = (c1 * y - r1 * x0) / det * rows;
  // A nearly level edge is taken as exactly level, as a tiny step could otherwise slip into the
  // next cell row on a long line.
  const bool rowConstant = std::fabs(r1) < 0.001;
  const bool columnConstant = !rowConstant && std::fabs(r3) < 0.001;
  const double du = columnConstant ? 0.0 : r3 / det * columns;
  const double dw = rowConstant ? 0.0 : -r1 / det * rows;
  const auto index = [](double value, int side) {
    // The clamp keeps the cast within int64_t. Masking after the floor wraps negative values too:
    // with 256 columns, -0.5 becomes -1 and then 255, and 300.2 becomes 44.
    const double clamped = std::clamp(std::floor(value), -1e15, 1e15);
    return static_cast<std::size_t>(static_cast<int64_t>(clamped) & (side - 1));
  };
  const std::size_t stride = static_cast<std::size_t>(geometry.cellColumns) * n;
  for (int i = 0; i < rowSize; ++i) {
    // Computed from i each time, so rounding errors do not add up along the line.
    const std::size_t at = index(cw + i * dw, geometry.cellRows) * stride +
                           index(cu + i * du, geometry.cellColumns) * n;
    std::memcpy(rowValues.data() + static_cast<std::size_t>(i) * n, cellValues.data() + at, n);
    std::memcpy(rowCoverage.data() + static_cast<std::size_t>(i) * n, cellCoverage.data() + at, n);
  }
  CutCoverageRuns(rowCoverage.data(), rowSize, channels, rowStart, runs);
}

SingleCellPatternPaintGetter::SingleCellPatternPaintGetter(const PaintDataRecord& record)
    : PaintGetter(ToOpacityByte(record.paint->opa),
                  static_cast<uint8_t>(record.paint->extfla & kPaintAlphaIsShape)),
      mImpl(std::make_shared<Impl>()) {
  ScanConverterImpl& main = *record.scanData;
  Impl& m = *mImpl;
  m.channels = std::max(0, main.GetChannelCount());
  // If this fails, the cell rasters stay empty and PrepareRow makes no runs.
  if (m.geometry.Build(main, *record.paint) && m.geometry.cellColumns > 0 &&
      m.geometry.cellRows > 0) {
    m.RenderCell(main);
  }
  const EnvironmentImpl& e = main.GetEnvironment();
  const auto column = [&](double h) { return (h - e.Left()) * e.Width() / e.HExtent(); };
  const double left = column(record.unionRectangle.left);
  const double right = column(record.unionRectangle.right);
  const auto toInt = [](double value) {
    // Converting a double outside the int range is undefined, hence the clamp.
    return static_cast<int>(std::clamp(value, double{INT_MIN}, double{INT_MAX}));
  };
  m.firstColumn = toInt(std::floor(left));
  m.rowStart = toInt(std::floor(left - main.WindowLeft()));
  const int64_t size = int64_t{toInt(std::floor(right - main.WindowLeft()))} - m.rowStart;
  // Keeps the row buffers within the window width plus 2, however wide the rectangle is.
  m.rowSize = static_cast<int>(std::clamp<int64_t>(size, 0, int64_t{main.GetWidth()} + 2));
  const std::size_t bytes =
      static_cast<std::size_t>(m.rowSize) * static_cast<std::size_t>(m.channels);
  m.rowValues.assign(bytes, 0);
  m.rowCoverage.assign(bytes, 0);
}

SingleCellPatternPaintGetter::~SingleCellPatternPaintGetter() = default;

int SingleCellPatternPaintGetter::CellColumns() const { return mImpl->geometry.cellColumns; }
int SingleCellPatternPaintGetter::CellRows() const { return mImpl->geometry.cellRows; }

// Further calls on the same row reuse what the first one prepared. Rows must come in rising order,
// because a row not above lastRow is served from the data already held.
int SingleCellPatternPaintGetter::Render(const LineContext& context, int start, int end,
                                         PaintData& engine, int flags, bool uniform) {
  Impl& m = *mImpl;
  const double row = context.scanData.GetCurrentRow();
  if (row > m.lastRow) {
    m.lastRow = row;
    m.PrepareRow(context.scanData);
  }
  // The flag is only raised here, so one such span affects the later GetValues calls of the row
  // until PrepareRow lowers it.
  if (EmitCoverageRuns(m.runs, context, start, end, engine, flags, uniform)) m.anyPartial = true;
  return 0;
}

// Writes pixels x0 up to but not including x1 and returns the position after the last one. The
// target and the two input alphas are indexed from x0, the row buffers from rowStart; the former
// are read only when anyPartial is set.
uint8_t* SingleCellPatternPaintGetter::GetValues(ScanConverterData&, int x0, int x1,
                                                 uint8_t* values, uint8_t* alpha, uint8_t* shape,
                                                 const uint8_t* target,
                                                 const uint8_t* backdropAlpha,
                                                 const uint8_t* groupAlpha, bool constantSpan) {
  const Impl& m = *mImpl;
  FillAlphaShape(alpha, shape, OpacityByte(), AlphaIsShape() ? OpacityByte() : 255, x0, x1,
                 constantSpan);
  const std::size_t n = static_cast<std::size_t>(m.channels);
  const int count = std::max(0, x1 - x0);
  for (int i = 0; i < count; ++i) {
    uint8_t* out = values + static_cast<std::size_t>(i) * n;
    const int k = x0 - m.rowStart + i;
    // Pixels outside the fetched row become zero, which keeps the reads below inside the buffers.
    if (k < 0 || k >= m.rowSize) {
      std::memset(out, 0, n);
      continue;
    }
    const uint8_t* value = m.rowValues.data() + static_cast<std::size_t>(k) * n;
    if (!m.anyPartial) {
      std::memcpy(out, value, n);
      continue;
    }
    const uint8_t* coverage = m.rowCoverage.data() + static_cast<std::size_t>(k) * n;
    const int ab = union255(backdropAlpha[i], groupAlpha[i]);
    const uint8_t* line = target + static_cast<std::size_t>(i) * n;
    for (std::size_t j = 0; j < n; ++j) {
      // A channel the cell leaves uncovered takes the target's colour weighted by the union of
      // both alphas: 200 with alphas 0 and 128 gives about 100.
      out[j] = coverage[j] != 0 ? value[j] : static_cast<uint8_t>(mul255(line[j], ab));
    }
  }
  return values + static_cast<std::size_t>(count) * n;
}

}  // namespace SC
