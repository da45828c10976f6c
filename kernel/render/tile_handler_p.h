// The tile handler of a render's cache object: the channel data of external
// pictures cut into 256 x 256 tiles of one byte per sample, held in 64 KiB
// buffers of a pool shared by the process, and paged out to a swap file of
// the handler's own when the pool runs short.
#pragma once

#include <syslib/file_io.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class jobstr;

namespace SC {

class SeparationTable;
class TileHandler;
class TilePool;

inline constexpr int kTileSide = 256;
inline constexpr int kTileBytes = kTileSide * kTileSide;
// The buffers the shared pool hands out before it only grows by force.
inline constexpr int kDefaultTilePoolLimit = 12288;

// Sets the number of buffers after which the pool stops growing of itself
// (at least 1); returns the previous limit. Later renders use less memory
// and page more.
int SetTilePoolLimit(int buffers);
// The buffers the pool holds now, and whether a pool lives.
int GetTilePoolSize();

// A new empty file with a fresh name "QorW<ticks><random> Temp" in the
// temporary folder (or in `folder`); throws "TILEHANDLER/CANT WRITE FILE"
// when no name could be created after a bounded number of tries.
QorSys::FileSpec CreateTemporaryFile();
QorSys::FileSpec CreateTemporaryFile(const QorSys::FileSpec& folder);

// Keeps the channels a map uses for a table's separations registered with
// the tile handler while it lives.
class ChannelRegistrer {
 public:
  ChannelRegistrer(const SeparationTable* table, int map, std::shared_ptr<TileHandler> handler);
  ~ChannelRegistrer();
  ChannelRegistrer(const ChannelRegistrer&) = delete;
  ChannelRegistrer& operator=(const ChannelRegistrer&) = delete;

 private:
  const SeparationTable* mTable;
  int mMap;
  std::shared_ptr<TileHandler> mHandler;
};

class TileHandler : public std::enable_shared_from_this<TileHandler> {
 public:
  // Tile states.
  enum State : int { kEmpty = 0, kInMemory = 1, kInMemoryAndSwapped = 2, kSwapped = 3 };

  struct Tile {
    uint8_t* buffer = nullptr;
    int poolIndex = -1;
    int64_t swapSlot = 0;
    int state = kEmpty;
    int lockCount = 0;
    int64_t stamp = -1;
  };
  struct Channel {
    std::vector<Tile> tiles;
    int registrations = 0;
    int width = 0;
    int height = 0;
    int tilesPerRow = 0;
    int tileRows = 0;
  };

  // Makes the swap file; throws "TILEHANDLER/CANT WRITE FILE" when it does
  // not open. With `folder` the swap file is made there. Its name is removed
  // as soon as it is open: the file goes with the handler's descriptor, also
  // when the process is killed.
  explicit TileHandler(jobstr& job);
  TileHandler(jobstr& job, const QorSys::FileSpec& folder);
  ~TileHandler();
  TileHandler(const TileHandler&) = delete;
  TileHandler& operator=(const TileHandler&) = delete;

  jobstr& GetJob() const { return mJob; }

  // The tile's 65536 bytes, brought into memory first; valid until the
  // matching UnlockTile. Throws a ShowMessageException on failure.
  const uint8_t* LockTile(int element, int column, int row);
  void UnlockTile(int element, int column, int row);
  // Registers (and loads when needed) the channels the map uses for the
  // table's separations and its opacity channel, while the record lives.
  std::shared_ptr<ChannelRegistrer> RegisterChannels(const SeparationTable* table, int map);

  // What a caller may look at: a channel (null when never seen), the name
  // the swap file was made under (no longer there), the open swap file.
  const Channel* FindChannel(int element) const;
  const QorSys::FileSpec& GetSwapFile() const { return mSwapFile; }
  QorSys::FileIO& GetSwap() const { return *mSwap; }

 private:
  friend class ChannelRegistrer;
  void Register(const SeparationTable* table, int map, int delta);
  Channel& ChannelOf(int element);
  Tile& TileOf(int element, int column, int row);
  void LoadPictureFile(int fileNumber);
  std::pair<uint8_t*, int> ObtainBuffer();
  void SwapIn(Tile& tile);
  void SwapOut(Tile& tile);
  void Release(Tile& tile);

  jobstr& mJob;
  std::shared_ptr<TilePool> mPool;
  std::map<int, Channel> mChannels;
  int64_t mNextSwapSlot = 0;
  QorSys::FileSpec mSwapFile;
  std::unique_ptr<QorSys::FileIO> mSwap;
  std::deque<std::pair<Tile*, int64_t>> mReleased;
  int64_t mNextSequence = 0;
};

}  // namespace SC
