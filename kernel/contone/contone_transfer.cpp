// The transfer objects of the contone output: per tile they scale the map's
// channels by its colours, mix them into CMYK or into the planes of an
// output colour space and, for the computed classes, composite partly
// transparent areas with the paints of the artwork below, split by
// `transiotyp::output` into parts over one object each.

#include <kernel/contone/contone_output.h>
#include <kernel/contone/element_rows.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_sampling.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/color_spaces.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>
#include "kernel/contone/contone_output_p.h"
#include "kernel/contone/map_store_p.h"

#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Counts the holders constructed and not yet destroyed in the whole process. It is atomic so that
// holders may come and go on several threads without losing a count.
std::atomic<int> gLiveHolders{0};

// The mix percent of slot `s` in the map's mix colour (0 when unset).
int MixPercent(const jobstr* job, const mapstr* store, int map, int s) {
  const uint8_t* values = store && map >= 0 && static_cast<size_t>(map) < store->maps.size()
                              ? colsep(job, store->maps[static_cast<size_t>(map)].mixColor)
                              : nullptr;
  // A slot value above 100 counts as unset and gives 0, the same as a missing store, a map number
  // out of range or a missing colour table.
  return values && values[s] <= 100 ? values[s] : 0;
}

// The background composite of value tile `v` (opacity `w` or none) over
// `paint` into `out` (see the header of the transfer objects).
void Background(jobstr* job, uint8_t* out, const uint8_t* v, const uint8_t* w, uint16_t paint,
                int c, int sampleOption, const double six[6], int firstRow, int firstColumn,
                int rows, int columns) {
  if (paigetsvhtrans(job, paint, c)) {
    std::memcpy(out, v, kContoneTileBytes);
    return;
  }
  // Without an opacity tile every pixel counts as opacity 255 and the paint is never sampled, so
  // no sampler is opened. One that is opened has to be closed by paigetsvhexi after the loops.
  paisvhtyp* sampler =
      w ? paigetsvhini(job, paint, c, sampleOption, six[0], six[1], six[2], six[3], six[4], six[5])
        : nullptr;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const size_t at = static_cast<size_t>(i) * kContoneTileSide + j;
      const int value = v[at];
      const int o = w ? w[at] : 255;
      // Both ends of the opacity range skip the mix: 255 takes the map's value alone, without
      // sampling the paint, and 0 takes the paint alone. Results are stored as 255 - amount, the
      // form sepcmyklin reads.
      if (o == 255) {
        out[at] = static_cast<uint8_t>(255 - value);
        continue;
      }
      // The paint is sampled at the map's row and column, not the tile's, hence the added first
      // row and column. The clamp keeps the mix below within a byte.
      const int b =
          std::clamp(paigetsvhint(job, sampler, paint, c, firstRow + i, firstColumn + j), 0, 255);
      if (o == 0) {
        out[at] = static_cast<uint8_t>(255 - b);
        continue;
      }
      // Weighted mean of value and paint, with the shifts standing in for a division by 255. For
      // value 200, opacity 128 and paint 100, t is 25600 + 12700 = 38300, the shifts give (38300 +
      // 149 + 127) >> 8 = 150, and 105 is stored. The largest t, 65025, gives exactly 255, so
      // nothing overflows the byte.
      const int t = value * o + b * (255 - o);
      out[at] = static_cast<uint8_t>(255 - ((t + (t >> 8) + 127) >> 8));
    }
  }
  if (sampler) paigetsvhexi(job, sampler, paint);
}

// Turns a failed allocation into an exception, so callers can store the result in an array or
// holder without a null check.
uint8_t* NewTileOrThrow() {
  uint8_t* tile = ctTileNew();
  if (!tile) throw std::bad_alloc();
  return tile;
}

}  // namespace

// ---- CmykTileMixer ------------------------------------------------------------------------------

// Mixes channel tiles, as 255 - value, into a CMYK tile as `sepcmyklin`
// does. The inks mix by their current CMYK definition: the saved one
// (`seppcmyklin`) is only known for separations read from a file and is all
// 0 for new ones, which would leave their pixels out of the CMYK tile.
//
// `sepcmyklin` works on each CMYK channel of a pixel by itself: the new
// value of a channel depends only on the pixel's ink amount and the
// channel's old value. While a channel of the tile is all 0, what a slot
// makes of it is therefore a table of 256 values, taken once per slot from
// `sepcmyklin` itself. A slot that leaves the channels already inked as they
// are (found once per slot, again through `sepcmyklin`) writes the channels
// it inks through those tables; any other slot goes through `sepcmyklin`
// row by row.
class CmykTileMixer {
 public:
  // The object's buffer of `tiles` tiles, zeroed; starts a tile.
  uint8_t* Buffer(int tiles) {
    // The marks describe the tile buffer's content, so they are cleared together with it. Were
    // they kept, the next tile would be sent through the slow row by row path for no reason; were
    // the bytes kept without the marks, Add would overwrite ink.
    mInked = 0;
    return mTile.Zeroed(tiles);
  }
  // A second buffer of `tiles` tiles, zeroed, for a part composited with
  // the paints below (the tile's own buffer is done with by then).
  uint8_t* PartBuffer(int tiles) { return mPart.Zeroed(tiles); }

  // Takes the slot's tables now (they need memory), so that `Add` needs
  // none while it reads a tile the map store holds locked.
  void Prepare(const jobstr* job, int slot) {
    // A slot out of range has no tables; Add handles it row by row.
    if (slot >= 0 && slot < kContoneSlots) Tables(job, slot);
  }

  // Mixes `rows` x `columns` ink amounts of slot `slot` into `cmyk` (rows
  // of 4 x 256 bytes, as made by `Buffer`): the amount of row r and column
  // k is `values[tile[r * stride + k]]` (`values` null: the byte itself;
  // `stride` 0: every row is the first).
  void Add(const jobstr* job, int slot, const uint8_t* tile, size_t stride, const uint8_t* values,
           uint8_t* cmyk, int rows, int columns) {
    // RowByRow works with a row buffer of one tile side, so the sizes have to be limited before
    // any path is chosen.
    rows = std::clamp(rows, 0, kContoneTileSide);
    columns = std::clamp(columns, 0, kContoneTileSide);
    if (!tile || !cmyk || rows == 0 || columns == 0) return;
    if (slot < 0 || slot >= kContoneSlots) {
      RowByRow(job, slot, tile, stride, values, cmyk, rows, columns);
      // What an out of range slot inks is not known from tables, so all four channels are marked
      // as possibly inked and later slots cannot take the shortcut by mistake.
      mInked = 0xF;
      return;
    }
    SlotTables& t = Tables(job, slot);
    // Leaves is asked only once some channel is inked, because finding it out can take 256 calls
    // of sepcmyklin. The shortcut is closed when the slot would change at least one inked channel:
    // with channels 0 and 1 inked (mInked 3) and a slot that leaves only 1, 2 and 3 (14), 3 & ~14
    // is 1 and the rows are mixed one by one.
    if (mInked != 0 && (mInked & ~Leaves(job, slot, t)) != 0) {
      RowByRow(job, slot, tile, stride, values, cmyk, rows, columns);
      // Channels marked before stay marked, and those the slot can ink from 0 are added. A mark
      // means that the channel may hold ink, not that it does.
      mInked |= t.inks;
      return;
    }
    // Every channel the slot inks is still 0 here; one that stays 0 (no
    // amount of this tile inks it: a slot at 0 %, or a constant tile of no
    // ink) is left alone and still counts as 0.
    for (int j = 0; j < 4; ++j) {
      if ((t.inks & (1u << j)) == 0) continue;
      uint8_t table[256];
      bool same = true;
      int inked = 0;
      for (int v = 0; v < 256; ++v) {
        // Joins the two steps, tile byte to ink amount and ink amount to channel value, so that
        // the pixel loop needs one lookup.
        table[v] = t.fromZero[j][values ? values[v] : v];
        same = same && table[v] == v;
        inked |= table[v];
      }
      // With a stride of 0 the bytes in use are known from one row, so the test looks at those
      // instead of the whole table. A constant row of amount 0 then leaves the channel unmarked,
      // although other amounts of the slot would ink it.
      if (stride == 0) {
        inked = 0;
        for (int k = 0; k < columns; ++k) inked |= table[tile[k]];
      }
      if (inked == 0) continue;
      mInked |= 1u << j;
      for (int r = 0; r < rows; ++r) {
        const uint8_t* from = tile + static_cast<size_t>(r) * stride;
        // Pixels are interleaved: channel j of row r and column k lies at r * 1024 + 4 * k + j.
        uint8_t* to = cmyk + static_cast<size_t>(r) * 4 * kContoneTileSide + j;
        // When the table maps each byte to itself the lookup is dropped and the bytes are copied
        // with a step of 4.
        if (same) {
          for (int k = 0; k < columns; ++k) to[4 * k] = from[k];
        } else {
          for (int k = 0; k < columns; ++k) to[4 * k] = table[from[k]];
        }
      }
    }
  }

 private:
  // What is known about one slot. The two parts are filled at different times: fromZero and inks
  // when the tables are made, leaves on the first request.
  struct SlotTables {
    uint8_t fromZero[4][256];  // channel j from 0 for each ink amount
    unsigned inks = 0;         // bit j: some amount inks channel j from 0
    bool leavesKnown = false;
    unsigned leaves = 0;  // bit j: channel j keeps every value
  };

  // 255 - amount for each amount.
  static void AmountRow(uint8_t row[256]) {
    // sepcmyklin reads inverted amounts. With this row, pixel v of its result belongs to ink
    // amount v.
    for (int v = 0; v < 256; ++v) row[v] = static_cast<uint8_t>(255 - v);
  }

  // Makes the slot's tables on first use and keeps them as long as the mixer lives. A change of
  // the slot's CMYK definition during that time is not seen.
  SlotTables& Tables(const jobstr* job, int slot) {
    std::unique_ptr<SlotTables>& t = mSlots[static_cast<size_t>(slot)];
    if (t) return *t;
    t = std::make_unique<SlotTables>();
    uint8_t row[256];
    AmountRow(row);
    uint8_t line[4 * 256] = {};
    // One call on a zeroed line of 256 pixels gives the outcome of every ink amount for all four
    // channels at once.
    sepcmyklin(job, slot, row, line, 256);
    for (int v = 0; v < 256; ++v) {
      for (int j = 0; j < 4; ++j) {
        t->fromZero[j][v] = line[4 * v + j];
        if (line[4 * v + j] != 0) t->inks |= 1u << j;
      }
    }
    return *t;
  }

  // Tries every old channel value against every ink amount and drops a channel's bit as soon as
  // one result differs. A channel that remains also keeps 0 as 0, so it is never among the slot's
  // inks; Add relies on this when it writes over channels without reading them.
  unsigned Leaves(const jobstr* job, int slot, SlotTables& t) {
    if (t.leavesKnown) return t.leaves;
    uint8_t row[256];
    AmountRow(row);
    uint8_t line[4 * 256];
    unsigned leaves = 0xF;
    // Stops early once no channel is left; a slot that alters all four at the first value costs a
    // single call.
    for (int before = 0; before < 256 && leaves != 0; ++before) {
      std::memset(line, before, sizeof line);
      sepcmyklin(job, slot, row, line, 256);
      for (int i = 0; i < 4 * 256; ++i) {
        // The line is interleaved by four, so the low two bits of the index are the channel.
        if (line[i] != before) leaves &= ~(1u << (i & 3));
      }
    }
    t.leaves = leaves;
    t.leavesKnown = true;
    return leaves;
  }

  static void RowByRow(const jobstr* job, int slot, const uint8_t* tile, size_t stride,
                       const uint8_t* values, uint8_t* cmyk, int rows, int columns) {
    uint8_t row[kContoneTileSide];
    for (int r = 0; r < rows; ++r) {
      const uint8_t* from = tile + static_cast<size_t>(r) * stride;
      for (int k = 0; k < columns; ++k) {
        // The tile holds amounts and sepcmyklin wants 255 - amount. The row is a copy, so the
        // source, which can be a tile of the map store, stays unchanged.
        row[k] = static_cast<uint8_t>(255 - (values ? values[from[k]] : from[k]));
      }
      sepcmyklin(job, slot, row, cmyk + static_cast<size_t>(r) * 4 * kContoneTileSide, columns);
    }
  }

  // Whole tiles kept from one use to the next: a buffer allocated and
  // freed per tile costs more than its work (fresh pages each time).
  class KeptTiles {
   public:
    // Clears and returns the first `tiles` tiles, growing the buffer when it is too small and
    // never shrinking it. A later call wipes the content, and one that grows the buffer also makes
    // the earlier pointer invalid, so a result may be used only until the next call.
    uint8_t* Zeroed(int tiles) {
      tiles = std::max(tiles, 1);
      if (tiles > mCount) {
        mBytes.reset(new uint8_t[static_cast<size_t>(tiles) * kContoneTileBytes]);
        mCount = tiles;
      }
      std::memset(mBytes.get(), 0, static_cast<size_t>(tiles) * kContoneTileBytes);
      return mBytes.get();
    }

   private:
    std::unique_ptr<uint8_t[]> mBytes;
    int mCount = 0;
  };

  std::unique_ptr<SlotTables> mSlots[kContoneSlots];
  unsigned mInked = 0;  // bit j: channel j of the tile may not be all 0
  // Two buffers, because parts are composited in one of their own: mInked describes mTile alone,
  // and parts are mixed without Add.
  KeptTiles mTile;
  KeptTiles mPart;
};

// ---- SharedTileBuffer ---------------------------------------------------------------------------

SharedTileBuffer::SharedTileBuffer(uint8_t* tile, int references)
    : mTile(tile), mReferences(references) {
  // The holder owns the tile from here on; its destructor frees the tile and takes the count back.
  ++gLiveHolders;
}

SharedTileBuffer::~SharedTileBuffer() {
  ctTileFree(mTile);
  --gLiveHolders;
}

// Gives up one reference and clears the caller's pointer, whether or not the holder survives. Null
// is accepted, so a whole array of holders can be released without checks, and a second release
// through the same pointer does nothing.
void SharedTileBuffer::Release(SharedTileBuffer*& holder) {
  if (holder && --holder->mReferences <= 0) delete holder;
  holder = nullptr;
}

int SharedTileBuffer::Live() { return gLiveHolders.load(); }

// ---- cttransiotyp ---------------------------------------------------------------------------

cttransiotyp::cttransiotyp(jobstr* job, int map, QorDB::Object* picture, QorDB::Object* placed,
                           int separation, int sampleOption, int p, int q, const double ten[10],
                           ctouttyp* output)
    : transiotyp(job, picture, placed, separation),
      p(p),
      q(q),
      A(ten[0]),
      B(ten[1]),
      C(ten[2]),
      D(ten[3]),
      inverse{ten[4], ten[5], ten[6], ten[7]},
      offsets{ten[8], ten[9]},
      sampleOption(sampleOption),
      map(map),
      out(output) {}

cttransiotyp::~cttransiotyp() = default;

// Made on first use and kept, so the slot tables and buffers serve all tiles of this transfer
// object.
CmykTileMixer& cttransiotyp::Mixer() {
  if (!mMixer) mMixer = std::make_unique<CmykTileMixer>();
  return *mMixer;
}

// The order paigetsvhini is given for sampling the paints below: p and q first, then A to D.
void cttransiotyp::PaintSix(double six[6]) const {
  six[0] = p;
  six[1] = q;
  six[2] = A;
  six[3] = B;
  six[4] = C;
  six[5] = D;
}

// The inverse matrix with its offsets moved from the map's origin to the tile's. Offset 0 goes
// with columns and offset 1 with rows: for a tile starting at row 256 and column 512, offsets of
// 600 and 300 become 88 and 44. tileRect must already describe the current tile.
void cttransiotyp::TileSix(double six[6]) const {
  six[0] = inverse[0];
  six[1] = inverse[1];
  six[2] = inverse[2];
  six[3] = inverse[3];
  six[4] = offsets[0] - tileRect[1];
  six[5] = offsets[1] - tileRect[0];
}

void cttransiotyp::Dispatch(jobstr* job, QorDB::Object* outline, const uint8_t* colour,
                            const uint8_t* mask, const uint16_t* table, const uint8_t* softMask) {
  // Without an output or an outline the tile is dropped silently, so callers may pass the result
  // of an operation that came out null.
  if (!out || !outline) return;
  double six[6];
  TileSix(six);
  out->tilcopcol(job, outline, colour, mask, tileRect[2] - tileRect[0], tileRect[3] - tileRect[1],
                 six, table, softMask);
}

// The flag keeps a map with many unreadable tiles from repeating the message; while it is set,
// further failures are silent.
void cttransiotyp::ReportFailedTile() {
  if (!tileFailed) QorGen::message(4, 1, "A tile of map %d could not be read", map);
  tileFailed = true;
}

// Fills `tile` with the ink amounts of slot `s` for the current tile, scaled, inverted and mixed
// by tilatt. On false the tile is all 0 and the failure has been reported; callers then give up
// the whole tile.
bool cttransiotyp::PrepareTile(jobstr* job, int s, int percent, uint8_t* tile) {
  const mapstr* store = mapGetStore(job);
  const int rows = tileRect[2] - tileRect[0];
  const int columns = tileRect[3] - tileRect[1];
  const int mix = MixPercent(job, store, map, s);
  const int element = mapelenum(job, map, s);
  if (element < 2) {
    // A slot without an element of its own is constant. The formula turns a percentage into a byte
    // with rounding, 255 / 100 being 51 / 20: 100 gives 5110 / 20 = 255 and 50 gives 2560 / 20 =
    // 128. `percent` has no part in it.
    std::memset(tile, (mix * 51 + 10) / 20, kContoneTileBytes);
    return true;
  }
  const Map::Element& e = store->elements[static_cast<size_t>(element)];
  // Tiles are numbered row by row. A tile starting at row 512 and column 768 in an element with 5
  // tile columns has number 2 * 5 + 3 = 13.
  const int position =
      (tileRect[0] / kContoneTileSide) * e.current[0].gettilcols() + tileRect[1] / kContoneTileSide;
  unsigned char* from = nullptr;
  if (mapelerealin(job, &from, position, element) != 0) {
    std::memset(tile, 0, kContoneTileBytes);
    ReportFailedTile();
    return false;
  }
  // The copy is taken before anything is changed, because the source belongs to the map store. For
  // elements where isict holds the tile is unlocked right after the copy. A null source with a
  // successful read is a tile without data and counts as all 0.
  if (from) {
    std::memcpy(tile, from, kContoneTileBytes);
    if (e.isict()) mapeleunllin(job, position, element);
  } else {
    std::memset(tile, 0, kContoneTileBytes);
  }
  const Map::List* list = mapStoreListOf(store, map);
  const bool invert = list && list->inversion[s] != 0;
  // Runs for tiles without data as well, since inversion or a mix colour can turn their zeros into
  // ink.
  tilatt(tile, percent, invert, mix, rows, columns);
  return true;
}

// Does the work of PrepareTile and adds the result to `cmyk` without a copy of the tile in
// between. Both have to agree on percentages, inversion and constant slots, or maps with and
// without opacity would come out in different colours. On false nothing of this slot was added.
bool cttransiotyp::MixPreparedTile(jobstr* job, int s, int percent, uint8_t* cmyk) {
  const mapstr* store = mapGetStore(job);
  const int rows = tileRect[2] - tileRect[0];
  const int columns = tileRect[3] - tileRect[1];
  const int mix = MixPercent(job, store, map, s);
  const int element = mapelenum(job, map, s);
  CmykTileMixer& mixer = Mixer();
  if (element < 2) {
    uint8_t constant[kContoneTileSide];
    std::memset(constant, (mix * 51 + 10) / 20, sizeof constant);
    // One constant row with a stride of 0 stands for the whole tile.
    mixer.Add(job, s, constant, 0, nullptr, cmyk, rows, columns);
    return true;
  }
  const Map::Element& e = store->elements[static_cast<size_t>(element)];
  const int position =
      (tileRect[0] / kContoneTileSide) * e.current[0].gettilcols() + tileRect[1] / kContoneTileSide;
  // Has to come before the read: it allocates, and a throw after the read would leave the tile
  // locked.
  mixer.Prepare(job, s);
  unsigned char* from = nullptr;
  if (mapelerealin(job, &from, position, element) != 0) {
    ReportFailedTile();
    return false;
  }
  // The attenuation of `PrepareTile` as a table of the 256 byte values.
  const Map::List* list = mapStoreListOf(store, map);
  const bool invert = list && list->inversion[s] != 0;
  uint8_t values[kContoneTileSide];
  for (int v = 0; v < kContoneTileSide; ++v) values[v] = static_cast<uint8_t>(v);
  // Treats the 256 byte values as a tile of one row. Afterwards values[b] is what tilatt makes of
  // byte b, which holds because its result depends on the byte and not on the position.
  tilatt(values, percent, invert, mix, 1, kContoneTileSide);
  if (!from) {
    static const uint8_t kZeros[kContoneTileSide] = {};
    mixer.Add(job, s, kZeros, 0, values, cmyk, rows, columns);
    return true;
  }
  mixer.Add(job, s, from, kContoneTileSide, values, cmyk, rows, columns);
  // Add reads the store's memory directly, so the tile is released only after it.
  if (e.isict()) mapeleunllin(job, position, element);
  return true;
}

// Gives objects in `below` that are painted with a map which is not internal a paint of the
// internal map for this separation. Paints of the placed kind are first exchanged for their mapped
// ones. Wherever a step yields nothing, the object keeps the paint it has at that point.
void cttransiotyp::mapbelint(jobstr* job) {
  if (!below) return;
  for (QorDB::Object* object = below->asList()->getHeader(); object; object = object->getNext()) {
    uint16_t number = object->getPaint();
    const paityp* paint = paipoi(job, number);
    if (!paint) continue;
    if (paint->fla == kPaintPlaced) {
      number = paigetmapped(job, number);
      if (number == 0) continue;
      object->setPaint(number, true);
      // The number has changed, so the record is looked up again before its kind is tested.
      paint = paipoi(job, number);
      if (!paint) continue;
    }
    if (paint->fla != kPaintMapped || mapisint(job, paint->ref)) continue;
    const int internal = mapintern(job, paint->ref, separation);
    if (internal < 0) continue;
    // Copied because painewmap adds a paint, and the pointer from paipoi need not stay valid
    // across that.
    const paityp old = *paint;
    const uint16_t made = painewmap(job, 0, static_cast<uint16_t>(internal), old.mat, 25600, Normal,
                                    10000, kPaintNoScreen);
    if (made != 0) object->setPaint(made, true);
  }
}

// ---- ctcomtransiotyp, ctdevntransiotyp, ctcommasktransiotyp -------------------------------

namespace {

// What every tile operation starts from: the tile's rectangle (stored in
// the transfer object), the map's record, list and colours; the four
// arrays are freed when the operation ends, a throw included.
struct TileWork {
  TileWork(cttransiotyp& transfer, jobstr* job, uint8_t** channels, uint8_t** opacities,
           QorDB::Object** partial, QorDB::Object** opaque, int firstRow, int firstColumn,
           int endRow, int endColumn)
      : rows(endRow - firstRow),
        columns(endColumn - firstColumn),
        mChannels(channels),
        mOpacities(opacities),
        mPartial(partial),
        mOpaque(opaque) {
    // Stored before the map is checked, because PrepareTile, TileSix and Dispatch all read the
    // rectangle from the transfer object. End row and end column are exclusive.
    transfer.tileRect[0] = firstRow;
    transfer.tileRect[1] = firstColumn;
    transfer.tileRect[2] = endRow;
    transfer.tileRect[3] = endColumn;
    const mapstr* store = mapGetStore(job);
    const int map = transfer.map;
    // `data` stays null for an unusable map and callers test it. The arrays are already recorded,
    // so they are freed in that case too.
    if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return;
    data = &store->maps[static_cast<size_t>(map)];
    list = mapStoreListOf(store, map);
    colour = colsep(job, data->color);
    alpha = colsep(job, data->alphaColor);
  }
  ~TileWork() { ctFreeArrays(mChannels, mOpacities, mPartial, mOpaque); }
  // A copy would free the same arrays a second time.
  TileWork(const TileWork&) = delete;
  TileWork& operator=(const TileWork&) = delete;
  // Inverts the opacity of a map whose opacity inversion flag is set.
  void NormaliseOpacity(uint8_t* opacity) const {
    // 100 percent and a mix of 0 leave inversion as the only change.
    if (opacity && list && list->opacityInversion) tilatt(opacity, 100, true, 0, rows, columns);
  }

  const int rows;
  const int columns;
  const Map::Data* data = nullptr;
  const Map::List* list = nullptr;
  const uint8_t* colour = nullptr;
  const uint8_t* alpha = nullptr;

 private:
  uint8_t** mChannels;
  uint8_t** mOpacities;
  QorDB::Object** mPartial;
  QorDB::Object** mOpaque;
};

}  // namespace

void cttransiotyp::CompositeTile(jobstr* job, uint8_t** channels, uint8_t** opacities,
                                 QorDB::Object** partial, QorDB::Object** opaque, int firstRow,
                                 int firstColumn, int endRow, int endColumn, CsMasked* space) {
  TileWork work(*this, job, channels, opacities, partial, opaque, firstRow, firstColumn, endRow,
                endColumn);
  // The plane count is limited to the slots there are; a colour space without separations gives 0
  // and ends the tile below.
  const int planes = space ? std::clamp(space->GetSepCount(), 0, kContoneSlots) : 4;
  if (!opaque[0] || !work.data || !work.colour || planes <= 0) return;
  work.NormaliseOpacity(opacities[0]);
  // CMYK, or one plane per separation of the colour space.
  uint8_t* buffer = Mixer().Buffer(space ? planes : 4);
  int plane = 0;
  for (int s : ctslotsinuse(job)) {
    if (space && (!space->InColorSpace(s) || plane >= planes)) continue;
    // The plane is used up before the colour is looked at. A slot of the space with an unset
    // colour thus keeps its plane, all 0, and the planes after it stay in place.
    uint8_t* into = space ? buffer + static_cast<size_t>(plane++) * kContoneTileBytes : nullptr;
    if (work.colour[s] > 100) continue;
    // With an opacity tile the ink is reduced by the alpha value here, and the tile itself goes
    // out unscaled. Colour 80 with alpha 50 gives 40; an alpha above 100 counts as 100.
    const int percent = opacities[0] && work.alpha
                            ? QorSys::muldiv(work.colour[s], std::min<int>(work.alpha[s], 100), 100)
                            : work.colour[s];
    // One unreadable channel drops the tile, since sending the rest would show wrong colours.
    if (!(space ? PrepareTile(job, s, percent, into) : MixPreparedTile(job, s, percent, buffer))) {
      return;
    }
  }
  Dispatch(job, opaque[0], buffer, opacities[0], nullptr, nullptr);
}

void ctcomtransiotyp::output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities,
                                  QorDB::Object** partial, QorDB::Object** opaque, int firstRow,
                                  int firstColumn, int endRow, int endColumn) {
  CompositeTile(job, channels, opacities, partial, opaque, firstRow, firstColumn, endRow, endColumn,
                nullptr);
}

ctdevntransiotyp::ctdevntransiotyp(jobstr* job, int map, QorDB::Object* picture,
                                   QorDB::Object* placed, int separation, int sampleOption, int p,
                                   int q, const double ten[10], ctouttyp* output, CsMasked* space)
    : cttransiotyp(job, map, picture, placed, separation, sampleOption, p, q, ten, output),
      space(space) {}

void ctdevntransiotyp::output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities,
                                   QorDB::Object** partial, QorDB::Object** opaque, int firstRow,
                                   int firstColumn, int endRow, int endColumn) {
  if (!space) {
    // Nothing can be put out without a colour space, but the arrays still have to be freed, which
    // the destructor of this object does.
    TileWork freed(*this, job, channels, opacities, partial, opaque, firstRow, firstColumn, endRow,
                   endColumn);
    return;
  }
  CompositeTile(job, channels, opacities, partial, opaque, firstRow, firstColumn, endRow, endColumn,
                space);
}

// Puts out no colour bytes at all: the opacity tile is the mask, and the map's colour goes along
// as a table of 16-bit values. Without an opacity tile there is nothing to put out.
void ctcommasktransiotyp::output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities,
                                      QorDB::Object** partial, QorDB::Object** opaque, int firstRow,
                                      int firstColumn, int endRow, int endColumn) {
  TileWork work(*this, job, channels, opacities, partial, opaque, firstRow, firstColumn, endRow,
                endColumn);
  if (!opaque[0] || !work.data || !opacities[0]) return;
  work.NormaliseOpacity(opacities[0]);
  const uint16_t* table = colsep16(job, work.data->color);
  if (table) Dispatch(job, opaque[0], nullptr, opacities[0], table, nullptr);
}

// ---- ctcomcaltransiotyp ---------------------------------------------------------------------

ctcomcaltransiotyp::ctcomcaltransiotyp(jobstr* job, int map, QorDB::Object* picture,
                                       QorDB::Object* placed, int separation, int sampleOption,
                                       int p, int q, const double ten[10], ctouttyp* output)
    : cttransiotyp(job, map, picture, placed, separation, sampleOption, p, q, ten, output),
      slotCount(std::min(sepfrejob(job), kContoneSlots)),
      usedSlots(ctslotsinuse(job)) {}

// Pieces still present when the object goes away hold references to tiles; these are dropped here.
ctcomcaltransiotyp::~ctcomcaltransiotyp() {
  for (int i = 0; i < kTransferPieces; ++i) ReleasePiece(i);
}

bool ctcomcaltransiotyp::Takes(int) const { return true; }

bool ctcomcaltransiotyp::CommonNeedsAll() const { return true; }

uint8_t* ctcomcaltransiotyp::TileBuffer() { return Mixer().Buffer(4); }

bool ctcomcaltransiotyp::MixesCmyk() const { return true; }

// `values` is null because PrepareTile has already applied percentage, inversion and mix to the
// tile.
void ctcomcaltransiotyp::AddToTile(jobstr* job, int slot, const uint8_t* tile, uint8_t* buffer,
                                   int rows, int columns) {
  Mixer().Add(job, slot, tile, kContoneTileSide, nullptr, buffer, rows, columns);
}

// The index is not checked; callers keep it from 0 to kTransferPieces - 1. Releasing an empty
// piece does nothing.
void ctcomcaltransiotyp::ReleasePiece(int index) {
  for (int s = 0; s < kContoneSlots; ++s) {
    SharedTileBuffer::Release(opacityHolders[index][s]);
    SharedTileBuffer::Release(valueHolders[index][s]);
  }
}

// Removes piece `index` and moves the later ones down, so that the holder rows keep the same
// numbering as the base class's pieces. Deleting piece 1 makes row 2 the new row 1, and so on.
void ctcomcaltransiotyp::delete_transobj(int index) {
  if (index > kTransferPieces - 1 || index < 0) {
    QorGen::message(4, 1, "Internal error: delete %d", index);
    return;
  }
  ReleasePiece(index);
  for (int i = index; i + 1 < kTransferPieces; ++i) {
    std::copy(opacityHolders[i + 1], opacityHolders[i + 1] + kContoneSlots, opacityHolders[i]);
    std::copy(valueHolders[i + 1], valueHolders[i + 1] + kContoneSlots, valueHolders[i]);
  }
  // The last row has been copied down, and its references went with it. It is cleared without a
  // release, which would drop references that the row before it now owns.
  std::fill(opacityHolders[kTransferPieces - 1],
            opacityHolders[kTransferPieces - 1] + kContoneSlots, nullptr);
  std::fill(valueHolders[kTransferPieces - 1], valueHolders[kTransferPieces - 1] + kContoneSlots,
            nullptr);
  transiotyp::delete_transobj(index);
}

// Makes the arrays' tiles the content of piece 0. Wherever an array has no tile the holder stays
// null, which for an opacity means fully opaque.
void ctcomcaltransiotyp::FirstPiece(uint8_t** channels, uint8_t** opacities) {
  ReleasePiece(0);
  for (int s = 0; s < slotCount; ++s) {
    // Two references: releasing the piece never frees the arrays' tiles.
    if (channels[s]) valueHolders[0][s] = new SharedTileBuffer(channels[s], 2);
    if (opacities[s]) opacityHolders[0][s] = new SharedTileBuffer(opacities[s], 2);
  }
}

// Composites one outline with the objects below it: piece 0 is set up from the arrays, and the
// base class's output then calls output_part for the parts, which may add further pieces. Nothing
// of this outlasts the call.
void ctcomcaltransiotyp::OutputOutline(jobstr* job, QorDB::Object* outline, uint8_t** channels,
                                       uint8_t** opacities) {
  FirstPiece(channels, opacities);
  // The holders of the arrays' own tiles keep one reference until the
  // outline is done; their tiles go back to the arrays, which free them.
  std::vector<SharedTileBuffer*> own;
  for (int s = 0; s < slotCount; ++s) {
    if (valueHolders[0][s]) own.push_back(valueHolders[0][s]);
    if (opacityHolders[0][s]) own.push_back(opacityHolders[0][s]);
  }
  // A destructor does the clean-up, so it also happens when output throws. First all piece
  // references go, then the base class's pieces, and last the tiles are taken out of the remaining
  // holders.
  struct Done {
    ctcomcaltransiotyp& self;
    std::vector<SharedTileBuffer*>& own;
    ~Done() {
      for (int i = 0; i < kTransferPieces; ++i) self.ReleasePiece(i);
      while (!self.pieces.empty()) self.transiotyp::delete_transobj(0);
      for (SharedTileBuffer* holder : own) {
        // The arrays still own these tiles. Taking the tile out first keeps the holder's
        // destructor from freeing it, which would leave TileWork to free it again.
        holder->Take();
        SharedTileBuffer::Release(holder);
      }
    }
  } done{*this, own};
  output(job, outline);
}

void ctcomcaltransiotyp::output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities,
                                     QorDB::Object** partial, QorDB::Object** opaque, int firstRow,
                                     int firstColumn, int endRow, int endColumn) {
  TileWork work(*this, job, channels, opacities, partial, opaque, firstRow, firstColumn, endRow,
                endColumn);
  if (!work.data) return;
  const int rows = work.rows;
  const int columns = work.columns;
  const Map::List* list = work.list;
  const uint8_t* colour = work.colour;
  const uint8_t* alpha = work.alpha;
  // Element -1 is the map's opacity; from 2 on there is a real one.
  const bool withOpacity = mapelenum(job, map, -1) >= 2;
  // 1. Channel tiles and the CMYK tile (or the planes). Without opacity
  // the channel tiles are not needed past the mix: CMYK takes them straight
  // from the map.
  uint8_t* cmyk = TileBuffer();
  // The direct way never fills `channels`, so it is open only where no later step reads them and
  // the class mixes CMYK.
  const bool direct = !withOpacity && MixesCmyk();
  std::vector<int> taking;
  for (int s : usedSlots) {
    if (!Takes(s)) continue;
    // The slots of this class in order of use. All later steps go through this list, and its order
    // decides which outline keeps a shared area.
    taking.push_back(s);
    const int percent = colour && colour[s] <= 100 ? colour[s] : 0;
    if (direct) {
      if (!MixPreparedTile(job, s, percent, cmyk)) return;
      continue;
    }
    // Stored in the array at once, so TileWork frees the tile on an early return or a throw.
    channels[s] = NewTileOrThrow();
    if (!PrepareTile(job, s, percent, channels[s])) return;
    AddToTile(job, s, channels[s], cmyk, rows, columns);
  }
  // 2.
  if (!withOpacity) {
    if (opaque[0]) Dispatch(job, opaque[0], cmyk, opacities[0], nullptr, nullptr);
    return;
  }
  // 3. The area opaque on every separation goes out as it is.
  QorDB::Object* common = nullptr;
  bool missing = false;
  for (int s : taking) {
    if (!opaque[s]) {
      if (!CommonNeedsAll()) continue;
      missing = true;
      break;
    }
    if (!common) {
      // A copy, because `common` is replaced and removed below while opaque[s] still belongs to
      // the arrays.
      common = QorDB::objdupall(opaque[s]);
      continue;
    }
    QorDB::Object* cut = TivaneGeo::Intersect(common, opaque[s], true, false);
    ctRemove(common);
    common = cut;
    // Once empty, the area cannot grow again by further intersections.
    if (ctEmpty(common)) break;
  }
  if (missing || ctEmpty(common)) ctRemove(common);
  if (common) {
    // No mask is needed, since this area is opaque and what lies below cannot show through.
    Dispatch(job, common, cmyk, nullptr, nullptr, nullptr);
    for (int s : taking) {
      if (!partial[s]) continue;
      // The area already put out is taken from the partial outlines, so it is not painted a second
      // time.
      QorDB::Object* rest = TivaneGeo::Subtract(partial[s], common, true, false);
      ctRemove(partial[s]);
      // An empty remainder is removed and stored as null, so later steps need to test only for
      // null.
      partial[s] = ctEmpty(rest) ? (ctRemove(rest), nullptr) : rest;
    }
    ctRemove(common);
  }
  // 4. Disjoint partial outlines.
  for (size_t n = 0; n < taking.size(); ++n) {
    if (!partial[taking[n]]) continue;
    for (size_t m = n + 1; m < taking.size(); ++m) {
      QorDB::Object*& above = partial[taking[m]];
      if (!above) continue;
      // Each later outline loses what an earlier one covers. If slots 0 and 1 are both partial in
      // an area, slot 0 keeps it. No ink is lost, because OutputOutline composites all slots of
      // the class for whichever outline it gets.
      QorDB::Object* rest = TivaneGeo::Subtract(above, partial[taking[n]], true, false);
      ctRemove(above);
      above = ctEmpty(rest) ? (ctRemove(rest), nullptr) : rest;
    }
  }
  // 5. The opacities scaled by the alpha values.
  for (int s : taking) {
    if (opacities[s]) {
      // Changes the tile in place, so it must happen once per tile and before the first outline is
      // composited. An alpha value above 100 counts as 100.
      tilatt(opacities[s], alpha && alpha[s] <= 100 ? alpha[s] : 100,
             list && list->opacityInversion, 0, rows, columns);
    }
  }
  // 6. Compositing with what lies below.
  for (int s : taking) {
    if (partial[s]) OutputOutline(job, partial[s], channels, opacities);
  }
}

// Composites the tiles of piece `index` with one paint below `part` and puts the part out. Each
// separation ends in one of three ways: finished into `buffer`, kept as new value and opacity
// tiles because the paint is itself partly transparent, or left alone because the paint does not
// touch it. The last two need the next object below and go on in an added piece.
void ctcomcaltransiotyp::ComposePart(jobstr* job, QorDB::Object* part, int paint, int index,
                                     uint8_t* buffer) {
  if (!part || index < 0 || index >= kTransferPieces) return;
  const int rows = tileRect[2] - tileRect[0];
  const int columns = tileRect[3] - tileRect[1];
  const uint16_t paintNumber = static_cast<uint16_t>(paint);
  std::unique_ptr<uint8_t[]> result(new uint8_t[kContoneTileBytes]);
  std::memset(result.get(), 0, kContoneTileBytes);
  const bool opaquePaint = paiisopa(job, paintNumber);
  bool unpaintedSomewhere = false;
  for (int s : usedSlots) {
    // One separation the paint leaves out is enough to need another piece over the same area.
    if (Takes(s) && paigetsvhtrans(job, paintNumber, s)) unpaintedSomewhere = true;
  }
  double six[6];
  PaintSix(six);
  SharedTileBuffer* keptValues[kContoneSlots] = {};
  SharedTileBuffer* keptOpacities[kContoneSlots] = {};
  // Releases whatever was kept but not handed to a piece, on every way out of the method.
  struct Kept {
    SharedTileBuffer** v;
    SharedTileBuffer** o;
    ~Kept() {
      for (int s = 0; s < kContoneSlots; ++s) {
        SharedTileBuffer::Release(v[s]);
        SharedTileBuffer::Release(o[s]);
      }
    }
  } kept{keptValues, keptOpacities};
  bool keptSome = false;
  // Decided once for all separations. When the pieces are used up, partial transparency is
  // composited with paint 0 instead of being passed on.
  const bool room = static_cast<int>(pieces.size()) < kTransferPieces;
  for (int c : usedSlots) {
    if (!Takes(c)) continue;
    SharedTileBuffer* value = valueHolders[index][c];
    SharedTileBuffer* opacity = opacityHolders[index][c];
    if (!value) {
      QorGen::message(4, 1, "pix nullptr for sep %d", c);
      continue;
    }
    // Nothing to composite for this separation; the added piece takes over its tiles as they are.
    if (paigetsvhtrans(job, paintNumber, c)) continue;
    if (opaquePaint) {
      Background(job, result.get(), value->Tile(), opacity ? opacity->Tile() : nullptr, paintNumber,
                 c, sampleOption, six, tileRect[0], tileRect[1], rows, columns);
    } else {
      std::unique_ptr<uint8_t[]> values(new uint8_t[kContoneTileBytes]);
      std::unique_ptr<uint8_t[]> opacities(new uint8_t[kContoneTileBytes]);
      std::memset(values.get(), 0, kContoneTileBytes);
      std::memset(opacities.get(), 255, kContoneTileBytes);
      std::unique_ptr<uint8_t[]> full;
      const uint8_t* from = opacity ? opacity->Tile() : nullptr;
      // tilmixtra needs an opacity tile, so a missing one is replaced by a tile of 255, fully
      // opaque.
      if (!from) {
        full.reset(new uint8_t[kContoneTileBytes]);
        std::memset(full.get(), 255, kContoneTileBytes);
        from = full.get();
      }
      const int partly =
          tilmixtra(job, values.get(), opacities.get(), value->Tile(), from, paintNumber, c,
                    sampleOption, six, tileRect[0], tileRect[1], rows, columns);
      if (partly && room) {
        keptValues[c] = new SharedTileBuffer(values.release(), 1);
        keptOpacities[c] = new SharedTileBuffer(opacities.release(), 1);
        keptSome = true;
        // Not delivered yet: the separation is finished only when the added piece meets what lies
        // further down.
        continue;
      }
      if (partly) {
        Background(job, result.get(), values.get(), opacities.get(), 0, c, sampleOption, six,
                   tileRect[0], tileRect[1], rows, columns);
      } else {
        Background(job, result.get(), values.get(), nullptr, 0, c, 0, six, tileRect[0], tileRect[1],
                   rows, columns);
      }
    }
    // 5.
    Deliver(job, c, result.get(), buffer, rows, columns);
    // The added piece covers the same area and goes out after this one, so it would paint over
    // finished separations. They are therefore handed on as opaque tiles; `result` holds 255 -
    // amount and is turned back first: 105 becomes the value 200.
    if (unpaintedSomewhere && room && !keptValues[c]) {
      uint8_t* v = NewTileOrThrow();
      for (int i = 0; i < kContoneTileBytes; ++i) v[i] = static_cast<uint8_t>(255 - result[i]);
      uint8_t* o = NewTileOrThrow();
      std::memset(o, 255, kContoneTileBytes);
      keptValues[c] = new SharedTileBuffer(v, 1);
      keptOpacities[c] = new SharedTileBuffer(o, 1);
    }
  }
  // 6. What stays partly transparent becomes a piece of its own.
  if ((keptSome || unpaintedSomewhere) && room) {
    QorDB::Object* copy = QorDB::objdupall(part);
    if (copy) {
      add_transobj(copy);
      // add_transobj appends the copy, so it is the last piece, and its holder row has the same
      // number.
      const int added = static_cast<int>(pieces.size()) - 1;
      for (int c : usedSlots) {
        if (keptValues[c]) {
          valueHolders[added][c] = keptValues[c];
          opacityHolders[added][c] = keptOpacities[c];
          // The references now belong to the piece. Clearing the local pointers stops the guard
          // from releasing them.
          keptValues[c] = keptOpacities[c] = nullptr;
          continue;
        }
        // Slots with nothing kept share the tiles of the current piece. The extra reference lets
        // either piece be released first.
        if ((valueHolders[added][c] = valueHolders[index][c]))
          valueHolders[added][c]->AddReference();
        if ((opacityHolders[added][c] = opacityHolders[index][c])) {
          opacityHolders[added][c]->AddReference();
        }
      }
    }
  }
  // 7.
  Finish(buffer, rows, columns);
  // Comes after Finish, which brings the buffer into the form the output expects.
  Dispatch(job, part, buffer, nullptr, nullptr, nullptr);
}

void ctcomcaltransiotyp::output_part(jobstr* job, QorDB::Object* part, int paint, int index) {
  ComposePart(job, part, paint, index, Mixer().PartBuffer(4));
}

void ctcomcaltransiotyp::Deliver(jobstr* job, int slot, const uint8_t* result, uint8_t* buffer,
                                 int rows, int columns) {
  // `result` is already inverted as sepcmyklin reads it, so the rows go in unchanged.
  for (int r = 0; r < rows; ++r) {
    sepcmyklin(job, slot, result + static_cast<size_t>(r) * kContoneTileSide,
               buffer + static_cast<size_t>(r) * 4 * kContoneTileSide, columns);
  }
}

// Nothing to do for CMYK, because sepcmyklin leaves ink amounts in the buffer.
void ctcomcaltransiotyp::Finish(uint8_t*, int, int) {}

// ---- ctdevncaltransiotyp ----------------------------------------------------------------------

ctdevncaltransiotyp::ctdevncaltransiotyp(jobstr* job, int map, QorDB::Object* picture,
                                         QorDB::Object* placed, int separation, int sampleOption,
                                         int p, int q, const double ten[10], ctouttyp* output,
                                         CsMasked* space)
    : ctcomcaltransiotyp(job, map, picture, placed, separation, sampleOption, p, q, ten, output),
      space(space) {}

// Without a colour space no slot is taken, so no channel is read.
bool ctdevncaltransiotyp::Takes(int s) const { return space && space->InColorSpace(s); }

int ctdevncaltransiotyp::Planes() const {
  return space ? std::clamp(space->GetSepCount(), 0, kContoneSlots) : 0;
}

// Planes follow the order of the used slots in the space. With slots 0, 1, 4 and 6 in use and only
// 1 and 6 in the space, slot 6 is plane 1. The result is -1 for a slot outside the space or beyond
// the last plane, and callers skip it.
int ctdevncaltransiotyp::PlaneOf(int slot) const {
  int plane = 0;
  for (int s : usedSlots) {
    if (!Takes(s)) continue;
    if (s == slot) return plane < Planes() ? plane : -1;
    ++plane;
  }
  return -1;
}

void ctdevncaltransiotyp::Deliver(jobstr*, int slot, const uint8_t* result, uint8_t* buffer,
                                  int rows, int) {
  const int plane = PlaneOf(slot);
  if (plane < 0) return;
  uint8_t* to = buffer + static_cast<size_t>(plane) * kContoneTileBytes;
  std::memcpy(to, result, static_cast<size_t>(rows) * kContoneTileSide);
  // Marks the plane as holding inverted amounts, so that Finish turns this plane back and leaves
  // the untouched ones at 0.
  mComposited[static_cast<size_t>(plane)] = true;
}

void ctdevncaltransiotyp::Finish(uint8_t* buffer, int rows, int) {
  for (int plane = 0; plane < Planes(); ++plane) {
    if (!mComposited[static_cast<size_t>(plane)]) continue;
    uint8_t* to = buffer + static_cast<size_t>(plane) * kContoneTileBytes;
    for (size_t i = 0; i < static_cast<size_t>(rows) * kContoneTileSide; ++i) {
      // Undoes the inversion of Background: 105 becomes the amount 200. An unmarked plane would
      // turn from no ink into full ink here.
      to[i] = static_cast<uint8_t>(255 - to[i]);
    }
  }
}

void ctdevncaltransiotyp::output_part(jobstr* job, QorDB::Object* part, int paint, int index) {
  if (ctEmpty(part) || Planes() <= 0) return;
  uint8_t* planes = Mixer().PartBuffer(Planes());
  // Has to be sized before ComposePart, since Deliver and Finish index it by plane. Resetting it
  // for each part matches the freshly zeroed buffer.
  mComposited.assign(static_cast<size_t>(Planes()), false);
  ComposePart(job, part, paint, index, planes);
}

void ctdevncaltransiotyp::output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities,
                                      QorDB::Object** partial, QorDB::Object** opaque, int firstRow,
                                      int firstColumn, int endRow, int endColumn) {
  ctcomcaltransiotyp::output_tile(job, channels, opacities, partial, opaque, firstRow, firstColumn,
                                  endRow, endColumn);
}

// At least one tile, so the pointer is usable even when there are no planes.
uint8_t* ctdevncaltransiotyp::TileBuffer() { return Mixer().Buffer(std::max(Planes(), 1)); }

bool ctdevncaltransiotyp::MixesCmyk() const { return false; }

void ctdevncaltransiotyp::AddToTile(jobstr*, int slot, const uint8_t* tile, uint8_t* buffer,
                                    int rows, int) {
  const int plane = PlaneOf(slot);
  if (plane < 0) return;
  // Plain amounts are copied here, not inverted ones, and Finish does not run on this buffer.
  std::memcpy(buffer + static_cast<size_t>(plane) * kContoneTileBytes, tile,
              static_cast<size_t>(rows) * kContoneTileSide);
}

// A slot without an opaque outline is passed over, and the common area is formed from the slots
// that have one.
bool ctdevncaltransiotyp::CommonNeedsAll() const { return false; }

// ---- ctcalsoftmasktransiotyp ----------------------------------------------------------------

ctcalsoftmasktransiotyp::ctcalsoftmasktransiotyp(jobstr* job, int map, QorDB::Object* picture,
                                                 QorDB::Object* placed, int separation,
                                                 int sampleOption, int p, int q,
                                                 const double ten[10], ctouttyp* output,
                                                 CsMasked* space, int imageMask)
    : cttransiotyp(job, map, picture, placed, separation, sampleOption, p, q, ten, output),
      space(space),
      imageMask(imageMask) {
  if (!space) return;
  const mapstr* store = mapGetStore(job);
  if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return;
  const uint8_t* alpha = colsep(job, store->maps[static_cast<size_t>(map)].alphaColor);
  for (int s : ctslotsinuse(job)) {
    if (!space->InColorSpace(s)) continue;
    if (alpha && alpha[s] <= 100) alphaPercent = alpha[s];
    // The first used slot of the space decides, even when its alpha value is unset; alphaPercent
    // then keeps its initial value.
    break;
  }
}

void ctcalsoftmasktransiotyp::output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities,
                                          QorDB::Object** partial, QorDB::Object** opaque,
                                          int firstRow, int firstColumn, int endRow,
                                          int endColumn) {
  TileWork work(*this, job, channels, opacities, partial, opaque, firstRow, firstColumn, endRow,
                endColumn);
  if (!work.data) return;
  const int rows = work.rows;
  const int columns = work.columns;
  const Map::List* list = work.list;
  const uint8_t* colour = work.colour;
  const uint8_t* alpha = work.alpha;
  const int planes = space ? std::clamp(space->GetSepCount(), 0, kContoneSlots) : 0;
  uint8_t* buffer = Mixer().Buffer(space ? std::max(planes, 1) : 4);
  int plane = 0;
  const std::vector<int> slots = ctslotsinuse(job);
  // 1.
  for (int s : slots) {
    // Once the planes are used up the remaining slots are skipped, which keeps the copy below
    // inside the buffer.
    if (space && (!space->InColorSpace(s) || plane >= planes)) continue;
    channels[s] = NewTileOrThrow();
    const int percent = colour && colour[s] <= 100 ? colour[s] : 0;
    if (!PrepareTile(job, s, percent, channels[s])) return;
    if (space) {
      std::memcpy(buffer + static_cast<size_t>(plane++) * kContoneTileBytes, channels[s],
                  kContoneTileBytes);
    } else {
      // The tile is already attenuated, so no value table is passed.
      Mixer().Add(job, s, channels[s], kContoneTileSide, nullptr, buffer, rows, columns);
    }
  }
  // 2.
  if (opacities[0]) {
    int percent = alphaPercent;
    // For other values of imageMask the percentage comes from the first position that sepsoruse
    // gives a separation for, with 100 in place of an unset alpha value.
    if (imageMask != -2) {
      percent = 100;
      for (int position = 0; position < kContoneSlots; ++position) {
        const int s = sepsoruse(job, position, false);
        if (s < 0) continue;
        percent = alpha && alpha[s] <= 100 ? alpha[s] : 100;
        break;
      }
    }
    tilatt(opacities[0], percent, list && list->opacityInversion, 0, rows, columns);
  }
  // 3.
  if (opaque[0]) {
    // The opacity tile goes along as a soft mask only when imageMask is -2; otherwise the colour
    // is put out over the outline without a mask.
    Dispatch(job, opaque[0], buffer, nullptr, nullptr, imageMask == -2 ? opacities[0] : nullptr);
  }
}
