// Station numbers: the marker creator and block 25, written, read back into
// a job and into the header of a placed job file.
#include <kernel/output/station_numbers.h>

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/output/output_test_util.h"
#include "tests/support/test_fonts.h"

#include <kernel/creator/nested_parameters.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/texts.h>
#include <kernel/job/file_state.h>
#include <kernel/job/layers.h>
#include <kernel/job/partial_reads.h>
#include <kernel/output/job_info.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/picture/picture_record.h>
#include <kernel/separation/colors.h>

#include <appcore/font_caching.h>
#include <appcore/object_file_id_map.h>
#include <appcore/text_parameters.h>

#include <algorithm>
#include <array>

using namespace OutputTest;

namespace {

// Runs the station number block through its writer and its two readers, and checks which text
// counts as the station number. Body writes the fixture's job to a scratch file and returns the
// bytes; Open puts bytes, whole or damaged, back into a file for a reader. The bleed and trim
// values live in globals that writer and reader share, so SetUp saves them and TearDown puts them
// back, or one test's values would leak into the next. AddText numbers its texts in mMap, and the
// same map must serve writing and reading, since the block names its text by index.
class StationNumbersTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    mSaved = {snrBleed, snrTrimTop, snrTrimLeft, snrTrimRight, snrTrimBottom};
  }
  void TearDown() override {
    snrBleed = mSaved[0];
    snrTrimTop = mSaved[1];
    snrTrimLeft = mSaved[2];
    snrTrimRight = mSaved[3];
    snrTrimBottom = mSaved[4];
    OutputFixture::TearDown();
  }

  // A text "12" in `paint` on the job's first layer, numbered in `map`.
  QorDB::Object* AddText(uint16_t paint, bool mark) {
    // The null layer doubles as the sign that nothing is set up yet: fonts and layer are made for
    // the first text, and later texts of the same test join that layer.
    if (!mLayer) {
      TestSupport::UseTestFonts();
      TivaneCore::ResetFontList();
      EXPECT_EQ(texfonini(), 0);
      mLayer = laynew(mJob, "Stations", 1, nullptr);
    }
    EXPECT_EQ(texbeg(5000, 7000), 0);
    std::vector<int> parameters(TivaneCore::kTextParameterCount);
    // The defaults go in first and the three values below replace some of them. In the other order
    // the reset would wipe out the font, size and paint.
    TivaneCore::texparres(parameters.data());
    parameters[TivaneCore::kTextFont] = texfon(mJob, "DejaVuSans");
    parameters[TivaneCore::kTextSize] = 2048;
    parameters[TivaneCore::kTextPaint] = paint;
    texadd(parameters.data(), "12");
    QorDB::Object* text = texend(mJob);
    EXPECT_NE(text, nullptr);
    QorDB::objins(mLayer, text);
    // Unmarked texts are numbered too. The map is independent of the mark, so a test can read a
    // block against a text that has no creator yet.
    mMap.AddObject(text);
    if (mark) {
      EXPECT_TRUE(setStationNumberObject(mJob, text));
    }
    return text;
  }

  // The body that writeStationNumber writes.
  std::vector<uint8_t> Body() {
    initSeperationMap(mJob);  // as a save does before its blocks
    const auto path = ScratchPath("body.bin");
    {
      QorSys::fil file;
      QorSys::filerrrec record;
      EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
      EXPECT_TRUE(writeStationNumber(mJob, &file, &mMap));
      // The close is checked and the file object leaves its scope before the bytes are read back,
      // so the returned body is the finished file.
      EXPECT_EQ(file.Close(), 0);
    }
    return TestJobFile::ReadBytes(path);
  }

  // Opens `bytes` for reading; the file's error return point is installed.
  void Open(const std::vector<uint8_t>& bytes, QorSys::fil& file, QorSys::filerrrec& record) {
    // The scratch name is the same for each call, so a later Open rewrites the file of an earlier
    // one. Callers are done reading the earlier file by then, or pass the same bytes again.
    const auto path = ScratchPath("read.bin");
    TestJobFile::WriteBytes(path, bytes);
    ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
  }

  // Reads a big-endian 32-bit value: 00 00 0B B8 gives 3000, FF FF FF FF gives -1. The bytes are
  // widened to uint32_t before the shift because a plain uint8_t promotes to int, where a high
  // first byte would run into the sign bit. The caller must make sure that four bytes remain at
  // the offset.
  static int32_t At(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<int32_t>(uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 |
                                uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3]);
  }

  QorDB::Layer* mLayer = nullptr;
  TivaneCore::ObjectFileIDMap mMap;
  // Holds bleed, top, left, right, bottom. SetUp and TearDown must keep to the same order.
  std::array<int32_t, 5> mSaved{};
};

// Seven values of 4 bytes make the 28: the text's index, the bleed, the four trims and the closing
// 0. The five globals get different values so that a swapped pair would show.
TEST_F(StationNumbersTest, AJobWithoutTextOrFlapsWrites28Bytes) {
  snrBleed = 3000;
  snrTrimTop = 1;
  snrTrimLeft = 2;
  snrTrimRight = 3;
  snrTrimBottom = 4;
  const std::vector<uint8_t> body = Body();
  ASSERT_EQ(body.size(), 28U);
  // With no marked text, -1 stands in place of the index and the bleed follows at once, without
  // parameters, font name, colour or matrix.
  EXPECT_EQ(At(body, 0), -1);
  EXPECT_EQ(At(body, 4), 3000);
  EXPECT_EQ(At(body, 8), 1);
  EXPECT_EQ(At(body, 12), 2);
  EXPECT_EQ(At(body, 16), 3);
  EXPECT_EQ(At(body, 20), 4);
  EXPECT_EQ(At(body, 24), 0);
}

TEST_F(StationNumbersTest, OnlyASingleMarkedTextIsTheStationNumber) {
  QorDB::Object* first = AddText(1, true);
  EXPECT_TRUE(isStationNumberObject(mJob, first));
  EXPECT_EQ(StationNumbersInfo::getObjectFromJob(mJob, 0x20000, 0, 0x20000, 0), first);
  AddText(1, false);
  EXPECT_EQ(StationNumbersInfo::getObjectFromJob(mJob, 0x20000, 0, 0x20000, 0), first);
  QorDB::Object* second = AddText(1, true);
  EXPECT_TRUE(isStationNumberObject(mJob, second));
  // Both texts still answer true to isStationNumberObject, yet the lookup over the job gives null
  // as soon as the mark is not unique.
  EXPECT_EQ(StationNumbersInfo::getObjectFromJob(mJob, 0x20000, 0, 0x20000, 0), nullptr);
  // Two marked texts write as none.
  EXPECT_EQ(Body().size(), 28U);
}

// The colour of the text: white, black and transparent carry no values; a
// flat paint its 64 values in output order.
TEST_F(StationNumbersTest, ColourValuesFollowOnlyAFlatColour) {
  const std::vector<int> slots = AddSeparations(mJob, {"Cyan", "Orange"});
  uint8_t values[64];
  // 255 means that a separation does not print, so the paint starts with no ink at all and then
  // gets 40 and 100 in its two slots.
  std::fill(std::begin(values), std::end(values), 255);
  values[slots[0]] = 40;
  values[slots[1]] = 100;
  const uint16_t flat = painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, kNoScreen, false);
  // Paints 0 to 2 are the fixed ones that carry no values. The new paint must lie above them, or
  // the branch for the 64 values below would not be tested.
  ASSERT_GT(flat, 2);
  const int count = TivaneCore::kTextParameterCount;
  for (const uint16_t paint : {uint16_t{0}, uint16_t{1}, uint16_t{2}, flat}) {
    SCOPED_TRACE(paint);
    QorDB::Object* text = AddText(paint, true);
    const std::vector<uint8_t> body = Body();
    size_t at = 0;
    EXPECT_EQ(At(body, at), mMap.FindObjectIndex(text));
    // Steps over the index and eight further bytes that this test does not look at; the parameter
    // count comes at offset 12.
    at += 12;
    ASSERT_EQ(At(body, at), count);
    at += 4;
    EXPECT_EQ(At(body, at + 4 * TivaneCore::kTextPaint), paint);
    at += 4 * size_t(count);
    const std::string font(reinterpret_cast<const char*>(&body[at]));
    EXPECT_EQ(font, "DejaVuSans");
    // The name ends in a NUL, which the string's size leaves out: "DejaVuSans" takes 10 + 1 bytes.
    // What follows is therefore not aligned to 4 bytes.
    at += font.size() + 1;
    // The paint is stored a second time, after the font name, directly before the place where the
    // 64 colour values may follow.
    EXPECT_EQ(At(body, at), paint);
    at += 4;
    if (paint > 2) {
      const int32_t* order = jobSeparationMap(mJob);
      // Byte j belongs to the separation in place j of the output order, not to slot j. If
      // order[0] is Orange's slot, the first byte is 100 and not 40.
      for (int j = 0; j < 2; ++j) EXPECT_EQ(body[at + size_t(j)], values[order[j]]) << j;
      at += 64;
    }
    at += 16;  // the matrix
    // The 24 bytes left are the bleed, the four trims and the closing 0.
    EXPECT_EQ(body.size(), at + 24);
    // The text has to go before the next paint is tried. Two marked texts write as none, and the
    // body would shrink to 28 bytes.
    QorDB::objrem(text);
  }
}

// A placed job file's block gives the nested parameters, its flat colour a
// paint of the placing job through the header's separation mapping.
TEST_F(StationNumbersTest, APlacedHeaderGetsTheMappedFlatPaint) {
  const std::vector<int> slots = AddSeparations(mJob, {"Cyan", "Orange", "Green"});
  uint8_t values[64];
  std::fill(std::begin(values), std::end(values), 255);
  values[slots[0]] = 40;
  values[slots[1]] = 100;
  const uint16_t flat = painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, kNoScreen, false);
  AddText(flat, true);
  snrBleed = 500;
  snrTrimTop = 10;
  snrTrimLeft = 20;
  snrTrimRight = 30;
  snrTrimBottom = 40;
  std::vector<uint8_t> body = Body();

  // Placed into another job whose slots are in the reverse order.
  jobstr* placing = jobnew(false);
  // With the order reversed, values copied by slot number would land in the wrong inks, so the
  // checks by name below fail unless the mapping is used.
  const std::vector<int> placingSlots = AddSeparations(placing, {"Green", "Orange", "Cyan"});
  const int32_t* order = jobSeparationMap(mJob);
  int mapping[64];
  // 64 is one past the last slot, 63, and fills the places that the written job does not use.
  std::fill(std::begin(mapping), std::end(mapping), 64);
  for (int j = 0; j < orderFreeJob(mJob); ++j) {
    const std::string name = GetSeparationName(mJob, order[j]);
    // Links place j of the written file to the placing job's separation of the same name. The 40
    // stored for Cyan thus reaches Cyan there, whatever slot it has.
    mapping[j] = sepfind(placing, name.c_str());
  }
  PictureHeader header;
  // The mapping must be in the header before the block is read, because the reader uses it while
  // it turns the file's values into a paint of the placing job.
  header.setSeparationMapping(mapping);
  QorSys::fil file;
  QorSys::filerrrec record;
  Open(body, file, record);
  ASSERT_TRUE(
      readStationNumberHeader(placing, &file, static_cast<long>(body.size()), 9000, 8000, header));
  const NestedParameters nested = header.getNestedParameters();
  EXPECT_TRUE(nested.hasStationNumber());
  // The reader took 9000 and 8000 in the order height, width; the two checks would catch an
  // exchange.
  EXPECT_EQ(nested.getWidth(), 8000);
  EXPECT_EQ(nested.getHeight(), 9000);
  EXPECT_EQ(nested.getBleed(), 500);
  int32_t trim[4];
  nested.getTrim(&trim[0], &trim[1], &trim[2], &trim[3]);
  EXPECT_EQ((std::array<int32_t, 4>{trim[0], trim[1], trim[2], trim[3]}),
            (std::array<int32_t, 4>{10, 20, 30, 40}));
  const int32_t paint = nested.getTextParameter(TivaneCore::kTextPaint);
  ASSERT_GT(paint, 2);
  EXPECT_EQ(paisep(placing, static_cast<uint16_t>(paint), sepfind(placing, "Cyan")), 40);
  EXPECT_EQ(paisep(placing, static_cast<uint16_t>(paint), sepfind(placing, "Orange")), 100);
  // Green does not print in the placed file: its byte says so.
  EXPECT_EQ(paisep(placing, static_cast<uint16_t>(paint), sepfind(placing, "Green")), 255);
  // The font number is looked up by name in the placing job's own cache, since a number from the
  // written job means nothing there.
  EXPECT_EQ(nested.getTextParameter(TivaneCore::kTextFont),
            FontNameToNumber("DejaVuSans", 1, placing->fontCache));
  (void)placingSlots;

  // Cut right after the trim values (the terminating 0 gone): no flaps.
  body.resize(body.size() - 4);
  QorSys::fil cut;
  Open(body, cut, record);
  // A fresh header makes sure that the bleed checked below comes from the shortened block and not
  // from the first read.
  PictureHeader short_header;
  short_header.setSeparationMapping(mapping);
  ASSERT_TRUE(readStationNumberHeader(placing, &cut, static_cast<long>(body.size()), 9000, 8000,
                                      short_header));
  EXPECT_EQ(short_header.getNestedParameters().getBleed(), 500);
}

TEST_F(StationNumbersTest, ReadingMarksTheTextAndTheFlagDecidesTheGlobals) {
  QorDB::Object* text = AddText(1, true);
  snrBleed = 77;
  snrTrimTop = 1;
  const std::vector<uint8_t> body = Body();
  // The creator goes; reading puts it back.
  QorDB::updateObjectCreator(text, nullptr);
  ASSERT_FALSE(isStationNumberObject(mJob, text));
  // These differ from the 77 and 1 in the block, so the checks can tell whether the globals were
  // kept or loaded.
  snrBleed = 5;
  snrTrimTop = 6;
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    Open(body, file, record);
    // With the last argument false the text is marked again through its index in mMap, but the
    // globals keep 5 and 6. The second read passes true and brings back 77 and 1.
    ASSERT_TRUE(readStationNumber(mJob, &file, static_cast<long>(body.size()), &mMap, false));
  }
  EXPECT_TRUE(isStationNumberObject(mJob, text));
  EXPECT_EQ(snrBleed, 5);
  EXPECT_EQ(snrTrimTop, 6);
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    Open(body, file, record);
    ASSERT_TRUE(readStationNumber(mJob, &file, static_cast<long>(body.size()), &mMap, true));
  }
  EXPECT_EQ(snrBleed, 77);
  EXPECT_EQ(snrTrimTop, 1);
}

// Damaged blocks: reads stop at the block end and change nothing.
TEST_F(StationNumbersTest, DamagedBlocksStopAtTheBlockEnd) {
  using TestSupport::Bytes;
  // Gives the same bytes to both readers with `end` as the block's limit. A reader may answer
  // false or throw a damaged-job or end-of-file error; both flags start as false, so a throw
  // counts as nothing read.
  const auto read = [&](const Bytes& bytes, long end) {
    const std::vector<uint8_t> data = bytes.data();
    QorSys::fil file;
    QorSys::filerrrec record;
    Open(data, file, record);
    PictureHeader header;
    bool placed = false;
    try {
      placed = readStationNumberHeader(mJob, &file, end, 10, 10, header);
    } catch (const QorSys::FileError& error) {
      EXPECT_TRUE(error.code() == QorSys::kFilErrDamagedJob || error.code() == QorSys::kFilErrEOF)
          << error.code();
    }
    EXPECT_FALSE(placed);
    EXPECT_FALSE(header.getNestedParameters().hasStationNumber());
    QorSys::fil again;
    Open(data, again, record);
    // The reader is called with true and so would overwrite this 9 if it got as far as storing the
    // trim values.
    snrBleed = 9;
    bool marked = false;
    try {
      marked = readStationNumber(mJob, &again, end, &mMap, true);
    } catch (const QorSys::FileError& error) {
      EXPECT_TRUE(error.code() == QorSys::kFilErrDamagedJob || error.code() == QorSys::kFilErrEOF)
          << error.code();
    }
    EXPECT_FALSE(marked);
    EXPECT_EQ(snrBleed, 9);
  };
  // A parameter count beyond the block.
  read(Bytes().i32(0).i32(0).i32(0).i32(0x10000000), 16);
  // A negative count is below any upper limit, so it must be refused by itself and not just by a
  // comparison with the block's size.
  read(Bytes().i32(0).i32(0).i32(0).i32(-1), 16);
  // A font name without its NUL inside the block.
  Bytes name;
  // The fourth value is a parameter count of 0, so the font name starts right at offset 16 and its
  // 300 letters run up to the block end at 316.
  name.i32(0).i32(0).i32(0).i32(0);
  for (int i = 0; i < 300; ++i) name.u8('A');
  read(name, 16 + 300);
  // The trim values cut short.
  read(Bytes().i32(-1).i32(1).i32(2), 12);
}

TEST_F(StationNumbersTest, AnUnknownIndexMarksNothing) {
  QorDB::Object* text = AddText(1, false);
  // A whole block of 61 bytes: index 99, eight bytes, no parameters, an empty font name, paint 1
  // without colour values, then 16 bytes of matrix and 24 of bleed, trims and closing 0.
  const std::vector<uint8_t> body = TestSupport::Bytes()
                                        .i32(99)
                                        .i32(0)
                                        .i32(0)
                                        .i32(0)
                                        .u8(0)
                                        .i32(1)
                                        .i32(0)
                                        .i32(0)
                                        .i32(0)
                                        .i32(0)
                                        .i32(0)
                                        .i32(0)
                                        .i32(0)
                                        .i32(0)
                                        .i32(0)
                                        .i32(0)
                                        .data();
  QorSys::fil file;
  QorSys::filerrrec record;
  Open(body, file, record);
  // An index that the map does not know is no damage: the read succeeds and leaves the job's text
  // unmarked.
  EXPECT_TRUE(readStationNumber(mJob, &file, static_cast<long>(body.size()), &mMap, false));
  EXPECT_FALSE(isStationNumberObject(mJob, text));
}

TEST_F(StationNumbersTest, TheJobInfoDescribesTheMarkedText) {
  AddText(1, true);
  auto element = createStationNumberElement(mJob);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->getElement("Font")->getAttributeValue("Face"), "DejaVuSans");
  EXPECT_EQ(element->getElement("Color")->getAttributeValue("Name"), "Black");
}

TEST_F(StationNumbersTest, ASavedJobKeepsItsStationNumber) {
  AddText(1, true);
  snrBleed = 1234;
  const auto path = ScratchPath("station.job");
  SaveTivaneFileOptions options;
  ASSERT_EQ(TestJobFile::WriteJob(mJob, path, options), 0);
  // Cleared so that the 1234 expected after loading can come from nowhere but the file.
  snrBleed = 0;
  jobstr* read = jobnew(false);
  jobnewwin(read);
  ReadOptions readOptions;
  readOptions.readBoxes = 1;
  readOptions.keepLayers = 1;
  readOptions.stationNumberOption = 1;
  ASSERT_EQ(filstr::OpenFile(read, QorSys::FileSpec(path), readOptions, nullptr), 0);
  EXPECT_NE(StationNumbersInfo::getObjectFromJob(read, 0x20000, 0, 0x20000, 0), nullptr);
  EXPECT_EQ(snrBleed, 1234);

  // Placed: the header reader hands block 25 to the nested parameters.
  PictureHeader header;
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
  jobstr* placing = jobnew(false);
  ASSERT_NE(placing->fontCache, nullptr);
  // The font is put into the placing job's cache before the header is read, so the name in the
  // block must resolve to this very number.
  const int font = placing->fontCache->AddFont("DejaVuSans");
  ASSERT_EQ(filreapresep(placing, &file, 0, header), 0);
  const NestedParameters nested = header.getNestedParameters();
  EXPECT_TRUE(nested.hasStationNumber());
  EXPECT_EQ(nested.getBleed(), 1234);
  // The font by its name in the placing job's fonts.
  EXPECT_EQ(nested.getTextParameter(TivaneCore::kTextFont), font);
}

}  // namespace
