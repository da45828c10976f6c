// Gradations: insertion, step conversion, shape classes and the gradation
// record of the job file.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/job/job_file.h>
#include <kernel/job/object_records_services.h>
#include <kernel/paint/gradations.h>
#include <kernel/separation/separation_file_services.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <sysio/sysio.h>

#include <filesystem>

namespace {

using namespace PaintTest;
using TestSupport::Bytes;

// Tests get their shapes from Shape(), which remembers them. At teardown the job's gradation list
// decides who frees each one: a shape that a record points at stays with the list, the others are
// freed here.
class GradationTest : public PaintJobTest {
 protected:
  // FreeUntaken() looks through the job's gradation list, so it has to run before the base class
  // takes down the job. degreaexi() comes first so that a test that stopped in the middle of
  // reading leaves no reading state behind.
  void TearDown() override {
    degreaexi();
    FreeUntaken();
    PaintJobTest::TearDown();
    if (!mFolder.empty()) std::filesystem::remove_all(mFolder);
  }
  GradationList& List() { return *GetGradationList(mJob); }

  // A shape the list may take: registered in `mShapes` so that the test
  // frees those the list did not take.
  QorDB::Object* Shape(int size = 100) {
    QorDB::Object* shape = Box(0, 0, size, size);
    mShapes.push_back(shape);
    return shape;
  }
  // Ownership is decided by pointer, not by equal geometry: an equal shape at another address does
  // not count as taken. Freeing a shape that a record still points at would leave that record
  // dangling. Clearing mShapes keeps a second call from freeing the same shapes again.
  void FreeUntaken() {
    for (QorDB::Object* s : mShapes) {
      bool taken = false;
      for (std::size_t i = 0; i < List().size(); ++i) taken |= List().GetGradation(i)->shape == s;
      if (!taken) QorDB::objrem(s);
    }
    mShapes.clear();
  }

  // Stays empty in the tests that write no files; the teardown removes the folder only when a
  // derived fixture has set it.
  std::filesystem::path mFolder;
  std::vector<QorDB::Object*> mShapes;
};

TEST_F(GradationTest, InsertFindsEqualRecordsAndLimitsSteps) {
  QorDB::Object* shape = Shape();
  const int pos[11] = {0, -10, -20, -30, -40, -50, -60, -70, -80, -90, -100};
  int mid[11];
  // A midpoint is stored as an offset from its own step towards the next one. Between 0 and -10
  // that gives (-10 - 0) >> 1 = -5, exactly halfway, and midpoints that all lie halfway give
  // midkind 1.
  for (int i = 0; i < 10; ++i) mid[i] = (pos[i + 1] - pos[i]) >> 1;
  const uint16_t col[11] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  TraceRecorder traces;
  // Eleven steps are one more than a record holds: the insertion still succeeds, leaves a trace
  // line and keeps ten.
  const int n = List().insert(shape, 11, pos, mid, col, 0, nullptr, 0);
  ASSERT_GE(n, 0);
  EXPECT_TRUE(traces.Has("deginsert: degmax exceeded"));
  const degtyp& r = *List().GetGradation(n);
  EXPECT_EQ(r.cnt, 10);
  EXPECT_EQ(r.midkind, 1);
  EXPECT_EQ(r.shape, shape);

  // The same steps on an equal shape: the same record; takeShape removes
  // the caller's shape (the sanitizer build checks it is freed once).
  QorDB::Object* equal = QorDB::rec2pat(0, 0, 100, 100);
  EXPECT_EQ(List().insert(equal, 10, pos, mid, col, 1, nullptr, 0), n);
  EXPECT_EQ(List().size(), 1U);

  // One midpoint off halfway: a new record of midpoint kind 2.
  mid[3] += 1;
  const int shifted = List().insert(shape, 10, pos, mid, col, 0, nullptr, 0);
  EXPECT_NE(shifted, n);
  EXPECT_EQ(List().GetGradation(shifted)->midkind, 2);
}

TEST_F(GradationTest, HighlightsMatchOneWayAndAreLimited) {
  QorDB::Object* shape = Shape(200);
  const int pos[2] = {0, -50};
  const int mid[2] = {-25, 0};
  const uint16_t col[2] = {0, 1};
  const deghiltyp highlight{30, 40};
  const int with = degins(mJob, shape, 2, pos, mid, col, 0, &highlight, 0);
  EXPECT_EQ(degins(mJob, shape, 2, pos, mid, col, 0, nullptr, 0), with)
      << "a request without highlight matches a record with one";
  // The reverse direction: a request that names a highlight must not be given a record whose
  // highlight differs, although the shape, steps and colours agree.
  const deghiltyp other{10, 0};
  EXPECT_NE(degins(mJob, shape, 2, pos, mid, col, 0, &other, 0), with);

  // 0.99 of half the width (200) is 99: (300, 400) of length 500 shrinks.
  const deghiltyp far{300, 400};
  const int limited = degins(mJob, shape, 2, pos, mid, col, 0, &far, 0);
  // The limit scales both coordinates by 99 / 500 = 0.198: 300 becomes 59.4 and 400 becomes 79.2,
  // stored as 59 and 79.
  EXPECT_EQ(List().GetGradation(limited)->hil, (deghiltyp{59, 79}));
}

TEST_F(GradationTest, StepConversionReversesAndKeepsTheUnpaintedMask) {
  QorDB::Object* shape = Shape();
  // The steps are given from -100 up to 0, while the record runs from 0 downwards, so the
  // conversion has to reverse positions, midpoints and colours together. Each midpoint must also
  // be measured from the other end of its interval.
  const int pos[3] = {-100, -50, 0};
  const int mid[3] = {10, 25, 0};
  uint8_t values[3][64];
  for (auto& v : values) std::fill(v, v + 64, 255);
  values[0][mCyan] = 10;
  values[1][mCyan] = 50;
  values[1][mBlack] = 70;  // not painted in the first step: stays so
  values[2][mCyan] = 254;  // unset: 0 %
  const int n = degnew(mJob, shape, 3, pos, mid, values, 0, nullptr, 0);
  ASSERT_GE(n, 0);
  const degtyp& r = *List().GetGradation(n);
  EXPECT_EQ(std::vector<int>(r.pos, r.pos + 3), (std::vector<int>{0, -50, -100}));
  // The input midpoint 10 belongs to the step at -100 and so lies at -90. In the record the same
  // interval starts at -50, and from there -90 is an offset of -40. Likewise 25 from -50 lies at
  // -25, which is -25 from the step at 0.
  EXPECT_EQ(r.mid[1], -40) << "10 + (-100) - (-50)";
  EXPECT_EQ(r.mid[0], -25) << "25 + (-50) - 0";
  // The colours follow the reversed positions: input step 0 is now r.col[2]. The cyan of 254 in
  // the last input step arrives as 0 in r.col[0].
  EXPECT_EQ(Seps(mJob, r.col[2])[mCyan], 10);
  EXPECT_EQ(Seps(mJob, r.col[1])[mCyan], 50);
  EXPECT_EQ(Seps(mJob, r.col[0])[mCyan], 0);
  // Black is 255 in the first input step, so its 70 in the second step is dropped: the first step
  // decides which separations the gradation paints.
  EXPECT_EQ(Seps(mJob, r.col[1])[mBlack], 255);
}

TEST_F(GradationTest, LineTestAtFourAndFiveUnits) {
  struct Case {
    int gap;
    bool line;
  };
  for (const Case c : {Case{0, true}, Case{4, true}, Case{5, false}, Case{40, false}}) {
    // A box 1000 long and `gap` wide, split over both coordinates.
    const int dv = c.gap / 2, dh = c.gap - c.gap / 2;
    QorDB::Path* path = QorDB::patbeg(0, 0);
    QorDB::patlin(path, dv, dh);
    QorDB::patlin(path, 1000 + dv, dh);
    QorDB::patlin(path, 1000, 0);
    QorDB::patendclo(path);
    QorSys::TemplatePoint<int> e1, e2;
    EXPECT_EQ(GradationLineTest(path, e1, e2), c.line) << c.gap;
    // The shape class has to agree with the line test for the same path, also on both sides of the
    // limit.
    const GradationShape shape(path, nullptr);
    EXPECT_EQ(shape.kind == kShapeLine, c.line) << c.gap;
    if (c.line) {
      // The ends of the line are the middles of the two short sides. For a gap of 4 the corners
      // (0, 0) and (2, 2) give (1, 1), and (1002, 2) and (1000, 0) give (1001, 1).
      EXPECT_EQ(e1, (QorSys::TemplatePoint<int>{dv >> 1, dh >> 1}));
      EXPECT_EQ(e2, (QorSys::TemplatePoint<int>{(2000 + dv) >> 1, dh >> 1}));
    }
    QorDB::objrem(path);
  }
}

TEST_F(GradationTest, EllipseShapesAreCircular) {
  // An ellipse drawn by the ellipse creator around (500, 1000), radii 100 and 200.
  QorDB::Path* ellipse = patell(mJob, 500, 1000, 100, 200);
  // The same curves without the creator are a plain path.
  QorDB::Object* plain = QorDB::objdup(ellipse);
  // The duplicate has the same curves, so the creator is the one thing that differs between the
  // two classifications.
  QorDB::deleteObjectCreator(plain);
  EXPECT_NE(GradationShape(plain, nullptr).kind, kShapeEllipse);
  QorDB::objrem(plain);
  EXPECT_EQ(GradationShape(ellipse, nullptr).kind, kShapeEllipse);
  const deghiltyp highlight{5, 5};
  EXPECT_EQ(GradationShape(ellipse, &highlight).kind, kShapeEllipseHighlight);
  QorDB::objrem(ellipse);
}

TEST_F(GradationTest, AllTransparentAndSprout) {
  QorDB::Object* shape = Shape();
  const int pos[2] = {0, -50};
  const int mid[2] = {-25, 0};
  uint8_t values[2][64];
  for (auto& v : values) std::fill(v, v + 64, 255);
  // With 255 in all slots neither step paints a separation, which is what degisalltra() must
  // recognise through the paint that refers to this gradation.
  const int clear = degnew(mJob, shape, 2, pos, mid, values, 1, nullptr, 0);
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t paint =
      painewdeg(mJob, 0, static_cast<uint16_t>(clear), geometry, kOpaque, Normal, kNoSoftMask, 0);
  EXPECT_TRUE(degisalltra(mJob, paint));
  EXPECT_FALSE(degisalltra(nullptr, paint));
  EXPECT_FALSE(degisalltra(mJob, 0));

  values[0][mCyan] = 0;
  values[1][mCyan] = 0;
  values[0][mBlack] = 0;
  values[1][mBlack] = 40;
  const int some = degnew(mJob, shape, 2, pos, mid, values, 1, nullptr, 0);
  // Cyan is 0 in both steps and becomes 255, not painted. Black is 0 in the first step but 40 in
  // the second, so it counts as used and keeps its 0: a separation is dropped for the whole
  // gradation or not at all.
  const int sprouted = degsprout(mJob, List().GetGradation(some));
  const degtyp& r = *List().GetGradation(sprouted);
  EXPECT_EQ(Seps(mJob, r.col[0])[mCyan], 255);
  EXPECT_EQ(Seps(mJob, r.col[1])[mBlack], 40);
  EXPECT_EQ(Seps(mJob, r.col[0])[mBlack], 0);
  EXPECT_EQ(r.shape, List().GetGradation(some)->shape) << "derived records share the shape";
}

TEST_F(GradationTest, MergeTakesTheSecondGradationsPaintedValues) {
  QorDB::Object* shape = Shape();
  const int pos[3] = {0, -50, -100};
  const int mid[3] = {-25, -25, 0};
  uint8_t values[3][64];
  for (auto& v : values) std::fill(v, v + 64, 255);
  for (auto& v : values) v[mCyan] = 10;
  const int a = degnew(mJob, shape, 3, pos, mid, values, 1, nullptr, 0);
  for (auto& v : values) {
    v[mCyan] = 255;
    v[mBlack] = 60;
  }
  // The second gradation has fewer steps: its last step stands in.
  const int b = degnew(mJob, shape, 2, pos, mid, values, 1, nullptr, 0);
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  // Both paint records are copied by value, so creating the second paint cannot change what pa
  // holds.
  const paityp pa = *paipoi(mJob, painewdeg(mJob, 0, static_cast<uint16_t>(a), geometry, kOpaque,
                                            Normal, kNoSoftMask, 0));
  const paityp pb = *paipoi(mJob, painewdeg(mJob, 0, static_cast<uint16_t>(b), geometry, kOpaque,
                                            Normal, kNoSoftMask, 0));
  const int merged = degmerge(mJob, &pa, &pb);
  ASSERT_GE(merged, 0);
  const degtyp& r = *List().GetGradation(merged);
  EXPECT_EQ(r.cnt, 3);
  // Step 2 has no counterpart in the second gradation and still gets black 60, from that
  // gradation's step at -50. Cyan is 255 there, so the 10 of the first gradation remains.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Seps(mJob, r.col[i])[mCyan], 10) << i;
    EXPECT_EQ(Seps(mJob, r.col[i])[mBlack], 60) << i;
  }
}

TEST_F(GradationTest, CopyOfTheListOwnsItsRecords) {
  QorDB::Object* shape = Shape();
  const int pos[2] = {0, -50};
  const int mid[2] = {-25, 0};
  const uint16_t col[2] = {0, 1};
  List().insert(shape, 2, pos, mid, col, 0, nullptr, 0);
  const uint16_t other[2] = {1, 0};
  List().insert(shape, 2, pos, mid, other, 0, nullptr, 0);
  GradationList copy(List());
  ASSERT_EQ(copy.size(), 2U);
  EXPECT_NE(copy.GetGradation(0)->shape, shape);
  // Two records that shared a shape must share one duplicate in the copy as well. The copy is
  // destroyed while the job's list lives on, so a shape common to both lists would be freed twice.
  EXPECT_EQ(copy.GetGradation(0)->shape, copy.GetGradation(1)->shape);
  EXPECT_TRUE(QorDB::objequal(copy.GetGradation(0)->shape, shape));
}

// ---- The record in the job file ----

class GradationRecordTest : public GradationTest {
 protected:
  void SetUp() override {
    GradationTest::SetUp();
    mFolder = TestJobFile::TempFolder();
    // The file's separations are the job's output order.
    initSeperationMap(mJob);
    sepmapnum = orderFreeJob(mJob);
    const int32_t* order = jobSeparationMap(mJob);
    for (int i = 0; i < sepmapnum; ++i) sepmap[i] = static_cast<int8_t>(order[i]);
    SetReadVersion(20);
  }
  void TearDown() override {
    // StepBytes() and the record services work with this count, which is not a member of the
    // fixture; it is put back to 0 so that no later test sees the mapping of this job.
    sepmapnum = 0;
    GradationTest::TearDown();
  }

  // Reads records from `bytes`: the gradation numbers read, then the 32-bit
  // value that follows them (a sentinel showing where reading stopped).
  std::vector<int> Read(const std::vector<uint8_t>& bytes, int records, int version,
                        int32_t* sentinel) {
    const auto path = mFolder / "records.bin";
    TestJobFile::WriteBytes(path, bytes);
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    std::vector<int> numbers;
    // One degreaini() and degreaexi() pair encloses all records of a file, because a later record
    // may refer to a shape read by an earlier one.
    degreaini();
    for (int i = 0; i < records; ++i)
      numbers.push_back(degrea(mJob, &file, version, nullptr, false));
    *sentinel = QorSys::FilRead32(&file);
    degreaexi();
    file.Close();
    return numbers;
  }

  // The object record of a 100 x 100 box, as the object writer writes it.
  std::vector<uint8_t> ShapeRecordBytes() {
    const auto path = mFolder / "shape.bin";
    QorDB::Path* box = Box(0, 0, 100, 100);
    {
      QorSys::fil file;
      QorSys::filerrrec record;
      EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
      wriobj(mJob, &file, box, 0, 0, 20, nullptr);
      EXPECT_EQ(file.Close(), 0);
    }
    QorDB::objrem(box);
    return TestJobFile::ReadBytes(path);
  }

  // One step is a 32-bit position followed by one byte for each separation in the map, so its
  // length depends on sepmapnum as set in SetUp().
  Bytes StepBytes(int position, int value) {
    Bytes b;
    b.i32(position);
    for (int i = 0; i < sepmapnum; ++i) b.u8(value);
    return b;
  }
};

TEST_F(GradationRecordTest, RoundTripWritesASharedShapeOnce) {
  QorDB::Object* shape = Shape(300);
  const int pos[3] = {0, -40, -100};
  // The first midpoint is halfway, -20 of -40. The second would be halfway at -30, so -25 forces
  // the explicit midpoints that the first written byte must announce.
  const int mid[3] = {-20, -25, 0};
  const uint16_t col[3] = {0, 1, 0};
  const deghiltyp highlight{7, -9};
  const int a = List().insert(shape, 3, pos, mid, col, 0, &highlight, 1);
  const uint16_t other[3] = {1, 1, 0};
  // This request has no highlight and could match the record above; the different first colour is
  // what makes it a second record on the same shape.
  const int b = List().insert(shape, 3, pos, mid, other, 0, nullptr, 0);

  const auto path = mFolder / "written.bin";
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    degwriini();
    degwri(&file, List().GetGradation(a), mJob, 0, 20);
    degwri(&file, List().GetGradation(b), mJob, 0, 20);
    degwriexi();
    QorSys::FilWrite32(&file, 0x5E5E5E5E);
    ASSERT_EQ(file.Close(), 0);
  }
  const std::vector<uint8_t> bytes = TestJobFile::ReadBytes(path);
  EXPECT_EQ(bytes[0], 2) << "explicit midpoints";
  EXPECT_EQ(bytes[1] | bytes[2] | bytes[3] | bytes[4], 0) << "the shape follows";

  jobstr* read = jobnew(false);
  ASSERT_NE(read, nullptr);
  // Read() works on mJob, so the new job takes its place for the call. It is swapped back before
  // the next assertion that can leave the test, so that the teardown meets the fixture's own job.
  std::swap(read, mJob);
  int32_t sentinel = 0;
  const std::vector<int> numbers = Read(bytes, 2, 20, &sentinel);
  std::swap(read, mJob);
  EXPECT_EQ(sentinel, 0x5E5E5E5E);
  ASSERT_EQ(numbers.size(), 2U);
  const GradationList& list = *GetGradationList(read);
  ASSERT_EQ(list.size(), 2U);
  const degtyp& ra = *list.GetGradation(numbers[0]);
  const degtyp& rb = *list.GetGradation(numbers[1]);
  EXPECT_EQ(ra.shape, rb.shape) << "the second record refers to the first shape";
  EXPECT_EQ(std::vector<int>(ra.pos, ra.pos + 3), (std::vector<int>{0, -40, -100}));
  EXPECT_EQ(std::vector<int>(ra.mid, ra.mid + 2), (std::vector<int>{-20, -25}));
  EXPECT_EQ(ra.hil, highlight);
  EXPECT_EQ(ra.interp, 1);
  EXPECT_EQ(rb.midkind, 2);
  // Colour numbers belong to their job, so the values behind them are compared: colour 1 was
  // written as 100 % and must be read as 100 %.
  EXPECT_EQ(Seps(read, ra.col[1])[mCyan], 100);
  EXPECT_EQ(Seps(read, rb.col[0])[mCyan], 100);
  EXPECT_EQ(ra.shape->getPaint(), 2);
}

TEST_F(GradationRecordTest, DamagedAndOddRecords) {
  const int kind1 = 1;
  struct Case {
    const char* what;
    std::function<Bytes()> record;
    int version;
    int expectCount;  // -1: no gradation
    std::vector<int> positions;
  };
  const std::vector<uint8_t> shapeBytes = ShapeRecordBytes();
  auto shapeRecord = [&] {
    Bytes b;
    b.append(shapeBytes);
    return b;
  };
  // Builds a record as the reader expects it: midpoint kind, a 32-bit 0 meaning that the shape
  // follows, the shape, the step count and the steps. From version 16 on an extension closes the
  // record.
  auto withSteps = [&](std::vector<int> positions, int count, int version) {
    Bytes b;
    b.u8(kind1).i32(0).append(shapeRecord().data()).u16(count);
    for (int p : positions) b.append(StepBytes(p, 50).data());
    if (version >= 16) b.u16(12).i32(0).i32(0).i32(0);
    return b;
  };
  std::vector<int> twelve;
  // The positions run from 0 to -110; the last two, -100 and -110, are read but not kept.
  for (int i = 0; i < 12; ++i) twelve.push_back(-10 * i);
  const std::vector<Case> cases = {
      {"twelve steps: all read, ten kept",
       [&] { return withSteps(twelve, 12, 20); },
       20,
       10,
       {0, -10, -20, -30, -40, -50, -60, -70, -80, -90}},
      {"steps at 0, 2 and 50 keep two",
       [&] {
         // The step at 0 has a neighbour only 2 units away and is given up; the step at 2 stays.
         return withSteps({0, 2, 50}, 3, 20);
       },
       20,
       2,
       {2, 50}},
      {"version 15 has no extension",
       [&] {
         return withSteps({0, -50}, 2, 15);
       },
       15,
       2,
       {0, -50}},
      {"dangling shape reference",
       [&] {
         // Refers to shape 3 although no shape has been read. The steps and the extension still
         // follow, and the reader has to consume them before it answers -1, or the next record
         // would start in the wrong place.
         Bytes b;
         b.u8(kind1).i32(3).u16(2);
         b.append(StepBytes(0, 10).data()).append(StepBytes(-50, 20).data());
         b.u16(12).i32(0).i32(0).i32(0);
         return b;
       },
       20,
       -1,
       {}},
      {"no steps", [&] { return withSteps({}, 0, 20); }, 20, -1, {}},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.record();
    bytes.i32(0x5E5E5E5E);
    int32_t sentinel = 0;
    TraceRecorder traces;
    const int number = Read(bytes.data(), 1, c.version, &sentinel)[0];
    EXPECT_EQ(sentinel, 0x5E5E5E5E) << c.what << ": the record is read to its end";
    if (c.expectCount < 0) {
      EXPECT_EQ(number, -1) << c.what;
      continue;
    }
    ASSERT_GE(number, 0) << c.what;
    const degtyp& r = *List().GetGradation(number);
    EXPECT_EQ(r.cnt, c.expectCount) << c.what;
    // The file runs from the innermost step out; the record the other way.
    std::vector<int> stored(r.pos, r.pos + r.cnt);
    std::reverse(stored.begin(), stored.end());
    EXPECT_EQ(stored, c.positions) << c.what;
    // Holds for the zeros in the extension as well as for version 15, which has none.
    EXPECT_EQ(r.hil, (deghiltyp{})) << c.what;
  }
}

}  // namespace
