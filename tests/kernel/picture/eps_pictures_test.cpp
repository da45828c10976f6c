// Placed EPS files as records: the normalised box and origin, page boxes,
// the page wanted, kind flags, inks, job tickets, DOS header previews, the
// re-read of invalid records and copies of records.
#include <kernel/picture/eps_pictures.h>

#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"
#include "kernel/picture/xml_in_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <xmllib/element.h>

#include "tests/kernel/picture/raster_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each test gets its own job and folder, so the first EPS file placed becomes picture 0 and record
// counts start from nothing. Jobs are closed in TearDown before the folder is removed.
class EpsPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files. Tests in one process reuse the name, which is why TearDown deletes the
    // folder.
    mFolder =
        std::filesystem::temp_directory_path() / ("eps_pictures_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  // Binary mode keeps line ends as given. The temporary stream closes at the end of its statement,
  // so the bytes are on disk before the path is returned. Writing a name again replaces the file,
  // which the re-read test needs.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (mFolder / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Places the file: its picture number, or the negative result.
  int Place(const std::string& path) {
    QorSys::fil file;
    QorSys::filref ref;
    ref.SetPath(path);
    // -100 tells a file that could not be opened from the -1 that epsget gives for a file it
    // refuses.
    if (QorSys::filope(&file, nullptr, ref) != 0) return -100;
    return epsget(mJob, &file);
  }
  // The cast is unchecked: `n` must be the number of a placed EPS picture.
  epstyp* Record(int n) { return static_cast<epstyp*>(picGetRecord(mJob, n)); }
  // Counts the records in the job's EPS table, so that tests can show that a refused file left
  // none behind.
  int EpsCount() {
    return static_cast<int>(PictureTableOf(mJob, PictureKind::kEps)->records.size());
  }

  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
};

const char kEpsPicturesHeader[] = "%!PS-Adobe-3.0 EPSF-3.0\n";

// One file carries many header comments at once, and each check below follows from one of them.
// The box starts away from 0,0 so that the shift to the origin shows.
TEST_F(EpsPicturesTest, BoxOriginPageBoxesAndFlags) {
  const int n = Place(Write(
      "a.eps", std::string(kEpsPicturesHeader) +
                   "%%BoundingBox: 10 20 110 220\n%%CropBox: 20 30 60 90\n%%Creator: Drev RIP\n"
                   "%%CyanPlate: x\n%%DocumentCustomColors: (Gold)\n%DrevProxyType: PSTI\n"
                   "%%DocumentFonts: Times\n%%Pages: 3\n%KVSBeginXML\n"
                   "%<?xml version=\"1.0\"?><kvs.job.ticket id=\"7\"/>\n%KVSEndXML\n"));
  ASSERT_EQ(n, 0);
  const epstyp* record = Record(n);
  // The box is kept as left, bottom, right, top with its lower left corner moved to zero: 110 - 10
  // = 100 and 220 - 20 = 200. The corner itself is kept as the offset read below.
  EXPECT_EQ(record->boundingBox, (PictureRect{0, 0, 100, 200}));
  double x = 0, y = 0;
  epsoffset(mJob, n, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  ASSERT_NE(record->GetPageBox(1), nullptr);
  // The crop box is moved by the same origin of 10,20: left 20 - 10 = 10, bottom 30 - 20 = 10,
  // right 60 - 10 = 50 and top 90 - 20 = 70. Its order of sides differs from that of the bounding
  // box.
  EXPECT_EQ(*record->GetPageBox(1), (PictureRect{70, 10, 10, 50}));  // top, left, bottom, right
  EXPECT_EQ(record->GetPageBox(0), nullptr);
  EXPECT_EQ(record->pageCount, 3);
  EXPECT_TRUE(picIsVordoEps(mJob, n));
  EXPECT_TRUE(picIsDcs(mJob, n));
  EXPECT_EQ(epssci(mJob, n), 0);
  EXPECT_EQ(record->GetLinkFileType(), 2);
  EXPECT_EQ(record->documentFonts, std::vector<std::string>{"Times"});
  // The test never adds Gold itself, so finding it shows that placing the file put its custom
  // colour into the job's separation list.
  const int gold = sepfind(mJob, "Gold");
  ASSERT_GE(gold, 0);
  EXPECT_EQ(picsepuse(mJob, n, gold), 1);
  EXPECT_EQ(picsepuse(mJob, n, gold + 1), 0);
  const Xml::Element* ticket = picGetJobTicket(mJob, n);
  ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(ticket->GetName(), "kvs.job.ticket");

  // Sizes in units: the box, and the page boxes with -1 for an absent one.
  const double ppi = QorDB::getppi();
  int height = 0, width = 0;
  picsiz(mJob, n, 1.0, &height, &width);
  EXPECT_EQ(height, std::lround(ppi * 200 / 72));
  EXPECT_EQ(width, std::lround(ppi * 100 / 72));
  // The extra argument is the page box index, here the crop box: 90 - 30 = 60 points high and 60 -
  // 20 = 40 wide.
  picsiz(mJob, n, 1, 1.0, &height, &width);
  EXPECT_EQ(height, std::lround(ppi * 60 / 72));
  EXPECT_EQ(width, std::lround(ppi * 40 / 72));
  picsiz(mJob, n, 3, 1.0, &height, &width);
  EXPECT_EQ(height, -1);
  EXPECT_EQ(width, -1);
}

TEST_F(EpsPicturesTest, PageWantedAndCounts) {
  struct {
    const char* pages;
    int wanted;
  } cases[] = {{"3", 2}, {"9", 5}, {"0", 0}, {"(atend)", 0}, {"-4", 0}};
  // The wanted page counts from 0 and is held within the file. With 3 pages a wanted 5 becomes 2,
  // the last one; with 9 it stays 5. A count of zero, one put off to the end or a negative one
  // gives page 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    // The page text is part of the file name, so each case is a new path with its own record.
    // Reusing one name would find the earlier record instead.
    const int n = Place(Write(
        std::string("p") + c.pages + ".eps",
        std::string(kEpsPicturesHeader) + "%%BoundingBox: 0 0 10 10\n%%Pages: " + c.pages + "\n"));
    ASSERT_GE(n, 0);
    // Set by hand after placing, since the limit is tested on the re-read that follows.
    Record(n)->pageWanted = 5;
    ASSERT_TRUE(epsRefetch(mJob, n));
    EXPECT_EQ(Record(n)->pageWanted, c.wanted);
    EXPECT_GE(Record(n)->pageCount, 0);
  }
}

TEST_F(EpsPicturesTest, PlacedOnceReadAgainWhenInvalidAndFailures) {
  const std::string path =
      Write("once.eps", std::string(kEpsPicturesHeader) + "%%BoundingBox: 0 0 10 10\n");
  const int n = Place(path);
  ASSERT_EQ(n, 0);
  // The same path now holds another box. Placing it must still answer the old record with its
  // right edge of 10, because a known valid file is found by its reference and not read.
  Write("once.eps", std::string(kEpsPicturesHeader) + "%%BoundingBox: 0 0 30 40\n");
  EXPECT_EQ(Place(path), n);
  EXPECT_EQ(Record(n)->boundingBox[2], 10);  // not read again
  // Marking the records invalid makes the next placing read the file again into the same record,
  // so the picture number held elsewhere stays good.
  TivaneLib::InvalidatePlacedPictures(mJob);
  EXPECT_EQ(Place(path), n);
  EXPECT_EQ(Record(n)->boundingBox[2], 30);
  EXPECT_FALSE(Record(n)->invalid);
  // Files that do not read leave no record behind.
  for (const char* text : {"%!PS-Adobe-3.0\n%%BoundingBox: 0 0 0 0\n",
                           "%!PS-Adobe-3.0\n%%BoundingBox: (atend)\n", "not postscript\n"}) {
    SCOPED_TRACE(text);
    // The count stays at 1, the record of once.eps. As a refused file leaves no record, bad.eps
    // can be rewritten for each text and is read afresh.
    EXPECT_EQ(Place(Write("bad.eps", text)), -1);
    EXPECT_EQ(EpsCount(), 1);
  }
}

// Bounding boxes that cannot frame a picture are refused with the kind's
// message and leave no record; a box of 16,000 points (within the job's
// square) is placed.
TEST_F(EpsPicturesTest, BoxesThatFrameNothingAreRefused) {
  // In order: corners the wrong way round, no width, a side that is not a number, and a width
  // beyond the limit.
  for (const char* box : {"10 10 0 0", "0 0 0 10", "0 0 10 nan", "0 0 60000 100"}) {
    SCOPED_TRACE(box);
    const std::string path =
        Write("box.eps", std::string(kEpsPicturesHeader) + "%%BoundingBox: " + box + "\n");
    EXPECT_EQ(Place(path), -1);
    EXPECT_EQ(EpsCount(), 0);
  }
  const int n =
      Place(Write("wide.eps", std::string(kEpsPicturesHeader) + "%%BoundingBox: 0 0 16000 100\n"));
  ASSERT_EQ(n, 0);
  EXPECT_EQ(Record(n)->boundingBox[2], 16000);
}

// A DOS EPS file: header, PostScript, then a TIFF preview at `tiffOffset`
// (the real one when -1).
std::string EpsPicturesDos(const std::string& postscript, const std::vector<uint8_t>& tiff,
                           long tiffOffset) {
  // The signature of a DOS EPS file, followed by offset and length pairs for the PostScript, a
  // metafile and the TIFF, each value low byte first.
  std::vector<uint8_t> out = {0xC5, 0xD0, 0xD3, 0xC6};
  const uint32_t psStart = 30;
  const uint32_t tiffStart = psStart + static_cast<uint32_t>(postscript.size());
  RasterFixtureBytes::Put32le(out, psStart);
  RasterFixtureBytes::Put32le(out, static_cast<uint32_t>(postscript.size()));
  // No metafile preview: its offset and length are both zero.
  RasterFixtureBytes::Put32le(out, 0);
  RasterFixtureBytes::Put32le(out, 0);
  RasterFixtureBytes::Put32le(out, tiffOffset < 0 ? tiffStart : static_cast<uint32_t>(tiffOffset));
  RasterFixtureBytes::Put32le(out, static_cast<uint32_t>(tiff.size()));
  // Four signature bytes and six 4-byte values make 28 bytes. The last two are the checksum field,
  // where FFFF means that there is none to check.
  out.resize(30, 0xFF);
  out.insert(out.end(), postscript.begin(), postscript.end());
  out.insert(out.end(), tiff.begin(), tiff.end());
  return std::string(out.begin(), out.end());
}

TEST_F(EpsPicturesTest, DosHeaderTiffPreview) {
  const std::vector<uint8_t> tiff = RasterFixtureTiff(6, 4, 3, 0, 72);
  // 8 points high: less than an inch still gets its preview.
  const std::string ps = std::string(kEpsPicturesHeader) + "%%BoundingBox: 0 0 12 8\n";
  // The TIFF bytes are in the file in all three cases; just the offset in the header differs.
  // Zero, or an offset past the end, costs the preview but not the placing, and the box is still
  // read.
  struct {
    const char* name;
    long offset;
    bool preview;
  } cases[] = {{"with.eps", -1, true}, {"zero.eps", 0, false}, {"past.eps", 100000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = Place(Write(c.name, EpsPicturesDos(ps, tiff, c.offset)));
    ASSERT_GE(n, 0);
    const epstyp* record = Record(n);
    EXPECT_EQ(record->preview != nullptr, c.preview);
    EXPECT_EQ(record->previewFromDosHeader, c.preview);
    if (record->preview) {
      EXPECT_EQ(record->preview->GetHeight(), 4);
      EXPECT_EQ(record->preview->GetWidth(), 6);
    }
    EXPECT_EQ(record->boundingBox, (PictureRect{0, 0, 12, 8}));
  }
}

// While a job file is read without previews, the EPS and raster preview
// switches are off: EPS records and raster pictures come without composite
// previews.
TEST_F(EpsPicturesTest, PreviewSwitchesOffReadNoPreviews) {
  const std::vector<uint8_t> tiff = RasterFixtureTiff(6, 4, 3, 0, 72);
  const std::string ps = std::string(kEpsPicturesHeader) + "%%BoundingBox: 0 0 12 8\n";
  // Both switches must start on, because the loop below puts them back to true rather than to a
  // remembered value.
  ASSERT_TRUE(GetEpsPreviewSwitch());
  ASSERT_TRUE(GetRasterPreviewSwitch());
  struct Case {
    const char* name;
    bool eps;
    bool raster;
    bool preview;
  };
  const Case cases[] = {
      {"on.eps", true, true, true},
      {"eps-off.eps", false, true, false},
      {"raster-off.eps", true, false, false},  // the DOS preview is a TIFF
  };
  for (const Case& c : cases) {
    SetEpsPreviewSwitch(c.eps);
    SetRasterPreviewSwitch(c.raster);
    const int n = Place(Write(c.name, EpsPicturesDos(ps, tiff, -1)));
    // Restored before the assertion, which would leave the test at once and keep the switches off
    // for the tests after it.
    SetEpsPreviewSwitch(true);
    SetRasterPreviewSwitch(true);
    ASSERT_GE(n, 0) << c.name;
    EXPECT_EQ(Record(n)->preview != nullptr, c.preview) << c.name;
  }
  // A TIFF placed with the raster switch off has no composite preview.
  const std::string tiffPath =
      Write("plain.tif", std::string(reinterpret_cast<const char*>(tiff.data()), tiff.size()));
  QorSys::filref ref;
  ref.SetPath(tiffPath);
  QorSys::fil file;
  ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
  SetRasterPreviewSwitch(false);
  const int raster = picget(mJob, &file, false, 0, -1, true);
  SetRasterPreviewSwitch(true);
  ASSERT_TRUE(picistif(raster));
  // Raster pictures are numbered from a base of their own; taking it away gives the index in the
  // TIFF table.
  EXPECT_EQ(getTiffInstance(mJob, raster - kRasterPictureBase)->preview, nullptr);
}

TEST_F(EpsPicturesTest, CopiesShareWhatTheyFreeSafely) {
  const int n = Place(Write("copy.eps", std::string(kEpsPicturesHeader) +
                                            "%%BoundingBox: 0 0 1 1\n%KVSBeginXML\n"
                                            "%<?xml version=\"1.0\"?><kvs.job.ticket/>\n"
                                            "%KVSEndXML\n%%DocumentFonts: F\n"));
  ASSERT_GE(n, 0);
  auto copy = std::make_unique<epstyp>(*Record(n));
  // Equal pointers: the copy shares the ticket document with the record. Destroying the copy must
  // leave the record's ticket readable, as checked after the reset.
  EXPECT_EQ(copy->jobTickets, Record(n)->jobTickets);
  EXPECT_EQ(copy->documentFonts, Record(n)->documentFonts);
  copy.reset();
  ASSERT_NE(picGetJobTicket(mJob, n), nullptr);
  epstyp assigned;
  assigned = *Record(n);
  ASSERT_TRUE(epsRefetch(mJob, n));  // frees the record's share, not the copy's
  ASSERT_NE(assigned.jobTickets, nullptr);
  EXPECT_NE(assigned.jobTickets->FindDocument("kvs.job.ticket"), nullptr);
}

TEST_F(EpsPicturesTest, HeaderReadingWithoutRecord) {
  const std::string path =
      Write("h.eps", std::string(kEpsPicturesHeader) +
                         "%%BoundingBox: 5 6 25 46\n%%Creator: Scitex Brisque\n"
                         "%ImageData: 20 40 8 3 1 20 1 \"x\"\n");
  QorSys::fil file;
  QorSys::filref ref;
  ref.SetPath(path);
  ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
  // The box values start at -1 so that the zeros expected for the near corner can only come from
  // the call.
  double x0 = -1, y0 = -1, x1 = -1, y1 = -1, ox = 0, oy = 0;
  uint32_t flags = 0;
  int rows = 0, columns = 0;
  // Reads the header without making a record. Null stands for the results not wanted here.
  EXPECT_EQ(epsreaheapre(mJob, &file, nullptr, &x0, &y0, &x1, &y1, &flags, nullptr, &ox, &oy,
                         nullptr, &rows, &columns),
            0);
  // The box 5 6 25 46 comes back moved to zero, 20 wide and 40 high, with 5,6 given apart as the
  // offset.
  EXPECT_EQ((std::array<double, 4>{x0, y0, x1, y1}), (std::array<double, 4>{0, 0, 20, 40}));
  EXPECT_EQ(ox, 5);
  EXPECT_EQ(oy, 6);
  EXPECT_EQ(flags, epstyp::kScitexBrisque);
  // The image data comment gives columns before rows, 20 then 40, so the two results are checked
  // for not being swapped.
  EXPECT_EQ(rows, 40);
  EXPECT_EQ(columns, 20);
  EXPECT_EQ(epsdosfil(&file), 0);
}

}  // namespace
