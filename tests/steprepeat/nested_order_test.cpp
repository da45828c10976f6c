// The reading order of a nested repeat and the station numbers written in
// it, on a job of repeated raster copies.
#include <steprepeat/nested_order.h>

#include <steprepeat/full_repeat.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>

#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/text.h>
#include <sysio/filref.h>

#include "tests/support/grey_tiff.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The entries of a grid of `rows` x `columns` cells 100 apart, 80 large,
// collected row by row, shifted across the lines by `jitter` on odd cells.
std::vector<NestedRepeatSorter::Entry> NestedOrderGrid(const NestedRepeatSorter& sorter, int rows,
                                                       int columns, int jitter = 0) {
  // An entry's index is r * columns + c, and the expected orders below are lists of these indexes.
  std::vector<NestedRepeatSorter::Entry> entries;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const int shift = (r * columns + c) % 2 ? jitter : 0;
      // The arguments are top, bottom, left and right. An entry carries the tolerance of the
      // sorter that made it, so entries must come from the sorter that will order them.
      entries.push_back(
          sorter.MakeEntry(r * 100 + shift, r * 100 + 80 + shift, c * 100 + shift, c * 100 + 80 + shift));
    }
  return entries;
}

// The corner numbers follow from the cases below: 0 is the top left, 1 the top right and 3 the
// bottom right.
struct NestedOrderCase {
  const char* name;
  int byRows;
  bool serpentine;
  int corner;
  std::vector<int> order;  // indexes into a 2 x 3 grid collected by rows
};

TEST(NestedOrderTest, GridsAreReadFromTheStartCornerInLinesOrSerpentines) {
  // The grid: 0 1 2 / 3 4 5.
  const NestedOrderCase cases[] = {
      {"rows from the top left", 1, false, 0, {0, 1, 2, 3, 4, 5}},
      {"rows, serpentine", 1, true, 0, {0, 1, 2, 5, 4, 3}},
      {"rows from the bottom right", 1, false, 3, {5, 4, 3, 2, 1, 0}},
      {"columns from the bottom right", 0, false, 3, {5, 2, 4, 1, 3, 0}},
      {"columns from the top left", 0, false, 0, {0, 3, 1, 4, 2, 5}},
      {"columns from the top right, serpentine", 0, true, 1, {2, 5, 4, 1, 0, 3}},
  };
  // The last case starts at the top right and goes down column 2 (2, 5), up column 1 (4, 1) and
  // down column 0 (0, 3). Without the serpentine every column would run the same way, as in the
  // fourth case.
  for (const NestedOrderCase& c : cases) {
    const NestedRepeatSorter sorter(c.byRows, false, c.serpentine, c.corner);
    EXPECT_EQ(sorter.Order(NestedOrderGrid(sorter, 2, 3)), c.order) << c.name;
  }
}

TEST(NestedOrderTest, ToleranceOfOneOrHalfTheSize) {
  const NestedRepeatSorter strict(1, false, false, 0);
  // Odd cells sit 2 lower: with a tolerance of 1 they form lines of their own.
  EXPECT_EQ(strict.Order(NestedOrderGrid(strict, 1, 3, 2)), (std::vector<int>{0, 2, 1}));
  const NestedRepeatSorter loose(1, true, false, 0);
  // Half of the cell size of 80 is 40, so a shift of 2 stays within the line and the cells are
  // read from left to right.
  EXPECT_EQ(loose.Order(NestedOrderGrid(loose, 1, 3, 2)), (std::vector<int>{0, 1, 2}));
  // Half of the height of 81, rounded down; the width of 10 plays no part when reading by rows.
  EXPECT_EQ(loose.MakeEntry(0, 81, 0, 10).tolerance, 40);
  EXPECT_EQ(strict.MakeEntry(0, 81, 0, 10).tolerance, 1);
}

TEST(NestedOrderTest, KeysBeyondTheSearchBoundsStillEndTheVisit) {
  const NestedRepeatSorter sorter(1, false, false, 0);
  // The far key still fits an int, and both entries have to be returned however wide the gap
  // between them is.
  std::vector<NestedRepeatSorter::Entry> entries = {sorter.MakeEntry(0, 10, 0, 10),
                                                    sorter.MakeEntry(2000000000, 2000000010, 0, 10)};
  EXPECT_EQ(sorter.Order(entries).size(), 2u);
}

// A host that imposes a paint (or none).
class NestedOrderStations final : public SetStationNumbers {
 public:
  // The counter is taken by reference and advanced as numbers are written, so the caller's
  // variable must outlive this object.
  NestedOrderStations(const std::string& prefix, int writePrefix, int& counter, int paint)
      : SetStationNumbers(0, prefix, 1, writePrefix, 0, 0, counter, 4), mPaint(paint) {}
  // A negative mPaint leaves the paint as it came in, which stands for a host that imposes none.
  void getTextSettings(jobstr*, int& size, int&, int& paint) override {
    size = 1000;
    if (mPaint >= 0) paint = mPaint;
  }
  int mPaint;
};

// Records the visit.
class NestedOrderRecorder final : public NestedSortInterface {
 public:
  // A result other than 0 ends the visit. The picture is recorded first, so the one that stops it
  // is in `seen` too. Indexes start at 0, so a stopAfter of 0 never matches and the visit runs to
  // its end.
  int handlePicture(jobstr*, int index, QorDB::Object* picture) override {
    seen.push_back(picture);
    return index + 1 == stopAfter ? 1 : 0;
  }
  std::vector<QorDB::Object*> seen;
  int stopAfter = 0;
};

// Every test starts with a job that already holds six copies of a raster file, in 2 rows of 3.
class NestedOrderJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = std::filesystem::temp_directory_path() /
              ("steprepeat-nested-" + std::to_string(getpid()));
    std::filesystem::create_directories(mFolder);
    // The fonts have to be chosen before the library is initialised, which is too early for the
    // test body, so the test is recognised by its name. Renaming that test means changing this
    // string as well.
    if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) ==
        "WithoutAnyFontNoTextIsMade") {
      // The stream is a temporary and closes at the end of the statement, so the file is complete
      // before the variable points to it. It names no font folders, so no font is found.
      std::ofstream(mFolder / "none.conf") << "<?xml version=\"1.0\"?><fontconfig></fontconfig>\n";
      setenv("FONTCONFIG_FILE", (mFolder / "none.conf").c_str(), 1);
    } else {
      TestSupport::UseTestFonts();
    }
    TivaneLibInitialize();
    mPrevious = QorGen::SetMessageSink(&mMessages);
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    ASSERT_TRUE(TestSupport::WriteGreyTiff((mFolder / "cell.tif").string(), 20, 10, 200));
    QorSys::filref file;
    file.SetPath((mFolder / "cell.tif").string());
    FullSRParameters p;
    p.rows = 2;
    p.columns = 3;
    p.stepV = 20000;
    p.stepH = 20000;
    ASSERT_EQ(repfuldo(mJob, file, nullptr, 0, 0, 1, 0, 0, 1, 0, p, false), 0);
    // Drops whatever the set-up reported, because a test below compares the complete list of
    // messages.
    mMessages.Clear();
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(mPrevious);
    std::filesystem::remove_all(mFolder);
  }
  std::vector<QorDB::Text*> Texts() const {
    std::vector<QorDB::Text*> texts;
    // Walks the top level of the current layer only. The copies sit inside a list object, which is
    // passed over. Texts come in list order, so those of a later run follow the earlier ones.
    for (QorDB::Object* o = laycur(mJob)->getHeader(); o; o = o->getNext())
      if (o->isText()) texts.push_back(static_cast<QorDB::Text*>(o));
    return texts;
  }
  // The stream is searched with find and not compared as a whole, since it may hold more than the
  // number.
  static std::string Stream(const QorDB::Text* text) {
    const auto& bytes = text->getStream();
    return std::string(bytes.begin(), bytes.end());
  }

  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

TEST_F(NestedOrderJobTest, PicturesAreCollectedAndAStopEndsTheVisitEarly) {
  NestedOrderRecorder all;
  EXPECT_EQ(NestedRepeatSorter(1, false, false, 0).sortPictures(mJob, 0, all), 6);
  ASSERT_EQ(all.seen.size(), 6u);
  // Pictures 0 to 2 form the first row from left to right, and picture 3 starts the row below.
  EXPECT_LT(QorDB::objrec(all.seen[0]).left, QorDB::objrec(all.seen[1]).left);
  EXPECT_EQ(QorDB::objrec(all.seen[0]).top, QorDB::objrec(all.seen[2]).top);
  EXPECT_LT(QorDB::objrec(all.seen[2]).top, QorDB::objrec(all.seen[3]).top);
  NestedOrderRecorder first;
  first.stopAfter = 1;
  // Still 6: the result counts the pictures collected, not those visited before the stop.
  EXPECT_EQ(NestedRepeatSorter(1, false, false, 0).sortPictures(mJob, 0, first), 6);
  EXPECT_EQ(first.seen.size(), 1u);
  EXPECT_EQ(NestedRepeatSorter(1, false, false, 0).sortPictures(nullptr, 0, first), 0);
  EXPECT_EQ(findNestedParameters(mJob), nullptr) << "raster copies carry none";
}

TEST_F(NestedOrderJobTest, NumbersRunFromTheCounterWithThePrefix) {
  int counter = 7;
  NestedOrderStations stations("A", 1, counter, -1);
  EXPECT_EQ(NestedRepeatSorter(1, false, false, 0).sortPictures(mJob, 0, stations), 6);
  // Six stations take 7 to 12, which leaves the counter at the next free number, 13.
  EXPECT_EQ(counter, 13);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 6u) << ::testing::PrintToString(mMessages.Texts());
  EXPECT_NE(Stream(texts[0]).find("A 7"), std::string::npos);
  EXPECT_NE(Stream(texts[1]).find("A 8"), std::string::npos);
  const uint16_t registration = paintAdjustRegistration(mJob, 1, 1);
  EXPECT_EQ(texts[0]->getPaint(), registration) << "no host paint: registration";

  int plain = 1;
  NestedOrderStations numbers("A", 0, plain, -1);
  NestedRepeatSorter(1, false, false, 0).sortPictures(mJob, 0, numbers);
  // The first run made texts 0 to 5, so text 6 is the first of the run without the prefix.
  EXPECT_EQ(Stream(Texts()[6]).find('A'), std::string::npos) << "without the prefix";
}

TEST_F(NestedOrderJobTest, APlacedFilePaintFromTheHostBecomesRegistration) {
  int counter = 1;
  // The layer's first object is the list of copies, and the first object in it is a placed
  // picture. An empty layer gives 0 here and is caught by the assertion that follows.
  const uint16_t placed = laycur(mJob)->getHeader()
                              ? static_cast<QorDB::List*>(laycur(mJob)->getHeader())->getHeader()->getPaint()
                              : 0;
  ASSERT_EQ(paifla(mJob, placed), kPaintPlaced);
  // The host asks for a paint that stands for a placed file; the number gets the registration
  // paint instead.
  NestedOrderStations stations("", 0, counter, placed);
  NestedRepeatSorter(1, false, false, 0).sortPictures(mJob, 0, stations);
  ASSERT_FALSE(Texts().empty());
  EXPECT_EQ(Texts()[0]->getPaint(), paintAdjustRegistration(mJob, 1, 1));
}

TEST_F(NestedOrderJobTest, WithoutAnyFontNoTextIsMade) {
  int counter = 1;
  NestedOrderStations stations("", 0, counter, -1);
  // The pictures are still collected and counted although no text can be made.
  EXPECT_EQ(NestedRepeatSorter(1, false, false, 0).sortPictures(mJob, 0, stations), 6);
  // Comparing the whole list shows that the message comes once and not once for each of the six
  // stations.
  EXPECT_EQ(mMessages.Texts(), std::vector<std::string>{"Station numbers: no font available"});
  EXPECT_TRUE(Texts().empty());
  // A station that gets no text uses up no number.
  EXPECT_EQ(counter, 1);
}

}  // namespace
