/*
 * Serves picture channels as square tiles of bytes held in pooled buffers, with a swap file behind
 * them for when buffers run short. The first registration or lock of a channel reads its whole
 * picture file, band by band, into tiles. LockTile pins a tile and brings it back from the swap
 * file if needed; the last UnlockTile queues it in mReleased, from which ObtainBuffer picks tiles
 * to swap out. The pool is shared by the handlers of the process, while the swap file, the queue
 * and the channels belong to one handler.
 */
#include "kernel/render/tile_handler_p.h"

#include <kernel/contone/map_store.h>
#include <kernel/contone/map_streams.h>
#include <kernel/render/separation_table.h>
#include <kernel/render/show_message_exception.h>

#include <sysio/output_set.h>
#include <syslib/datetime.h>
#include <syslib/file_spec_url.h>
#include <syslib/file_support.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace SC {

// The process-wide buffer pool of the tile handlers: 64 KiB buffers, handed
// out again last in, first out.
class TilePool {
 public:
  ~TilePool() {
    for (uint8_t* buffer : mBuffers) delete[] buffer;
  }
  // A buffer and its index; no buffer (index -1) when the pool is at its
  // limit without `force`, or when the allocation fails.
  std::pair<uint8_t*, int> Allocate(bool force) {
    // The limit governs growth only: free buffers are reused first, and with four buffers out at a
    // limit of four a forced call still adds index 4.
    if (!mFree.empty()) {
      const int index = mFree.back();
      mFree.pop_back();
      return {mBuffers[static_cast<size_t>(index)], index};
    }
    if (!force && static_cast<int>(mBuffers.size()) >= Limit()) return {nullptr, -1};
    auto* buffer = new (std::nothrow) uint8_t[kTileBytes];
    if (buffer == nullptr) return {nullptr, -1};
    mBuffers.push_back(buffer);
    return {buffer, static_cast<int>(mBuffers.size()) - 1};
  }
  void Free(int index) {
    if (index >= 0 && static_cast<size_t>(index) < mBuffers.size()) mFree.push_back(index);
  }
  int Size() const { return static_cast<int>(mBuffers.size()); }

  static int& Limit() {
    static int limit = kDefaultTilePoolLimit;
    return limit;
  }
  // The living pool, or a new one.
  static std::shared_ptr<TilePool> Shared() {
    std::shared_ptr<TilePool> pool = Current().lock();
    if (!pool) {
      pool = std::make_shared<TilePool>();
      Current() = pool;
    }
    return pool;
  }
  // Held weakly, so the buffers are deleted with the last handler and a later handler starts an
  // empty pool.
  static std::weak_ptr<TilePool>& Current() {
    static std::weak_ptr<TilePool> current;
    return current;
  }

 private:
  // A buffer's position here is its index and nothing is removed, so an index stays valid as long
  // as the pool lives.
  std::vector<uint8_t*> mBuffers;
  std::vector<int> mFree;
};

namespace {

// Names tried before the temporary folder counts as unwritable.
constexpr int kTemporaryFileTries = 100;

const Map::File* PictureFileOf(const mapstr* store, int element) {
  if (store == nullptr || element < 0 || static_cast<size_t>(element) >= store->elements.size()) {
    return nullptr;
  }
  const int file = store->elements[static_cast<size_t>(element)].getfilnum();
  if (file < 0 || static_cast<size_t>(file) >= store->files.size()) return nullptr;
  return &store->files[static_cast<size_t>(file)];
}

}  // namespace

int SetTilePoolLimit(int buffers) {
  const int previous = TilePool::Limit();
  TilePool::Limit() = std::max(1, buffers);
  return previous;
}

int GetTilePoolSize() {
  const std::shared_ptr<TilePool> pool = TilePool::Current().lock();
  return pool ? pool->Size() : 0;
}

QorSys::FileSpec CreateTemporaryFile() {
  // In the process's scratch folder, which goes with the process (also
  // when a signal or a kill ends it); the temporary folder itself where
  // that cannot be made.
  std::string ignored;
  const std::string scratch = QorSys::ScratchFolder(ignored);
  if (!scratch.empty()) return CreateTemporaryFile(QorSys::FileSpec(scratch));
  return CreateTemporaryFile(
      QorSys::FileSupport::GetPredefinedFolder(QorSys::FileSupport::kTemporaryFolder));
}

QorSys::FileSpec CreateTemporaryFile(const QorSys::FileSpec& folder) {
  for (int attempt = 0; attempt < kTemporaryFileTries; ++attempt) {
    const unsigned r = static_cast<unsigned>(std::rand());
    const auto t = static_cast<unsigned>(QorSys::Clock::Ticks());
    char name[256];
    std::snprintf(name, sizeof name, "QorW%u%u Temp", t, r);
    const QorSys::FileSpec file = folder.ToFile(name);
    if (QorSys::FileSpecFunctions::CreateFile(file, 0)) return file;
  }
  throw ShowMessageException("TILEHANDLER/CANT WRITE FILE");
}

// ---- Registrations --------------------------------------------------------------

ChannelRegistrer::ChannelRegistrer(const SeparationTable* table, int map,
                                   std::shared_ptr<TileHandler> handler)
    : mTable(table), mMap(map), mHandler(std::move(handler)) {
  mHandler->Register(mTable, mMap, 1);
}

// The table is asked for its separations again, so it has to name the same ones as at construction
// for the counts to balance.
ChannelRegistrer::~ChannelRegistrer() {
  try {
    mHandler->Register(mTable, mMap, -1);
  } catch (const std::exception&) {
    // Taking a registration away loads nothing; nothing can fail here.
  }
}

// ---- The handler ------------------------------------------------------------------

TileHandler::TileHandler(jobstr& job)
    : TileHandler(
          job, QorSys::FileSupport::GetPredefinedFolder(QorSys::FileSupport::kTemporaryFolder)) {}

TileHandler::TileHandler(jobstr& job, const QorSys::FileSpec& folder)
    : mJob(job), mPool(TilePool::Shared()) {
  mSwapFile = CreateTemporaryFile(folder);
  mSwap = std::make_unique<QorSys::FileIO>(mSwapFile);
  const bool open =
      mSwap->Open(QorSys::FileIO::kReadWriteAccess, 33, 0, QorSys::FileIO::kDefaultThreadMode);
  // Only the descriptor needs the swap file: without its name it vanishes
  // when the descriptor closes, also when the process is killed.
  QorSys::FileSpecFunctions::DeleteFile(mSwapFile, false);
  if (!open) throw ShowMessageException("TILEHANDLER/CANT WRITE FILE");
}

TileHandler::~TileHandler() {
  mSwap->Close();
  // The buffers go back to the pool for the handlers that still share it.
  for (auto& [element, channel] : mChannels) {
    for (Tile& tile : channel.tiles) {
      if (tile.buffer != nullptr) mPool->Free(tile.poolIndex);
    }
  }
}

const TileHandler::Channel* TileHandler::FindChannel(int element) const {
  const auto found = mChannels.find(element);
  return found == mChannels.end() ? nullptr : &found->second;
}

// Finds the channel, reading its picture file on first use. One load fills every channel of the
// file, so its other planes need none; an element without a picture file keeps an entry with no
// tiles.
TileHandler::Channel& TileHandler::ChannelOf(int element) {
  Channel& channel = mChannels[element];
  if (channel.tiles.empty()) {
    const Map::File* file = PictureFileOf(mapGetStore(&mJob), element);
    if (file != nullptr) {
      const mapstr* store = mapGetStore(&mJob);
      LoadPictureFile(static_cast<int>(file - store->files.data()));
    }
  }
  return mChannels[element];
}

TileHandler::Tile& TileHandler::TileOf(int element, int column, int row) {
  Channel& channel = ChannelOf(element);
  // Both bounds are needed: with three tiles a row, column 3 of row 0 would otherwise give index
  // 3, which is column 0 of row 1.
  if (column < 0 || row < 0 || column >= channel.tilesPerRow || row >= channel.tileRows) {
    throw ShowMessageException("TILEHANDLER/TILE DOESNT EXSIST");
  }
  const size_t index = static_cast<size_t>(row) * static_cast<size_t>(channel.tilesPerRow) +
                       static_cast<size_t>(column);
  if (index >= channel.tiles.size()) throw ShowMessageException("TILEHANDLER/TILE DOESNT EXSIST");
  return channel.tiles[index];
}

// The pointer stays good until the matching UnlockTile, because tiles with a lock count above zero
// are never swapped out. Locks nest.
const uint8_t* TileHandler::LockTile(int element, int column, int row) {
  Tile& tile = TileOf(element, column, row);
  if (tile.state == kEmpty) throw ShowMessageException("TILEHANDLER/ILLEGAL STATE");
  if (tile.state == kSwapped) SwapIn(tile);
  if (tile.buffer == nullptr || (tile.state != kInMemory && tile.state != kInMemoryAndSwapped)) {
    throw ShowMessageException("TILEHANDLER/CANT LOCK TILE");
  }
  ++tile.lockCount;
  return tile.buffer;
}

void TileHandler::UnlockTile(int element, int column, int row) {
  Tile& tile = TileOf(element, column, row);
  if (tile.lockCount <= 0) return;
  if (--tile.lockCount == 0) Release(tile);
}

// The stamp marks the tile's latest queue entry. Released as 7, locked, and released again as 9,
// the tile has two entries, and the one with 7 no longer matches and is dropped.
void TileHandler::Release(Tile& tile) {
  tile.stamp = mNextSequence;
  mReleased.emplace_back(&tile, mNextSequence);
  ++mNextSequence;
}

std::shared_ptr<ChannelRegistrer> TileHandler::RegisterChannels(const SeparationTable* table,
                                                                int map) {
  return std::make_shared<ChannelRegistrer>(table, map, shared_from_this());
}

void TileHandler::Register(const SeparationTable* table, int map, int delta) {
  std::vector<int> elements;
  if (table != nullptr) {
    for (const SeparationTable::ColorNode& node : table->PresentSeparations()) {
      if (node.separation < 0 || node.separation >= kMapSlotCount) continue;
      elements.push_back(mapelenum(&mJob, map, node.separation));
    }
  }
  elements.push_back(mapelenum(&mJob, map, -1));
  for (const int element : elements) {
    if (element < 0) continue;
    Channel& channel = delta > 0 ? ChannelOf(element) : mChannels[element];
    channel.registrations = std::max(0, channel.registrations + delta);
  }
}

// Reads lines with interleaved channels and spreads them over one band of tiles per channel at a
// time, so no more than one band has to stay in memory.
void TileHandler::LoadPictureFile(int fileNumber) {
  const mapstr* store = mapGetStore(&mJob);
  if (store == nullptr || fileNumber < 0 ||
      static_cast<size_t>(fileNumber) >= store->files.size()) {
    return;
  }
  const Map::File& file = store->files[static_cast<size_t>(fileNumber)];
  const int first = file.firstElement;
  const int n = file.channelCount;
  if (n <= 0) return;
  TivaneLib::ExternalMappedPictureStream stream(mJob, fileNumber);
  const int width = stream.GetWidth();
  const int height = stream.GetHeight();
  if (!stream.IsOpen() || width <= 0 || height <= 0 || stream.GetPlanes() != n) {
    throw ShowMessageException("TILEHANDLER/CANT READ IMAGE FILE");
  }
  // Rounded up: with a side of 256, a width of 600 gives 855 / 256 = 3 tiles, the last one 600 -
  // 512 = 88 columns wide.
  const int tilesPerRow = (width + kTileSide - 1) / kTileSide;
  const int tileRows = (height + kTileSide - 1) / kTileSide;
  const int64_t tiles = int64_t{tilesPerRow} * tileRows;
  if (tiles * n > kMaxTileTableEntries) throw ShowMessageException("TILEHANDLER/OUT OF MEMORY");
  for (int c = 0; c < n; ++c) {
    Channel& channel = mChannels[first + c];
    // mReleased holds pointers into this vector, so it must not be resized once its tiles have
    // been released.
    channel.tiles.assign(static_cast<size_t>(tiles), Tile{});
    // Each tile owns one swap slot for good, so its bytes lie at slot times kTileBytes and
    // overwrite no other tile's.
    for (Tile& tile : channel.tiles) tile.swapSlot = mNextSwapSlot++;
    channel.width = width;
    channel.height = height;
    channel.tilesPerRow = tilesPerRow;
    channel.tileRows = tileRows;
  }
  const size_t bandTiles = static_cast<size_t>(n) * static_cast<size_t>(tilesPerRow);
  std::vector<std::pair<uint8_t*, int>> band(bandTiles);
  const auto giveBack = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) mPool->Free(band[i].second);
  };
  for (int b = 0; b < tileRows; ++b) {
    for (size_t i = 0; i < bandTiles; ++i) {
      try {
        // Finished bands are already released, so this call may swap them out; that way a picture
        // larger than the pool still loads.
        band[i] = ObtainBuffer();
      } catch (...) {
        // Only the first i entries are new; the rest still name the previous band's buffers, which
        // tiles own by now.
        giveBack(i);
        throw;
      }
    }
    const int rowsInBand = std::min(kTileSide, height - b * kTileSide);
    const int lastColumns = width - (tilesPerRow - 1) * kTileSide;
    // Edge tiles hold zeros outside the picture.
    for (size_t i = 0; i < bandTiles; ++i) {
      const bool lastColumn =
          static_cast<int>(i % static_cast<size_t>(tilesPerRow)) == tilesPerRow - 1;
      if (rowsInBand < kTileSide || (lastColumn && lastColumns < kTileSide)) {
        // Reused buffers carry bytes of earlier tiles, and the copy below writes only the part
        // inside the picture.
        std::memset(band[i].first, 0, kTileBytes);
      }
    }
    for (int y = 0; y < rowsInBand; ++y) {
      const uint8_t* line = stream.GetLine();
      if (line == nullptr) {
        // No tile owns this band yet, so its buffers have to go back here.
        giveBack(bandTiles);
        throw ShowMessageException("TILEHANDLER/CANT READ IMAGE FILE");
      }
      for (int c = 0; c < n; ++c) {
        for (int x = 0; x < tilesPerRow; ++x) {
          uint8_t* target = band[static_cast<size_t>(c) * static_cast<size_t>(tilesPerRow) +
                                 static_cast<size_t>(x)]
                                .first +
                            static_cast<size_t>(y) * kTileSide;
          const int count = std::min(kTileSide, width - x * kTileSide);
          // With four channels and a side of 256, tile 1 of channel 2 starts at byte 256 * 4 + 2 =
          // 1026 and takes every fourth byte.
          const uint8_t* source = line + (static_cast<size_t>(x) * kTileSide) * n + c;
          for (int i = 0; i < count; ++i) target[i] = source[static_cast<size_t>(i) * n];
        }
      }
    }
    for (int c = 0; c < n; ++c) {
      Channel& channel = mChannels[first + c];
      for (int x = 0; x < tilesPerRow; ++x) {
        const auto& [buffer, index] =
            band[static_cast<size_t>(c) * static_cast<size_t>(tilesPerRow) +
                 static_cast<size_t>(x)];
        Tile& tile = channel.tiles[static_cast<size_t>(b) * static_cast<size_t>(tilesPerRow) +
                                   static_cast<size_t>(x)];
        tile.buffer = buffer;
        tile.poolIndex = index;
        tile.state = kInMemory;
        Release(tile);
      }
    }
  }
}

// Tries the pool within its limit, then swapping out tiles of unregistered channels, then released
// tiles by age, and last growth beyond the limit.
std::pair<uint8_t*, int> TileHandler::ObtainBuffer() {
  std::pair<uint8_t*, int> got = mPool->Allocate(false);
  if (got.first == nullptr) {
    // Channels no paint getter uses give their buffers up first.
    for (auto& [element, channel] : mChannels) {
      if (channel.registrations != 0) continue;
      for (Tile& tile : channel.tiles) {
        if (tile.lockCount == 0 && (tile.state == kInMemory || tile.state == kInMemoryAndSwapped)) {
          SwapOut(tile);
        }
      }
    }
    got = mPool->Allocate(false);
  }
  // An entry counts only if it is the tile's latest release and the tile is unlocked. Outdated
  // heads are trimmed even when a buffer was found, which keeps them from piling up at the front.
  const auto stale = [](const std::pair<Tile*, int64_t>& entry) {
    return entry.second != entry.first->stamp || entry.first->lockCount > 0;
  };
  while (!mReleased.empty() && stale(mReleased.front())) mReleased.pop_front();
  if (got.first != nullptr) return got;
  // Then released tiles, least recently released first; a tile locked again
  // since it was queued is dropped from the queue (its unlock queues it anew).
  while (!mReleased.empty()) {
    const auto entry = mReleased.front();
    mReleased.pop_front();
    if (stale(entry)) continue;
    // The sweep above may have swapped this tile out already while its entry stayed current;
    // SwapOut then frees nothing, and the loop goes on to the next.
    SwapOut(*entry.first);
    got = mPool->Allocate(false);
    if (got.first != nullptr) return got;
  }
  // Reached when nothing of this handler is left to swap out; buffers held by other handlers are
  // out of its reach, so the pool grows past its limit.
  got = mPool->Allocate(true);
  if (got.first == nullptr) throw ShowMessageException("TILEHANDLER/OUT OF MEMORY");
  return got;
}

void TileHandler::SwapIn(Tile& tile) {
  if (tile.buffer == nullptr) {
    const auto [buffer, index] = ObtainBuffer();
    tile.buffer = buffer;
    tile.poolIndex = index;
  }
  if (!mSwap->SetPosition(tile.swapSlot * kTileBytes, QorSys::FileIO::kFromStart) ||
      !mSwap->ReadExactly(tile.buffer, kTileBytes)) {
    // On a failed read the buffer goes back and the state stays kSwapped, so a later lock can try
    // again.
    mPool->Free(tile.poolIndex);
    tile.buffer = nullptr;
    tile.poolIndex = -1;
    throw ShowMessageException("TILEHANDLER/CANT READ FILE");
  }
  // The slot still matches the buffer, which LockTile hands out as const, so the next SwapOut can
  // skip the write.
  tile.state = kInMemoryAndSwapped;
}

// The caller makes sure the tile is unlocked. The bytes are written before the buffer is freed, so
// a failed write throws with the tile still whole in memory.
void TileHandler::SwapOut(Tile& tile) {
  if (tile.state == kInMemory) {
    if (!mSwap->SetPosition(tile.swapSlot * kTileBytes, QorSys::FileIO::kFromStart) ||
        !mSwap->WriteExactly(tile.buffer, kTileBytes)) {
      throw ShowMessageException("TILEHANDLER/CANT WRITE FILE");
    }
  }
  if (tile.buffer != nullptr) {
    mPool->Free(tile.poolIndex);
    tile.buffer = nullptr;
    tile.poolIndex = -1;
  }
  if (tile.state == kInMemory || tile.state == kInMemoryAndSwapped) tile.state = kSwapped;
}

}  // namespace SC
