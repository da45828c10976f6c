// The text record of the job file: the bytes the writer puts down, hand-made
// records of old versions, file units, fonts named once per file, and damaged
// records.

#include "tests/kernel/edit/boxes_test_util.h"
#include "tests/support/test_fonts.h"
#include "tests/support/text_stream.h"

#include <appcore/font_caching.h>
#include <appcore/font_replacement.h>
#include <kernel/edit/text_records_services.h>
#include <kernel/job/job_file.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_records_services.h>
#include <kernel/paint/paint_table.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using BoxesTest::Bytes;
using BoxesTest::JobFixture;
using BoxesTest::TempFile;

constexpr int kEnd = 31;

// The six bytes of a parameter change inside a text stream.
void AddParameter(std::vector<uint8_t>& stream, int code, int32_t value) {
  stream.push_back(0);
  stream.push_back(static_cast<uint8_t>(code));
  uint8_t raw[4];
  std::memcpy(raw, &value, 4);
  stream.insert(stream.end(), raw, raw + 4);
}

// The parameter changes of a stream, in order, as (code, value).
std::vector<std::pair<int, int32_t>> Parameters(const std::vector<uint8_t>& stream) {
  return TestSupport::TextStreamParameters(stream);
}

std::string Characters(const std::vector<uint8_t>& stream) {
  std::string out;
  for (size_t i = 0; i < stream.size() && stream[i] != kEnd; ++i) {
    if (stream[i] == 0) {
      i += 5;
      continue;
    }
    out.push_back(static_cast<char>(stream[i]));
  }
  return out;
}

class TextRecord : public JobFixture {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    JobFixture::SetUp();
    borset(mJob, 1000, 3000);
    mBorderTop = bortop(mJob);
    mBorderLeft = borlef(mJob);
    texfilreaini(mFile.get(), QorDB::getppi(), 20);
  }
  void TearDown() override {
    texfilreaini(mFile.get(), QorDB::getppi(), 20);
    JobFixture::TearDown();
  }

  // Reads one record from the bytes with the file's version and units.
  std::unique_ptr<QorDB::Object> Read(const Bytes& bytes, int version, int units = 0) {
    mFile.Rewind();
    mFile.Fill(bytes);
    texfilreaini(mFile.get(), units ? units : QorDB::getppi(), version);
    QorSys::FileReadLimit limit(mFile.get(), bytes.size());
    return std::unique_ptr<QorDB::Object>(
        texfilrea(mJob, mFile.get(), nullptr, nullptr, nullptr, ReadOptions{}));
  }

  int mBorderTop = 0;
  int mBorderLeft = 0;
  TempFile mFile;
};

TEST_F(TextRecord, WritesHeaderItemsAndEndByte) {
  std::unique_ptr<QorDB::Text> text(QorDB::texnew());
  QorDB::Text::Header header;
  header.originV = mBorderTop + 100;
  header.originH = mBorderLeft + 250;
  header.boxHeight = 40;
  header.boxWidth = 900;
  header.a = 1.0;
  header.b = -0.5;
  header.c = 0.25;
  header.d = 1.0;
  text->setStreamHeader(header);
  std::vector<uint8_t> stream;
  AddParameter(stream, 1, 1200);  // a size goes down as an int32
  stream.push_back('A');
  stream.push_back(kEnd);
  stream.push_back('Z');  // after the end: not written
  text->setStream(stream);
  WriteFontInfoData fonts;
  WriteText(mJob, mFile.get(), text.get(), fonts);

  const std::vector<uint8_t> bytes = mFile.Contents();
  Bytes head;
  head.i32(100).i32(250).i32(40).i32(900).i32(65535).i32(-32768).i32(16384).i32(65535);
  head.u8(0).u8(1).i32(1200);
  ASSERT_GE(bytes.size(), static_cast<size_t>(head.size()));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.size()), head.data());
  // Then the text's paint (a paint record) ahead of its first character, the
  // character and the end byte.
  EXPECT_EQ(bytes[head.size()], 0);
  EXPECT_EQ(bytes[head.size() + 1], 0);
  ASSERT_GE(bytes.size(), 2U);
  EXPECT_EQ(bytes[bytes.size() - 2], 'A');
  EXPECT_EQ(bytes.back(), kEnd);
}

TEST_F(TextRecord, RoundTripKeepsHeaderItemsAndPaint) {
  std::unique_ptr<QorDB::Text> text(QorDB::texnew());
  QorDB::Text::Header header;
  header.originV = mBorderTop + 10;
  header.originH = mBorderLeft + 20;
  header.boxHeight = 30;
  header.boxWidth = 40;
  header.a = 1.0;  // stored as 65535, read back as exactly 1.0
  header.d = -1.0;
  text->setStreamHeader(header);
  text->setPaint(4);
  std::vector<uint8_t> stream;
  AddParameter(stream, 3, 0);
  AddParameter(stream, 29, 777);
  stream.insert(stream.end(), {'h', 'i'});
  stream.push_back(kEnd);
  text->setStream(stream);
  WriteFontInfoData fonts;
  WriteText(mJob, mFile.get(), text.get(), fonts);
  const long end = QorSys::filgeteof(mFile.get());
  mFile.Rewind();
  QorSys::FileReadLimit limit(mFile.get(), end);
  std::unique_ptr<QorDB::Object> read(
      texfilrea(mJob, mFile.get(), nullptr, nullptr, nullptr, ReadOptions{}));
  ASSERT_NE(read, nullptr);
  const QorDB::Text* back = read->asText();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getStreamHeader(), header);
  EXPECT_EQ(Characters(back->getStream()), "hi");
  const auto parameters = Parameters(back->getStream());
  ASSERT_EQ(parameters.size(), 3U);
  EXPECT_EQ(parameters[0], (std::pair<int, int32_t>{3, 0}));
  EXPECT_EQ(parameters[1], (std::pair<int, int32_t>{29, 777}));
  EXPECT_EQ(parameters[2].first, 0) << "the text's paint goes ahead of its first character";
  EXPECT_EQ(back->getStream().back(), kEnd);
  EXPECT_EQ(QorSys::filpos(mFile.get()), end);
  ASSERT_TRUE(back->hasBoundingBox());
  // The box of the laid-out characters: above and below the baseline, and
  // (mirrored by d = -1) to the left of the origin.
  const QorSys::tn_rectangle<int> box = back->getBoundingBox();
  EXPECT_LT(box.top, header.originV);
  EXPECT_GT(box.bottom, header.originV);
  EXPECT_EQ(box.right, header.originH);
  EXPECT_LT(box.left, header.originH);
}

TEST_F(TextRecord, FontNamesGoWithTheirFirstTextOfAFileOnly) {
  mJob->fontCache->AddFont(5, "DejaVuSerif-Bold");
  std::unique_ptr<QorDB::Text> text(QorDB::texnew());
  std::vector<uint8_t> stream;
  AddParameter(stream, 3, 5);
  stream.push_back('x');
  text->setStream(stream);
  WriteFontInfoData fonts;
  WriteText(mJob, mFile.get(), text.get(), fonts);
  const long first = QorSys::filgeteof(mFile.get());
  WriteText(mJob, mFile.get(), text.get(), fonts);
  const std::vector<uint8_t> bytes = mFile.Contents();
  const std::string all(bytes.begin(), bytes.end());
  const size_t name = all.find("DejaVuSerif-Bold");
  ASSERT_NE(name, std::string::npos);
  EXPECT_LT(name, static_cast<size_t>(first));
  EXPECT_EQ(all.find("DejaVuSerif-Bold", name + 1), std::string::npos) << "named once per file";

  // A reader whose cache holds the font under another number takes its own.
  jobstr* other = jobnew(false);
  other->fontCache->AddFont(2, "DejaVuSerif-Bold");
  mFile.Rewind();
  QorSys::FileReadLimit limit(mFile.get(), first);
  std::unique_ptr<QorDB::Object> read(
      texfilrea(other, mFile.get(), nullptr, nullptr, nullptr, ReadOptions{}));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Parameters(read->asText()->getStream()).front(), (std::pair<int, int32_t>{3, 2}));
}

// Hand-made records of old versions (values in database units).
TEST_F(TextRecord, OldVersions) {
  struct Case {
    const char* name;
    int version;
    Bytes bytes;
    int boxHeight;
    int boxWidth;
    std::vector<std::pair<int, int32_t>> parameters;
  };
  const Case cases[] = {
      // Version 5: no box, no matrix; a byte up to 18 is a code; the stream
      // starts with the defaults of old texts and the default font.
      {"v5", 5, Bytes().i32(10).i32(20).u8(1).i32(500).u8('a').u8(kEnd), 0, 0,
       {{43, 0}, {41, 0x640000}, {42, 0x3E80000}, {1, 500}, {3, 0}}},
      // Version 7: a box height but no width; code 4 before any character
      // sets the width and becomes code 12.
      {"v7", 7,
       Bytes().i32(10).i32(20).i32(300).i32(65535).i32(0).i32(0).i32(65535).u8(4).i32(800).u8('a')
           .u8(kEnd),
       300, 800, {{43, 0}, {41, 0x640000}, {42, 0x3E80000}, {12, 0}, {3, 0}}},
      // Version 8: a byte 0 announces a code; codes 4 and 47 are skipped,
      // tracking 0 and size 0 dropped.
      {"v8", 8,
       Bytes().i32(10).i32(20).i32(300).i32(600).i32(65535).i32(0).i32(0).i32(65535)
           .u8(0).u8(4).i32(9).u8(0).u8(47).i32(9).u8(0).u8(7).i32(0).u8(0).u8(1).i32(0)
           .u8(0).u8(7).i32(3).u8('a').u8(kEnd),
       300, 600, {{43, 0}, {41, 0x640000}, {42, 0x3E80000}, {7, 3}, {3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QorDB::Object> read = Read(c.bytes, c.version);
    ASSERT_NE(read, nullptr);
    const QorDB::Text* text = read->asText();
    const QorDB::Text::Header& header = text->getStreamHeader();
    EXPECT_EQ(header.originV, mBorderTop + 10) << "positions are relative to the ruler origin";
    EXPECT_EQ(header.originH, mBorderLeft + 20);
    EXPECT_EQ(header.boxHeight, c.boxHeight);
    EXPECT_EQ(header.boxWidth, c.boxWidth);
    EXPECT_EQ(header.a, 1.0);
    EXPECT_EQ(header.d, 1.0);
    EXPECT_EQ(Parameters(text->getStream()), c.parameters);
    EXPECT_EQ(Characters(text->getStream()), "a");
  }
}

TEST_F(TextRecord, HalfTheUnitsDoubleEveryScaledValue) {
  const int units = QorDB::getppi() / 2;
  Bytes bytes;
  bytes.i32(10).i32(20).i32(30).i32(40).i32(65535).i32(0).i32(0).i32(65535);
  bytes.u8(0).u8(1).i32(50).u8(0).u8(7).i32(6).u8('a').u8(kEnd);
  std::unique_ptr<QorDB::Object> read = Read(bytes, 20, units);
  ASSERT_NE(read, nullptr);
  const QorDB::Text::Header& header = read->asText()->getStreamHeader();
  EXPECT_EQ(header.originV - mBorderTop, 20);
  EXPECT_EQ(header.originH - mBorderLeft, 40);
  EXPECT_EQ(header.boxHeight, 60);
  EXPECT_EQ(header.boxWidth, 80);
  const auto parameters = Parameters(read->asText()->getStream());
  ASSERT_EQ(parameters.size(), 3U);
  EXPECT_EQ(parameters[0], (std::pair<int, int32_t>{1, 100})) << "a size is scaled";
  EXPECT_EQ(parameters[1], (std::pair<int, int32_t>{7, 6})) << "tracking is not";
}

TEST_F(TextRecord, RecordsWithoutTextAndDamagedRecords) {
  const Bytes header = Bytes().i32(0).i32(0).i32(0).i32(0).i32(65535).i32(0).i32(0).i32(65535);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"only parameter changes", Bytes(header).u8(0).u8(1).i32(100).u8(kEnd)},
      {"cut before the end byte", Bytes(header).u8('a').u8('b')},
      {"cut inside the header", Bytes().i32(0).i32(0).i32(0)},
      {"zeros to the end", Bytes(header).u8(0).u8(2).i32(0).u8(0).u8(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.bytes, 20), nullptr);
    QorSys::ClearFileError(mFile.get());
  }
}

// A font the system lacks: the text is drawn with a stand-in and marked
// (code 46, the missing font's number, ahead of the font change); a later
// occurrence of the font in the same file, which carries no name, gets the
// same answer; the list holds the font once.
TEST_F(TextRecord, MissingFontIsMarkedAndLaterOccurrencesFollowTheFirst) {
  mJob->fontCache->AddFont(5, "NoSuchFontAnywhere");
  std::unique_ptr<QorDB::Text> text(QorDB::texnew());
  std::vector<uint8_t> stream;
  AddParameter(stream, 3, 5);
  stream.push_back('x');
  text->setStream(stream);
  WriteFontInfoData fonts;
  WriteText(mJob, mFile.get(), text.get(), fonts);
  WriteText(mJob, mFile.get(), text.get(), fonts);

  jobstr* other = jobnew(false);
  auto list = std::make_shared<FontReplacementList>(other->fontCache);
  mFile.Rewind();
  texfilreaini(mFile.get(), QorDB::getppi(), 20);
  std::vector<std::vector<std::pair<int, int32_t>>> read;
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<QorDB::Object> object(
        texfilrea(other, mFile.get(), nullptr, nullptr, list, ReadOptions{}));
    ASSERT_NE(object, nullptr) << "text " << i;
    read.push_back(Parameters(object->asText()->getStream()));
  }
  ASSERT_EQ(read[0].size(), 3u);  // 46, 3, then the paint ahead of the character
  EXPECT_EQ(read[0][0].first, 46);
  EXPECT_EQ(read[0][1].first, 3);
  EXPECT_EQ(read[1], read[0]) << "the unnamed occurrence follows the named one";
  EXPECT_EQ(other->fontCache->GetFontName(read[0][0].second), "NoSuchFontAnywhere");
  const std::string standIn = other->fontCache->GetFontName(read[0][1].second);
  EXPECT_TRUE(TivaneCore::IsFontInstalled(standIn)) << standIn;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->GetReplacementFontNumber(read[0][0].second), read[0][1].second);
}

// Read without a user, a text whose font is missing gives way to the
// contours stored with it; a text whose font is installed keeps them as its
// outlines; while the list holds missing fonts the contours wait in it.
// Wherever they go, the contours print as the text: their group takes the
// text's paint (here half opaque), as the outlines a text builds do.
TEST_F(TextRecord, StoredContoursAndMissingFonts) {
  const Bytes header = Bytes().i32(0).i32(0).i32(0).i32(0).i32(65535).i32(0).i32(0).i32(65535);
  uint8_t values[64];
  std::fill(std::begin(values), std::end(values), 255);
  values[0] = 100;
  constexpr uint16_t kHalf = kOpaque / 2;
  TempFile paintFile;
  paintWrite(mJob, paintFile.get(),
             painewflat(mJob, 0, values, kHalf, Normal, kNoSoftMask, 0, false), nullptr);
  const std::vector<uint8_t> paintRecord = paintFile.Contents();
  struct Case {
    const char* name;
    const char* font;
    bool noUser;
    bool listHoldsAFont;
    const char* expected;  // "contours", "outlines" or "kept in the list"
  };
  const Case cases[] = {
      {"missing, no user", "NoSuchFontAnywhere", true, false, "contours"},
      {"installed, no user", "DejaVuSans", true, false, "outlines"},
      {"missing, with user", "NoSuchFontAnywhere", false, false, "kept in the list"},
      {"installed, list not empty", "DejaVuSans", false, true, "kept in the list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes(header);
    bytes.u8(0).u8(0).append(paintRecord);
    bytes.u8(0).u8(3).i32(1).text(c.font, true).u8('a').u8(kEnd);
    mFile.Rewind();
    mFile.Fill(bytes);
    texfilreaini(mFile.get(), QorDB::getppi(), 20);
    TivaneCore::SetUseContoursFlag(c.noUser);
    jobstr* other = jobnew(false);
    auto list = std::make_shared<FontReplacementList>(other->fontCache);
    if (c.listHoldsAFont) list->Add(77, "Elsewhere", 0);
    QorDB::Sequence* hive = QorDB::gronew();
    QorDB::addontop(hive, QorDB::rec2pat(0, 0, 10, 10));
    QorDB::Object* read = nullptr;
    {
      QorSys::FileReadLimit limit(mFile.get(), bytes.size());
      read = texfilrea(other, mFile.get(), nullptr, hive, list, ReadOptions{});
    }
    TivaneCore::SetUseContoursFlag(false);
    ASSERT_NE(read, nullptr);
    const std::string expected = c.expected;
    if (expected == "contours") {
      EXPECT_EQ(read, hive);
    } else {
      ASSERT_NE(read->asText(), nullptr);
      EXPECT_EQ(read->asText()->getPaths(), expected == "outlines" ? hive : nullptr);
      EXPECT_EQ(list->HasContoursObject(read), expected == "kept in the list");
      EXPECT_EQ(hive->getPaint(), read->getPaint()) << "the contours take the text's paint";
    }
    const paityp* paint = paipoi(other, hive->getPaint());
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->opa, kHalf) << "the contours print as the text";
    QorDB::objrem(read);
    jobClose(other);
  }
}

TEST_F(TextRecord, ObsoleteTextOnAPathSitsAtTheRulerOrigin) {
  Bytes bytes;
  bytes.i32(10000000).i32(55).i32(0).i32(0).i32(65535).i32(0).i32(0).i32(65535).u8('a').u8(kEnd);
  std::unique_ptr<QorDB::Object> read = Read(bytes, 20);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->asText()->getStreamHeader().originV, rulv(mJob));
  EXPECT_EQ(read->asText()->getStreamHeader().originH, rulh(mJob));
}

}  // namespace

namespace {

// Points of every path of an outline group, curves' control points too: the
// work of building it grows with them.
long OutlinePoints(const QorDB::Object* object) {
  if (!object) return 0;
  if (const QorDB::List* list = object->asList()) {
    long n = 0;
    for (const QorDB::Object* o = list->getHeader(); o; o = o->getNext()) n += OutlinePoints(o);
    return n;
  }
  QorDB::scan walk;
  if (walk.scabeg(object, 0, -1) < 0) return 0;
  long n = 0;
  int v1 = 0, h1 = 0, v2 = 0, h2 = 0, v = 0, h = 0;
  while (walk.scanex(v1, h1, v2, h2, v, h) >= 0) ++n;
  walk.scaend();
  return n;
}

}  // namespace

// A 58-byte record with a text of the largest size: its glyphs are far larger
// than the workspace, and their curves must not be cut into as many chords
// as that size would take. The outline's steps stay bounded by what the
// record holds (two characters), not by the size it names.
TEST_F(TextRecord, OutlineOfAHugeTextIsBoundedByTheRecord) {
  Bytes b;
  b.i32(100).i32(200).i32(0).i32(0).i32(65535).i32(0).i32(0).i32(65535);
  b.u8(0).u8(3).i32(0).text("DejaVuSans", true);
  b.u8(0).u8(1).i32(INT32_MAX);
  b.u8('@').u8('@').u8(kEnd);
  ASSERT_EQ(b.size(), 58u);
  std::unique_ptr<QorDB::Object> read = Read(b, 20);
  ASSERT_NE(read, nullptr);
  QorDB::Text* text = read->asText();
  ASSERT_NE(text, nullptr);
  // Some 800 points; over 6,000 when every curve was cut into chords by the
  // size, which took a second in the Release build.
  const long points = OutlinePoints(texvecvhswa(text, false));
  EXPECT_GT(points, 0);
  EXPECT_LT(points, 2000);
}
