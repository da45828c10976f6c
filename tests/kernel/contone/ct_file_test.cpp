// The CT file reader and converter: "noo1" files of 128-pixel tiles become
// "noo2" files of 256-pixel tiles, constant tiles take no block, refused
// headers, and the text dump line by line.
#include "tests/kernel/contone/contone_file_support.h"

#include <kernel/contone/ct_file.h>

#include <sysio/fil.h>

#include "tests/support/byte_builder.h"

#include <algorithm>
#include <functional>

namespace {

using ContoneTest::ContoneFileTest;
using ContoneTest::U16;
using TestSupport::Bytes;

constexpr size_t kSmall = 128 * 128;


// A file of `width` from its info stream (one block) and its tiles 3, 4 ...
std::vector<uint8_t> FileOf(const Bytes& stream, size_t block,
                            const std::vector<std::vector<uint8_t>>& tiles) {
  std::vector<uint8_t> bytes = stream.data();
  bytes.resize(block, 0);
  for (const std::vector<uint8_t>& t : tiles) {
    std::vector<uint8_t> tile = t;
    tile.resize(block, 0);
    bytes.insert(bytes.end(), tile.begin(), tile.end());
  }
  return bytes;
}

// Two channels of 300 x 500 pixels in 128-pixel tiles (3 x 4 each): the first
// all reserved 1s; the second with stored all-zero tiles, a tile with one
// pixel 7, and 255 areas.
std::vector<uint8_t> OlderFile(const std::string& name = "One") {
  Bytes s;
  s.text("ctdenoo1", false).u16(0x55).u16(2).u16(2);
  s.i32(300).i32(500).i32(72).i32(1).text(name);
  for (int i = 0; i < 12; ++i) s.u16(1);
  s.i32(300).i32(500).i32(72).i32(1).text("Two");
  for (int n : {3, 3, 4, 2, 1, 1, 2, 2, 1, 1, 2, 2}) s.u16(n);
  // Low-resolution tables: 75 x 125 pixels, one tile each.
  s.u16(1).u16(1).u16(1).u16(3);
  std::vector<uint8_t> withSeven(kSmall, 0);
  withSeven[0] = 7;
  return FileOf(s, kSmall, {std::vector<uint8_t>(kSmall, 0), withSeven});
}

class CtFileTest : public ContoneFileTest {
 protected:
  // Converts `bytes` (as a file) and answers the result and the new file.
  int Convert(const std::vector<uint8_t>& bytes, int from, int to, bool low,
              std::vector<uint8_t>& out) {
    WriteAll(Path("in.ct"), bytes);
    QorSys::fil source;
    QorSys::fil target;
    EXPECT_EQ(QorSys::filope(&source, nullptr, Ref("in.ct")), 0);
    const int rc = ctconvertfile(&source, &target, from, to, low);
    QorSys::filref ref;
    if (target.IsOpen()) QorSys::filrefnew(&ref, &target);
    target.Close();
    if (!ref.isEmpty()) out = ReadAll(ref.getFullPathAsUtf8());
    return rc;
  }
};

TEST_F(CtFileTest, OlderFileBecomesTheCurrentLayout) {
  std::vector<uint8_t> out;
  ASSERT_EQ(Convert(OlderFile(std::string(31, 'n')), 128, 256, true, out), 0);
  ASSERT_GE(out.size(), 65536U);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 8), "ctdenoo2");
  EXPECT_EQ(U16(out, 8), 0x55);
  EXPECT_EQ(U16(out, 10), 2);
  EXPECT_EQ(U16(out, 12), 2);  // two stored tiles
  size_t at = 14 + 16;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[at])), std::string(31, 'n'));
  at += 32;
  // Reserved 1s stay 1 and take no block.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(U16(out, at + 2 * static_cast<size_t>(p)), 1);
  at += 8 + 16 + 4;
  // (0,0): stored all-zero tiles give 1; (0,1): stored; (1,0): all 1 (the
  // row outside the source counts as 1); (1,1): 255 above, 0 below: stored.
  EXPECT_EQ(U16(out, at), 1);
  EXPECT_EQ(U16(out, at + 2), 3);
  EXPECT_EQ(U16(out, at + 4), 1);
  EXPECT_EQ(U16(out, at + 6), 4);
  at += 8;
  EXPECT_EQ(U16(out, at), 1);  // low-resolution: 1 x 1 each
  EXPECT_EQ(U16(out, at + 2), 1);
  EXPECT_EQ(U16(out, at + 4), 1);
  EXPECT_EQ(U16(out, at + 6), 1);  // a stored all-zero tile
  const size_t three = 65536;
  EXPECT_EQ(out[three], 7);
  EXPECT_EQ(out[three + 128], 255);
  EXPECT_EQ(out[three + 128 * 256], 255);
  EXPECT_EQ(out[three + 1], 0);
  const size_t four = 2 * 65536;
  EXPECT_EQ(out[four], 255);
  EXPECT_EQ(out[four + 200 * 256], 0);
}

TEST_F(CtFileTest, OpeningAnOlderFileConvertsIt) {
  WriteAll(Path("old.ct"), OlderFile());
  mapstr* store = NewStore();
  store->expectedChannelCount = 2;
  ASSERT_EQ(mapfilope(store, Ref("old.ct"), true), 0);
  ASSERT_EQ(store->elements.size(), 4U);
  EXPECT_EQ(store->elements[3].current[0].numtil(), 4);
  EXPECT_EQ(Pixels(store, 3, 1)[0], 7);
  // The converted copy is a temporary file of the job.
  ASSERT_EQ(store->deleteList.Files().size(), 2U);  // scratch file and copy
  mapfilclo(store);
  EXPECT_TRUE(store->deleteList.Files().empty());
  EXPECT_TRUE(std::filesystem::exists(Path("old.ct")));
}

TEST_F(CtFileTest, CurrentLayoutBackToOlder) {
  std::vector<uint8_t> once;
  ASSERT_EQ(Convert(OlderFile(), 128, 256, true, once), 0);
  std::vector<uint8_t> back;
  ASSERT_EQ(Convert(once, 256, 128, true, back), 0);
  EXPECT_EQ(std::string(back.begin(), back.begin() + 8), "ctdenoo1");
  // Channel two again has 3 x 4 tiles; the one with the 7 is stored again.
  size_t at = 14 + 16 + 4 + 24 + 16 + 4;
  std::vector<int> numbers;
  for (int p = 0; p < 12; ++p) numbers.push_back(U16(back, at + 2 * static_cast<size_t>(p)));
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[3], 2);
  ASSERT_GE(numbers[2], 3);
  EXPECT_EQ(back[static_cast<size_t>(numbers[2] - 2) * kSmall], 7);
}

struct RefusedCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int width;
};

TEST_F(CtFileTest, RefusedHeaders) {
  Bytes current;
  current.text("ctdenoo2", false).u16(0).u16(0).u16(0);
  Bytes magic;
  magic.text("xxdenoo1", false).u16(0).u16(0).u16(0);
  for (const RefusedCase& c :
       {RefusedCase{"noo2 at 128", FileOf(current, 65536, {}), 128},
        RefusedCase{"noo1 at 256", OlderFile(), 256},
        RefusedCase{"magic", FileOf(magic, kSmall, {}), 128}, RefusedCase{"empty", {}, 128}}) {
    SCOPED_TRACE(c.name);
    mMessages.Clear();
    std::vector<uint8_t> out;
    EXPECT_EQ(Convert(c.bytes, c.width, 256, false, out), -1);
    EXPECT_TRUE(
        Said("CtInfo::CtInfo says \"Illegal ct file, or wrong combination tile "
             "size/file version\""));
  }
  // A tile number beyond the tile total is refused as well.
  Bytes beyond;
  beyond.text("ctdenoo1", false)
      .u16(0)
      .u16(1)
      .u16(1)
      .i32(10)
      .i32(10)
      .i32(1)
      .i32(1)
      .text("A")
      .u16(9);
  std::vector<uint8_t> out;
  EXPECT_EQ(
      Convert(FileOf(beyond, kSmall, {std::vector<uint8_t>(kSmall, 3)}), 128, 256, false, out), -1);
}

// A "noo1" stream of one channel of `rows` x `columns` 128-pixel tiles
// numbered by `number(a, b)`, twice when `twice` (two channels sharing tiles).
Bytes OlderStream(int rows, int columns, int total, const std::function<int(int, int)>& number,
                  bool twice = false) {
  Bytes s;
  s.text("ctdenoo1", false).u16(0).u16(twice ? 2 : 1).u16(total);
  for (int c = 0; c < (twice ? 2 : 1); ++c) {
    s.i32(rows * 128).i32(columns * 128).i32(72).i32(1).text(c ? "B" : "A");
    for (int a = 0; a < rows; ++a) {
      for (int b = 0; b < columns; ++b) s.u16(number(a, b));
    }
  }
  return s;
}

std::vector<std::vector<uint8_t>> Stored(int count) {
  std::vector<std::vector<uint8_t>> tiles;
  for (int i = 0; i < count; ++i) tiles.push_back(std::vector<uint8_t>(kSmall, 10 + i));
  return tiles;
}

TEST_F(CtFileTest, ChannelsSharingTilesShareTheConvertedTiles) {
  // Two channels of 4 x 4 small tiles naming blocks 3 to 6, each 2 x 2
  // group the same four: one converted tile, named by both channels.
  const auto number = [](int a, int b) { return 3 + (a % 2) * 2 + b % 2; };
  std::vector<uint8_t> out;
  ASSERT_EQ(Convert(FileOf(OlderStream(4, 4, 4, number, true), kSmall, Stored(4)), 128, 256,
                    false, out),
            0);
  EXPECT_EQ(U16(out, 12), 1) << "one stored tile";
  EXPECT_EQ(out.size(), 2U * 65536U);
  EXPECT_EQ(out[65536], 10);
  EXPECT_EQ(out[65536 + 128], 11);
  EXPECT_EQ(out[65536 + 128 * 256], 12);
}

TEST_F(CtFileTest, DamagedOlderFilesAreRefusedBeforeWriting) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      // Many different groups of the same two blocks: far more output than
      // the file holds.
      {"groups", FileOf(OlderStream(32, 32, 2,
                                    [](int a, int b) {
                                      const unsigned h = (a * 131U + b) * 2654435761U;
                                      return 1 + static_cast<int>((h >> 16) % 4);
                                    }),
                        kSmall, Stored(2))},
      // A number inside the tile total whose block the file does not hold.
      {"past the end", FileOf(OlderStream(2, 2, 4, [](int, int) { return 6; }), kSmall, Stored(1))},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    mMessages.Clear();
    EXPECT_EQ(Convert(c.file, 128, 256, false, out), -1) << c.name;
    EXPECT_LE(out.size(), 65536U) << c.name << ": tiles were written";
    EXPECT_TRUE(Said("CtFile::convert: tiles could not be converted")) << c.name;
  }
}

TEST_F(CtFileTest, LargeConstantChannelsInASmallFileConvert) {
  // 100 x 120 small tiles, all reserved: no stored block, nothing to count.
  std::vector<uint8_t> out;
  ASSERT_EQ(Convert(FileOf(OlderStream(40, 120, 0, [](int a, int b) { return (a + b) % 3 == 0 ? 2 : 1; }),
                           kSmall, {}),
                    128, 256, false, out),
            0);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 8), "ctdenoo2");
}

TEST_F(CtFileTest, UnsupportedOutputWidth) {
  std::vector<uint8_t> out;
  EXPECT_EQ(Convert(OlderFile(), 128, 64, false, out), -1);
  EXPECT_TRUE(Said(" CtFile::convert says: \"output tile width 64 not supported!\""));
}

TEST_F(CtFileTest, CombineRefusesTilesThatDoNotFit) {
  CtTile tile(256);
  EXPECT_EQ(tile.combine(nullptr, 100, {1, 1, 1, 1}), 0);
  EXPECT_EQ(tile.combine(nullptr, 128, {1, 1, 1}), 0);
  EXPECT_TRUE(Said("CtTile::combine says: \"Tiles are incopatible\""));
  EXPECT_EQ(tile.combine(nullptr, 128, {2, 2, 2, 2}), 2);
  EXPECT_EQ(tile.read8(-1), 0);
  EXPECT_EQ(tile.read8(65536), 0);
  tile.write8(65536, 3);  // ignored
  EXPECT_EQ(tile.readAt(300, 0), 0);
}

TEST_F(CtFileTest, LowResolutionMismatchConsumesTheStoredCount) {
  Bytes s;
  s.text("ctdenoo2", false).u16(0).u16(2).u16(0);
  s.i32(10).i32(10).i32(1).i32(1).text("A").u16(1);
  s.i32(10).i32(10).i32(1).i32(1).text("B").u16(1);
  s.u16(3).u16(2).u16(1).u16(1);  // says 3 for a 1 x 1 table
  s.u16(1).u16(2);
  WriteAll(Path("in.ct"), FileOf(s, 65536, {}));
  QorSys::fil file;
  ASSERT_EQ(QorSys::filope(&file, nullptr, Ref("in.ct")), 0);
  CtInfo info(&file, 256, true);
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(Said("CtLowResData::read says: \"tile mismatch: 1 * 1 != 3\""));
  ASSERT_EQ(info.lowResData.size(), 2U);
  EXPECT_EQ(info.lowResData[0].count, 1);
  EXPECT_EQ(info.lowResData[0].tiles[0], 2);
  EXPECT_EQ(info.lowResData[1].tiles[0], 2);
}

TEST_F(CtFileTest, DumpLines) {
  Bytes s;
  s.text("ctdenoo2", false).u16(7).u16(1).u16(0);
  s.i32(300).i32(10).i32(72).i32(1).text("Cyan").u16(1).u16(2);
  s.u16(1).u16(1);
  WriteAll(Path("in.ct"), FileOf(s, 65536, {}));
  QorSys::fil source;
  ASSERT_EQ(QorSys::filope(&source, nullptr, Ref("in.ct")), 0);
  QorSys::fil text;
  ASSERT_EQ(QorSys::filsav(&text, nullptr, Ref("dump.txt"), 0), 0);
  ASSERT_EQ(ctdumpfile(&text, &source, 256, true), 0);
  ASSERT_EQ(text.Close(), 0);
  const std::vector<uint8_t> bytes = ReadAll(Path("dump.txt"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "Time stamp     = 7\n"
            "Channel count  = 1\n"
            "Tile total     = 0\n"
            "Tile width     = 256\n"
            "Tile size      = 65536\n"
            "Lowres present = true\n"
            "Hires channel 0:\n"
            "\tVertical size          = 300\n"
            "\tHorizontal size        = 10\n"
            "\tResolution numerator   = 72\n"
            "\tResolution denumerator = 1\n"
            "\tChannel name           = Cyan\n"
            "\tTile count             = 2\n"
            "\t#tiles vertical        = 2\n"
            "\t#tiles horizontal      = 1\n"
            "\tTile numbers: 1 2 \n"
            "Lowres channel 0:\n"
            "\tTile count        = 1\n"
            "\t#tiles vertical   = 1\n"
            "\t#tiles horizontal = 1\n"
            "\tTile numbers: 1 \n");
}

}  // namespace
