// The tile pool: batch allocation, limits, the reservation arithmetic of
// needTile, buffer return and the shared constant tiles. Each test runs in its
// own process, so the pool starts new in every one.
#include <kernel/contone/tile_pool.h>
#include <kernel/job/run_mode.h>

#include <genlib/message.h>
#include <syslib/debug.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// Counts allocations and can be told to fail after a number of them.
class CountingAllocator : public TileAllocator {
 public:
  void* Allocate(size_t bytes) override {
    if (mFailAfter >= 0 && mAllocated >= mFailAfter) return nullptr;
    ++mAllocated;
    ++mLive;
    return std::malloc(bytes);
  }
  void Release(void* buffer) override {
    --mLive;
    std::free(buffer);
  }
  int mAllocated = 0;
  int mLive = 0;
  int mFailAfter = -1;
};

class TilePoolTest : public ::testing::Test {
 protected:
  static constexpr int kDefaultMegabytes = 512;
  void SetUp() override {
    // The pool is process-wide: the sizes an earlier test set are undone.
    TilePool::instance().setDefaultSize(kDefaultMegabytes);
    TilePool::instance().clearPool();
    TilePool::SetAllocator(&mAllocator);
    QorGen::SetMessageSink(&mMessages);
    QorSys::SetDebugSink([this](std::string_view line) { mDebug.emplace_back(line); });
  }
  void TearDown() override {
    TilePool& pool = TilePool::instance();
    for (void* b : mHeld) pool.putTile(b);
    pool.setDefaultSize(kDefaultMegabytes);
    pool.clearPool();
    EXPECT_EQ(mAllocator.mLive, 0);
    TilePool::SetAllocator(nullptr);
    QorGen::SetMessageSink(nullptr);
    QorSys::SetDebugSink({});
    artque = 0;
  }
  // Takes `count` tiles the way holders do.
  void Take(int count) {
    TilePool& pool = TilePool::instance();
    for (int i = 0; i < count; ++i) {
      pool.reserveTile();
      void* b = pool.getTile();
      ASSERT_NE(b, nullptr) << "tile " << i;
      mHeld.push_back(b);
    }
  }

  CountingAllocator mAllocator;
  QorGen::RecordingMessageSink mMessages;
  std::vector<std::string> mDebug;
  std::vector<void*> mHeld;
};

TEST_F(TilePoolTest, FirstGetTileAllocatesThreeThenBatchesUpToTheLimit) {
  TilePool& pool = TilePool::instance();
  Take(1);
  EXPECT_EQ(mAllocator.mAllocated, 3);
  EXPECT_EQ(pool.getTilesUsed(), 1);
  EXPECT_EQ(pool.getTilesFree(), 2);
  Take(3);  // the third take finds the stack empty: one batch of 1,024
  EXPECT_EQ(mAllocator.mAllocated, 3 + 1024);
  EXPECT_EQ(pool.getReserved(), 0);
}

// setMaxSize: megabytes asked, megabytes answered, tiles of the limit.
struct SizeCase {
  int megabytes;
  int answer;
  int tiles;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.megabytes << " MB"; }

class TilePoolSizeTest : public TilePoolTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TilePoolSizeTest, SetMaxSize) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(TilePool::instance().setMaxSize(c.megabytes), c.answer);
  EXPECT_EQ(TilePool::instance().getMaxTiles(), c.tiles);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TilePoolSizeTest,
                         ::testing::Values(SizeCase{100, 128, 2048}, SizeCase{1024, 1024, 16384},
                                           SizeCase{-5, 128, 2048}, SizeCase{513, 513, 8208},
                                           // The LRU list numbers entries with 16 bits: the limit
                                           // stays below 65,535 tiles however large the request.
                                           SizeCase{4096, kMaxPoolMegabytes, kMaxPoolTiles},
                                           SizeCase{1 << 30, kMaxPoolMegabytes, kMaxPoolTiles}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           const int mb = info.param.megabytes;
                           return mb < 0 ? "Minus" + std::to_string(-mb) : std::to_string(mb);
                         });

TEST_F(TilePoolTest, LimitIsKeptInNonInteractiveMode) {
  artque = 1;
  EXPECT_EQ(TilePool::instance().setMaxSize(2048), 512);
  EXPECT_EQ(TilePool::instance().getMaxTiles(), 8192);
}

TEST_F(TilePoolTest, DefaultSizeAndGrowPool) {
  TilePool& pool = TilePool::instance();
  pool.setDefaultSize(-1);
  EXPECT_EQ(pool.getDefaultSize(), 512);
  EXPECT_EQ(pool.growPool(), 1024);
  EXPECT_EQ(pool.getMaxTiles(), 16384);
  pool.setDefaultSize(64);
  EXPECT_EQ(pool.getDefaultSize(), 128);
  pool.setMaxSize(4000);
  EXPECT_EQ(pool.growPool(), kMaxPoolMegabytes);  // grows up to the cap only
}

TEST_F(TilePoolTest, NeedTileAtTheGrowthCeiling) {
  TilePool& pool = TilePool::instance();
  Take(12000);
  pool.reserveTile();
  EXPECT_FALSE(pool.needTile()) << "the pool can still grow";
  pool.cancelReservation();
  Take(16384 - 12000);
  EXPECT_EQ(pool.getTilesAllocated(), 16384);
  EXPECT_FALSE(pool.needTile()) << "no reservation open";
  pool.reserveTile();
  EXPECT_TRUE(pool.needTile());
  EXPECT_EQ(pool.getTile(), nullptr);
  EXPECT_EQ(pool.getReserved(), 1) << "a null getTile leaves the reservation open";
  pool.cancelReservation();
  pool.cancelReservation();
  EXPECT_EQ(pool.getReserved(), 0);
}

TEST_F(TilePoolTest, ReturnedBuffersAreReleasedAboveTheLimit) {
  TilePool& pool = TilePool::instance();
  Take(16384);
  pool.setMaxSize(128);  // 2,048 tiles
  EXPECT_EQ(mAllocator.mLive, 16384) << "lowering the limit releases nothing at once";
  for (void* b : mHeld) pool.putTile(b);
  mHeld.clear();
  // Below the growth ceiling returned buffers stay on the free stack until it
  // exceeds the open reservations by ceiling - limit (16,384 - 2,048) tiles.
  EXPECT_EQ(pool.getTilesAllocated(), 14335);
  EXPECT_EQ(mAllocator.mLive, 14335);
}

TEST_F(TilePoolTest, PutTileRefusesWhatItDidNotHandOut) {
  TilePool& pool = TilePool::instance();
  Take(1);
  void* b = mHeld.back();
  mHeld.pop_back();
  EXPECT_TRUE(pool.putTile(b));
  EXPECT_FALSE(pool.putTile(b));
  EXPECT_FALSE(pool.putTile(nullptr));
  int local = 0;
  EXPECT_FALSE(pool.putTile(&local));
  EXPECT_EQ(pool.getTilesUsed(), 0);
  EXPECT_EQ(pool.getTilesFree(), 3);
  Take(1);
  EXPECT_EQ(mHeld.back(), b) << "the most recently returned buffer goes out first";
}

TEST_F(TilePoolTest, FailedAllocationLowersTheLimit) {
  mAllocator.mFailAfter = 5;
  TilePool& pool = TilePool::instance();
  Take(5);
  pool.reserveTile();
  EXPECT_EQ(pool.getTile(), nullptr);
  EXPECT_EQ(pool.getMaxTiles(), 5);
  // One message per failed attempt of a batch.
  ASSERT_FALSE(mMessages.Records().empty());
  EXPECT_EQ(mMessages.Texts().front(), "Cannot acquire more memory for tilepool.");
  EXPECT_EQ(mMessages.Records().front().severity, 4);
  pool.cancelReservation();
}

TEST_F(TilePoolTest, ConstantTilesAndClearPool) {
  TilePool& pool = TilePool::instance();
  EXPECT_FALSE(ConstTilesAllocated());
  AllocConstTiles();
  ASSERT_TRUE(ConstTilesAllocated());
  EXPECT_EQ(pool.getTilesUsed(), 3);
  EXPECT_EQ(pool.getReserved(), 0);
  unsigned char* white = GetWhiteTile();
  unsigned char* black = GetBlackTile();
  EXPECT_EQ(white[0], 0);
  EXPECT_EQ(white[kTileBytes - 1], 0);
  EXPECT_EQ(black[12345], 255);
  EXPECT_EQ(GetRgbCheTile()[kTileBytes - 1], 255);

  tilepoi p;
  EXPECT_FALSE(p.hasmem());
  EXPECT_FALSE(p.isTile1());
  p.setTile1();
  EXPECT_TRUE(p.isTile1());
  p.setTile2();
  EXPECT_TRUE(p.isTile2());
  EXPECT_FALSE(p.isRgbChe());

  // A corrupt constant tile is reported and mended.
  black[7] = 0;
  CheckConstTiles();
  EXPECT_EQ(black[7], 255);
  EXPECT_NE(std::find(mDebug.begin(), mDebug.end(), "<Tile2::dataOk> tile 2 corrupt"),
            mDebug.end());

  pool.setMaxSize(1024);
  pool.clearPool();
  EXPECT_FALSE(ConstTilesAllocated());
  EXPECT_EQ(GetWhiteTile(), nullptr);
  EXPECT_EQ(pool.getTilesFree(), 0);
  EXPECT_EQ(pool.getTilesUsed(), 0);
  EXPECT_EQ(pool.getMaxTiles(), 8192);
  EXPECT_EQ(mAllocator.mLive, 0);
}

// A single changed byte anywhere in a constant tile, its first and last
// among them, is reported and mended.
TEST_F(TilePoolTest, CheckFindsAChangedByteAnywhereInAConstantTile) {
  AllocConstTiles();
  ASSERT_TRUE(ConstTilesAllocated());
  struct Tile {
    unsigned char* buffer;
    unsigned char value;
    const char* report;
  };
  for (const Tile& tile : {Tile{GetWhiteTile(), 0, "<Tile1::dataOk> tile 1 corrupt"},
                           Tile{GetBlackTile(), 255, "<Tile2::dataOk> tile 2 corrupt"}}) {
    for (const int at : {0, 1, kTileBytes / 2, kTileBytes - 1}) {
      SCOPED_TRACE(std::string(tile.report) + " at " + std::to_string(at));
      mDebug.clear();
      tile.buffer[at] = static_cast<unsigned char>(tile.value ^ 0x10);
      CheckConstTiles();
      EXPECT_EQ(tile.buffer[at], tile.value);
      EXPECT_EQ(mDebug, std::vector<std::string>{tile.report});
    }
  }
  // Untouched tiles report nothing.
  mDebug.clear();
  CheckConstTiles();
  EXPECT_TRUE(mDebug.empty());
}

TEST_F(TilePoolTest, ConstantTileWithoutMemoryIsReported) {
  mAllocator.mFailAfter = 0;
  AllocConstTiles();
  EXPECT_FALSE(ConstTilesAllocated());
  EXPECT_EQ(TilePool::instance().getReserved(), 0);
  EXPECT_NE(
      std::find(mDebug.begin(), mDebug.end(), "<ConstTile::allocTile> no memory for const tile?"),
      mDebug.end());
}

TEST_F(TilePoolTest, TilepoiTakesAndGivesBack) {
  tilepoi a;
  ASSERT_TRUE(a.getmem());
  tilepoi b;
  EXPECT_NE(a, b);
  a.swap(b);
  EXPECT_FALSE(a.hasmem());
  EXPECT_TRUE(b.hasmem());
  b.freemem();
  EXPECT_FALSE(b.hasmem());
  EXPECT_EQ(TilePool::instance().getTilesUsed(), 0);
}

}  // namespace

namespace {

// A ceiling keeps the pool small: the limit, its growth and the growth
// ceiling stay at it, so a holder that needs more than it gets none.
TEST_F(TilePoolTest, CeilingHoldsThePoolSmall) {
  TilePool& pool = TilePool::instance();
  EXPECT_EQ(pool.getCeiling(), kMaxPoolMegabytes);
  Take(3000);
  EXPECT_EQ(pool.setCeiling(64), 128) << "raised to the minimum size";
  EXPECT_EQ(pool.getCeiling(), 128);
  EXPECT_EQ(pool.getMaxTiles(), 2048);
  EXPECT_EQ(pool.setMaxSize(1000), 128);
  EXPECT_EQ(pool.growPool(), 128);
  pool.reserveTile();
  EXPECT_TRUE(pool.needTile());
  EXPECT_EQ(pool.getTile(), nullptr);
  pool.cancelReservation();
  // Returned buffers above the ceiling are released at once.
  for (void* b : mHeld) pool.putTile(b);
  mHeld.clear();
  EXPECT_LE(mAllocator.mLive, 2048);
  pool.clearPool();
  EXPECT_EQ(pool.getMaxTiles(), 2048) << "the default size stays under the ceiling";
  EXPECT_EQ(pool.setCeiling(kMaxPoolMegabytes), kMaxPoolMegabytes);
}

}  // namespace
