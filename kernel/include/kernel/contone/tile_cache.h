// The tile cache: one `maptile` entry per tile number of a contone tile file,
// a state machine over where the tile's pixels are, the process-wide
// least-recently-used list of tiles holding pool memory, the memory check that
// gives tiles back to the pool, and the wait guard of every contone wait.
//
// Reading and writing never block: a tile not in memory gets its asynchronous
// read started and the operation answers null; the caller unlocks what it
// holds, waits with `DetectEndlessLoop` and asks again.
//
// A refused state change writes the line
// "CtFSA %s. S = %d, A = %d, lock %d, %x" to the debug output and leaves the
// entry as it was (except "usetil: bad combination state/flags", which resets
// it to free).
#pragma once

#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/kernel_export.h>

#include <cstdint>
#include <functional>
#include <vector>

class KERNEL_API maptile {
 public:
  enum statetyp : int {
    free = 0,
    clean = 1,
    dirty = 2,
    swapin = 3,
    swapout = 4,
    mustsample = 5,
    notavail = 6,
    consttil = 7,
  };
  enum actiontyp : int { idle = 0, copy = 1, read = 2, write = 3 };
  static constexpr int kNoSample = 1;
  static constexpr int kNotAvailAllowed = 2;
  static constexpr int kSamplePending = 4;

  bool usetil(statetyp state, bool noSample, bool notAvailAllowed);
  bool tilini(statetyp state, bool noSample, bool notAvailAllowed);
  void tilini();
  bool freetil();
  bool setstatedirty();
  bool setstatemustsample();
  bool marksample();
  bool setstatenotavail();
  bool setstateswapin();
  bool setstateswapout();
  bool startcopy();
  bool startread();
  bool startwrite();
  bool stopcopy(bool clean);
  bool stopread();
  bool stopwrite();
  bool setlock();
  bool clearlock();
  bool clearalllocks();

  statetyp getstate() const { return state; }
  bool isfree() const { return state == free && action == idle; }
  bool isclean() const { return state == clean && action == idle; }
  bool isdirty() const { return state == dirty && action == idle; }
  bool isswapin() const { return state == swapin && action == idle; }
  bool isswapout() const { return state == swapout && action == idle; }
  bool ismustsample() const { return state == mustsample && action == idle; }
  bool isnotavail() const { return state == notavail && action == idle; }
  bool isconsttil() const { return state == consttil && action == idle; }
  bool isidle() const { return action == idle; }
  bool iscopying() const { return action == copy; }
  bool isreading() const { return action == read; }
  bool iswriting() const { return action == write; }
  bool islocked() const { return lock > 0; }
  // Writes the failure line with `text`.
  void debugFSA(const char* text) const;
  // The shared text buffer of the last failure line.
  static const char* getstring();
  static const char* StateName(int state);
  static const char* ActionName(int action);

  tilepoi memory;
  uint16_t lru = 0;
  uint16_t previousNumber = 0;
  statetyp state = free;
  int action = idle;
  int lock = 0;
  int flags = 0;
};

// The tile table of a contone tile file, indexed by tile number. Entries 0 to
// 2 are the constant tiles.
class KERNEL_API TileArray {
 public:
  TileArray();
  ~TileArray();
  TileArray(const TileArray&) = delete;
  TileArray& operator=(const TileArray&) = delete;
  // The entry of a number; null outside the table.
  maptile* get(int number);
  int size() const { return static_cast<int>(mTiles.size()); }
  maptile& back() { return mTiles.back(); }
  // Appends a free entry; its number, or -1 when the table would pass the
  // 16-bit tile numbers of the files (the last number, 0xFFFF, stands for no
  // tile in stored tables, so the highest tile number is kMaxTileNumber).
  int append();
  // Appends `count` free entries; false (nothing appended) when the table
  // would pass kMaxTileNumber.
  bool grow(int count);
  // Back to the three constant entries; memory and LRU entries of the others
  // are given back.
  void clear();
  void swap(TileArray& other) noexcept { mTiles.swap(other.mTiles); }
  static constexpr int kMaxTileNumber = 0xFFFE;

 private:
  std::vector<maptile> mTiles;
};

// A tile index: file number, contone tile file and tile number.
class KERNEL_API tilindtyp : public filindtyp {
 public:
  tilindtyp() : filindtyp(-1, nullptr) {}
  tilindtyp(int filnum, IctFileType* file, int tile) : filindtyp(filnum, file), mTile(tile) {}
  tilindtyp(const filindtyp& file, int tile) : filindtyp(file), mTile(tile) {}
  // The constant index of tile number 0, 1 or 2 (file number 0, no file).
  static tilindtyp Constant(int tile) { return tilindtyp(0, nullptr, tile); }

  int gettilind() const { return mTile; }
  void settilnum(int tile) { mTile = tile; }
  // The entry in the chosen table of its file (false current, true
  // previous-file table); null without a file or outside the table.
  maptile* getmaptile(bool previous) const;
  // "tilintyp(%d %d)" in one shared buffer.
  const char* output() const;

  friend bool operator==(const tilindtyp& a, const tilindtyp& b) {
    return a.mTile == b.mTile &&
           static_cast<const filindtyp&>(a) == static_cast<const filindtyp&>(b);
  }
  friend bool operator==(const tilindtyp& a, int b) { return a.mTile == b; }
  friend auto operator<=>(const tilindtyp& a, int b) { return a.mTile <=> b; }

 private:
  int mTile = -1;
};

// The least-recently-used list of every tile holding pool memory. Entry 0 is
// the head: its newer link names the oldest entry, its older link the newest.
class KERNEL_API maplruTyp {
 public:
  static constexpr int kKindCurrent = 1;
  static constexpr int kKindRgb = 4;
  static constexpr int kKindPrevious = 5;
  static constexpr int kLocked = 0x10;
  static constexpr int kMaxEntries = 65535;  // besides the head

  struct Entry {
    int kind = 0;
    uint16_t extra = 0;
    tilindtyp tile = tilindtyp::Constant(0);
    mapstr* owner = nullptr;
    uint16_t older = 0;
    uint16_t newer = 0;
  };

  static maplruTyp& instance();

  // The new entry's number; 0 (nothing inserted) when all 65,535 are in use.
  uint16_t insert(int kind, mapstr* owner, uint16_t extra, const tilindtyp& tile);
  void remove(uint16_t number);
  void touch(uint16_t number);
  void update(uint16_t number, const tilindtyp& tile);
  // Steps to the next newer entry (from 0: the oldest) and answers its
  // members.
  void next(uint16_t& number, int& kind, mapstr*& owner, uint16_t& extra, tilindtyp& tile);
  void lock(uint16_t number);
  void unlock(uint16_t number);
  int lockcheck();
  int jobcheck(const mapstr* owner);
  void clear();

  const Entry& get(uint16_t number) const { return mEntries[number]; }
  int size() const { return static_cast<int>(mEntries.size()); }
  // Entries in use, oldest first.
  std::vector<uint16_t> Order() const;

 private:
  maplruTyp() { clear(); }
  void Unlink(uint16_t number);
  void SelfCheck(const char* text) const;
  bool Valid(uint16_t number) const { return number != 0 && number < mEntries.size(); }

  std::vector<Entry> mEntries;
  uint16_t mFreeHead = 0;
};

// The wait guard: sleeps 1, 2, 4 ... 8,192 ms on successive calls; the next
// call shows the message, answers false and starts again. It also answers
// false, without sleeping, once the user has cancelled (`canceled()` then
// tells the two apart).
class KERNEL_API DetectEndlessLoop {
 public:
  explicit DetectEndlessLoop(const char* message = nullptr) : mMessage(message) {}
  bool loop();
  bool canceled() const { return mCanceled; }
  unsigned int currentWait() const { return mWait; }

  // Installs the sleep used by every guard (null restores the system's) and
  // returns the previous one.
  using SleepFunction = std::function<void(unsigned int milliseconds)>;
  static SleepFunction SetSleep(SleepFunction sleep);

 private:
  const char* mMessage;
  unsigned int mWait = 1;
  bool mCanceled = false;
};

// ---- Tile operations -------------------------------------------------------------------

KERNEL_API tilindtyp maptilall(mapstr* store, int reduction);
KERNEL_API unsigned char* maptilrea(mapstr* store, const tilindtyp& tile, int element, int position,
                                    bool previous, int tableSet);
KERNEL_API unsigned char* maptilwri(mapstr* store, const tilindtyp& tile);
KERNEL_API void maptilloc(mapstr* store, const tilindtyp& tile, bool previous, const char* caller);
KERNEL_API void maptilunl(mapstr* store, const tilindtyp& tile, bool previous, const char* caller);
KERNEL_API void maptilunlall(mapstr* store, const tilindtyp& tile, bool previous,
                             const char* caller);
KERNEL_API bool maptilislocked(mapstr* store, const tilindtyp& tile, bool previous);
KERNEL_API int maptilcle(mapstr* store, const tilindtyp& tile);
KERNEL_API int maptildea(mapstr* store, const tilindtyp& tile);
KERNEL_API int maptilfre(mapstr* store, const tilindtyp& tile, bool previous);
KERNEL_API void maprgbdeatil(mapstr* store, int map, int index);
KERNEL_API int mapmemche();
KERNEL_API void mapmemupd();
KERNEL_API void mapmemuseupd();
KERNEL_API void maplocche(jobstr* job);
KERNEL_API void maptilflu(jobstr* job);
// True when the last transfer of the tile failed: a wait for it never ends
// on its own.
KERNEL_API bool maptilfailed(const tilindtyp& tile);
