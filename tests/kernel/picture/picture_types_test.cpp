// Picture types by first bytes, the type cache, and placing files with
// picget: the order in which the kinds are offered a file, the fallback of
// separated files to the EPS kind, and the refusals.
#include <kernel/picture/picture_types.h>

#include <kernel/creator/repetition_creators.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>

#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/debug.h>

#include "tests/kernel/picture/raster_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Fixture that gives each test a new job, a scratch folder and a recording message sink, with the
// picture type cache emptied on both sides. Tests write small files made of chosen bytes, then
// either ask for their type or place them in the job through Place and check the picture number.
// That number carries meaning: EPS pictures lie below 10000, and negative values are refusals.
// Later tests turn picture numbers into paint records and check their geometry.
class PictureTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    // Tests in one process share the folder name, so an answer cached for a path could otherwise
    // reach a later test that writes another file there.
    ResetPictureTypeCache();
    mJob = jobnew(false);
    // A fatal failure in SetUp keeps the test body from running, so tests can use mJob without
    // checking it.
    ASSERT_NE(mJob, nullptr);
    mFolder = std::filesystem::temp_directory_path() /
              ("picture_types_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    mPrevious = QorGen::SetMessageSink(&mMessages);
  }
  // The sink goes back first, while mMessages still exists; whatever closing the jobs reports then
  // goes to the previous sink.
  void TearDown() override {
    QorGen::SetMessageSink(mPrevious);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
    ResetPictureTypeCache();
  }
  // Binary mode and an explicit length keep zero bytes and line ends as given; an empty vector
  // makes an empty file.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (mFolder / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string WriteText(const std::string& name, const std::string& text) {
    return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  static QorSys::filref Ref(const std::string& path) {
    QorSys::filref ref;
    ref.SetPath(path);
    return ref;
  }
  // Returns picget's answer, or -100 if the file cannot be opened, so that a fault in the test's
  // own setup is not mistaken for picget's refusal of -1.
  int Place(const std::string& path, bool errors = true) {
    QorSys::fil file;
    if (QorSys::filope(&file, nullptr, Ref(path)) != 0) return -100;
    return picget(mJob, &file, false, 0, -1, errors);
  }

  // Closed by the job loop in TearDown, which also closes any other job a test leaves open.
  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

TEST_F(PictureTypesTest, FirstBytesGiveTheType) {
  struct Case {
    std::vector<uint8_t> bytes;
    int type;
  };
  // The short rows show how many bytes each kind needs. "%PD" is enough for PDF but "%P" is not;
  // "II" alone is TIFF, while "I1" is contone and "IX" is nothing. A file shorter than its
  // signature, or empty, gives the unknown type instead of failing.
  const std::vector<Case> cases = {
      {{'%', 'P', 'D', 'F', '-'}, kPictureTypePdf},
      {{'%', 'P', 'D'}, kPictureTypePdf},
      {{'%', 'A', 'B', 'C'}, kPictureTypeUnknown},
      {{'%', 'P'}, kPictureTypeUnknown},
      {{'I', 'I', 0x2A, 0}, kPictureTypeTiff},
      {{'M', 'M', 0, 0x2A}, kPictureTypeTiff},
      {{'I', 'I'}, kPictureTypeTiff},
      {{'I', '1', 0, 0}, kPictureTypeContone},
      {{'I', 'X', 0, 0}, kPictureTypeUnknown},
      {{'d', 'e', 'n', 'o'}, kPictureTypeTivane},
      {{'d', 'e', 'x', 0}, kPictureTypeUnknown},
      {{'d', 'e'}, kPictureTypeUnknown},
      {{'Q', 'o', 'r', 'W', 0x20}, kPictureTypeTivane},
      {{'Q', 'o', 'r'}, kPictureTypeUnknown},
      {{'8', 'B', 'P', 'S'}, kPictureTypePsd},
      {{'8', 'B', 'P'}, kPictureTypeUnknown},
      {{'H', '1', 0, 0}, kPictureTypeLp},
      {{0xFF, 0xD8, 0xFF, 0xE0}, kPictureTypeJpeg},
      {{0xFF, 0xD9}, kPictureTypeUnknown},
      {{'%'}, kPictureTypeUnknown},
      {{}, kPictureTypeUnknown},
  };
  // Each case gets its own file name, so an answer cached for one path cannot serve another case.
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string path = Write("case" + std::to_string(i), cases[i].bytes);
    QorSys::fil file;
    ASSERT_EQ(QorSys::filope(&file, nullptr, Ref(path)), 0);
    EXPECT_EQ(GetPictureType(&file), cases[i].type) << "case " << i;
    // Finding the type must leave the file at its start, because whoever reads the picture next
    // expects the first byte.
    EXPECT_EQ(QorSys::filpos(static_cast<const QorSys::fil*>(&file)), 0) << "case " << i;
  }
  // The PostScript family: plain, separated and Photoshop EPS.
  EXPECT_EQ(GetPictureType(Ref(WriteText("plain.eps", "%!PS-Adobe-3.0 EPSF-3.0\n"
                                                       "%%BoundingBox: 0 0 10 10\n%%EOF\n"))),
            kPictureTypeEps);
  EXPECT_EQ(GetPictureType(Ref(Write("dcs.eps", RasterFixtureDcs(4, 3, "")))), kPictureTypeDcs);
  // Begins with the same header and bounding box as plain.eps, so the type has to come from the
  // Photoshop lines further down and not from the first bytes.
  EXPECT_EQ(GetPictureType(Ref(WriteText("ps.eps", "%!PS-Adobe-3.0 EPSF-3.0\n"
                                                    "%%BoundingBox: 0 0 10 10\n%%Creator: Adobe Photoshop\n"
                                                    "%BeginPhotoshop: 2\n% 0000\n"
                                                    "%EndPhotoshop\n%%EOF\n"))),
            kPictureTypePhotoshopEps);
}

// The unknown answer for a missing file is cached too. Writing a valid TIFF at that path
// afterwards changes nothing until ResetPictureTypeCache is called, so code that creates or
// replaces a picture file cannot rely on a fresh answer.
TEST_F(PictureTypesTest, TheCacheKeepsItsAnswerUntilReset) {
  const std::string path = (mFolder / "late.tif").string();
  EXPECT_EQ(GetPictureType(Ref(path)), kPictureTypeUnknown);
  Write("late.tif", {'I', 'I', 0x2A, 0});
  EXPECT_EQ(GetPictureType(Ref(path)), kPictureTypeUnknown);
  ResetPictureTypeCache();
  EXPECT_EQ(GetPictureType(Ref(path)), kPictureTypeTiff);
}

TEST_F(PictureTypesTest, PredicatesAndLabels) {
  // The type numbers have a gap at 5 and 6; 5 is used below to reach the fallback label.
  const std::vector<int> all = {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13};
  // Runs the predicate over the whole list, so the types left out of the expected set are checked
  // to give false. A new type has to be added to the list and to each set it belongs to.
  const auto check = [&](bool (*predicate)(TivanePictureType), std::vector<int> expected) {
    for (const int type : all) {
      const bool wanted = std::find(expected.begin(), expected.end(), type) != expected.end();
      EXPECT_EQ(predicate(static_cast<TivanePictureType>(type)), wanted) << type;
    }
  };
  check(pictureTypeIsPostscript, {1, 9, 11});
  check(pictureTypeIsMappable, {2, 8, 9, 10, 11, 13});
  check(pictureTypeIsVectorizable, {2, 13});
  check(pictureTypeHasClippingPath, {1, 2, 8, 9, 11, 13});
  check(pictureTypeIsNewImageFormat, {8, 9, 10, 11});
  EXPECT_STREQ(PictureTypeMimeLabel(kPictureTypeTivane), "application/Tivane file");
  EXPECT_STREQ(PictureTypeMimeLabel(kPictureTypeContone), "application/ct");
  EXPECT_STREQ(PictureTypeMimeLabel(static_cast<TivanePictureType>(5)), "application/image");

  std::string text;
  // This test places no picture, so the answers come from the number alone: 12 falls in the EPS
  // range, 45000 in the PDF range, and 65535 stands for a Tivane file. A negative number clears
  // the text left by the call before.
  picgetinfo(mJob, 65535, text);
  EXPECT_EQ(text, "Tivane");
  picgetinfo(mJob, -1, text);
  EXPECT_EQ(text, "");
  picgetinfo(mJob, 12, text);
  EXPECT_EQ(text, "EPS");
  picgetinfo(mJob, 45000, text);
  EXPECT_EQ(text, "PDF");
  EXPECT_EQ(GetPictureTypeString(mJob, -3, 3), "");
}

TEST_F(PictureTypesTest, PlacingFindsTheKindAndTheRecordAgain) {
  const std::string tiff = Write("a.tif", RasterFixtureTiff(4, 3, 4, 0, 300));
  const int raster = Place(tiff);
  EXPECT_TRUE(picistif(raster)) << raster;
  // Placing the same file again returns the existing number instead of adding a second record, and
  // picFind reaches that record by path without placing anything.
  EXPECT_EQ(Place(tiff), raster);
  EXPECT_EQ(picFind(mJob, Ref(tiff)), raster);

  const std::string eps =
      WriteText("a.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n%%EOF\n");
  const int vector = Place(eps);
  EXPECT_GE(vector, 0);
  EXPECT_LT(vector, 10000);
  EXPECT_EQ(picFind(mJob, Ref(eps)), vector);
  EXPECT_EQ(picFind(mJob, QorSys::filref()), -1);
  EXPECT_EQ(picFind(mJob, Ref((mFolder / "none.tif").string())), -1);

  // A contone picture ("I1") is offered to the raster kind, which refuses
  // this one; its answer is passed on.
  EXPECT_LT(Place(Write("c.ct", {'I', '1', 0, 0, 0, 0})), 0);

  // The reference form falls back to the records of the reference.
  EXPECT_EQ(picget(mJob, Ref(eps), 0, 0, 0), vector);
  // With the file gone there is nothing left to open, so the next call can only answer from the
  // record made earlier.
  std::filesystem::remove(eps);
  EXPECT_EQ(picget(mJob, Ref(eps), 0, 0, 0), vector);
}

TEST_F(PictureTypesTest, ASeparatedFileTheRasterKindRefusesGoesToTheEpsKind) {
  // Separated: its plates are files that are not there, so the raster kind
  // cannot read it; the EPS kind reads its comments.
  const std::string dcs = WriteText(
      "lost.eps",
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n"
      "%%CyanPlate: lost.c\n%%MagentaPlate: lost.m\n%%YellowPlate: lost.y\n"
      "%%BlackPlate: lost.k\n%%EOF\n");
  // Makes sure the file really counts as separated; were it taken for a plain EPS, the checks
  // below would pass without going through the raster kind.
  ASSERT_EQ(GetPictureType(Ref(dcs)), kPictureTypeDcs);
  const int picture = Place(dcs);
  EXPECT_GE(picture, 0);
  // A number below 10000 belongs to the EPS kind, which shows who accepted the file in the end.
  EXPECT_LT(picture, 10000);
}

TEST_F(PictureTypesTest, RefusalsTellTheUser) {
  // The job's own file.
  const std::string own = Write("own.job", {'Q', 'o', 'r', 'W', 0x20, 0xA0});
  QorSys::fil file;
  ASSERT_EQ(QorSys::filope(&file, nullptr, Ref(own)), 0);
  ASSERT_EQ(jobsetfilref(mJob, &file), 0);
  EXPECT_EQ(picget(mJob, &file, false, 0, -1, true), -1);
  ASSERT_EQ(mMessages.Records().size(), 1u);
  EXPECT_EQ(static_cast<int>(mMessages.Records()[0].severity), 4);
  // Emptied so that the count of two below covers only the text file.
  mMessages.Clear();

  const std::string text = WriteText("notes.txt", "plain text");
  EXPECT_EQ(Place(text, true), -1);
  // The errors flag does not change the result or silence the message; it only sets the severity,
  // 4 with it and 1 without.
  EXPECT_EQ(Place(text, false), -1);
  ASSERT_EQ(mMessages.Records().size(), 2u);
  EXPECT_EQ(static_cast<int>(mMessages.Records()[0].severity), 4);
  EXPECT_EQ(static_cast<int>(mMessages.Records()[1].severity), 1);
  EXPECT_EQ(picget(nullptr, &file, false, 0, -1, true), -1);
  // Source and target are the same job, and 65535 is the number that stands for a Tivane file; the
  // call has to refuse with -1.
  EXPECT_EQ(pictopic(mJob, mJob, 65535), -1);
}

TEST_F(PictureTypesTest, CenteringFollowsTheCreatorTransformationAndItsTurn) {
  const int picture = Place(WriteText("c.eps", "%!PS-Adobe-3.0 EPSF-3.0\n"
                                                "%%BoundingBox: 0 0 20 10\n%%EOF\n"));
  ASSERT_GE(picture, 0);
  // Three points as vertical and horizontal pairs: the origin (0, 0), the end of the first axis
  // (100, 0) and the end of the second (0, 100).
  const int frame[6] = {0, 0, 100, 0, 0, 100};
  const uint16_t placed = painewepsf(mJob, 0, static_cast<uint16_t>(picture), frame, 0, kOpaque,
                                     Normal, kNoSoftMask, 0, 0);
  QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
  path->setPaint(placed);
  QorDB::setObjectCreator(path, new crefil(mJob));
  // Moves the creator's origin to (1000, 2000) without scaling or turning, so these two numbers
  // can be recognised in the expected points below.
  path->setCreatorTransformation(1000, 2000, 1.0, 0.0, 0.0, 1.0);

  // A turn of 4 is out of range: the result is 0 and the path keeps the paint it had.
  EXPECT_EQ(centerPicture(mJob, path, picture, 0, 4, false), 0);
  EXPECT_EQ(path->getPaint(), placed);
  int top = 0, bottom = 0, left = 0, right = 0;
  picboxdefault(mJob, picture, 0, 1.0, &top, &bottom, &left, &right);
  // The shift that brings the middle of the picture's box to the origin. The sum is negated before
  // the division, which truncates toward zero: edges adding up to 10 give -5, and edges adding up
  // to 5 give -2.
  const int dv = -(top + bottom) / 2;
  const int dh = -(left + right) / 2;
  struct Turn {
    int rotation;
    int p0v, p0h, p1v, p1h, p2v, p2h;
  };
  // Each axis is 10000 long. Turn 0 adds the shift (dv, dh) to the origin. Turn 1 sends a vector
  // (v, h) to (h, -v), so the shift becomes (dh, -dv) and the first axis (10000, 0) becomes (0,
  // -10000), giving 2000 - 10000 = -8000. Turn 2 negates both parts, giving 1000 - 10000 = -9000.
  const Turn turns[] = {
      {0, 1000 + dv, 2000 + dh, 11000 + dv, 2000 + dh, 1000 + dv, 12000 + dh},
      {1, 1000 + dh, 2000 - dv, 1000 + dh, -8000 - dv, 11000 + dh, 2000 - dv},
      {2, 1000 - dv, 2000 - dh, -9000 - dv, 2000 - dh, 1000 - dv, -8000 - dh},
  };
  for (const Turn& t : turns) {
    const int paint = centerPicture(mJob, path, picture, 0, t.rotation, false);
    // centerPicture returns a paint number, not a picture number, so the record is looked up in
    // the job's paint table.
    const paityp* record = paipoi(mJob, static_cast<uint16_t>(paint));
    ASSERT_NE(record, nullptr) << t.rotation;
    EXPECT_EQ(record->fla, kPaintPlaced);
    EXPECT_EQ(record->ref, picture);
    const std::vector<int> geometry(record->mat, record->mat + 6);
    EXPECT_EQ(geometry, (std::vector<int>{t.p0v, t.p0h, t.p1v, t.p1h, t.p2v, t.p2h}))
        << t.rotation;
  }
  // Removed while the job is still open, since the path's creator was made with that job.
  QorDB::objrem(path);
}

// A raster file placed as a paint, and a placed raster paint turned into a
// mapped image of its file.
TEST_F(PictureTypesTest, RasterFilesPlacedAsPaintsAndMapped) {
  const std::string tiff = Write("grey.tif", RasterFixtureTiff(8, 6, 1, 0, 72));
  // The axes are 10000 and 20000 long on purpose: with equal lengths, swapped axes would go
  // unnoticed.
  const int geometry[6] = {100, 200, 10100, 200, 100, 20200};
  const uint16_t paint = paigettif(mJob, Ref(tiff), geometry, 7);
  const paityp* record = paipoi(mJob, paint);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->fla, kPaintPlaced);
  EXPECT_TRUE(picistif(record->ref));
  EXPECT_EQ(std::vector<int>(record->mat, record->mat + 6),
            std::vector<int>(geometry, geometry + 6));
  EXPECT_EQ(record->scr, 7);
  EXPECT_EQ(record->opa, kOpaque);
  EXPECT_EQ(record->reg, 0);
  uint8_t inks[64];
  sepsetdefink(mJob, inks);
  // A raster paint placed from a file gets the job's default inks, compared here over all 64
  // entries of the separation.
  EXPECT_EQ(std::vector<uint8_t>(colsep(mJob, record->col), colsep(mJob, record->col) + 64),
            std::vector<uint8_t>(inks, inks + 64));

  std::vector<std::string> traces;
  // The sink writes into the local traces vector, so the previous one has to be put back before
  // that vector goes out of scope.
  const QorSys::DebugSink previous =
      QorSys::SetDebugSink([&](std::string_view line) { traces.emplace_back(line); });
  const std::string missing = (mFolder / "missing.tif").string();
  // A file that cannot be opened gives paint 0 and a debug line with its path, rather than a paint
  // without a picture.
  EXPECT_EQ(paigettif(mJob, Ref(missing), geometry, 0), 0);
  QorSys::SetDebugSink(previous);
  EXPECT_NE(std::find(traces.begin(), traces.end(), "Cannot open tif/jpeg file " + missing),
            traces.end());

  // Kept in an int because -1 means refusal; stored as a 16-bit paint number it would turn into
  // 65535. The mapped paint is a record of its own that takes over the geometry and the screen
  // value 7.
  const int mapped = paimapset(mJob, paint);
  ASSERT_GT(mapped, 0);
  const paityp* map = paipoi(mJob, static_cast<uint16_t>(mapped));
  EXPECT_EQ(map->fla, kPaintMapped);
  EXPECT_EQ(std::vector<int>(map->mat, map->mat + 6), std::vector<int>(geometry, geometry + 6));
  EXPECT_EQ(map->scr, 7);
  const int eps = Place(WriteText("m.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n"));
  ASSERT_GE(eps, 0);
  // Uses the same geometry as the raster paint, so the refusal below depends on the picture being
  // an EPS and not on how it is placed.
  const uint16_t placedEps = painewepsf(mJob, 0, static_cast<uint16_t>(eps), geometry, 0, kOpaque,
                                        Normal, kNoSoftMask, 0, 0);
  EXPECT_EQ(paimapset(mJob, placedEps), -1);
  EXPECT_EQ(paimapset(mJob, 1), -1) << "a flat paint";
}

}  // namespace
