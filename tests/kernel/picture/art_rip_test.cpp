// The job ripper: block averaging, row files, the band copies and rips of
// small hand-made jobs whose pixels are worked out by hand.

#include <kernel/picture/art_rip.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include "tests/kernel/picture/raster_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using BoxesTest::Rect;

TEST(ArtRipTest, AveragesBlocksCountingUnpaintedAsNoInk) {
  struct Case {
    std::vector<uint8_t> block;  // 2 x 2, row by row
    int expected;
  };
  const Case cases[] = {{{0, 0, 0, 0}, 0},
                        {{0, 254, 254, 254}, 254},
                        {{1, 1, 1, 1}, 1},
                        {{1, 1, 0, 0}, 128},  // (1 + 1 + 254 + 254) / 4, rounded
                        {{100, 200, 50, 150}, 125}};
  for (const Case& c : cases) {
    uint8_t out = 99;
    ASSERT_TRUE(artavg(c.block.data(), &out, 2, 2));
    EXPECT_EQ(out, c.expected) << int{c.block[0]} << "," << int{c.block[1]};
  }
  // n = 1 copies; n below 1 is refused and writes nothing.
  const uint8_t row[3] = {5, 0, 254};
  uint8_t copy[3] = {};
  ASSERT_TRUE(artavg(row, copy, 3, 1));
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + 3), std::vector<uint8_t>(row, row + 3));
  uint8_t untouched = 7;
  EXPECT_FALSE(artavg(row, &untouched, 3, 0));
  EXPECT_FALSE(artavg(row, &untouched, 3, -2));
  EXPECT_EQ(untouched, 7);
}

TEST(ArtRipTest, RowFileHeadersAreCheckedAgainstTheirFile) {
  struct Case {
    RowFileHeader header;
    long fileBytes;
    int expected;
  };
  const Case cases[] = {
      {{3, 1, 0, 2, 0, 4}, 24 + 8, 0},
      {{3, 2, 0, 4, 0, 4}, 24 + 4, 0},  // two stored rows of two bytes
      {{2, 1, 0, 2, 0, 4}, 24 + 8, 2},  // tag
      {{3, 0, 0, 2, 0, 4}, 24 + 8, 2},  // factor
      {{3, 1, 5, 2, 0, 4}, 24 + 8, 2},  // end row below first
      {{3, 1, 0, 2, 9, 4}, 24 + 8, 2},  // end column below first
      {{3, 1, 0, 3, 0, 4}, 24 + 8, 2},  // rows beyond the file
      {{3, 1, 0, 1000000, 0, 1000000}, 24 + 8, 2},
      {{3, 1, 0, 2, 0, 4}, 10, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckRowFileHeader(c.header, c.fileBytes), c.expected)
        << c.header.tag << " " << c.header.factor << " " << c.header.endRow;
  }
  uint8_t bytes[kRowFileHeaderBytes];
  WriteRowFileHeader(bytes, RowFileHeader{3, 1, -2, 7, 100, 300});
  EXPECT_EQ(bytes[11], 0xFE);  // big-endian -2
  RowFileHeader back;
  ASSERT_TRUE(ReadRowFileHeader(bytes, back));
  EXPECT_EQ(back.firstRow, -2);
  EXPECT_EQ(back.endColumn, 300);
}

// A row file written for a test, removed with the object.
class TempRowFile {
 public:
  TempRowFile(const RowFileHeader& header, const std::vector<uint8_t>& rows)
      : mPath(std::filesystem::temp_directory_path() /
              ("art_rip_rows_" + std::to_string(::getpid()) + ".rows")) {
    uint8_t bytes[kRowFileHeaderBytes];
    WriteRowFileHeader(bytes, header);
    std::ofstream out(mPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), kRowFileHeaderBytes);
    out.write(reinterpret_cast<const char*>(rows.data()),
              static_cast<std::streamsize>(rows.size()));
  }
  ~TempRowFile() { std::filesystem::remove(mPath); }
  QorSys::filref Ref() const {
    QorSys::filref ref;
    ref.SetPath(mPath.string());
    return ref;
  }

 private:
  std::filesystem::path mPath;
};

TEST(ArtRipTest, ArtreaDrawsPaintedBytesOfTheRowFile) {
  // Factor 2: two stored rows of two bytes cover rows 0..3, columns 0..3.
  TempRowFile file({3, 2, 0, 4, 0, 4}, {10, 0, 30, 40});
  rippictyp entry;
  entry.file = file.Ref();
  entry.rowOffset = 1;
  entry.columnOffset = 2;
  entry.firstRow = 0;
  entry.endRow = 4;
  std::vector<uint8_t> buffer(8, 7);
  EXPECT_EQ(artrea(entry, 0, 0, 8, buffer.data()), 0);  // row -1 of the file: nothing
  EXPECT_EQ(buffer, std::vector<uint8_t>(8, 7));
  EXPECT_EQ(artrea(entry, 2, 0, 8, buffer.data()), 0);  // stored row 0
  EXPECT_EQ(buffer, (std::vector<uint8_t>{7, 7, 10, 10, 7, 7, 7, 7}));
  std::fill(buffer.begin(), buffer.end(), 7);
  EXPECT_EQ(artrea(entry, 3, 3, 4, buffer.data()), 0);  // stored row 1, from column 3
  EXPECT_EQ(buffer, (std::vector<uint8_t>{30, 40, 40, 7, 7, 7, 7, 7}));

  // A row file shorter than its header says.
  TempRowFile shortFile({3, 1, 0, 5, 0, 4}, {1, 2, 3, 4});
  rippictyp broken;
  broken.file = shortFile.Ref();
  broken.firstRow = 0;
  broken.endRow = 5;
  EXPECT_EQ(artrea(broken, 0, 0, 4, buffer.data()), 2);

  // Columns at the top of the int range: the window past them is reckoned
  // without overflowing, and the last column lands where it belongs.
  TempRowFile edge({3, 1, 100, 103, INT_MAX - 1, INT_MAX}, {0x81, 2, 3});
  rippictyp far;
  far.file = edge.Ref();
  far.firstRow = 100;
  far.endRow = 103;
  std::fill(buffer.begin(), buffer.end(), 7);
  EXPECT_EQ(artrea(far, 101, INT_MAX - 3, 8, buffer.data()), 0);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{7, 7, 2, 7, 7, 7, 7, 7}));
}

class RipJobTest : public BoxesTest::CmykLayerFixture {
 public:
  uint16_t Cyan(int percent) {
    uint8_t values[64];
    std::fill(values, values + 64, uint8_t{255});
    values[mCyan] = static_cast<uint8_t>(percent);
    return painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
  }
};

// A job with a grey raster picture to place: temporary files go to a
// folder of the test's own, so that what a rip leaves behind can be counted.
class RipPictureTest : public RipJobTest {
 public:
  void SetUp() override {
    RipJobTest::SetUp();
    mFolder = std::filesystem::temp_directory_path() / ("art_rip_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder / "tmp");
    ::setenv("TMPDIR", (mFolder / "tmp").c_str(), 1);
    const std::vector<uint8_t> tiff = RasterFixtureTiff(10, 10, 1, 0, 254);
    const std::string path = (mFolder / "grey.tif").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()),
               static_cast<std::streamsize>(tiff.size()));
    QorSys::filref ref;
    ref.SetPath(path);
    QorSys::fil file;
    ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    const int index = tffget(mJob, &file, false, -1);
    ASSERT_GE(index, 0);
    mPicture = static_cast<uint16_t>(10000 + index);
  }
  void TearDown() override {
    QorSys::cancelset(false);
    RipJobTest::TearDown();
    std::filesystem::remove_all(mFolder);
  }
  // A placed paint of the picture 1:1 with its corner at v, h.
  uint16_t Placed(int v, int h) {
    const int frame[6] = {v, h, v + 10000, h, v, h + 10000};
    return painewepsf(mJob, 0, mPicture, frame, 0, kOpaque, Normal, kNoSoftMask, 0xFFFE, 0);
  }
  // Files in the temporary folder, its scratch folders included.
  std::size_t TemporaryFiles() const {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder / "tmp")) {
      if (entry.is_regular_file()) ++files;
    }
    return files;
  }
  std::filesystem::path mFolder;
  uint16_t mPicture = 0;
};

// Collects the delivered rows.
class RowCollector : public chripclass {
 public:
  using chripclass::chripclass;
  std::vector<std::vector<uint8_t>> rows;

 protected:
  void DeliverRow(const uint8_t* row, const uint8_t*, int width) override {
    rows.emplace_back(row, row + width);
  }
};

TEST_F(RipJobTest, RipartWritesRowsRelativeToTheRulerOrigin) {
  bormod(mJob, Rect{2000, 3000, 12000, 13000});
  rulset(mJob, 4000, 3000);  // rows are counted from 4000, columns from 3000
  Square(Rect{4000, 5000, 6000, 9000}, Cyan(50));
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("ripart_" + std::to_string(::getpid()) + ".rows");
  QorSys::filref ref;
  ref.SetPath(path.string());
  QorSys::fil out;
  ASSERT_EQ(QorSys::filsav(&out, nullptr, ref, 0), 0);
  // 1 pixel = 1000 units; the band is the border.
  EXPECT_EQ(ripart(mJob, false, &out, nullptr, mCyan, 0, 20000, 20, 0, 20000, 20, 1, 2000, 12000,
                   3000, 13000),
            0);
  ASSERT_EQ(out.Close(), 0);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  ASSERT_EQ(bytes.size(), std::size_t{kRowFileHeaderBytes + 11 * 11});
  RowFileHeader header;
  ASSERT_TRUE(ReadRowFileHeader(bytes.data(), header));
  EXPECT_EQ(header.factor, 1);
  EXPECT_EQ(header.firstRow, -2);
  EXPECT_EQ(header.endRow, 9);
  EXPECT_EQ(header.firstColumn, 0);
  EXPECT_EQ(header.endColumn, 11);
  const int ink = std::clamp(255 - QorSys::muldiv(50, 255, 100), 1, 254);
  for (int r = 0; r < 11; ++r) {
    for (int c = 0; c < 11; ++c) {
      const bool inside = (r == 2 || r == 3) && c >= 2 && c <= 5;
      EXPECT_EQ(bytes[static_cast<std::size_t>(kRowFileHeaderBytes + r * 11 + c)], inside ? ink : 0)
          << "row " << r << " column " << c;
    }
  }
}

TEST_F(RipJobTest, ClassFormOversamplesAndRefusesMissingSeparations) {
  bormod(mJob, Rect{0, 0, 10000, 10000});
  Square(Rect{2500, 3000, 4000, 7000}, Cyan(100));        // its top halves row 2
  const double scale = 10.0 * QorDB::getppi() / 10000.0;  // 10 pixels over the border
  struct Case {
    int code;
    int row2;  // the value of row 2 inside the square
  };
  for (const Case c : {Case{1, 1}, Case{3, 1}, Case{-2, 128}}) {
    RowCollector rip(mJob, 1, 0, false, false);
    ASSERT_EQ(
        rip.riplist(nullptr, nullptr, mCyan, -1, 0, scale, 0, false, c.code, nullptr, 0, false), 0)
        << c.code;
    ASSERT_EQ(rip.rows.size(), 10u);
    EXPECT_EQ(rip.rows[2][4], c.row2) << c.code;
    EXPECT_EQ(rip.rows[3][4], 1) << c.code;
    EXPECT_EQ(rip.rows[3][2], 0) << c.code;
    EXPECT_EQ(rip.rows[5][4], 0) << c.code;
  }
  // Only rows 3 .. 4 delivered.
  RowCollector part(mJob, 1, 255, false, false);
  ASSERT_EQ(part.riplist(nullptr, nullptr, mCyan, 3, 5, scale, 0, false, 1, nullptr, 0, false), 0);
  ASSERT_EQ(part.rows.size(), 2u);
  EXPECT_EQ(part.rows[0][0], 255);  // the background value
  // A separation the job does not have.
  RowCollector missing(mJob, 1, 0, false, false);
  EXPECT_EQ(missing.riplist(nullptr, nullptr, 40, -1, 0, scale, 0, false, 1, nullptr, 0, false), 1);
  EXPECT_TRUE(missing.rows.empty());
  // A row wider than the budget.
  RowCollector wide(mJob, 1, 0, false, false);
  EXPECT_EQ(
      wide.riplist(nullptr, nullptr, mCyan, -1, 0, scale * 1e7, 0, false, -4, nullptr, 0, false),
      1);
  EXPECT_TRUE(wide.rows.empty());
}

TEST_F(RipJobTest, NoiseOnlyWhereEveryNoisyValueStaysInRange) {
  bormod(mJob, Rect{0, 0, 10000, 10000});
  Square(Rect{0, 0, 10000, 5000}, Cyan(50));
  Square(Rect{0, 5000, 10000, 10000}, Cyan(100));
  const double scale = 20.0 * QorDB::getppi() / 10000.0;
  RowCollector rip(mJob, 1, 0, false, false);
  ASSERT_EQ(rip.riplist(nullptr, nullptr, mCyan, -1, 0, scale, 100, true, 1, nullptr, 0, false), 0);
  ASSERT_EQ(rip.rows.size(), 20u);
  // 50 %: v = 16320, amplitude 1020: (v + noise) / 128 within 123 .. 131.
  std::vector<int> seen;
  for (const auto& row : rip.rows) {
    for (int c = 0; c < 10; ++c) {
      EXPECT_GE(row[static_cast<std::size_t>(c)], 123);
      EXPECT_LE(row[static_cast<std::size_t>(c)], 131);
      seen.push_back(row[static_cast<std::size_t>(c)]);
    }
    // 100 %: v = 0, noise would leave 1..254, so none.
    for (int c = 10; c < 20; ++c) EXPECT_EQ(row[static_cast<std::size_t>(c)], 1);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_LT(seen.front(), seen.back());
}

TEST_F(RipJobTest, TransposedCopiesKeepObjectsByLeftAndRight) {
  QorDB::Path* tall = Square(Rect{0, 1000, 90000, 2000}, Cyan(50));
  Square(Rect{0, 5000, 1000, 6000}, Cyan(50));  // outside 500 .. 2500 horizontally
  QorDB::Path* white = Square(Rect{0, 1500, 100, 1600}, Cyan(255));  // paints nothing in cyan
  QorDB::SpatialTree* copy = ripdupjob(mJob, nullptr, 0, 0, 0, 500, 2500, mCyan);
  ASSERT_NE(copy, nullptr);
  std::vector<Rect> boxes;
  std::vector<int> numbers;
  for (QorDB::Object* o = copy->asList()->getHeader(); o; o = o->getNext()) {
    boxes.push_back(o->getBoundingBox());
    numbers.push_back(o->getSequenceNumber());
  }
  QorDB::spadel(copy);
  ASSERT_EQ(boxes.size(), 1u);
  const Rect original = tall->getBoundingBox();
  EXPECT_EQ(boxes[0], (Rect{original.left, original.top, original.right, original.bottom}));
  EXPECT_EQ(numbers[0], 1);
  (void)white;
  // Mode 1 keeps by top and bottom, every separation.
  QorDB::SpatialTree* plain = ripdupjob(mJob, nullptr, 1, 0, 0, 0, 500, -1);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->asList()->getCount(), 3);
  QorDB::spadel(plain);
}

TEST_F(RipPictureTest, PlacementsOfOneShareARowFileOnlyWhenAsked) {
  const uint16_t first = Placed(0, 0);
  const uint16_t second = Placed(20000, 30000);  // the same shape elsewhere
  const Rect box{0, 0, 40000, 40000};
  for (const bool share : {true, false}) {
    paiusecle(mJob);
    paiuseset(mJob, first, box);
    paiuseset(mJob, second, box);
    std::vector<rippictyp> table(static_cast<std::size_t>(GetUsedPictureCount(mJob)));
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(rippictures(mJob, table, sepgetcmyk(mJob, 3), 0, 40000, 40, 0, 40000, 40, 1, 1, share,
                          false),
              0)
        << share;
    EXPECT_EQ(table[0].kind, rippictyp::kRowFile);
    EXPECT_EQ(table[1].kind, share ? rippictyp::kShared : rippictyp::kRowFile);
    EXPECT_EQ(table[1].shares, share ? 0 : -1);
    // Row files are scratch files held by their entries: none shows in the
    // temporary folder, and a shared entry holds none of its own.
    EXPECT_NE(table[0].open, nullptr);
    EXPECT_EQ(table[1].open != nullptr, !share);
    EXPECT_TRUE(table[0].file.isEmpty());
    EXPECT_EQ(TemporaryFiles(), 0u);
    ripdeletefiles(table);
    EXPECT_EQ(table[0].open, nullptr);
    EXPECT_EQ(TemporaryFiles(), 0u);
  }
}

TEST_F(RipPictureTest, SixtyFiveStackedPicturesGiveTheSpanTheBackground) {
  bormod(mJob, Rect{0, 0, 10000, 10000});
  Square(Rect{0, 0, 10000, 10000}, Cyan(100));
  const uint16_t picture = Placed(0, 0);
  const double scale = 10.0 * QorDB::getppi() / 10000.0;
  // 64 pictures over the square leave its value where they paint no cyan;
  // a 65th cannot be drawn, and the span takes the background.
  for (const int count : {64, 65}) {
    while (mLayer->asList()->getCount() < 1 + count) Square(Rect{0, 0, 10000, 10000}, picture);
    RowCollector rip(mJob, 1, 200, false, false);
    ASSERT_EQ(rip.riplist(nullptr, nullptr, mCyan, -1, 0, scale, 0, false, 1, nullptr, 0, false), 0)
        << count;
    ASSERT_EQ(rip.rows.size(), 10u);
    EXPECT_EQ(rip.rows[5][5], count == 64 ? 1 : 200) << count;
  }
  EXPECT_EQ(TemporaryFiles(), 0u);
}

TEST_F(RipPictureTest, CancelAnswersMinusTwoAndLeavesNoRowFile) {
  bormod(mJob, Rect{0, 0, 10000, 10000});
  Square(Rect{0, 0, 10000, 10000}, Placed(0, 0));
  const int black = sepgetcmyk(mJob, 3);
  const double scale = 10.0 * QorDB::getppi() / 10000.0;
  QorSys::cancelset(true);
  RowCollector rip(mJob, 1, 0, false, false);
  EXPECT_EQ(rip.riplist(nullptr, nullptr, black, -1, 0, scale, 0, false, 1, nullptr, 0, false), -2);
  EXPECT_TRUE(rip.rows.empty());
  EXPECT_EQ(TemporaryFiles(), 0u);
  QorSys::cancelset(true);
  QorSys::filref ref;
  ref.SetPath((mFolder / "out.rows").string());
  QorSys::fil out;
  ASSERT_EQ(QorSys::filsav(&out, nullptr, ref, 0), 0);
  EXPECT_EQ(
      ripart(mJob, false, &out, nullptr, black, 0, 10000, 10, 0, 10000, 10, 1, 0, 10000, 0, 10000),
      -2);
  out.Close();
  EXPECT_EQ(TemporaryFiles(), 0u);
}

TEST(ArtRipTest, MemoryUpdateWindowIsTheTouchedPixelsPlusOne) {
  const Rect r{1000, 2000, 11000, 12000};
  EXPECT_EQ(ripmemwindow(r, 100, 50, nullptr), (Rect{0, 0, 50, 100}));
  // U = R: rows -1 .. H + 1 and columns -1 .. W + 1, clamped.
  EXPECT_EQ(ripmemwindow(r, 100, 50, &r), (Rect{0, 0, 50, 100}));
  const Rect inner{3000, 4000, 5000, 6000};  // rows 10 .. 20, columns 20 .. 40
  EXPECT_EQ(ripmemwindow(r, 100, 50, &inner), (Rect{9, 19, 21, 41}));
}

TEST_F(RipJobTest, MemoryUpdateRendersOnlyItsWindow) {
  Square(Rect{0, 0, 10000, 10000}, Cyan(100));
  const Rect r{0, 0, 10000, 10000};
  std::vector<uint8_t> buffer(10 * 10 * 4, 7);
  const Rect update{0, 0, 2000, 10000};  // rows 0 .. 2, then one more
  ripmemupd(mJob, r, 10, 10, buffer.data(), &update, 0, nullptr);
  EXPECT_NE(buffer[(1 * 10 + 5) * 4 + 1], 7);  // inside the window: rendered
  EXPECT_EQ(buffer[(6 * 10 + 5) * 4 + 1], 7);  // below it: untouched
  const Rect empty{5000, 0, 5000, 10000};
  std::vector<uint8_t> untouched(10 * 10 * 4, 7);
  ripmemupd(mJob, empty, 10, 10, untouched.data(), nullptr, 0, nullptr);
  EXPECT_EQ(untouched, std::vector<uint8_t>(10 * 10 * 4, 7));
}

}  // namespace
