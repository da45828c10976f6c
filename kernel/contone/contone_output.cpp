// Contone output of mapped pictures: the tile walk of `mapcopint`, the
// clipped tile rectangle, the downsampling decision, the line protocol and
// the emitters, and the tile routines the transfer objects share.

#include <kernel/contone/contone_output.h>

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/edit/boxes.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/paint/paint_sampling.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/color_spaces.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>
#include "kernel/contone/contone_output_p.h"
#include "kernel/contone/map_store_p.h"

#include <appcore/transform_path.h>
#include <genlib/message.h>
#include <genlib/raster_rows.h>
#include <genlib/vectorizer.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Sends the pixels of a mapped picture to an output, tile by tile. `mapcopint` chooses a transfer
// object from the separation and the kind of opacity, then builds for each visible tile its
// opacity copies and outlines, clipped to the picture, and hands them to `output_tile`. The
// `tilcop...` methods take single tiles: `Frame` fixes the clipped rectangle, the optional
// downsampler and the adjusted matrix, and `EmitRows` then sends lines between a begin and an end
// call. Values, opacities and outlines share one tile stride and one slot numbering, so a slot
// means the same thing in all four arrays.
constexpr int kEndOfRuns = QorGen::kRunsEnd;

// Database objects are given up through `objrem`, so an outline held here must not also have been
// inserted in a list that will remove it.
struct OutlineDeleter {
  void operator()(QorDB::Object* object) const {
    if (object) QorDB::objrem(object);
  }
};
using OwnedOutline = std::unique_ptr<QorDB::Object, OutlineDeleter>;

// The four per-tile arrays of `mapcopint`; whatever is left in them is freed
// on every exit, a throw included.
struct TileArrays {
  // Slot 0 always carries the opacity read from the map. When one separation or the composite is
  // output, its outlines are in slot 0 too; when several separations are output at once, the index
  // is the separation number.
  uint8_t* channels[kContoneSlots] = {};
  uint8_t* opacities[kContoneSlots] = {};
  QorDB::Object* partial[kContoneSlots] = {};
  QorDB::Object* opaque[kContoneSlots] = {};
  // Runs before each tile, after the walk and again from the destructor, so `ctFreeArrays` has to
  // leave null entries behind for the next call.
  void Clear() { ctFreeArrays(channels, opacities, partial, opaque); }
  ~TileArrays() { Clear(); }
};

// The path through the placed corners of map rows r0..r1 and columns
// k0..k1.
QorDB::Object* TileOutline(double p, double q, const ctplacement& at, int r0, int k0, int r1,
                           int k1) {
  // One map row moves the point by A vertically and D horizontally, one column by C vertically and
  // B horizontally. Corners are rounded from the map position and not from the tile's size, so two
  // neighbouring tiles compute the same job point for a shared corner and leave no gap or overlap
  // between them.
  const auto v = [&](int r, int k) { return QorSys::iround(p + r * at.A + k * at.C); };
  const auto h = [&](int r, int k) { return QorSys::iround(q + r * at.D + k * at.B); };
  QorDB::Path* path = QorDB::patbeg(v(r0, k0), h(r0, k0));
  QorDB::patlin(path, v(r1, k0), h(r1, k0));
  QorDB::patlin(path, v(r1, k1), h(r1, k1));
  QorDB::patlin(path, v(r0, k1), h(r0, k1));
  QorDB::patendclo(path);
  return path;
}

// Replaces `object` by its intersection with `picture` (null when empty).
void ClipTo(QorDB::Object*& object, QorDB::Object* picture) {
  // A null `picture` leaves the object unclipped. Otherwise the old object is removed and the
  // caller's pointer is replaced, so no other copy of that pointer may be used after the call.
  if (!object || !picture) return;
  QorDB::Object* cut = TivaneGeo::Intersect(object, picture, true, false);
  ctRemove(object);
  object = ctEmpty(cut) ? (ctRemove(cut), nullptr) : cut;
}

// A copy of the element's tile at (tileRow, tileColumn) into `into`;
// false when the wait for it ended on a failed transfer or a cancel. A
// position outside the element's grid reads as zeros, and so does `into`
// whenever no tile was copied (the tile is written once either way).
bool CopyElementTile(jobstr* job, int element, int tileRow, int tileColumn, uint8_t* into) {
  // Fills the whole tile and passes the result through, so that each early exit leaves defined
  // bytes in `into`, whether it counts as success or failure.
  const auto zeros = [into](bool result) {
    std::memset(into, 0, kContoneTileBytes);
    return result;
  };
  const mapstr* store = mapGetStore(job);
  // Element numbers below 2 have no tiles to fetch here; they read as zeros and count as success,
  // like an element number beyond the store.
  if (!store || element < 2 || static_cast<size_t>(element) >= store->elements.size()) {
    return zeros(true);
  }
  const Map::Element& e = store->elements[static_cast<size_t>(element)];
  const int columns = e.current[0].gettilcols();
  if (tileRow < 0 || tileColumn < 0 || tileColumn >= columns ||
      tileRow >= e.current[0].gettilrows()) {
    return zeros(true);
  }
  const int position = tileRow * columns + tileColumn;
  unsigned char* tile = nullptr;
  // A non-zero result is the failed wait and gives false. A zero result with a null tile is no
  // failure: the position reads as zeros.
  if (mapelerealin(job, &tile, position, element) != 0) return zeros(false);
  if (!tile) return zeros(true);
  // The bytes are copied before `mapeleunllin` is called, so the caller works on its own tile and
  // may change it without touching the store.
  std::memcpy(into, tile, kContoneTileBytes);
  if (e.isict()) mapeleunllin(job, position, element);
  return true;
}

// The selected-class test of the tile vectoriser.
bool Selected(uint8_t value, int mask) {
  // Class 1 is the value 0, class 2 the values 1 to 254 and class 4 the value 255. Mask 6
  // therefore selects 1 to 255, mask 3 selects 0 to 254, and mask 2 only the graded pixels.
  const int cls = value == 0 ? 1 : value == 255 ? 4 : 2;
  return (cls & mask) != 0;
}

// The tile vectoriser: traces the pixels of a tile whose class is in the
// mask into outlines of a new compound.
class PixVectorizer final : public QorGen::Vectorizer {
 public:
  // Group and tile are borrowed and must outlive the tracing. `stride` is the distance between
  // rows in the tile and stays the full tile side even when an edge tile has fewer valid
  // `columns`.
  PixVectorizer(QorDB::List* group, int mask, const uint8_t* tile, int columns, int stride)
      : Vectorizer(0, 0, 0, 1, 1, true),
        mGroup(group),
        mMask(mask),
        mTile(tile),
        mColumns(columns),
        mStride(stride) {}
  ~PixVectorizer() override = default;
  // The base class asks for the rows one at a time; each is answered with the column numbers where
  // the selection changes, in the form `ctvecrow` writes them.
  int GetRuns(int row, std::vector<int>& runs) override {
    ctvecrow(mTile + static_cast<size_t>(row) * static_cast<size_t>(mStride), mColumns, mMask,
             runs);
    return 0;
  }
  double convertVertical(double rowLine) override { return rowLine; }
  // After `release` the group is the only holder of the path, which is why the group itself is
  // kept in an `OwnedOutline` while tracing.
  void AddPath(std::unique_ptr<QorDB::Path> path) override {
    QorDB::objins(mGroup, path.release());
  }

 private:
  QorDB::List* mGroup;
  int mMask;
  const uint8_t* mTile;
  int mColumns;
  int mStride;
};

// Outlines of the pixels of a tile whose class is in `mask`, placed in job
// units; null when none is selected or the tracing failed.
QorDB::Object* Vectorise(const uint8_t* tile, int rows, int columns, int mask, int r0, int k0,
                         double p, double q, const ctplacement& at) {
  if (!tile || rows <= 0 || columns <= 0) return nullptr;
  OwnedOutline group(QorDB::comnew());
  if (!group) return nullptr;
  // Running out of memory is passed on to the caller; another standard exception from the tracing
  // gives null, which the caller treats like a tile with nothing selected.
  try {
    QorGen::vecsetpar(0, 0, 1, 1);
    PixVectorizer tracer(group->asList(), mask, tile, columns, kContoneTileSide);
    tracer.vectorize(rows, false);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return nullptr;
  }
  if (ctEmpty(group.get())) return nullptr;
  // The tracing counts rows and columns from the tile's own corner, so the offsets -r0 and -k0
  // bring pixel (0, 0) to map row r0, column k0. The matrix goes in the order A, C, D, B: first
  // the two vertical factors, then the two horizontal ones. The traced group is still removed on
  // return, so the result has to be an object of its own.
  return TivaneCore::TransformGroup(group.get(), -r0, -k0, QorSys::iround(p), QorSys::iround(q),
                                    at.A, at.C, at.D, at.B);
}

// Room for one extra pixel at each end; the pixels proper start at byte `channels`, and
// `AddLineBorder` fills the two ends.
std::vector<uint8_t> LineWithBorder(int width, int channels) {
  return std::vector<uint8_t>(static_cast<size_t>(width + 2) * static_cast<size_t>(channels));
}

// Repeats the first and last pixel of a line built from byte 'channels' on.
void AddLineBorder(uint8_t* line, int width, int channels) {
  // With no pixel there is nothing to repeat. With width 3 and one channel, the line `? a b c ?`
  // becomes `a a b c c`.
  if (width <= 0) return;
  std::memcpy(line, line + channels, static_cast<size_t>(channels));
  std::memcpy(line + static_cast<size_t>(width + 1) * channels,
              line + static_cast<size_t>(width) * channels, static_cast<size_t>(channels));
}

// Emits rows produced by `row(y, into)` (`width` pixels of `bytes` bytes
// each, into the line after its first pixel) through an optional
// downsampler; `finish(line, width, scratch, count)` turns a built line into
// what is sent (for masks: bits into `scratch`) and sets its count. The
// first and the last line are sent twice.
template <typename RowFn, typename FinishFn>
void EmitRows(ctouttyp& out, proofimghan* handler, QorGen::downsampler* down, int width, int height,
              int bytes, int sendChannels, RowFn row, FinishFn finish) {
  if (width <= 0 || height <= 0) return;
  // `resize` gives the width after downsampling; from here on the line buffer has that width,
  // while `source` keeps the full width of the clipped rectangle.
  const int outWidth = down ? down->resize(width) : width;
  if (outWidth <= 0) return;
  std::vector<uint8_t> source(down ? static_cast<size_t>(width) * bytes : 0);
  std::vector<uint8_t> line = LineWithBorder(outWidth, bytes);
  std::vector<uint8_t> scratch;
  bool first = true;
  // Sends the current line, with its repeats. Together with the border pixels, an image of w x h
  // pixels goes out as w + 2 pixels in h + 2 lines; an image of one line is sent three times,
  // because it is both the first and the last.
  const auto send = [&](bool last) {
    AddLineBorder(line.data(), outWidth, bytes);
    int count = 0;
    const uint8_t* sent = finish(line, outWidth, scratch, count);
    out.tilcopline(handler, sent, count, sendChannels);
    if (first) out.tilcopline(handler, sent, count, sendChannels);
    if (last) out.tilcopline(handler, sent, count, sendChannels);
    first = false;
  };
  // The pixel size has to be set before the first `addrow`, since the rows handed over are
  // interleaved pixels of `bytes` bytes.
  if (down) down->setbytes(bytes);
  for (int y = 0; y < height; ++y) {
    if (!down) {
      row(y, line.data() + bytes);
      send(y == height - 1);
      continue;
    }
    // `addrow` may take in several rows before an output line is ready, so there are fewer sends
    // than rows. None of the lines sent in this loop is marked as last; the repeat at the bottom
    // comes from the `lastline` call after it.
    row(y, source.data());
    // A downsampler holds its last line back until `lastline`.
    if (down->addrow(source.data())) {
      down->line(line.data() + bytes);
      send(false);
    }
  }
  if (down && down->lastline(line.data() + bytes)) send(true);
}

// Bytes as they are: the count is the pixel count.
const uint8_t* PlainLine(std::vector<uint8_t>& line, int width, std::vector<uint8_t>&, int& count) {
  // Pixels and not bytes, the two border pixels included: 10 pixels of 4 channels give a count of
  // 12 for 48 bytes.
  count = width + 2;
  return line.data();
}

}  // namespace

// ---- Tiles ------------------------------------------------------------------------------------

uint8_t* ctTileNew() { return new (std::nothrow) uint8_t[kContoneTileBytes]; }

// The reference is set to null, so freeing the same entry twice does nothing the second time.
void ctTileFree(uint8_t*& tile) {
  delete[] tile;
  tile = nullptr;
}

// Lists the separations with a name, in ascending order and without entries for the unnamed ones
// between them. The list can thus be shorter than the highest number in it, and callers must use
// its values as slots, not its positions.
std::vector<int> ctslotsinuse(const jobstr* job) {
  std::vector<int> slots;
  const int count = std::min(sepfrejob(job), kContoneSlots);
  for (int s = 0; s < count; ++s) {
    if (!GetSeparationName(job, s).empty()) slots.push_back(s);
  }
  return slots;
}

// Builds the matrix from map rows and columns to job units, and its inverse. The inverse takes
// distances from the border's bottom and left edge, not job coordinates, which is why `dp` and
// `dq` enter the last two terms. With A = B = 2, C = D = 0 and dp = 100, `inverse[3]` is -0.5 and
// `inverse[5]` is 50, so a point at height p, 100 above the bottom edge, gives row 0.
ctplacement ctplace(const jobstr* job, int p, int q, double a, double b, double c, double d,
                    int numerator, int denominator) {
  ctplacement at;
  if (numerator == 0 || denominator == 0) return at;
  const double ppi = QorDB::getppi();
  const double scale = static_cast<double>(denominator) / numerator;
  at.A = ppi * (a * scale);
  at.B = ppi * (b * scale);
  at.C = ppi * (c * scale);
  at.D = ppi * (d * scale);
  const double det = at.A * at.B - at.C * at.D;
  // Without a usable determinant the inverse is left unset and `valid` is not raised; `mapcopint`
  // then outputs nothing.
  if (det == 0.0 || !std::isfinite(det)) return at;
  const double dp = static_cast<double>(borbot(job)) - p;
  const double dq = static_cast<double>(q) - borlef(job);
  at.inverse[0] = at.A / det;
  at.inverse[1] = -at.C / det;
  at.inverse[2] = at.D / det;
  at.inverse[3] = -at.B / det;
  at.inverse[4] = -(dp * at.D + dq * at.A) / det;
  at.inverse[5] = (dq * at.C + dp * at.B) / det;
  at.valid = true;
  // A very small determinant can still overflow a quotient, so every term is tested before the
  // placement counts as valid.
  for (double value : at.inverse) at.valid = at.valid && std::isfinite(value);
  return at;
}

// Changes a tile in place: inversion first, then the scaling, then the floor. At 50 % the scale is
// 128, so 200 becomes (25600 + 128) >> 8 = 100. A floor of 10 % is 26, which lifts a scaled value
// of 10 to 26. Percentages above 100 are held at 255 by the clamp.
void tilatt(uint8_t* tile, int percent, bool invert, int floorPercent, int rows, int columns) {
  if (!tile) return;
  const int scale = (percent * 256 + 50) / 100;
  const int floor = (floorPercent * 255 + 50) / 100;
  // 100 % without floor or inversion keeps every byte.
  if (scale == 256 && floor == 0 && !invert) return;
  rows = std::clamp(rows, 0, kContoneTileSide);
  columns = std::clamp(columns, 0, kContoneTileSide);
  for (int r = 0; r < rows; ++r) {
    uint8_t* row = tile + static_cast<size_t>(r) * kContoneTileSide;
    for (int k = 0; k < columns; ++k) {
      const int v = invert ? 255 - row[k] : row[k];
      row[k] = static_cast<uint8_t>(std::clamp(std::max((v * scale + 128) >> 8, floor), 0, 255));
    }
  }
}

// Lays the source tile over the colour of a paint, pixel by pixel, and writes the mixed value and
// the combined opacity. Returns 1 if the paint was not opaque at some pixel where it was looked
// up; pixels with opaque source are not looked up and do not count. `firstRow` and `firstColumn`
// are added to the tile position, since the paint is sampled in map pixels.
int tilmixtra(jobstr* job, uint8_t* values, uint8_t* opacities, const uint8_t* sourceValues,
              const uint8_t* sourceOpacities, uint16_t paint, int separation, int sampleOption,
              const double six[6], int firstRow, int firstColumn, int rows, int columns) {
  if (!values || !opacities || !sourceValues || !sourceOpacities) return 0;
  paisvhtyp* sampler = paigetsvhini(job, paint, separation, sampleOption, six[0], six[1], six[2],
                                    six[3], six[4], six[5]);
  int partly = 0;
  rows = std::clamp(rows, 0, kContoneTileSide);
  columns = std::clamp(columns, 0, kContoneTileSide);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const size_t at = static_cast<size_t>(i) * kContoneTileSide + j;
      const int t = sourceOpacities[at];
      const int v = sourceValues[at];
      // An opaque source hides the paint, so both lookups are spared.
      if (t == 255) {
        values[at] = static_cast<uint8_t>(v);
        opacities[at] = 255;
        continue;
      }
      const int w = paigetsvhopa(job, sampler, paint, separation, firstRow + i, firstColumn + j);
      const int a = paigetsvhint(job, sampler, paint, separation, firstRow + i, firstColumn + j);
      if (w < 255) partly = 1;
      if (t == 0) {
        values[at] = static_cast<uint8_t>(std::clamp(a, 0, 255));
        opacities[at] = static_cast<uint8_t>(std::clamp(w, 0, 255));
        continue;
      }
      // Over an opaque paint the value moves from a towards v by t / 255, where the shifts and the
      // 127 stand in for the division. With a = 100, v = 200 and t = 128 the step is (50 + 12800 +
      // 127) >> 8 = 50, giving 150.
      const int d = v - a;
      if (w == 255) {
        values[at] =
            static_cast<uint8_t>(std::clamp(a + ((((d * t) >> 8) + d * t + 127) >> 8), 0, 255));
        opacities[at] = 255;
        continue;
      }
      // Both layers are partly clear: the combined opacity is w + t - w * t / 255, and the
      // source's share of the value is t / u. With w = t = 128, u is 256 - 64 = 192, so the source
      // counts for two thirds. With w = 0, u equals t and the source value comes through
      // unchanged. The lower bound of 1 keeps the divisor off zero.
      const int u = w + t - ((((w * t) >> 8) + w * t + 127) >> 8);
      opacities[at] = static_cast<uint8_t>(std::clamp(u, 0, 255));
      values[at] = static_cast<uint8_t>(std::clamp(a + ctmuldiv(d, t, std::max(u, 1)), 0, 255));
    }
  }
  if (sampler) paigetsvhexi(job, sampler, paint);
  return partly;
}

// Writes the columns where the selection changes, start and end by turns, followed by the end
// mark. The pixels 0 0 9 255 0 with mask 6 give 2, 4 and the mark; a row with nothing selected
// gives the mark alone.
void ctvecrow(const uint8_t* row, int columns, int mask, std::vector<int>& runs) {
  runs.clear();
  // Opacity rows are mostly long stretches of one class (clear, opaque or
  // graded): eight pixels at a time are passed over while all of them are
  // of a class whose selection is that of the open run, and only the
  // others are looked at one by one.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  // The test below is non-zero exactly when one of the eight bytes is 0. Applied to the
  // complement, it finds a byte of 255.
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const auto hasZeroByte = [](uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  const bool clearSelected = (mask & 1) != 0;
  const bool gradedSelected = (mask & 2) != 0;
  const bool opaqueSelected = (mask & 4) != 0;
  bool open = false;
  int k = 0;
  while (k < columns) {
    // Eight bytes are loaded only when they all lie within the row; `memcpy` makes the load valid
    // at any address.
    if (k + 8 <= columns) {
      uint64_t eight;
      std::memcpy(&eight, row + k, sizeof eight);
      bool same = false;
      if (eight == 0) {
        same = clearSelected == open;
      } else if (eight == ~uint64_t{0}) {
        same = opaqueSelected == open;
      } else if (!hasZeroByte(eight) && !hasZeroByte(~eight)) {
        // No byte is 0 and none is 255, so all eight are graded, whatever their separate values.
        same = gradedSelected == open;
      }
      // Skipping is right only if the selection does not change at the start of the eight. A
      // uniform group that opens or closes a run goes to the loop below, which records the column.
      if (same) {
        k += 8;
        continue;
      }
    }
    // Goes through at most eight pixels and then lets the fast test try again.
    for (const int end = std::min(k + 8, columns); k < end; ++k) {
      const bool selected = Selected(row[k], mask);
      if (selected != open) {
        runs.push_back(k);
        open = selected;
      }
    }
  }
  // A run that reaches the end of the row has seen no change to close it, so the column count
  // becomes its end.
  if (open) runs.push_back(columns);
  runs.push_back(kEndOfRuns);
}

// ---- ctouttyp -----------------------------------------------------------------------------------

ctouttyp::ctouttyp(jobstr* job, int parameter) : job(job), outputParameter(parameter) {}
ctouttyp::ctouttyp(const ctouttyp& other) = default;
ctouttyp& ctouttyp::operator=(const ctouttyp& other) = default;
ctouttyp::~ctouttyp() = default;

// The base class draws no soft masks, has no colour space and makes no transfer object. An output
// that does not override `CreateCTTransio` therefore gets nothing for a single separation:
// `mapcopint` sees the null and returns true.
void ctouttyp::mapcopnewpat() {}
proofimghan* ctouttyp::tilcopsoftmaskbeg(QorDB::Object*, int, int, int, int, const double*) {
  return nullptr;
}
void ctouttyp::tilcopsoftmaskend(proofimghan*) {}
// False lets the line step run with a null handler; an output whose lines need a handler returns
// true, and then a null from the begin call skips them.
bool ctouttyp::NeedValidImageHandler() { return false; }
cttransiotyp* ctouttyp::CreateCTTransio(jobstr*, int, QorDB::Object*, QorDB::Object*, int, int, int,
                                        int, int, const double*) {
  return nullptr;
}
CsMasked* ctouttyp::getColorSpace() { return nullptr; }
CsMasked* ctouttyp::getMaskColorSpace() { return nullptr; }
void ctouttyp::setColorSpace(CsMasked*) {}
void ctouttyp::setMaskColorSpace(CsMasked*) {}

// Finds the map pixels the picture can touch by taking the corners of its box through the inverse
// matrix. All four corners are needed, since a turned or slanted placement may put any of them at
// an extreme. Bottom and right are exclusive, and a corner that is not finite gives an empty
// rectangle.
QorSys::tn_rectangle<int> ctouttyp::ClippedRectangle(jobstr* job, QorDB::Object* picture, int rows,
                                                     int columns, const double six[6]) const {
  QorSys::tn_rectangle<int> border{};
  borrec(job, border);
  const QorSys::tn_rectangle<int> box =
      picture ? QorDB::objrec(picture) : QorSys::tn_rectangle<int>{};
  double top = 1e18, left = 1e18, bottom = -1e18, right = -1e18;
  const int vs[2] = {box.top, box.bottom};
  const int hs[2] = {box.left, box.right};
  for (int v : vs) {
    for (int h : hs) {
      const double u = static_cast<double>(border.bottom) - v;
      const double w = static_cast<double>(h) - border.left;
      const double column = u * six[2] + w * six[0] + six[4];
      const double row = u * six[3] + w * six[1] + six[5];
      if (!std::isfinite(column) || !std::isfinite(row)) return {};
      top = std::min(top, row);
      bottom = std::max(bottom, row);
      left = std::min(left, column);
      right = std::max(right, column);
    }
  }
  // Clamps while still in double, because a far corner could lie outside the range of int.
  const auto clamp = [](double value, int high) {
    return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(high)));
  };
  // One pixel is added on each side for pixels that are only partly touched: rows 10.4 to 20.6
  // become 9 to 22, then are held within the tile.
  QorSys::tn_rectangle<int> rect{};
  rect.top = clamp(std::round(top) - 1, rows);
  rect.bottom = clamp(std::round(bottom) + 1, rows);
  rect.left = clamp(std::round(left) - 1, columns);
  rect.right = clamp(std::round(right) + 1, columns);
  return rect;
}

// Returns a downsampler the caller must delete, or null when the pixels go out at their own
// resolution; the out values are set in both cases. The source resolution is the lower of the two
// directions, in pixels per inch of the placed picture.
QorGen::downsampler* ctouttyp::Downsampler(const double six[6], int width, int height, int& outRows,
                                           int& outColumns, double& factor) const {
  outRows = height;
  outColumns = width;
  factor = 1.0;
  if (!downsampling) return nullptr;
  const double ppi = QorDB::getppi();
  const double source =
      std::min(ppi * std::hypot(six[0], six[1]), ppi * std::hypot(six[2], six[3]));
  const double target = outputResolution <= 0 ? 1.0 : outputResolution;
  // Downsampling starts only when the target is at least 1 below the source: from 300, a target of
  // 299 is downsampled and 299.5 is not.
  if (!std::isfinite(source) || !(target <= source - 1.0)) return nullptr;
  auto* down = new QorGen::downsampler(source, target, width, height);
  down->setoption(downsamplerOption);
  outRows = down->resizeY(height);
  outColumns = down->resize(width);
  factor = down->factor();
  return down;
}

// Prepares what the begin calls and `EmitRows` need. On true, `frame.down` belongs to the caller,
// which should put it in a smart pointer at once. False means that no pixel is left, and is
// returned before a downsampler is made.
bool ctouttyp::Frame(jobstr* job, QorDB::Object* picture, int rows, int columns,
                     const double six[6], TileFrame& frame) const {
  frame.rect = ClippedRectangle(job, picture, rows, columns, six);
  const int width = frame.rect.right - frame.rect.left;
  const int height = frame.rect.bottom - frame.rect.top;
  if (width <= 0 || height <= 0) return false;
  double factor = 1.0;
  frame.down = Downsampler(six, width, height, frame.outRows, frame.outColumns, factor);
  // The matrix must lead to the pixels actually sent, so the origin moves to the clipped rectangle
  // and everything is divided by the factor. A column offset of 20 with `rect.left` 16 and factor
  // 2 becomes 2.
  for (int i = 0; i < 4; ++i) frame.six[i] = six[i] / factor;
  frame.six[4] = (six[4] - frame.rect.left) / factor;
  frame.six[5] = (six[5] - frame.rect.top) / factor;
  return true;
}

// Sends one separation of a tile, mixed with the paint below where the opacity is not full.
// `place6` must lead to rows and columns of this tile, because the clipped rectangle indexes it
// directly; `tileRow` and `tileColumn` are added only for sampling the paint.
void ctouttyp::tilcopsep(jobstr* job, QorDB::Object* picture, const uint8_t* tile,
                         const uint8_t* opacity, uint16_t paint, int separation, int sampleOption,
                         const double paint6[6], int tileRow, int tileColumn, int rows, int columns,
                         const double place6[6]) {
  TileFrame frame;
  if (!tile || !Frame(job, picture, rows, columns, place6, frame)) return;
  const QorSys::tn_rectangle<int>& rect = frame.rect;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  std::unique_ptr<QorGen::downsampler> down(frame.down);
  proofimghan* handler =
      tilcopsepbeg(picture, tileRow, tileColumn, frame.outRows, frame.outColumns, frame.six);
  // The paint is looked up only through the opacity, so without an opacity tile no sampler is made
  // and none has to be ended.
  paisvhtyp* sampler = opacity ? paigetsvhini(job, paint, separation, sampleOption, paint6[0],
                                              paint6[1], paint6[2], paint6[3], paint6[4], paint6[5])
                               : nullptr;
  EmitRows(
      *this, handler, down.get(), width, height, 1, 1,
      [&](int y, uint8_t* into) {
        const int r = rect.top + y;
        const uint8_t* values = tile + static_cast<size_t>(r) * kContoneTileSide;
        for (int x = 0; x < width; ++x) {
          const int k = rect.left + x;
          const int v = values[k];
          if (!opacity) {
            into[x] = static_cast<uint8_t>(255 - v);
            continue;
          }
          // The values are stored inverted on the way out, as 255 - v in each branch.
          const int o = opacity[static_cast<size_t>(r) * kContoneTileSide + k];
          if (o == 255) {
            into[x] = static_cast<uint8_t>(255 - v);
            continue;
          }
          const int b = paigetsvhint(job, sampler, paint, separation, tileRow + r, tileColumn + k);
          if (o == 0) {
            into[x] = static_cast<uint8_t>(255 - std::clamp(b, 0, 255));
            continue;
          }
          // With paint 100, opacity 128 and value 200, t is 12700 + 25600 = 38300, the mix is
          // (38300 + 149 + 127) >> 8 = 150, and 105 is sent.
          const int t = b * (255 - o) + o * v;
          into[x] = static_cast<uint8_t>(255 - ((t + (t >> 8) + 127) >> 8));
        }
      },
      PlainLine);
  if (sampler) paigetsvhexi(job, sampler, paint);
  tilcopsepend(handler);
}

// Chooses one of three routes by which tile is given: a soft mask goes before colour, and the
// colour table is used only when there is neither. The clip origin is stored first, so the begin,
// line and end calls can read it.
void ctouttyp::tilcopcol(jobstr* job, QorDB::Object* picture, const uint8_t* colour,
                         const uint8_t* mask, int tileRows, int tileColumns, const double six[6],
                         const uint16_t* table, const uint8_t* softMask) {
  TileFrame frame;
  if (!Frame(job, picture, tileRows, tileColumns, six, frame)) return;
  const QorSys::tn_rectangle<int>& rect = frame.rect;
  clipTop = rect.top;
  clipLeft = rect.left;
  // Takes over the downsampler, which the routes below only borrow.
  std::unique_ptr<QorGen::downsampler> down(frame.down);
  const int outRows = frame.outRows;
  const int outColumns = frame.outColumns;
  const double* scaled = frame.six;
  const bool downs = down != nullptr;
  if (softMask) {
    tilcopsoftmask(job, picture, softMask, nullptr, outRows, outColumns, scaled, downs, down.get(),
                   rect);
  } else if (colour) {
    tilcopcol(job, picture, colour, mask, outRows, outColumns, scaled, downs, down.get(), rect);
  } else if (table) {
    tilcopmask(job, picture, table, mask, outRows, outColumns, scaled, downs, down.get(), rect);
  }
}

// From here `rows` and `columns` are the size after downsampling, whereas `rect` still counts
// pixels of the tile. The end call is made even if the line step was skipped, so an override of it
// has to cope with a null handler.
void ctouttyp::tilcopcol(jobstr* job, QorDB::Object* picture, const uint8_t* colour,
                         const uint8_t* mask, int rows, int columns, const double six[6],
                         bool downs, QorGen::downsampler* down,
                         const QorSys::tn_rectangle<int>& rect) {
  proofimghan* handler = tilcopcolbeg(job, picture, colour, mask, rows, columns, six);
  if (handler || !NeedValidImageHandler()) {
    tilcopcoldo(handler, downs, down, colour, mask, rows, columns, rect);
  }
  tilcopcolend(handler);
}

// Same order of calls as for colour, but the lines are one-bit masks and the colour itself travels
// in `table`, which only the begin call receives.
void ctouttyp::tilcopmask(jobstr* job, QorDB::Object* picture, const uint16_t* table,
                          const uint8_t* mask, int rows, int columns, const double six[6],
                          bool downs, QorGen::downsampler* down,
                          const QorSys::tn_rectangle<int>& rect) {
  proofimghan* handler = tilcopmaskbeg(job, picture, table, mask, rows, columns, six);
  if (handler || !NeedValidImageHandler()) {
    tilcopmaskdo(handler, downs, down, mask, rows, columns, rect);
  }
  tilcopmaskend(handler);
}

void ctouttyp::tilcopsoftmask(jobstr*, QorDB::Object* picture, const uint8_t* softMask,
                              const uint8_t*, int rows, int columns, const double six[6],
                              bool downs, QorGen::downsampler* down,
                              const QorSys::tn_rectangle<int>& rect) {
  proofimghan* handler = tilcopsoftmaskbeg(picture, 0, 0, rows, columns, six);
  if (handler || !NeedValidImageHandler()) {
    tilcopsoftmaskdo(handler, downs, down, softMask, nullptr, rows, columns, rect);
  }
  tilcopsoftmaskend(handler);
}

// Sends the opacity bytes unchanged, one channel per pixel, from the clipped part of the tile.
void ctouttyp::tilcopsoftmaskdo(proofimghan* handler, bool, QorGen::downsampler* down,
                                const uint8_t* tile, const uint8_t*, int, int,
                                const QorSys::tn_rectangle<int>& rect) {
  if (!tile) return;
  const int width = rect.right - rect.left;
  EmitRows(
      *this, handler, down, width, rect.bottom - rect.top, 1, 1,
      [&](int y, uint8_t* into) {
        std::memcpy(into, tile + static_cast<size_t>(rect.top + y) * kContoneTileSide + rect.left,
                    static_cast<size_t>(width));
      },
      PlainLine);
}

void ctouttyp::tilcopmaskdo(proofimghan* handler, bool, QorGen::downsampler* down,
                            const uint8_t* mask, int, int, const QorSys::tn_rectangle<int>& rect) {
  if (!mask) return;
  const int width = rect.right - rect.left;
  // The rows go through a copy of the downsampler, so that the caller's
  // stays at the start of an image.
  std::unique_ptr<QorGen::downsampler> copy(down ? down->clone() : nullptr);
  EmitRows(
      *this, handler, copy.get(), width, rect.bottom - rect.top, 1, 1,
      [&](int y, uint8_t* into) {
        std::memcpy(into, mask + static_cast<size_t>(rect.top + y) * kContoneTileSide + rect.left,
                    static_cast<size_t>(width));
      },
      [](std::vector<uint8_t>& line, int w, std::vector<uint8_t>& bits, int& count) {
        // Rounds w + 2 pixels up to whole bytes: 7 pixels and their border make 9 bits, so (7 + 9)
        // / 8 = 2 bytes. Here the count is in bytes, unlike for the byte lines.
        count = (w + 9) / 8;
        bits.assign(static_cast<size_t>(count), 0);
        for (int x = 0; x < w + 2; ++x) {
          // Each non-zero value sets its bit, leftmost pixel in the highest bit, so a pixel that
          // downsampling left partly covered is painted in full. Pixel 9 sets 0x40 in byte 1.
          if (line[static_cast<size_t>(x)] != 0) {
            bits[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
          }
        }
        // The bits live in the scratch buffer of `EmitRows` and are overwritten by the next line,
        // so a receiver must use or copy them during the call.
        return static_cast<const uint8_t*>(bits.data());
      });
}

// Reads one of two layouts: without a colour space the tile holds four interleaved bytes per
// pixel; with one it holds a whole tile per channel, one after the other. The mask, if there is
// one, scales every channel.
void ctouttyp::tilcopcoldo(proofimghan* handler, bool, QorGen::downsampler* down,
                           const uint8_t* colour, const uint8_t* mask, int, int,
                           const QorSys::tn_rectangle<int>& rect) {
  if (!colour) return;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // Product over 255 in integers: 200 with mask 128 gives (100 + 25600 + 127) >> 8 = 100, and mask
  // 255 keeps the value.
  const auto masked = [](int l, int m) { return (((l * m) >> 8) + l * m + 127) >> 8; };
  CsMasked* space = getColorSpace();
  if (!space) {
    EmitRows(
        *this, handler, down, width, height, 4, 4,
        [&](int y, uint8_t* into) {
          const int r = rect.top + y;
          const uint8_t* row = colour + static_cast<size_t>(r) * 4 * kContoneTileSide +
                               static_cast<size_t>(rect.left) * 4;
          if (!mask) {
            std::memcpy(into, row, static_cast<size_t>(width) * 4);
            return;
          }
          const uint8_t* m = mask + static_cast<size_t>(r) * kContoneTileSide + rect.left;
          for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
              into[4 * x + c] = static_cast<uint8_t>(masked(row[4 * x + c], m[x]));
            }
          }
        },
        PlainLine);
    return;
  }
  // Planes: one downsampler per channel, interleaved into one line.
  const int planes = std::clamp(space->GetSepCount(), 0, kContoneSlots);
  if (planes <= 0) return;
  // Byte j of pixel x comes from plane j, so after this step the line is interleaved and a single
  // downsampler handles all channels, with `planes` bytes to the pixel.
  EmitRows(
      *this, handler, down, width, height, planes, planes,
      [&](int y, uint8_t* into) {
        const int r = rect.top + y;
        const size_t start = static_cast<size_t>(r) * kContoneTileSide + rect.left;
        const uint8_t* m = mask ? mask + start : nullptr;
        for (int j = 0; j < planes; ++j) {
          const uint8_t* row = colour + static_cast<size_t>(j) * kContoneTileBytes + start;
          uint8_t* to = into + j;
          if (!m) {
            for (int x = 0; x < width; ++x) to[static_cast<size_t>(x) * planes] = row[x];
            continue;
          }
          for (int x = 0; x < width; ++x) {
            to[static_cast<size_t>(x) * planes] = static_cast<uint8_t>(masked(row[x], m[x]));
          }
        }
      },
      PlainLine);
}

// Returns 1 when the map can go out as a one-bit mask in one flat colour: it needs an opacity
// channel of only 0 and 255, and colour channels that do not vary. Anything in doubt returns 0,
// which leads `mapcopint` to the contone routes.
int ctouttyp::checkImageMaskOutput(jobstr* job, int separation, int map) {
  if (separation >= 0) return 0;
  const mapstr* store = mapGetStore(job);
  const int opacity = mapelenum(job, map, -1);
  if (!store || opacity < 2 || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return 0;
  const Map::Data& data = store->maps[static_cast<size_t>(map)];
  if (data.list < 0 || static_cast<size_t>(data.list) >= store->lists.size()) return 0;
  const Map::List& list = store->lists[static_cast<size_t>(data.list)];
  const uint8_t* colour = colsep(job, data.color);
  const uint8_t* alpha = colsep(job, data.alphaColor);
  if (!colour || !alpha) return 0;
  const std::vector<int> slots = ctslotsinuse(job);
  // (a) the colour is either full or nothing where the mask paints.
  for (int s : slots) {
    const int element = mapelenum(job, map, s);
    // A separation without a channel of its own passes if it is unpainted (255), or if it is at 0
    // with an alpha of 100.
    if (element < 2) {
      if (colour[s] == 255 || (colour[s] == 0 && alpha[s] == 100)) continue;
      return 0;
    }
    const Map::Element& e = store->elements[static_cast<size_t>(element)];
    if (!e.isict()) return 0;
    // An inverted channel paints full ink where its stored tile is all 0.
    const int full = list.inversion[s] ? 1 : 2;
    const chatilarrtyp& table = e.current[0];
    for (int r = 0; r < list.rows; r += kContoneTileSide) {
      // Only tile indexes are compared, so this pass loads no pixels; one index other than `full`
      // ends the test. Positions beyond the element's grid are passed over.
      for (int k = 0; k < list.columns; k += kContoneTileSide) {
        const int a = r / kContoneTileSide;
        const int b = k / kContoneTileSide;
        if (a >= table.gettilrows() || b >= table.gettilcols()) continue;
        if (table.gettilind(a * table.gettilcols() + b).gettilind() != full) return 0;
      }
    }
  }
  // (b) the opacity holds only 0 and 255.
  std::unique_ptr<uint8_t[]> tile(new uint8_t[kContoneTileBytes]);
  for (int r = 0; r < list.rows; r += kContoneTileSide) {
    for (int k = 0; k < list.columns; k += kContoneTileSide) {
      // A tile that cannot be read decides against the mask, since its values are unknown.
      if (!CopyElementTile(job, opacity, r / kContoneTileSide, k / kContoneTileSide, tile.get()))
        return 0;
      // Tiles at the bottom and right edge are only partly used; what lies beyond the map must not
      // influence the answer.
      const int rows = std::min(kContoneTileSide, list.rows - r);
      const int columns = std::min(kContoneTileSide, list.columns - k);
      for (int i = 0; i < rows; ++i) {
        const uint8_t* row = tile.get() + static_cast<size_t>(i) * kContoneTileSide;
        for (int j = 0; j < columns; ++j) {
          if (row[j] != 0 && row[j] != 255) return 0;
        }
      }
    }
  }
  return 1;
}

// Outputs one map for a separation (0 and up) or for one of the negative modes. True also covers
// the cases with nothing to draw, such as a missing picture, map or list; false means that the
// pixels could not be made available or that some tile failed.
bool ctouttyp::mapcopint(jobstr* job, int map, int separation, QorDB::Object* picture,
                         QorDB::Object* placed, int sampleOption, int p, int q, double a, double b,
                         double c, double d) {
  mapstr* store = mapGetStore(job);
  if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size() || !picture) return true;
  // The channels of a picture file are read through the job's contone
  // tiles: an external map is output through its internal copy.
  if (!mapisint(job, map)) {
    const int internal = mapintern(job, map, -1);
    if (internal < 0) {
      QorGen::message(4, 1, "Cannot read the pixels of map %d", map);
      return false;
    }
    // `mapintern` works on the job's maps, so the store is fetched again before the new number is
    // looked up in it.
    map = internal;
    store = mapGetStore(job);
  }
  // Map and list are held as copies, so the walk does not depend on the store's entries staying in
  // place while tiles are loaded and output.
  const Map::Data data = store->maps[static_cast<size_t>(map)];
  if (data.list < 0 || static_cast<size_t>(data.list) >= store->lists.size()) return true;
  const Map::List list = store->lists[static_cast<size_t>(data.list)];
  const uint8_t* colour = colsep(job, data.color);
  const uint8_t* alpha = colsep(job, data.alphaColor);
  const int opacityElement = mapelenum(job, map, -1);
  const bool hasOpacity = opacityElement >= 2;
  // 1. Nothing to do for an unpainted separation or one without alpha.
  if (separation >= kContoneSlots || separation == -3 || separation < -4) return true;
  if (separation >= 0) {
    if (colour && colour[separation] == 255) return true;
    if (hasOpacity && alpha && alpha[separation] == 0) return true;
  }
  // 2.
  mapcopnewpat();
  const ctplacement at =
      ctplace(job, p, q, a, b, c, d, list.resolutionNumerator, list.resolutionDenominator);
  if (!at.valid) return true;
  CsMasked* space = getColorSpace();
  // Decided once for the whole map before the transfer object is chosen, because the object and
  // the way step 8 builds the outlines must agree.
  int imageMask = checkImageMaskOutput(job, separation, map);
  // 3. The transfer object.
  const double ten[10] = {at.A,          at.B,          at.C,          at.D,
                          at.inverse[0], at.inverse[1], at.inverse[2], at.inverse[3],
                          at.inverse[4], at.inverse[5]};
  std::unique_ptr<cttransiotyp> transfer;
  if (separation >= 0) {
    transfer.reset(CreateCTTransio(job, map, picture, placed, separation, separation, sampleOption,
                                   p, q, ten));
  } else if (imageMask == 1) {
    transfer = std::make_unique<ctcommasktransiotyp>(job, map, picture, placed, separation,
                                                     sampleOption, p, q, ten, this);
  } else if (separation == -1) {
    if (space) {
      transfer = std::make_unique<ctdevntransiotyp>(job, map, picture, placed, separation,
                                                    sampleOption, p, q, ten, this, space);
    } else {
      transfer = std::make_unique<ctcomtransiotyp>(job, map, picture, placed, separation,
                                                   sampleOption, p, q, ten, this);
    }
    // Keeps step 8 out of its mask branch, so that a composite output builds the single outline of
    // its own branch.
    imageMask = 0;
  } else if (imageMask < 0) {
    transfer = std::make_unique<ctcalsoftmasktransiotyp>(
        job, map, picture, placed, separation, sampleOption, p, q, ten, this, space, imageMask);
  } else {
    if (space) {
      transfer = std::make_unique<ctdevncaltransiotyp>(job, map, picture, placed, separation,
                                                       sampleOption, p, q, ten, this, space);
    } else {
      transfer = std::make_unique<ctcomcaltransiotyp>(job, map, picture, placed, separation,
                                                      sampleOption, p, q, ten, this);
    }
    imageMask = 0;
  }
  if (!transfer) return true;

  const std::vector<int> slots = ctslotsinuse(job);
  // With inversion a stored 0 is opaque and 255 is clear, so the classes at the two ends swap. The
  // graded class, mask 2, is the same either way.
  const bool inverted = list.opacityInversion != 0;
  const int some = inverted ? 3 : 6;  // every pixel with some opacity
  const int full = inverted ? 1 : 4;  // the fully opaque ones
  TileArrays arrays;
  bool converted = false;
  bool failed = false;
  // 4. Row-major tile walk.
  for (int R = 0; R < list.rows; R += kContoneTileSide) {
    for (int K = 0; K < list.columns; K += kContoneTileSide) {
      const int endRow = std::min(R + kContoneTileSide, list.rows);
      const int endColumn = std::min(K + kContoneTileSide, list.columns);
      tileRowOrigin = R;
      tileColumnOrigin = K;
      // Several paths below leave the loop body early with arrays filled, so the clearing is done
      // at the start of each tile and not at its end.
      arrays.Clear();
      // 5. The tile's part of the picture.
      OwnedOutline outline(TileOutline(p, q, at, R, K, endRow, endColumn));
      OwnedOutline inside(TivaneGeo::Intersect(outline.get(), picture, true, false));
      outline.reset();
      // A tile outside the picture is dropped before its pixels are read.
      if (ctEmpty(inside.get())) continue;
      // 6. Covered by an opaque object above.
      bool covered = false;
      if (QorDB::SpatialTree* above = transfer->Above()) {
        for (QorDB::Object* object = above->asList()->getHeader(); object && !covered;
             object = object->getNext()) {
          const paityp* paint = paipoi(job, object->getPaint());
          // An object painted with a map that has an opacity channel may let this tile show
          // through, so it cannot count as a cover.
          if (paint && paint->fla == kPaintMapped && mapelenum(job, paint->ref, -1) >= 2) continue;
          // One object has to contain the tile's whole visible part; two objects that cover it
          // only together do not lead to a skip.
          covered = TivaneGeo::CheckCompare(inside.get(), object,
                                            TivaneGeo::kCompareSecondContainsFirst) ==
                    TivaneGeo::kCompareSecondContainsFirst;
        }
      }
      inside.reset();
      if (covered) continue;
      const int rows = endRow - R;
      const int columns = endColumn - K;
      // 7. The opacity tile.
      if (hasOpacity) {
        arrays.opacities[0] = ctTileNew();
        if (!arrays.opacities[0]) throw std::bad_alloc();
        // A failed tile does not stop the walk: it is reported, the other tiles are still output,
        // and the result is false at the end.
        if (!CopyElementTile(job, opacityElement, R / kContoneTileSide, K / kContoneTileSide,
                             arrays.opacities[0])) {
          transfer->ReportFailedTile();
          failed = true;
          continue;
        }
      }
      // 8. The outlines.
      const auto vectorise = [&](const uint8_t* tile, int mask) {
        return Vectorise(tile, rows, columns, mask, R, K, p, q, at);
      };
      const auto copyOpacity = [&](int s) {
        arrays.opacities[s] = ctTileNew();
        if (!arrays.opacities[s]) throw std::bad_alloc();
        std::memcpy(arrays.opacities[s], arrays.opacities[0], kContoneTileBytes);
      };
      if (!hasOpacity) {
        // Without an opacity channel the whole tile is opaque, so its outline in slot 0 is enough
        // and nothing has to be traced.
        arrays.opaque[0] = TileOutline(p, q, at, R, K, endRow, endColumn);
      } else {
        // Done once, at the first visible tile with opacity, so a picture that is wholly covered
        // or outside never asks for it.
        if (!converted) {
          transfer->mapbelint(job);
          converted = true;
        }
        // For a mask, all painted pixels go into the opaque outline. Each further slot gets its
        // own copy of the opacity, as the arrays are freed slot by slot.
        if (imageMask != 0) {
          arrays.opaque[0] = vectorise(arrays.opacities[0], some);
          for (int s : slots) {
            if (s == 0 || (space && !space->InColorSpace(s))) continue;
            copyOpacity(s);
            arrays.opaque[s] = vectorise(arrays.opacities[s], some);
          }
        } else if (separation == -4 || separation == -2) {
          for (int s : slots) {
            if (separation == -2 && space && !space->InColorSpace(s)) continue;
            if (s > 0) copyOpacity(s);
            // Only with an alpha of 100 can a pixel of full opacity be opaque in this separation.
            // With less, even those pixels let the background through, so they all go into the
            // partial outline and `opaque` stays null.
            if (alpha && alpha[s] == 100) {
              arrays.partial[s] = vectorise(arrays.opacities[s], 2);
              arrays.opaque[s] = vectorise(arrays.opacities[s], full);
            } else {
              arrays.partial[s] = vectorise(arrays.opacities[s], some);
            }
          }
        } else if (separation == -1) {
          arrays.opaque[0] = vectorise(arrays.opacities[0], some);
        } else if (alpha && alpha[separation] == 100) {
          // A single separation leaves its outlines in slot 0, although the alpha is looked up
          // under its own number.
          arrays.partial[0] = vectorise(arrays.opacities[0], 2);
          arrays.opaque[0] = vectorise(arrays.opacities[0], full);
        } else {
          arrays.partial[0] = vectorise(arrays.opacities[0], some);
        }
      }
      // 9.
      for (int s = 0; s < kContoneSlots; ++s) {
        ClipTo(arrays.partial[s], picture);
        ClipTo(arrays.opaque[s], picture);
      }
      transfer->output_tile(job, arrays.channels, arrays.opacities, arrays.partial, arrays.opaque,
                            R, K, endRow, endColumn);
      // Remembers a failure from any tile, since later tiles may succeed.
      failed = failed || transfer->TileFailed();
    }
  }
  // 10.
  arrays.Clear();
  transfer.reset();
  return !failed;
}
