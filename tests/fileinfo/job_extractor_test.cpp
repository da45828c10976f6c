// The job-file extractor on hand-made job files: version words, the
// separation block of each layout, page boxes, and damaged counts and
// lengths that must stop at the end of the block and of the file.
#include <fileinfo/extractor.h>
#include <fileinfo/file_info.h>

#include "tests/fileinfo/fileinfo_test_util.h"
#include "tests/support/byte_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using FileInfoTest::ScratchFile;
using FileInfoTest::U;
using FileInfoTest::Utf8;
using QorSys::QorFileInfo;
using QorSys::QorFileInfoBox;
using TestSupport::Bytes;

// The low fifteen bits, which include 0x40 for the separations and 0x800 for the page boxes.
constexpr unsigned long kAll = 0x7FFF;

// Builds the fixed start of a job file: signature, four-byte version word, resolution, then height
// before width. The sizes go in as given, so callers multiply by 127 themselves for version 11 and
// later.
Bytes Header(char tens, char units, int resolution, int64_t height, int64_t width) {
  Bytes b;
  b.text("QorW", false).u8(0x20).u8(0xA0).u8(tens).u8(units);
  b.i32(resolution).i32(height).i32(width).i32(0).i32(0).i32(0).i32(0);
  return b;
}

// The defaults make a plain black separation that the extractor lists. A kind of 2 gets a record
// left out of the list, but the kind is only written from version 20 on.
struct SeparationRecord {
  std::string name;
  int64_t angle = 0;  // 16.16 fixed point
  uint8_t cmyk[4] = {0, 0, 0, 100};
  uint8_t rgb[3] = {0, 0, 0};
  bool opaque = false;
  int64_t kind = 1;
};

// One separation record in the layout of `version`.
Bytes Record(const SeparationRecord& s, int version) {
  // Fields are only ever added at the end as the version rises, so the thresholds must stay in
  // ascending order.
  Bytes body;
  body.text(s.name).i32(s.angle);
  for (uint8_t c : s.cmyk) body.u8(c);
  for (uint8_t c : s.rgb) body.u8(c);
  if (version >= 8) body.u8(s.opaque ? 1 : 0).u8(0);
  if (version >= 18) body.i32(0);
  if (version >= 20) body.i32(0).i32(0).u16(0).i32(0).i32(0).i32(0).i32(0).i32(s.kind);
  // Below version 18 a record has no length of its own, and a reader finds the next one only by
  // knowing every field. From 18 on a 16-bit length goes in front, which does not count its own
  // two bytes.
  if (version < 18) return body;
  Bytes framed;
  framed.u16(static_cast<int>(body.size())).append(body.data());
  return framed;
}

// Builds the contents of block 0 without its number and length. A count of -1 writes the true
// number of records; another value of zero or more is written as it is, which lets the damage
// tests claim more records than follow.
Bytes SeparationBlock(const std::vector<SeparationRecord>& list, int version, int64_t count = -1) {
  Bytes b;
  if (version >= 18) {
    // The 16-bit value is the number of bytes that follow before the count, here three; a value of
    // 0 puts the count directly after it.
    b.u16(3).u8(1).u8(2).u8(3);
  } else {
    b.i32(0).i32(0);
  }
  b.i32(count >= 0 ? count : static_cast<int64_t>(list.size()));
  for (const auto& s : list) b.append(Record(s, version).data());
  return b;
}

// Writes the bytes to a scratch file and runs the job-file extractor on it. The file is gone when
// the record is returned, and a null result is passed on for the test to judge.
std::unique_ptr<QorFileInfo> Extract(const Bytes& bytes, unsigned long flags = kAll) {
  ScratchFile file(std::string(bytes.data().begin(), bytes.data().end()), "hand.job");
  QorSys::QorFileInfoExtractorTivane extractor(file.Location(), nullptr);
  return std::unique_ptr<QorFileInfo>(extractor.ExtractFileInfo(flags));
}

// ---- Header ---------------------------------------------------------------------

struct VersionCase {
  // The name becomes part of the test name, so it must be unique and hold only letters, digits and
  // underscores. A false read means that the extractor must return null.
  const char* name;
  char tens;
  char units;
  bool read;
};

class JobExtractorVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(JobExtractorVersion, VersionWord) {
  const VersionCase& c = GetParam();
  Bytes bytes = Header(c.tens, c.units, 1200, 127 * 600, 127 * 300);
  // The 5 stands where the number of a next block would, with neither length nor contents after
  // it. The hand-made files here that are not cut short end this way.
  bytes.i32(5);
  auto info = Extract(bytes);
  ASSERT_EQ(info != nullptr, c.read);
  // For a rejected version null is the correct result, and there is no record left to look at.
  if (!info) return;
  EXPECT_EQ(info->GetFileFormat(), QorSys::QorPreviewGeneratorFromAnyFile::kJobFormatTivane);
  EXPECT_EQ(info->GetFileColorspace(), QorFileInfo::kColorspaceSeparations);
  EXPECT_EQ(info->GetPageCount(), 1u);
}

// The cases sit on both sides of each limit: 4 is refused and 5 read, 20 is read and 21 refused.
// The tens place may hold a zero or a space.
INSTANTIATE_TEST_SUITE_P(
    Words, JobExtractorVersion,
    testing::Values(VersionCase{"Zero20", '2', '0', true}, VersionCase{"Space9", ' ', '9', true},
                    VersionCase{"Zero5", '0', '5', true}, VersionCase{"Space4", ' ', '4', false},
                    VersionCase{"Version21", '2', '1', false},
                    VersionCase{"Version30", '3', '0', false}),
    [](const testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST(JobExtractor, BothVersionWordsOfTwentyReadAlike) {
  // "0020" and "  20": only the last two characters count.
  for (const char* word : {"0020", "  20"}) {
    // Built without Header, which always writes 0x20 0xA0 as the first half of the version word.
    Bytes bytes;
    bytes.text("QorW", false)
        .text(word, false)
        .i32(2400)
        .i32(127 * 100)
        .i32(127 * 50)
        .i32(0)
        .i32(0)
        .i32(0)
        .i32(0);
    bytes.block(0, SeparationBlock({{"Spot", 0}}, 20)).i32(5);
    auto info = Extract(bytes);
    ASSERT_NE(info, nullptr) << word;
    ASSERT_EQ(info->GetSeparations().size(), 1u) << word;
    float width = 0.0f;
    float height = 0.0f;
    ASSERT_TRUE(info->GetSizes(width, height, QorSys::kFileSizePixels));
    // The header stores 127 * 100 and then 127 * 50. Divided by 127 these are a height of 100 and
    // a width of 50 pixels, so swapped fields would show.
    EXPECT_EQ(width, 50.0f);
    EXPECT_EQ(height, 100.0f);
  }
}

TEST(JobExtractor, SizesAndResolutionFromTheHeader) {
  // From version 11 the sizes are stored times 127; before, as they are.
  auto newer = Extract(Header('2', '0', 300, 127 * 600, 127 * 900).i32(5));
  ASSERT_NE(newer, nullptr);
  float width = 0.0f;
  float height = 0.0f;
  ASSERT_TRUE(newer->GetSizes(width, height, QorSys::kFileSizeInches));
  // 127 * 900 / 127 gives 900 pixels, and at 300 ppi that is 3 inches. The height of 600 pixels
  // gives 2.
  EXPECT_FLOAT_EQ(width, 3.0f);
  EXPECT_FLOAT_EQ(height, 2.0f);
  uint32_t h = 0;
  uint32_t v = 0;
  newer->GetResolutions(h, v);
  EXPECT_EQ(h, 300u);
  EXPECT_EQ(v, 300u);
  // Everything was requested, yet only the sizes are reported: the flags tell what the file held,
  // not what was asked for.
  EXPECT_EQ(newer->GetAvailableInfoTypes(), QorFileInfo::kInfoSizes);

  auto older = Extract(Header(' ', '9', 300, 600, 900).i32(5));
  ASSERT_NE(older, nullptr);
  ASSERT_TRUE(older->GetSizes(width, height, QorSys::kFileSizeInches));
  // The stored 900 is already in pixels here; dividing it by 127 as well would give about 0.024
  // inches.
  EXPECT_FLOAT_EQ(width, 3.0f);
}

TEST(JobExtractor, MissingOrShortFilesGiveNull) {
  QorSys::QorFileInfoExtractorTivane missing(QorSys::FileSpec("/nonexistent/a.job"), nullptr);
  EXPECT_EQ(missing.ExtractFileInfo(kAll), nullptr);
  // The file ends right after the signature, before the version word.
  EXPECT_EQ(Extract(Bytes().text("QorW", false)), nullptr);
}

// ---- Separations ----------------------------------------------------------------

TEST(JobExtractor, SeparationsOfVersion20) {
  SeparationRecord cyan{"Cyan", 15 * 65536, {100, 0, 0, 0}, {0, 255, 255}, false, 1};
  SeparationRecord spot{"Grün 2", 90 * 65536, {0, 40, 90, 0}, {230, 150, 40}, true, 1};
  SeparationRecord wide{"Wide", 375 * 65536, {0, 0, 0, 50}, {128, 128, 128}, false, 1};
  SeparationRecord kindTwo{"Technical", 0, {0, 0, 0, 0}, {0, 0, 0}, false, 2};
  SeparationRecord unnamed{"", 0, {0, 0, 0, 0}, {0, 0, 0}, false, 1};
  Bytes bytes = Header('2', '0', 1200, 127 * 10, 127 * 10);
  // The records that must be dropped, one of kind 2 and one without a name, stand between those
  // that are kept. A reader that lost its place while skipping would garble the spot or the wide
  // record.
  bytes.block(0, SeparationBlock({cyan, kindTwo, spot, unnamed, wide}, 20)).i32(5);
  auto info = Extract(bytes);
  ASSERT_NE(info, nullptr);
  const auto& list = info->GetSeparations();
  // Five records are stored and three remain, so the indexes below count the kept ones: cyan,
  // spot, wide.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(info->GetSeparationCount(), 3u);
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoSeparations));
  EXPECT_EQ(Utf8(list[0].mWideName), "Cyan");
  EXPECT_TRUE(list[0].IsCMYK());
  EXPECT_EQ(Utf8(list[1].mWideName), "Grün 2");  // UTF-8 from version 20
  // The decoded name is found in the wide field only; the narrow one stays empty.
  EXPECT_TRUE(list[1].mName.empty());
  EXPECT_DOUBLE_EQ(list[1].mAngle, 90.0);
  EXPECT_TRUE(list[1].mAngleValid);
  EXPECT_TRUE(list[1].mOpaque);
  EXPECT_TRUE(list[1].mRealSeparation);
  EXPECT_EQ(list[1].mMagenta, 40);
  EXPECT_EQ(list[1].mYellow, 90);
  EXPECT_EQ(list[1].mRed, 230);
  EXPECT_EQ(list[1].mBlue, 40);
  // An angle out of range is kept as stored, 375 * 65536 / 65536, and only its valid flag is
  // cleared.
  EXPECT_DOUBLE_EQ(list[2].mAngle, 375.0);
  EXPECT_FALSE(list[2].mAngleValid);
  // Page 0 lists them too.
  EXPECT_EQ(info->GetPageInfo(0).GetSeparations().size(), 3u);
}

TEST(JobExtractor, RecordLengthSkipsFieldsOfLaterLayouts) {
  // A version-18 record carries extra bytes after the known fields: the
  // record length leads to the next record.
  SeparationRecord first{"First", 0};
  SeparationRecord second{"Second", 0};
  Bytes one = Record(first, 18);
  Bytes body;
  // Drops the two length bytes that Record put in front, because the longer body needs a new
  // length.
  body.append(std::vector<uint8_t>(one.data().begin() + 2, one.data().end()));
  // Eight bytes that no known field covers. A reader that went on from the last known field would
  // take them for the start of the second record.
  body.i32(0x11111111).i32(0x22222222);
  Bytes block;
  // The leading 0 announces no extra bytes, so the count of 2 follows at once.
  block.u16(0).i32(2).u16(static_cast<int>(body.size())).append(body.data());
  block.append(Record(second, 18).data());
  auto info = Extract(Header('1', '8', 1200, 127, 127).block(0, block).i32(5));
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->GetSeparations().size(), 2u);
  EXPECT_EQ(Utf8(info->GetSeparations()[1].mWideName), "Second");
}

TEST(JobExtractor, Version9StopsAfterTheSeparationBlock) {
  // No block lengths below version 11: the separations are read, the boxes
  // after them are not.
  Bytes bytes = Header(' ', '9', 12000, 100, 100);
  // Only the block number 0 comes before the contents, with no length between them.
  bytes.i32(0).append(SeparationBlock({{"Black", 0}, {"Gold", 45 * 65536}}, 9).data());
  // A box entry that would be well formed in a later version, so an empty box list shows that
  // reading stopped before it and not that the entry was bad.
  bytes.i32(19).i32(0).i32(0).i32(12000).i32(0).i32(12000).i32(-1).i32(5);
  auto info = Extract(bytes);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->GetSeparations().size(), 2u);
  EXPECT_EQ(Utf8(info->GetSeparations()[1].mWideName), "Gold");
  EXPECT_TRUE(info->GetBoxes().empty());
  EXPECT_EQ(info->GetAvailableInfoTypes(), QorFileInfo::kInfoSizes | QorFileInfo::kInfoSeparations);
}

TEST(JobExtractor, Version12ReadsTheBoxesAfterTheSeparations) {
  Bytes boxes;
  // An entry is the type, then top, bottom, left and right. At 12000 units per inch, 24000 units
  // of height are 50.8 mm and 12000 of width are 25.4 mm.
  boxes.i32(3).i32(0).i32(24000).i32(0).i32(12000);     // ArtBox
  boxes.i32(4).i32(1000).i32(7000).i32(500).i32(6500);  // TrimBox
  boxes.i32(1).i32(0).i32(12000).i32(0).i32(12000);     // CropBox
  // The 4 after the end mark is also the number of the trim box; reading past -1 would start a
  // fourth entry.
  boxes.i32(-1).i32(4).i32(0).i32(0);                   // end mark, then what the writer adds
  Bytes bytes = Header('1', '2', 12000, 127 * 100, 127 * 100);
  // Block 2 has nothing the test asks for. It must be stepped over by its length for block 19 to
  // be found.
  bytes.block(0, SeparationBlock({{"Black", 0}}, 12)).block(2, Bytes().i32(3).u8(1).u8(2).u8(3));
  bytes.block(19, boxes).i32(5);

  auto info = Extract(bytes, 0x844);
  ASSERT_NE(info, nullptr);
  const auto& list = info->GetBoxes();
  ASSERT_EQ(list.size(), 3u);
  // The list keeps the order of the file: art, trim, crop, although their stored numbers are 3, 4,
  // 1.
  EXPECT_EQ(list[0].GetType(), QorFileInfoBox::kArtBox);
  EXPECT_FLOAT_EQ(list[0].GetWidth(), 25.4f);
  EXPECT_FLOAT_EQ(list[0].GetHeight(), 50.8f);
  EXPECT_EQ(list[1].GetType(), QorFileInfoBox::kTrimBox);
  EXPECT_FLOAT_EQ(list[1].GetWidth(), 12.7f);
  EXPECT_EQ(list[2].GetType(), QorFileInfoBox::kCropBox);
  EXPECT_EQ(info->GetPageInfo(0).GetBoxes().size(), 3u);
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoBoxes));
  EXPECT_EQ(info->GetSeparations().size(), 1u);

  // Without the request the boxes are left alone.
  auto without = Extract(bytes, 0x44);
  ASSERT_NE(without, nullptr);
  EXPECT_TRUE(without->GetBoxes().empty());
  EXPECT_FALSE(without->IsInfoTypeAvailable(QorFileInfo::kInfoBoxes));
}

// ---- Damaged files ------------------------------------------------------------------

TEST(JobExtractor, SeparationCountBeyondTheBlockStopsAtTheBlockEnd) {
  // The block says a million separations and holds two; a box block follows
  // and must still be found at its place.
  Bytes bytes = Header('2', '0', 12000, 127, 127);
  bytes.block(0, SeparationBlock({{"One", 0}, {"Two", 0}}, 20, 1000000));
  bytes.block(19, Bytes().i32(0).i32(0).i32(12000).i32(0).i32(12000).i32(-1)).i32(5);
  auto info = Extract(bytes);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetSeparations().size(), 2u);
  // The reported count is that of the records actually read, not the million from the block.
  EXPECT_EQ(info->GetSeparationCount(), 2u);
  ASSERT_EQ(info->GetBoxes().size(), 1u);
  EXPECT_FLOAT_EQ(info->GetBoxes()[0].GetWidth(), 25.4f);
}

TEST(JobExtractor, SeparationCountBeyondTheFileStopsAtTheFileEnd) {
  // Version 9 has no block lengths: the end of the file bounds the loop.
  Bytes bytes = Header(' ', '9', 12000, 100, 100);
  // No closing 5 is added, so the file ends directly after the single record.
  bytes.i32(0).append(SeparationBlock({{"Only", 0}}, 9, 0x7FFFFFFF).data());
  auto info = Extract(bytes);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetSeparations().size(), 1u);
}

TEST(JobExtractor, BoxesWithoutEndMarkStopAtTheBlockEnd) {
  Bytes boxes;
  // The second entry has its type and one coordinate. It must be dropped whole, and not completed
  // with values from the block that follows.
  boxes.i32(2).i32(0).i32(12000).i32(0).i32(12000).i32(3).i32(0);  // the second cut off
  Bytes bytes = Header('2', '0', 12000, 127, 127);
  // Block 19 comes before block 0 here, so the separations are found only if reading resumes at
  // the end of the cut-off box block.
  bytes.block(19, boxes).block(0, SeparationBlock({{"After", 0}}, 20)).i32(5);
  auto info = Extract(bytes);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->GetBoxes().size(), 1u);
  EXPECT_EQ(info->GetBoxes()[0].GetType(), QorFileInfoBox::kBleedBox);
  EXPECT_EQ(info->GetSeparations().size(), 1u);
}

TEST(JobExtractor, BlockLengthBeyondTheFileEndsTheReading) {
  Bytes bytes = Header('2', '0', 12000, 127, 127);
  // Number and length are written by hand to claim far more than the file holds. The one record
  // inside is complete and is still read.
  bytes.i32(0).i32(0x7FFFFFF0).append(SeparationBlock({{"Cut", 0}}, 20).data());
  auto info = Extract(bytes);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetSeparations().size(), 1u);
}

TEST(JobExtractor, NameOf255BytesEndsTheExtraction) {
  Bytes bytes = Header('2', '0', 12000, 127 * 20, 127 * 10);
  SeparationRecord longName{std::string(300, 'N'), 0};
  bytes.block(0, SeparationBlock({{"Before", 0}, longName}, 20));
  // A correct box block after the overlong name: its absence from the result shows that the
  // extraction ended, unlike a nameless record, which is merely skipped.
  bytes.block(19, Bytes().i32(0).i32(0).i32(12000).i32(0).i32(12000).i32(-1)).i32(5);
  auto info = Extract(bytes);
  ASSERT_NE(info, nullptr);
  // What was gathered stays; 0x40 is not claimed and nothing after is read.
  EXPECT_EQ(info->GetSeparations().size(), 1u);
  // The flag stays unset although one separation is in the list, so a caller can tell a partial
  // list from a complete one.
  EXPECT_FALSE(info->IsInfoTypeAvailable(QorFileInfo::kInfoSeparations));
  EXPECT_TRUE(info->GetBoxes().empty());
  float width = 0.0f;
  float height = 0.0f;
  EXPECT_TRUE(info->GetSizes(width, height, QorSys::kFileSizePixels));
  EXPECT_EQ(width, 10.0f);
}

TEST(JobExtractor, BoxUnitsFollowTheHeaderResolution) {
  // A file written at 25400 units per inch: 25400 units are one inch.
  Bytes bytes = Header('2', '0', 25400, 127, 127);
  bytes.block(19, Bytes().i32(4).i32(0).i32(25400).i32(0).i32(12700).i32(-1)).i32(5);
  auto info = Extract(bytes);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->GetBoxes().size(), 1u);
  // 25400 / 25400 is 1 inch or 25.4 mm, and the width of 12700 is half of that. A fixed 12000
  // units per inch would give a height of about 53.8 mm.
  EXPECT_FLOAT_EQ(info->GetBoxes()[0].GetHeight(), 25.4f);
  EXPECT_FLOAT_EQ(info->GetBoxes()[0].GetWidth(), 12.7f);
}

}  // namespace
