// One contone tile file with its two tile tables and its single pending
// asynchronous operation, and the job-level operations on a job's two contone
// tile files (index 0 the job's contone file, index 1 the scratch file).
//
// File layout ("noo2", big-endian): blocks of 65,536 bytes, block n (n >= 2)
// at byte offset (n - 2) * 65,536. Tile numbers 0 (no tile), 1 (all 0) and 2
// (all 255) are never stored. Block 2 starts the info stream: bytes 0 to
// 65,533 of an info block carry the stream, the last two bytes the number of
// the next info block (0 in the last). The stream holds "ctde", "noo2", u16
// time stamp, u16 channel count, u16 tile total, one channel record per
// internal channel (u32 rows, columns, resolution numerator, denominator, the
// name in at most 31 bytes and a NUL, the u16 reduction-1 tile numbers), then
// one low-resolution record per channel (u16 count, u16 reduction-4 numbers).
#pragma once

#include <kernel/contone/tile_cache.h>
#include <kernel/kernel_export.h>

#include <sysio/fil.h>
#include <sysio/filref.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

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
  }
  // Tiles of `tiltab` whose last transfer failed (never read back as good).
  std::set<int> failed;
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
  long mInfoLimit = 0;  // stream bytes the file can carry
  long mInfoRead = 0;   // stream bytes read so far
  int mFileChannels = 0;
  bool mInfoFull = false;
  // Tiles written while the layer's cache gathers writes: dirty again when
  // the gathered bytes fail to reach the file.
  std::vector<int> mGathered;
  bool mCacheOn = false;
};

// Tile-cache entry points into the file of a tile index; nothing for an index
// without a file.
KERNEL_API void mapasydontil(const tilindtyp& tile);
KERNEL_API void mapasyreatil(mapstr* store, const tilindtyp& tile, bool previous);
KERNEL_API void mapasywritil(const tilindtyp& tile);
// For every contone tile file of the store: polls until nothing is pending.
KERNEL_API void mapasydonall(mapstr* store);
// A free tile of the job's contone file (reductions 1 and 4) or the scratch
// file.
KERNEL_API tilindtyp maptilalltyp(mapstr* store, int reduction);

// ---- Job level ---------------------------------------------------------------------

KERNEL_API int mapfilope(jobstr* job, const QorSys::filref& ref, bool lowResolution);
KERNEL_API int mapfilnew(jobstr* job, const QorSys::filref& ref);
KERNEL_API int mapfilsav(jobstr* job, bool stamp);
KERNEL_API int mapfilnex(jobstr* job, const QorSys::filref& ref);
KERNEL_API int mapfilins(jobstr* job, const QorSys::filref& ref, bool lowResolution);
KERNEL_API void mapfilclo(jobstr* job);
// Writes the empty contone tile file into an open handle; 0 or the layer's
// code.
KERNEL_API int mapfilemp(QorSys::fil* file);
KERNEL_API int mapfiloff(jobstr* job);
KERNEL_API void mapfilwri(const jobstr* job, QorSys::fil* file, bool olderVersion, int version);
KERNEL_API void mapfilrea(jobstr* job, QorSys::fil* file);
KERNEL_API void mapgetfilref(const jobstr* job, QorSys::filref& ref);
KERNEL_API void mapfiladdtodellist(jobstr* job, const QorSys::filref& ref);
KERNEL_API int mapgetfilcha(const jobstr* job, int fileIndex);
KERNEL_API void MapOnlyCloseFile(jobstr* job);
KERNEL_API int MapReopenFile(jobstr* job, const QorSys::filref& ref);
// Store-level forms of the job-level operations (the job's store).
KERNEL_API int mapfilope(mapstr* store, const QorSys::filref& ref, bool lowResolution);
KERNEL_API int mapfilnew(mapstr* store, const QorSys::filref& ref);
KERNEL_API int mapfilnex(mapstr* store, const QorSys::filref& ref);
KERNEL_API int mapfilins(mapstr* store, const QorSys::filref& ref, bool lowResolution);
KERNEL_API void mapfilclo(mapstr* store);
KERNEL_API int mapfiloff(mapstr* store);
KERNEL_API void mapfilwri(const mapstr* store, QorSys::fil* file, bool olderVersion, int version);
// `withCount` false for job files before version 14, which stored only the
// time stamp.
KERNEL_API void mapfilrea(mapstr* store, QorSys::fil* file, bool withCount);
