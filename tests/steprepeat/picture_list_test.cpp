// Picture lists: lengths in millimetres and inches against the formulas,
// an exported list loaded again places every picture where it was, and bad
// lines, headers and units are refused without losing the rest.
#include <steprepeat/picture_list.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>

#include <genlib/message.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/units.h>
#include <syslib/file_spec.h>
#include <syslib/numbers.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include "tests/support/grey_tiff.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The path is built once and kept, and the process id in it keeps two test processes running side
// by side from overwriting or removing each other's files.
std::filesystem::path ListFolder() {
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("steprepeat-list-" + std::to_string(getpid()));
  return folder;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An inch is ppi units and 2540 hundredths of a millimetre, so units equal to ppi must give 2540 /
// 100 = 25.4 in metric and 1 in inches.
TEST(PictureListUnitsTest, LengthsFollowTheUnitFormulas) {
  const int ppi = QorDB::getppi();
  for (int units : {0, 1, 999, 25400, ppi, 3 * ppi + 7, -12345, 123456789}) {
    EXPECT_DOUBLE_EQ(StepRepeat::PictureListLength(units, true),
                     QorSys::muldiv(units, 2540, ppi) / 100.0)
        << units;
    EXPECT_DOUBLE_EQ(StepRepeat::PictureListLength(units, false),
                     static_cast<double>(units) / ppi)
        << units;
  }
  for (float value : {0.0f, 1.0f, 12.34f, 210.0f, -3.5f, 1000.25f}) {
    // The expected value rounds the product to float before widening it; computed in double
    // throughout, it could land on a neighbouring unit.
    const float product = static_cast<float>(ppi) * value;
    EXPECT_EQ(StepRepeat::PictureListUnits(value, true),
              QorSys::iround(static_cast<double>(product) / 25.4))
        << value;
    EXPECT_EQ(StepRepeat::PictureListUnits(value, false),
              QorSys::iround(static_cast<double>(product)))
        << value;
  }
  // The result must not be clamped to an int, so that a caller can tell a length that does not fit
  // from the largest one that does.
  EXPECT_GT(StepRepeat::PictureListUnits(1e30f, true), INT_MAX) << "beyond the integers";
  EXPECT_LT(StepRepeat::PictureListUnits(-1e30f, false), INT_MIN);
}

TEST(PictureListUnitsTest, DegreesAndBoxNames) {
  // Whole turns drop out and negative angles count back from a full one: -450 leaves -90, which is
  // 270 or 3 quarter turns. An angle that is no multiple of 90, such as 45, counts as unturned.
  const std::pair<int, int> turns[] = {{0, 0},   {90, 1},  {180, 2},  {270, 3},  {-90, 3},
                                       {-180, 2}, {-450, 3}, {-720, 0}, {450, 1}, {45, 0}};
  for (const auto& [degrees, quarter] : turns)
    EXPECT_EQ(StepRepeat::PictureListQuarterTurns(degrees), quarter) << degrees;
  const std::pair<const char*, int> boxes[] = {
      {"MediaBox", 0}, {"cropbox", 1}, {"BLEEDBOX", 2}, {"TrimBox", 4}, {"ArtBox", 3},
      {"Box", -1}};
  for (const auto& [name, kind] : boxes) {
    EXPECT_EQ(StepRepeat::PictureListBoxKind(name), kind) << name;
    if (kind >= 0) {
      EXPECT_EQ(StepRepeat::PictureListBoxKind(StepRepeat::PictureListBoxName(kind)), kind);
    }
  }
}

// Finds pictures in the test folder; a missing one is counted and replaced
// by the unknown picture.
class FolderImages final : public PictureListFindImageHandler {
 public:
  void FindImage(const std::string& name, QorSys::filref& file) override {
    file.SetPath((ListFolder() / name).string());
  }
  int ImageNotFound(jobstr*, const std::string& name, const QorSys::filref&) override {
    notFound.push_back(name);
    return -1;
  }
  std::vector<std::string> notFound;
};

class PictureListJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mPrevious = QorGen::SetMessageSink(&mMessages);
    QorGen::SetMetric(true);
    std::filesystem::create_directories(ListFolder());
    ASSERT_TRUE(TestSupport::WriteGreyTiff((ListFolder() / "a.tif").string(), 30, 20, 90));
    ASSERT_TRUE(TestSupport::WriteGreyTiff((ListFolder() / "b.tif").string(), 16, 40, 30));
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
  }
  void TearDown() override {
    QorGen::SetMetric(false);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    // The sink is a member and dies with the fixture, so the earlier one has to go back in first.
    // Closing the jobs before that keeps their messages in the recorder.
    QorGen::SetMessageSink(mPrevious);
    std::filesystem::remove_all(ListFolder());
  }
  int Load(jobstr* job, const std::string& text, int box = 4) {
    const std::filesystem::path path = ListFolder() / "in.txt";
    // The temporary stream is destroyed, and so flushed and closed, at the end of this statement,
    // before the file is opened for reading.
    std::ofstream(path, std::ios::binary) << text;
    QorSys::fil file;
    EXPECT_EQ(QorSys::openFile(&file, nullptr, QorSys::FileSpec(path)), 0);
    const int result = LoadPictureListIntoJob(job, &file, mImages, box, false);
    file.Close();
    return result;
  }
  std::string Export(jobstr* job, bool longLines) {
    const std::filesystem::path path = ListFolder() / "out.txt";
    QorSys::fil file;
    EXPECT_EQ(QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), 0), 0);
    EXPECT_EQ(exportPictureList(job, &file, false, longLines), 0);
    EXPECT_EQ(file.Close(), 0);
    return ReadAll(path);
  }
  // The objects come in list order, which lets a test pair the pictures of two jobs by index.
  // Paths that are not kPaintPlaced are left out.
  std::vector<QorDB::Object*> Placed(jobstr* job) const {
    std::vector<QorDB::Object*> placed;
    QorDB::ListScan all(jobGetSpahan(job), QorDB::kPropPath, QorDB::kPropDeleted, 0,
                        QorDB::kPropDeleted, 0);
    for (QorDB::Object* o = all.nexgro(); o; o = all.nexgro())
      if (paifla(job, o) == kPaintPlaced) placed.push_back(o);
    return placed;
  }
  int Warnings() const {
    const std::vector<std::string> texts = mMessages.Texts();
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. The messages add up over all loads of one test.
    return static_cast<int>(std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
      return t.rfind("picture list line skipped", 0) == 0;
    }));
  }

  jobstr* mJob = nullptr;
  FolderImages mImages;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

// The size line gives the extent along v first, then along h, and the picture lines keep that
// order for position and size: name, top, left, height, width, angle.
constexpr const char* kListStart = "Tivane Picture File V1.0\nunits\tmm\nsize\t100\t200\n\n";

TEST_F(PictureListJobTest, AnExportedListLoadsBackToTheSameList) {
  // The sizes agree with the pictures at 72 pixels per inch: 20 / 72 x 25.4 = 7.06 and 30 / 72 x
  // 25.4 = 10.58, exchanged for the lines turned by -90 and 270. The second line goes on with half
  // its sizes, 2.82 and 7.06, as the centre, and a box name.
  ASSERT_EQ(Load(mJob, std::string(kListStart) +
                           "a.tif\t10\t20\t7.06\t10.58\t0\n"
                           "b.tif\t30\t40\t5.64\t14.11\t-90\t2.82\t7.06\tMediaBox\n"
                           "a.tif\t50\t60\t10.58\t7.06\t270\n"
                           "b.tif\t70\t80\t14.11\t5.64\t180\n"),
            0);
  ASSERT_EQ(Placed(mJob).size(), 4u);
  const std::string first = Export(mJob, true);

  jobstr* again = jobnew(false);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(Load(again, first), 0);
  const std::vector<QorDB::Object*> before = Placed(mJob), after = Placed(again);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    const auto a = QorDB::objrec(before[i]), b = QorDB::objrec(after[i]);
    // Positions are compared from each job's own border, since the two borders need not lie at the
    // same place. One unit is allowed for lengths rounded in the file.
    EXPECT_NEAR(a.top - bortop(mJob), b.top - bortop(again), 1) << i;
    EXPECT_NEAR(a.left - borlef(mJob), b.left - borlef(again), 1) << i;
    EXPECT_NEAR(a.bottom - a.top, b.bottom - b.top, 1) << i;
    EXPECT_EQ(paintGetPageBox(mJob, before[i]), paintGetPageBox(again, after[i])) << i;
    EXPECT_NEAR(paipicang(mJob, before[i]), paipicang(again, after[i]), 1e-6) << i;
  }
  // This is stricter than the tolerances above: a rounding that crept on with each export and load
  // would change the text.
  EXPECT_EQ(Export(again, true), first) << "byte for byte";
  EXPECT_NE(first.find("\t-90\t"), std::string::npos) << first;
  EXPECT_NE(first.find("MediaBox"), std::string::npos) << first;
  EXPECT_EQ(Export(again, false).find("Box"), std::string::npos) << "short lines";
}

TEST_F(PictureListJobTest, ASixFieldLineIsCentredInItsRectangle) {
  ASSERT_EQ(Load(mJob, std::string(kListStart) + "a.tif\t10\t20\t30\t40\t90\n"), 0);
  const std::vector<QorDB::Object*> placed = Placed(mJob);
  ASSERT_EQ(placed.size(), 1u);
  const auto box = QorDB::objrec(placed[0]);
  double a = 0, b = 0;
  int v = 0, h = 0;
  paigetangcen(mJob, placed[0], a, b, v, h);
  EXPECT_NEAR(v, (box.top + box.bottom) / 2, 2);
  EXPECT_NEAR(h, (box.left + box.right) / 2, 2);
  // The rectangle's sizes hold after the turn: at 90 degrees the box still measures 30 mm along v,
  // as the line says.
  EXPECT_NEAR(box.top - bortop(mJob), StepRepeat::PictureListUnits(10.0f, true), 1);
  EXPECT_NEAR(box.bottom - box.top, StepRepeat::PictureListUnits(30.0f, true), 1);
}

TEST_F(PictureListJobTest, UnitLinesHeadersAndBorders) {
  // The unit line in capitals with a blank; the job without border takes the
  // list's size.
  EXPECT_EQ(Load(mJob, "TIVANE PICTURE FILE V1.0\nUNITS MM\nsize\t100\t200\n\n"), 0);
  EXPECT_NEAR(borbot(mJob) - bortop(mJob), StepRepeat::PictureListUnits(100.0f, true), 1);
  EXPECT_NEAR(borrit(mJob) - borlef(mJob), StepRepeat::PictureListUnits(200.0f, true), 1);
  // A job with a border keeps it.
  EXPECT_EQ(Load(mJob, "Tivane Picture File V1.0\nunits\tinch\nsize\t1\t1\n\n"), 0);
  EXPECT_NEAR(borbot(mJob) - bortop(mJob), StepRepeat::PictureListUnits(100.0f, true), 1);

  // The codes tell the refusals apart: -1 for a foreign header, -3 for an unknown unit, -2 for no
  // job. The last call gets a valid list, so that only the null job can be the cause.
  EXPECT_EQ(Load(mJob, "Tivane Grid Layout File V1.0\n"), -1);
  EXPECT_EQ(Load(mJob, "Tivane Picture File V1.0\nunits\tcubits\n"), -3);
  EXPECT_EQ(Load(nullptr, kListStart), -2);
  EXPECT_TRUE(Placed(mJob).empty());
}

// The answer for a name is remembered within one import, so the second line does not ask again. A
// line with an empty name is not asked about at all, yet gets its rectangle.
TEST_F(PictureListJobTest, AMissingFileIsAskedForOnceAndPlacedAsUnknown) {
  ASSERT_EQ(Load(mJob, std::string(kListStart) +
                           "gone.tif\t0\t0\t10\t10\t0\n"
                           "gone.tif\t20\t0\t10\t10\t0\n"
                           "\t40\t0\t10\t10\t0\n"),
            0);
  EXPECT_EQ(mImages.notFound, std::vector<std::string>{"gone.tif"});
  EXPECT_EQ(Placed(mJob).size(), 3u) << "the rectangles are placed all the same";
}

TEST_F(PictureListJobTest, BadLinesAreSkippedWithAWarningEach) {
  // The lines fail in different ways: no tab, a field of 300 digits, a value that is no number, a
  // length beyond an int and too few fields. None of them ends the import, which still returns 0.
  const std::string tooLong = "a.tif\t" + std::string(300, '1') + "\t0\t10\t10\t0";
  ASSERT_EQ(Load(mJob, std::string(kListStart) +
                           "no tab at all 1 2 3 4 0\n" +  //
                           tooLong + "\n" +               //
                           "a.tif\tnan\t0\t10\t10\t0\n"   //
                           "a.tif\t1e30\t0\t10\t10\t0\n"  //
                           "a.tif\t1\t2\n"                //
                           "a.tif\t5\t5\t10\t10\t0\n"),
            0);
  EXPECT_EQ(Warnings(), 5) << ::testing::PrintToString(mMessages.Texts());
  const std::vector<QorDB::Object*> placed = Placed(mJob);
  ASSERT_EQ(placed.size(), 1u) << "the good line after them";
  EXPECT_NEAR(QorDB::objrec(placed[0]).top - bortop(mJob), StepRepeat::PictureListUnits(5.0f, true),
              1);
}

TEST_F(PictureListJobTest, ImportIsOneUndoStep) {
  ASSERT_EQ(Load(mJob, std::string(kListStart) + "a.tif\t10\t20\t30\t40\t0\n"
                                                 "b.tif\t50\t20\t30\t40\t0\n"),
            0);
  ASSERT_EQ(Placed(mJob).size(), 2u);
  UndoRedoOperations* operations = GetUndoRedoOperations(mJob);
  ASSERT_NE(operations, nullptr);
  // With one step for each picture, a single undo would leave one of the two in place.
  ASSERT_TRUE(operations->undo());
  EXPECT_TRUE(Placed(mJob).empty());
}

}  // namespace
