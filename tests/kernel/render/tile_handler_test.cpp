// The tile handler: a picture file's channels cut into 256 x 256 tiles,
// registration, locking, and paging through the swap file under a small
// buffer pool.
#include "kernel/render/tile_handler_p.h"

#include "render_pictures.h"
#include "render_test_util.h"

#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/render/show_message_exception.h>

#include <genlib/message.h>
#include <syslib/file_io.h>
#include <syslib/localization.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Gives each test a folder of its own for the picture and the swap file, a job with the process
// inks and a sink that records messages. The sink and the tile pool limit are process-wide, so
// TearDown has to put both back.
class TileHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep tests that run at the same time out of each
    // other's folders.
    mFolder = std::filesystem::temp_directory_path() /
              ("tile-handler-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mFolder);
    mBuilder.ProcessInks();
    for (const char* key : {"TILEHANDLER/CANT WRITE FILE", "TILEHANDLER/TILE DOESNT EXSIST",
                            "TILEHANDLER/CANT READ IMAGE FILE", "TILEHANDLER/OUT OF MEMORY"}) {
      // Each message key is registered as its own text, so the tests can compare the text of an
      // exception with the key.
      QorSys::Localization::AddString(SC::kScanConverterDictionary, key, key);
    }
    mPreviousSink = QorGen::SetMessageSink(&mSink);
  }
  void TearDown() override {
    // mSink is a member of the fixture and is destroyed after this, so the global sink must not
    // point to it any longer.
    QorGen::SetMessageSink(mPreviousSink);
    SC::SetTilePoolLimit(SC::kDefaultTilePoolLimit);
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::error_code error;
    std::filesystem::remove_all(mFolder, error);
  }
  // An external map over a CMYK picture of rows x columns.
  int ExternalMap(int rows, int columns) {
    // The map refers to the file by its path and the pixels are read only when tiles are loaded,
    // which lets tests remove the picture in between. The name is fixed, so a second call in one
    // test overwrites the first picture.
    const auto path = mFolder / "picture.tif";
    RenderTest::WriteCmykTiff(path, rows, columns, 300);
    QorSys::filref ref;
    ref.SetPath(path.string());
    const int map = mapdattif(mBuilder.Job(), ref);
    EXPECT_GE(map, 0);
    return map;
  }
  // Process inks are numbered 0 to 3 for cyan, magenta, yellow and black. The handler knows
  // channels by the map element returned here, not by the ink.
  int ElementOf(int map, int process) {
    return mapelenum(mBuilder.Job(), map, sepgetcmyk(mBuilder.Job(), process));
  }
  std::shared_ptr<SC::TileHandler> Handler() {
    return std::make_shared<SC::TileHandler>(*mBuilder.Job(), QorSys::FileSpec(mFolder));
  }
  // Returns the text of a ShowMessageException thrown by the call. Other exceptions pass through
  // and fail the test.
  static std::string Expect(const std::function<void()>& call) {
    try {
      call();
    } catch (const SC::ShowMessageException& e) {
      return e.what();
    }
    return "";
  }

  RenderTest::JobBuilder mBuilder;
  std::filesystem::path mFolder;
  QorGen::RecordingMessageSink mSink;
  QorGen::MessageSink* mPreviousSink = nullptr;
  SC::SP<SC::SeparationTable> mTable;
};

TEST_F(TileHandlerTest, CutsEveryChannelIntoTilesWithZerosOutsideThePicture) {
  // 300 columns need two tiles, 256 + 44, and 10 rows need one.
  const int map = ExternalMap(10, 300);
  auto handler = Handler();
  auto table = SC::SeparationTableCmykFactory(mBuilder.Job(), false);
  // The registration counts for as long as this object lives, so it is kept in a variable to the
  // end of the test.
  const auto registration = handler->RegisterChannels(SC::Raw(table), map);
  for (int process = 0; process < 4; ++process) {
    SCOPED_TRACE(process);
    const int element = ElementOf(map, process);
    const SC::TileHandler::Channel* channel = handler->FindChannel(element);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->tilesPerRow, 2);
    EXPECT_EQ(channel->tileRows, 1);
    EXPECT_EQ(channel->width, 300);
    EXPECT_EQ(channel->height, 10);
    EXPECT_EQ(channel->registrations, 1);
    // A tile is addressed by column and then row, and its bytes run in rows of 256 whatever the
    // picture's width. Here i = 43 is picture column 299, the last one, and row 9 is the last row.
    const uint8_t* tile = handler->LockTile(element, 1, 0);
    for (int y : {0, 9}) {
      for (int i : {0, 43})
        EXPECT_EQ(tile[y * 256 + i], RenderTest::PictureSample(process, y, 256 + i))
            << y << "," << i;
      // Columns from 44 and rows from 10 lie beyond the picture; the tile still has its full size
      // there and holds zeros.
      EXPECT_EQ(tile[y * 256 + 44], 0);
      EXPECT_EQ(tile[y * 256 + 255], 0);
    }
    EXPECT_EQ(tile[10 * 256], 0);
    EXPECT_EQ(tile[255 * 256 + 255], 0);
    handler->UnlockTile(element, 1, 0);
    const uint8_t* first = handler->LockTile(element, 0, 0);
    EXPECT_EQ(first[5 * 256 + 200], RenderTest::PictureSample(process, 5, 200));
    handler->UnlockTile(element, 0, 0);
  }
}

TEST_F(TileHandlerTest, RegisteringLoadedChannelsReadsNothingAgain) {
  const int map = ExternalMap(10, 300);
  auto handler = Handler();
  auto table = SC::SeparationTableCmykFactory(mBuilder.Job(), false);
  auto first = handler->RegisterChannels(SC::Raw(table), map);
  // The picture is gone: a second load would fail.
  std::filesystem::remove(mFolder / "picture.tif");
  auto second = handler->RegisterChannels(SC::Raw(table), map);
  const int element = ElementOf(map, 2);
  EXPECT_EQ(handler->FindChannel(element)->registrations, 2);
  // Dropping a registration lowers the count of its channels. At 0 the channel can still be found.
  second.reset();
  EXPECT_EQ(handler->FindChannel(element)->registrations, 1);
  first.reset();
  EXPECT_EQ(handler->FindChannel(element)->registrations, 0);
}

TEST_F(TileHandlerTest, LocksAreCountedAndOnlyTheLastUnlockReleases) {
  const int map = ExternalMap(10, 300);
  auto handler = Handler();
  const int element = ElementOf(map, 0);
  // No registration comes first: locking a tile loads its channel when needed.
  handler->LockTile(element, 0, 0);
  // Returns a copy of the tile, so each call shows the state at that moment.
  const auto tile = [&] { return handler->FindChannel(element)->tiles[0]; };
  const int64_t loadedStamp = tile().stamp;
  handler->LockTile(element, 0, 0);
  EXPECT_EQ(tile().lockCount, 2);
  handler->UnlockTile(element, 0, 0);
  EXPECT_EQ(tile().lockCount, 1);
  // The stamp moves only when the last lock is released; the second lock and the first unlock
  // leave it alone.
  EXPECT_EQ(tile().stamp, loadedStamp);
  handler->UnlockTile(element, 0, 0);
  EXPECT_EQ(tile().lockCount, 0);
  const int64_t released = tile().stamp;
  EXPECT_GT(released, loadedStamp);
  // A tile that is not locked stays as it is.
  handler->UnlockTile(element, 0, 0);
  // One unlock too many must not take the count to -1, or the next lock would leave the tile at 0
  // and open to being swapped out while in use.
  EXPECT_EQ(tile().lockCount, 0);
  EXPECT_EQ(tile().stamp, released);
}

TEST_F(TileHandlerTest, ATileOutsideTheGridDoesNotExist) {
  const int map = ExternalMap(10, 300);
  auto handler = Handler();
  const int element = ElementOf(map, 1);
  // The grid is 2 x 1, so only columns 0 and 1 of row 0 exist. INT32_MIN times two tiles per row
  // does not fit an int, so the bounds have to be tested before an index is formed.
  const int cases[][2] = {{-1, 0}, {2, 0}, {0, 1}, {0, -1}, {1, 1}, {INT32_MIN, INT32_MIN}};
  for (const auto& cell : cases) {
    const int column = cell[0];
    const int row = cell[1];
    SCOPED_TRACE(std::to_string(column) + "," + std::to_string(row));
    EXPECT_EQ(Expect([&] { handler->LockTile(element, column, row); }),
              "TILEHANDLER/TILE DOESNT EXSIST");
  }
}

// With a pool of two buffers every other tile lives in the swap file, each
// at its slot x 65536; a tile read back is let go without being written
// again, and no sweep takes a locked tile.
TEST_F(TileHandlerTest, SwapsThroughASmallPoolByteExactly) {
  SC::SetTilePoolLimit(2);
  const int map = ExternalMap(300, 300);  // 2 x 2 tiles of 4 channels
  auto handler = Handler();
  const int cyan = ElementOf(map, 0);
  // This lock is held to the end of the test, so the first cyan tile has to stay in memory through
  // every sweep.
  handler->LockTile(cyan, 0, 0);  // loads all four channels
  // A reference, not a copy: the checks below on this channel and its tiles see each later change
  // of state.
  const SC::TileHandler::Channel& channel = *handler->FindChannel(cyan);
  ASSERT_EQ(channel.tiles.size(), 4U);
  // A band of 4 channels x 2 tiles is had at once; no more than that.
  EXPECT_LE(SC::GetTilePoolSize(), 8);
  // The locked tile stays; a later tile of the band was swapped out.
  const SC::TileHandler::Tile& held = channel.tiles[0];
  ASSERT_NE(held.buffer, nullptr);
  // Tiles are stored row by row, so index 3 is row 1 x 2 + column 1, the lower right tile.
  const SC::TileHandler::Tile& swapped = channel.tiles[3];
  ASSERT_EQ(swapped.state, SC::TileHandler::kSwapped);
  {
    QorSys::FileIO& swap = handler->GetSwap();
    ASSERT_TRUE(swap.SetPosition(swapped.swapSlot * SC::kTileBytes));
    std::vector<char> bytes(SC::kTileBytes);
    ASSERT_TRUE(swap.ReadExactly(bytes.data(), SC::kTileBytes));
    // The buffer holds plain char, which may be signed; without the cast, samples from 128 up
    // could compare as negative numbers.
    EXPECT_EQ(static_cast<unsigned char>(bytes[5 * 256 + 7]),
              RenderTest::PictureSample(0, 256 + 5, 256 + 7));
    EXPECT_EQ(static_cast<unsigned char>(bytes[43 * 256 + 43]),
              RenderTest::PictureSample(0, 256 + 43, 256 + 43));
    // Row 44 of this tile is picture row 256 + 44 = 300, the first one below the picture.
    EXPECT_EQ(bytes[44 * 256], 0);
  }
  const uint8_t* back = handler->LockTile(cyan, 1, 1);
  EXPECT_EQ(swapped.state, SC::TileHandler::kInMemoryAndSwapped);
  EXPECT_EQ(back[5 * 256 + 7], RenderTest::PictureSample(0, 256 + 5, 256 + 7));
  handler->UnlockTile(cyan, 1, 1);
  // Change the swapped copy: when the tile comes back later, the change
  // shows that it was not written again.
  {
    QorSys::FileIO& swap = handler->GetSwap();
    ASSERT_TRUE(swap.SetPosition(swapped.swapSlot * SC::kTileBytes + 5 * 256 + 7));
    const uint8_t marker = 0xAB;
    ASSERT_TRUE(swap.WriteExactly(&marker, 1));
  }
  // Going through all 12 tiles of the other three channels uses up the buffers and forces the cyan
  // tile out again. Each is unlocked at once so that the next sweep can take it.
  for (int process = 1; process < 4; ++process) {
    const int element = ElementOf(map, process);
    for (int column = 0; column < 2; ++column) {
      for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(handler->LockTile(element, column, row)[0],
                  RenderTest::PictureSample(process, row * 256, column * 256));
        handler->UnlockTile(element, column, row);
      }
    }
  }
  EXPECT_EQ(swapped.state, SC::TileHandler::kSwapped);
  EXPECT_NE(held.buffer, nullptr);  // still locked
  // The marker comes back, so the tile was read from its old slot, and the sweep that let it go
  // had not written the memory copy over it.
  EXPECT_EQ(handler->LockTile(cyan, 1, 1)[5 * 256 + 7], 0xAB);
  handler->UnlockTile(cyan, 1, 1);
  handler->UnlockTile(cyan, 0, 0);
}

// The swap file is made under a fresh name in the folder and loses the name
// at once: while the handler lives it works through its descriptor, and no
// file of it is in the folder, so a killed process leaves none behind.
TEST_F(TileHandlerTest, TheSwapFileIsATemporaryFileWithoutANameOnceOpen) {
  const auto entries = [&] {
    const auto files = std::filesystem::directory_iterator(mFolder);
    std::vector<std::string> names;
    for (const auto& entry : files) {
      if (entry.path().filename().string().rfind("QorW", 0) == 0) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  };
  // Declared outside the block so that the name can still be checked after the handler is gone.
  QorSys::FileSpec swap;
  {
    auto handler = Handler();
    swap = handler->GetSwapFile();
    EXPECT_EQ(swap.GetParent(), QorSys::FileSpec(mFolder));
    const std::string name = swap.GetNameAsUtf8();
    EXPECT_EQ(name.rfind("QorW", 0), 0U) << name;
    EXPECT_EQ(name.substr(name.size() - 5), " Temp") << name;
    EXPECT_FALSE(swap.DoesExist());
    EXPECT_TRUE(entries().empty());
    const uint8_t bytes[3] = {1, 2, 3};
    QorSys::FileIO& file = handler->GetSwap();
    // Writing at the second slot of a new file lengthens it to 65536 + 3 bytes, though the file no
    // longer has a name.
    ASSERT_TRUE(file.SetPosition(SC::kTileBytes));
    ASSERT_TRUE(file.WriteExactly(bytes, sizeof bytes));
    EXPECT_EQ(file.GetLength(), SC::kTileBytes + 3);
    EXPECT_TRUE(entries().empty());
  }
  EXPECT_FALSE(swap.DoesExist());
}

TEST_F(TileHandlerTest, AFolderWithoutRoomForAFileGivesUp) {
  const QorSys::FileSpec missing(mFolder / "no" / "such" / "folder");
  EXPECT_EQ(Expect([&] { SC::CreateTemporaryFile(missing); }), "TILEHANDLER/CANT WRITE FILE");
  // The swap file is made in the constructor, so an unusable folder shows at once and not at the
  // first swap. The folder is not created on demand.
  EXPECT_EQ(Expect([&] { SC::TileHandler handler(*mBuilder.Job(), missing); }),
            "TILEHANDLER/CANT WRITE FILE");
}

TEST_F(TileHandlerTest, AMissingPictureCannotBeRead) {
  const int map = ExternalMap(10, 300);
  std::filesystem::remove(mFolder / "picture.tif");
  auto handler = Handler();
  // Creating the handler succeeds without the picture; the failure comes with the first lock,
  // which has to read the file.
  EXPECT_EQ(Expect([&] { handler->LockTile(ElementOf(map, 0), 0, 0); }),
            "TILEHANDLER/CANT READ IMAGE FILE");
}

TEST_F(TileHandlerTest, TwoHandlersShareOnePool) {
  const int map = ExternalMap(10, 300);
  {
    auto first = Handler();
    auto second = Handler();
    first->LockTile(ElementOf(map, 0), 0, 0);
    const int size = SC::GetTilePoolSize();
    // One lock loads all four channels of the picture, 4 x 2 tiles = 8 buffers.
    EXPECT_EQ(size, 8);
    second->LockTile(ElementOf(map, 0), 0, 0);
    // The pool is common, but the tiles are not: the second handler loads its own 8 for the same
    // element, making 16.
    EXPECT_EQ(SC::GetTilePoolSize(), 16);
    second->UnlockTile(ElementOf(map, 0), 0, 0);
    first->UnlockTile(ElementOf(map, 0), 0, 0);
  }
  // Each handler gives its buffers back when it is destroyed, so nothing is left once both are
  // gone.
  EXPECT_EQ(SC::GetTilePoolSize(), 0);
}

}  // namespace
