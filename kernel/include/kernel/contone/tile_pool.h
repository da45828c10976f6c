// The process-wide pool of contone tile buffers.
//
// Every contone pixel buffer of the kernel is one tile of 65,536 bytes: 256
// rows of 256 one-byte pixels, or 128 rows of 128 four-byte screen pixels.
// `TilePool` allocates such buffers in batches, hands them out, takes them
// back and keeps a memory limit that the host sets in megabytes (16 tiles per
// megabyte). The pool does not know what a tile holds; the tile cache decides
// which tiles to give back when `needTile` says the pool needs one.
//
// Calling order of a holder that needs a buffer:
//   pool.reserveTile();
//   if (!mapmemche()) { pool.cancelReservation(); ... do without ... }
//   void* tile = pool.getTile();        // consumes the reservation
//   if (!tile) pool.cancelReservation();
//
// The limit is capped at kMaxPoolTiles so that every tile that holds pool
// memory fits the 16-bit entry numbers of the tile cache's LRU list.
//
// Single-threaded: the pool is used from the thread that calls the library.
#pragma once

#include <kernel/kernel_export.h>

#include <cstddef>
#include <unordered_set>
#include <vector>

inline constexpr int kTileBytes = 65536;
inline constexpr int kTilesPerMegabyte = 16;
// The most tiles the pool ever holds: below the 65,535 entries the LRU list
// can number (4,095 MB).
inline constexpr int kMaxPoolTiles = 65520;
inline constexpr int kMaxPoolMegabytes = kMaxPoolTiles / kTilesPerMegabyte;

// Where the pool's buffers come from. The default uses malloc and free; tests
// install their own to count allocations or make them fail.
class KERNEL_API TileAllocator {
 public:
  virtual ~TileAllocator();
  // A buffer of `bytes` bytes, or null when memory runs out.
  virtual void* Allocate(size_t bytes) = 0;
  virtual void Release(void* buffer) = 0;
};

class KERNEL_API TilePool {
 public:
  // The one pool; created on first use, destroyed when the library unloads.
  static TilePool& instance();

  // Installs `allocator` (not owned; null restores malloc/free) and returns
  // the one installed before (null for the default). Install it only while
  // the pool holds no buffers (after `clearPool` with every tile given back).
  static TileAllocator* SetAllocator(TileAllocator* allocator);

  void reserveTile();
  // One reservation less; never below 0.
  void cancelReservation();
  // True when holders must give tiles back before the open reservations can
  // be met.
  bool needTile() const;
  // A buffer (content undefined) or null; consumes one reservation when it
  // hands one out.
  void* getTile();
  // Takes a buffer back; false, and nothing changes, when the buffer is not
  // in use from this pool (null, foreign, or already given back).
  bool putTile(void* buffer);
  // Sets the limit (raised to 128 MB, capped at kMaxPoolMegabytes); answers
  // the limit in megabytes. While the run mode `artque` is 1 the limit stays.
  int setMaxSize(int megabytes);
  // A negative size is ignored; otherwise the default size becomes the size,
  // raised to the minimum size.
  void setDefaultSize(int megabytes);
  // setMaxSize(limit in megabytes + default size).
  int growPool();
  // The most the pool ever holds, for processes that must stay small: the
  // limit, its growth and the growth ceiling stay at or below it. Raised to
  // the minimum size and capped at kMaxPoolMegabytes (the default); answers
  // the ceiling in megabytes.
  int setCeiling(int megabytes);
  int getCeiling() const;
  // Gives the constant tiles back, forgets the tiles in use (they stay with
  // their holders), releases the free buffers and restores the defaults.
  void clearPool();

  int getTilesUsed() const { return static_cast<int>(mInUse.size()); }
  int getTilesFree() const { return static_cast<int>(mFree.size()); }
  int getMaxTiles() const { return mLimit; }
  int getMaxTilesFree() const { return mLimit - getTilesUsed(); }
  int getAllocStep() const { return mAllocStep; }
  int getReserved() const { return mReserved; }
  int getDefaultSize() const { return mDefaultSize; }
  int getTilesAllocated() const { return tilesAllocated(); }

  TilePool(const TilePool&) = delete;
  TilePool& operator=(const TilePool&) = delete;

 private:
  TilePool();
  ~TilePool();

  int tilesAllocated() const { return getTilesUsed() + getTilesFree(); }
  bool canAllocate() const;
  bool mustDeallocate() const;
  void allocateTiles(int target);
  void ReleaseBuffer(void* buffer);
  int growthCeiling() const { return mGrowthCeiling < mCeiling ? mGrowthCeiling : mCeiling; }

  std::unordered_set<void*> mInUse;  // handed out, not yet given back
  std::vector<void*> mFree;          // ready to hand out; last in, first out
  int mReserved = 0;
  int mMinimumSize = 128;      // megabytes
  int mAllocStepSize = 64;     // megabytes
  int mGrowthCeiling = 16384;  // tiles (1 GB)
  int mDefaultSize = 512;      // megabytes
  int mAllocStep = 1024;       // tiles
  int mLimit = 8192;           // tiles
  int mCeiling = kMaxPoolTiles;  // tiles
};

// The memory of one tile: null, a pool buffer, or a shared constant tile.
// Plain value; the holder decides when to give a pool buffer back.
class KERNEL_API tilepoi {
 public:
  unsigned char* getpoi() const { return mPoi; }
  bool hasmem() const { return mPoi != nullptr; }
  void init() { mPoi = nullptr; }
  // Takes a buffer from the pool; true when one was obtained.
  bool getmem();
  // Gives the buffer back to the pool (the answer is ignored) and sets null.
  void freemem();
  void setTile1();
  void setTile2();
  void setRgbChe();
  bool isTile1() const;
  bool isTile2() const;
  bool isRgbChe() const;
  void swap(tilepoi& other) noexcept {
    unsigned char* p = mPoi;
    mPoi = other.mPoi;
    other.mPoi = p;
  }
  friend bool operator==(const tilepoi& a, const tilepoi& b) { return a.mPoi == b.mPoi; }
  friend bool operator!=(const tilepoi& a, const tilepoi& b) { return a.mPoi != b.mPoi; }

 private:
  unsigned char* mPoi = nullptr;
};

// A shared tile of one value that many tiles point to instead of owning a
// buffer. Its buffer comes from the pool.
class KERNEL_API ConstTile {
 public:
  virtual ~ConstTile();
  // Fills the buffer with the tile's value; nothing without a buffer.
  virtual void fill() = 0;
  // Whether every byte holds the value; true without a buffer.
  virtual bool dataOk() = 0;
  // Takes a buffer from the pool (without the cache's memory check) and
  // fills it; reports to the debug output when there is none.
  void allocTile();
  // Gives the buffer back to the pool and sets it to null.
  void freeTile();

  unsigned char* mBuffer = nullptr;
};

// 65,536 bytes 0.
class KERNEL_API Tile1 : public ConstTile {
 public:
  void fill() override;
  bool dataOk() override;
};

// 65,536 bytes 255.
class KERNEL_API Tile2 : public ConstTile {
 public:
  void fill() override;
  bool dataOk() override;
};

// The three shared constant tiles, in the order all-0, all-255, RGB
// placeholder (also 255 in every byte).
KERNEL_API void AllocConstTiles();
KERNEL_API void FreeConstTiles();
KERNEL_API bool ConstTilesAllocated();
// Checks each allocated constant tile; a corrupt one is reported and filled
// again with its value.
KERNEL_API void CheckConstTiles();
KERNEL_API unsigned char* GetWhiteTile();
KERNEL_API unsigned char* GetBlackTile();
KERNEL_API unsigned char* GetRgbCheTile();
