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

#include <sysio/fil.h>
#include <sysio/filref.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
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
  // Written into the layer's write cache and not yet known to be on disk:
  // the tile keeps its memory until the cache write that carries it succeeds.
  static constexpr int kGathered = 8;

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
  // Locks a tile that holds its pixels (refused for a free tile and one
  // whose pixels are in a file).
  bool setlock() {
    if (action == idle && (state == free || state == swapin || state == swapout)) {
      debugFSA("setlock: cannot lock");
      return false;
    }
    ++lock;
    return true;
  }
  bool clearlock() {
    if (lock <= 0) {
      debugFSA("clearlock: not locked");
      return false;
    }
    --lock;
    return true;
  }
  // Whether the pixels are in memory and may be handed out as they are.
  bool ishit() const {
    return action == idle && (state == clean || state == dirty || state == consttil);
  }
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
  maptile* get(int number) {
    return static_cast<unsigned>(number) < mCount ? mData + number : nullptr;
  }
  // Whether the number has an entry; `at` is then its entry.
  bool has(int number) const { return static_cast<unsigned>(number) < mCount; }
  maptile& at(int number) { return mData[number]; }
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
  void swap(TileArray& other) noexcept {
    mTiles.swap(other.mTiles);
    Sync();
    other.Sync();
  }
  static constexpr int kMaxTileNumber = 0xFFFE;

 private:
  // The table's start and size as plain members, for the hit path's lookup;
  // set again after every change of the vector.
  void Sync() {
    mData = mTiles.data();
    mCount = static_cast<unsigned>(mTiles.size());
  }
  std::vector<maptile> mTiles;
  maptile* mData = nullptr;
  unsigned mCount = 0;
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
  inline maptile* getmaptile(bool previous) const;
  // The chosen table of its file (false current, true previous-file table);
  // null without a file.
  inline TileArray* gettable(bool previous) const;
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
    int kind = 0;  // filled in by `get`; the list keeps it with the links
    uint16_t extra = 0;
    tilindtyp tile = tilindtyp::Constant(0);
    mapstr* owner = nullptr;
  };
  // The links of an entry, kept apart from the entries so that moving an
  // entry to the newest end touches a few bytes of one dense array.
  struct Link {
    uint16_t older = 0;
    uint16_t newer = 0;
    int kind = 0;  // 0 for a free entry; kLocked set while locked
  };

  static maplruTyp& instance() { return sList ? *sList : Create(); }

  // The new entry's number; 0 (nothing inserted) when all 65,535 are in use.
  uint16_t insert(int kind, mapstr* owner, uint16_t extra, const tilindtyp& tile);
  void remove(uint16_t number);
  // Makes the entry the newest.
  void touch(uint16_t number) { Touch(number); }
  void update(uint16_t number, const tilindtyp& tile);
  // Steps to the next newer entry (from 0: the oldest) and answers its
  // members.
  void next(uint16_t& number, int& kind, mapstr*& owner, uint16_t& extra, tilindtyp& tile);
  void lock(uint16_t number) { Lock(number); }
  void unlock(uint16_t number) { Unlock(number); }

  // The hit path's forms of touch, lock and unlock: the links are static
  // storage (one list per process), so these need neither the list object
  // nor a bounds check. Links past the entries in use are all 0; a lock bit
  // set there is overwritten whole when the number's entry is made.
  static void Touch(uint16_t number) {
    Link* links = sLinks;
    // The head's kind stays 0 (Lock and Unlock pass it over): number 0 stops
    // here as well.
    if (links[number].kind == 0) return;
    // The head's links are read once, before the stores, and what the stores
    // leave in them is worked out from the numbers, so that no load waits
    // for the stores just made (the same result as unlinking, relinking and
    // reading the head back for the self-test).
    const uint16_t newestBefore = links[0].older;
    const uint16_t headNewerBefore = links[0].newer;
    if (newestBefore == number) return;  // already the newest
    Link& e = links[number];
    const uint16_t older = e.older;
    const uint16_t newer = e.newer;
    links[older].newer = newer;
    links[newer].older = older;
    // Unlinking the newest entry would have made its older neighbour the
    // head's newest.
    const uint16_t newest = newer == 0 ? older : newestBefore;
    e.newer = 0;
    e.older = newest;
    links[newest].newer = number;
    links[0].older = number;
    const uint16_t headNewer = newest == 0 ? number : older == 0 ? newer : headNewerBefore;
    if (headNewer == 0) Report("lru tou 0");  // the head's older link is `number`, not 0
  }
  static void Lock(uint16_t number) {
    if (number != 0) sLinks[number].kind |= kLocked;
  }
  static void Unlock(uint16_t number) {
    if (number != 0) sLinks[number].kind &= ~kLocked;
  }
  int lockcheck();
  int jobcheck(const mapstr* owner);
  void clear();

  Entry get(uint16_t number) const {
    Entry e = mEntries[number];
    e.kind = sLinks[number].kind;
    return e;
  }
  int size() const { return static_cast<int>(mEntries.size()); }
  // Entries in use, oldest first.
  std::vector<uint16_t> Order() const;

 private:
  // The entries are reserved for every 16-bit number at once: the list is
  // process-wide and never shrinks, so inserting never moves the entries
  // (and never touches more memory than the entries in use).
  maplruTyp() {
    mEntries.reserve(kMaxEntries + 1);
    clear();
  }
  static maplruTyp& Create();
  static void Unlink(uint16_t number) {
    const Link& e = sLinks[number];
    sLinks[e.older].newer = e.newer;
    sLinks[e.newer].older = e.older;
  }
  static void SelfCheck(const char* text) {
    if (sLinks[0].newer == 0 && sLinks[0].older != 0) Report(text);
  }
  static void Report(const char* text);
  static maplruTyp* sList;  // the one list, never destroyed
  bool Valid(uint16_t number) const { return number != 0 && number < mEntries.size(); }

  std::vector<Entry> mEntries;
  // One link for every 16-bit number (zero-initialised static storage), so
  // that the hit path indexes it without a bounds check; links past
  // mEntries.size() stay 0.
  static Link sLinks[kMaxEntries + 1];
  uint16_t mFreeHead = 0;
};

class KERNEL_API IctFileType {
 public:
  explicit IctFileType(int filnum);
  ~IctFileType();
  IctFileType(const IctFileType&) = delete;
  IctFileType& operator=(const IctFileType&) = delete;

  // Resets the members for a file number (no file open).
  void ini(int filnum);

  // Opens a contone tile file read-only and creates its channels in the
  // store; 0 or -1 (the store is left as it was).
  int mapfilope(mapstr* store, const QorSys::filref& ref, bool lowResolution);
  // Makes `ref` (an existing, usually empty, file) the writable current file.
  int mapfilnew(const QorSys::filref& ref);
  // Writes every tile and the info stream; 0, or -1 when something did not
  // reach the file.
  int mapfilsav(mapstr* store, bool stamp);
  // Switches to a new current file, renumbering the tiles so that the new
  // file holds only referenced tiles.
  int mapfilnex(mapstr* store, const QorSys::filref& ref, bool scratch);
  // Adds the channels of another contone tile file; their tiles are copied
  // on demand.
  int mapfilins(mapstr* store, const QorSys::filref& ref, bool lowResolution);
  void mapfilclo();
  // Brings every tile to the current file; 0, or -1 when a write or copy
  // failed (or the user cancelled) and some tile is not there.
  int mapfilwai(mapstr* store);

  // Polls the pending operation and completes it when the layer is done.
  void mapasydon();
  // Waits for the pending operation and completes it.
  void mapasywai();
  // Starts the read (or copy from the previous file) of tile `number`.
  void mapasyrea(mapstr* store, int number, bool previous);
  // Starts the write of tile `number` (dirty and idle).
  void mapasywri(int number);

  // A free tile of this file: the first free entry from 3 on, appended when
  // none is free; tile number -1 when the table is full.
  tilindtyp getfreetile();
  int maptilalltyp() { return getfreetile().gettilind(); }
  int numtil() const { return tiltab.size(); }
  maptile* getmaptile(int number) { return tiltab.get(number); }
  // One step of the background flush: brings the tile under the cursor to
  // disk; true when the cursor wrapped round.
  bool maptilflu(mapstr* store);
  bool isidle() const { return asyope <= 0; }
  void setnotavail();
  // The current file's reference; false when no file is open.
  bool getfilref(QorSys::filref& ref) const;
  void getPreviousPath(QorSys::filref& ref) const { ref = mPreviousRef; }
  void OnlyCloseFile();
  int ReopenFile(const QorSys::filref& ref);
  int fileAsyncCacheBegin(long size);

  TileArray tiltabpre;
  TileArray tiltab;
  QorSys::fil tilfil;
  QorSys::fil tilfilpre;
  // The file as opened, read for the numbers of `tiltabpre` (the revert
  // reads) until the job closes or opens a file again: switching and saving
  // leave it open, and a save that replaces that file is read through it.
  QorSys::fil tilfilrev;
  int asyope = -1;  // -1 no file, 0 none, 1 on tiltab, 2 a copy into tiltabpre
  int asytil = 0;
  int errsho = 0;
  int wriok = 0;
  int filnum;
  int flucur = 0;
  std::unique_ptr<unsigned char[]> infbuf;
  std::unique_ptr<unsigned char[]> infnex;
  unsigned char* infend = nullptr;
  unsigned char* infcur = nullptr;
  int infblk = 0;
  // No tile of `tiltab` below this number is free: the search for a free tile
  // starts here. Whoever makes a tile free lowers it (`NoteFreeTile`).
  int freeHint = 3;
  void NoteFreeTile(int number) {
    if (number >= 3 && number < freeHint) freeHint = number;
    mFullShown = false;
  }
  // Whether some tile of `tiltab` has its pixels only in `tilfilpre`.
  bool AnySwapin();
  // Tiles of `tiltab` whose last transfer failed (never read back as good).
  std::set<int> failed;
  // Tiles of `tiltabpre` whose last read failed.
  std::set<int> failedPrevious;
  // A write failed since the last `mapfilwai`.
  bool writeFailed = false;

 private:
  // Opens and checks a file as `tilfil` and reads the stream up to the
  // channel count; `version` 1 or 2. 0 or -1.
  int mapinfope(mapstr* store, const QorSys::filref& ref, bool lowResolution, int& version);
  // Reads one channel record up to its tile numbers and appends its element;
  // the size of its reduction-1 table, or -1 for a damaged record.
  int mapfilopesub(mapstr* store);
  int mapinfrea8();
  int mapinfrea16();
  uint32_t mapinfrea32();
  bool mapinfwri8(int value);
  bool mapinfwri16(int value);
  bool mapinfwri32(uint32_t value);
  // Reads info block `block` into `buffer` (waits); false when it cannot.
  bool ReadInfoBlock(int block, unsigned char* buffer);
  void FreeInfoBuffers();
  // Ends the pending operation with the layer's answer `rc` (-1 or 1).
  void Complete(int rc);
  // The handle that holds the blocks of `tiltabpre`'s numbers (`tilfilrev`);
  // null when no file was opened: a read of that table from any other file
  // would take another file's pixels, so it fails instead.
  QorSys::fil* PreviousTableFile();
  // Marks a tile whose read or copy failed; the first failure since the last
  // wait is shown.
  void ReadFailed(int number, bool previous, const char* text);
  // The tiles gathered into the write cache: back to dirty when the cache
  // write failed, released for the memory check when it succeeded.
  void RestoreGathered();
  // Waits for the transfer, ends the cache and settles its gathered tiles;
  // false when the cache write failed.
  bool EndGathering();

  struct ChannelHead {
    int rows = 0;
    int columns = 0;
    int numerator = 1;
    int denominator = 1;
    std::string name;
    int entries = 0;  // of the reduction-1 table
  };

  // Reads a channel record up to its tile numbers; false when damaged.
  bool ReadChannelHead(ChannelHead& head);
  bool SkipChannelRecord();
  // Undoes what a failed open appended to the store.
  void Rollback(mapstr* store, size_t elementCount, const std::vector<int>& channelCounts,
                bool clearTables);
  // Brings the reduction-4 table of an element up to date before a save.
  void UpdateLowResolution(mapstr* store, size_t index);
  void ShowLayerError(QorSys::fil& handle);
  // Whether the file on the delete list.
  static bool OnDeleteList(mapstr* store, const QorSys::filref& ref);

  QorSys::filref mCurrentRef;
  QorSys::filref mPreviousRef;
  // The stream being read: damaged when a block cannot be read or the chain
  // loops; the blocks seen so far.
  bool mInfoDamaged = false;
  std::vector<bool> mInfoSeen;
  long mInfoLimit = 0;  // stream bytes the file can carry: the file's size
  // Whether the block of tile `number` (>= 3) starts inside the file being
  // read, so that a number read from it can size the tile tables.
  bool InFile(int number) const {
    return number < 3 || static_cast<long>(number - 2) * kTileBytes < mInfoLimit;
  }
  long mInfoRead = 0;   // stream bytes read so far
  int mFileChannels = 0;
  bool mInfoFull = false;
  // Tiles written while the layer's cache gathers writes: dirty again when
  // the gathered bytes fail to reach the file.
  std::vector<int> mGathered;
  bool mCacheOn = false;
  // The handle of the pending transfer.
  QorSys::fil* mPending = nullptr;
  bool mReadErrorShown = false;
  bool mFullShown = false;
};

inline TileArray* tilindtyp::gettable(bool previous) const {
  if (!mFile) return nullptr;
  return previous ? &mFile->tiltabpre : &mFile->tiltab;
}

inline maptile* tilindtyp::getmaptile(bool previous) const {
  if (!mFile) return nullptr;
  return previous ? mFile->tiltabpre.get(mTile) : mFile->tiltab.get(mTile);
}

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

// A new tile; the constant index of number 0 when the memory check failed
// (the caller may retry), or tile number -1 when the tile file is full (the
// caller gives up; the message has been shown).
KERNEL_API tilindtyp maptilall(mapstr* store, int reduction);
// `maptilrea` when the tile is not a plain hit.
KERNEL_API unsigned char* MapTileReadSlow(mapstr* store, const tilindtyp& tile, int element,
                                          int position, bool previous, int tableSet);
// The pixels of a tile, or null when they are not in memory yet (its read is
// started). A hit (pixels in memory, nothing pending on the file) only makes
// the tile the newest in the LRU list.
inline unsigned char* maptilrea(mapstr* store, const tilindtyp& tile, int element, int position,
                                bool previous, int tableSet) {
  IctFileType* file = tile.getictfil();
  const int number = tile.gettilind();
  if (file && file->asyope < 1 && position >= 0 && number != 0) {
    TileArray& table = previous ? file->tiltabpre : file->tiltab;
    if (table.has(number)) {
      maptile& t = table.at(number);
      if (t.ishit()) {
        maplruTyp::Touch(t.lru);
        return t.memory.getpoi();
      }
    }
  }
  return MapTileReadSlow(store, tile, element, position, previous, tableSet);
}
KERNEL_API unsigned char* maptilwri(mapstr* store, const tilindtyp& tile);
inline void maptilloc(mapstr*, const tilindtyp& tile, bool previous, const char*) {
  TileArray* table = tile.gettable(previous);
  const int number = tile.gettilind();
  if (!table || !table->has(number)) return;
  maptile& t = table->at(number);
  t.setlock();
  maplruTyp::Lock(t.lru);
}
inline void maptilunl(mapstr*, const tilindtyp& tile, bool previous, const char*) {
  TileArray* table = tile.gettable(previous);
  const int number = tile.gettilind();
  if (!table || !table->has(number)) return;
  maptile& t = table->at(number);
  t.clearlock();
  // The list's entry stays locked while any lock is held.
  if (t.lock == 0) maplruTyp::Unlock(t.lru);
}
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
// True when the last transfer of the tile (of the chosen table) failed: a
// wait for it never ends on its own.
KERNEL_API bool maptilfailed(const tilindtyp& tile, bool previous = false);
// The pixels of a tile for reading, waiting for its read: polls the file once
// before each sleep of the guard (a transfer already done costs no sleep).
// Null when the tile's read failed (it is marked failed) or the user
// cancelled; the guard's message is shown after each 10 seconds of waiting.
KERNEL_API unsigned char* MapTileReadWait(mapstr* store, const tilindtyp& tile, int element,
                                          int position, bool previous, int tableSet,
                                          const char* message);
// The pixels of a tile for writing, waiting as `MapTileReadWait`.
KERNEL_API unsigned char* MapTileWriteWait(mapstr* store, const tilindtyp& tile,
                                           const char* message);
