// The contone tile file: the empty file, the info stream of a save and its
// chain of info blocks, opening (and refusing) files, the switch to a new
// file with its renumbering, insertion, write failures from the file layer,
// and the contone record of the job file.
#include "tests/kernel/contone/contone_file_support.h"

#include <kernel/contone/display_queue.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/element_rows.h>

#include <sysio/fil.h>

#include "tests/support/byte_builder.h"

#include <algorithm>

namespace {

using ContoneTest::ContoneFileTest;
using ContoneTest::U16;
using TestSupport::Bytes;

// Puts the 16-bit value at `at` in the high half and the one at `at + 2` in the low half. Halves 0
// and 300 give 300, halves 1 and 0 give 65536. Four bytes from `at` on must exist in `b`.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return (static_cast<uint32_t>(U16(b, at)) << 16) | static_cast<uint32_t>(U16(b, at + 2));
}

// A "noo2" file whose info stream is `stream` (one block), padded to whole
// blocks, followed by `tiles` more blocks.
std::vector<uint8_t> FileOf(const Bytes& stream, int tiles = 0) {
  // The zero padding matters as well as the size: bytes 65534 and 65535 of the info block are the
  // link to the next info block, and 0 there ends the chain. A stream built here must therefore
  // stay within the first 65,534 bytes.
  std::vector<uint8_t> bytes = stream.data();
  bytes.resize(static_cast<size_t>(kTileBytes) * static_cast<size_t>(1 + tiles), 0);
  return bytes;
}

// The fixed start of the info stream: signature, time stamp 0, channel count and tile total, 8 + 2
// + 2 + 2 = 14 bytes. The channel records follow straight after it, and the reduction-4 records
// come after the last channel. `total` is written as given, so a case can claim more tiles than
// its file has.
Bytes Head(int channels, int total) {
  Bytes b;
  b.text("ctdenoo2", false).u16(0).u16(channels).u16(total);
  return b;
}

// With no channels, the time stamp, both counts and the link of the block are all 0, so the
// signature is the only content to check.
TEST_F(ContoneFileTest, EmptyFileIsOneBlockAndOpensEmpty) {
  EmptyFile("empty.ct");
  const std::vector<uint8_t> bytes = ReadAll(Path("empty.ct"));
  ASSERT_EQ(bytes.size(), 65536U);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "ctdenoo2");
  EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.end(), [](uint8_t b) { return b == 0; }));

  mapstr* store = NewStore();
  const size_t elements = store->elements.size();
  EXPECT_EQ(mapfilope(store, Ref("empty.ct"), true), 0);
  EXPECT_EQ(store->elements.size(), elements);
  // A table without stored tiles still has three entries. Numbers 0 to 2 do not name a tile block,
  // so the first stored tile gets number 3.
  EXPECT_EQ(store->ictFiles[0]->numtil(), 3);
  EXPECT_EQ(store->ictFiles[0]->wriok, 0);
  EXPECT_EQ(store->ictFiles[0]->asyope, 0);
}

// Walks the saved stream with `at`, field by field, then reopens the file in a second store and
// compares. Number n lies at byte (n - 2) * 65536: the info block is 2 at offset 0, and tile 3
// starts at 65536.
TEST_F(ContoneFileTest, SaveWritesTheInfoStreamAndReopens) {
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  const int a = AddChannel(store, 300, 600, std::string(40, 'N'));  // 2 x 3 tiles
  const int b = AddChannel(store, 10, 10, "Black");
  // Entry 4 of a table 3 tiles wide is tile row 1, column 1, since 4 = 1 * 3 + 1. Its first pixel
  // is changed to 5 so that both the start and the fill of the block can be recognised in the
  // file.
  unsigned char* pixels = FillTile(store, a, 4, 77);
  ASSERT_NE(pixels, nullptr);
  pixels[0] = 5;
  ASSERT_NE(FillTile(store, b, 0, 255),
            nullptr);  // all 255: stored as 2 on saving? no: only a switch
  ASSERT_EQ(store->ictFiles[0]->mapfilsav(store, false), 0);
  EXPECT_EQ(store->timeStamp, 0);

  const std::vector<uint8_t> f = ReadAll(Path("job.ct"));
  ASSERT_GE(f.size(), 65536U);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "ctdenoo2");
  EXPECT_EQ(U16(f, 8), 0);   // time stamp
  EXPECT_EQ(U16(f, 10), 2);  // channels
  const int total = U16(f, 12);
  size_t at = 14;
  EXPECT_EQ(U32(f, at), 300U);
  EXPECT_EQ(U32(f, at + 4), 600U);
  EXPECT_EQ(U32(f, at + 8), 300U);
  EXPECT_EQ(U32(f, at + 12), 1U);
  at += 16;
  // The 40-letter name is cut to 31 letters and a closing zero, which is why the tile table begins
  // 32 bytes further on.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[at])), std::string(31, 'N'));
  at += 32;
  const int first = U16(f, at + 2 * 4);
  EXPECT_GE(first, 3);
  // Untouched tiles take no block: their entries hold 1, the number that stands for a tile of
  // zeros.
  for (int p = 0; p < 6; ++p) {
    if (p != 4) {
      EXPECT_EQ(U16(f, at + 2 * static_cast<size_t>(p)), 1) << p;
    }
  }
  at += 12;
  EXPECT_EQ(U32(f, at), 10U);
  at += 16;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[at])), "Black");
  at += 6;
  const int second = U16(f, at);
  at += 2;
  // Low-resolution records: 1 x 1 at reduction 4 for both channels.
  EXPECT_EQ(U16(f, at), 1);
  // A reduction-4 record is a 16-bit count followed by that many tile numbers. With one tile per
  // channel it takes 4 bytes, so the second channel's count is at `at + 4`.
  EXPECT_EQ(U16(f, at + 4), 1);
  // Stored tiles are numbered from 3, so a file of `total` tiles ends at number total + 2.
  EXPECT_LE(std::max(first, second), total + 2);
  EXPECT_EQ(U16(f, 65534), 0);  // one info block
  // The tiles' pixels at their blocks.
  EXPECT_EQ(f[static_cast<size_t>(first - 2) * 65536], 5);
  EXPECT_EQ(f[static_cast<size_t>(first - 2) * 65536 + 1], 77);

  mapstr* again = NewStore();
  again->expectedChannelCount = 2;
  ASSERT_EQ(mapfilope(again, Ref("job.ct"), true), 0);
  // A new store already has two elements, so the channels of the file start at index 2.
  ASSERT_EQ(again->elements.size(), 4U);
  const Map::Element& e = again->elements[2];
  EXPECT_EQ(e.rows, 300);
  EXPECT_EQ(e.columns, 600);
  EXPECT_EQ(e.name, std::string(31, 'N'));
  EXPECT_EQ(e.current[0].gettilind(4).gettilind(), first);
  EXPECT_EQ(e.revert[0].gettilind(4).gettilind(), first);
  EXPECT_EQ(again->elements[3].name, "Black");
  EXPECT_EQ(again->files[1].channelCount, 2);
  EXPECT_EQ(again->firstJobChannel, 1);
  EXPECT_EQ(again->lastChannel, 3);
  // Opening reads the info stream but no pixels. The tile is marked as lying in the file, and the
  // later Pixels call is what brings it into memory.
  maptile* t = again->ictFiles[0]->getmaptile(first);
  EXPECT_TRUE(t->isswapout());
  EXPECT_EQ(t->flags & maptile::kNoSample, maptile::kNoSample);
  const unsigned char* read = Pixels(again, 2, 4);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read[0], 5);
  EXPECT_EQ(read[65535], 77);
}

// The second argument of mapfilsav decides the stamp: with true the stored value must equal the
// store's timeStamp, while with false, as in the test above, timeStamp is 0.
TEST_F(ContoneFileTest, StampedSaveStoresTheTickCount) {
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  AddChannel(store, 10, 10, "C");
  ASSERT_EQ(store->ictFiles[0]->mapfilsav(store, true), 0);
  EXPECT_EQ(U16(ReadAll(Path("job.ct")), 8), store->timeStamp);
}

// Each info block carries 65,534 bytes of stream and a two-byte link. The table's 131,072 bytes
// plus the header and names exceed two blocks (131,068 bytes), so the chain has three: the first
// at offset 0, then `link`, then `link2`, whose own link is 0.
TEST_F(ContoneFileTest, LongInfoStreamContinuesInReservedFreeBlocks) {
  mapstr* store = NewStore();
  StartNew(store, "big.ct");
  // 256 x 256 tiles: the table alone takes 131,072 bytes of the stream.
  const int a = AddChannel(store, 65536, 65536, "Big");
  ASSERT_NE(FillTile(store, a, 0, 9), nullptr);
  // A free entry inside the table is where the chain goes first.
  IctFileType* file = store->ictFiles[0];
  // The filled tile holds number 3, so the first free number is 4. Asking for it does not take it:
  // an entry counts as free until usetil marks it.
  const tilindtyp spare = file->getfreetile();
  ASSERT_EQ(spare.gettilind(), 4);
  ASSERT_EQ(store->ictFiles[0]->mapfilsav(store, false), 0);

  const std::vector<uint8_t> f = ReadAll(Path("big.ct"));
  const int link = U16(f, 65534);
  EXPECT_GE(link, 3);
  // An info block placed on the number of a tile in use would overwrite its pixels.
  EXPECT_NE(link, store->elements[static_cast<size_t>(a)].current[0].gettilind(0).gettilind());
  const int link2 = U16(f, static_cast<size_t>(link - 2) * 65536 + 65534);
  EXPECT_GE(link2, 3);
  EXPECT_EQ(U16(f, static_cast<size_t>(link2 - 2) * 65536 + 65534), 0);
  // Until the next switch no new tile takes an info block.
  for (int i = 0; i < 4; ++i) {
    // Each number found is marked used before the next round, otherwise getfreetile could answer
    // the same one four times and the check would prove little.
    const int n = file->getfreetile().gettilind();
    EXPECT_NE(n, link);
    EXPECT_NE(n, link2);
    file->getmaptile(n)->usetil(maptile::clean, true, false);
  }

  mapstr* again = NewStore();
  again->expectedChannelCount = 1;
  ASSERT_EQ(mapfilope(again, Ref("big.ct"), true), 0);
  const chatilarrtyp& table = again->elements[2].current[0];
  ASSERT_EQ(table.numtil(), 65536);
  EXPECT_GE(table.gettilind(0).gettilind(), 3);
  // The last entry proves that the reader followed the chain through to its end, as the table does
  // not fit in the first two blocks.
  EXPECT_EQ(table.gettilind(65535).gettilind(), 1);
  EXPECT_EQ(Pixels(again, 2, 0)[100], 9);
}

// A switch gives the tiles new numbers from 3 on, turns constant tiles into their constant number
// and leaves the pixels to be written to, or fetched for, the new file. The first half covers
// tiles in memory, the second half a tile that is only in the previous file.
TEST_F(ContoneFileTest, SwitchRenumbersAndFreesConstantTiles) {
  mapstr* store = NewStore();
  StartNew(store, "one.ct");
  const int a = AddChannel(store, 256 * 3, 256, "A");  // 3 x 1 tiles
  ASSERT_NE(FillTile(store, a, 0, 0), nullptr);        // all 0
  unsigned char* one = FillTile(store, a, 1, 0);
  ASSERT_NE(one, nullptr);
  // The differing pixel is the very last one, so a test for a constant tile that stops early would
  // wrongly free this tile.
  one[65535] = 1;  // one pixel 1
  // Entry 2 shares the tile of entry 1.
  chatilarrtyp& table = store->elements[static_cast<size_t>(a)].current[0];
  // Two entries now name one tile. Renumbering has to give both the same new number, without
  // making a second copy or renumbering the tile twice.
  table.settilind(2, table.gettilind(1).gettilind());
  const int zeroNumber = table.gettilind(0).gettilind();
  // The save samples the reduction-4 tile and leaves the tiles clean, so the pool count taken next
  // includes that tile and the dirty state after the switch is the switch's own doing.
  ASSERT_EQ(store->ictFiles[0]->mapfilsav(store, false), 0);
  const size_t poolUsed = static_cast<size_t>(TilePool::instance().getTilesUsed());

  ASSERT_EQ(mapfilnex(store, EmptyFile("two.ct")), 0);
  // The switch works on the same file object and the same channel tables, so `file` and `table`
  // remain usable after this switch and after the later one. Tile numbers do not: they have to be
  // read again from the table.
  IctFileType* file = store->ictFiles[0];
  EXPECT_EQ(table.gettilind(0).gettilind(), 1);
  const int renumbered = table.gettilind(1).gettilind();
  EXPECT_EQ(renumbered, 3);
  EXPECT_EQ(table.gettilind(2).gettilind(), renumbered);
  // Numbers 0 to 2 and the one kept tile, number 3, make four entries.
  EXPECT_EQ(file->numtil(), 4);
  // The all-0 tile's memory went back to the pool; the kept one is dirty
  // again (it must reach the new file) with its pixels.
  // The reduction-4 tile sampled by the save is all 0 as well.
  EXPECT_EQ(static_cast<size_t>(TilePool::instance().getTilesUsed()), poolUsed - 2);
  // The channel is 192 x 64 at reduction 4, one tile. Its sampled pixels miss the single 1 at the
  // end of the source tile, so it becomes constant too and accounts for the second pool tile given
  // back.
  EXPECT_EQ(store->elements[static_cast<size_t>(a)].current[2].gettilind(0).gettilind(), 1);
  maptile* kept = file->getmaptile(renumbered);
  EXPECT_TRUE(kept->isdirty());
  EXPECT_EQ(kept->memory.getpoi()[65535], 1);
  // The least-recently-used record refers to its tile by number, so it has to follow the
  // renumbering or it would point at another tile.
  EXPECT_EQ(maplruTyp::instance().get(kept->lru).tile.gettilind(), renumbered);
  (void)zeroNumber;

  // A tile that was swapped out now waits in the previous file.
  ASSERT_EQ(file->mapfilsav(store, false), 0);
  const int n = table.gettilind(1).gettilind();
  // maptilfre gives up the memory and answers 1. It can do so because the save just before left
  // the tile clean, with its pixels in the file.
  ASSERT_EQ(maptilfre(store, table.gettilind(1), false), 1);
  EXPECT_TRUE(file->getmaptile(n)->isswapout());
  ASSERT_EQ(mapfilnex(store, EmptyFile("three.ct")), 0);
  maptile* moved = file->getmaptile(table.gettilind(1).gettilind());
  // The tile has a number in the new file but its pixels are still in the old one, at the block of
  // previousNumber. Reading it through Pixels fetches them from there and leaves the tile dirty,
  // because the new file does not hold them yet.
  EXPECT_TRUE(moved->isswapin());
  EXPECT_EQ(moved->previousNumber, n);
  const unsigned char* copied = Pixels(store, a, 1);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied[65535], 1);
  EXPECT_TRUE(file->getmaptile(table.gettilind(1).gettilind())->isdirty());
}

// Follows the life of a job file that is opened, edited and saved: open, switch to a temporary
// working file, read a tile across the switch, switch again to the target, save and close. The
// pixel value 42 has to survive every step.
TEST_F(ContoneFileTest, FirstChangeOfAnOpenedFileCopiesOnDemand) {
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  const int a = AddChannel(store, 100, 100, "A");
  ASSERT_NE(FillTile(store, a, 0, 42), nullptr);
  ASSERT_EQ(store->ictFiles[0]->mapfilsav(store, false), 0);

  mapstr* job = NewStore();
  job->expectedChannelCount = 1;
  ASSERT_EQ(mapfilope(job, Ref("job.ct"), true), 0);
  const size_t files = FileCount();
  // The working copy: an empty temporary file the job switches to.
  QorSys::fil temporary;
  ASSERT_EQ(QorSys::filsavtem(&temporary, nullptr, nullptr, QorSys::kFileTypeContone, "w.ct"), 0);
  QorSys::filref work;
  QorSys::filrefnew(&work, &temporary);
  // The working file gets its empty info block through the open handle and is closed before
  // mapfilnex opens it again by its reference.
  ASSERT_EQ(mapfilemp(&temporary), 0);
  temporary.Close();
  mapfiladdtodellist(nullptr, work);  // no job: nothing
  // Without a job the call above records nothing, so the working file is put on the store's delete
  // list by hand. The check after mapfilclo relies on this entry.
  job->deleteList.AddFile(work);
  ASSERT_EQ(mapfilnex(job, work), 0);
  const tilindtyp tile = job->elements[2].current[0].gettilind(0);
  EXPECT_TRUE(tile.getmaptile(false)->isswapin());
  EXPECT_EQ(Pixels(job, 2, 0)[7], 42);
  // Saving beside the job file again: everything reaches the target.
  ASSERT_EQ(mapfilnex(job, EmptyFile("saved.ct")), 0);
  ASSERT_EQ(job->ictFiles[0]->mapfilsav(job, false), 0);
  mapfilclo(job);
  EXPECT_FALSE(std::filesystem::exists(work.getFullPathAsUtf8()));
  EXPECT_LE(FileCount(), files + 2);
  mapstr* check = NewStore();
  check->expectedChannelCount = 1;
  ASSERT_EQ(mapfilope(check, Ref("saved.ct"), true), 0);
  EXPECT_EQ(Pixels(check, 2, 0)[99], 42);
}

// ---- Refused files -----------------------------------------------------------------------

struct OpenCase {
  const char* name;
  std::vector<uint8_t> bytes;
  // Used as a printf format with one %s, which receives the path of the written file.
  const char* message;  // shown, with <path> for the file's name
};

class OpenErrorTest : public ContoneFileTest, public ::testing::WithParamInterface<int> {};

// Each case is damaged in one way. The first three fail on the signature and give the "Not a
// legal" message. The others have a good signature and fail later, in the channel records, with
// the "Not an" message.
std::vector<OpenCase> OpenCases() {
  std::vector<OpenCase> cases;
  cases.push_back(
      {"magic", FileOf(Bytes().text("xtdenoo2", false)), "Not a legal Tivane contone file: <%s>"});
  cases.push_back({"version", FileOf(Bytes().text("ctdenoo3", false)),
                   "Not a legal Tivane contone file: <%s>"});
  // Uses the three bytes without the padding of FileOf, so the file ends before the signature
  // does.
  cases.push_back(
      {"short", Bytes().text("ctd", false).data(), "Not a legal Tivane contone file: <%s>"});
  // Tile number 9 in a file of tile total 1.
  cases.push_back({"tile beyond the table",
                   FileOf(Head(1, 1).i32(10).i32(10).i32(1).i32(1).text("A").u16(9), 1),
                   "Not an Tivane contone file: <%s>"});
  // Tile number 65,000 within a tile total of 65,000, in a file of one tile
  // block: the total does not size the tables, and the tile is not there.
  cases.push_back({"tile past the end of the file",
                   FileOf(Head(1, 65000).i32(10).i32(10).i32(1).i32(1).text("A").u16(65000), 1),
                   "Not an Tivane contone file: <%s>"});
  // A size whose table the file cannot hold.
  cases.push_back({"huge size",
                   FileOf(Head(1, 0).i32(0x7FFFFFFF).i32(0x7FFFFFFF).i32(1).i32(1).text("A")),
                   "Not an Tivane contone file: <%s>"});
  cases.push_back({"negative size", FileOf(Head(1, 0).i32(-5).i32(10).i32(1).i32(1).text("A")),
                   "Not an Tivane contone file: <%s>"});
  // A name that never ends within 32 bytes.
  cases.push_back({"endless name",
                   FileOf(Head(1, 0).i32(10).i32(10).i32(1).i32(1).text(std::string(40, 'x'))),
                   "Not an Tivane contone file: <%s>"});
  // The stream ends before the record does.
  {
    // 300,000 pixels make 1,172 tiles each way, a table of 1,373,584 entries or 2,747,168 bytes.
    // The 41 blocks have 2,686,976 bytes, and the zero link of the first block ends the stream
    // after 65,534.
    Bytes b = Head(1, 0).i32(300000).i32(300000).i32(1).i32(1).text("A");
    cases.push_back({"stream ends", FileOf(b, 40), "Not an Tivane contone file: <%s>"});
  }
  // An info chain that links back to block 2.
  {
    std::vector<uint8_t> bytes =
        FileOf(Head(1, 0).i32(65536 * 64).i32(65536).i32(1).i32(1).text("A"), 2);
    // Block 2 links to block 3, which starts at offset 65536, and block 3 links back to 2. The
    // table would need 8,388,608 bytes, so the stream cannot end before the chain repeats.
    bytes[65534] = 0;
    bytes[65535] = 3;
    bytes[65536 + 65534] = 0;
    bytes[65536 + 65535] = 2;
    cases.push_back({"looping chain", bytes, "Not an Tivane contone file: <%s>"});
  }
  return cases;
}

// A refused file must leave the store as it was: no new elements, a channel count of 0, the
// three-entry tile table and asyope at -1, where a successful open gives 0. mapfiloff can then
// build the one expected channel from scratch.
TEST_P(OpenErrorTest, RefusedAndStoreUnchanged) {
  const OpenCase c = OpenCases()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(c.name);
  WriteAll(Path("bad.ct"), c.bytes);
  mapstr* store = NewStore();
  store->expectedChannelCount = 1;
  const size_t elements = store->elements.size();
  EXPECT_EQ(mapfilope(store, Ref("bad.ct"), true), -1);
  EXPECT_EQ(store->elements.size(), elements);
  EXPECT_EQ(store->files[1].channelCount, 0);
  EXPECT_EQ(store->ictFiles[0]->numtil(), 3);
  EXPECT_EQ(store->ictFiles[0]->asyope, -1);
  char text[512];
  std::snprintf(text, sizeof text, c.message, Path("bad.ct").c_str());
  EXPECT_TRUE(Said(text)) << ::testing::PrintToString(mMessages.Texts());
  // The job reader then creates the channels empty.
  EXPECT_EQ(mapfiloff(store), 0);
  EXPECT_EQ(store->elements.size(), elements + 1);
  EXPECT_EQ(store->files[1].channelCount, 1);
}

// The upper bound is exclusive and equals the number of entries in OpenCases. A case added there
// runs only when this bound is raised, and a bound beyond the list would index past its end.
INSTANTIATE_TEST_SUITE_P(Files, OpenErrorTest, ::testing::Range(0, 10));

TEST_F(ContoneFileTest, FewerChannelsThanExpected) {
  // One 10 x 10 channel has a single tile, so after the name come one table entry (1) and the
  // reduction-4 record: count 1, number 1.
  const Bytes b = Head(1, 0).i32(10).i32(10).i32(1).i32(1).text("Only").u16(1).u16(1).u16(1);
  WriteAll(Path("one.ct"), FileOf(b));
  mapstr* store = NewStore();
  store->expectedChannelCount = 3;
  ASSERT_EQ(mapfilope(store, Ref("one.ct"), true), 0);
  EXPECT_TRUE(Said("Different number of internal channels in Tivane contone file: <" +
                   Path("one.ct") + "> (1!=3)"));
  // The mismatch is reported but not fatal: the expected count drops to the one channel the file
  // has.
  EXPECT_EQ(store->expectedChannelCount, 1);
  EXPECT_EQ(store->elements.size(), 3U);
  EXPECT_EQ(store->elements[2].name, "Only");
}

// The reduction-4 records follow the records of all channels, so the reader has to step over
// channel B, although it is not wanted, to find channel A's record.
TEST_F(ContoneFileTest, MoreChannelsThanExpectedKeepsTheLowResolutionRecords) {
  Bytes b = Head(2, 1).i32(10).i32(10).i32(1).i32(1).text("A").u16(1);
  b.i32(10).i32(10).i32(1).i32(1).text("B").u16(2);
  // A has one reduced tile, number 3, which is the file's only tile block. B has one, the constant
  // 2.
  b.u16(1).u16(3).u16(1).u16(2);
  WriteAll(Path("two.ct"), FileOf(b, 1));
  mapstr* store = NewStore();
  store->expectedChannelCount = 1;
  ASSERT_EQ(mapfilope(store, Ref("two.ct"), true), 0);
  ASSERT_EQ(store->elements.size(), 3U);
  EXPECT_EQ(store->elements[2].current[2].gettilind(0).gettilind(), 3);
  EXPECT_TRUE(store->ictFiles[0]->getmaptile(3)->isswapout());
}

TEST_F(ContoneFileTest, TablesGrowToTheNumbersTheFileHolds) {
  // A tile total of 60,000 in a file of two tile blocks: the tables hold the
  // numbers named (3 and 4), and a reduction-4 number whose block would lie
  // past the end of the file stands for no tile.
  Bytes b = Head(1, 60000).i32(300).i32(10).i32(1).i32(1).text("A").u16(3).u16(4);
  // 300 rows make two tiles, numbers 3 and 4, which are the two blocks present. The reduced tile
  // 59,000 would start at 58,998 * 65,536, far past the three blocks of the file.
  b.u16(1).u16(59000);
  WriteAll(Path("big.ct"), FileOf(b, 2));
  mapstr* store = NewStore();
  store->expectedChannelCount = 1;
  ASSERT_EQ(mapfilope(store, Ref("big.ct"), true), 0);
  EXPECT_EQ(store->ictFiles[0]->numtil(), 5);
  EXPECT_EQ(store->ictFiles[0]->tiltabpre.size(), 5);
  EXPECT_TRUE(store->ictFiles[0]->getmaptile(4)->isswapout());
  EXPECT_EQ(store->elements[2].current[0].gettilind(1).gettilind(), 4);
  // A bad number in a reduced table becomes 0, no tile, and the file still opens, whereas a bad
  // number in the full-resolution table refuses the file.
  EXPECT_EQ(store->elements[2].current[2].gettilind(0).gettilind(), 0);
  // A new tile takes the next number after those.
  EXPECT_EQ(store->ictFiles[0]->getfreetile().gettilind(), 5);
}

TEST_F(ContoneFileTest, LowResolutionCountMismatch) {
  // Channel A's reduction-4 table has 1 entry; the file says 3.
  Bytes b = Head(2, 0).i32(10).i32(10).i32(1).i32(1).text("A").u16(1);
  b.i32(10).i32(10).i32(1).i32(1).text("B").u16(2);
  // Channel A's record is count 3 and three numbers, channel B's is count 1 and number 2. B's
  // count is right, but after the mismatch in A its number is not taken either, so both channels
  // end with 0.
  b.u16(3).u16(1).u16(1).u16(1).u16(1).u16(2);
  WriteAll(Path("low.ct"), FileOf(b));
  mapstr* store = NewStore();
  store->expectedChannelCount = 2;
  ASSERT_EQ(mapfilope(store, Ref("low.ct"), true), 0);
  EXPECT_TRUE(Said("Number of tiles mismatch : 3 1"));
  EXPECT_EQ(store->elements[2].current[2].gettilind(0).gettilind(), 0);
  EXPECT_EQ(store->elements[3].current[2].gettilind(0).gettilind(), 0);
}

TEST_F(ContoneFileTest, LowResolutionNumbersOutsideTheTableAreNoTile) {
  Bytes b = Head(1, 0).i32(10).i32(10).i32(1).i32(1).text("A").u16(1);
  b.u16(1).u16(0xFFFF);
  WriteAll(Path("low.ct"), FileOf(b));
  mapstr* store = NewStore();
  store->expectedChannelCount = 1;
  ASSERT_EQ(mapfilope(store, Ref("low.ct"), true), 0);
  EXPECT_EQ(store->elements[2].current[2].gettilind(0).gettilind(), 0);
}

// ---- Limits and failures ------------------------------------------------------------------

TEST_F(ContoneFileTest, TileNumbersStopAtTheSixteenBitLimit) {
  mapstr* store = NewStore();
  StartNew(store, "full.ct");
  IctFileType* file = store->ictFiles[0];
  // The table starts with 3 entries and grows by kMaxTileNumber - 2 to 65,535, so the highest
  // number is 65,534 and 0xFFFF stays outside the table.
  ASSERT_TRUE(file->tiltab.grow(TileArray::kMaxTileNumber - 2));
  ASSERT_EQ(file->numtil(), 0xFFFF);
  // Marks every stored number as used without needing pool memory or blocks in the file, so that
  // the search finds nothing free.
  for (int n = 3; n < file->numtil(); ++n)
    file->getmaptile(n)->usetil(maptile::swapout, true, false);
  mMessages.Clear();
  EXPECT_EQ(file->getfreetile().gettilind(), -1);
  // A full file answers tile number -1, told apart from a failed memory
  // check (0); the message is shown once.
  EXPECT_EQ(maptilall(store, 1).gettilind(), -1);
  EXPECT_EQ(maptilall(store, 4).gettilind(), -1);
  EXPECT_TRUE(Said("The contone tile file is full: it holds at most 65,534 tiles"));
  EXPECT_EQ(mMessages.Records().size(), 1U);
  EXPECT_FALSE(file->tiltab.grow(1));
}

// While its write fails, the tile in memory is the only copy of the pixels. It therefore has to
// stay dirty, the save and the wait both have to answer -1, and maptilfre has to refuse with 0.
// Once writes work again the same save succeeds and the tile becomes clean.
TEST_F(ContoneFileTest, FailedWriteKeepsTheTileDirtyAndFailsTheSave) {
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  const int a = AddChannel(store, 10, 10, "A");
  ASSERT_NE(FillTile(store, a, 0, 3), nullptr);
  const tilindtyp tile = store->elements[static_cast<size_t>(a)].current[0].gettilind(0);
  // Fails just the write at this tile's block: tile 3 starts at (3 - 2) * 65536. The info block at
  // offset 0 is not affected.
  mBackend.failWrite = [&](long offset) { return offset == (tile.gettilind() - 2) * 65536L; };
  EXPECT_EQ(store->ictFiles[0]->mapfilsav(store, false), -1);
  EXPECT_TRUE(tile.getmaptile(false)->isdirty());
  EXPECT_EQ(store->ictFiles[0]->mapfilwai(store), -1);
  EXPECT_TRUE(tile.getmaptile(false)->isdirty());
  // The memory check does not drop it either.
  EXPECT_EQ(maptilfre(store, tile, false), 0);
  mBackend.failWrite = nullptr;
  EXPECT_EQ(store->ictFiles[0]->mapfilsav(store, false), 0)
      << ::testing::PrintToString(mMessages.Texts()) << ::testing::PrintToString(mDebug);
  EXPECT_TRUE(tile.getmaptile(false)->isclean());
}

TEST_F(ContoneFileTest, AWriteThatCannotStartIsShownToTheUser) {
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  const int a = AddChannel(store, 10, 10, "A");
  ASSERT_NE(FillTile(store, a, 0, 3), nullptr);
  IctFileType* file = store->ictFiles[0];
  // The file as opened for reading only: the layer refuses the write.
  file->tilfil.Close();
  ASSERT_EQ(QorSys::filasyope(&file->tilfil, Ref("job.ct"), false), 0);
  const tilindtyp tile = store->elements[static_cast<size_t>(a)].current[0].gettilind(0);
  mapasywritil(tile);
  EXPECT_TRUE(tile.getmaptile(false)->isdirty());
  ASSERT_FALSE(mMessages.Records().empty());
  // rfind with position 0 can match only at the start of the text, so this checks the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(mMessages.Texts().back().rfind("Cannot write tilfil ", 0), 0U)
      << ::testing::PrintToString(mMessages.Texts());
  EXPECT_EQ(mMessages.Records().back().severity, 4);
}

// A tile of 255s would normally give way to a constant number and its memory would be freed. The
// lock means someone may still be using the pixel pointer, so the switch has to keep this tile,
// its memory and its lock.
TEST_F(ContoneFileTest, ASwitchKeepsALockedConstantTile) {
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  const int a = AddChannel(store, 10, 10, "A");
  ASSERT_NE(FillTile(store, a, 0, 0), nullptr);
  ASSERT_NE(FillTile(store, a, 0, 255), nullptr);
  Map::Element& e = store->elements[static_cast<size_t>(a)];
  const tilindtyp held = e.current[0].gettilind(0);
  maptilloc(store, held, false, "test");
  ASSERT_EQ(mapfilnex(store, EmptyFile("next.ct")), 0);
  // The switch renumbers locked tiles too, so the number in `held` may be out of date. The checks
  // and the unlock have to use the number now in the table.
  const tilindtyp after = e.current[0].gettilind(0);
  ASSERT_GE(after.gettilind(), 3) << "a locked tile was made constant and freed";
  maptile* t = after.getmaptile(false);
  EXPECT_TRUE(t->islocked());
  EXPECT_TRUE(t->memory.hasmem());
  EXPECT_EQ(t->memory.getpoi()[0], 255);
  maptilunl(store, after, false, "test");
}

TEST_F(ContoneFileTest, FailedInfoWriteFailsTheSave) {
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  AddChannel(store, 10, 10, "A");
  // Offset 0 is the first info block. The tile list of the file would be missing, so the save
  // fails even if each tile was written.
  mBackend.failWrite = [](long offset) { return offset == 0; };
  EXPECT_EQ(store->ictFiles[0]->mapfilsav(store, false), -1);
}

TEST_F(ContoneFileTest, FailedReadLeavesTheTileUnavailable) {
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  const int a = AddChannel(store, 10, 10, "A");
  ASSERT_NE(FillTile(store, a, 0, 3), nullptr);
  ASSERT_EQ(store->ictFiles[0]->mapfilsav(store, false), 0);
  const tilindtyp tile = store->elements[static_cast<size_t>(a)].current[0].gettilind(0);
  // The memory has to be given up first, otherwise the tile would be answered from memory and no
  // read would start.
  ASSERT_EQ(maptilfre(store, tile, false), 1);
  mBackend.failRead = [](long) { return true; };
  EXPECT_EQ(maptilrea(store, tile, a, 0, false, 0), nullptr);
  // The read runs in the background, so its failure is known only after this wait. The tile then
  // goes back to being in the file only and is remembered as failed, and the next maptilrea
  // answers null again.
  store->ictFiles[0]->mapasywai();
  EXPECT_TRUE(tile.getmaptile(false)->isswapout());
  EXPECT_TRUE(maptilfailed(tile));
  EXPECT_EQ(maptilrea(store, tile, a, 0, false, 0), nullptr);
}

// ---- Insertion and the job-file record --------------------------------------------------------

TEST_F(ContoneFileTest, InsertAddsChannelsCopiedFromTheOtherFile) {
  mapstr* other = NewStore();
  StartNew(other, "other.ct");
  const int a = AddChannel(other, 10, 10, "Other");
  ASSERT_NE(FillTile(other, a, 0, 61), nullptr);
  // The insertion takes the pixels from the file on disk, so the other store has to be saved
  // first.
  ASSERT_EQ(other->ictFiles[0]->mapfilsav(other, false), 0);

  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  const int mine = AddChannel(store, 10, 10, "Mine");
  ASSERT_NE(FillTile(store, mine, 0, 17), nullptr);
  // Here the expected count is that of the file to insert, not of the job's own channels.
  store->expectedChannelCount = 1;
  ASSERT_EQ(mapfilins(store, Ref("other.ct"), true), 0);
  ASSERT_EQ(store->elements.size(), 4U);
  EXPECT_EQ(store->elements[3].name, "Other");
  EXPECT_EQ(store->files[1].channelCount, 2);
  const tilindtyp inserted = store->elements[3].current[0].gettilind(0);
  // The inserted channel's pixels are still in the other file until they are asked for, as after a
  // switch. The job's own tile must keep its pixels beside it.
  EXPECT_TRUE(inserted.getmaptile(false)->isswapin());
  EXPECT_EQ(Pixels(store, 3, 0)[0], 61);
  EXPECT_EQ(Pixels(store, 2, 0)[0], 17);
  EXPECT_EQ(store->firstJobChannel, 2);
  EXPECT_EQ(store->lastChannel, 3);
}

TEST_F(ContoneFileTest, InsertOfADamagedFileKeepsTheJobFile) {
  // The file has one tile block, number 3, so table entry 99 names a block it does not have.
  WriteAll(Path("bad.ct"), FileOf(Head(1, 1).i32(10).i32(10).i32(1).i32(1).text("A").u16(99), 1));
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  const int mine = AddChannel(store, 10, 10, "Mine");
  ASSERT_NE(FillTile(store, mine, 0, 17), nullptr);
  store->expectedChannelCount = 1;
  EXPECT_EQ(mapfilins(store, Ref("bad.ct"), true), -1);
  EXPECT_EQ(store->elements.size(), 3U);
  EXPECT_EQ(store->files[1].channelCount, 1);
  // The save proves that the failed insertion left the job's own file open and its tables usable.
  EXPECT_EQ(store->ictFiles[0]->mapfilsav(store, false), 0);
}

struct RecordCase {
  bool older;
  int version;
  // The bytes mapfilwri must produce. With four bytes the channel count comes before the time
  // stamp; with two there is only the time stamp.
  std::vector<uint8_t> bytes;
};

TEST_F(ContoneFileTest, JobFileRecord) {
  mapstr* store = NewStore();
  AddChannel(store, 10, 10, "A");
  AddChannel(store, 10, 10, "B");
  store->timeStamp = 0x1234;
  // The older form at version 13 is the one case without a channel count. Version 14 of the older
  // form and the newer form both write count 2 and then the stamp 0x1234, high byte first.
  for (const RecordCase& c :
       {RecordCase{false, 20, {0, 2, 0x12, 0x34}}, RecordCase{true, 14, {0, 2, 0x12, 0x34}},
        RecordCase{true, 13, {0x12, 0x34}}}) {
    QorSys::fil file;
    ASSERT_EQ(QorSys::filsav(&file, nullptr, Ref("rec"), 419), 0);
    mapfilwri(store, &file, c.older, c.version);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(Path("rec")), c.bytes);

    mapstr* read = NewStore();
    ASSERT_EQ(QorSys::filope(&file, nullptr, Ref("rec")), 0);
    mapfilrea(read, &file, c.bytes.size() == 4);
    EXPECT_EQ(read->timeStamp, 0x1234);
    // Without a count in the record the expected count is set to 0xFFFF, which stands for "not
    // known".
    EXPECT_EQ(read->expectedChannelCount, c.bytes.size() == 4 ? 2 : 0xFFFF);
    EXPECT_EQ(read->jobChannelBase, 0);
  }
  // Without a count the file's own count is taken, without a message.
  mapstr* read = NewStore();
  read->expectedChannelCount = 0xFFFF;
  WriteAll(Path("one.ct"),
           FileOf(Head(1, 0).i32(10).i32(10).i32(1).i32(1).text("A").u16(1).u16(1).u16(1)));
  ASSERT_EQ(mapfilope(read, Ref("one.ct"), true), 0);
  EXPECT_EQ(read->elements.size(), 3U);
  EXPECT_TRUE(mMessages.Texts().empty());
}

// ---- Sampling and constant reduced tiles ------------------------------------------------

TEST_F(ContoneFileTest, SamplingTakesTheTopLeftPixelOfEachBlock) {
  // Each source pixel is (x + y + p) modulo 256, so a sampled value tells which row, column and
  // source tile it came from.
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  const int a = AddChannel(store, 1024, 1024, "A");  // 4 x 4 tiles
  for (int p = 0; p < 16; ++p) {
    unsigned char* pixels = FillTile(store, a, p, 0);
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x)
        pixels[y * 256 + x] = static_cast<unsigned char>((x + y + p) & 0xFF);
    }
  }
  Map::Element& e = store->elements[static_cast<size_t>(a)];
  std::vector<unsigned char> out(kTileBytes, 0xEE);
  // maptilsample works at the reduction set on the element, so chasetred has to come before each
  // call.
  e.chasetred(2);
  ASSERT_EQ(maptilsample(store, &e, a, 0, out.data(), 0, -1), 1);
  // Tile (0,0) at reduction 2 covers source tiles 0, 1, 4, 5.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 2);                                             // source column 2
  // Output row 3, column 5 comes from source row 6, column 10 of tile 0, which gives 6 + 10 + 0 =
  // 16.
  EXPECT_EQ(out[256 * 3 + 5], static_cast<unsigned char>(6 + 10));  // row 6, column 10
  EXPECT_EQ(out[128], static_cast<unsigned char>(1));               // source tile 1, column 0
  EXPECT_EQ(out[128 * 256], static_cast<unsigned char>(4));         // source tile 4, row 0
  e.chasetred(1);
  // At reduction 1 there is no finer level to sample from, so the answer is 0.
  EXPECT_EQ(maptilsample(store, &e, a, 0, out.data(), 0, -1), 0);

  // Reduction 4 is all in one tile; the offset is 1.
  e.chasetred(4);
  ASSERT_EQ(maptilsample(store, &e, a, 0, out.data(), 0, -1), 1);
  EXPECT_EQ(out[0], 2);                                       // row 1, column 1
  // Output column 64 is source column 64 * 4 + 1 = 257, which is column 1 of source tile 1. With
  // row 1 the value is 1 + 1 + 1 = 3.
  EXPECT_EQ(out[64], static_cast<unsigned char>(1 + 1 + 1));  // source tile 1 at (1, 1)
}

TEST_F(ContoneFileTest, ReducedTileOfConstantTilesIsConstant) {
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  const int a = AddChannel(store, 1100, 1100, "A");  // 5 x 5 tiles at reduction 1
  Map::Element& e = store->elements[static_cast<size_t>(a)];
  const chatilarrtyp& four = e.current[2];  // 2 x 2 at reduction 4
  ASSERT_EQ(four.numtil(), 4);
  EXPECT_EQ(maptilredconst(e, four, 0).gettilind(), 1);
  EXPECT_EQ(maptilredconst(e, four, 3).gettilind(), 1);  // the edge: one tile inside
  // Reduced tile 3 covers tile rows and columns 4 to 7, but the channel ends at 4. Entry 24 = 4 *
  // 5 + 4 is thus the only source tile, and its number alone decides the answer.
  e.current[0].settilind(24, 2);
  EXPECT_EQ(maptilredconst(e, four, 3).gettilind(), 2);
  // Entry 5 is tile row 1, column 0, among the 16 sources of reduced tile 0. The sources are now a
  // mixture of 1 and 2, so no constant fits and the answer is -1.
  e.current[0].settilind(5, 2);
  EXPECT_EQ(maptilredconst(e, four, 0).gettilind(), -1);
  EXPECT_EQ(maptilredconst(e, e.current[0], 0).gettilind(), -1);
  EXPECT_NE(std::find(mDebug.begin(), mDebug.end(), "reduction is 1!"), mDebug.end());
}

TEST_F(ContoneFileTest, SaveStoresConstantReducedTilesAndSamplesTheOthers) {
  mapstr* store = NewStore();
  StartNew(store, "job.ct");
  const int a = AddChannel(store, 2048, 1024, "A");  // 8 x 4 tiles, 2 x 1 at reduction 4
  // Tiles 0 to 15 are the upper four tile rows, exactly the sources of reduced tile 0. Reduced
  // tile 1 has only untouched tiles below it and becomes the constant 1. The value 200 is uniform
  // as well, but has no constant number, so tile 0 needs a real block.
  for (int p = 0; p < 16; ++p) ASSERT_NE(FillTile(store, a, p, 200), nullptr);
  ASSERT_EQ(store->ictFiles[0]->mapfilsav(store, false), 0);
  const chatilarrtyp& four = store->elements[static_cast<size_t>(a)].current[2];
  EXPECT_EQ(four.gettilind(1).gettilind(), 1);
  const int sampled = four.gettilind(0).gettilind();
  ASSERT_GE(sampled, 3);
  EXPECT_EQ(ReadAll(Path("job.ct"))[static_cast<size_t>(sampled - 2) * 65536 + 1000], 200);
}

}  // namespace
