// The contone display queue: region requests of contone editing operations,
// queued per tile in a screen queue and a hires queue and processed one per
// idle step; the contone settings singleton and the row iterator through
// which an operation reaches the rows of one queued tile.
#pragma once

#include <kernel/kernel_export.h>

#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <functional>

class jobstr;

inline constexpr int kCtChannels = 64;

// The tiles of one queued request: the reduction of its pass, the tile's
// first row and column at that reduction and, per channel, the tile's base
// address with the offsets of its pre (before the change) and rev rows.
struct KERNEL_API CtTileBlock {
  int reduction = 1;
  int shift = 0;
  int firstRow = 0;
  int firstColumn = 0;
  int channelCount = 0;
  unsigned char* opacityRow = nullptr;
  unsigned char* maskRow = nullptr;
  unsigned char* rows[kCtChannels] = {};
  std::ptrdiff_t preOffset[kCtChannels] = {};
  std::ptrdiff_t revOffset[kCtChannels] = {};
  std::ptrdiff_t opacityPre = 0;
  std::ptrdiff_t maskPre = 0;
  std::ptrdiff_t opacityRev = 0;
  std::ptrdiff_t maskRev = 0;
  int slots[kCtChannels] = {};
};

struct ctdtyp;
using CtCallback = void (*)(ctdtyp* request);
using CtProcess = int (*)(ctdtyp* request);

// A region request; a copy lives in every queued node.
struct KERNEL_API ctdtyp {
  enum Kind { kBegin = 1, kTile = 2, kEnd = 3, kFinish = 4, kRelease = 5 };
  int kind = 0;
  CtCallback begin = nullptr;
  CtProcess process = nullptr;
  CtCallback end = nullptr;
  CtCallback finish = nullptr;
  int firstRow = 0;
  int firstColumn = 0;
  int rows = 0;
  int columns = 0;
  int rowOffset = 0;
  int columnOffset = 0;
  void* user[2] = {nullptr, nullptr};
  int maskSign = 0;   // 0 no mask, 1, or -1 when `masinv` is set
  int direction = 0;  // 1 write, 0 read, -1 read of the undo copy
  int map = -1;
  CtTileBlock* block = nullptr;
  jobstr* job = nullptr;
  int last = 0;
};

// The contone settings: each setter stores a new value and signals only when
// it changed.
class KERNEL_API ContoneManager {
 public:
  static ContoneManager& Instance();
  ~ContoneManager();
  ContoneManager(const ContoneManager&) = delete;
  ContoneManager& operator=(const ContoneManager&) = delete;

  boost::signals2::signal<void()> screenReductionChanged;
  boost::signals2::signal<void()> backgroundQueueChanged;
  boost::signals2::signal<void()> cacheInUseChanged;
  boost::signals2::signal<void()> displayQueueChanged;

  void SetCTScreenReduction(int value) { Set(mScreenReduction, value, screenReductionChanged); }
  void SetCTBackgroundQueue(int value) { Set(mBackgroundQueue, value, backgroundQueueChanged); }
  void SetCTCacheInUse(int value) { Set(mCacheInUse, value, cacheInUseChanged); }
  void SetCTDisplayQueue(int value) { Set(mDisplayQueue, value, displayQueueChanged); }
  int GetCTScreenReduction() const { return mScreenReduction; }
  int GetCTBackgroundQueue() const { return mBackgroundQueue; }
  int GetCTCacheInUse() const { return mCacheInUse; }
  int GetCTDisplayQueue() const { return mDisplayQueue; }

 private:
  ContoneManager() = default;
  static void Set(int& field, int value, boost::signals2::signal<void()>& changed) {
    if (field == value) return;
    field = value;
    changed();
  }
  int mScreenReduction = 1;
  int mBackgroundQueue = 0;
  int mCacheInUse = 0;
  int mDisplayQueue = 0;
};

extern "C" {
// The current screen reduction of contone edits.
KERNEL_API extern int ctscrred;
}

KERNEL_API void ctdrec(ctdtyp* request, int firstRow, int firstColumn, int rows, int columns);
// Queue the passes of a read or a write of the request's region: full
// resolution (hires queue), then the map's screen reduction (screen queue),
// then a finish request in the hires queue.
KERNEL_API void ctdisrea(jobstr* job, ctdtyp* request);
KERNEL_API void ctdiswri(jobstr* job, ctdtyp* request);
KERNEL_API void CTApply(jobstr* job, ctdtyp* request, bool useMask, bool wholeMap, int beginFlag,
                        bool fullResolution);
KERNEL_API void ctbeg(jobstr* job, ctdtyp* request, int flag);
KERNEL_API void ctend(jobstr* job, int map);
// One idle step: one queued request, or one step of the background flush
// when both queues are empty. True when a request was taken off a queue.
KERNEL_API bool ctidl(bool all);
// Drain both queues (the screen queue) by idle steps, stopping on cancel.
KERNEL_API void ctqsync(bool all);
KERNEL_API void ctqsyncscr();
KERNEL_API bool ctScreenQueueIsEmpty();
KERNEL_API bool ctHiresQueueIsEmpty();
KERNEL_API bool ctQueueIsEmpty();
KERNEL_API int ctQueueCount(bool hires);
// The requests queued, for inspection: kind, reduction and region of each.
KERNEL_API void ctQueueVisit(bool hires, const std::function<void(const ctdtyp&)>& visit);
// Empties both queues without running them.
KERNEL_API void ctQueueClear();
// Takes the requests `which` answers true for off both queues without
// running them (a caller that stops waiting drops what it queued).
KERNEL_API void ctQueueDrop(const std::function<bool(const ctdtyp&)>& which);
KERNEL_API bool ctSetCurrentScreenReduction(jobstr* job, int reduction,
                                            const std::function<void()>& changed);
KERNEL_API int ctGetCurrentScreenReduction();
KERNEL_API void ctbegin(jobstr* job, void* object, int map, int, bool);
KERNEL_API void ctfinish(jobstr* job, int map, int);

// The rows of all channels of one queued tile. Owns nothing: its tables
// point into the request's tile block and its addresses into the tiles.
struct KERNEL_API ctiter {
  int channelCount;
  int channelsLeft;
  unsigned char* const* rowTable;
  unsigned char* const* rowEntry;
  const int* slots;
  const std::ptrdiff_t* preTable;
  std::ptrdiff_t opacityPre;
  std::ptrdiff_t maskPre;
  std::ptrdiff_t pre;
  const std::ptrdiff_t* revTable;
  std::ptrdiff_t opacityRev;
  std::ptrdiff_t maskRev;
  std::ptrdiff_t rev;
  int firstRow;
  int rowCount;
  int stride;
  int strideBack;
  int rowsLeft;
  int firstColumn;
  int columnCount;
  int columnNegative;
  int columnValue;
  unsigned char* row;
  unsigned char* opacity;
  unsigned char* mask;
  std::ptrdiff_t offset;  // of the current row in its tile

  void ctiinisvh(const ctdtyp* request);
  void ctiinivhs(const ctdtyp* request) { ctiinisvh(request); }
  void ctisini();
  void ctisnex();
  bool ctislas() const { return channelsLeft <= 0; }
  void ctisexi() { ctisini(); }
  void ctisbre() { ctisini(); }
  int ctiscur() const;
  int ctisep(unsigned char** rows) const;
  int ctipresep(unsigned char** preRows, unsigned char** rows) const;
  int ctirevpresep(unsigned char** revRows, unsigned char** preRows, unsigned char** rows) const;
  void ctivini() {}
  void ctivnex();
  bool ctivlas() const { return rowsLeft <= 0; }
  void ctivexi();
  void ctivbre() { rowsLeft = 0; }
  int ctivcur() const { return firstRow + rowCount - rowsLeft; }
  unsigned char* ctihbas() const { return row; }
  unsigned char* ctihprebas() const { return row ? row + pre : nullptr; }
  unsigned char* ctihrevbas() const { return row ? row + rev : nullptr; }
  unsigned char* ctihabas() const { return opacity; }
  unsigned char* ctihaprebas() const { return opacity ? opacity + opacityPre : nullptr; }
  unsigned char* ctiharevbas() const { return opacity ? opacity + opacityRev : nullptr; }
  unsigned char* ctihmbas() const { return mask; }
  unsigned char* ctihmprebas() const { return mask ? mask + maskPre : nullptr; }
  int ctihcou() const { return columnCount; }
};
