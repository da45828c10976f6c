/*
 * Paints a picture that is stored in tiles and placed by an arbitrary parallelogram. The
 * constructor resolves the channels, the reduction and the device axes. For each new row Render
 * has PrepareRow find where the row crosses the tile boundaries, sample the tiles and adjust the
 * inks, which leaves finished pixels in mRowValues and mRowOpacity. Render then emits spans over
 * the covered columns, and the GetValues methods only read those row buffers, counted from
 * mRowFirst. Rows must therefore be rendered in rising order, with the pixels of a row fetched
 * before the next row is prepared.
 */
#include "kernel/render/mapped_paint_getters_p.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/edit/picture_display_resolution.h>
#include <kernel/geometry/blend_bytes_services.h>
#include <kernel/paint/paint_table.h>
#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/colors.h>

#include "kernel/render/scan_converter_impl_p.h"
#include "kernel/render/tile_handler_p.h"

#include <objectdb/units.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

namespace SC {

namespace {

using QorBlender::mul255;
using QorBlender::union255;

// Tries of a full-resolution tile of an internal map before it reads as 0.
constexpr int kInternalTileTries = 15;
// The largest reduction of an external map (the loop that finds it stops).
constexpr int kMaxReduction = 1 << 16;
// Opacity runs longer than this are composited by themselves.
constexpr int kShortOpacityRun = 9;

// The tile of constant 255: an opacity that cannot be read is opaque.
const uint8_t* FullTile() {
  static const std::array<uint8_t, kTileBytes> tile = [] {
    std::array<uint8_t, kTileBytes> t{};
    t.fill(255);
    return t;
  }();
  return tile.data();
}

const uint8_t* ZeroTile() {
  // UnlockTile recognises a fallback by its address, so this must give the same pointer when a
  // tile is locked and when it is let go.
  static const std::array<uint8_t, kTileBytes> zeros{};
  const uint8_t* white = GetWhiteTile();
  return white != nullptr ? white : zeros.data();
}

// a x b / c rounded half away from zero; the product is formed in long
// double, whose 64-bit mantissa keeps it exact far beyond the int64 range.
int64_t MulDivRound(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  const long double q = static_cast<long double>(a) * static_cast<long double>(b) / c;
  const long double r = q < 0 ? q - 0.5L : q + 0.5L;
  // The limits are tested before the cast, since converting a value outside the int64 range is
  // undefined. Within them 10 / 4 gives 2.5 + 0.5 = 3, and -10 / 4 gives -3.
  if (r >= 9.2e18L) return INT64_MAX;
  if (r <= -9.2e18L) return INT64_MIN;
  return static_cast<int64_t>(r);
}

}  // namespace

// Lists where the row at y crosses the tile boundaries of axis p, each crossing being a line
// parallel to q. The points come out by rising column, which the binary search in SetUpAxis needs,
// and the picture coordinate is linear between neighbours. Returns false when the row has nothing
// to sample.
bool ListAxisCrossings(double y, const DeviceVector& o, const DeviceVector& p,
                       const DeviceVector& q, int size, bool expand,
                       std::vector<AxisCrossing>& points) {
  points.clear();
  if (size <= 0) return false;
  // Here q runs along the row, so the whole row has one coordinate on p and the division by q.row
  // below must be avoided. With o.row = 100, p.row = 50, size = 200 and y = 110.5, the index is
  // floor(10.5 * 200 / 50) = 42. Two points at the extreme columns make one segment that covers
  // every column.
  if (std::fabs(q.row) < 0.01) {
    const bool inside = (y >= o.row && y < o.row + p.row) || (y >= o.row + p.row && y < o.row);
    if (!inside && !expand) return false;
    const double at = p.row == 0 ? 0.0 : std::floor((y - o.row) * size / p.row);
    const double index = std::clamp(at, 0.0, static_cast<double>(size - 1));
    points.push_back({-DBL_MAX, index});
    points.push_back({DBL_MAX, index});
    return true;
  }
  const double slope = q.column / q.row;
  const int boundaries = (size + kTileSide - 1) / kTileSide;
  const auto columnAt = [&](double t) {
    // Goes from the origin by t along p, then along q until row y is reached, and gives the column
    // there.
    return (y - (o.row + t * p.row)) * slope + o.column + t * p.column;
  };
  const bool falling = slope * p.row > p.column;
  // The columns fall as t rises, so the points are made from the far end. The -1 makes each
  // segment start inside its own tile: with a tile side of 256 and size 600 the coordinates are
  // 599, 511, 255, -1, and their starts lie in tiles 2, 1 and 0. The rising case gives 0, 256,
  // 512, 600.
  if (falling) {
    points.push_back({columnAt(1.0), static_cast<double>(size - 1)});
    for (int i = boundaries - 1; i >= 0; --i) {
      points.push_back({columnAt(static_cast<double>(i) * kTileSide / size),
                        static_cast<double>(i * kTileSide - 1)});
    }
  } else {
    for (int i = 0; i < boundaries; ++i) {
      points.push_back({columnAt(static_cast<double>(i) * kTileSide / size),
                        static_cast<double>(i * kTileSide)});
    }
    points.push_back({columnAt(1.0), static_cast<double>(size)});
  }
  return true;
}

struct MappedPicturePaintGetterBase::Impl {
  struct ChannelRecord {
    int index = 0;
    // -1 means that the map has no element for this separation; the channel then samples the zero
    // tile and can still get ink from floorInk.
    int element = -1;
    uint8_t fullInk = 255;
    uint8_t floorInk = 0;
    bool inverted = false;
  };

  jobstr* job = nullptr;
  std::shared_ptr<TileHandler> tileHandler;
  bool convertToCmyk = false;
  bool expandImages = false;
  bool hidden = false;
  bool empty = false;  // nothing to paint: no size or no resolution
  SP<SeparationTable> ownTable;
  // Not owned: points into ownTable when converting to CMYK, otherwise at the scan converter's own
  // table. Its channel count is the stride of the sampled pixels.
  const SeparationTable* sampling = nullptr;
  bool hasOpacity = false;
  int map = -1;
  Map::List list;
  std::vector<ChannelRecord> channels;
  int opacityElement = -1;
  bool opacityInverted = false;
  bool internal = false;
  bool ripImage = false;
  int reduction = 1;
  int reducedRows = 0;
  int reducedColumns = 0;
  double usedLeft = 0;
  double usedRight = 0;
  DeviceVector origin{};
  DeviceVector rowAxis{};     // the picture's rows (P2 - P1)
  DeviceVector columnAxis{};  // the picture's columns (P3 - P1)
  // Starts below any row number, so the first Render always prepares its row.
  double lastRow = -DBL_MAX;
  std::vector<uint8_t> scratch;
  std::shared_ptr<ChannelRegistrer> registration;
  std::vector<AxisCrossing> columnPoints;
  std::vector<AxisCrossing> rowPoints;
  std::vector<double> breaks;

  const uint8_t* LockTile(int element, int tileRow, int tileColumn, const uint8_t* fallback);
  void UnlockTile(int element, int tileRow, int tileColumn, const uint8_t* tile,
                  const uint8_t* fallback);
  void LoadExternal();
  void Sample(int first, int end, double rs, double re, uint8_t* values, int stride,
              uint8_t* opacity);
};

// Gives the bytes of one tile of an element, or the fallback when the element, the position or the
// tile is not available. Each successful call must be matched by UnlockTile with the same
// arguments, because both choose their source by the same tests on internal, ripImage and
// reduction.
const uint8_t* MappedPicturePaintGetterBase::Impl::LockTile(int element, int tileRow,
                                                            int tileColumn,
                                                            const uint8_t* fallback) {
  if (element < 0) return fallback;
  const int tileRows = (reducedRows + kTileSide - 1) / kTileSide;
  const int tileColumns = (reducedColumns + kTileSide - 1) / kTileSide;
  if (tileRow < 0 || tileColumn < 0 || tileRow >= tileRows || tileColumn >= tileColumns) {
    return fallback;
  }
  if (!internal && ripImage) {
    return tileHandler ? tileHandler->LockTile(element, tileColumn, tileRow) : fallback;
  }
  unsigned char* tile = nullptr;
  if (internal && reduction == 1) {
    DetectEndlessLoop guard(nullptr);
    // Asks again until the tile is there, the tries are used up or the guard ends the loop; after
    // that the fallback stands in.
    for (int attempt = 1; attempt <= kInternalTileTries; ++attempt) {
      mapelereamem(job, &tile, tileRow, tileColumn, element);
      if (tile != nullptr || attempt == kInternalTileTries || !guard.loop()) break;
    }
    return tile != nullptr ? tile : fallback;
  }
  if (internal) {
    mapelereascr(job, &tile, tileRow, tileColumn, element);
    return tile != nullptr ? tile : fallback;
  }
  mapstr* store = mapGetStore(job);
  if (store == nullptr || static_cast<size_t>(element) >= store->elements.size()) return fallback;
  const chatilarrtyp& table = store->elements[static_cast<size_t>(element)].current[1];
  const auto* tiles = static_cast<const tilepoi*>(table.mWork[1]);
  const int perRow = (reducedColumns + kTileSide - 1) / kTileSide;
  const int64_t position = int64_t{tileRow} * perRow + tileColumn;
  // The table must have been loaded at the current reduction, otherwise the position would count
  // tiles of a different grid. With 600 reduced columns and a tile side of 256 there are 3 tiles
  // per row, so tile row 2, column 1 is position 7. This branch takes no lock, and UnlockTile has
  // no case for it.
  if (tiles == nullptr || table.getred() != reduction || position >= table.numtil()) {
    return fallback;
  }
  const uint8_t* memory = tiles[position].getpoi();
  return memory != nullptr ? memory : fallback;
}

void MappedPicturePaintGetterBase::Impl::UnlockTile(int element, int tileRow, int tileColumn,
                                                    const uint8_t* tile, const uint8_t* fallback) {
  if (tile == fallback || element < 0) return;
  if (!internal && ripImage) {
    if (tileHandler) tileHandler->UnlockTile(element, tileColumn, tileRow);
  } else if (internal && reduction == 1) {
    mapeleunlmem(job, tileRow, tileColumn, element);
  } else if (internal) {
    mapeleunlscr(job, tileRow, tileColumn, element);
  }
}

// Loads every element of the picture, opacity included, at one common reduction. When the display
// resolution changes during a load, the reduction is doubled and the pass starts again; elements
// already loaded then no longer match and are loaded anew. The caller must work out the reduced
// size only after this, since the reduction may have grown.
void MappedPicturePaintGetterBase::Impl::LoadExternal() {
  std::vector<int> elements;
  for (const ChannelRecord& channel : channels) {
    if (channel.element >= 0) elements.push_back(channel.element);
  }
  if (opacityElement >= 0) elements.push_back(opacityElement);
  while (true) {
    const int display = gPictureDisplayResolution.GetValue();
    bool changed = false;
    for (const int element : elements) {
      mapstr* store = mapGetStore(job);
      if (store == nullptr || static_cast<size_t>(element) >= store->elements.size()) continue;
      const Map::Element& e = store->elements[static_cast<size_t>(element)];
      const chatilarrtyp& loaded = e.current[1];
      if ((loaded.mWork[1] == nullptr || loaded.getred() != reduction) && e.rows > 0) {
        mapeleupdext(job, store, e.getfilnum(), reduction, false);
        if (gPictureDisplayResolution.GetValue() != display) {
          changed = true;
          break;
        }
      }
    }
    if (!changed || reduction >= kMaxReduction) break;
    reduction *= 2;
  }
}

namespace {

// The picture coordinate of an axis at column x, inside the segment that
// begins at point k (or at the edges beyond the points).
struct AxisRun {
  // The tile index on this axis. When constant is true, local is the pixel inside that tile for
  // the whole run and the stepper is not set.
  int tile = 0;
  bool constant = true;
  int local = 0;
  ValueStepper stepper;
};

void SetUpAxis(const std::vector<AxisCrossing>& points, int size, double a, double b, int first,
               int last, AxisRun& run) {
  // The segment is looked up by the middle of the run, since a and b may lie exactly on crossings
  // and would leave it open which side is meant.
  const double mid = (a + b) / 2;
  const auto next = std::upper_bound(points.begin(), points.end(), mid,
                                     [](double x, const AxisCrossing& p) { return x < p.column; });
  double c0 = 0;
  double c1 = 0;
  double segmentStart = 0;
  if (next == points.begin() || next == points.end()) {
    // Beyond the picture (only when images are expanded): the edge pixel.
    const double edge =
        next == points.begin() ? points.front().coordinate : points.back().coordinate;
    // The outer points may lie one pixel off the picture, -1 on a falling axis or size on a rising
    // one, and are pulled back to 0 and size - 1.
    c0 = c1 = segmentStart = std::clamp(edge, 0.0, static_cast<double>(size - 1));
  } else {
    const AxisCrossing& p0 = *(next - 1);
    const AxisCrossing& p1 = *next;
    segmentStart = p0.coordinate;
    // The pair at -DBL_MAX and DBL_MAX has equal coordinates and ends here, so no slope is formed
    // from a width that would overflow.
    if (p0.coordinate == p1.coordinate) {
      c0 = c1 = p0.coordinate;
    } else {
      const double slope = (p1.coordinate - p0.coordinate) / (p1.column - p0.column);
      c0 = p0.coordinate + (a - p0.column) * slope;
      c1 = p0.coordinate + (b - p0.column) * slope;
    }
  }
  const int tiles = (size + kTileSide - 1) / kTileSide;
  // The start of the segment names the tile, not c0 or c1, because a coordinate near a boundary
  // could round into the neighbour.
  run.tile = std::clamp(static_cast<int>(std::floor(segmentStart / kTileSide)), 0, tiles - 1);
  if (RoundHalfAway(c0) == RoundHalfAway(c1)) {
    run.constant = true;
    run.local = RoundHalfAway(c0) & 0xFF;
    return;
  }
  run.constant = false;
  // The offset turns rounding into floor on a rising axis and into ceiling on a falling one. With
  // a tile side of 256, rising from 300 gives 300 - 256.499 = 43.501, pixel 44; falling from 310
  // gives 310 - 255.501 = 54.499, pixel 54.
  const double base = kTileSide * run.tile + (c1 > c0 ? 0.499 : -0.499);
  run.stepper.Init(first, last, c0 - base, c1 - base, 0, 255);
}

}  // namespace

// Cuts [rs, re) at each crossing of both axes, so that every run stays inside one tile, and copies
// the pixels of [first, end) channel by channel. Pixels no run reaches keep what the caller put
// into the buffers.
void MappedPicturePaintGetterBase::Impl::Sample(int first, int end, double rs, double re,
                                                uint8_t* values, int stride, uint8_t* opacity) {
  breaks.clear();
  breaks.push_back(rs);
  breaks.push_back(re);
  for (const std::vector<AxisCrossing>* list : {&columnPoints, &rowPoints}) {
    for (const AxisCrossing& p : *list) {
      if (p.column > rs && p.column < re) breaks.push_back(p.column);
    }
  }
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  // PrepareRow inverts the opacity after sampling, so an inverted map needs 0 here to end up
  // opaque when a tile cannot be read.
  const uint8_t* opacityFallback = opacityInverted ? ZeroTile() : FullTile();
  std::vector<const uint8_t*> tiles(channels.size());
  for (size_t k = 0; k + 1 < breaks.size(); ++k) {
    const double a = breaks[k];
    const double b = breaks[k + 1];
    // Neighbouring runs round the same break, so they meet without a gap or an overlap; runs
    // narrower than a pixel may come out empty and are skipped.
    const int x0 = std::max(RoundHalfAway(a), first);
    const int x1 = std::min(RoundHalfAway(b), end);
    if (x0 >= x1) continue;
    AxisRun column;
    AxisRun row;
    SetUpAxis(columnPoints, reducedColumns, a, b, RoundHalfAway(a), RoundHalfAway(b), column);
    SetUpAxis(rowPoints, reducedRows, a, b, RoundHalfAway(a), RoundHalfAway(b), row);
    // The stepper was set up over the unclipped run, so it has to be moved when the run begins
    // left of first.
    if (!column.constant) column.stepper.MoveTo(x0);
    if (!row.constant) row.stepper.MoveTo(x0);
    // Every tile this run reads is locked for the run and let go however
    // the run ends.
    size_t locked = 0;
    const uint8_t* opacityTile = nullptr;
    struct Unlocker {
      Impl& impl;
      std::vector<const uint8_t*>& tiles;
      size_t& locked;
      const uint8_t*& opacityTile;
      const uint8_t* opacityFallback;
      int tileRow, tileColumn;
      ~Unlocker() {
        // Holds references, so it sees how far the locking had come: only the first locked entries
        // of tiles belong to this run, the others may be left from the run before.
        for (size_t i = 0; i < locked; ++i) {
          impl.UnlockTile(impl.channels[i].element, tileRow, tileColumn, tiles[i], ZeroTile());
        }
        if (opacityTile != nullptr) {
          impl.UnlockTile(impl.opacityElement, tileRow, tileColumn, opacityTile, opacityFallback);
        }
      }
    } unlocker{*this, tiles, locked, opacityTile, opacityFallback, row.tile, column.tile};
    for (; locked < channels.size(); ++locked) {
      tiles[locked] = LockTile(channels[locked].element, row.tile, column.tile, ZeroTile());
    }
    if (opacity != nullptr) {
      opacityTile = LockTile(opacityElement, row.tile, column.tile, opacityFallback);
    }
    for (int x = x0; x < x1; ++x) {
      const int r = row.constant ? row.local : std::clamp(row.stepper.Value(), 0, 255);
      const int c = column.constant ? column.local : std::clamp(column.stepper.Value(), 0, 255);
      // Tiles are stored row after row: with a side of 256, row 2 and column 5 are at byte 517.
      const size_t at = static_cast<size_t>(r) * kTileSide + static_cast<size_t>(c);
      uint8_t* pixel = values + static_cast<size_t>(x - first) * static_cast<size_t>(stride);
      for (size_t i = 0; i < channels.size(); ++i) pixel[channels[i].index] = tiles[i][at];
      if (opacity != nullptr) opacity[x - first] = opacityTile[at];
      if (!row.constant) row.stepper.Step();
      if (!column.constant) column.stepper.Step();
    }
  }
}

MappedPicturePaintGetterBase::MappedPicturePaintGetterBase(const PaintDataRecord& record)
    : PaintGetter(ToOpacityByte(record.paint->opa),
                  static_cast<uint8_t>(record.paint->extfla & kPaintAlphaIsShape)),
      mImpl(std::make_shared<Impl>()) {
  const ScanConverterImpl& data = *record.scanData;
  const paityp& paint = *record.paint;
  Impl& impl = *mImpl;
  jobstr* job = data.GetJob();
  const Options& options = data.GetOptions();
  impl.job = job;
  impl.map = paint.ref;
  impl.convertToCmyk = options.Get("ConvertToCmyk") != 0;
  impl.expandImages = options.Get("ExpandImages") != 0;
  impl.hidden = options.Get("DontDrawSelectedCt") != 0 && impl.map == GetCurrentCTMap(job);
  // For CMYK the picture is sampled through a table of its own, and PrepareRow mixes the result
  // down to four channels. mChannels is still taken from the scan converter's table, since that is
  // the layout GetValues must fill.
  if (impl.convertToCmyk) {
    impl.ownTable =
        SeparationTableJobFactory(job, AllPassSeparationFilter(), false, false, record.cmykMixing);
    impl.sampling = Raw(impl.ownTable);
  } else {
    impl.sampling = &data.GetSeparationTable();
  }
  mChannels = std::max(0, data.GetSeparationTable().GetChannelCount());
  impl.hasOpacity = maphasopa(job, impl.map);
  const mapstr* store = mapGetStore(job);
  if (store != nullptr && impl.map >= 0 && static_cast<size_t>(impl.map) < store->maps.size()) {
    const int list = store->maps[static_cast<size_t>(impl.map)].list;
    if (list >= 0 && static_cast<size_t>(list) < store->lists.size()) {
      impl.list = store->lists[static_cast<size_t>(list)];
    }
  }
  impl.internal = mapisint(job, impl.map);
  impl.ripImage = options.Get("RipImage") != 0;

  // Channels and their colours.
  const int samplingChannels = impl.sampling ? impl.sampling->GetChannelCount() : 0;
  // 255 lets the picture's ink replace the target fully. Smaller weights, taken from the third
  // colour, let the target show through in OpaMappedPicturePaintGetter::GetValues.
  mKnockout.assign(static_cast<size_t>(mChannels), 255);
  const uint16_t* first = colsep16(job, static_cast<uint16_t>(mapcol(job, impl.map)));
  const uint16_t* second = colsep16(job, static_cast<uint16_t>(mapmix(job, impl.map)));
  const uint16_t* third = colsep16(job, static_cast<uint16_t>(mapalp(job, impl.map)));
  if (impl.sampling != nullptr) {
    for (const SeparationTable::ColorNode& node : impl.sampling->PresentSeparations()) {
      const int i = node.separation;
      // The separation indexes the element list and the three colours, and node.index later
      // addresses bytes inside a sampled pixel, so both are checked before the channel is
      // recorded.
      if (i < 0 || i >= kMapSlotCount || node.index < 0 || node.index >= samplingChannels) continue;
      Impl::ChannelRecord channel;
      channel.index = node.index;
      channel.element = impl.list.elements[i] >= 0 ? impl.list.elements[i] : -1;
      if (channel.element >= 0) {
        channel.fullInk = first ? InkByte(first[i]) : 255;
        channel.inverted = impl.list.inversion[i] != 0;
      }
      channel.floorInk = second ? InkByte(second[i]) : 0;
      // With conversion to CMYK node.index counts the channels of the sampling table, not those of
      // the target, so the weights stay at 255.
      if (third != nullptr && static_cast<size_t>(node.index) < mKnockout.size() &&
          !impl.convertToCmyk) {
        mKnockout[static_cast<size_t>(node.index)] = InkByte(third[i]);
      }
      impl.channels.push_back(channel);
    }
  }
  // External maps with an opacity channel sample it as internal ones do.
  if (impl.hasOpacity && impl.list.opacityElement >= 0) {
    impl.opacityElement = impl.list.opacityElement;
    impl.opacityInverted = impl.list.opacityInversion != 0;
  }

  // The reduction.
  const int rows = impl.list.rows;
  const int columns = impl.list.columns;
  const int numerator = impl.list.resolutionNumerator;
  const int denominator = impl.list.resolutionDenominator;
  impl.empty = rows <= 0 || columns <= 0 || numerator <= 0 || denominator <= 0;
  if (!impl.empty && !impl.ripImage) {
    if (impl.internal) {
      impl.reduction = std::clamp(mapscrred, 1, 16);
    } else {
      double a = static_cast<double>(numerator) / denominator;
      // Halves the picture's resolution until the display resolution reaches it: 300 against 72
      // goes over 150 and 75 to 37.5, a reduction of 8.
      while (gPictureDisplayResolution.GetValue() < a && impl.reduction < kMaxReduction) {
        a /= 2;
        impl.reduction *= 2;
      }
      impl.LoadExternal();
    }
  }
  // Rounded up so that a partly filled last row counts: 1001 rows at a reduction of 4 give 251.
  impl.reducedRows = (rows + impl.reduction - 1) / std::max(impl.reduction, 1);
  impl.reducedColumns = (columns + impl.reduction - 1) / std::max(impl.reduction, 1);
  if (!impl.empty && !impl.internal && impl.ripImage) {
    if (CacheObjectImpl* cache = data.GetCacheObjectImpl()) {
      impl.tileHandler = cache->GetTileHandler();
      impl.registration = impl.tileHandler->RegisterChannels(impl.sampling, impl.map);
    }
  }

  // The mapping into device pixels.
  const EnvironmentImpl& e = data.GetEnvironment();
  const auto deviceColumn = [&](double h) { return (h - e.Left()) * e.Width() / e.HExtent(); };
  const auto deviceRow = [&](double v) { return (v - e.Top()) * e.Height() / e.VExtent(); };
  impl.usedLeft = deviceColumn(paint.userect[2]);
  impl.usedRight = deviceColumn(paint.userect[3]);
  // The scales below divide by the resolution's numerator, which is above 0 only when the picture
  // is not empty.
  if (impl.empty) return;
  const int64_t ppi = QorDB::getppi();
  const int64_t rowScale = ppi * denominator * rows;
  const int64_t columnScale = ppi * denominator * columns;
  // A matrix difference of 10000 stands for the full size of the picture. 600 rows at a resolution
  // of 300 / 1 then give 2 * ppi units, and a difference of 5000 gives half of that.
  const int64_t divisor = int64_t{numerator} * 10000;
  const double v1 = paint.mat[0], h1 = paint.mat[1];
  const double rowV =
      static_cast<double>(MulDivRound(int64_t{paint.mat[2]} - paint.mat[0], rowScale, divisor));
  const double rowH =
      static_cast<double>(MulDivRound(int64_t{paint.mat[3]} - paint.mat[1], rowScale, divisor));
  const double colV =
      static_cast<double>(MulDivRound(int64_t{paint.mat[4]} - paint.mat[0], columnScale, divisor));
  const double colH =
      static_cast<double>(MulDivRound(int64_t{paint.mat[5]} - paint.mat[1], columnScale, divisor));
  impl.origin = {deviceColumn(h1), deviceRow(v1)};
  // Each end point is mapped and the mapped origin subtracted, so the offsets of Left and Top drop
  // out and only a direction and length in pixels remain.
  impl.rowAxis = {deviceColumn(h1 + rowH) - impl.origin.column,
                  deviceRow(v1 + rowV) - impl.origin.row};
  impl.columnAxis = {deviceColumn(h1 + colH) - impl.origin.column,
                     deviceRow(v1 + colV) - impl.origin.row};
}

MappedPicturePaintGetterBase::~MappedPicturePaintGetterBase() = default;

bool MappedPicturePaintGetterBase::HasOpacity() const { return mImpl->hasOpacity; }

void MappedPicturePaintGetterBase::PrepareRow(const ScanConverterImpl& data) {
  Impl& impl = *mImpl;
  impl.lastRow = data.GetCurrentRow();
  // The row starts out empty, so each early return below leaves Render nothing to emit.
  mRowFirst = mRowEnd = 0;
  if (impl.hidden || impl.empty) return;
  const double y = data.GetRowCentre();
  const double o = data.WindowLeft();
  const bool expand = impl.expandImages;
  // The two axes change places between the calls: lines of constant picture column run along
  // rowAxis, lines of constant picture row along columnAxis.
  if (!ListAxisCrossings(y, impl.origin, impl.columnAxis, impl.rowAxis, impl.reducedColumns, expand,
                         impl.columnPoints) ||
      !ListAxisCrossings(y, impl.origin, impl.rowAxis, impl.columnAxis, impl.reducedRows, expand,
                         impl.rowPoints)) {
    return;
  }
  double left = impl.usedLeft;
  double right = impl.usedRight;
  if (!expand) {
    // A pixel must lie inside the picture on both axes, so the later of the two first crossings
    // and the earlier of the two last ones bound the row. When images are expanded only the used
    // rectangle bounds it, and SetUpAxis repeats the edge pixels.
    left = std::max({left, impl.columnPoints.front().column, impl.rowPoints.front().column});
    right = std::min({right, impl.columnPoints.back().column, impl.rowPoints.back().column});
  }
  for (AxisCrossing& p : impl.columnPoints)
    p.column -= p.column == -DBL_MAX || p.column == DBL_MAX ? 0 : o;
  for (AxisCrossing& p : impl.rowPoints)
    p.column -= p.column == -DBL_MAX || p.column == DBL_MAX ? 0 : o;
  mRowFirstReal = left - o;
  mRowEndReal = right - o;
  const int width = data.GetWidth();
  // A row that nearly follows an edge can give huge columns, so they are limited before being
  // rounded to int and then cut to the window.
  mRowFirst = std::clamp(RoundHalfAway(std::clamp(mRowFirstReal, -1e9, 1e9)), 0, width);
  mRowEnd = std::clamp(RoundHalfAway(std::clamp(mRowEndReal, -1e9, 1e9)), 0, width);
  if (mRowFirst >= mRowEnd) {
    mRowFirst = mRowEnd = 0;
    return;
  }
  const int count = mRowEnd - mRowFirst;
  const int samplingStride = impl.sampling ? impl.sampling->GetChannelCount() : 0;
  // With conversion the samples are only an intermediate result and go to scratch; otherwise they
  // are the final pixels.
  std::vector<uint8_t>& sampled = impl.convertToCmyk ? impl.scratch : mRowValues;
  sampled.assign(static_cast<size_t>(count) * static_cast<size_t>(samplingStride), 0);
  if (impl.hasOpacity) mRowOpacity.assign(static_cast<size_t>(count), 255);
  impl.Sample(mRowFirst, mRowEnd, std::clamp(mRowFirstReal, -1e9, 1e9),
              std::clamp(mRowEndReal, -1e9, 1e9), sampled.data(), samplingStride,
              impl.hasOpacity ? mRowOpacity.data() : nullptr);
  // Post-processing of every channel.
  for (const Impl::ChannelRecord& channel : impl.channels) {
    // The order matters: invert, scale to the full ink, then raise to the floor. A sample of 55
    // inverts to 200, a full ink of 128 makes it (25600 + 127) / 255 = 100, and a floor of 110
    // lifts it to 110.
    const bool scale = channel.fullInk < 255;
    if (!channel.inverted && !scale && channel.floorInk == 0) continue;
    uint8_t* x = sampled.data() + channel.index;
    for (int p = 0; p < count; ++p, x += samplingStride) {
      int v = *x;
      if (channel.inverted) v = 255 - v;
      if (scale) v = (v * channel.fullInk + 127) / 255;
      if (channel.floorInk > 0) v = std::max<int>(v, channel.floorInk);
      *x = static_cast<uint8_t>(v);
    }
  }
  if (impl.hasOpacity && impl.opacityInverted) {
    for (uint8_t& b : mRowOpacity) b = static_cast<uint8_t>(255 - b);
  }
  if (!impl.convertToCmyk) {
    mRowStride = samplingStride;
    return;
  }
  // Mixing into cyan, magenta, yellow and black.
  mRowStride = 4;
  mRowValues.assign(static_cast<size_t>(count) * 4, 0);
  const auto nodes = impl.sampling->PresentSeparations();
  for (int p = 0; p < count; ++p) {
    // The levels are what is left of 255 after each ink, so they start at full and are turned
    // round at the end.
    int level[4] = {255, 255, 255, 255};
    const uint8_t* pixel =
        sampled.data() + static_cast<size_t>(p) * static_cast<size_t>(samplingStride);
    for (const SeparationTable::ColorNode& node : nodes) {
      if (node.index < 0 || node.index >= samplingStride) continue;
      const int g = pixel[node.index];
      if (g <= 0) continue;
      for (int k = 0; k < 4; ++k) {
        // A transparent ink multiplies what is left: i = 255 and g = 128 take 255 to 127. An
        // opaque one moves the level towards 255 - i and reaches it at g = 255, whatever came
        // before, so the order of the nodes affects the result.
        const int i = node.cmyk[k];
        level[k] = node.opaque ? level[k] + (255 - i - level[k]) * g / 255
                               : level[k] * (65025 - i * g) / 65025;
      }
    }
    for (int k = 0; k < 4; ++k) {
      mRowValues[static_cast<size_t>(p) * 4 + static_cast<size_t>(k)] =
          static_cast<uint8_t>(std::clamp(255 - level[k], 0, 255));
    }
  }
}

int MappedPicturePaintGetterBase::Render(const LineContext& context, int start, int end,
                                         PaintData& engine, int flags, bool uniform) {
  const ScanConverterImpl& data = context.scanData;
  // Further spans on the same row reuse the buffers; a row number below lastRow would not refresh
  // them.
  if (data.GetCurrentRow() > mImpl->lastRow) PrepareRow(data);
  const int s = std::max(start, mRowFirst);
  const int e = std::min(end, mRowEnd);
  if (s >= e) return 0;
  if (!mImpl->hasOpacity) {
    context.composer.Emit(s, e, context.z, context.trap, &engine, flags | OpacityFlags(), false,
                          uniform, engine.GetScreen());
    return 0;
  }
  const int transparent = kSpanTransparent | (AlphaIsShape() ? kSpanOpacityIsShape : 0);
  // A weight below 255 mixes the target into the colour, so such a picture cannot be emitted as
  // opaque even where its opacity is 255.
  const bool knockoutPlain =
      std::all_of(mKnockout.begin(), mKnockout.end(), [](uint8_t b) { return b == 255; });
  const uint8_t* opacity = mRowOpacity.data() - mRowFirst;
  int mixedStart = -1;
  // Emits the short opacity runs gathered so far as one span. It is neither constant nor uniform,
  // as the alpha may change inside it.
  const auto flushMixed = [&](int until) {
    if (mixedStart >= 0 && mixedStart < until) {
      context.composer.Emit(mixedStart, until, context.z, context.trap, &engine,
                            flags | transparent, false, false, engine.GetScreen());
    }
    mixedStart = -1;
  };
  for (int i = s; i < e;) {
    int j = i + 1;
    while (j < e && opacity[j] == opacity[i]) ++j;
    // Opacity runs of 10 pixels or more get a span of their own, after the short ones before them
    // are flushed to keep the spans apart. Runs of 4, 3 and 20 pixels give one mixed span of 7 and
    // one of 20.
    if (j - i > kShortOpacityRun) {
      flushMixed(i);
      // Only a fully opaque run is emitted without the transparent flag, which lets the composer
      // hide the layers below it.
      const bool plain = opacity[i] == 255 && OpacityByte() == 255 && knockoutPlain;
      context.composer.Emit(i, j, context.z, context.trap, &engine,
                            plain ? flags : flags | transparent, false, uniform,
                            engine.GetScreen());
    } else if (mixedStart < 0) {
      mixedStart = i;
    }
    i = j;
  }
  flushMixed(e);
  return 0;
}

uint8_t* MappedPicturePaintGetter::GetValues(ScanConverterData&, int x0, int x1, uint8_t* values,
                                             uint8_t* alpha, uint8_t* shape, const uint8_t*,
                                             const uint8_t*, const uint8_t*, bool constantSpan) {
  FillAlphaShape(alpha, shape, OpacityByte(), AlphaIsShape() ? OpacityByte() : 255, x0, x1,
                 constantSpan);
  const int n = mChannels;
  for (int x = x0; x < x1; ++x, values += n) {
    if (x < mRowFirst || x >= mRowEnd || mRowStride <= 0) {
      std::fill_n(values, n, 0);
      continue;
    }
    const uint8_t* row =
        mRowValues.data() + static_cast<size_t>(x - mRowFirst) * static_cast<size_t>(mRowStride);
    // The row may have fewer channels than the target: after conversion to CMYK a target of 6
    // channels gets 4 copied and 2 set to 0.
    const int copied = std::min(n, mRowStride);
    std::copy_n(row, copied, values);
    std::fill(values + copied, values + n, 0);
  }
  return values;
}

uint8_t* OpaMappedPicturePaintGetter::GetValues(ScanConverterData&, int x0, int x1, uint8_t* values,
                                                uint8_t* alpha, uint8_t* shape,
                                                const uint8_t* target, const uint8_t* backdropAlpha,
                                                const uint8_t* groupAlpha, bool) {
  const int n = mChannels;
  for (int x = x0; x < x1; ++x, values += n) {
    const int p = x - x0;
    const bool inside = x >= mRowFirst && x < mRowEnd && mRowStride > 0;
    // mRowOpacity is filled only for maps with opacity, so this engine must be used for those
    // alone. Outside the prepared columns the opacity is 0.
    const uint8_t opacity = inside ? mRowOpacity[static_cast<size_t>(x - mRowFirst)] : 0;
    alpha[p] = static_cast<uint8_t>(mul255(opacity, OpacityByte()));
    shape[p] = AlphaIsShape() ? alpha[p] : 255;
    const int ab = union255(backdropAlpha[p], groupAlpha[p]);
    const uint8_t* row = inside ? mRowValues.data() + static_cast<size_t>(x - mRowFirst) *
                                                          static_cast<size_t>(mRowStride)
                                : nullptr;
    for (int j = 0; j < n; ++j) {
      const int w = mKnockout[static_cast<size_t>(j)];
      const int v = row != nullptr && j < mRowStride ? row[j] : 0;
      const int t =
          target[static_cast<size_t>(p) * static_cast<size_t>(n) + static_cast<size_t>(j)];
      // Mixes the ink with the target by the channel's weight, the target first being scaled by
      // the joined alpha of backdrop and group. With v = 200, w = 128, t = 100 and ab = 255 this
      // is (25600 + 12700 + 127) / 255 = 150; w = 255 gives v unchanged.
      values[j] = static_cast<uint8_t>((v * w + mul255(t, ab) * (255 - w) + 127) / 255);
    }
  }
  return values;
}

}  // namespace SC
