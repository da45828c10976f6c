// Contone output of mapped pictures: `ctouttyp`, the class the host derives
// its pixel outputs from (proofs, separated or composite contone output,
// image masks and soft masks), walks a map tile by tile, clips each tile
// against the picture and the opaque objects above it, hands the tile to a
// transfer object that turns its channels into what the output receives
// (composited with the artwork below where the picture is partly
// transparent), resamples it to the output resolution and emits it line by
// line with a one-pixel border.
//
// Tiles are 256 x 256 bytes with rows 256 bytes apart; CMYK tiles are 256
// rows of 1024 bytes (four interleaved channels); plane buffers hold one
// 64 KB tile per output separation. Channel values are ink amounts (255 full
// ink); emitted separation and soft-mask bytes are 255 - ink, CMYK bytes are
// ink amounts.
#pragma once

#include <kernel/edit/split_beneath.h>
#include <kernel/kernel_export.h>

#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;
class CsMasked;
class cttransiotyp;
class CmykTileMixer;
struct paisvhtyp;

namespace QorDB {
class Object;
class List;
}  // namespace QorDB

namespace QorGen {
class downsampler;
}

// The host's image handler: whatever a begin operation returns, handed back
// to `tilcopline` and the end operation.
struct proofimghan;

inline constexpr int kContoneTileSide = 256;
inline constexpr int kContoneTileBytes = 65536;
inline constexpr int kContoneSlots = 64;
// The most pieces a computed transfer object composites at once.
inline constexpr int kTransferPieces = 40;

// A 64 KB tile buffer, or null when memory is short.
KERNEL_API uint8_t* ctTileNew();
KERNEL_API void ctTileFree(uint8_t*& tile);

// The placement of a map on the page: the map pixel in row r and column k
// lies at the object-database point (p + r A + k C, q + r D + k B); the six
// inverse values map a point back (see `ctplacement`).
struct KERNEL_API ctplacement {
  double A = 0.0, B = 0.0, C = 0.0, D = 0.0;
  // A / det, -C / det, D / det, -B / det and the two offsets; with
  // u = border bottom - first coordinate and w = second coordinate - border
  // left: column = u i[2] + w i[0] + i[4], row = u i[3] + w i[1] + i[5].
  double inverse[6] = {};
  // False when det is 0 or a value is not finite: nothing can be placed.
  bool valid = false;
};
// `a` to `d` are the placement factors of the map at its channel list's
// resolution (numerator over denominator pixels per inch).
KERNEL_API ctplacement ctplace(const jobstr* job, int p, int q, double a, double b, double c,
                               double d, int numerator, int denominator);

class KERNEL_API ctouttyp {
 public:
  ctouttyp(jobstr* job, int parameter);
  ctouttyp(const ctouttyp& other);
  ctouttyp& operator=(const ctouttyp& other);

  virtual void tilcopsep(jobstr* job, QorDB::Object* picture, const uint8_t* tile,
                         const uint8_t* opacity, uint16_t paint, int separation, int sampleOption,
                         const double paint6[6], int tileRow, int tileColumn, int rows, int columns,
                         const double place6[6]);
  virtual proofimghan* tilcopsoftmaskbeg(QorDB::Object* picture, int tileRow, int tileColumn,
                                         int rows, int columns, const double six[6]);
  virtual void tilcopsoftmaskdo(proofimghan* handler, bool downsampling, QorGen::downsampler* down,
                                const uint8_t* tile, const uint8_t* unused, int rows, int columns,
                                const QorSys::tn_rectangle<int>& rect);
  virtual void tilcopmask(jobstr* job, QorDB::Object* picture, const uint16_t* table,
                          const uint8_t* mask, int rows, int columns, const double six[6],
                          bool downsampling, QorGen::downsampler* down,
                          const QorSys::tn_rectangle<int>& rect);
  virtual void tilcopsoftmask(jobstr* job, QorDB::Object* picture, const uint8_t* softMask,
                              const uint8_t* unused, int rows, int columns, const double six[6],
                              bool downsampling, QorGen::downsampler* down,
                              const QorSys::tn_rectangle<int>& rect);
  virtual proofimghan* tilcopcolbeg(jobstr* job, QorDB::Object* picture, const uint8_t* colour,
                                    const uint8_t* mask, int rows, int columns,
                                    const double six[6]) = 0;
  virtual void tilcopcolend(proofimghan* handler) = 0;
  virtual proofimghan* tilcopmaskbeg(jobstr* job, QorDB::Object* picture, const uint16_t* table,
                                     const uint8_t* mask, int rows, int columns,
                                     const double six[6]) = 0;
  virtual void tilcopmaskend(proofimghan* handler) = 0;
  // One output line: `count` pixels (masks: bytes) of `channels` channels.
  virtual void tilcopline(proofimghan* handler, const uint8_t* line, int count, int channels) = 0;
  virtual void mapcopnewpat();
  virtual proofimghan* tilcopsepbeg(QorDB::Object* picture, int tileRow, int tileColumn, int rows,
                                    int columns, const double six[6]) = 0;
  virtual void tilcopsepend(proofimghan* handler) = 0;
  // 1 when a negative separation is to be written as an image mask (see the
  // source), else 0; a derived class may answer other values (negative
  // ones ask for a soft mask, -2 with the opacity as soft-mask tile).
  virtual int checkImageMaskOutput(jobstr* job, int separation, int map);
  virtual void tilcopsoftmaskend(proofimghan* handler);
  virtual bool NeedValidImageHandler();
  // The transfer object of one separation (owned by the caller); null here.
  virtual cttransiotyp* CreateCTTransio(jobstr* job, int map, QorDB::Object* picture,
                                        QorDB::Object* placed, int separation, int separation2,
                                        int sampleOption, int p, int q, const double ten[10]);
  virtual void tilcopcoldo(proofimghan* handler, bool downsampling, QorGen::downsampler* down,
                           const uint8_t* colour, const uint8_t* mask, int rows, int columns,
                           const QorSys::tn_rectangle<int>& rect);
  virtual void tilcopmaskdo(proofimghan* handler, bool downsampling, QorGen::downsampler* down,
                            const uint8_t* mask, int rows, int columns,
                            const QorSys::tn_rectangle<int>& rect);
  virtual void tilcopcol(jobstr* job, QorDB::Object* picture, const uint8_t* colour,
                         const uint8_t* mask, int rows, int columns, const double six[6],
                         bool downsampling, QorGen::downsampler* down,
                         const QorSys::tn_rectangle<int>& rect);
  // The dispatcher: a soft mask when `softMask` is given, else a colour
  // image when `colour` is, else an image mask when `table` is.
  virtual void tilcopcol(jobstr* job, QorDB::Object* picture, const uint8_t* colour,
                         const uint8_t* mask, int tileRows, int tileColumns, const double six[6],
                         const uint16_t* table, const uint8_t* softMask);
  virtual CsMasked* getColorSpace();
  virtual CsMasked* getMaskColorSpace();
  virtual void setColorSpace(CsMasked* space);
  virtual void setMaskColorSpace(CsMasked* space);
  virtual ~ctouttyp();

  // Outputs map `map`: separation >= 0 one slot, -1 composite, -2 the
  // separations of the output colour space, -4 all separations in use.
  // `picture` is the area to fill, `placed` the object of the job's tree
  // whose neighbours are composited; p, q, a to d place the map. False when
  // a tile could not be had (failed transfer or cancel; reported once) or
  // the transfer object could not be made; true otherwise, also when there
  // was nothing to output.
  bool mapcopint(jobstr* job, int map, int separation, QorDB::Object* picture,
                 QorDB::Object* placed, int sampleOption, int p, int q, double a, double b,
                 double c, double d);

  jobstr* job;
  int outputParameter;
  int tileRowOrigin = 100000000;
  int tileColumnOrigin = 100000000;
  int clipTop = 0;
  int clipLeft = 0;
  int outputResolution = 300;
  int downsampling = 0;
  bool downsamplerOption = true;

 protected:
  // The clipped pixel rectangle of a tile (rows x columns) for the picture;
  // empty (bottom <= top) when nothing of the tile is covered.
  QorSys::tn_rectangle<int> ClippedRectangle(jobstr* job, QorDB::Object* picture, int rows,
                                             int columns, const double six[6]) const;
  // A downsampler for the rectangle when one is due (null otherwise); sets
  // the destination size and the factor.
  QorGen::downsampler* Downsampler(const double six[6], int width, int height, int& outRows,
                                   int& outColumns, double& factor) const;
  // The clipped rectangle of a tile, the downsampler when one is due (owned
  // by the caller), the destination size and the six doubles moved to the
  // rectangle and divided by the downsampling factor.
  struct TileFrame {
    QorSys::tn_rectangle<int> rect{};
    QorGen::downsampler* down = nullptr;
    int outRows = 0;
    int outColumns = 0;
    double six[6] = {};
  };
  // False when the rectangle is empty (nothing is made then).
  bool Frame(jobstr* job, QorDB::Object* picture, int rows, int columns, const double six[6],
             TileFrame& frame) const;
};

// Scales `rows` x `columns` bytes of a tile (rows 256 apart) by `percent`
// with a floor of `floorPercent`, inverting first when `invert` is set.
KERNEL_API void tilatt(uint8_t* tile, int percent, bool invert, int floorPercent, int rows,
                       int columns);

// Composites source values and opacities over a paint into the destination
// tiles; 1 when some partly transparent source pixel lies over a partly
// transparent paint, else 0.
KERNEL_API int tilmixtra(jobstr* job, uint8_t* values, uint8_t* opacities,
                         const uint8_t* sourceValues, const uint8_t* sourceOpacities,
                         uint16_t paint, int separation, int sampleOption, const double six[6],
                         int firstRow, int firstColumn, int rows, int columns);

// The runs of the pixels of one row whose class (0: 1, 255: 4, others: 2)
// is in `mask`: start, end, start, end ... then 2147483647, into `runs`
// (cleared first). The row callback of the tile vectoriser.
KERNEL_API void ctvecrow(const uint8_t* row, int columns, int mask, std::vector<int>& runs);

// A 64 KB tile shared by pieces of a computed transfer object.
class KERNEL_API SharedTileBuffer {
 public:
  // Takes `tile` (owned) with `references` references.
  SharedTileBuffer(uint8_t* tile, int references);
  SharedTileBuffer(const SharedTileBuffer&) = delete;
  SharedTileBuffer& operator=(const SharedTileBuffer&) = delete;
  uint8_t* Tile() const { return mTile; }
  int References() const { return mReferences; }
  void AddReference() { ++mReferences; }
  // Gives up the tile (the caller owns it from now on).
  uint8_t* Take() {
    uint8_t* tile = mTile;
    mTile = nullptr;
    return tile;
  }
  // Drops a reference; the last one frees the tile and the holder (`holder`
  // becomes null either way).
  static void Release(SharedTileBuffer*& holder);
  // Live holders in the process (for checks).
  static int Live();

 private:
  ~SharedTileBuffer();
  uint8_t* mTile;
  int mReferences;
};

// The transfer objects: one per `mapcopint` call; each tile goes to
// `output_tile`, which frees every tile and removes every outline of the
// four arrays and leaves their entries null.
class KERNEL_API cttransiotyp : public transiotyp {
 public:
  // `ten`: A, B, C, D, the four inverse values and the two offsets.
  cttransiotyp(jobstr* job, int map, QorDB::Object* picture, QorDB::Object* placed, int separation,
               int sampleOption, int p, int q, const double ten[10], ctouttyp* output);
  ~cttransiotyp() override;
  virtual void output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities,
                           QorDB::Object** partial, QorDB::Object** opaque, int firstRow,
                           int firstColumn, int endRow, int endColumn) = 0;
  // Gives every object below whose paint is a placed TIFF or JPEG, or an
  // external map, an internal map of its pixels.
  void mapbelint(jobstr* job);
  // Whether a tile of this object failed (reported once).
  bool TileFailed() const { return tileFailed; }
  // Notes a tile that could not be had; the first one is reported.
  void ReportFailedTile();

  double p, q;
  double A, B, C, D;
  int tileRect[4] = {};
  double inverse[4];
  double offsets[2];
  int sampleOption;
  int map;
  ctouttyp* out;

 protected:
  // The prepared tile of slot `s` (see the source) into `tile`; false when
  // the channel's tile could not be had.
  bool PrepareTile(jobstr* job, int s, int percent, uint8_t* tile);
  // Mixes the prepared tile of slot `s` into the CMYK tile `cmyk` without
  // copying it first (as PrepareTile and a mix of its result would); false
  // when the channel's tile could not be had.
  bool MixPreparedTile(jobstr* job, int s, int percent, uint8_t* cmyk);
  // The CMYK mixer of the object: its tables and buffers last as long as
  // the object, for all its tiles.
  CmykTileMixer& Mixer();
  // The six paint-sampler doubles: p, q, A, B, C, D.
  void PaintSix(double six[6]) const;
  // The inverse values and the offsets moved to the current tile.
  void TileSix(double six[6]) const;
  void Dispatch(jobstr* job, QorDB::Object* outline, const uint8_t* colour, const uint8_t* mask,
                const uint16_t* table, const uint8_t* softMask);
  // The tile operation of the composite classes: CMYK, or the planes of
  // `space`, with the opacity as mask.
  void CompositeTile(jobstr* job, uint8_t** channels, uint8_t** opacities, QorDB::Object** partial,
                     QorDB::Object** opaque, int firstRow, int firstColumn, int endRow,
                     int endColumn, CsMasked* space);
  bool tileFailed = false;

 private:
  std::unique_ptr<CmykTileMixer> mMixer;
};

class KERNEL_API ctcomtransiotyp : public cttransiotyp {
 public:
  using cttransiotyp::cttransiotyp;
  void output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities, QorDB::Object** partial,
                   QorDB::Object** opaque, int firstRow, int firstColumn, int endRow,
                   int endColumn) override;
};

class KERNEL_API ctdevntransiotyp : public cttransiotyp {
 public:
  ctdevntransiotyp(jobstr* job, int map, QorDB::Object* picture, QorDB::Object* placed,
                   int separation, int sampleOption, int p, int q, const double ten[10],
                   ctouttyp* output, CsMasked* space);
  void output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities, QorDB::Object** partial,
                   QorDB::Object** opaque, int firstRow, int firstColumn, int endRow,
                   int endColumn) override;
  CsMasked* space;
};

class KERNEL_API ctcommasktransiotyp : public cttransiotyp {
 public:
  using cttransiotyp::cttransiotyp;
  void output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities, QorDB::Object** partial,
                   QorDB::Object** opaque, int firstRow, int firstColumn, int endRow,
                   int endColumn) override;
};

class KERNEL_API ctcomcaltransiotyp : public cttransiotyp {
 public:
  ctcomcaltransiotyp(jobstr* job, int map, QorDB::Object* picture, QorDB::Object* placed,
                     int separation, int sampleOption, int p, int q, const double ten[10],
                     ctouttyp* output);
  ~ctcomcaltransiotyp() override;
  void output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities, QorDB::Object** partial,
                   QorDB::Object** opaque, int firstRow, int firstColumn, int endRow,
                   int endColumn) override;
  void output_part(jobstr* job, QorDB::Object* part, int paint, int index) override;
  void delete_transobj(int index) override;
  int Pieces() const { return static_cast<int>(pieces.size()); }

  SharedTileBuffer* opacityHolders[kTransferPieces][kContoneSlots] = {};
  SharedTileBuffer* valueHolders[kTransferPieces][kContoneSlots] = {};
  int slotCount;

 protected:
  // Whether slot `s` takes part (in use, and for a colour space in it).
  virtual bool Takes(int s) const;
  // Whether the common opaque area needs an opaque outline of every slot.
  virtual bool CommonNeedsAll() const;
  // The output buffer of a tile (CMYK or planes), zeroed; the object's
  // own, taken again by the next tile.
  virtual uint8_t* TileBuffer();
  // Whether the buffer is CMYK, so that a prepared tile mixes into it
  // without a copy of its own.
  virtual bool MixesCmyk() const;
  // A prepared channel tile into that buffer.
  virtual void AddToTile(jobstr* job, int slot, const uint8_t* tile, uint8_t* buffer, int rows,
                         int columns);
  // A composited result (255 - ink) of a part into the buffer, and the last
  // touch before it is dispatched.
  virtual void Deliver(jobstr* job, int slot, const uint8_t* result, uint8_t* buffer, int rows,
                       int columns);
  virtual void Finish(uint8_t* buffer, int rows, int columns);
  void ComposePart(jobstr* job, QorDB::Object* part, int paint, int index, uint8_t* buffer);
  // The first piece's holders from the tile operation's arrays.
  void FirstPiece(uint8_t** channels, uint8_t** opacities);
  void ReleasePiece(int index);
  // Runs `transiotyp::output` on one outline with the arrays as piece 0.
  void OutputOutline(jobstr* job, QorDB::Object* outline, uint8_t** channels, uint8_t** opacities);
  std::vector<int> usedSlots;
};

class KERNEL_API ctdevncaltransiotyp : public ctcomcaltransiotyp {
 public:
  ctdevncaltransiotyp(jobstr* job, int map, QorDB::Object* picture, QorDB::Object* placed,
                      int separation, int sampleOption, int p, int q, const double ten[10],
                      ctouttyp* output, CsMasked* space);
  void output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities, QorDB::Object** partial,
                   QorDB::Object** opaque, int firstRow, int firstColumn, int endRow,
                   int endColumn) override;
  void output_part(jobstr* job, QorDB::Object* part, int paint, int index) override;
  CsMasked* space;

 protected:
  bool Takes(int s) const override;
  bool CommonNeedsAll() const override;
  uint8_t* TileBuffer() override;
  bool MixesCmyk() const override;
  void AddToTile(jobstr* job, int slot, const uint8_t* tile, uint8_t* buffer, int rows,
                 int columns) override;
  void Deliver(jobstr* job, int slot, const uint8_t* result, uint8_t* buffer, int rows,
               int columns) override;
  void Finish(uint8_t* buffer, int rows, int columns) override;

 private:
  int Planes() const;
  int PlaneOf(int slot) const;
  std::vector<bool> mComposited;
};

class KERNEL_API ctcalsoftmasktransiotyp : public cttransiotyp {
 public:
  ctcalsoftmasktransiotyp(jobstr* job, int map, QorDB::Object* picture, QorDB::Object* placed,
                          int separation, int sampleOption, int p, int q, const double ten[10],
                          ctouttyp* output, CsMasked* space, int imageMask);
  void output_tile(jobstr* job, uint8_t** channels, uint8_t** opacities, QorDB::Object** partial,
                   QorDB::Object** opaque, int firstRow, int firstColumn, int endRow,
                   int endColumn) override;
  CsMasked* space;
  int imageMask;
  int alphaPercent = 100;
};

// The separation slots in use (a name given), in slot order.
KERNEL_API std::vector<int> ctslotsinuse(const jobstr* job);
