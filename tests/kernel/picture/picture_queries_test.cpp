// Picture queries on a job: the neutral answers of the unknown picture and
// of numbers without a record, the page-box fallbacks, the table bounds and
// the base-record queries.
#include <kernel/picture/picture_queries.h>

#include "kernel/picture/picture_tables_p.h"

#include <kernel/edit/transform_options.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_record.h>
#include <kernel/picture/pixel_draw.h>

#include <objectdb/units.h>
#include <sysio/filref.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

class PictureQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
  }
  int Add(PictureKind kind, std::unique_ptr<picturetyp> record = nullptr) {
    // Without a record of its own the picture gets a default one. The result is the picture
    // number, or -1 once the kind's table is full.
    return AddPictureRecord(mJob, kind,
                            record ? std::move(record) : std::make_unique<picturetyp>());
  }
  jobstr* mJob = nullptr;
};

// Every query answers the neutral values for the unknown numbers and for
// numbers whose index has no record (numbers come from files).
TEST_F(PictureQueriesTest, NumbersWithoutARecordAnswerNeutrally) {
  // 65535 and -1 are the unknown picture. The others are one index in each range: EPS, raster,
  // foreign, PDF and job. Nothing has been added to the job, so none of them has a record.
  for (int n : {65535, -1, 5, 10001, 30002, 40003, 50004}) {
    SCOPED_TRACE(n);
    // Starting at 7 shows that the query writes its outputs: values left untouched would not
    // compare equal to 0.
    int height = 7, width = 7;
    picsiz(mJob, n, 1.0, &height, &width);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(width, 0);
    picsiz(mJob, n, 2, 1.0, &height, &width);
    EXPECT_EQ(height, 0);
    int top = 7, bottom = 7, left = 7, right = 7;
    picboxdefault(mJob, n, 4, 1.0, &top, &bottom, &left, &right);
    EXPECT_EQ(top + bottom + left + right, 0);
    uint8_t r = 0, g = 0, b = 0;
    picgetdefaultcolor(mJob, n, &r, &g, &b);
    // The neutral default colour is white, and the variables start at 0, so the query must set
    // them.
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(picnam(mJob, n), "");
    EXPECT_EQ(picrip(mJob, n), 0);
    EXPECT_EQ(picripmem(mJob, n), 0);
    EXPECT_EQ(picsepuse(mJob, n, 0), 0);
    EXPECT_EQ(pichasseppix(mJob, n), 0);
    EXPECT_EQ(picfilref(mJob, n), nullptr);
    EXPECT_FALSE(picfound(mJob, n));
    EXPECT_EQ(picPreview(mJob, n), nullptr);
    // Neutral does not always mean zero: here it is -1000, and for the compression -1.
    EXPECT_EQ(piccol(mJob, n, nullptr), -1000);
    EXPECT_EQ(picCompression(mJob, n), -1);
    EXPECT_EQ(picGetNestedParameters(mJob, n), nullptr);
    EXPECT_EQ(picGetJobTicket(mJob, n), nullptr);
    EXPECT_FALSE(picSetSizeIfNotFound(mJob, n, 10, 10));
    EXPECT_FALSE(picisjpeg(mJob, n));
    int numerator = 7, denominator = 7;
    picres(mJob, n, &numerator, &denominator);
    EXPECT_EQ(numerator, 0);
    EXPECT_EQ(denominator, 0);
    picsetdefaultcolor(mJob, n, 1, 2, 3);             // does nothing
    picPreviewSet(mJob, QorSys::drapixall(2, 2), n);  // frees the preview
  }
  // By range -5 counts as EPS, but a negative index has no record, so the page is 0.
  EXPECT_EQ(pictureGetPage(mJob, -5), 0);
}

TEST_F(PictureQueriesTest, KindsAnswerTheirFixedValues) {
  const int eps = Add(PictureKind::kEps);
  const int pdf = Add(PictureKind::kPdf);
  const int art = Add(PictureKind::kJob);
  const int xfo = Add(PictureKind::kForeign);
  // The tables are empty, so the first record of each kind takes index 0 and its number is the
  // base of the kind's range.
  EXPECT_EQ(eps, 0);
  EXPECT_EQ(pdf, 40000);
  EXPECT_EQ(art, 50000);
  EXPECT_EQ(xfo, 30000);
  EXPECT_EQ(picrip(mJob, eps), 3);
  EXPECT_EQ(picrip(mJob, pdf), 1);
  EXPECT_EQ(picripmem(mJob, pdf), 1);
  EXPECT_EQ(picripmem(mJob, eps), 0);
  int numerator = 0, denominator = 0;
  picres(mJob, pdf, &numerator, &denominator);
  EXPECT_EQ(numerator, QorDB::getppi());
  EXPECT_EQ(denominator, 1);
  // The numerator still holds the PDF's value from above, so a 0 here shows that it was written.
  picres(mJob, eps, &numerator, &denominator);
  EXPECT_EQ(numerator, 0);
  EXPECT_EQ(pichasseppix(mJob, eps), 1);
  EXPECT_EQ(picsepuse(mJob, xfo, 0), 0);
  picsetdefaultcolor(mJob, art, 1, 2, 3);
  uint8_t r = 0, g = 0, b = 0;
  picgetdefaultcolor(mJob, art, &r, &g, &b);
  EXPECT_EQ(r + g + b, 6);
}

// A table never grows past its number range.
TEST_F(PictureQueriesTest, TablesStopAtTheirRange) {
  for (PictureKind kind : {PictureKind::kEps, PictureKind::kJob}) {
    const int capacity = PictureCapacityOf(kind);
    // The pointer is fetched before the table is filled and read again at the end, so adding
    // records must not replace the table object.
    PictureList* table = PictureTableOf(mJob, kind);
    ASSERT_NE(table, nullptr);
    int last = -1;
    for (int i = 0; i < capacity; ++i) last = Add(kind);
    // For job files the range runs from 50000 to 65534, which makes 15535 records. One more would
    // take 65535, the number of the unknown picture.
    EXPECT_EQ(last, PictureBaseOf(kind) + capacity - 1);
    EXPECT_FALSE(pictureIsUnknown(last));
    // The refused record leaves the table as it was; the size is checked next.
    EXPECT_EQ(Add(kind), -1);
    EXPECT_EQ(static_cast<int>(table->records.size()), capacity);
  }
}

// A kind with page boxes, standing in for the kinds whose readers store
// them: boxes as top, bottom, left, right in job units.
class BoxedBranches final : public PictureBranches {
 public:
  BoxedBranches() : PictureBranches(true) {}
  // The plain size, 1000 by 2000 at scale 1. It differs from the boxes used below, so a test can
  // tell which of the two answered.
  void Size(const jobstr*, int, double scale, int* height, int* width) const override {
    *height = static_cast<int>(1000 * scale);
    *width = static_cast<int>(2000 * scale);
  }
  void BoxSize(const jobstr*, int, int box, double, int* height, int* width) const override {
    // Notes each box in the order it was asked for, so that tests can check the fallback chain and
    // not just its result.
    asked.push_back(box);
    // A negative top marks the box as absent, and both sizes become -1. Otherwise {0, 300, 0, 400}
    // gives height 300 and width 400.
    const auto& b = boxes[static_cast<size_t>(box)];
    *height = b[0] < 0 ? -1 : b[1] - b[0];
    *width = b[0] < 0 ? -1 : b[3] - b[2];
  }
  void PageBox(const jobstr*, int, int box, double, int* top, int* bottom, int* left,
               int* right) const override {
    asked.push_back(box);
    // Hands out the four values unchanged, negative ones included, so the caller decides whether a
    // box counts as absent.
    const auto& b = boxes[static_cast<size_t>(box)];
    *top = b[0];
    *bottom = b[1];
    *left = b[2];
    *right = b[3];
  }
  std::array<std::array<int, 4>, 5> boxes{};
  // Mutable because the overridden methods are const.
  mutable std::vector<int> asked;
};

class PageBoxFallbackTest : public PictureQueriesTest {
 protected:
  void SetUp() override {
    PictureQueriesTest::SetUp();
    // Every box starts as absent; each test fills in just those it needs.
    for (auto& box : mBranches.boxes) box = {-1, -1, -1, -1};
    // The branches are registered for the kind and not for the job, so the replaced ones are
    // remembered and put back in TearDown. Left in place, the pointer would outlive mBranches.
    mPrevious = SetPictureBranches(PictureKind::kPdf, &mBranches);
    mPicture = Add(PictureKind::kPdf);
  }
  void TearDown() override {
    SetPictureBranches(PictureKind::kPdf, mPrevious);
    PictureQueriesTest::TearDown();
  }
  BoxedBranches mBranches;
  const PictureBranches* mPrevious = nullptr;
  int mPicture = -1;
};

TEST_F(PageBoxFallbackTest, SizeOfTrimBoxWithOnlyAMediaBoxTriesFourOneZero) {
  mBranches.boxes[0] = {0, 300, 0, 400};
  int height = 0, width = 0;
  // The return value is the box that answered. Box 4 is absent, then box 1, and box 0 supplies the
  // size.
  EXPECT_EQ(picsizdefault(mJob, mPicture, 4, 1.0, &height, &width), 0);
  EXPECT_EQ(mBranches.asked, (std::vector<int>{4, 1, 0}));
  EXPECT_EQ(height, 300);
  EXPECT_EQ(width, 400);
}

TEST_F(PageBoxFallbackTest, BoxWithoutAnyPageBoxIsThePlainSize) {
  int top = 9, bottom = 9, left = 9, right = 9;
  // The result is 0 here too, although box 0 is absent. The sides then come from the plain size,
  // with the top left corner at 0.
  EXPECT_EQ(picboxdefault(mJob, mPicture, 2, 1.0, &top, &bottom, &left, &right), 0);
  EXPECT_EQ(mBranches.asked, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 1000);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 2000);
}

TEST_F(PageBoxFallbackTest, BoxStopsAtTheFirstPresentBoxOrAPartlyAbsentOne) {
  mBranches.boxes[1] = {10, 20, 30, 40};
  int top = 0, bottom = 0, left = 0, right = 0;
  // Box 3 is absent, so the chain moves on to box 1 and stops there without reaching box 0.
  EXPECT_EQ(picboxdefault(mJob, mPicture, 3, 1.0, &top, &bottom, &left, &right), 1);
  EXPECT_EQ(bottom, 20);
  // One side that is not negative is enough to stop the chain: box 4 is returned as it is,
  // although box 1 is complete.
  mBranches.boxes[4] = {-1, 5, -1, -1};
  EXPECT_EQ(picboxdefault(mJob, mPicture, 4, 1.0, &top, &bottom, &left, &right), 4);
  EXPECT_EQ(bottom, 5);
}

TEST_F(PageBoxFallbackTest, PlacedJobFilesTakeTheirOriginFromTheTrimBoxChain) {
  // Job files now use the same boxes as the PDF kind. Boxes 4 and 0 stay absent, so the origin can
  // come just from box 1: top 10, left 30.
  const PictureBranches* previous = SetPictureBranches(PictureKind::kJob, &mBranches);
  const int art = Add(PictureKind::kJob);
  mBranches.boxes[1] = {10, 20, 30, 40};
  int v = 0, h = 0;
  picorigin(mJob, art, &v, &h);
  EXPECT_EQ(v, 10);
  EXPECT_EQ(h, 30);
  int top = 0, bottom = 0, left = 0, right = 0;
  getPictureBoundingBoxForJDF(mJob, 99, art, 1.0, &top, &bottom, &left, &right);
  EXPECT_EQ(top, 10);
  EXPECT_EQ(right, 40);
  // The PDF picture has the same boxes but answers 0, 0, so the box chain sets the origin for job
  // files and not for this kind.
  picorigin(mJob, mPicture, &v, &h);
  EXPECT_EQ(v + h, 0) << "the PDF kind's own origin";
  // TearDown restores the PDF kind alone, so this one has to be put back here.
  SetPictureBranches(PictureKind::kJob, previous);
}

// A placed paint flipped within its picture: the offset is the third point
// minus the first, scaled by the picture's width (2000 job units here).
TEST_F(PageBoxFallbackTest, PlacedPaintFlipsWithinThePictureWidth) {
  // Three points as pairs: (0, 0), (100, 0) and (0, 200).
  const int geometry[6] = {0, 0, 100, 0, 0, 200};
  const uint16_t paint = painewepsf(mJob, 0, static_cast<uint16_t>(mPicture), geometry, 0, kOpaque,
                                    Normal, kNoSoftMask, 0, 0);
  TransformOptions flip(false);
  // This flag is the sole difference between the two calls of pailintra. The second one, without
  // it, must return the geometry unchanged.
  flip.flags[7] = 1;
  const uint16_t flipped = pailintra(mJob, paint, 0, 0, 0, 0, 1, 0, 0, 1, flip);
  const paityp* record = paipoi(mJob, flipped);
  ASSERT_NE(record, nullptr);
  // The flip adds an offset of 40 to the second coordinate and reverses the third point's distance
  // of 200: 0 becomes 40 for the first two points, and the third becomes 40 - 200 = -160.
  EXPECT_EQ(std::vector<int>(record->mat, record->mat + 6),
            (std::vector<int>{0, 40, 100, 40, 0, -160}));
  const uint16_t plain = pailintra(mJob, paint, 0, 0, 0, 0, 1, 0, 0, 1, TransformOptions(false));
  EXPECT_EQ(std::vector<int>(paipoi(mJob, plain)->mat, paipoi(mJob, plain)->mat + 6),
            (std::vector<int>(geometry, geometry + 6)));
}

TEST_F(PictureQueriesTest, FoundIsAskedOnceAndKept) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("picture_found_" + std::to_string(::getpid()));
  // The temporary stream closes at the end of the statement, so the file exists before the first
  // query.
  std::ofstream(path) << "x";
  auto record = std::make_unique<picturetyp>();
  record->fileRef.SetPath(path.string());
  const int n = Add(PictureKind::kRaster, std::move(record));
  EXPECT_TRUE(picfound(mJob, n));
  std::filesystem::remove(path);
  EXPECT_TRUE(picfound(mJob, n)) << "the first answer is kept";
  // The kept answer still says found, so no size is set although the file is gone by now.
  EXPECT_FALSE(picSetSizeIfNotFound(mJob, n, 10, 10));
  // picnam gives the file name without its folder, and it needs no file on disk.
  EXPECT_EQ(picnam(mJob, n), path.filename().string());
}

TEST_F(PictureQueriesTest, JpegFilesAreToldByTheirFirstBytes) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("picture_jpeg_" + std::to_string(::getpid()));
  {
    // The inner block closes the stream, so all bytes are on disk before a query opens the file.
    std::ofstream out(path, std::ios::binary);
    // FF D8 FF opens a JPEG file. The path has no extension, so just the content can identify it.
    const char bytes[] = {'\xFF', '\xD8', '\xFF', '\xE0', 0, 16, 'J', 'F', 'I', 'F', 0};
    out.write(bytes, sizeof bytes);
    out << std::string(1024, '\0');
  }
  auto raster = std::make_unique<picturetyp>();
  raster->fileRef.SetPath(path.string());
  // The copy has to be made before raster is moved into the job below. Both records name the same
  // file, so the kind is the only difference between them.
  auto eps = std::make_unique<picturetyp>(*raster);
  const int r = Add(PictureKind::kRaster, std::move(raster));
  const int e = Add(PictureKind::kEps, std::move(eps));
  EXPECT_TRUE(picisjpeg(mJob, r));
  EXPECT_TRUE(picrefisjpeg(mJob, r));
  EXPECT_TRUE(picisjpeg(mJob, e));
  EXPECT_FALSE(picrefisjpeg(mJob, e)) << "only raster numbers";
  std::filesystem::remove(path);
}

TEST_F(PictureQueriesTest, InvalidationMarksEpsPdfAndJobRecords) {
  const int eps = Add(PictureKind::kEps);
  const int pdf = Add(PictureKind::kPdf);
  const int art = Add(PictureKind::kJob);
  TivaneLib::InvalidatePlacedPictures(mJob);
  // Invalidation sets a flag on the records but does not remove them, so the picture numbers stay
  // valid.
  EXPECT_TRUE(picGetRecord(mJob, eps)->invalid);
  EXPECT_TRUE(picGetRecord(mJob, pdf)->invalid);
  EXPECT_TRUE(picGetRecord(mJob, art)->invalid);
}

TEST_F(PictureQueriesTest, RevertMakesEmptyTables) {
  Add(PictureKind::kPdf);
  mJob->Revert();
  // After the revert the table is there but empty, and the number 40000 given out before no longer
  // finds a record.
  ASSERT_NE(PictureTableOf(mJob, PictureKind::kPdf), nullptr);
  EXPECT_TRUE(PictureTableOf(mJob, PictureKind::kPdf)->records.empty());
  EXPECT_EQ(picGetRecord(mJob, 40000), nullptr);
}

TEST_F(PictureQueriesTest, UnknownPictureDrawsTheGreyPixel) {
  pixenv env;
  picpixini(mJob, kUnknownPicture, &env, 0, 0, 1, 1, 0, 0, 1, 0, 0);
  // For the composite the unknown picture still has a source, at 100 percent. The separation call
  // below leaves the source null and the percentage 0.
  EXPECT_EQ(env.source, picpixgrey());
  EXPECT_EQ(env.percentage, 100);
  pixenv empty;
  picpixsep(mJob, kUnknownPicture, &empty, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0);
  EXPECT_EQ(empty.source, nullptr);
  EXPECT_EQ(empty.percentage, 0);
}

struct OrderCase {
  bool x, y, path;
  PictureProperties a, b;
  // Both false means that the two are equivalent under the switches.
  bool aFirst, bFirst;
};

TEST(ComparePictureProperties, SwitchesDecideTheOrder) {
  QorSys::filref lower;
  // The paths differ in letter case. By bytes "/JOBS" would sort before "/jobs", yet a.pdf is
  // expected first, so the comparison ignores case.
  lower.SetPath("/jobs/a.pdf");
  QorSys::filref upper;
  upper.SetPath("/JOBS/B.pdf");
  const OrderCase cases[] = {
      {false, false, false, {1, 1, &lower}, {2, 2, &upper}, false, false},
      {true, false, false, {1, 9, &lower}, {2, 0, &upper}, true, false},
      {false, true, false, {1, 9, &lower}, {2, 0, &upper}, false, true},
      {true, true, false, {1, 1, &lower}, {1, 2, &upper}, true, false},
      {false, false, true, {0, 0, &lower}, {0, 0, &upper}, true, false},
      // Without a file reference the path decides nothing: still strict.
      {false, false, true, {0, 0, nullptr}, {0, 0, &upper}, false, false},
  };
  for (const OrderCase& c : cases) {
    // The switches are static members shared by all comparers, so each case sets all three and
    // inherits nothing from the one before.
    ComparePictureProperties::compareXPosition = c.x;
    ComparePictureProperties::compareYPosition = c.y;
    ComparePictureProperties::compareFullPath = c.path;
    const ComparePictureProperties less;
    EXPECT_EQ(less(c.a, c.b), c.aFirst);
    EXPECT_EQ(less(c.b, c.a), c.bFirst);
    // Sorting needs a strict order, in which no element comes before itself.
    EXPECT_FALSE(less(c.a, c.a));
  }
  // Switched off again, since static values would carry over into whatever compares pictures next
  // in this process.
  ComparePictureProperties::compareXPosition = false;
  ComparePictureProperties::compareYPosition = false;
  ComparePictureProperties::compareFullPath = false;
}

}  // namespace
