/*
 * Hands out fixed-size tile buffers from one shared pool and keeps three constant tiles that a
 * tilepoi can point at instead of filling its own. A buffer goes from the allocator to mFree,
 * moves to mInUse through getTile, and comes back through putTile, which also releases surplus
 * free buffers. mLimit is the size the pool aims for, mCeiling caps it, and mReserved counts tiles
 * promised but not yet fetched. The constant tiles are drawn from the same pool, so clearPool has
 * to return them before it forgets what is in use.
 */
#include "kernel/contone/tile_pool.h"

#include <kernel/job/run_mode.h>

#include <genlib/message.h>
#include <syslib/debug.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class MallocTileAllocator final : public TileAllocator {
 public:
  void* Allocate(size_t bytes) override { return std::malloc(bytes); }
  void Release(void* buffer) override { std::free(buffer); }
};

MallocTileAllocator gMallocAllocator;
TileAllocator* gAllocator = nullptr;  // null: malloc and free

TileAllocator& Allocator() { return gAllocator ? *gAllocator : gMallocAllocator; }

// Rounds down to whole tiles. The widening comes before the multiplication because 2048 megabytes
// is already 2^31 bytes, one more than a 32-bit int can hold.
int64_t MegabytesToTiles(int megabytes) {
  return static_cast<int64_t>(megabytes) * 1048576 / kTileBytes;
}

int TilesToMegabytes(int tiles) {
  return static_cast<int>(static_cast<int64_t>(tiles) * kTileBytes / 1048576);
}

// The three shared constant tiles. They live in one function-local object
// that the pool touches before it is created itself, so that they outlive the
// pool and its destructor can still give their buffers back.
struct ConstTiles {
  Tile1 white;
  Tile2 black;
  // Filled with 255 like black, but held in its own buffer, so isRgbChe and isTile2 can tell the
  // two apart by address.
  Tile2 rgbChe;
  ConstTile* All[3] = {&white, &black, &rgbChe};
};

ConstTiles& Constants() {
  static ConstTiles tiles;
  return tiles;
}

}  // namespace

TileAllocator::~TileAllocator() = default;

// ---- TilePool ---------------------------------------------------------------------

TilePool& TilePool::instance() {
  Constants();
  static TilePool pool;
  return pool;
}

// Returns the allocator it replaces, null standing for malloc and free. Buffers are released
// through whichever allocator is set at that moment, so switch while the pool holds none.
TileAllocator* TilePool::SetAllocator(TileAllocator* allocator) {
  TileAllocator* previous = gAllocator;
  gAllocator = allocator;
  return previous;
}

TilePool::TilePool() {
  mLimit = static_cast<int>(MegabytesToTiles(mDefaultSize));
  mFree.reserve(static_cast<size_t>(mLimit));
}

TilePool::~TilePool() { clearPool(); }

void TilePool::reserveTile() { ++mReserved; }

void TilePool::cancelReservation() {
  if (mReserved > 0) --mReserved;
}

bool TilePool::canAllocate() const {
  const int total = tilesAllocated();
  return total < mLimit || total < growthCeiling();
}

// Leaves some slack above the limit. With a limit of 100, a growth ceiling of 120 and 110 tiles
// held, 25 free less 3 reserved makes 22, which reaches 120 - 100 = 20, so a tile may go; with 22
// free it is 19 and nothing is released.
bool TilePool::mustDeallocate() const {
  const int total = tilesAllocated();
  return total > mLimit &&
         (total > growthCeiling() || getTilesFree() - mReserved >= growthCeiling() - mLimit);
}

bool TilePool::needTile() const {
  if (canAllocate()) return false;
  return mustDeallocate() || getTilesFree() < mReserved;
}

// The target is a total, not a number to add. An empty pool starts with 3 tiles; after that a call
// adds at most mAllocStep.
void TilePool::allocateTiles(int target) {
  const int total = tilesAllocated();
  if (total >= target) return;
  const int batch = total == 0 ? 3 : std::min(mAllocStep, target - total);
  if (batch < 1) return;
  for (int i = 0; i < batch; ++i) {
    void* buffer = Allocator().Allocate(kTileBytes);
    if (buffer) {
      mFree.push_back(buffer);
    } else {
      QorGen::message(4, 1, "Cannot acquire more memory for tilepool.");
      mLimit = tilesAllocated();
    }
  }
}

// Grows the pool when no free tile is left, first towards mLimit, then towards the growth ceiling.
// Success uses up one reservation, whoever made it; on null the count stands, and a caller that
// reserved has to cancel.
void* TilePool::getTile() {
  if (mFree.empty() && canAllocate()) {
    allocateTiles(tilesAllocated() < mLimit ? mLimit : growthCeiling());
  }
  if (mFree.empty()) return nullptr;
  void* buffer = mFree.back();
  mFree.pop_back();
  mInUse.insert(buffer);
  if (mReserved > 0) --mReserved;
  return buffer;
}

void TilePool::ReleaseBuffer(void* buffer) { Allocator().Release(buffer); }

// The lookup in mInUse turns away null, foreign pointers and a second return of the same tile,
// which would otherwise sit in mFree twice and reach two callers.
bool TilePool::putTile(void* buffer) {
  if (!buffer) return false;
  auto it = mInUse.find(buffer);
  if (it == mInUse.end()) return false;
  mInUse.erase(it);
  mFree.push_back(buffer);
  while (mustDeallocate() && !mFree.empty()) {
    ReleaseBuffer(mFree.back());
    mFree.pop_back();
  }
  return true;
}

// Ignores the request while artque is 1. The ceiling is applied last, so it wins over the minimum.
// A lower limit frees nothing here; putTile trims later. The result is the limit in force, in
// megabytes rounded down.
int TilePool::setMaxSize(int megabytes) {
  if (artque == 1) return TilesToMegabytes(mLimit);
  // The cap keeps every tile numberable by the LRU list's 16-bit entries; a
  // larger request would wrap those numbers and corrupt the list.
  int64_t tiles = MegabytesToTiles(std::min(megabytes, kMaxPoolMegabytes));
  tiles = std::max(tiles, MegabytesToTiles(mMinimumSize));
  const int limit = static_cast<int>(std::min<int64_t>(tiles, mCeiling));
  if (limit != mLimit) {
    mLimit = limit;
    if (limit > 0) mFree.reserve(static_cast<size_t>(limit));
  }
  return TilesToMegabytes(mLimit);
}

void TilePool::setDefaultSize(int megabytes) {
  if (megabytes < 0) return;
  mDefaultSize = std::max(megabytes, mMinimumSize);
}

int TilePool::growPool() {
  const int64_t megabytes = static_cast<int64_t>(TilesToMegabytes(mLimit)) + mDefaultSize;
  return setMaxSize(static_cast<int>(std::min<int64_t>(megabytes, kMaxPoolMegabytes)));
}

void TilePool::clearPool() {
  // Has to precede mInUse.clear(): putTile accepts a constant tile only while it is listed there,
  // and its buffer would otherwise not reach mFree to be released below.
  FreeConstTiles();
  mInUse.clear();
  for (void* buffer : mFree) ReleaseBuffer(buffer);
  mFree.clear();
  mReserved = 0;
  mAllocStep = static_cast<int>(MegabytesToTiles(mAllocStepSize));
  mLimit = static_cast<int>(
      std::min<int64_t>(MegabytesToTiles(std::min(mDefaultSize, kMaxPoolMegabytes)), mCeiling));
}

int TilePool::setCeiling(int megabytes) {
  const int granted = std::clamp(megabytes, mMinimumSize, kMaxPoolMegabytes);
  mCeiling = static_cast<int>(MegabytesToTiles(granted));
  mLimit = std::min(mLimit, mCeiling);
  // Tiles in use stay untouched, so the pool can remain above the new ceiling until putTile brings
  // them back.
  while (mustDeallocate() && !mFree.empty()) {
    ReleaseBuffer(mFree.back());
    mFree.pop_back();
  }
  return granted;
}

int TilePool::getCeiling() const { return TilesToMegabytes(mCeiling); }

// ---- tilepoi ----------------------------------------------------------------------

bool tilepoi::getmem() {
  mPoi = static_cast<unsigned char*>(TilePool::instance().getTile());
  return mPoi != nullptr;
}

// Meant for a tile obtained with getmem. Constant tiles are listed in mInUse too, so putTile would
// take one back while others still point at it.
void tilepoi::freemem() {
  TilePool::instance().putTile(mPoi);
  mPoi = nullptr;
}

// Borrows the shared tile without giving back the one mPoi held before. The result is null while
// the constant tiles are not allocated.
void tilepoi::setTile1() { mPoi = GetWhiteTile(); }
void tilepoi::setTile2() { mPoi = GetBlackTile(); }
void tilepoi::setRgbChe() { mPoi = GetRgbCheTile(); }
// A null pointer is never taken for a constant tile that is not allocated.
bool tilepoi::isTile1() const { return mPoi && mPoi == GetWhiteTile(); }
bool tilepoi::isTile2() const { return mPoi && mPoi == GetBlackTile(); }
bool tilepoi::isRgbChe() const { return mPoi && mPoi == GetRgbCheTile(); }

// ---- Constant tiles ---------------------------------------------------------------

ConstTile::~ConstTile() = default;

void ConstTile::allocTile() {
  TilePool& pool = TilePool::instance();
  pool.reserveTile();
  mBuffer = static_cast<unsigned char*>(pool.getTile());
  if (!mBuffer) {
    QorSys::debugstring("<ConstTile::allocTile> no memory for const tile?");
    pool.cancelReservation();
  }
  fill();
}

void ConstTile::freeTile() {
  if (!mBuffer) return;
  TilePool::instance().putTile(mBuffer);
  mBuffer = nullptr;
}

namespace {

// Whether the tile holds `value` throughout: its first byte is `value` and
// every byte equals the one before it (one memcmp over the tile, which every
// job's close runs on each constant tile).
bool AllBytes(const unsigned char* buffer, unsigned char value) {
  return buffer[0] == value && std::memcmp(buffer, buffer + 1, kTileBytes - 1) == 0;
}

}  // namespace

void Tile1::fill() {
  if (mBuffer) std::memset(mBuffer, 0, kTileBytes);
}

bool Tile1::dataOk() {
  if (!mBuffer || AllBytes(mBuffer, 0)) return true;
  QorSys::debugstring("<Tile1::dataOk> tile 1 corrupt");
  return false;
}

void Tile2::fill() {
  if (mBuffer) std::memset(mBuffer, 255, kTileBytes);
}

bool Tile2::dataOk() {
  if (!mBuffer || AllBytes(mBuffer, 255)) return true;
  QorSys::debugstring("<Tile2::dataOk> tile 2 corrupt");
  return false;
}

void AllocConstTiles() {
  TilePool::instance();
  for (ConstTile* tile : Constants().All) {
    if (!tile->mBuffer) tile->allocTile();
  }
}

void FreeConstTiles() {
  for (ConstTile* tile : Constants().All) tile->freeTile();
}

bool ConstTilesAllocated() {
  for (ConstTile* tile : Constants().All) {
    if (!tile->mBuffer) return false;
  }
  return true;
}

// Refills a damaged tile in place, so pointers already taken to it stay valid.
void CheckConstTiles() {
  for (ConstTile* tile : Constants().All) {
    if (tile->mBuffer && !tile->dataOk()) tile->fill();
  }
}

unsigned char* GetWhiteTile() { return Constants().white.mBuffer; }
unsigned char* GetBlackTile() { return Constants().black.mBuffer; }
unsigned char* GetRgbCheTile() { return Constants().rgbChe.mBuffer; }
