// Paint records of the job file: record framing, bodies per kind and target
// version, the value lists, the transparency block, and damaged records.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/paint/paint_test_util.h"
#include "tests/kernel/picture/raster_fixtures.h"
#include "tests/support/byte_builder.h"
#include "tests/support/tiny_pdf.h"

#include <kernel/creator/repetition_creators.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/job_file.h>
#include <kernel/job/layers.h>
#include <kernel/job/system_info.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_records.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_records_services.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/placed_job_files.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/screening/screen_file.h>
#include <kernel/separation/original_picture.h>
#include <kernel/separation/separation_file_services.h>

#include "kernel/paint/paint_records_p.h"
#include "kernel/picture/placed_job_files_p.h"
#include "kernel/screening/screening_p.h"

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>
#include <sysio/sysio.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using PaintTest::Filled;
using PaintTest::Filled16;
using PaintTest::Values16;
using PaintTest::Values8;
using TestSupport::Bytes;

namespace {

constexpr uint16_t kHalfAndABit = 12928;  // 50.5 %
const int kGeometry[6] = {1000, 2000, 1000, 9000, 7000, 2000};

class PaintRecordsTest : public PaintTest::PaintJobTest {
 protected:
  void SetUp() override {
    PaintJobTest::SetUp();
    QorGen::SetMessageSink(&mMessages);
    mFolder = TestJobFile::TempFolder();
    // The output order, as the separation table's writer sets it up.
    initSeperationMap(mJob);
    ASSERT_EQ(orderFreeJob(mJob), 5);
  }
  void TearDown() override {
    InsideSingleSepJob::Instance().reset();
    QorGen::SetMessageSink(nullptr);
    std::filesystem::remove_all(mFolder);
    PaintJobTest::TearDown();
  }

  // Writes the records of `paints` in one write pass for `target` (0: the
  // current version). With `screenFirst` the job's screen 0 is written
  // first, as the screen section of block 0 does.
  std::vector<uint8_t> Write(const std::vector<uint16_t>& paints, int target = 0,
                             bool screenFirst = false, long* recordsStart = nullptr,
                             const QorDB::Object* carrier = nullptr) {
    const auto path = mFolder / "records.bin";
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    ForgetWrittenScreens();
    paiwriini(mJob, &file, target ? 1 : 0, 0, target ? target : 20);
    if (screenFirst) scrwri(mJob, &file, 0, false, target != 0, target ? target : 20);
    if (recordsStart) *recordsStart = QorSys::filpos(&file);
    for (uint16_t paint : paints) paintWrite(mJob, &file, paint, carrier);
    paiwriexi();
    scrwriexi(mJob);
    EXPECT_EQ(file.Close(), 0);
    return TestJobFile::ReadBytes(path);
  }

  // Reads `count` records of a file of `version` into `job`, the file's
  // separations being the job's output positions (or `map`). A file error
  // ends the list with -1.
  std::vector<int> Read(jobstr* job, const std::vector<uint8_t>& bytes, int version, int count,
                        bool screenFirst = false, const std::vector<int>& map = {},
                        QorDB::List* list = nullptr) {
    const auto path = mFolder / "read.bin";
    TestJobFile::WriteBytes(path, bytes);
    sepmapnum = map.empty() ? orderFreeJob(job) : static_cast<int>(map.size());
    for (int i = 0; i < 64; ++i) sepmap[i] = -1;
    for (int i = 0; i < sepmapnum; ++i) {
      sepmap[i] = static_cast<int8_t>(map.empty() ? jobSeparationMap(job)[i] : map[i]);
    }
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    SetReadVersion(version);
    std::vector<int> paints;
    ReadOptions options;
    paireaini(job, &file, version, options);
    try {
      if (screenFirst) scrrea(job, &file);
      for (int i = 0; i < count; ++i)
        paints.push_back(paintRead(job, list, &file, options, nullptr));
      mEnd = QorSys::filpos(&file);
    } catch (const QorSys::FileError& error) {
      paints.push_back(-1);
      mError = error.code();
    }
    paireaexi();
    file.Close();
    return paints;
  }

  uint16_t Flat16(const Values16& values, uint16_t screen = kPaintNoScreen,
                  uint16_t opacity = kOpaque, BlendMode blend = Normal) {
    return painewflat16(mJob, 0, values.data(), opacity, blend, kNoSoftMask, screen, false);
  }

  // Every screen counts as not written yet, as at the start of a file.
  void ForgetWrittenScreens() {
    ScreenTable* table = GetScreenTable(mJob);
    ASSERT_NE(table, nullptr);
    table->nextFileIndex = 0;
    for (auto& screen : table->screens) screen->fileIndex = -1;
  }

  Values16 Seps16(const jobstr* job, uint16_t color) const {
    Values16 values;
    const uint16_t* from = colsep16(job, color);
    std::copy(from, from + 64, values.begin());
    return values;
  }

  uint16_t Gradation(int steps) {
    QorDB::Path* shape = QorDB::rec2pat(0, 0, 300, 200);
    const int pos[3] = {0, -40, -100};
    const int mid[3] = {-20, -25, 0};
    const uint16_t col[3] = {Flatcolor(40), Flatcolor(70), Flatcolor(10)};
    const int index = GetGradationList(mJob)->insert(shape, steps, pos, mid, col, 1, nullptr, 0);
    return static_cast<uint16_t>(index);
  }

  uint16_t Flatcolor(int cyan) {
    Values8 values = Filled(255);
    values[mCyan] = static_cast<uint8_t>(cyan);
    return colnew(mJob, values.data(), true);
  }

  uint16_t Pattern(int objects = 1) {
    QorDB::Sequence* group = QorDB::gronew();
    for (int i = 0; i < objects; ++i) {
      QorDB::objins(group, PaintTest::Box(i * 10, 0, i * 10 + 8, 30, Flat(Only({{mCyan, 30}}))));
    }
    return patnew(mJob, group, 40, 0, 0, 30, 0);
  }

  static uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           b[at + 3];
  }

  QorGen::RecordingMessageSink mMessages;
  std::filesystem::path mFolder;
  long mEnd = -1;
  int mError = 0;
};

// The smallest record: a flat paint of whole percents on screen 0, already
// written, is its length, the kind code and the 8-bit values.
TEST_F(PaintRecordsTest, MinimalFlatRecordBytes) {
  const uint16_t paint =
      painewflat(mJob, 0, Only({{mCyan, 40}, {mMagenta, 100}, {mBlack, 0}}).data(), kOpaque, Normal,
                 kNoSoftMask, 0, false);
  long start = 0;
  const std::vector<uint8_t> bytes = Write({paint}, 0, true, &start);
  const std::vector<uint8_t> record(bytes.begin() + start, bytes.end());
  EXPECT_EQ(record, Bytes().i32(6).u8(0).u8(40).u8(100).u8(255).u8(0).u8(255).data());

  EXPECT_EQ(Read(mJob, bytes, 20, 1, true), std::vector<int>{paint});
  EXPECT_EQ(mEnd, static_cast<long>(bytes.size()));
}

// A value that is not a whole percent adds the 16-bit list, and reading
// restores the exact value.
TEST_F(PaintRecordsTest, FractionalFlatWritesBothValueLists) {
  Values16 values = Filled16(0xFF00);
  values[mCyan] = kHalfAndABit;
  const uint16_t paint = Flat16(values, 0);
  long start = 0;
  const std::vector<uint8_t> bytes = Write({paint}, 0, true, &start);
  const uint8_t eight = colsep(mJob, paipoi(mJob, paint)->col)[mCyan];
  EXPECT_TRUE(eight == 50 || eight == 51) << int{eight};
  const std::vector<uint8_t> record(bytes.begin() + start, bytes.end());
  EXPECT_EQ(record, Bytes()
                        .i32(18)
                        .u8(0)
                        .u8(eight)
                        .u8(255)
                        .u8(255)
                        .u8(255)
                        .u8(255)
                        .u16(0)  // screen 0 by its file index
                        .u16(kHalfAndABit)
                        .u16(0xFF00)
                        .u16(0xFF00)
                        .u16(0xFF00)
                        .u16(0xFF00)
                        .data());

  jobstr* other = jobnew(false);
  for (const char* name : {"Cyan", "Magenta", "Yellow", "Black", "Spot Orange"}) {
    TivaneLib::AddSeparation(other, name, -360.0F, 0, 0, 0, 100);
  }
  initSeperationMap(other);
  const std::vector<int> read = Read(other, bytes, 20, 1, true);
  ASSERT_EQ(read.size(), 1u);
  const paityp* r = paipoi(other, static_cast<uint16_t>(read[0]));
  EXPECT_EQ(r->fla, kPaintFlat);
  EXPECT_EQ(colsep16(other, r->col)[0], kHalfAndABit);
  EXPECT_EQ(colsep16(other, r->col)[1], 0xFF00);
  EXPECT_EQ(r->scr, 0);
}

// Each transparency field sets its own flag bit and is present only then.
TEST_F(PaintRecordsTest, TransparencyBlockFlagBits) {
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::objins(group, PaintTest::Box(0, 0, 40, 30, Flat(Only({{mCyan, 30}}))));
  const uint16_t mask = masknew(mJob, group, 6);
  struct Case {
    const char* name;
    uint16_t opacity;
    BlendMode blend;
    paiextraflag extra;
    uint16_t softMask;
    uint32_t flags;
    uint32_t fieldBytes;  // without the soft mask's pattern record
  };
  const Case cases[] = {
      {"opacity", 12800, Normal, 0, kNoSoftMask, 1, 2},
      {"blend", kOpaque, Multiply, 0, kNoSoftMask, 2, 2},
      {"extra", kOpaque, Normal, kPaintKnockout, kNoSoftMask, 4, 4},
      {"mask", kOpaque, Normal, 0, mask, 8, 0},
      {"all", 100, Luminosity, kPaintIsolated | kPaintKnockout, mask, 15, 8},
  };
  const Values8 values = Only({{mCyan, 30}, {mMagenta, 60}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t paint = painewflat(mJob, c.extra, values.data(), c.opacity, c.blend, c.softMask,
                                      kPaintNoScreen, false);
    const std::vector<uint8_t> bytes = Write({paint});
    // Length, code, five values, screen, five 16-bit values, parameter,
    // blend mode: the block follows.
    const std::size_t block = 4 + 1 + 5 + 2 + 10 + 4 + 1;
    ASSERT_GT(bytes.size(), block + 8);
    EXPECT_EQ(U32(bytes, block + 4), c.flags);
    if (!(c.flags & kTransparencySoftMask)) {
      EXPECT_EQ(U32(bytes, block), 4 + c.fieldBytes);
      EXPECT_EQ(bytes.size(), block + 4 + 4 + c.fieldBytes);
    }
    const std::vector<int> read = Read(mJob, bytes, 20, 1);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(mEnd, static_cast<long>(bytes.size()));
    if (c.softMask == kNoSoftMask) {
      EXPECT_EQ(read[0], paint);
      continue;
    }
    // The mask comes back as a mask of its own; every other field is the
    // same.
    paityp back = *paipoi(mJob, static_cast<uint16_t>(read[0]));
    ASSERT_NE(patpoi(mJob, back.maskref), nullptr);
    back.maskref = c.softMask;
    EXPECT_EQ(painewrec(mJob, back, true), paint);
  }
}

// What each target version writes of each kind (body bytes, screens none),
// and what its reader gets back: the transparency from 18, the
// registration and parameters from 17, the 16-bit values from 15.
TEST_F(PaintRecordsTest, OlderTargetMatrix) {
  Values16 values = Filled16(0xFF00);
  values[mCyan] = kHalfAndABit;
  values[mBlack] = 25600;
  const uint16_t flat = Flat16(values, kPaintNoScreen, 12800);
  const Values8 start = Only({{mCyan, 10}, {mMagenta, 20}});
  const Values8 end = Only({{mCyan, 90}, {mMagenta, 20}});
  const uint16_t linear =
      painewlincir(mJob, kPaintLinear, 0, start.data(), end.data(), 100, 200, 300, 400, 0, 0, 0,
                   12800, Normal, kNoSoftMask, kPaintNoScreen);
  const uint16_t placed = painewepsfpar(mJob, 0, 0xFFFF, 0, Only({{mBlack, 100}}).data(), kGeometry,
                                        0, 12800, Normal, kNoSoftMask, kPaintNoScreen, 4);
  const uint16_t mapped =
      painewmap(mJob, 0, 0xFFFF, kGeometry, 12800, Normal, kNoSoftMask, kPaintNoScreen);
  const uint16_t empty = painewEmpty(mJob, 0, 12800, Normal, kNoSoftMask);
  const uint16_t gradation =
      painewdeg(mJob, 0, Gradation(3), kGeometry, 12800, Normal, kNoSoftMask, kPaintNoScreen);
  const uint16_t pattern =
      painewpat(mJob, 0, Pattern(), kGeometry, 0, 12800, Normal, kNoSoftMask, kPaintNoScreen);

  // The sub-records of gradations and patterns, as each target writes them.
  auto subRecord = [&](int target, bool isPattern) {
    const auto path = mFolder / "sub.bin";
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    ForgetWrittenScreens();
    paiwriini(mJob, &file, target < 20, 0, target);
    if (isPattern) {
      patwri(mJob, &file, paipoi(mJob, pattern)->ref, target < 20, target);
    } else {
      degwri(&file, paidegpoi(mJob, paipoi(mJob, gradation)), mJob, target < 20, target);
    }
    paiwriexi();
    const long size = QorSys::filpos(&file);
    file.Close();
    return size;
  };

  struct Row {
    const char* kind;
    uint16_t paint;
    int bodies[7];  // targets 14 to 20; -1: sub-record dependent
  };
  const Row rows[] = {
      {"flat", flat, {6, 18, 18, 23, 33, 33, 33}},
      {"linear", linear, {27, 29, 29, 39, 49, 49, 49}},
      {"placed", placed, {34, 36, 36, 36, 69, 69, 89}},
      {"mapped", mapped, {43, 45, 45, 45, 66, 66, 66}},
      {"empty", empty, {0, 0, 0, 0, 0, 0, 11}},
      {"gradation", gradation, {-1, -1, -1, -1, -1, -1, -1}},
      {"pattern", pattern, {-1, -1, -1, -1, -1, -1, -1}},
  };
  for (const Row& row : rows) {
    for (int target = 14; target <= 20; ++target) {
      SCOPED_TRACE(std::string(row.kind) + " " + std::to_string(target));
      const std::vector<uint8_t> bytes = Write({row.paint}, target == 20 ? 0 : target);
      const std::size_t frame = target >= 18 ? 4 : 2;
      int body = row.bodies[target - 14];
      if (row.paint == gradation) {
        body = 1 + 24 + subRecord(target, false) + (target >= 15 ? 2 : 0) + (target >= 17 ? 1 : 0) +
               (target >= 18 ? 10 : 0);
      } else if (row.paint == pattern) {
        body = 1 + 24 + subRecord(target, true) + (target >= 15 ? 3 : 0) + (target >= 18 ? 10 : 0);
      }
      ASSERT_EQ(bytes.size(), frame + body);
      const uint32_t length = frame == 4 ? U32(bytes, 0) : (uint32_t{bytes[0]} << 8 | bytes[1]);
      EXPECT_EQ(length, static_cast<uint32_t>(body));

      const std::vector<int> read = Read(mJob, bytes, target, 1);
      ASSERT_EQ(read.size(), 1u);
      ASSERT_GE(read[0], 0);
      const paityp* r = paipoi(mJob, static_cast<uint16_t>(read[0]));
      const paityp* w = paipoi(mJob, row.paint);
      if (row.paint == empty && target < 20) {
        EXPECT_EQ(read[0], 3);
        continue;
      }
      EXPECT_EQ(r->fla, w->fla);
      // Placed files keep their transparency block for version 20 only.
      const int transparentFrom = row.paint == placed ? 20 : 18;
      EXPECT_EQ(r->opa, target >= transparentFrom ? 12800 : kOpaque);
      if (target >= 18 && (row.paint == flat || row.paint == linear || row.paint == mapped)) {
        EXPECT_EQ(read[0], row.paint);
      }
      if (row.paint == flat) {
        EXPECT_EQ(colsep16(mJob, r->col)[mCyan],
                  target >= 15 ? kHalfAndABit : colsep(mJob, w->col)[mCyan] * 256);
      }
      if (row.paint != flat && row.paint != linear && row.paint != empty) {
        EXPECT_TRUE(std::equal(r->mat, r->mat + 6, w->mat));
      }
    }
  }
}

// The registration field: written as the output position + 1 of its
// separation, read through the file's separation map; positions the file
// does not have give no registration.
TEST_F(PaintRecordsTest, PlacedRegistrationThroughTheSeparationMap) {
  const uint16_t placed = painewepsfpar(mJob, 0, 0xFFFF, 0, Only({{mBlack, 100}}).data(), kGeometry,
                                        static_cast<uint16_t>(mBlack + 1), kOpaque, Normal,
                                        kNoSoftMask, kPaintNoScreen, 4);
  ASSERT_EQ(jobSeparationMap(mJob)[3], mBlack);
  std::vector<uint8_t> bytes = Write({placed});
  const std::size_t at = 4 + 1 + 24 + 5 + 1;  // behind the picture record
  EXPECT_EQ(bytes[at], 4);

  jobstr* other = jobnew(false);
  for (int i = 0; i < 8; ++i) {
    TivaneLib::AddSeparation(other, "Ink " + std::to_string(i), -360.0F, 0, 0, 0, 100);
  }
  initSeperationMap(other);
  std::vector<int> read = Read(other, bytes, 20, 1, false, {0, 1, 2, 7, 4});
  EXPECT_EQ(paipoi(other, static_cast<uint16_t>(read.at(0)))->reg, 8);

  struct Case {
    uint8_t position;
    std::vector<int> map;
  };
  const Case bad[] = {{9, {0, 1, 2, 3, 4}}, {255, {0, 1, 2, 3, 4}}, {4, {0, 1, 2, -1, 4}}};
  for (const Case& c : bad) {
    SCOPED_TRACE(int{c.position});
    bytes[at] = c.position;
    read = Read(other, bytes, 20, 1, false, c.map);
    EXPECT_EQ(paipoi(other, static_cast<uint16_t>(read.at(0)))->reg, 0);
  }
}

// A converted raster picture keeps the record of its unconverted file
// through the job file; other pictures write none.
TEST_F(PaintRecordsTest, OriginalPictureOfARasterPictureRoundTrips) {
  const std::vector<uint8_t> tiff = RasterFixtureTiff(4, 3, 4, 0, 72);
  TestJobFile::WriteBytes(mFolder / "original.tif", tiff);
  QorSys::fil placedFile;
  QorSys::filerrrec error;
  ASSERT_EQ(QorSys::openFile(&placedFile, &error, QorSys::FileSpec(mFolder / "original.tif")), 0);
  const int picture = picget(mJob, &placedFile, false, 0, -1, true);
  placedFile.Close();
  ASSERT_TRUE(picistif(picture));
  const int index = picture - kRasterPictureBase;
  QorSys::filref unconverted;
  unconverted.SetPath((mFolder / "original.tif").string());
  auto* original = new OriginalPicture(unconverted, nullptr);
  original->getImageProfile() = "Camera RGB";
  tffSetOriginalPicture(mJob, index, original);
  const uint16_t placed = painewepsfpar(mJob, 0, static_cast<uint16_t>(picture), 0,
                                        Only({{mBlack, 100}}).data(), kGeometry, 0, kOpaque,
                                        Normal, kNoSoftMask, kPaintNoScreen, 4);
  const std::vector<uint8_t> bytes = Write({placed});

  tffSetOriginalPicture(mJob, index, nullptr);
  const std::vector<int> read = Read(mJob, bytes, 20, 1);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(mEnd, static_cast<long>(bytes.size())) << "the record read whole";
  const paityp* record = paipoi(mJob, static_cast<uint16_t>(read[0]));
  ASSERT_EQ(record->fla, kPaintPlaced);
  ASSERT_EQ(record->ref, picture);
  OriginalPicture* back = tffGetOriginalPicture(mJob, index);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getImageProfile(), "Camera RGB");
  EXPECT_EQ(back->getFile().getNameAsUtf8(), "original.tif");

  // Without a record the flag is 0 and the bytes are shorter by the record.
  tffSetOriginalPicture(mJob, index, nullptr);
  EXPECT_LT(Write({placed}).size(), bytes.size());
  Read(mJob, Write({placed}), 20, 1);
  EXPECT_EQ(tffGetOriginalPicture(mJob, index), nullptr);
}

// Saving for version 18 or older a placed job file of version 20 tells the
// user once per file and still writes every record; newer targets, placed
// files of older versions and other pictures tell nothing.
TEST_F(PaintRecordsTest, OlderTargetsTellOfPlacedJobFilesOfTheCurrentVersion) {
  QorSys::filref ref;
  QorSys::filrefnew(&ref, (mFolder / "placed.job").c_str());
  const int index = artref(mJob, ref, 1000, 1000);
  ASSERT_GE(index, 0);
  const uint16_t placed = painewepsfpar(mJob, 0, static_cast<uint16_t>(kJobPictureBase + index), 0,
                                        Only({{mBlack, 100}}).data(), kGeometry, 0, kOpaque, Normal,
                                        kNoSoftMask, kPaintNoScreen, 4);
  const uint16_t eps = painewepsfpar(mJob, 0, 0xFFFF, 0, Only({{mBlack, 100}}).data(), kGeometry, 0,
                                     kOpaque, Normal, kNoSoftMask, kPaintNoScreen, 4);
  struct Case {
    int placedVersion;
    int target;  // 0: the current version
    std::size_t told;
  };
  const Case cases[] = {{20, 14, 1}, {20, 17, 1}, {20, 18, 1}, {21, 18, 1}, {20, 19, 0},
                        {20, 20, 0}, {20, 0, 0},  {19, 18, 0}, {18, 14, 0}, {0, 18, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "placed " << c.placedVersion << ", target " << c.target);
    artGetRecord(mJob, index)->fileVersion = c.placedVersion;
    mMessages.Clear();
    const std::vector<uint8_t> bytes = Write({placed, eps, placed}, c.target);
    ASSERT_EQ(mMessages.Records().size(), c.told);
    if (c.told) {
      EXPECT_EQ(mMessages.Texts()[0], "PLACED TIVANE 8.0 FILES");
      EXPECT_EQ(mMessages.Records()[0].severity, QorGen::kSeverityInformation);
    }
    // The records are written all the same.
    const std::vector<int> read = Read(mJob, bytes, c.target ? c.target : 20, 3);
    ASSERT_EQ(read.size(), 3u);
    for (const int paint : {read[0], read[2]}) {
      ASSERT_GE(paint, 0);
      EXPECT_EQ(paifla(mJob, static_cast<uint16_t>(paint)), kPaintPlaced);
      EXPECT_EQ(paipoi(mJob, static_cast<uint16_t>(paint))->ref, kJobPictureBase + index);
    }
    EXPECT_EQ(mEnd, static_cast<long>(bytes.size()));
  }
  // Each pass tells again.
  artGetRecord(mJob, index)->fileVersion = 20;
  mMessages.Clear();
  Write({placed}, 18);
  Write({placed}, 16);
  EXPECT_EQ(mMessages.Records().size(), 2u);
}

// Writers older than 8.3 placed an EPS picture at the lower-left corner of
// its bounding box: reading their records moves the picture by that corner.
TEST_F(PaintRecordsTest, EpsPicturesOfWritersOlderThan83AreMovedByTheirBoxCorner) {
  std::ofstream(mFolder / "corner.eps") << "%!PS-Adobe-3.0 EPSF-3.0\n"
                                           "%%BoundingBox: 36 72 108 144\n%%EOF\n";
  QorSys::fil placedFile;
  QorSys::filerrrec error;
  ASSERT_EQ(QorSys::openFile(&placedFile, &error, QorSys::FileSpec(mFolder / "corner.eps")), 0);
  const int picture = picget(mJob, &placedFile, false, 0, -1, true);
  placedFile.Close();
  ASSERT_TRUE(piciseps(picture));
  ASSERT_GE(picture, 0);
  const int identity[6] = {1000, 2000, 11000, 2000, 1000, 12000};
  const uint16_t placed = painewepsfpar(mJob, 0, static_cast<uint16_t>(picture), 0,
                                        Only({{mBlack, 100}}).data(), identity, 0, kOpaque,
                                        Normal, kNoSoftMask, kPaintNoScreen, 4);
  const std::vector<uint8_t> bytes = Write({placed});
  const int ppi = QorDB::getppi();
  struct Case {
    const char* name;
    int major, minor;
    int dv, dh;  // 72 points up and 36 across, negated
  };
  const Case cases[] = {
      {"8.2", 8, 2, -ppi, -ppi / 2},
      {"8.3", 8, 3, 0, 0},
      {"18.0", 18, 0, 0, 0},
  };
  for (const Case& c : cases) {
    delete mJob->systemInfo;
    mJob->systemInfo =
        new TnLib::SystemInfo("", c.major, c.minor, 0, 0, 0, TnLib::Application::kInteractive);
    const std::vector<int> read = Read(mJob, bytes, 20, 1);
    const paityp* record = paipoi(mJob, static_cast<uint16_t>(read.at(0)));
    ASSERT_EQ(record->fla, kPaintPlaced) << c.name;
    EXPECT_EQ(std::vector<int>(record->mat, record->mat + 6),
              (std::vector<int>{1000 + c.dv, 2000 + c.dh, 11000 + c.dv, 2000 + c.dh, 1000 + c.dv,
                                12000 + c.dh}))
        << c.name;
  }
}

// A one-page PDF file whose trim box lies inside its media box.
void WriteTrimmedPdf(const std::filesystem::path& path) {
  std::ofstream(path, std::ios::binary) << TestSupport::AssemblePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /TrimBox [10 20 110 80] >>"});
}

// Records of targets before 20 store the offset of the page box chosen by the
// step and repeat fill whose group holds the object, and no box kind: read
// back inside that group the placed picture stays where it was; read outside
// one, box 4 stands for the box and the picture moves by the difference.
TEST_F(PaintRecordsTest, OlderRecordsTakeTheBoxOfTheFillHoldingTheirObject) {
  WriteTrimmedPdf(mFolder / "trimmed.pdf");
  QorSys::fil placedFile;
  QorSys::filerrrec error;
  ASSERT_EQ(QorSys::openFile(&placedFile, &error, QorSys::FileSpec(mFolder / "trimmed.pdf")), 0);
  const int picture = picget(mJob, &placedFile, false, 0, -1, true);
  placedFile.Close();
  ASSERT_TRUE(picispdf(picture));
  int mediaV = 0, mediaH = 0, trimV = 0, trimH = 0;
  picboxoffset(mJob, picture, 0, &mediaV, &mediaH);
  picboxoffset(mJob, picture, 4, &trimV, &trimH);
  const int ppi = QorDB::getppi();
  ASSERT_NEAR(trimV - mediaV, 20 * ppi / 72, 1);
  ASSERT_NEAR(trimH - mediaH, 10 * ppi / 72, 1);

  const int identity[6] = {1000, 2000, 11000, 2000, 1000, 12000};
  const uint16_t placed = painewepsfpar(mJob, 0, static_cast<uint16_t>(picture), 0,
                                        Only({{mBlack, 100}}).data(), identity, 0, kOpaque,
                                        Normal, kNoSoftMask, kPaintNoScreen, 4);
  struct Case {
    const char* name;
    int fillBox;        // -1: the object is in no fill
    bool readInTheFill;
    int writerMinor;    // of version 8 (-1: this program)
    int dv, dh;         // the move of the picture on reading
  };
  const Case cases[] = {
      {"media box fill, read in it", 0, true, -1, 0, 0},
      {"trim box fill, read in it", 4, true, -1, 0, 0},
      {"no fill", -1, false, -1, 0, 0},
      {"media box fill, read outside it", 0, false, -1, mediaV - trimV, mediaH - trimH},
      // Version 8.0 read the offset of box 4 whatever the fill's box.
      {"media box fill, read in it, written by 8.0", 0, true, 0, mediaV - trimV, mediaH - trimH},
      {"media box fill, read in it, written by 8.1", 0, true, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete mJob->systemInfo;
    mJob->systemInfo = new TnLib::SystemInfo(
        "", c.writerMinor < 0 ? TnLib::SystemInfo::kMajor : 8,
        c.writerMinor < 0 ? TnLib::SystemInfo::kMinor : c.writerMinor, 0, 0, 0,
        TnLib::Application::kInteractive);
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
    QorDB::objins(group, path);
    if (c.fillBox >= 0) {
      auto* fill = new crefil(mJob);
      fill->values.box = c.fillBox;
      QorDB::setObjectCreator(group, fill);
    }
    const std::vector<uint8_t> bytes = Write({placed}, 19, false, nullptr, path);
    const std::vector<int> read =
        Read(mJob, bytes, 19, 1, false, {}, c.readInTheFill ? group : nullptr);
    QorDB::objrem(group);
    const paityp* record = paipoi(mJob, static_cast<uint16_t>(read.at(0)));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->fla, kPaintPlaced);
    EXPECT_EQ(std::vector<int>(record->mat, record->mat + 6),
              (std::vector<int>{1000 + c.dv, 2000 + c.dh, 11000 + c.dv, 2000 + c.dh, 1000 + c.dv,
                                12000 + c.dh}));
  }
}

// Counts the resets of the cancel-all state.
class CancelAllSelector : public FileSelector {
 public:
  void ResetCancelAll() override { ++mResets; }
  static std::shared_ptr<CancelAllSelector> Install() {
    auto selector = std::make_shared<CancelAllSelector>();
    SetFileSelector(selector);
    return selector;
  }
  static void Remove() { SetFileSelector(nullptr); }
  int mResets = 0;
};

// A read pass resets the file selector's cancel-all state when its options
// ask for it, and only then.
TEST_F(PaintRecordsTest, AReadPassResetsCancelAllWhenAsked) {
  const std::shared_ptr<CancelAllSelector> selector = CancelAllSelector::Install();
  const std::vector<uint8_t> bytes = Write({Flat(Only({{mCyan, 40}}))});
  TestJobFile::WriteBytes(mFolder / "cancel.bin", bytes);
  for (const int reset : {0, 1}) {
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(mFolder / "cancel.bin")), 0);
    ReadOptions options;
    options.resetCancelAll = static_cast<uint8_t>(reset);
    selector->mResets = 0;
    paireaini(mJob, &file, 20, options);
    paireaexi();
    file.Close();
    EXPECT_EQ(selector->mResets, reset);
  }
  CancelAllSelector::Remove();
}

// Damaged or unusual records: each gives its paint and leaves the file at
// the next record, which reads correctly.
TEST_F(PaintRecordsTest, UnusualRecordsAreBoundedByTheirLength) {
  const uint16_t flat = Flat(Only({{mCyan, 40}}));
  const std::vector<uint8_t> good = Write({flat});
  struct Case {
    const char* name;
    Bytes record;
    int paint;
    int messages;
  };
  const Case cases[] = {
      {"unknown kind 25", Bytes().i32(3).u8(25).u8(1).u8(2), 0, 1},
      {"kinds 10 to 16", Bytes().i32(2).u8(12).u8(7), 0, 0},
      {"empty body", Bytes().i32(0), 3, 0},
      // The values claim more bytes than the record has.
      {"values past the end", Bytes().i32(3).u8(0).u8(40).u8(40), -1, 0},
      {"transparency block past the end", Bytes().i32(9).u8(9).i32(400).i32(0), -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mMessages.Clear();
    Bytes bytes = c.record;
    bytes.append(good);
    const std::vector<int> read = Read(mJob, bytes.data(), 20, 2);
    if (c.paint == -1) {
      // The flat reader hits the record's end: the file error of a damaged
      // record, nothing read past it.
      EXPECT_EQ(read.back(), -1);
      continue;
    }
    ASSERT_EQ(read.size(), 2u);
    if (c.paint == -2) {
      EXPECT_EQ(paifla(mJob, static_cast<uint16_t>(read[0])), kPaintEmpty);
    } else {
      EXPECT_EQ(read[0], c.paint);
    }
    EXPECT_EQ(read[1], flat);
    ASSERT_EQ(mMessages.Records().size(), static_cast<std::size_t>(c.messages));
    if (c.messages) {
      EXPECT_EQ(mMessages.Records()[0].severity, QorGen::kSeverityWarning);
      ASSERT_EQ(mMessages.Records()[0].placeholders.size(), 1u);
      EXPECT_EQ(mMessages.Records()[0].placeholders[0].first, "PAINTTYPE");
      EXPECT_EQ(mMessages.Records()[0].placeholders[0].second, QorSys::UTF8ToUni16String("25"));
    }
  }

  // A length beyond the block being read is a damaged file.
  const auto path = mFolder / "limit.bin";
  TestJobFile::WriteBytes(path, Bytes().i32(50).u8(0).u8(1).u8(2).u8(3).u8(4).u8(5).data());
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
  paireaini(mJob, &file, 20, ReadOptions());
  int code = 0;
  try {
    QorSys::FileReadLimit limit(&file, 10);
    paintRead(mJob, nullptr, &file, ReadOptions(), nullptr);
  } catch (const QorSys::FileError& error) {
    code = error.code();
  }
  paireaexi();
  file.Close();
  EXPECT_EQ(code, QorSys::kFilErrDamagedJob);
}

// A gradation of one step reads back as the flat paint of its colour.
TEST_F(PaintRecordsTest, OneStepGradationReadsAsFlat) {
  const uint16_t paint =
      painewdeg(mJob, 0, Gradation(1), kGeometry, kOpaque, Normal, kNoSoftMask, kPaintNoScreen);
  ASSERT_EQ(paifla(mJob, paint), kPaintGradation);
  const std::vector<int> read = Read(mJob, Write({paint}), 20, 1);
  const paityp* r = paipoi(mJob, static_cast<uint16_t>(read.at(0)));
  EXPECT_EQ(r->fla, kPaintFlat);
  EXPECT_EQ(colsep(mJob, r->col)[mCyan], 40);
}

// Virtual paints have no record of their own: they are written as the flat
// paint of their first colour.
TEST_F(PaintRecordsTest, VirtualPaintIsWrittenAsItsFirstColour) {
  const Values8 first = Only({{mCyan, 20}, {mYellow, 70}});
  const Values8 second = Only({{mMagenta, 50}});
  const uint16_t paint = paiNewVirtual(mJob, first.data(), second.data(), second.data());
  ASSERT_EQ(paifla(mJob, paint), kPaintVirtual);
  const std::vector<int> read = Read(mJob, Write({paint}), 20, 1);
  const paityp* r = paipoi(mJob, static_cast<uint16_t>(read.at(0)));
  EXPECT_EQ(r->fla, kPaintFlat);
  EXPECT_EQ(PaintTest::Seps(mJob, r->col), PaintTest::Seps(mJob, paipoi(mJob, paint)->col));
}

// A paint written again in the same pass gets the bytes a fresh write would
// give it, also when its first record was written differently: the first
// one that named its screen for the file wrote the screen whole, later ones
// give its number; one written inside a soft mask goes without a screen,
// one outside it with. A new pass starts over (its file has no screens yet).
TEST_F(PaintRecordsTest, RepeatedPaintsGetTheBytesOfAFreshRecord) {
  const Values8 start = Only({{mCyan, 20}});
  const Values8 end = Only({{mCyan, 80}, {mYellow, 10}});
  const uint16_t flat = Flat(Only({{mCyan, 40}, {mMagenta, 100}}));
  const uint16_t linear = painewlincir(mJob, kPaintLinear, 0, start.data(), end.data(), 0, 0, 100,
                                       200, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
  // Writes the paints of `steps` in one pass ({paint, inside a soft mask})
  // and returns each record's bytes.
  const auto writeSteps = [&](const std::vector<std::pair<uint16_t, bool>>& steps) {
    const auto path = mFolder / "steps.bin";
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    ForgetWrittenScreens();
    paiwriini(mJob, &file, 0, 0, 20);
    std::vector<long> starts;
    for (const auto& [paint, masked] : steps) {
      starts.push_back(QorSys::filpos(&file));
      std::optional<ScopedScreenSuppression> suppression;
      if (masked) suppression.emplace(mJob);
      paintWrite(mJob, &file, paint, nullptr);
    }
    starts.push_back(QorSys::filpos(&file));
    paiwriexi();
    scrwriexi(mJob);
    EXPECT_EQ(file.Close(), 0);
    const std::vector<uint8_t> bytes = TestJobFile::ReadBytes(path);
    std::vector<std::vector<uint8_t>> records;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
      records.emplace_back(bytes.begin() + starts[i], bytes.begin() + starts[i + 1]);
    }
    return records;
  };
  for (const uint16_t paint : {flat, linear}) {
    SCOPED_TRACE(paint);
    long recordStart = 0;
    const std::vector<uint8_t> screenWritten = Write({paint}, 0, true, &recordStart);
    const std::vector<uint8_t> named(screenWritten.begin() + recordStart, screenWritten.end());
    const std::vector<uint8_t> first = Write({paint});
    ASSERT_GT(first.size(), named.size());

    const auto again = writeSteps({{paint, false}, {paint, false}, {paint, false}});
    EXPECT_EQ(again[0], first);
    EXPECT_EQ(again[1], named);
    EXPECT_EQ(again[2], named);

    const auto masked = writeSteps({{paint, true}, {paint, false}, {paint, true}});
    EXPECT_LT(masked[0].size(), first.size());
    EXPECT_EQ(masked[1], first);
    EXPECT_EQ(masked[2], masked[0]);

    // The last pass kept the paint's short record; this one names the
    // screen again.
    EXPECT_EQ(writeSteps({{paint, false}})[0], first);

    std::vector<uint8_t> all;
    for (const auto& bytes : again) all.insert(all.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(Read(mJob, all, 20, 3), std::vector<int>(3, paint));
    EXPECT_EQ(mEnd, static_cast<long>(all.size()));
  }
}

// A record too long for the 16-bit length of targets 14 to 17 is replaced
// by paint 0 with a warning; the records after it stay readable, also those
// whose screen was first written inside the record cut away.
TEST_F(PaintRecordsTest, TooComplexForSixteenBitLengthsGivesPaintZero) {
  const uint16_t big =
      painewpat(mJob, 0, Pattern(1500), kGeometry, 0, kOpaque, Normal, kNoSoftMask, kPaintNoScreen);
  const uint16_t flat = Flat(Only({{mCyan, 40}}));
  for (int target : {14, 15, 16, 17}) {
    SCOPED_TRACE(target);
    mMessages.Clear();
    const std::vector<uint8_t> bytes = Write({big, flat}, target);
    ASSERT_EQ(mMessages.Records().size(), 1u);
    EXPECT_EQ(mMessages.Texts()[0], "PAINT TOO COMPLEX. NOT SAVED");
    EXPECT_EQ(mMessages.Records()[0].severity, QorGen::kSeverityWarning);
    EXPECT_LT(bytes.size(), 100u);
    const std::vector<int> read = Read(mJob, bytes, target, 2);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(paifla(mJob, static_cast<uint16_t>(read[0])), kPaintFlat);
    EXPECT_EQ(paipoi(mJob, static_cast<uint16_t>(read[0]))->col, paipoi(mJob, 0)->col);
    // Target 14 keeps no screen of flat paints.
    if (target > 14) {
      EXPECT_EQ(read[1], flat);
    } else {
      EXPECT_EQ(paipoi(mJob, static_cast<uint16_t>(read[1]))->col, paipoi(mJob, flat)->col);
    }
    EXPECT_EQ(mEnd, static_cast<long>(bytes.size()));
  }
  // Version 18 and later have room for it.
  mMessages.Clear();
  const std::vector<uint8_t> bytes = Write({big}, 18);
  EXPECT_GT(bytes.size(), 65535u);
  EXPECT_TRUE(mMessages.Records().empty());
}

// Flat values of files from writers before 8.6: 100 % in every file
// separation fills the job's other separations too, unless the job is a
// single-separation job.
TEST_F(PaintRecordsTest, AllHundredRule) {
  const Bytes record = Bytes().i32(5).u8(0).u8(100).u8(100).u8(100).u8(100);
  for (const bool single : {false, true}) {
    SCOPED_TRACE(single);
    if (single) InsideSingleSepJob::Instance().set();
    const std::vector<int> read = Read(mJob, record.data(), 20, 1, false, {0, 1, 2, 3});
    const paityp* r = paipoi(mJob, static_cast<uint16_t>(read.at(0)));
    EXPECT_EQ(colsep(mJob, r->col)[mBlack], 100);
    EXPECT_EQ(colsep(mJob, r->col)[mSpot], single ? 0 : 100);
  }
}

// The geometry correction of placed JPEG pictures: the second and third
// points scale about the first, rounded per coordinate.
TEST(PaintGeometry, ScalingAndBoxOffsets) {
  int32_t m[6] = {100, 200, 1100, 200, 100, 2200};
  ScaleGeometryAboutFirstPoint(m, 0.5);
  EXPECT_EQ(std::vector<int32_t>(m, m + 6), (std::vector<int32_t>{100, 200, 600, 200, 100, 1200}));
  int32_t n[6] = {0, 0, 3, 0, 0, 5};
  ScaleGeometryAboutFirstPoint(n, 0.5);
  EXPECT_EQ(std::vector<int32_t>(n, n + 6), (std::vector<int32_t>{0, 0, 2, 0, 0, 3}));
  // An axis-aligned geometry of unit scale moves by the offset itself.
  int32_t g[6] = {0, 0, 10000, 0, 0, 10000};
  MoveGeometryByBoxOffset(g, 30, -40);
  EXPECT_EQ(std::vector<int32_t>(g, g + 6), (std::vector<int32_t>{30, -40, 10030, -40, 30, 9960}));
}

}  // namespace

namespace {

// What a paint is, for comparing paints of two jobs whose separations sit in
// the same slots. The screen is compared from version 17 on (older targets
// have no screen section) and the transparency from 18.
std::string Describe(const jobstr* job, uint16_t paint, int version) {
  const paityp* r = paipoi(job, paint);
  std::string text = "kind " + std::to_string(r->fla) + " reg " + std::to_string(r->reg);
  auto values = [&](uint16_t color) {
    const uint16_t* v = colsep16(job, color);
    const uint8_t* v8 = colsep(job, color);
    for (int i = 0; i < 12; ++i) {
      text += " " + std::to_string(version == 14 ? v8[i] : v[i]);
    }
  };
  switch (r->fla) {
    case kPaintFlat:
      values(r->col);
      break;
    case kPaintLinear:
    case kPaintCircular:
      values(r->col);
      text += " to";
      values(r->ref);
      break;
    case kPaintGradation: {
      const degtyp* d = paidegpoi(job, r);
      text += " steps " + std::to_string(d ? d->cnt : -1);
      for (int i = 0; d && i < d->cnt; ++i) values(d->col[i]);
      break;
    }
    case kPaintPattern: {
      const pattyp* p = patpoi(job, r->ref);
      const QorDB::List* group = p && p->objs ? p->objs->asList() : nullptr;
      text += " pattern " + std::to_string(group ? group->getCount() : -1);
      break;
    }
    case kPaintPlaced:
      values(r->col);
      text += " picture " + std::to_string(r->ref);
      // The page box is stored from version 20 on.
      if (version >= 20) text += " box " + std::to_string(r->par1);
      break;
    default:
      text += " ref " + std::to_string(r->ref);
      break;
  }
  if (r->fla != kPaintFlat) {
    text += " at";
    for (int i = 0; i < (r->fla == kPaintLinear || r->fla == kPaintCircular ? 4 : 6); ++i) {
      text += " " + std::to_string(r->mat[i]);
    }
  }
  if (version >= 17) text += " screen " + std::to_string(r->scr);
  if (version >= 18) {
    text += " opacity " + std::to_string(r->opa) + " blend " + std::to_string(r->blendmode) +
            " extra " + std::to_string(r->extfla);
  }
  return text;
}

// Every paint kind on the objects of a job of twelve separations comes back
// from a job file of every target version.
TEST_F(PaintRecordsTest, JobFileRoundTripOfEveryKindForEveryTarget) {
  for (int i = 0; i < 7; ++i) {
    TivaneLib::AddSeparation(mJob, "Spot " + std::to_string(i), -360.0F, 10 * i, 0, 30, 0);
  }
  initSeperationMap(mJob);
  ASSERT_EQ(orderFreeJob(mJob), 12);
  Values16 fraction = Filled16(0xFF00);
  fraction[mCyan] = kHalfAndABit;
  fraction[11] = 2560;
  const Values8 start = Only({{mCyan, 10}, {mMagenta, 20}, {9, 40}});
  const Values8 end = Only({{mCyan, 90}, {mMagenta, 20}, {9, 0}});
  const std::vector<uint16_t> paints = {
      painewflat(mJob, 0, Only({{mCyan, 40}, {10, 100}}).data(), kOpaque, Normal, kNoSoftMask, 0,
                 false),
      Flat16(fraction, 0),
      painewlincir(mJob, kPaintLinear, 0, start.data(), end.data(), 100, 200, 300, 400, 0, 0, 0,
                   kOpaque, Normal, kNoSoftMask, 0),
      painewlincir(mJob, kPaintCircular, 0, end.data(), start.data(), 500, 600, 700, 800, 0, 0, 0,
                   kOpaque, Normal, kNoSoftMask, 0),
      painewdeg(mJob, 0, Gradation(3), kGeometry, kOpaque, Normal, kNoSoftMask, 0),
      painewpat(mJob, 0, Pattern(3), kGeometry, 0, kOpaque, Normal, kNoSoftMask, 0),
      painewepsfpar(mJob, 0, 0xFFFF, 0, Only({{mBlack, 100}}).data(), kGeometry, 0, kOpaque, Normal,
                    kNoSoftMask, 0, 4),
      painewmap(mJob, 0, 0xFFFF, kGeometry, kOpaque, Normal, kNoSoftMask, 0),
      painewflat(mJob, kPaintKnockout, Only({{mSpot, 70}}).data(), 12800, Multiply, kNoSoftMask, 0,
                 false),
  };
  QorDB::Layer* layer = laynew(mJob, "Artwork", 0, nullptr);
  for (std::size_t i = 0; i < paints.size(); ++i) {
    const int top = 1000 * static_cast<int>(i);
    QorDB::objins(layer, PaintTest::Box(top, 0, top + 500, 500, paints[i]));
  }

  SaveTivaneFileOptions save;
  save.applicationName = "Tivane Test";
  for (const int target : {0, 19, 18, 17, 16, 15, 14}) {
    SCOPED_TRACE(target);
    const int version = target ? target : 20;
    const auto path = mFolder / "kinds.job";
    ASSERT_EQ(TestJobFile::WriteJob(mJob, path, save, target ? 1 : 0, 0, target), 0);
    jobstr* opened = jobnew(false);
    ReadOptions open;
    open.keepLayers = 1;
    ASSERT_EQ(TestJobFile::ReadInto(opened, path, open), 0);
    ASSERT_EQ(sepmapnum, 12);
    QorDB::SpatialTree* tree = jobGetSpahan(opened);
    ASSERT_EQ(tree->getCount(), 1);
    auto* readLayer = static_cast<QorDB::List*>(tree->getHeader());
    ASSERT_EQ(readLayer->getCount(), static_cast<int>(paints.size()));
    QorDB::Object* object = readLayer->getHeader();
    for (uint16_t paint : paints) {
      ASSERT_NE(object, nullptr);
      if (version < 18 && paipoi(mJob, paint)->opa != kOpaque) {
        // Older targets keep the colour but not the transparency.
        EXPECT_EQ(paifla(opened, object->getPaint()), kPaintFlat);
      } else {
        EXPECT_EQ(Describe(opened, object->getPaint(), version), Describe(mJob, paint, version));
      }
      object = object->getNext();
    }
    jobClose(opened);
  }
}

}  // namespace

namespace {

// In files of version 10 the object records follow the separation table of
// tag 0 at once; their paint values go through the table's map.
TEST_F(PaintRecordsTest, VersionTenSeparationsThenObjects) {
  Bytes bytes = TestJobFile::Header('1', '0', QorDB::getppi(), 200000 * 127, 300000 * 127);
  bytes.i32(0);                   // tag 0
  bytes.i32(0).i32(150 * 65536);  // dot shape, ruling
  bytes.i32(2);                   // two separations
  bytes.text("Cyan").i32(15 * 65536).u8(100).u8(0).u8(0).u8(0).u8(0).u8(255).u8(255);
  bytes.u8(0).u8(0);  // opaque, position
  bytes.text("Black").i32(45 * 65536).u8(0).u8(0).u8(0).u8(100).u8(0).u8(0).u8(0);
  bytes.u8(0).u8(1);
  bytes.i32(0x2010).text("Old").u8(1);  // layer record
  bytes.i32(1).u8(0).u8(40).u8(100);    // path with a flat paint record
  bytes.i32(2).u8(0).u8(0).i32(0).i32(0).u8(1).i32(10).i32(20);
  bytes.i32(0).i32(0);  // layer, top level
  const auto path = mFolder / "v10.job";
  TestJobFile::WriteBytes(path, bytes.data());
  jobstr* read = jobnew(false);
  ReadOptions open;
  open.keepLayers = 1;
  ASSERT_EQ(TestJobFile::ReadInto(read, path, open), 0);
  EXPECT_EQ(sepmapnum, 2);
  QorDB::Layer* layer = TivaneLib::FindLayer(read, "Old");
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->getCount(), 1);
  const paityp* r = paipoi(read, layer->getHeader()->getPaint());
  EXPECT_EQ(r->fla, kPaintFlat);
  EXPECT_EQ(colsep(read, r->col)[0], 40);
  EXPECT_EQ(colsep(read, r->col)[1], 100);
}

}  // namespace

// Geometry read from a file is moved and scaled without overflowing: far
// values are kept in range and a factor that is not a number changes nothing.
TEST(PaintRecordGeometry, FarValuesStayInRange) {
  struct Case {
    const char* name;
    int32_t geometry[6];
    double factor;
    int32_t expected[6];
  };
  const Case cases[] = {
      {"plain", {10, 20, 110, 20, 10, 220}, 2.0, {10, 20, 210, 20, 10, 420}},
      {"grows past the top",
       {0, 0, 2000000000, 0, 0, -2000000000},
       4.0,
       {0, 0, INT32_MAX, 0, 0, INT32_MIN}},
      {"far origin",
       {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0, 0},
       1.5,
       {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}},
      {"not a number", {1, 2, 3, 4, 5, 6}, std::nan(""), {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t geometry[6];
    std::copy(std::begin(c.geometry), std::end(c.geometry), geometry);
    ScaleGeometryAboutFirstPoint(geometry, c.factor);
    EXPECT_TRUE(std::equal(std::begin(geometry), std::end(geometry), std::begin(c.expected)));
  }
  int32_t far[6] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX};
  MoveGeometryByBoxOffset(far, 10000, 10000);
  for (int32_t value : far) {
    EXPECT_TRUE(value == INT32_MIN || value == INT32_MAX) << value;
  }
}
