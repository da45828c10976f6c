/*
 * Keeps the pixels of contone tiles in a bounded memory pool and moves them to and from their
 * files. A maptile holds one tile's state, running action and lock, and maplruTyp orders the tiles
 * that own memory by use, so that mapmemche can release the oldest when the pool runs short.
 * MapTileReadSlow and maptilwri return pixels at once, or null when something is still missing;
 * the two Wait functions repeat the request until it succeeds, fails or is cancelled. A changed
 * tile is written first and gives up its memory once it is clean.
 */
#include "kernel/contone/tile_cache.h"

#include <kernel/contone/display_queue.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/element_rows.h>
#include <kernel/contone/ict_file.h>
#include <kernel/job/jobstr.h>

#include <genlib/message.h>
#include <syslib/datetime.h>
#include <syslib/debug.h>
#include <syslib/progress.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// One buffer for the whole process: the next debugFSA call overwrites the text that getstring
// hands out.
char gFsaText[256] = "";
char gTileIndexText[64] = "";

DetectEndlessLoop::SleepFunction& Sleeper() {
  static DetectEndlessLoop::SleepFunction sleep;
  return sleep;
}

// Rules for a tile's first state. The two flags exclude each other, notavail needs its flag, a
// constant tile takes neither, and swapin refuses notAvail. So mustsample with notAvail passes,
// while mustsample with noSample does not.
bool AllowedCombination(maptile::statetyp state, bool noSample, bool notAvail) {
  if (noSample && notAvail) return false;
  if (state == maptile::notavail && !notAvail) return false;
  if (state == maptile::mustsample && noSample) return false;
  if (state == maptile::consttil && (noSample || notAvail)) return false;
  if (state == maptile::swapin && notAvail) return false;
  return true;
}

}  // namespace

// ---- maptile ------------------------------------------------------------------------------

const char* maptile::StateName(int s) {
  static const char* const kNames[] = {"free",    "clean",      "dirty",    "swapin",
                                       "swapout", "mustsample", "notavail", "consttil"};
  return s >= 0 && s <= 7 ? kNames[s] : "unknown";
}

const char* maptile::ActionName(int a) {
  static const char* const kNames[] = {"idle", "copy", "read", "write"};
  return a >= 0 && a <= 3 ? kNames[a] : "unknown";
}

void maptile::debugFSA(const char* text) const {
  std::snprintf(gFsaText, sizeof gFsaText, "CtFSA %s. S = %d, A = %d, lock %d, %x", text,
                static_cast<int>(state), action, lock, static_cast<unsigned>(flags));
  QorSys::debugstring(gFsaText);
}

const char* maptile::getstring() { return gFsaText; }

// Claims a free, idle tile; a refused combination leaves it free. Flags are added to those already
// present, which is why freetil clears them.
bool maptile::usetil(statetyp s, bool noSample, bool notAvail) {
  if (!(state == free && action == idle)) {
    debugFSA("usetil: tile must be free");
    return false;
  }
  if (!AllowedCombination(s, noSample, notAvail)) {
    debugFSA("usetil: bad combination state/flags");
    state = free;
    return false;
  }
  state = s;
  action = idle;
  lock = 0;
  if (noSample) flags |= kNoSample;
  if (notAvail) flags |= kNotAvailAllowed;
  return true;
}

bool maptile::tilini(statetyp s, bool noSample, bool notAvail) {
  tilini();
  return usetil(s, noSample, notAvail);
}

void maptile::tilini() { *this = maptile(); }

bool maptile::freetil() {
  // A locked tile is in use: its number and memory stay until the last
  // unlock.
  if (action != idle || lock > 0) {
    debugFSA("freetil: cannot make free");
    return false;
  }
  // Memory and LRU entry stay with the tile: maptilall can take them over when it reuses the
  // number, or mapmemche can release them later.
  state = free;
  lock = 0;
  flags = 0;
  return true;
}

bool maptile::setstatedirty() {
  if (action != idle || (state != clean && state != mustsample)) {
    debugFSA("setstatedirty: cannot make dirty");
    return false;
  }
  state = dirty;
  return true;
}

bool maptile::setstatemustsample() {
  if (action != idle || (flags & kNoSample) || state == consttil) {
    debugFSA("setstatemustsample: cannot sample");
    return false;
  }
  state = mustsample;
  flags &= ~kSamplePending;
  return true;
}

// A running action must find its state unchanged, so the request is noted in kSamplePending and
// carried out by EndAction. A tile marked while it is written therefore ends as mustsample after
// stopwrite, not as clean.
bool maptile::marksample() {
  if ((flags & kNoSample) || state == consttil) {
    debugFSA("marksample: cannot mark for sample");
    return false;
  }
  if (action == idle) {
    state = mustsample;
  } else {
    flags |= kSamplePending;
  }
  return true;
}

bool maptile::setstatenotavail() {
  if (action != idle || !(flags & kNotAvailAllowed) || state == consttil) {
    debugFSA("setstatenotavail: cannot set state notavail");
    return false;
  }
  state = notavail;
  return true;
}

bool maptile::setstateswapin() {
  if (action != idle || state != swapout) {
    debugFSA("setstateswapin: cannot set state to swapin");
    return false;
  }
  state = swapin;
  return true;
}

// A dirty tile is refused because its changes would be lost with the memory, and a locked one
// because its holder still uses the pixels.
bool maptile::setstateswapout() {
  if (action != idle || state != clean || lock != 0) {
    debugFSA("setstateswapout: cannot swap out");
    return false;
  }
  state = swapout;
  return true;
}

// Each start function accepts one state: copy takes swapin, read takes swapout and write takes
// dirty. The state stays as it is during the action, and the matching stop function changes it.
bool maptile::startcopy() {
  if (action != idle || state != swapin) {
    debugFSA("startcopy: cannot copy");
    return false;
  }
  action = copy;
  return true;
}

bool maptile::startread() {
  if (action != idle || state != swapout) {
    debugFSA("startread: cannot read");
    return false;
  }
  action = read;
  return true;
}

bool maptile::startwrite() {
  if (action != idle || state != dirty) {
    debugFSA("startwrite: cannot write");
    return false;
  }
  action = write;
  return true;
}

namespace {

// The end of a running action: a sample request that came meanwhile wins.
void EndAction(maptile& t, maptile::statetyp done) {
  t.action = maptile::idle;
  if (t.flags & maptile::kSamplePending) {
    t.flags &= ~maptile::kSamplePending;
    t.state = maptile::mustsample;
  } else {
    t.state = done;
  }
}

}  // namespace

bool maptile::stopcopy(bool toClean) {
  if (action != copy) {
    debugFSA("stopcopy: not copying");
    return false;
  }
  EndAction(*this, toClean ? clean : dirty);
  return true;
}

bool maptile::stopread() {
  if (action != read) {
    debugFSA("stopread: not reading");
    return false;
  }
  EndAction(*this, clean);
  return true;
}

bool maptile::stopwrite() {
  if (action != write) {
    debugFSA("stopwrite: not writing");
    return false;
  }
  EndAction(*this, clean);
  return true;
}

// Drops the whole count in one go, however many locks were taken.
bool maptile::clearalllocks() {
  if (lock <= 0) {
    debugFSA("clearlock: not locked");
    return false;
  }
  lock = 0;
  return true;
}

// ---- TileArray, tilindtyp -------------------------------------------------------------

TileArray::TileArray() : mTiles(3) {
  for (maptile& t : mTiles) t.tilini(maptile::consttil, false, false);
  mTiles[1].memory.setTile1();
  mTiles[2].memory.setTile2();
  Sync();
}

TileArray::~TileArray() { clear(); }

void TileArray::clear() {
  for (size_t n = 3; n < mTiles.size(); ++n) {
    maptile& t = mTiles[n];
    // The entry has to go along with the tile, or mapmemche would follow it to a number that no
    // longer exists.
    if (t.lru) maplruTyp::instance().remove(t.lru);
    if (t.memory.hasmem()) t.memory.freemem();
  }
  if (mTiles.size() > 3) mTiles.resize(3);
  Sync();
}

// All or nothing: kMaxTileNumber is the highest number, so a table may hold one tile more than
// that, and a count beyond it changes nothing.
bool TileArray::grow(int count) {
  if (count < 0 || mTiles.size() + static_cast<size_t>(count) > kMaxTileNumber + 1U) return false;
  mTiles.resize(mTiles.size() + static_cast<size_t>(count));
  Sync();
  return true;
}

int TileArray::append() {
  if (mTiles.size() > kMaxTileNumber) return -1;
  mTiles.emplace_back();
  Sync();
  return static_cast<int>(mTiles.size()) - 1;
}

const char* tilindtyp::output() const {
  std::snprintf(gTileIndexText, sizeof gTileIndexText, "tilintyp(%d %d)", mFilnum, mTile);
  return gTileIndexText;
}

// ---- maplruTyp ----------------------------------------------------------------------------

maplruTyp* maplruTyp::sList = nullptr;
// Link 0 is the head of a ring: its `newer` is the oldest entry and its `older` the newest. After
// inserting 1 and then 2, the head's `newer` is 1, that of 1 is 2, that of 2 is 0, and the head's
// `older` is 2.
maplruTyp::Link maplruTyp::sLinks[maplruTyp::kMaxEntries + 1];

maplruTyp& maplruTyp::Create() {
  if (!sList) sList = new maplruTyp();  // lives until the process ends
  return *sList;
}

void maplruTyp::Report(const char* text) { QorSys::debugstring(text); }

void maplruTyp::clear() {
  mEntries.assign(1, Entry());
  std::fill_n(sLinks, kMaxEntries + 1, Link());
  mFreeHead = 0;
}

// Returns the entry's number, or 0 when the list is full; 0 can mean failure because it is the
// head. Removed numbers are reused first, and the new entry joins at the newest end.
uint16_t maplruTyp::insert(int kind, mapstr* owner, uint16_t extra, const tilindtyp& tile) {
  if (mFreeHead == 0) {
    // 16-bit numbers: a 65,536th entry would wrap to the head and corrupt
    // the list, so the list refuses it instead.
    if (mEntries.size() > kMaxEntries) {
      QorSys::debugstring("lru ins full");
      return 0;
    }
    mEntries.emplace_back();
    sLinks[mEntries.size() - 1] = Link();
    mFreeHead = static_cast<uint16_t>(mEntries.size() - 1);
  }
  const uint16_t n = mFreeHead;
  Entry& e = mEntries[n];
  Link& l = sLinks[n];
  mFreeHead = l.newer;
  l.kind = kind;
  e.owner = owner;
  e.extra = extra;
  e.tile = tile;
  l.newer = 0;
  l.older = sLinks[0].older;
  sLinks[l.older].newer = n;
  sLinks[0].older = n;
  SelfCheck("lru ins 0");
  return n;
}

void maplruTyp::remove(uint16_t n) {
  if (n == 0) {
    QorSys::debugstring("lru del 0");
    return;
  }
  if (!Valid(n) || sLinks[n].kind == 0) return;  // not in use: the free chain stays whole
  SelfCheck("lru del 1");
  // Unlinking needs the neighbours' numbers, so it comes before the links are reused for the free
  // chain.
  Unlink(n);
  mEntries[n].owner = nullptr;
  sLinks[n].kind = 0;
  sLinks[n].older = 0;
  sLinks[n].newer = mFreeHead;  // the free chain runs through the newer links
  mFreeHead = n;
  SelfCheck("lru del 2");
}

void maplruTyp::update(uint16_t n, const tilindtyp& tile) {
  if (Valid(n)) mEntries[n].tile = tile;
}

// Steps from the oldest entry to the newest: start with `number` 0, and 0 comes back at the end. A
// number outside the list also gives 0.
void maplruTyp::next(uint16_t& number, int& kind, mapstr*& owner, uint16_t& extra,
                     tilindtyp& tile) {
  number = number < mEntries.size() ? sLinks[number].newer : 0;
  const Entry& e = mEntries[number];
  kind = sLinks[number].kind;
  owner = e.owner;
  extra = e.extra;
  tile = e.tile;
  SelfCheck("lru nex 0");
}

// kLocked is a bit within the kind, so a locked entry matches none of the plain kinds in mapmemche
// and is passed over there.
int maplruTyp::lockcheck() {
  int count = 0;
  for (size_t i = 0; i < mEntries.size(); ++i) {
    if (sLinks[i].kind & kLocked) ++count;
  }
  if (count) QorGen::message(3, 1, "maplruTyp::lockcheck >> %d tiles still locked.", count);
  return count;
}

int maplruTyp::jobcheck(const mapstr* owner) {
  int count = 0;
  for (size_t i = 1; i < mEntries.size(); ++i) {
    if (sLinks[i].kind != 0 && mEntries[i].owner == owner) ++count;
  }
  if (count) QorGen::message(3, 1, "maplruTyp::jobcheck >> %d tiles not removed.", count);
  return count;
}

// The size bound ends the walk even if damaged links form a loop that misses the head.
std::vector<uint16_t> maplruTyp::Order() const {
  std::vector<uint16_t> order;
  for (uint16_t n = sLinks[0].newer; n != 0 && order.size() < mEntries.size();
       n = sLinks[n].newer) {
    order.push_back(n);
  }
  return order;
}

// ---- DetectEndlessLoop ------------------------------------------------------------------

DetectEndlessLoop::SleepFunction DetectEndlessLoop::SetSleep(SleepFunction sleep) {
  return std::exchange(Sleeper(), std::move(sleep));
}

// Sleeps and doubles the time for the next round: from 1 that is 1, 2, 4 up to 8192 ms, 14 sleeps
// or 16383 ms together. The next value, 16384, exceeds 10000, so the message is due, the time
// restarts at 1 and the result is false. A cancel gives false too; canceled() tells them apart.
bool DetectEndlessLoop::loop() {
  // A cancelled job's tile never comes: the wait gives up at once.
  if (QorSys::Progress::isCanceled()) {
    mCanceled = true;
    return false;
  }
  bool goOn = true;
  if (mWait > 10000) {
    if (mMessage) QorGen::message(4, 1, mMessage);
    mWait = 1;
    goOn = false;
  }
  if (Sleeper()) {
    Sleeper()(mWait);
  } else {
    QorSys::SleepMillis(static_cast<int>(mWait));
  }
  mWait *= 2;
  return goOn;
}

// ---- Tile operations ------------------------------------------------------------------

namespace {

// Gives a tile pool memory the way every holder does; false (reservation
// cancelled) when none can be had.
bool AttachMemory(mapstr* store, maptile& t, const tilindtyp& tile, int kind, bool needIdleFile) {
  TilePool& pool = TilePool::instance();
  pool.reserveTile();
  if (!mapmemche() || (needIdleFile && !tile.isfileidle())) {
    pool.cancelReservation();
    return false;
  }
  if (!t.memory.getmem()) {
    pool.cancelReservation();
    return false;
  }
  const uint16_t lru = maplruTyp::instance().insert(kind, store, 0, tile);
  if (lru == 0) {
    t.memory.freemem();
    return false;
  }
  t.lru = lru;
  return true;
}

void Release(maptile& t) {
  if (t.memory.hasmem()) t.memory.freemem();
  if (t.lru) maplruTyp::instance().remove(t.lru);
  // Cleared so that a later release does not remove an entry that has meanwhile gone to another
  // tile.
  t.lru = 0;
}

}  // namespace

// Claims a tile for a reduction level. A negative number means the file is full; constant tile 0
// means none could be had now and the caller may ask again.
tilindtyp maptilall(mapstr* store, int reduction) {
  tilindtyp tile = maptilalltyp(store, reduction);
  if (tile.gettilind() < 0) return tile;  // the file is full
  maptile* t = tile.getmaptile(false);
  if (!t) return tilindtyp::Constant(0);
  if (!t->memory.hasmem()) {
    TilePool& pool = TilePool::instance();
    pool.reserveTile();
    if (!mapmemche()) {
      pool.cancelReservation();
      // The entry stays free: the next search starts at it again instead of
      // appending another number for each retry.
      tile.getictfil()->NoteFreeTile(tile.gettilind());
      return tilindtyp::Constant(0);
    }
    if (t->memory.getmem()) {
      t->lru = maplruTyp::instance().insert(maplruTyp::kKindCurrent, store, 0, tile);
      if (t->lru == 0) t->memory.freemem();
    } else {
      pool.cancelReservation();
    }
  }
  if (!t->isfree()) {
    t->debugFSA("usetil: tile must be free");
  } else if (reduction <= 1) {
    // Tiles up to reduction 1 are barred from sampling; without memory they start as swapout, so
    // the first access requests a read. Reduction 4 has to be sampled, and the other levels may
    // also become notavail.
    t->usetil(t->memory.hasmem() ? maptile::clean : maptile::swapout, true, false);
  } else if (reduction == 4) {
    t->usetil(maptile::mustsample, false, false);
  } else {
    t->usetil(maptile::mustsample, false, true);
  }
  return tile;
}

// Null often means not yet, and the caller asks again. Clean, dirty and constant tiles give their
// pixels at once, swapped tiles request a read, and mustsample tiles are computed here.
unsigned char* MapTileReadSlow(mapstr* store, const tilindtyp& tile, int element, int position,
                               bool previous, int tableSet) {
  maptile* t = tile.getmaptile(previous);
  if (position < 0) {
    QorGen::message(4, 1, "maptilrea index < 0: image corrupt !");
    position = 0;
  }
  if (tile.gettilind() == 0) QorSys::debugstring("maptilrea 0");
  if (!t) return nullptr;
  mapasydontil(tile);
  if (!t->isidle()) return nullptr;
  switch (t->state) {
    case maptile::clean:
    case maptile::dirty:
    case maptile::consttil:
      maplruTyp::instance().touch(t->lru);
      return t->memory.getpoi();
    case maptile::swapin:
    case maptile::swapout:
      // A tile whose read failed is given up at once; the save's wait tries
      // it again.
      if (maptilfailed(tile, previous)) return nullptr;
      mapasyreatil(store, tile, previous);
      return nullptr;
    case maptile::notavail:
      // An idle tile becomes mustsample at once, so the next request samples it.
      t->marksample();
      return nullptr;
    case maptile::mustsample:
      if (!t->memory.hasmem() &&
          !AttachMemory(store, *t, tile,
                        previous ? maplruTyp::kKindPrevious : maplruTyp::kKindCurrent, true)) {
        return nullptr;
      }
      if (maptilsample(store, element, position, tableSet, t->memory.getpoi())) {
        // Sampled pixels exist only in memory, so the tile turns dirty and is written before that
        // memory goes. If sampling fails, it stays mustsample and the next request tries again.
        t->setstatedirty();
        return t->memory.getpoi();
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// Like the read, but for changing pixels: a clean tile turns dirty before its pointer goes out, so
// the change is written before the memory is released. Constant tiles give null.
unsigned char* maptilwri(mapstr* store, const tilindtyp& tile) {
  if (tile.gettilind() == 0) QorSys::debugstring("maptilwri 0");
  maptile* t = tile.getmaptile(false);
  if (!t) return nullptr;
  mapasydontil(tile);
  if (!t->isidle()) return nullptr;
  switch (t->state) {
    case maptile::clean:
      t->setstatedirty();
      maplruTyp::instance().touch(t->lru);
      return t->memory.getpoi();
    case maptile::dirty:
      maplruTyp::instance().touch(t->lru);
      return t->memory.getpoi();
    case maptile::swapin:
    case maptile::swapout:
      if (maptilfailed(tile)) return nullptr;
      mapasyreatil(store, tile, false);
      return nullptr;
    case maptile::mustsample:
      if (!t->memory.hasmem() && !AttachMemory(store, *t, tile, maplruTyp::kKindCurrent, false)) {
        return nullptr;
      }
      return t->memory.getpoi();
    case maptile::notavail:
      t->marksample();
      return nullptr;
    default:
      return nullptr;
  }
}

void maptilunlall(mapstr*, const tilindtyp& tile, bool previous, const char*) {
  maptile* t = tile.getmaptile(previous);
  if (!t) return;
  // The lock is held in two places, the tile and its LRU entry. Both must be cleared, or mapmemche
  // would go on passing over the entry.
  t->clearalllocks();
  maplruTyp::instance().unlock(t->lru);
}

bool maptilislocked(mapstr*, const tilindtyp& tile, bool previous) {
  const maptile* t = tile.getmaptile(previous);
  return t && t->islocked();
}

// Returns 1 when the tile holds no memory afterwards and 0 when it has to stay for now. A dirty
// tile takes two rounds: this call requests the write, and a later one finds the tile clean and
// releases it.
int maptilfre(mapstr*, const tilindtyp& tile, bool previous) {
  mapasydontil(tile);
  maptile* t = tile.getmaptile(previous);
  // A locked tile's memory is in use whatever its state; a gathered tile's
  // pixels may not be on disk yet.
  if (!t || !t->isidle() || t->lock != 0 || (t->flags & maptile::kGathered)) return 0;
  switch (t->state) {
    case maptile::swapout:
    case maptile::swapin:
    case maptile::free:
    case maptile::notavail:
      if (t->memory.hasmem()) Release(*t);
      return 1;
    case maptile::clean:
      t->setstateswapout();
      Release(*t);
      return 1;
    case maptile::dirty:
      if (t->lock == 0) mapasywritil(tile);
      return 0;
    default:
      return 0;
  }
}

// `map` and `index` come from the LRU entry's `extra` and tile number, so they are checked against
// the present tables before use.
void maprgbdeatil(mapstr* store, int map, int index) {
  if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return;
  Map::Data& d = store->maps[static_cast<size_t>(map)];
  if (!d.rgbTiles || !d.rgbLruEntries || index < 0 || index >= d.rgbTileCount) return;
  tilepoi& p = d.rgbTiles[index];
  if (p.isRgbChe()) {
    QorSys::debugstring("maprgbdeatil maprgche");
    return;
  }
  TilePool::instance().putTile(p.getpoi());
  if (d.rgbLruEntries[index]) maplruTyp::instance().remove(d.rgbLruEntries[index]);
  p.setRgbChe();
  d.rgbLruEntries[index] = 0;
}

// Releases tiles from the oldest on until the pool needs none. The answer 0 means the list ended
// first; writes requested on the way may let a later call succeed. A cancel gives 1 although
// memory may still be short, so callers check getmem too.
int mapmemche() {
  TilePool& pool = TilePool::instance();
  if (!pool.needTile()) return 1;
  maplruTyp& lru = maplruTyp::instance();
  uint16_t current = 0;
  int kind = 0;
  mapstr* owner = nullptr;
  uint16_t extra = 0;
  tilindtyp tile;
  lru.next(current, kind, owner, extra, tile);
  while (pool.needTile()) {
    if (QorSys::Progress::isCanceled()) return 1;
    if (current == 0) return 0;
    uint16_t following = current;
    int nextKind = 0;
    mapstr* nextOwner = nullptr;
    uint16_t nextExtra = 0;
    tilindtyp nextTile;
    // The follower is fetched before the current entry is freed, because remove reuses its `newer`
    // link for the free chain: with free head 2, the walk would continue at unused entry 2.
    lru.next(following, nextKind, nextOwner, nextExtra, nextTile);
    switch (kind) {
      case maplruTyp::kKindCurrent:
        maptilfre(owner, tile, false);
        break;
      case maplruTyp::kKindRgb:
        maprgbdeatil(owner, extra, tile.gettilind());
        break;
      case maplruTyp::kKindPrevious:
        maptilfre(owner, tile, true);
        break;
      default:
        break;  // other kinds and locked entries stay
    }
    current = following;
    kind = nextKind;
    owner = nextOwner;
    extra = nextExtra;
    tile = nextTile;
  }
  return 1;
}

// Returns 1 when nothing is left to do, a missing tile included, and 0 when the caller has to ask
// again. A dirty tile thus needs at least one more call after its write is requested.
int maptilcle(mapstr* store, const tilindtyp& tile) {
  mapasydontil(tile);
  maptile* t = tile.getmaptile(false);
  if (!t) return 1;
  if (t->isidle()) {
    switch (t->state) {
      case maptile::clean:
      case maptile::swapout:
      case maptile::free:
      case maptile::consttil:
      case maptile::notavail:
        return 1;
      default:
        break;
    }
  }
  if (t->isswapin()) mapasyreatil(store, tile, false);
  if (t->isdirty()) mapasywritil(tile);
  return 0;
}

// Returns 1 when done and 0 when the caller must ask again. Constant tiles count as done and are
// left alone; for others NoteFreeTile offers the number for reuse.
int maptildea(mapstr*, const tilindtyp& tile) {
  mapasydontil(tile);
  if (tile.gettilind() >= 0 && tile.gettilind() <= 2) return 1;
  maptile* t = tile.getmaptile(false);
  if (!t) return 1;
  // A locked tile is freed once its holder has unlocked it: the caller asks
  // again.
  if (!t->isidle() || t->islocked()) return 0;
  if (t->state != maptile::free) t->freetil();
  tile.getictfil()->NoteFreeTile(tile.gettilind());
  return 1;
}

// The pool may grant another size than requested, so the granted one is stored before mapmemche
// releases what exceeds it.
void mapmemupd() {
  const int granted = TilePool::instance().setMaxSize(mapGetContoneCacheSize());
  mapSetContoneCacheSize(granted);
  mapmemche();
}

void mapmemuseupd() {
  TilePool& pool = TilePool::instance();
  // Sizes are counted in units of 16 tiles, rounded up: 16 tiles make 1 and 17 make 2.
  ContoneManager::Instance().SetCTCacheInUse((pool.getTilesUsed() + 15) / 16);
  const int limit = (pool.getMaxTiles() + 15) / 16;
  if (limit != mapGetContoneCacheSize()) StoreContoneCacheSize(limit);
}

// Stops at the job's first locked tile, so one report can stand for several locks. The lockcheck
// that follows covers the whole list, whatever the job.
void maplocche(jobstr* job) {
  mapstr* store = mapGetStore(job);
  if (store) {
    bool reported = false;
    for (size_t f = 0; f < store->ictFiles.size() && !reported; ++f) {
      TileArray& table = store->ictFiles[f]->tiltab;
      for (int n = 0; n < table.size(); ++n) {
        maptile* t = table.get(n);
        if (t->lock > 0) {
          char text[64];
          std::snprintf(text, sizeof text, "maplocche: tile %d must be unlocked", n);
          t->debugFSA(text);
          reported = true;
          break;
        }
      }
    }
  }
  maplruTyp::instance().lockcheck();
}

// Works on one file per call and moves on when that file reports true. With three files the cursor
// runs 0, 1, 2, 3, and the next call turns 3 back into 0.
void maptilflu(jobstr* job) {
  mapstr* store = mapGetStore(job);
  if (!store) return;
  if (store->flushCursor < 0 || static_cast<size_t>(store->flushCursor) >= store->ictFiles.size()) {
    store->flushCursor = 0;
  }
  if (store->ictFiles.size() > 0) {
    IctFileType* file = store->ictFiles[static_cast<size_t>(store->flushCursor)];
    if (file->maptilflu(store)) ++store->flushCursor;
  }
  mapmemuseupd();
}

bool maptilfailed(const tilindtyp& tile, bool previous) {
  IctFileType* file = tile.getictfil();
  if (!file) return false;
  return (previous ? file->failedPrevious : file->failed).count(tile.gettilind()) != 0;
}

namespace {

// Asks for the pixels until they come, the tile's read fails or the user
// cancels; the file is polled once before each sleep so that a transfer that
// has already ended costs no sleep.
template <typename Ask>
unsigned char* WaitForTile(const tilindtyp& tile, bool previous, const char* message, Ask ask) {
  DetectEndlessLoop guard(message);
  for (;;) {
    if (unsigned char* pixels = ask()) return pixels;
    if (maptilfailed(tile, previous)) return nullptr;
    mapasydontil(tile);
    if (unsigned char* pixels = ask()) return pixels;
    if (maptilfailed(tile, previous)) return nullptr;
    // loop also returns false when its time limit passes, but the wait then goes on after the
    // message; here only a cancel ends it.
    if (!guard.loop() && guard.canceled()) return nullptr;
  }
}

}  // namespace

// Null means that the read failed or the user cancelled. The whole request is repeated in each
// round, because the tile's state can change in between.
unsigned char* MapTileReadWait(mapstr* store, const tilindtyp& tile, int element, int position,
                               bool previous, int tableSet, const char* message) {
  return WaitForTile(tile, previous, message, [&] {
    return maptilrea(store, tile, element, position, previous, tableSet);
  });
}

unsigned char* MapTileWriteWait(mapstr* store, const tilindtyp& tile, const char* message) {
  return WaitForTile(tile, false, message, [&] { return maptilwri(store, tile); });
}
