// Partial reads of job files: the header part into a PictureHeader, one
// separated preview, and thumbnails; hand-made files pin the run codes, the
// framing checks and the counts a raster is allowed to have.
#include <kernel/job/partial_reads.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/layers.h>
#include <kernel/picture/picture_record.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/flags.h>
#include <objectdb/list_scan.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/sysio.h>
#include <xmllib/element.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using TestJobFile::Bytes;
using TestJobFile::JobFixture;

// Tag written after the last block of a version-20 file. A block is a tag, a length and that many
// bytes; this tag stands alone, without a length.
constexpr int kPartialEnd = 5;

// A version-20 file: header (sizes in database units at the database's
// resolution), the blocks, the end tag.
Bytes PartialFile(const Bytes& blocks, int height = 300, int width = 200) {
  // A version-20 header holds its sizes times 127, so the default height of 300 is written as
  // 38100. The factor is widened to 64 bits before the multiplication, which keeps a large height
  // from overflowing int.
  Bytes file =
      TestJobFile::Header('2', '0', QorDB::getppi(), int64_t{height} * 127, int64_t{width} * 127);
  return file.append(blocks.data()).i32(kPartialEnd);
}

// Block 1 content: format 1, the counts, then the run bytes.
Bytes PartialComposite(int rows, int perRow, const Bytes& runs) {
  // The counts come before the runs and are not checked against them here, so a test can pass
  // counts that its run bytes do not fill, or cannot fill.
  Bytes b;
  return b.i32(1).i32(rows).i32(perRow).append(runs.data());
}

// Block 11 content of one output position.
Bytes PartialSeparated(int position, int resolution, int rows, int perRow, const Bytes& runs) {
  // Unlike the composite block, this one names its output position in a single byte and carries
  // its own resolution. A file holds one such block for each position that has a preview.
  Bytes b;
  return b.i32(1).u8(position).i32(resolution).i32(rows).i32(perRow).append(runs.data());
}

// Copies the raster's bytes so that a whole picture can be compared at once. A composite gives
// four bytes per pixel, a separated preview one.
std::vector<uint8_t> PartialPixels(const QorSys::drapix* pix) {
  return {pix->GetPixels(), pix->GetPixels() + pix->GetByteCount()};
}

// Each helper writes the given bytes to a file, runs one reader on it and keeps what the reader
// hands out in the members below. A new read replaces the results of the one before, so a null
// member after a second read speaks for that read alone.
class PartialReadTest : public JobFixture {
 protected:
  // Reads the header part of `bytes` with `part`; the preview goes to
  // mPreview. Opening installs a return point, to which a failed read is
  // handed on: its code is returned.
  int ReadHeader(const Bytes& bytes, int part, PictureHeader& header) {
    TestJobFile::WriteBytes(Path("h.job"), bytes.data());
    QorSys::fil file;
    QorSys::filerrrec record;
    // -3 stands for a file that could not be opened and differs from the 0 and -2 that the tests
    // expect of the reader itself.
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(Path("h.job"))) < 0) return -3;
    int result = 0;
    try {
      result = filreapresep(mJob, &file, part, header);
    } catch (const QorSys::FileError& error) {
      result = error.code();
    }
    // The header gives out raw pointers, and the members become their owners. This also runs after
    // a caught error, so whatever was read before the damage is released too.
    mPreview.reset(header.getPreview());
    mClip.reset(header.getClippingPath());
    return result;
  }

  // `mapping` goes from output position to separation index: with mapping[1] = 7, asking for
  // separation 7 finds the block of position 1. There is no catch here, because the tests expect
  // this reader to return the damage code as its result. `resolution` may be null when the caller
  // has no use for it.
  int ReadSeparated(const Bytes& bytes, int separation, const std::array<int, 64>& mapping,
                    int* resolution = nullptr) {
    TestJobFile::WriteBytes(Path("s.job"), bytes.data());
    QorSys::filref ref;
    QorSys::filrefnew(&ref, Path("s.job").c_str());
    // Starts as null, so a read that delivers no raster leaves mSeparated empty.
    QorSys::drapix* raster = nullptr;
    int ppi = 0;
    const int result = filreapixsep(mJob, ref, separation, &raster, &ppi, mapping.data());
    mSeparated.reset(raster);
    if (resolution) *resolution = ppi;
    return result;
  }

  QorSys::DrapixPtr mPreview;
  QorSys::DrapixPtr mSeparated;
  std::unique_ptr<QorDB::Object> mClip;
};

// A run starts with a signed count n. A negative n repeats the next pixel 1 - n times, and n >= 0
// is followed by n + 1 literal pixels. The file holds three bytes per pixel and the raster four,
// the first being 0 for an opaque pixel and 255 for a transparent one.
TEST_F(PartialReadTest, CompositeRunsRepeatAndCopyPixels) {
  // -3: one pixel for four; 2: three literal pixels; white counts as
  // transparent.
  Bytes runs;
  // 0xFD is -3 as a signed byte, which gives 1 + 3 = 4 pixels. With the three literal ones of the
  // next run the row has exactly its 7 pixels.
  runs.u8(0xFD).u8(10).u8(20).u8(30);
  runs.u8(2).u8(255).u8(255).u8(255).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6);
  Bytes blocks;
  blocks.block(1, PartialComposite(1, 7, runs));
  PictureHeader header;
  ASSERT_EQ(ReadHeader(PartialFile(blocks), 1, header), 0);
  ASSERT_NE(mPreview, nullptr);
  ASSERT_EQ(mPreview->GetHeight(), 1);
  ASSERT_EQ(mPreview->GetWidth(), 7);
  const std::vector<uint8_t> expected = {0,  10, 20,  30,  0,   10,  20, 30, 0, 10, 20, 30, 0, 10,
                                         20, 30, 255, 255, 255, 255, 0,  1,  2, 3,  0,  4,  5, 6};
  EXPECT_EQ(PartialPixels(mPreview.get()), expected);
  EXPECT_TRUE(mMessages.Records().empty());

  // Mode 0 reads past the preview without decoding it, silently.
  PictureHeader headerOnly;
  ASSERT_EQ(ReadHeader(PartialFile(blocks), 0, headerOnly), 0);
  EXPECT_EQ(mPreview, nullptr);
  EXPECT_TRUE(mMessages.Records().empty());

  // Not asked for: no preview either.
  PictureHeader noPreview;
  noPreview.setReadPreview(false);
  ASSERT_EQ(ReadHeader(PartialFile(blocks), 1, noPreview), 0);
  EXPECT_EQ(mPreview, nullptr);
}

// Damage inside the preview's content costs only the preview: the read still returns 0 and goes on
// with the next block. Damage to the framing of blocks ends the read instead, as
// FramingThatDoesNotFitIsDamage shows.
TEST_F(PartialReadTest, DamagedPreviewsAreDroppedAndTheReadGoesOn) {
  struct Case {
    const char* what;
    int rows;
    int perRow;
    Bytes runs;
  };
  Bytes pastRowEnd;  // 3 pixels asked for, a run of 4 given
  pastRowEnd.u8(0xFD).u8(1).u8(2).u8(3);
  Bytes literalPastRowEnd;
  literalPastRowEnd.u8(3).u8(1).u8(1).u8(1).u8(2).u8(2).u8(2).u8(3).u8(3).u8(3).u8(4).u8(4).u8(4);
  Bytes few;
  // One literal pixel, which would be valid for a 1 x 1 raster. The cases that use it therefore
  // fail by their counts and not by their runs.
  few.u8(0).u8(1).u8(2).u8(3);
  // 100000 x 100000 is 10,000,000,000 pixels, more than 32 bits can hold. The product has to be
  // formed in a wider type, or the check could pass on a wrapped value.
  const std::vector<Case> cases = {
      {"run past the row end", 1, 3, pastRowEnd},
      {"literal run past the row end", 1, 3, literalPastRowEnd},
      {"counts the block cannot encode", 100000, 100000, few},
      {"negative rows", -1, 1, few},
      {"zero pixels per row", 1, 0, few},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes blocks;
    // The empty block 11 is a marker: its presence alone sets hasSeparatedPreview, which proves
    // that the reader found the next block after dropping the preview.
    blocks.block(1, PartialComposite(c.rows, c.perRow, c.runs)).block(11, Bytes{});
    PictureHeader header;
    EXPECT_EQ(ReadHeader(PartialFile(blocks), 1, header), 0);
    EXPECT_EQ(mPreview, nullptr);
    EXPECT_TRUE(header.hasSeparatedPreview()) << "blocks after the preview are still read";
  }
  // A format other than 1 says so.
  Bytes other;
  other.i32(2);
  Bytes blocks;
  blocks.block(1, other);
  PictureHeader header;
  EXPECT_EQ(ReadHeader(PartialFile(blocks), 1, header), 0);
  // The messages are not cleared after the loop, so a count of exactly one also shows that the
  // five damaged previews above were dropped silently.
  ASSERT_EQ(mMessages.Texts().size(), 1u);
  EXPECT_EQ(mMessages.Texts()[0], "CANNOT READ THIS PREVIEW");
}

// The counterpart of the counts that a block cannot encode: a check on the counts must still let
// through the best compression the run code allows. Here 512,000 run bytes stand for 16,000,000
// pixels, or 64,000,000 raster bytes.
TEST_F(PartialReadTest, UniformLargeCompositeDecodes) {
  constexpr int kSide = 4000;
  Bytes row;
  // 0x80 is -128, the longest run: 1 + 128 = 129 pixels in four bytes. 31 of them cover 3999
  // pixels, which leaves one for the literal run below.
  for (int x = 0; x + 129 <= kSide; x += 129) row.u8(0x80).u8(7).u8(8).u8(9);  // 129 pixels
  row.u8(0).u8(7).u8(8).u8(9);                                                 // the last one
  Bytes runs;
  for (int y = 0; y < kSide; ++y) runs.append(row.data());
  Bytes blocks;
  blocks.block(1, PartialComposite(kSide, kSide, runs));
  PictureHeader header;
  ASSERT_EQ(ReadHeader(PartialFile(blocks), 1, header), 0);
  ASSERT_NE(mPreview, nullptr);
  const uint8_t* pixels = mPreview->GetPixels();
  // Start of the last pixel. Checking it along with the first shows that the runs stayed in step
  // over all rows.
  const size_t last = mPreview->GetByteCount() - 4;
  for (size_t at : {size_t{0}, last}) {
    EXPECT_EQ(pixels[at], 0);
    EXPECT_EQ(pixels[at + 1], 7);
    EXPECT_EQ(pixels[at + 3], 9);
  }
}

// When a tag, a length or a value does not fit the bytes around it, the reader can no longer tell
// where the next block starts, so the whole read fails with the damage code.
TEST_F(PartialReadTest, FramingThatDoesNotFitIsDamage) {
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes negative = TestJobFile::Header('2', '0', QorDB::getppi(), 127, 127);
  negative.i32(19).i32(-4).i32(kPartialEnd);
  Bytes pastEnd = TestJobFile::Header('2', '0', QorDB::getppi(), 127, 127);
  // The length promises 1000 bytes, but only the four of the value after it are there.
  pastEnd.i32(19).i32(1000).i32(-1);
  Bytes noEnd = TestJobFile::Header('2', '0', QorDB::getppi(), 127, 127);
  // The block itself is whole; the file just stops where the next tag or the end tag should be.
  noEnd.block(11, Bytes{});
  Bytes olderNegative = TestJobFile::Header(' ', '9', QorDB::getppi(), 1, 1);
  olderNegative.i32(2).i32(-1).i32(kPartialEnd);
  Bytes cutInBlock = TestJobFile::Header('2', '0', QorDB::getppi(), 127, 127);
  Bytes boxes;
  // A box record is a kind and four coordinates; here the block ends after the first coordinate.
  boxes.i32(1).i32(1);                               // a box record cut by its block: passed over
  // Block 27 is a byte followed by a name. A length of 1 has room for the byte alone.
  cutInBlock.block(19, boxes).i32(27).i32(1).u8(1);  // a name cut by its block
  const std::vector<Case> cases = {{"negative length", negative},
                                   {"length past the file's end", pastEnd},
                                   {"no end tag", noEnd},
                                   {"older block 2 with a negative length", olderNegative},
                                   {"a value cut by its block", cutInBlock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureHeader header;
    // ReadHeader returns the code whether the reader threw it or returned it, so this check does
    // not tell the two apart.
    EXPECT_EQ(ReadHeader(c.file, 1, header), QorSys::kFilErrDamagedJob);
  }
}

TEST_F(PartialReadTest, RefusedFilesSaySo) {
  struct Case {
    Bytes file;
    const char* message;
  };
  Bytes notJob;
  notJob.text("%PDF-1.4", false).i32(0).i32(0);
  // The two characters given to Header spell the version: 2 and 21 are refused, while other tests
  // here read 4 and 20.
  const std::vector<Case> cases = {
      {notJob, "ERROR IN FILE FORMAT (NOT AN TIVANE FILE)"},
      {TestJobFile::Header(' ', '2', 72, 1, 1), "PREVIEW/CANNOT READ THIS FILE"},
      {TestJobFile::Header('2', '1', 72, 1, 1), "PREVIEW/CANNOT READ THIS FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The fixture collects messages across reads; without clearing, the count of one below would
    // fail from the second case on.
    mMessages.Clear();
    PictureHeader header;
    EXPECT_EQ(ReadHeader(c.file, 1, header), -2);
    ASSERT_EQ(mMessages.Records().size(), 1u);
    EXPECT_EQ(mMessages.Texts()[0], c.message);
    EXPECT_EQ(mMessages.Records()[0].severity, QorGen::kSeverityError);
  }
}

// A version-4 file has no page boxes and no preview to give. What follows its header is written by
// hand as two values, the separation count and one record per separation.
TEST_F(PartialReadTest, VersionFourGivesSizeAndSeparationsOnly) {
  // Sizes of this version are stored without the factor 127. At twice the database's resolution
  // 600 x 400 becomes 300 x 200.
  Bytes file = TestJobFile::Header(' ', '4', QorDB::getppi() * 2, 600, 400, false);
  file.i32(0).i32(0).i32(2);  // dot shape, ruling, two separations
  for (const char* name : {"Cyan", "Pantone 185"}) {
    file.text(name).i32(0).u8(100).u8(0).u8(0).u8(0).u8(0).u8(255).u8(255);
  }
  PictureHeader header;
  ASSERT_EQ(ReadHeader(file, 1, header), 0);
  EXPECT_EQ(header.getFileVersion(), 4);
  EXPECT_EQ(header.getResolution(), QorDB::getppi() * 2);
  int size[6];
  header.getSize(&size[0], &size[1], &size[2], &size[3], &size[4], &size[5]);
  // The order is height, width, then the top, bottom, left and right of the border. With no border
  // in the file it spans the whole size.
  EXPECT_EQ(std::vector<int>(size, size + 6), (std::vector<int>{300, 200, 0, 300, 0, 200}));
  EXPECT_EQ(header.getSeparationCount(), 2);
  // The mapped value is an index into the separations of mJob, not of the file, hence the look-up
  // by name. Position 2 lies past the two stored separations and gives -1.
  ASSERT_GE(header.getMappedSeparation(1), 0);
  EXPECT_EQ(GetSeparationName(mJob, header.getMappedSeparation(1)), "Pantone 185");
  EXPECT_EQ(header.getMappedSeparation(2), -1);
  for (int kind = 0; kind < kPageBoxKindCount; ++kind) EXPECT_FALSE(header.getPageBox(kind));
  std::array<unsigned char, 64> usage{};
  header.getSeparationUsage(usage.data());
  EXPECT_EQ(usage[0], 1) << "the usage a new header starts with";
  EXPECT_EQ(mPreview, nullptr);
}

TEST_F(PartialReadTest, HeaderScalesSizesAndPageBoxZero) {
  const int ppi = QorDB::getppi();
  // At half the database's resolution each stored unit counts double: 150 becomes 300 and 100
  // becomes 200.
  Bytes file = TestJobFile::Header('2', '0', ppi / 2, 150 * 127, 100 * 127, false);
  // The border follows as top, bottom, left, right and is scaled like the size: 1, 149, 2, 99
  // become 2, 298, 4, 198. Page box 0 is still the full 300 x 200 and not this border.
  file.i32(1).i32(149).i32(2).i32(99).i32(kPartialEnd);
  PictureHeader header;
  ASSERT_EQ(ReadHeader(file, 0, header), 0);
  int size[6];
  header.getSize(&size[0], &size[1], &size[2], &size[3], &size[4], &size[5]);
  EXPECT_EQ(std::vector<int>(size, size + 6), (std::vector<int>{300, 200, 2, 298, 4, 198}));
  ASSERT_TRUE(header.getPageBox(0));
  EXPECT_EQ(*header.getPageBox(0), (PictureRect{0, 0, 300, 200}));
}

// A header without a usable resolution is read in database units.
TEST_F(PartialReadTest, ResolutionZeroOrNegativeReadsInDatabaseUnits) {
  for (int resolution : {0, -72}) {
    SCOPED_TRACE(resolution);
    // Neither value can serve as a scale, so the sizes are only divided by 127 and stay 150 x 100,
    // and the header reports the database's resolution in place of the stored one.
    Bytes file = TestJobFile::Header('2', '0', resolution, 150 * 127, 100 * 127);
    PictureHeader header;
    ASSERT_EQ(ReadHeader(file.i32(kPartialEnd), 0, header), 0);
    EXPECT_EQ(header.getResolution(), QorDB::getppi());
    int size[6];
    header.getSize(&size[0], &size[1], &size[2], &size[3], &size[4], &size[5]);
    EXPECT_EQ(size[0], 150);
    EXPECT_EQ(size[1], 100);
  }
}

// Block 19 is a list of records, each a kind and four coordinates, closed by -1. The current box
// follows, and after it may come four values, of which the last two are the vertical and
// horizontal origin.
TEST_F(PartialReadTest, PageBoxesCurrentBoxAndOriginalOrigin) {
  struct Case {
    const char* what;
    int current;
    bool withOrigin;
    int previewBox;
    int originV;
    int originH;
  };
  // The origin is given relative to the bottom left corner of the current box: with box 3 at
  // bottom 110 and left 20, the stored 500 and 40 become 390 and 20. When the current box falls
  // back to 0 they stay as stored.
  const std::vector<Case> cases = {
      {"origin from the current box", 3, true, 3, 500 - 110, 40 - 20},
      {"a current box outside 0-4 gives 0", 9, true, 0, 500, 40},
      {"no origin stored", 3, false, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes boxes;
    boxes.i32(3).i32(10).i32(110).i32(20).i32(220);  // top, bottom, left, right
    boxes.i32(7).i32(1).i32(2).i32(3).i32(4);        // not a box: ignored
    boxes.i32(-1).i32(c.current);
    if (c.withOrigin) boxes.i32(0).i32(0).i32(500).i32(40);
    Bytes blocks;
    blocks.block(19, boxes);
    PictureHeader header;
    ASSERT_EQ(ReadHeader(PartialFile(blocks), 0, header), 0);
    ASSERT_TRUE(header.getPageBox(3));
    EXPECT_EQ(*header.getPageBox(3), (PictureRect{10, 20, 110, 220}));
    EXPECT_EQ(header.getPreviewBox(), c.previewBox);
    // Starting at -1 shows that the zeros expected without a stored origin are set by the call.
    int v = -1;
    int h = -1;
    header.getOriginalOrigin(&v, &h);
    EXPECT_EQ(v, c.originV);
    EXPECT_EQ(h, c.originH);
  }
  // Page boxes not asked for are not read.
  Bytes boxes;
  // The same record gave box 3 in the cases above, so its absence below comes from the switch
  // alone.
  boxes.i32(3).i32(10).i32(110).i32(20).i32(220).i32(-1);
  Bytes blocks;
  blocks.block(19, boxes);
  PictureHeader header;
  header.setReadPageBoxes(false);
  ASSERT_EQ(ReadHeader(PartialFile(blocks), 0, header), 0);
  EXPECT_FALSE(header.getPageBox(3));
}

TEST_F(PartialReadTest, XmpTextColourProfileAndJobTicket) {
  const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  Bytes xmp;
  // Two NUL-terminated texts in one block: the packet ends at the first NUL, and the rest of the
  // block must not become part of it.
  xmp.text(packet).text("after the NUL");
  Bytes profile;
  profile.u8(1).text("Coated FOGRA39");
  Bytes info;
  // The XML comes after one leading byte and has no NUL at its end, so its length can only come
  // from the block.
  info.u8(0x0A).text("<kvs.job.info><kvs.job.ticket><a/></kvs.job.ticket></kvs.job.info>", false);
  Bytes blocks;
  blocks.block(39, xmp).block(27, profile).block(23, info);
  PictureHeader header;
  // Requests have to be made before the read. The ticket is off unless asked for, whereas the
  // preview and the page boxes are read unless switched off.
  header.setReadJobTicket(true);
  ASSERT_EQ(ReadHeader(PartialFile(blocks), 0, header), 0);
  ASSERT_NE(header.GetXMPData(), nullptr);
  EXPECT_EQ(*header.GetXMPData(), packet);
  EXPECT_TRUE(header.hasColorProfileData());
  EXPECT_TRUE(header.isColorManaged());
  EXPECT_EQ(header.getProfileName(), "Coated FOGRA39");
  std::unique_ptr<Xml::Element> ticket = header.getJobTicket();
  EXPECT_NE(ticket, nullptr);

  // Without the request the ticket is not read.
  PictureHeader noTicket;
  ASSERT_EQ(ReadHeader(PartialFile(blocks), 0, noTicket), 0);
  EXPECT_EQ(noTicket.getJobTicket(), nullptr);
}

TEST_F(PartialReadTest, UnusedSeparationsOfASavedJobAreNotMapped) {
  jobstr* placed = jobnew(false);
  ASSERT_NE(placed, nullptr);
  for (const char* name : {"Cyan", "Orange", "Varnish"}) {
    TivaneLib::AddSeparation(placed, name, -360.0F, 0, 50, 100, 0);
  }
  SaveTivaneFileOptions options;
  ASSERT_EQ(dosaveas(placed, 1, QorSys::FileSpec(Path("placed.job")), nullptr, options, nullptr),
            0);
  jobClose(placed);
  PictureHeader header;
  // The saved file is read back as bytes because ReadHeader writes its own copy before opening it.
  ASSERT_EQ(ReadHeader(Bytes{}.append(TestJobFile::ReadBytes(Path("placed.job"))), 1, header), 0);
  EXPECT_EQ(header.getFileVersion(), 20);
  ASSERT_EQ(header.getSeparationCount(), 3);
  // A separation the placed job does not use is not mapped into the job.
  std::array<unsigned char, 64> usage{};
  // The header still counts all three separations; only the usage and the mapping show that none
  // is used. Mapping them would add unused inks to the receiving job.
  header.getSeparationUsage(usage.data());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(usage[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(header.getMappedSeparation(i), -1) << i;
  }
  EXPECT_EQ(mPreview, nullptr) << "our writer stores no preview";
}

// An inserted file is placed by its box: inserting by the trim box moves
// the artwork up and left by the trim box's corner, and the job's ruler
// origin is the same afterwards.
TEST_F(PartialReadTest, InsertedFileIsPlacedByItsBox) {
  jobstr* placed = jobnew(false);
  ASSERT_NE(placed, nullptr);
  // The object lies 100 below and 200 right of the border's corner, the trim box 50 below and 30
  // right of it. Seen from the trim box the object is therefore at 50 and 170.
  const int v = bortop(placed) + 100;
  const int h = borlef(placed) + 200;
  QorDB::objins(laynew(placed, "Art", 0, nullptr), QorDB::rec2pat(v, h, v + 10, h + 10));
  const QorSys::tn_rectangle<int> trim{bortop(placed) + 50, borlef(placed) + 30,
                                       bortop(placed) + 500, borlef(placed) + 400};
  setbox(placed, 4, trim, false, false, false);
  SaveTivaneFileOptions save;
  ASSERT_EQ(TestJobFile::WriteJob(placed, Path("placed.job"), save), 0);
  jobClose(placed);

  // Inserts the file into a new job by the given box and returns the top left corner of the first
  // path found. A new job for each call keeps one insertion from shifting the next.
  const auto insertedCorner = [&](int boxKind) {
    jobstr* into = jobnew(false);
    laynew(into, "Mine", 0, nullptr);
    const int rulerV = rulv(into);
    const int rulerH = rulh(into);
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_EQ(QorSys::openFile(&file, &record, QorSys::FileSpec(Path("placed.job"))), 0);
    TivaneReadInfo info;
    ReadOptions options;
    options.insertMode = 1;
    options.boxKind = boxKind;
    EXPECT_EQ(artfilrea(into, &file, info, options, nullptr), 0);
    file.Close();
    EXPECT_EQ(rulv(into), rulerV);
    EXPECT_EQ(rulh(into), rulerH);
    // Stays at zero if no path arrives. Both corners would then be equal and the differences
    // checked below would fail.
    QorSys::tn_rectangle<int> box{};
    QorDB::ListScan paths(jobGetSpahan(into), QorDB::kPropPath);
    if (QorDB::Object* path = paths.next()) box = QorDB::objrec(path);
    jobClose(into);
    return std::pair<int, int>(box.top, box.left);
  };
  const std::pair<int, int> byMedia = insertedCorner(0);
  const std::pair<int, int> byTrim = insertedCorner(4);
  // The save made the trim box the border: the media box lies 50 above and
  // 30 left of it.
  EXPECT_EQ(byMedia.first - byTrim.first, 50);
  EXPECT_EQ(byMedia.second - byTrim.second, 30);
  // Without box 2 the file is placed by its saved border, which is the trim box, so the result
  // equals that of kind 4.
  EXPECT_EQ(insertedCorner(2), byTrim) << "a box the file lacks leaves the origin";
}

// The run code differs from the composite's: a positive n is followed by n literal bytes, a
// negative n repeats the next byte -n times, and 0 skips one byte. A decoder shared by both would
// be off by one pixel per run.
TEST_F(PartialReadTest, SeparatedPreviewOfAMappedPosition) {
  std::array<int, 64> mapping{};
  // -1 marks a position without a separation, so the 62 positions not set below can match no
  // request.
  mapping.fill(-1);
  mapping[0] = 5;
  mapping[1] = 7;
  Bytes runs;  // 2 literals, 0 eats a byte, -2 repeats: 1 2 3 3
  runs.u8(2).u8(1).u8(2).u8(0).u8(99).u8(0xFE).u8(3);
  Bytes other;
  // 0xFC is -4: four times 42, a full row. Values unlike those of position 1 show which block was
  // decoded.
  other.u8(0xFC).u8(42);
  Bytes blocks;
  blocks.block(11, PartialSeparated(0, 72, 1, 4, other))
      .block(11, PartialSeparated(1, 150, 1, 4, runs));
  int resolution = 0;
  ASSERT_EQ(ReadSeparated(PartialFile(blocks), 7, mapping, &resolution), 0);
  ASSERT_NE(mSeparated, nullptr);
  EXPECT_EQ(mSeparated->GetBitsPerPixel(), 8);
  EXPECT_EQ(PartialPixels(mSeparated.get()), (std::vector<uint8_t>{1, 2, 3, 3}));
  EXPECT_EQ(resolution, 150);

  ASSERT_EQ(ReadSeparated(PartialFile(blocks), 5, mapping), 0);
  ASSERT_NE(mSeparated, nullptr);
  EXPECT_EQ(PartialPixels(mSeparated.get()), (std::vector<uint8_t>{42, 42, 42, 42}));

  // A separation without a position is not an error: the result is 0 and there is no raster.
  EXPECT_EQ(ReadSeparated(PartialFile(blocks), 6, mapping), 0) << "no position maps 6";
  EXPECT_EQ(mSeparated, nullptr);

  Bytes past;
  past.u8(0xFB).u8(1);  // five bytes into a row of four
  Bytes damaged;
  damaged.block(11, PartialSeparated(1, 72, 1, 4, past));
  EXPECT_EQ(ReadSeparated(PartialFile(damaged), 7, mapping), 0);
  EXPECT_EQ(mSeparated, nullptr);

  Bytes huge;
  // 2^20 x 2^20 is 2^40 pixels, which 32 bits would wrap to 0. The preview is dropped for its
  // counts, although the first runs are valid.
  huge.block(11, PartialSeparated(1, 72, 1 << 20, 1 << 20, runs));
  EXPECT_EQ(ReadSeparated(PartialFile(huge), 7, mapping), 0);
  EXPECT_EQ(mSeparated, nullptr);

  // Version 12 is refused here with -2.
  Bytes older = TestJobFile::Header('1', '2', 72, 127, 127);
  EXPECT_EQ(ReadSeparated(older.i32(kPartialEnd), 7, mapping), -2);
  Bytes negative = TestJobFile::Header('2', '0', 72, 127, 127);
  negative.i32(11).i32(-1);
  EXPECT_EQ(ReadSeparated(negative, 7, mapping), QorSys::kFilErrDamagedJob);
}

class PartialThumbnailTest : public JobFixture {
 protected:
  // Writes the raster as a thumbnail, takes the two counts from the file's bytes and reads the
  // thumbnail back. The counts are the first eight bytes, two big-endian 32-bit values, so they
  // are checked apart from the reader. The caller owns the returned raster.
  QorSys::DrapixPtr RoundTrip(QorSys::drapix* raster, int32_t* rows, int32_t* perRow) {
    QorSys::fil out;
    EXPECT_EQ(QorSys::saveFile(&out, nullptr, QorSys::FileSpec(Path("t.bin")), 0), 0);
    filWriteThumbnail(&out, raster);
    EXPECT_EQ(out.Close(), 0);
    const std::vector<uint8_t> bytes = TestJobFile::ReadBytes(Path("t.bin"));
    *rows = static_cast<int32_t>(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
    *perRow = static_cast<int32_t>(bytes[4] << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7]);
    QorSys::fil in;
    QorSys::filerrrec record;
    EXPECT_EQ(QorSys::openFile(&in, &record, QorSys::FileSpec(Path("t.bin"))), 0);
    return QorSys::DrapixPtr(filReadThumbnail(&in));
  }
};

TEST_F(PartialThumbnailTest, SmallRastersAreKeptLargerOnesReduced) {
  struct Case {
    int rows;
    int columns;
    bool reduced;
  };
  // The limit is 4096 pixels: 64 x 64 is exactly that and is kept, 65 x 64 is 4160 and is reduced.
  for (const Case& c : {Case{64, 64, false}, Case{65, 64, true}}) {
    SCOPED_TRACE(c.rows);
    QorSys::DrapixPtr raster(QorSys::drapixall(c.rows, c.columns));
    uint8_t* pixels = raster->GetPixels();
    for (size_t i = 0; i < raster->GetByteCount(); i += 4) {
      pixels[i] = 0;
      // The value wraps every 256 pixels, so pixels 255, 511 and so on are white as well as the
      // first one set below. This is why the expected picture is found by testing each pixel.
      pixels[i + 1] = static_cast<uint8_t>(i / 4);
      pixels[i + 2] = 255;
      pixels[i + 3] = 255;
    }
    pixels[1] = 255;  // a white pixel comes back transparent
    int32_t rows = 0;
    int32_t perRow = 0;
    QorSys::DrapixPtr back = RoundTrip(raster.get(), &rows, &perRow);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetHeight(), rows);
    EXPECT_EQ(back->GetWidth(), perRow);
    if (c.reduced) {
      EXPECT_LE(rows * perRow, 4096);
      EXPECT_LT(rows, c.rows);
    } else {
      EXPECT_EQ(PartialPixels(back.get()).size(), raster->GetByteCount());
      std::vector<uint8_t> expected = PartialPixels(raster.get());
      for (size_t i = 0; i < expected.size(); i += 4) {
        if (expected[i + 1] == 255 && expected[i + 2] == 255 && expected[i + 3] == 255) {
          expected[i] = 255;
        }
      }
      EXPECT_EQ(PartialPixels(back.get()), expected);
    }
  }
  // -1 shows that the zeros below were read from the file: a null raster is written as two zero
  // counts and comes back as null.
  int32_t rows = -1;
  int32_t perRow = -1;
  EXPECT_EQ(RoundTrip(nullptr, &rows, &perRow), nullptr);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(perRow, 0);
}

TEST_F(PartialThumbnailTest, CountsTheBytesCannotHoldAreDamage) {
  // Counts too large for the bytes left, and negative ones (whose product
  // would overflow).
  const std::vector<std::array<int64_t, 2>> counts = {
      {1000, 1000}, {-1, 3}, {3, -1}, {-1000000000, -1000000000}};
  for (const std::array<int64_t, 2>& c : counts) {
    SCOPED_TRACE(c[0]);
    Bytes bytes;
    // Three bytes are one pixel at most. The last pair has a positive product of 10^18, so a check
    // on the product's sign alone would miss it; each count has to be tested by itself.
    bytes.i32(c[0]).i32(c[1]).u8(1).u8(2).u8(3);
    TestJobFile::WriteBytes(Path("t.bin"), bytes.data());
    QorSys::fil in;
    QorSys::filerrrec record;
    ASSERT_EQ(QorSys::openFile(&in, &record, QorSys::FileSpec(Path("t.bin"))), 0);
    // Stays 0 if the reader returns without throwing, and the check after the catch then fails: a
    // null result is not enough, the damage has to be thrown.
    int code = 0;
    try {
      EXPECT_EQ(filReadThumbnail(&in), nullptr);
    } catch (const QorSys::FileError& error) {
      code = error.code();
    }
    EXPECT_EQ(code, QorSys::kFilErrDamagedJob);
  }
}

}  // namespace
