/*
 * Keeps the pixels of contone elements as fixed-size tiles in a file. Each element's tables hold
 * tile numbers, and a tile table per file records for each number whether its pixels are in
 * memory, in the current file or in the one before it. Opening walks an info stream, a chain of
 * blocks from block 2 on, and fills these tables; saving brings the tiles to disk first and then
 * writes the stream. One tile transfer at a time runs per file object, so code that needs the next
 * one first waits. Switching files renumbers the tiles and leaves those still on disk to be copied
 * later.
 */
#include "kernel/contone/ict_file.h"

#include <kernel/contone/display_queue.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/ct_file.h>
#include <kernel/contone/element_rows.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/job_file.h>

#include <genlib/message.h>
#include <sysio/fil_async.h>
#include <sysio/file_error.h>
#include <syslib/datetime.h>
#include <syslib/debug.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The last two bytes of a block hold the number of the next block, high byte first; 0 ends the
// chain.
constexpr int kInfoBytes = kTileBytes - 2;  // stream bytes of one info block
// The stream is read high byte first, so 0x63, the letter c, is the first byte in the file.
constexpr uint32_t kIctMagic = 0x63746465;     // "ctde"
constexpr uint32_t kIctVersion1 = 0x6E6F6F31;  // "noo1"
constexpr uint32_t kIctVersion2 = 0x6E6F6F32;  // "noo2"
constexpr long kSaveCacheBytes = 1048576;
// The expected channel count of a job file that did not store it.
constexpr uint16_t kExpectedUnknown = 0xFFFF;

// Numbers 0, 1 and 2 have no tile of their own in the file, so block 2, where the info stream
// starts, lies at offset 0 and tile 3 at kTileBytes.
long TileOffset(int number) { return static_cast<long>(number - 2) * kTileBytes; }

std::string NameOf(const QorSys::filref& ref) { return ref.getFullPathAsUtf8(); }

void ShowIctError(const char* text) { QorGen::message(4, 1, text); }

template <QorGen::PrintfArgument... Args>
void ShowIctError(const char* format, Args... args) {
  QorGen::message(4, 1, format, args...);
}

void ShowTableFull() { ShowIctError("The contone tile file is full: it holds at most 65,534 tiles"); }

// Adds in 64 bits so that a size near INT_MAX does not overflow: 256 rows by 256 give 1, 257 give
// 2. The divisor must be positive.
int IctCeilDiv(int64_t a, int64_t b) { return static_cast<int>((a + b - 1) / b); }

// Whether the valid area of a tile holds one value, 0 or 255; that value's
// tile number (1 or 2), else 0.
int ConstantTileNumber(const unsigned char* pixels, int rows, int columns) {
  if (rows <= 0 || columns <= 0) return 0;
  // The first pixel settles which value is possible, so a tile that starts with another value is
  // rejected without a scan.
  const unsigned char first = pixels[0];
  if (first != 0 && first != 255) return 0;
  for (int y = 0; y < rows; ++y) {
    // Rows lie 256 bytes apart even where fewer columns are valid. Pixels outside the valid area
    // are not looked at, so leftovers there cannot hide a constant tile.
    const unsigned char* row = pixels + y * 256;
    for (int x = 0; x < columns; ++x) {
      if (row[x] != first) return 0;
    }
  }
  return first == 0 ? 1 : 2;
}

}  // namespace

// ---- fildellisttyp -------------------------------------------------------------------

fildellisttyp::~fildellisttyp() { DeleteAllFiles(); }

// Empty references and duplicates are refused, so one erase in DeleteFile takes a file off the
// list completely.
void fildellisttyp::AddFile(const QorSys::filref& ref) {
  if (!ref.isEmpty() && !InList(ref)) mFiles.push_back(ref);
}

bool fildellisttyp::InList(const QorSys::filref& ref) const {
  return std::find(mFiles.begin(), mFiles.end(), ref) != mFiles.end();
}

// An entry goes when the file was deleted or no longer exists. If deletion fails and the file is
// still there, it stays listed and DeleteAllFiles can try again.
void fildellisttyp::DeleteFile(const QorSys::filref& ref) {
  auto it = std::find(mFiles.begin(), mFiles.end(), ref);
  if (it == mFiles.end()) return;
  if (QorSys::fildel(ref) == 0 || !QorSys::filexist(ref)) mFiles.erase(it);
}

void fildellisttyp::DeleteAllFiles() {
  if (mFiles.empty()) return;
  // The sync comes before the first deletion; an empty list has returned without it.
  ctqsync(true);
  // Runs from the back because erase shifts the entries behind it: with three files, erasing index
  // 1 moves only the old index 2, which has been handled.
  for (size_t i = mFiles.size(); i-- > 0;) {
    if (QorSys::fildel(mFiles[i]) == 0 || !QorSys::filexist(mFiles[i])) {
      mFiles.erase(mFiles.begin() + static_cast<long>(i));
    }
  }
}

// ---- IctFileType: basics -----------------------------------------------------------

IctFileType::IctFileType(int number) : filnum(number) {}

IctFileType::~IctFileType() = default;

// Resets the state only; it neither closes handles nor clears the tile tables.
void IctFileType::ini(int number) {
  filnum = number;
  // asyope is -1 while no file is open, 0 when a transfer may start, 1 while one runs for the
  // current table and 2 while one runs for the previous-file table.
  asyope = -1;
  errsho = 0;
  wriok = 0;
  flucur = 0;
}

// A null store or an empty reference counts as not listed, so callers can pass mPreviousRef before
// there has been a previous file.
bool IctFileType::OnDeleteList(mapstr* store, const QorSys::filref& ref) {
  return store && !ref.isEmpty() && store->deleteList.InList(ref);
}

// Shows the first transfer error only; errsho silences the rest until ini, mapfilclo or mapfilnew
// clears it.
void IctFileType::ShowLayerError(QorSys::fil& handle) {
  if (errsho) return;
  QorGen::message(3, 1, QorSys::GetFileErrorMessage(&handle).c_str());
  errsho = 1;
}

// On false the caller's reference is left as it was.
bool IctFileType::getfilref(QorSys::filref& ref) const {
  if (!tilfil.IsOpen() || mCurrentRef.isEmpty()) return false;
  ref = mCurrentRef;
  return true;
}

// The gathering ends first because it waits for the running transfer and writes the cached tiles
// through this handle. The tables and asyope stay, so ReopenFile can carry on with the same tile
// numbers.
void IctFileType::OnlyCloseFile() {
  EndGathering();
  tilfil.Close();
}

// The tile table is not touched, so the file given here must hold the same tiles at the same
// offsets as the one that was closed. mCurrentRef changes only when the open succeeds.
int IctFileType::ReopenFile(const QorSys::filref& ref) {
  if (QorSys::filasyope(&tilfil, ref, true) != 0) {
    ShowIctError("Repen ct file failed");
    return -1;
  }
  mCurrentRef = ref;
  return 0;
}

// mCacheOn decides whether mapasywri marks the tiles it writes as gathered, so it is set only when
// a cache of some size really began.
int IctFileType::fileAsyncCacheBegin(long size) {
  const int rc = QorSys::filasycacbeg(&tilfil, size);
  mCacheOn = rc == 0 && size > 0;
  return rc;
}

void IctFileType::mapfilclo() {
  // What the cache gathered is written (or its tiles are dirty again) before
  // the handle goes.
  EndGathering();
  // From here mapasyrea and mapasywri return at once, since both need asyope to be 0.
  asyope = -1;
  errsho = 0;
  flucur = 0;
  tilfil.Close();
  tilfilpre.Close();
  tilfilrev.Close();
  wriok = 0;
  mPending = nullptr;
}

// True while some tile's pixels still have to be copied from the previous file, which therefore
// must stay open.
bool IctFileType::AnySwapin() {
  for (int n = 3; n < tiltab.size(); ++n) {
    if (tiltab.at(n).state == maptile::swapin) return true;
  }
  return false;
}

// Hands out a number without marking it used; the caller does that. The hint already moves past
// it, so the next call gives another one: with 3 and 4 in use and 5 free, this returns 5 and sets
// the hint to 6.
tilindtyp IctFileType::getfreetile() {
  // Every tile below the hint is in use, so a table that only grows costs one
  // step per new tile instead of a walk over the whole table.
  for (int n = std::max(freeHint, 3); n < tiltab.size(); ++n) {
    if (tiltab.get(n)->isfree()) {
      freeHint = n + 1;
      return tilindtyp(filnum, this, n);
    }
  }
  // No free entry is left, so the table grows by one; a negative result means it has reached its
  // limit.
  const int n = tiltab.append();
  if (n < 0) {
    // Shown once until a number is given back.
    if (!mFullShown) ShowTableFull();
    mFullShown = true;
    // Number -1 tells the caller there is no tile, which a test for numbers below 3 catches.
    return tilindtyp(filnum, this, -1);
  }
  freeHint = n + 1;
  return tilindtyp(filnum, this, n);
}

// Waits first, because a tile with a transfer running is not idle and would be refused.
void IctFileType::setnotavail() {
  mapasywai();
  for (int n = 3; n < tiltab.size(); ++n) {
    maptile* t = tiltab.get(n);
    if (t->isfree()) continue;
    // Only idle tiles flagged for it may lose their pixels; constant tiles, and those without the
    // flag, keep their state and are reported to the debug trace.
    if (t->isidle() && (t->flags & maptile::kNotAvailAllowed) && t->state != maptile::consttil) {
      t->state = maptile::notavail;
    } else {
      t->debugFSA("setstatenotavail: cannot set state notavail");
    }
  }
}

// Does one step of a round over the table per call. With a table of size 5 the calls treat tile 3,
// then tile 4, and the third returns true and starts over without treating a tile.
bool IctFileType::maptilflu(mapstr* store) {
  if (flucur < 3) flucur = 3;
  if (flucur >= tiltab.size()) {
    flucur = 3;
    return true;
  }
  maptilcle(store, tilindtyp(filnum, this, flucur));
  ++flucur;
  return false;
}

// ---- Asynchronous tile operations ----------------------------------------------------

QorSys::fil* IctFileType::PreviousTableFile() {
  // Null when the read handle for the opened file is missing; mapasyrea then records a failed
  // read.
  return tilfilrev.IsOpen() ? &tilfilrev : nullptr;
}

// The mark in the failed set is what a later wait looks at; mapfilwai retries the marked tiles of
// the current table. The message appears once until mapfilwai clears mReadErrorShown.
void IctFileType::ReadFailed(int number, bool previous, const char* text) {
  (previous ? failedPrevious : failed).insert(number);
  if (const maptile* t = (previous ? tiltabpre : tiltab).get(number)) t->debugFSA(text);
  if (!mReadErrorShown) ShowIctError(text);
  mReadErrorShown = true;
}

// Starts the read of one tile and returns without waiting; mapasydon or mapasywai finishes it
// through Complete. It reports nothing to the caller when it could not start.
void IctFileType::mapasyrea(mapstr* store, int number, bool previous) {
  if (asyope != 0) return;  // an operation runs, or no file is open
  TileArray& table = previous ? tiltabpre : tiltab;
  maptile* t = table.get(number);
  if (!t || number < 3) return;
  // Every block comes from the file its number belongs to: the previous-file
  // table's numbers from the file they were read from, a current tile still
  // in `swapin` from `tilfilpre` at its previous number, any other current
  // tile from `tilfil`.
  QorSys::fil* handle = nullptr;
  int block = number;
  bool copy = false;
  // Both states of the previous-file table read the same block of the same file; they differ only
  // in whether the transfer completes as a copy or as a read.
  if (previous && (t->isswapin() || t->isswapout())) {
    handle = PreviousTableFile();
    copy = t->isswapin();
  } else if (!previous && t->isswapin()) {
    handle = tilfilpre.IsOpen() ? &tilfilpre : nullptr;
    // A tile waiting to be copied has one number in this table and another in the file it comes
    // from: tile 12 with previousNumber 5 is read from block 5.
    block = t->previousNumber;
    copy = true;
  } else if (!previous && t->isswapout()) {
    handle = &tilfil;
  } else {
    t->debugFSA("startread: cannot read");
    return;
  }
  const char* failure = previous || copy ? "Cannot read tilfilpre" : "Cannot read tilfil";
  // A block below 3 is no tile, for instance a tile in swapin whose previousNumber is 0, so there
  // is nothing to read.
  if (!handle || block < 3) {
    ReadFailed(number, previous, failure);
    return;
  }
  if (!t->memory.hasmem()) {
    TilePool& pool = TilePool::instance();
    // A tile is reserved before memory is looked for, and each exit up to a successful getmem
    // gives the reservation back.
    pool.reserveTile();
    // asyope is tested a second time: a transfer begun in the meantime still needs asytil and
    // mPending, which are set anew below.
    if (!mapmemche() || asyope != 0) {
      pool.cancelReservation();
      return;
    }
    if (!t->memory.getmem()) {
      pool.cancelReservation();
      return;
    }
    t->lru =
        maplruTyp::instance().insert(previous ? maplruTyp::kKindPrevious : maplruTyp::kKindCurrent,
                                     store, 0, tilindtyp(filnum, this, number));
    // Without a list entry the memory could not be found for reuse, so it is given back and the
    // read is left for another call.
    if (t->lru == 0) {
      t->memory.freemem();
      return;
    }
  }
  maplruTyp::instance().touch(t->lru);
  // The action set here decides in Complete whether stopcopy or stopread finishes the tile.
  if (copy) {
    t->startcopy();
  } else {
    t->startread();
  }
  // The value 2 makes Complete look up asytil in the previous-file table; with 1 it would finish
  // the tile of the same number in the current table.
  asyope = previous ? 2 : 1;
  asytil = number;
  mPending = handle;
  if (QorSys::filasyrea(handle, TileOffset(block), t->memory.getpoi(), kTileBytes) != 0) {
    // Nothing started: the tile stays where it was instead of passing for
    // read with whatever the buffer held.
    t->action = maptile::idle;
    asyope = 0;
    mPending = nullptr;
    ReadFailed(number, previous, failure);
  }
}

// Does nothing when a transfer runs, the file is not writable, the tile has no memory or
// startwrite refuses, so a caller cannot take its return as a sign that the tile was written.
void IctFileType::mapasywri(int number) {
  if (asyope != 0 || !wriok) return;
  maptile* t = tiltab.get(number);
  if (!t || number < 3 || !t->memory.hasmem()) return;
  if (!t->startwrite()) return;
  asyope = 1;
  asytil = number;
  mPending = &tilfil;
  const int rc = QorSys::filasywri(&tilfil, TileOffset(number), t->memory.getpoi(), kTileBytes);
  if (rc != 0) {
    ShowIctError("Cannot write tilfil %d", rc);
    t->action = maptile::idle;  // still dirty: its pixels are not on disk
    asyope = 0;
    mPending = nullptr;
    // Remembered until mapfilwai or mapfilsav resets it, so that their result tells of a failure
    // that happened in between.
    writeFailed = true;
    // The cache may have failed to write what it gathered before.
    RestoreGathered();
    return;
  }
  if (mCacheOn) {
    // Its bytes are only in the cache: it keeps its memory until the cache
    // has written them.
    t->flags |= maptile::kGathered;
    mGathered.push_back(number);
  }
}

// Makes gathered tiles dirty again when the cache could not write them, so that a later pass
// writes them once more. Entries whose flag is already gone are skipped, and only clean tiles
// change state.
void IctFileType::RestoreGathered() {
  for (int n : mGathered) {
    maptile* g = tiltab.get(n);
    if (!g || !(g->flags & maptile::kGathered)) continue;
    g->flags &= ~maptile::kGathered;
    if (g->isclean()) g->state = maptile::dirty;
  }
  mGathered.clear();
}

// Returns true when no cache was on or when it was written out. On failure the gathered tiles are
// dirty again and writeFailed is set.
bool IctFileType::EndGathering() {
  // The running write may still add to the cache, so it has to finish before the cache ends.
  mapasywai();
  if (!mCacheOn) return true;
  mCacheOn = false;
  if (QorSys::filasycacend(&tilfil) != 0) {
    writeFailed = true;
    RestoreGathered();
    return false;
  }
  // The bytes are now in the file, so these tiles no longer have to keep their memory.
  for (int n : mGathered) {
    if (maptile* g = tiltab.get(n)) g->flags &= ~maptile::kGathered;
  }
  mGathered.clear();
  return true;
}

void IctFileType::Complete(int rc) {
  // Taken before asyope is reset, which would lose which table asytil belongs to.
  const bool previous = asyope == 2;
  maptile* t = previous ? tiltabpre.get(asytil) : tiltab.get(asytil);
  // Reset ahead of the early return below: mapasywai loops while asyope is at least 1 and would
  // not end if a missing tile left it set.
  asyope = 0;
  mPending = nullptr;
  if (!t) return;
  if (rc < 0) {
    // A failed transfer does not complete like a good one: a read or copy
    // leaves the tile where it was (its buffer holds nothing valid) and marks
    // it failed so that waits for it give up; a write leaves it dirty so its
    // pixels are not dropped, and the save that waits for it fails.
    const bool writing = t->iswriting();
    // The kind of transfer is read before the action goes back to idle.
    const bool copying = t->iscopying();
    t->action = maptile::idle;
    if (writing) {
      writeFailed = true;
      // Writes gathered before this one may be what failed: they are dirty
      // again.
      RestoreGathered();
    } else {
      ReadFailed(asytil, previous,
                 previous || copying ? "Cannot read tilfilpre" : "Cannot read tilfil");
    }
    return;
  }
  (previous ? failedPrevious : failed).erase(asytil);
  if (t->iscopying()) {
    t->stopcopy(previous);
  } else if (t->isreading()) {
    t->stopread();
  } else if (t->iswriting()) {
    t->stopwrite();
  }
}

// Polls without blocking: 0 means still running, a negative value failed, a positive one done.
void IctFileType::mapasydon() {
  if (asyope < 1) return;
  QorSys::fil& handle = mPending ? *mPending : tilfil;
  const int rc = QorSys::filasydon(&handle);
  if (rc == 0) return;
  if (rc < 0) ShowLayerError(handle);
  Complete(rc);
}

// On return no tile transfer is running: Complete resets asyope in each round, also after a
// failure. With no file open asyope is -1 and the loop is not entered.
void IctFileType::mapasywai() {
  while (asyope >= 1) {
    QorSys::fil& handle = mPending ? *mPending : tilfil;
    const int rc = QorSys::FilAsyncWait(&handle);
    if (rc < 0) ShowLayerError(handle);
    Complete(rc < 0 ? -1 : 1);
  }
}

// ---- Info stream -----------------------------------------------------------------------

bool IctFileType::ReadInfoBlock(int block, unsigned char* buffer) {
  // A chain that comes back to a block, or a block outside the file, is
  // damage: the stream would never end or would be made up.
  if (block < 2 || static_cast<size_t>(block) >= mInfoSeen.size() || mInfoSeen[block] ||
      TileOffset(block) >= QorSys::filgeteof(&tilfil)) {
    mInfoDamaged = true;
    return false;
  }
  // Marked before the read, so a link back to this block, even from itself, is caught.
  mInfoSeen[block] = true;
  if (QorSys::filasyrea(&tilfil, TileOffset(block), buffer, kTileBytes) != 0) {
    ShowIctError("Cannot read tilfil");
    mInfoDamaged = true;
    return false;
  }
  if (QorSys::FilAsyncWait(&tilfil) < 0) {
    // A last block cut short by the end of the file reads as zeros.
    if (tilfil.GetErrorCode() != QorSys::kFilErrEOF) {
      ShowIctError("Cannot read tilfil");
      mInfoDamaged = true;
      return false;
    }
    // Cleared so that mapfilerr does not report this expected end of file as an error of the job's
    // file.
    QorSys::ClearFileError(&tilfil);
  }
  return true;
}

// Damage is sticky: from then on each call returns 0. Callers can therefore read several values
// and test mInfoDamaged once, as long as they do so before using a value as a size or number.
int IctFileType::mapinfrea8() {
  if (mInfoDamaged || !infbuf) return 0;
  // The link is followed only when another byte is wanted, so a stream that ends exactly at the
  // end of a block is no damage.
  if (infcur >= infend) {
    // Link bytes 0x01 and 0x02 give block 258.
    const int link = (infbuf[kInfoBytes] << 8) | infbuf[kInfoBytes + 1];
    if (link == 0 || !ReadInfoBlock(link, infbuf.get())) {
      mInfoDamaged = true;  // the stream ends before its records
      return 0;
    }
    // infend stays valid because the next block is read into the same buffer.
    infcur = infbuf.get();
  }
  // Counts stream bytes so that the room left, mInfoLimit - mInfoRead, can bound sizes taken from
  // the stream.
  ++mInfoRead;
  return *infcur++;
}

int IctFileType::mapinfrea16() {
  // Read in a statement of its own because the order of two calls within one expression is not
  // fixed, and the high byte comes first.
  const int high = mapinfrea8();
  return (high << 8) | mapinfrea8();
}

uint32_t IctFileType::mapinfrea32() {
  const uint32_t high = static_cast<uint32_t>(mapinfrea16());
  return (high << 16) | static_cast<uint32_t>(mapinfrea16());
}

// Room for one byte is kept open in the buffer: as soon as a block fills up, it is linked, written
// and replaced, even if nothing more follows.
bool IctFileType::mapinfwri8(int value) {
  if (mInfoFull || !infbuf) return false;
  *infcur++ = static_cast<unsigned char>(value);
  if (infcur < infend) return true;
  // The block is full: it links to a block no tile uses, which stays taken
  // until the next switch so that no new tile overwrites it.
  int next = -1;
  // The search starts behind the current block, so block numbers rise along the chain.
  for (int n = std::max(infblk + 1, 3); n < tiltab.size(); ++n) {
    if (tiltab.get(n)->isfree()) {
      next = n;
      break;
    }
  }
  if (next < 0) next = tiltab.append();
  if (next < 0) {
    ShowTableFull();
    // Stays set for the rest of the save, so mapfilsav can ignore the results of single writes and
    // test this once at the end.
    mInfoFull = true;
    return false;
  }
  tiltab.get(next)->usetil(maptile::consttil, false, false);
  infbuf[kInfoBytes] = static_cast<unsigned char>(next >> 8);
  infbuf[kInfoBytes + 1] = static_cast<unsigned char>(next);
  // Waits for the block written before this one: its buffer is infnex, which is about to be
  // filled.
  if (QorSys::FilAsyncWait(&tilfil) < 0) writeFailed = true;
  const int rc = QorSys::filasywri(&tilfil, TileOffset(infblk), infbuf.get(), kTileBytes);
  if (rc != 0) {
    ShowIctError("Cannot write tilfil %d", rc);
    writeFailed = true;
  }
  infblk = next;
  // The block just handed over must not change while its write runs, so the stream goes on in the
  // other buffer.
  std::swap(infbuf, infnex);
  infcur = infbuf.get();
  infend = infcur + kInfoBytes;
  return true;
}

// The result of the second byte is enough: if the first one fills the table, mInfoFull makes the
// second fail too. The value 0x0102 is stored as 0x01, 0x02.
bool IctFileType::mapinfwri16(int value) {
  mapinfwri8((value >> 8) & 0xFF);
  return mapinfwri8(value & 0xFF);
}

bool IctFileType::mapinfwri32(uint32_t value) {
  mapinfwri16(static_cast<int>(value >> 16));
  return mapinfwri16(static_cast<int>(value & 0xFFFF));
}

// With infbuf null the stream functions do nothing, so late calls cannot reach freed memory.
void IctFileType::FreeInfoBuffers() {
  infbuf.reset();
  infnex.reset();
  infcur = infend = nullptr;
}

// ---- Opening -----------------------------------------------------------------------

int IctFileType::mapinfope(mapstr* store, const QorSys::filref& ref, bool lowResolution,
                           int& version) {
  // Stays -1 for the caller unless the header is accepted.
  version = -1;
  const std::string name = NameOf(ref);
  if (QorSys::filasyope(&tilfil, ref, false) != 0) {
    ShowIctError("Open ct file failed");
    return -1;
  }
  mCurrentRef = ref;
  unsigned char head[8] = {};
  // The first eight bytes are read on their own because they decide the layout, before any block
  // of the current size can be read.
  const bool headRead =
      QorSys::filasyrea(&tilfil, 0, head, 8) == 0 && QorSys::FilAsyncWait(&tilfil) > 0;
  const bool legal = headRead && std::memcmp(head, "ctde", 4) == 0;
  if (legal && std::memcmp(head + 4, "noo1", 4) == 0) {
    // The older layout of 128-pixel tiles: converted into a temporary file
    // of the current layout, which is opened instead.
    tilfil.Close();
    QorSys::fil source;
    QorSys::fil target;
    int converted = -1;
    if (QorSys::filope(&source, nullptr, ref) == 0) {
      converted = ctconvertfile(&source, &target, 128, 256, lowResolution);
    }
    source.Close();
    QorSys::filref temporary;
    // The reference is taken while the target is still open; its file is opened again below by
    // that reference.
    if (target.IsOpen()) QorSys::filrefnew(&temporary, &target);
    target.Close();
    // Listed before the result of the conversion is tested, so a file left by a failed conversion
    // is deleted as well.
    if (!temporary.isEmpty()) store->deleteList.AddFile(temporary);
    if (converted != 0 || temporary.isEmpty() ||
        QorSys::filasyope(&tilfil, temporary, false) != 0) {
      ShowIctError("Open ct file failed");
      tilfil.Close();
      return -1;
    }
    // The current file is now the temporary one, which mapgetfilref recognises on the delete list
    // and does not hand out.
    mCurrentRef = temporary;
  } else if (!legal || std::memcmp(head + 4, "noo2", 4) != 0) {
    ShowIctError("Not a legal Tivane contone file: <%s>", name.c_str());
    tilfil.Close();
    return -1;
  }
  // Tiles of this file are only read; mapasywri refuses until mapfilnew, mapfilins or mapfilnex
  // sets this to 1.
  wriok = 0;
  // Reading needs one block buffer, which every read fills whole (a block
  // cut short by the end of the file is completed with zeros).
  infbuf = std::make_unique_for_overwrite<unsigned char[]>(kTileBytes);
  infnex.reset();
  // One mark for each value a 16-bit link can take; ReadInfoBlock uses them to find loops.
  mInfoSeen.assign(0x10000, false);
  mInfoDamaged = false;
  mInfoRead = 0;
  // The stream cannot hold more bytes than the file: a size read from it is
  // checked against this before it sizes anything.
  mInfoLimit = QorSys::filgeteof(&tilfil);
  if (!ReadInfoBlock(2, infbuf.get())) {
    ShowIctError("Not an Tivane contone file: <%s>", name.c_str());
    FreeInfoBuffers();
    tilfil.Close();
    return -1;
  }
  infcur = infbuf.get();
  infend = infcur + kInfoBytes;
  // The same eight bytes as in head, now taken through the stream so that its position and byte
  // count are right for what follows.
  const uint32_t magic = mapinfrea32();
  const uint32_t fileVersion = mapinfrea32();
  if (magic != kIctMagic || (fileVersion != kIctVersion1 && fileVersion != kIctVersion2)) {
    ShowIctError("Not an Tivane contone file: <%s>", name.c_str());
    FreeInfoBuffers();
    tilfil.Close();
    return -1;
  }
  version = fileVersion == kIctVersion1 ? 1 : 2;
  mapinfrea16();  // time stamp
  mFileChannels = mapinfrea16();
  if (store->expectedChannelCount == kExpectedUnknown) {
    store->expectedChannelCount = static_cast<uint16_t>(mFileChannels);
  } else if (mFileChannels != store->expectedChannelCount) {
    ShowIctError("Different number of internal channels in Tivane contone file: <%s> (%d!=%d)",
              name.c_str(), mFileChannels, static_cast<int>(store->expectedChannelCount));
    // A different count is reported but does not fail the open. With 4 expected and 3 in the file,
    // 3 are read; with 6 in the file, 4 are read and the callers pass over the other 2 records.
    if (mFileChannels < store->expectedChannelCount) {
      store->expectedChannelCount = static_cast<uint16_t>(mFileChannels);
    }
  }
  return mInfoDamaged ? -1 : 0;
}

// Reads the fixed part of a channel record and works out how many tile numbers follow it, leaving
// the stream at the first of them. False means the record cannot be used.
bool IctFileType::ReadChannelHead(ChannelHead& head) {
  const uint32_t rows = mapinfrea32();
  const uint32_t columns = mapinfrea32();
  head.numerator = static_cast<int32_t>(mapinfrea32());
  head.denominator = static_cast<int32_t>(mapinfrea32());
  // Both parts of the resolution ratio are kept at 1 or more, so neither is zero or negative for
  // later code.
  if (head.numerator < 1) head.numerator = 1;
  if (head.denominator < 1) head.denominator = 1;
  head.name.clear();
  // Names are stored in at most 31 bytes and a NUL: a 32nd byte that is not
  // the end is damage, not a longer name.
  for (;;) {
    const int c = mapinfrea8();
    if (c == 0 || mInfoDamaged) break;
    if (head.name.size() == 31) {
      mInfoDamaged = true;
      break;
    }
    head.name.push_back(static_cast<char>(c));
  }
  // The sizes are unsigned in the stream; one above INT_MAX would turn negative in the fields
  // below.
  if (mInfoDamaged || rows > INT_MAX || columns > INT_MAX) return false;
  head.rows = static_cast<int>(rows);
  head.columns = static_cast<int>(columns);
  // A channel of 300 rows and 600 columns has 2 * 3 = 6 tiles, which take 12 bytes in the stream.
  // The product is formed in 64 bits because both factors come from the file.
  const int64_t entries = head.rows > 0 && head.columns > 0
                              ? int64_t{IctCeilDiv(head.rows, 256)} * IctCeilDiv(head.columns, 256)
                              : 0;
  // The table's numbers follow in the stream: a table the file cannot hold
  // comes from a damaged size.
  if (entries > kMaxTileTableEntries || entries * 2 > mInfoLimit - mInfoRead) return false;
  head.entries = static_cast<int>(entries);
  return true;
}

// Appends one element for the next channel record and returns the size of its full-resolution
// table, or -1. An element already appended stays on failure; the callers remove it with Rollback.
int IctFileType::mapfilopesub(mapstr* store) {
  ChannelHead head;
  if (!ReadChannelHead(head)) {
    mInfoDamaged = true;
    return -1;
  }
  if (getReadFileVersion() < 20) head.name = QorSys::platformCStringToUtf8(head.name);
  // The counts rise before the channel number is taken, so a file with 2 channels goes to 3 and
  // the new element becomes channel 2.
  for (Map::File& file : store->files) {
    if (file.isict()) ++file.channelCount;
  }
  Map::Element e;
  e.job = store->job;
  e.setfilindict(*store);
  e.channel = store->files.size() > 1 ? store->files[1].channelCount - 1 : 0;
  e.name = head.name;
  // mapelecle finds the element by its index, so it must be in the list first.
  store->elements.push_back(e);
  const int number = static_cast<int>(store->elements.size()) - 1;
  mapelecle(store, number, head.rows, head.columns, head.numerator, head.denominator, 0);
  const chatilarrtyp& table = store->elements.back().current[0];
  // Tiles are expected but the table is not usable: writing numbers into it must not begin.
  if (table.numtil() > 0 && !table.isok()) return -1;
  return table.numtil();
}

// The head has to be decoded even for an unwanted channel, since it alone tells how many numbers
// to pass over.
bool IctFileType::SkipChannelRecord() {
  ChannelHead head;
  if (!ReadChannelHead(head)) {
    mInfoDamaged = true;
    return false;
  }
  for (int p = 0; p < head.entries && !mInfoDamaged; ++p) mapinfrea16();
  return !mInfoDamaged;
}

// Takes the store back to the element and channel counts saved before reading began. Opening also
// clears the tile tables, which held only the new file; inserting must not, as they hold the job's
// other tiles, and frees its own numbers itself.
void IctFileType::Rollback(mapstr* store, size_t elementCount, const std::vector<int>& counts,
                           bool clearTables) {
  while (store->elements.size() > elementCount) {
    store->elements.back().FreeTables();
    store->elements.pop_back();
  }
  for (size_t i = 0; i < store->files.size() && i < counts.size(); ++i) {
    store->files[i].channelCount = counts[i];
  }
  if (clearTables) {
    tiltab.clear();
    tiltabpre.clear();
    failed.clear();
    failedPrevious.clear();
    freeHint = 3;
  }
  FreeInfoBuffers();
}

int IctFileType::mapfilope(mapstr* store, const QorSys::filref& ref, bool lowResolution) {
  if (!store) return -1;
  if (asyope >= 0) QorSys::debugstring("mapfilope: previous ct file still open");
  mapasywai();
  // What Rollback needs to undo a stream that turns out damaged halfway.
  const size_t elementsBefore = store->elements.size();
  std::vector<int> countsBefore;
  for (const Map::File& f : store->files) countsBefore.push_back(f.channelCount);
  tiltab.clear();
  tiltabpre.clear();
  failed.clear();
  failedPrevious.clear();
  freeHint = 3;
  tilfilrev.Close();
  int version = -1;
  if (mapinfope(store, ref, lowResolution, version) != 0) {
    FreeInfoBuffers();
    tilfil.Close();
    asyope = -1;
    return -1;
  }
  const std::string name = NameOf(ref);
  auto damaged = [&]() {
    ShowIctError("Not an Tivane contone file: <%s>", name.c_str());
    Rollback(store, elementsBefore, countsBefore, true);
    tilfil.Close();
    asyope = -1;
    return -1;
  };
  // The tile total only bounds the numbers the records may name: the tables
  // grow to the highest number actually named, so that a large total read
  // from the file sizes nothing by itself (the entries above are free).
  const int total = mapinfrea16();
  // The check comes before total is used as a bound, so total + 2 is at most the highest tile
  // number.
  if (mInfoDamaged || total > TileArray::kMaxTileNumber - 2) return damaged();
  // Makes sure a number has an entry: for number 7 in a table of size 3 it grows by 5, to size 8.
  // False means the table cannot grow that far.
  auto reach = [](TileArray& table, int number) {
    return number < table.size() || table.grow(number + 1 - table.size());
  };
  // The index just before the first element this file adds.
  store->firstJobChannel = static_cast<int>(store->elements.size()) - 1;
  const int channels = store->expectedChannelCount;
  for (int i = 0; i < channels; ++i) {
    const int size = mapfilopesub(store);
    if (size < 0) return damaged();
    Map::Element& e = store->elements.back();
    for (int p = 0; p < size; ++p) {
      const int u = mapinfrea16();
      // A tile the file does not have: past the tile total, or a block that
      // would start past the end of the file.
      if (mInfoDamaged || u > total + 2 || !InFile(u)) return damaged();
      // Both tables start with the same number, but revert numbers are looked up in the
      // previous-file table, so they keep naming this file's tiles after the current table is
      // renumbered.
      e.current[0].settilind(p, u);
      e.revert[0].settilind(p, u);
      if (u < 3) continue;
      if (!reach(tiltabpre, u) || !reach(tiltab, u)) return damaged();
      maptile* previous = tiltabpre.get(u);
      maptile* current = tiltab.get(u);
      if (previous->isfree()) {
        // The two tables get different states for the same block: swapin makes a later read a
        // copy, swapout a plain read.
        previous->usetil(maptile::swapin, true, false);
      } else {
        previous->debugFSA("usetil: tile must be free");
      }
      if (current->isfree()) {
        current->usetil(maptile::swapout, true, false);
      } else {
        current->debugFSA("usetil: tile must be free");
      }
    }
  }
  // Records of channels the job does not expect are passed over so that the
  // low-resolution records are read from their own place.
  for (int i = channels; i < mFileChannels; ++i) {
    // A record that cannot be passed over leaves the position of all that follows unknown, so the
    // whole open fails.
    if (!SkipChannelRecord()) return damaged();
  }
  if (lowResolution) {
    // When saved low-resolution tiles are to be ignored, their numbers are kept but marked to be
    // sampled again instead of read.
    const bool ignore = mapGetIgnoreSavedLowResolutionTiles();
    // Each record may name the numbers of the table and as many spare ones
    // after it as it has entries, up to the last tile number.
    int limit = total + 3;
    // With a total of 10 the limit starts at 13; a record of 4 entries raises it to 17, so numbers
    // up to 16 are accepted from then on.
    for (size_t index = elementsBefore; index < store->elements.size(); ++index) {
      Map::Element& e = store->elements[index];
      chatilarrtyp& table = e.current[2];
      const int count = mapinfrea16();
      if (mInfoDamaged) return damaged();
      if (count != table.numtil()) {
        ShowIctError("Number of tiles mismatch : %d %d", count, table.numtil());
        // The record is passed over whole; the tiles of the rest are sampled
        // again when needed.
        if (static_cast<long>(count) * 2 > mInfoLimit - mInfoRead) return damaged();
        for (int p = 0; p < count; ++p) mapinfrea16();
        break;
      }
      if (static_cast<long>(count) * 2 > mInfoLimit - mInfoRead) return damaged();
      if (limit + count <= TileArray::kMaxTileNumber + 1) limit += count;
      for (int p = 0; p < count; ++p) {
        int u = mapinfrea16();
        // 0xFFFF and numbers outside the table stand for no tile.
        if (u >= 3 && (u == 0xFFFF || u >= limit || !InFile(u) || !reach(tiltab, u))) u = 0;
        table.settilind(p, u);
        if (u < 3) continue;
        maptile* t = tiltab.get(u);
        if (t->isfree()) {
          t->usetil(ignore ? maptile::mustsample : maptile::swapout, false, false);
        } else {
          t->debugFSA("usetil: tile must be free");
        }
      }
    }
    if (mInfoDamaged) return damaged();
  }
  store->lastChannel = static_cast<int>(store->elements.size()) - 1;
  FreeInfoBuffers();
  // The previous-file table holds this file's numbers: a handle of its own
  // reads them for as long as the job keeps them.
  if (QorSys::filasyope(&tilfilrev, ref, false) != 0) {
    // The open still succeeds; only reads through the previous-file table will fail.
    QorSys::debugstring("mapfilope: no read handle for revert reads");
  }
  flucur = 0;
  // Set last, because it is what allows tile transfers, and these need the finished tables.
  asyope = 0;
  return 0;
}

// Opens a file for writing and resets the transfer state; the tile table keeps its entries, and a
// caller for whom they no longer hold has to deal with them.
int IctFileType::mapfilnew(const QorSys::filref& ref) {
  mapasywai();
  if (QorSys::filasyope(&tilfil, ref, true) != 0) {
    ShowIctError("Open new ct file failed");
    return -1;
  }
  mCurrentRef = ref;
  wriok = 1;
  flucur = 0;
  asyope = 0;
  errsho = 0;
  return 0;
}

// ---- Inserting ------------------------------------------------------------------------

int IctFileType::mapfilins(mapstr* store, const QorSys::filref& ref, bool lowResolution) {
  if (!store) return -1;
  // Tiles still in `swapin` belong to the previous file, which the inserted
  // file is about to replace: the insert waits until they are copied.
  if (mapfilwai(store) != 0 && AnySwapin()) return -1;
  // The info stream functions read through tilfil, so the job's file is set aside while the
  // inserted one takes its place; restore puts it back.
  QorSys::fil kept = std::move(tilfil);
  const QorSys::filref keptRef = mCurrentRef;
  const int keptAsyope = asyope;
  const size_t elementsBefore = store->elements.size();
  std::vector<int> countsBefore;
  for (const Map::File& f : store->files) countsBefore.push_back(f.channelCount);
  auto restore = [&]() {
    tilfil.Close();
    tilfil = std::move(kept);
    mCurrentRef = keptRef;
    asyope = keptAsyope;
  };
  int version = -1;
  if (mapinfope(store, ref, lowResolution, version) != 0) {
    FreeInfoBuffers();
    restore();
    return -1;
  }
  const int total = mapinfrea16();
  // The number map covers 2 * total + 6 numbers; it grows to the highest
  // number the records name instead of being sized from the total.
  const size_t mapSize = static_cast<size_t>(2 * total + 6);
  // Indexed by the inserted file's numbers, with 0 for one not yet seen; the first three map to
  // themselves.
  std::vector<int> numbers = {0, 1, 2};
  std::vector<int> taken;
  // Moves only forward, so finding free entries for the whole insert costs one walk over the
  // table.
  int cursor = 3;
  bool full = false;
  // Gives a number of the inserted file a number in this table, the same one each time it is
  // named. If file tile 5 gets free entry 12, that entry waits in swapin with previousNumber 5. A
  // result of 0 with full set means no entry was left.
  auto mapNumber = [&](int u, bool noSample) {
    if (u < 3) return u;
    if (static_cast<size_t>(u) >= mapSize) return 0;  // outside the number map
    if (static_cast<size_t>(u) >= numbers.size()) numbers.resize(static_cast<size_t>(u) + 1, 0);
    if (numbers[static_cast<size_t>(u)]) return numbers[static_cast<size_t>(u)];
    int n = -1;
    for (; cursor < tiltab.size(); ++cursor) {
      if (tiltab.get(cursor)->isfree()) {
        n = cursor++;
        break;
      }
    }
    if (n < 0) n = tiltab.append();
    if (n < 0) {
      full = true;
      return 0;
    }
    maptile* t = tiltab.get(n);
    if (t->usetil(maptile::swapin, noSample, false)) {
      t->previousNumber = static_cast<uint16_t>(u);
    }
    taken.push_back(n);
    numbers[static_cast<size_t>(u)] = n;
    return n;
  };
  const std::string name = NameOf(ref);
  auto damaged = [&]() {
    if (full) {
      ShowTableFull();
    } else {
      ShowIctError("Not an Tivane contone file: <%s>", name.c_str());
    }
    // Frees just the numbers this insert took, so the tiles the job had before stay as they were.
    for (int n : taken) {
      maptile* t = tiltab.get(n);
      t->freetil();
      NoteFreeTile(n);
    }
    Rollback(store, elementsBefore, countsBefore, false);
    restore();
    return -1;
  };
  if (mInfoDamaged) return damaged();
  const int channels = store->expectedChannelCount;
  for (int i = 0; i < channels; ++i) {
    const int size = mapfilopesub(store);
    if (size < 0) return damaged();
    Map::Element& e = store->elements.back();
    for (int p = 0; p < size; ++p) {
      const int u = mapinfrea16();
      if (mInfoDamaged || u > total + 2 || !InFile(u)) return damaged();
      e.current[0].settilind(p, mapNumber(u, true));
      // Tested after each entry because 0 alone may also stand for no tile.
      if (full) return damaged();
    }
  }
  for (int i = channels; i < mFileChannels; ++i) {
    if (!SkipChannelRecord()) return damaged();
  }
  if (lowResolution) {
    for (size_t index = elementsBefore; index < store->elements.size(); ++index) {
      chatilarrtyp& table = store->elements[index].current[2];
      const int count = mapinfrea16();
      if (mInfoDamaged) return damaged();
      if (static_cast<long>(count) * 2 > mInfoLimit - mInfoRead) return damaged();
      if (count != table.numtil()) {
        ShowIctError("Number of tiles mismatch : %d %d", count, table.numtil());
        for (int p = 0; p < count; ++p) mapinfrea16();
        break;
      }
      for (int p = 0; p < count; ++p) {
        const int u = mapinfrea16();
        table.settilind(p, u == 0xFFFF || !InFile(u) ? 0 : mapNumber(u, false));
        if (full) return damaged();
      }
    }
    if (mInfoDamaged) return damaged();
  }
  FreeInfoBuffers();
  // The handle is closed before its file is deleted, and both go before the inserted file takes
  // over the previous-file role.
  if (OnDeleteList(store, mPreviousRef)) {
    tilfilpre.Close();
    store->deleteList.DeleteFile(mPreviousRef);
  }
  // The inserted file becomes the previous file, from which the new swapin tiles are copied. For
  // the older layout mCurrentRef names the converted temporary file here, and that is what is
  // kept.
  tilfilpre = std::move(tilfil);
  mPreviousRef = mCurrentRef;
  tilfil = std::move(kept);
  mCurrentRef = keptRef;
  // Without a file open before, asyope was -1, which would block the copies the inserted tiles
  // wait for.
  asyope = keptAsyope < 0 ? 0 : keptAsyope;
  wriok = 1;
  store->firstJobChannel = static_cast<int>(elementsBefore) - 1;
  store->lastChannel = static_cast<int>(store->elements.size()) - 1;
  return 0;
}

// ---- Waiting, switching, saving ---------------------------------------------------------

int IctFileType::mapfilwai(mapstr* store) {
  // With no file open there is nothing to bring to disk, which counts as success.
  if (asyope < 0) return 0;
  // A write that failed before this wait is tried again below; what counts
  // is whether every tile reaches the file now.
  mapasywai();
  writeFailed = false;
  mReadErrorShown = false;
  // Tiles whose read failed are tried once more; a good read clears the
  // mark.
  const std::vector<int> marked(failed.begin(), failed.end());
  // Goes over a copy of the set, since each attempt can add to or erase from the set itself.
  for (int n : marked) {
    if (tiltab.has(n) && tiltab.at(n).isswapout()) {
      mapasyrea(store, n, false);
      mapasywai();
    }
  }
  // The cache is ended and begun again every so many tiles, so that the
  // gathered tiles, which keep their memory until written, stay few.
  constexpr size_t kGatherLimit = kSaveCacheBytes / kTileBytes;
  if (wriok) fileAsyncCacheBegin(kSaveCacheBytes);
  mapeleresall(store);
  bool canceled = false;
  for (int n = 3; n < tiltab.size(); ++n) {
    if (QorSys::Progress::isCanceled()) {
      canceled = true;
      break;
    }
    const tilindtyp tile(filnum, this, n);
    // A tile may need more than one transfer, such as a copy from the previous file and then a
    // write. Each step waits first because no transfer starts while another runs.
    for (int i = 0; i < 3; ++i) {
      mapasywai();
      maptilcle(store, tile);
    }
    if (mCacheOn && mGathered.size() >= kGatherLimit && EndGathering()) {
      fileAsyncCacheBegin(kSaveCacheBytes);
    }
  }
  // Runs after a cancel too. It may turn gathered tiles dirty again, so it has to come before the
  // check for dirty tiles below.
  EndGathering();
  // The previous file holds the only copy of every tile still in `swapin`
  // (a cancelled wait or a copy that failed): it stays open and is not
  // deleted until they have been copied.
  const bool waiting = AnySwapin();
  if (!waiting) {
    tilfilpre.Close();
    if (OnDeleteList(store, mPreviousRef)) store->deleteList.DeleteFile(mPreviousRef);
  }
  if (canceled || writeFailed || waiting) return -1;
  // Catches tiles that were not written although no write reported a failure, for example because
  // none was started. A file that is only read may keep dirty tiles.
  if (wriok) {
    for (int n = 3; n < tiltab.size(); ++n) {
      if (tiltab.at(n).state == maptile::dirty) return -1;
    }
  }
  return 0;
}

int IctFileType::mapfilnex(mapstr* store, const QorSys::filref& ref, bool scratch) {
  if (!store) return -1;
  // A failed wait is no obstacle by itself: dirty pixels are still in memory, and tiles in swapout
  // lie in the file that becomes the previous one.
  if (mapfilwai(store) != 0) {
    // Tiles whose pixels are only in the file being left behind would be
    // lost with it.
    for (int n = 3; n < tiltab.size(); ++n) {
      if (tiltab.get(n)->state == maptile::swapin) return -1;
    }
  }
  const QorSys::filref previous = mPreviousRef;
  // A scratch file's predecessor goes whether or not it is listed; one that cannot be deleted now
  // is put on the list for later.
  if (scratch) {
    tilfilpre.Close();
    if (!previous.isEmpty()) {
      if (store->deleteList.InList(previous)) {
        store->deleteList.DeleteFile(previous);
      } else if (QorSys::fildel(previous) != 0 && QorSys::filexist(previous)) {
        store->deleteList.AddFile(previous);
      }
    }
  } else if (OnDeleteList(store, previous)) {
    tilfilpre.Close();
    store->deleteList.DeleteFile(previous);
  }
  // Opened into a local handle, so a failure here leaves the current file and its tile table in
  // use.
  QorSys::fil next;
  if (QorSys::filasyope(&next, ref, true) != 0) {
    ShowIctError("Open next ct file failed");
    return -1;
  }
  // The current file has to move to the previous role before the new one takes its handle and
  // reference.
  tilfilpre = std::move(tilfil);
  mPreviousRef = mCurrentRef;
  tilfil = std::move(next);
  mCurrentRef = ref;
  wriok = 1;

  // Numbers are given in the order the elements name them, so the new table is dense and tiles no
  // element refers to are left out.
  TileArray renumbered;
  // 0 not yet seen; a new number; or -1 / -2 for a tile found constant.
  std::vector<int> numbers(static_cast<size_t>(tiltab.size()), 0);
  for (int n = 3; n < tiltab.size(); ++n) {
    maptile* t = tiltab.get(n);
    t->previousNumber = 0;
    // Free tiles do not get into the new table, so their memory is released now.
    if (t->memory.hasmem() && t->isfree() && !t->islocked()) {
      if (t->lru) maplruTyp::instance().remove(t->lru);
      t->lru = 0;
      t->memory.freemem();
    }
  }
  bool full = false;
  for (size_t index = 2; index < store->elements.size(); ++index) {
    Map::Element& e = store->elements[index];
    for (int k = 0; k < kReductionCount; ++k) {
      chatilarrtyp& table = e.current[k];
      // Elements also have tables whose tiles live in the other file object; those keep their
      // numbers.
      if (!table.isok() || table.getfilnum() != filnum || table.getfilind().getictfil() != this)
        continue;
      const int r = ReductionOfIndex(k);
      // The size at this reduction gives the valid part of edge tiles: 600 rows at reduction 4 are
      // 150.
      const int levelRows = IctCeilDiv(e.rows, r);
      const int levelColumns = IctCeilDiv(e.columns, r);
      for (int p = 0; p < table.numtil(); ++p) {
        const int u = table.gettilind(p).gettilind();
        if (u < 3) continue;
        if (u >= tiltab.size()) {
          table.settilind(p, 0);
          continue;
        }
        // A reference into the map, so the choice made at the first mention of a tile also serves
        // the entries that name it later.
        int& mapped = numbers[static_cast<size_t>(u)];
        maptile* t = tiltab.get(u);
        // A locked tile is in use: it keeps its number and memory.
        if (mapped == 0 && t->memory.hasmem() && t->isidle() && !t->islocked() &&
            (t->state == maptile::clean || t->state == maptile::dirty)) {
          // In a table of 3 tile columns, entry 4 is row 1, column 1. With 300 level rows, that
          // tile row has 300 - 256 = 44 valid rows.
          const int a = p / table.gettilcols();
          const int b = p % table.gettilcols();
          const int constant =
              ConstantTileNumber(t->memory.getpoi(), std::min(256, levelRows - a * 256),
                                 std::min(256, levelColumns - b * 256));
          if (constant) {
            if (t->lru) maplruTyp::instance().remove(t->lru);
            t->lru = 0;
            t->memory.freemem();
            if (!t->freetil()) t->debugFSA("freetil: cannot make free");
            // Negative, to keep the constant numbers 1 and 2 apart from new tile numbers; the sign
            // is dropped when the table entry is written.
            mapped = -constant;
          }
        }
        if (mapped == 0) {
          const int n = renumbered.append();
          if (n < 0) {
            full = true;
            continue;
          }
          maptile& d = *renumbered.get(n);
          // Copies the whole entry, memory and list entry included, which is why the old one lets
          // go of both below; otherwise two entries would own the same buffer.
          d = *t;
          d.previousNumber = 0;
          // The list entry must name the new number, or it would lead to a different tile once the
          // tables are swapped.
          if (d.lru) maplruTyp::instance().update(d.lru, tilindtyp(filnum, this, n));
          // The pixels are only in the file that has just become the previous one, so the tile
          // waits to be copied from its old number.
          if (d.state == maptile::swapout) {
            d.state = maptile::swapin;
            d.previousNumber = static_cast<uint16_t>(u);
          } else if (d.state == maptile::clean) {
            // Clean meant equal to the old file; the new file does not hold these pixels yet, so
            // they must be written.
            d.state = maptile::dirty;
          }
          t->memory.init();
          t->lru = 0;
          mapped = n;
        }
        table.settilind(p, mapped > 0 ? mapped : -mapped);
      }
    }
  }
  // Failed reads are carried over under the new numbers; tiles that became constant or are no
  // longer named drop out.
  std::set<int> stillFailed;
  for (int n : failed) {
    if (n < static_cast<int>(numbers.size()) && numbers[static_cast<size_t>(n)] > 0) {
      stillFailed.insert(numbers[static_cast<size_t>(n)]);
    }
  }
  failed.swap(stillFailed);
  tiltab.swap(renumbered);
  // The hint referred to the old table, and the new one may have free entries anywhere.
  freeHint = 3;
  mFullShown = false;
  flucur = 0;
  asyope = 0;
  if (full) {
    ShowTableFull();
    return -1;
  }
  return 0;
}

// Brings the reduction-4 tiles up to date before a save: constant ones become a constant number,
// those marked for sampling are sampled, and missing ones are allocated and sampled. A tile that
// cannot get memory is passed over.
void IctFileType::UpdateLowResolution(mapstr* store, size_t index) {
  Map::Element& e = store->elements[index];
  chatilarrtyp& table = e.current[2];
  if (!table.isok() || table.getfilind().getictfil() != this) return;
  const int keepReduction = e.reduction;
  const int keepIndex = e.reductionIndex;
  // The element is switched to reduction 4 for the sampling calls and put back at the end; the
  // loop therefore skips tiles with continue and does not return.
  e.reduction = 4;
  e.reductionIndex = 2;
  if (!table.mWork[0] && table.numtil() > 0) {
    table.mWork[0] = std::calloc(static_cast<size_t>(table.numtil()), sizeof(uint16_t));
  }
  const int element = static_cast<int>(index);
  for (int p = 0; p < table.numtil(); ++p) {
    const tilindtyp constant = maptilredconst(e, table, p);
    if (constant.gettilind() == 1 || constant.gettilind() == 2) {
      table.settilind(p, constant.gettilind());
      continue;
    }
    const tilindtyp tile = table.gettilind(p);
    const int u = tile.gettilind();
    maptile* t = tile.getmaptile(false);
    if (u >= 3 && t && t->ismustsample()) {
      if (!t->memory.hasmem()) {
        TilePool& pool = TilePool::instance();
        pool.reserveTile();
        // Tries until there is room, and gives up when the pool cannot grow or the user cancels;
        // getmem then decides whether there is memory after all.
        while (!mapmemche()) {
          if (pool.growPool() <= 0 || QorSys::Progress::isCanceled()) break;
        }
        if (!t->memory.getmem()) {
          pool.cancelReservation();
          continue;
        }
        t->lru = maplruTyp::instance().insert(maplruTyp::kKindCurrent, store, 0, tile);
      }
      // Locked while the pixels are written, so that the buffer is not taken for another tile
      // meanwhile.
      maplruTyp::instance().lock(t->lru);
      // Dirty only if the sampling succeeded; otherwise the tile stays marked for sampling.
      if (maptilsample(store, &e, element, p, t->memory.getpoi(), 0, -1)) t->setstatedirty();
      maplruTyp::instance().unlock(t->lru);
    } else if (u < 3) {
      const tilindtyp fresh = maptilall(store, 4);
      if (fresh.gettilind() < 3) continue;
      table.settilind(p, fresh);
      // The table already names the new tile here; it becomes dirty, and so gets written, only
      // after its pixels have been sampled.
      unsigned char* pixels =
          MapTileWriteWait(store, fresh, "IctFileType::mapfilsav >> endless loop");
      if (pixels && maptilsample(store, &e, element, p, pixels, 0, -1)) {
        fresh.getmaptile(false)->setstatedirty();
      }
    }
  }
  e.reduction = keepReduction;
  e.reductionIndex = keepIndex;
}

// Saves in a fixed order: low-resolution tiles are brought up to date, the tiles are written, and
// the info stream follows, since it records the numbers the first step may still change. Returns 0
// only if all of it succeeded.
int IctFileType::mapfilsav(mapstr* store, bool stamp) {
  if (!store || asyope < 0) return -1;
  ctqsync(true);
  QorSys::Progress progress;
  for (size_t index = 2; index < store->elements.size(); ++index) {
    if (store->elements[index].isict()) UpdateLowResolution(store, index);
  }
  // A failure is kept for the result, but the stream is still written.
  const int waited = mapfilwai(store);
  mapasywai();
  infbuf = std::make_unique_for_overwrite<unsigned char[]>(kTileBytes);
  infnex = std::make_unique_for_overwrite<unsigned char[]>(kTileBytes);
  std::memset(infbuf.get(), 0, kTileBytes);
  std::memset(infnex.get(), 0, kTileBytes);
  infcur = infbuf.get();
  infend = infcur + kInfoBytes;
  infblk = 2;
  mInfoFull = false;
  writeFailed = false;
  const uint16_t timeStamp =
      stamp ? static_cast<uint16_t>(QorSys::Clock::Ticks() & 0xFFFF) : static_cast<uint16_t>(0);
  // The same stamp goes into the contone file here and into the job file through mapfilwri.
  store->timeStamp = timeStamp;
  std::vector<size_t> channels;
  for (size_t index = 2; index < store->elements.size(); ++index) {
    if (store->elements[index].isict()) channels.push_back(index);
  }
  mapinfwri32(kIctMagic);
  mapinfwri32(kIctVersion2);
  mapinfwri16(timeStamp);
  mapinfwri16(static_cast<int>(channels.size()));
  // A table of size 13 holds numbers 3 to 12 and gives 10; the reader accepts numbers up to total
  // + 2, which is 12 again. Blocks the stream itself appends later are not named in any record and
  // need not be counted.
  mapinfwri16(tiltab.size() - 3);
  for (size_t index : channels) {
    const Map::Element& e = store->elements[index];
    mapinfwri32(static_cast<uint32_t>(e.rows));
    mapinfwri32(static_cast<uint32_t>(e.columns));
    mapinfwri32(static_cast<uint32_t>(e.resolutionNumerator));
    mapinfwri32(static_cast<uint32_t>(e.resolutionDenominator));
    std::string name = e.name;
    // ReadChannelHead takes a 32nd byte that is not the end for damage, so the name has to be cut
    // before it is written.
    mapChannelNameCut(name, 32);
    for (char c : name) mapinfwri8(static_cast<unsigned char>(c));
    mapinfwri8(0);
    const chatilarrtyp& table = e.current[0];
    for (int p = 0; p < table.numtil(); ++p) {
      // Without a usable table the full resolution is stored as constant tile 1, whose pixels are
      // 0; the low-resolution part below stores 0, no tile.
      mapinfwri16(table.isok() ? table.gettilind(p).gettilind() : 1);
    }
  }
  for (size_t index : channels) {
    const chatilarrtyp& table = store->elements[index].current[2];
    // The count goes first because the reader compares it with its own table and passes over a
    // record that differs.
    mapinfwri16(table.numtil());
    for (int p = 0; p < table.numtil(); ++p) {
      mapinfwri16(table.isok() ? table.gettilind(p).gettilind() : 0);
    }
  }
  bool ok = !mInfoFull;
  if (infbuf) {
    // Clears the rest of the block including its two link bytes, and a link of 0 marks the end of
    // the chain.
    std::memset(infcur, 0, static_cast<size_t>(kTileBytes - (infcur - infbuf.get())));
    if (QorSys::FilAsyncWait(&tilfil) < 0) writeFailed = true;
    const int rc = QorSys::filasywri(&tilfil, TileOffset(infblk), infbuf.get(), kTileBytes);
    if (rc != 0) {
      ShowIctError("Cannot write tilfil %d", rc);
      // The last block is waited for at once, because its buffer is freed below and its outcome
      // belongs to the result.
      ok = false;
    } else if (QorSys::FilAsyncWait(&tilfil) < 0) {
      ShowIctError("Cannot write tilfil %d", tilfil.GetErrorCode());
      ok = false;
    }
  }
  if (writeFailed) ok = false;
  FreeInfoBuffers();
  return ok && waited == 0 ? 0 : -1;
}

// ---- Tile-cache entry points -------------------------------------------------------------

void mapasydontil(const tilindtyp& tile) {
  if (IctFileType* file = tile.getictfil()) file->mapasydon();
}

void mapasyreatil(mapstr* store, const tilindtyp& tile, bool previous) {
  if (IctFileType* file = tile.getictfil()) file->mapasyrea(store, tile.gettilind(), previous);
}

void mapasywritil(const tilindtyp& tile) {
  if (IctFileType* file = tile.getictfil()) file->mapasywri(tile.gettilind());
}

// Unlike mapasydontil, which only polls, this blocks until the transfers of all the store's files
// are over.
void mapasydonall(mapstr* store) {
  if (!store) return;
  for (size_t i = 0; i < store->ictFiles.size(); ++i) store->ictFiles[i]->mapasywai();
}

tilindtyp maptilalltyp(mapstr* store, int reduction) {
  if (!store || store->ictFiles.size() < 2) return tilindtyp::Constant(0);
  // Full resolution and reduction 4 are what mapfilsav records, so their tiles go to the job file;
  // others, such as reduction 2 or 8, go to the scratch file.
  const bool jobFile = reduction <= 1 || reduction == 4;
  IctFileType* file = store->ictFiles[jobFile ? 0 : 1];
  // Tile number -1 when the file is full.
  return file->getfreetile();
}

// ---- Job level -----------------------------------------------------------------------------

namespace {

// Entry 0 is the job's contone file and entry 1 the scratch file; the job-level functions use both
// without further checks.
bool HasFiles(const mapstr* store) { return store && store->ictFiles.size() >= 2; }

// A new temporary contone file on the job's delete list, closed; empty when
// it cannot be created (reported).
QorSys::filref NewTemporaryFile(mapstr* store) {
  QorSys::fil file;
  QorSys::filref ref;
  const int code =
      QorSys::filsavtem(&file, nullptr, nullptr, QorSys::kFileTypeContone, "tivane.ct");
  if (code != 0 || QorSys::filrefnew(&ref, &file) != 0) {
    file.Discard();
    CreateCTError(TemporaryContoneFile(), code);
    return QorSys::filref();
  }
  // Listed at once, so the file is deleted with the others when the job's files are closed.
  store->deleteList.AddFile(ref);
  file.Close();
  return ref;
}

void NewScratchFile(mapstr* store) {
  const QorSys::filref ref = NewTemporaryFile(store);
  if (ref.isEmpty()) return;
  IctFileType* scratch = store->ictFiles[1];
  // The tiles' old pixels are not in the new scratch file, so they are marked as not available.
  if (scratch->mapfilnew(ref) == 0) scratch->setnotavail();
}

}  // namespace

int mapfilope(mapstr* store, const QorSys::filref& ref, bool lowResolution) {
  if (!HasFiles(store)) return -1;
  NewScratchFile(store);
  return store->ictFiles[0]->mapfilope(store, ref, lowResolution);
}

int mapfilnew(mapstr* store, const QorSys::filref& ref) {
  if (!HasFiles(store)) return -1;
  NewScratchFile(store);
  return store->ictFiles[0]->mapfilnew(ref);
}

int mapfilnex(mapstr* store, const QorSys::filref& ref) {
  if (!HasFiles(store)) return -1;
  if (store->files.size() > 1) store->firstJobChannel = store->files[1].firstElement;
  store->lastChannel = static_cast<int>(store->elements.size()) - 1;
  const QorSys::filref scratch = NewTemporaryFile(store);
  if (scratch.isEmpty()) return -1;
  // The scratch file switches first; if that fails, the job file has not been touched.
  int result = store->ictFiles[1]->mapfilnex(store, scratch, true);
  if (result == 0) result = store->ictFiles[0]->mapfilnex(store, ref, false);
  return result;
}

int mapfilins(mapstr* store, const QorSys::filref& ref, bool lowResolution) {
  if (!HasFiles(store)) return -1;
  store->ictFiles[1]->setnotavail();
  return store->ictFiles[0]->mapfilins(store, ref, lowResolution);
}

// All handles are closed before the listed files are deleted, since temporary files among them may
// still be open.
void mapfilclo(mapstr* store) {
  if (!store) return;
  for (size_t i = 0; i < store->ictFiles.size(); ++i) store->ictFiles[i]->mapfilclo();
  store->deleteList.DeleteAllFiles();
}

// Creates the expected channels as elements of size 0 with ratio 1/1, without reading a contone
// file. An unknown count gives none.
int mapfiloff(mapstr* store) {
  if (!HasFiles(store)) return -1;
  const int count = store->expectedChannelCount == kExpectedUnknown
                        ? 0
                        : static_cast<int>(store->expectedChannelCount);
  for (int i = 0; i < count; ++i) {
    Map::Element e;
    e.job = store->job;
    e.setfilindict(*store);
    e.channel = i;
    store->elements.push_back(e);
    mapelecle(store, static_cast<int>(store->elements.size()) - 1, 0, 0, 1, 1, 1);
  }
  for (Map::File& file : store->files) {
    // Raised once by the whole count, where mapfilopesub raises it by one per channel.
    if (file.isict()) file.channelCount += count;
  }
  return 0;
}

int mapfilope(jobstr* job, const QorSys::filref& ref, bool lowResolution) {
  return mapfilope(mapGetStore(job), ref, lowResolution);
}

int mapfilnew(jobstr* job, const QorSys::filref& ref) { return mapfilnew(mapGetStore(job), ref); }

int mapfilsav(jobstr* job, bool stamp) {
  mapstr* store = mapGetStore(job);
  return HasFiles(store) ? store->ictFiles[0]->mapfilsav(store, stamp) : -1;
}

int mapfilnex(jobstr* job, const QorSys::filref& ref) { return mapfilnex(mapGetStore(job), ref); }

// Returns the first negative code found, job file before scratch file, and 0 when there is no
// error or no file.
int mapfilerr(jobstr* job) {
  mapstr* store = mapGetStore(job);
  if (!HasFiles(store)) return 0;
  for (size_t i = 0; i < store->ictFiles.size(); ++i) {
    const IctFileType* file = store->ictFiles[i];
    if (file && file->tilfil.GetErrorCode() < 0) return file->tilfil.GetErrorCode();
  }
  return 0;
}

int mapfilins(jobstr* job, const QorSys::filref& ref, bool lowResolution) {
  return mapfilins(mapGetStore(job), ref, lowResolution);
}

void mapfilclo(jobstr* job) { mapfilclo(mapGetStore(job)); }

int mapfiloff(jobstr* job) { return mapfiloff(mapGetStore(job)); }

// Writes a file of one block: the eight header bytes, then zeros. Read as a stream these zeros are
// time stamp 0, no channels, no tiles and a link of 0. The first write that fails ends it and
// gives the result.
int mapfilemp(QorSys::fil* file) {
  if (!file) return QorSys::kFilErrParam;
  static const unsigned char kZeros[kTileBytes - 8] = {};
  if (const int rc = QorSys::filwri(file, "ctdenoo2", 8)) return rc;
  return QorSys::filwri(file, kZeros, sizeof kZeros);
}

void mapfilwri(const mapstr* store, QorSys::fil* file, bool olderVersion, int version) {
  if (!store || !file) return;
  const int count = store->files.size() > 1 ? store->files[1].channelCount : 0;
  // Files for versions before 14 carry no channel count; mapfilrea is told the same by its
  // withCount argument, and both must agree or the stamp is read from the wrong place.
  if (!(olderVersion && version < 14)) QorSys::FilWrite16(file, count);
  QorSys::FilWrite16(file, store->timeStamp);
}

void mapfilwri(const jobstr* job, QorSys::fil* file, bool olderVersion, int version) {
  mapfilwri(mapGetStore(job), file, olderVersion, version);
}

void mapfilrea(mapstr* store, QorSys::fil* file, bool withCount) {
  if (!store || !file) return;
  // Without a stored count the contone file's own count is taken.
  const int count = withCount ? QorSys::FilRead16(file) : kExpectedUnknown;
  // The unknown value makes mapinfope take over the count of the contone file instead of comparing
  // it.
  store->expectedChannelCount = static_cast<uint16_t>(count);
  store->timeStamp = static_cast<uint16_t>(QorSys::FilRead16(file));
  const int first = store->files.size() > 1 ? store->files[1].firstElement : 0;
  // With 5 elements present and a first element of 2, the base is 3.
  store->jobChannelBase = static_cast<int>(store->elements.size()) - first;
}

void mapfilrea(jobstr* job, QorSys::fil* file) {
  mapfilrea(mapGetStore(job), file, getReadFileVersion() >= 14);
}

// The reference comes back empty when there is no open file and also when the open one is on the
// delete list, so callers do not keep a name that will disappear.
void mapgetfilref(const jobstr* job, QorSys::filref& ref) {
  ref.clear();
  mapstr* store = mapGetStore(job);
  if (!HasFiles(store)) return;
  if (!store->ictFiles[0]->getfilref(ref)) return;
  if (store->deleteList.InList(ref)) ref.clear();
}

void mapfiladdtodellist(jobstr* job, const QorSys::filref& ref) {
  if (mapstr* store = mapGetStore(job)) store->deleteList.AddFile(ref);
}

// Returns the index of the file's first element, not a count; -1 for an index out of range.
int mapgetfilcha(const jobstr* job, int fileIndex) {
  const mapstr* store = mapGetStore(job);
  if (!store || fileIndex < 0 || static_cast<size_t>(fileIndex) >= store->files.size()) return -1;
  return store->files[static_cast<size_t>(fileIndex)].firstElement;
}

void MapOnlyCloseFile(jobstr* job) {
  mapstr* store = mapGetStore(job);
  if (HasFiles(store)) store->ictFiles[0]->OnlyCloseFile();
}

int MapReopenFile(jobstr* job, const QorSys::filref& ref) {
  mapstr* store = mapGetStore(job);
  // Without files there is nothing to reopen, which counts as success here, unlike the -1 of the
  // other job-level calls.
  if (!HasFiles(store)) return 0;
  return store->ictFiles[0]->ReopenFile(ref);
}
