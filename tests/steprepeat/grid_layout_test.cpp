// Grid layouts: reading grid layout files, the numbering of generated grids,
// and layouts of raster files and of a PDF page with bleed into jobs.
#include <steprepeat/grid_layout.h>
#include <steprepeat/repetition_generator.h>

#include <kernel/creator/repetition_creators.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_table.h>

#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include "tests/support/grey_tiff.h"
#include "tests/support/tiny_pdf.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The process id keeps test processes that run at the same time out of each other's folder. The
// static settles the path at the first call. Both fixtures delete the folder in TearDown, so it
// has to be created again before anything is written to it.
std::filesystem::path GridFolder() {
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("steprepeat-grid-" + std::to_string(getpid()));
  return folder;
}

// Binary mode writes the bytes as given, so the CR, LF and control characters of a test text reach
// the reader unchanged. The folder must exist already, and the stream is closed on return, before
// the file is read.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Reads a grid file written from `text`.
int ReadGridText(const std::string& text, GridSRParameters& grid) {
  // GridReadTest's SetUp makes no folder, so it is made here; a folder that already exists is no
  // error.
  std::filesystem::create_directories(GridFolder());
  const std::filesystem::path path = GridFolder() / "grid.txt";
  WriteText(path, text);
  QorSys::fil file;
  // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot stand in a
  // function that returns int.
  EXPECT_EQ(QorSys::openFile(&file, nullptr, QorSys::FileSpec(path)), 0);
  const int read = ReadGridLayout(&file, grid, true);
  file.Close();
  return read;
}

// Counted in quarter turns from 0 to 3, not in degrees.
int Rotation(const repdeftyp& cell) { return cell.values[RepetitionField::kRotation]; }
// The product is 0 for the cell of an empty field and 1 for a cell with a name, so it tells used
// cells from blank ones.
int Used(const repdeftyp& cell) {
  return cell.values[RepetitionField::kRows] * cell.values[RepetitionField::kColumns];
}

// Tests the reader alone, without a job. GoogleTest builds a new fixture for every test, so mGrid
// and mMessages start fresh each time.
class GridReadTest : public ::testing::Test {
 protected:
  // The sink is shared by the whole process. The one it replaces is kept so that TearDown can put
  // it back before mMessages is destroyed; otherwise later messages would go to a dead object.
  void SetUp() override { mPrevious = QorGen::SetMessageSink(&mMessages); }
  void TearDown() override {
    QorGen::SetMessageSink(mPrevious);
    std::filesystem::remove_all(GridFolder());
  }
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
  GridSRParameters mGrid;
};

TEST_F(GridReadTest, FieldsBecomeCellsWithTheirTurnsRowByRow) {
  // A base other than 0 shows both the sum and the wrap: "+" gives 1 + 1 = 2, "*" gives 1 + 2 = 3,
  // and "-" gives 1 + 3 = 4, which wraps to 0.
  mGrid.baseRotation = 1;
  // Header in lower case with more on its line; CR, LF and CR LF line ends;
  // an empty line; tabs and commas; a control character dropped.
  ASSERT_EQ(ReadGridText("tivane grid layout file v1.0,ignored\r"
                         "+a,,-b\n"
                         "\r\n"
                         "*c\tplain\x01x\r\n",
                         mGrid),
            1);
  // Three fields on the first line, the empty one included, and two on the last; the blank line
  // between them adds no cell.
  ASSERT_EQ(mGrid.cellCount, 5);
  EXPECT_EQ(mGrid.rows, 2);
  // The second row has only two fields, so a shorter last row does not lower the column count.
  EXPECT_EQ(mGrid.columns, 3);
  const repdeftyp* c = mGrid.cells;
  EXPECT_EQ(c[0].name, "a");
  EXPECT_EQ(Rotation(c[0]), 2) << "base + 1";
  EXPECT_EQ(Used(c[1]), 0) << "an empty cell counts";
  EXPECT_EQ(c[2].name, "b");
  EXPECT_EQ(Rotation(c[2]), 0) << "base + 3, modulo 4";
  // Positions count from 0. The empty field keeps its place, which puts b in column 2 and not 1.
  EXPECT_EQ(c[2].values[RepetitionField::kH], 2);
  EXPECT_EQ(c[3].name, "c");
  EXPECT_EQ(Rotation(c[3]), 3) << "base + 2";
  // Row 1 although a blank line lies between, so blank lines do not advance the row either.
  EXPECT_EQ(c[3].values[RepetitionField::kV], 1) << "second row";
  // In the literal the escape \x01 ends at the x, which is no hex digit. The field is therefore
  // "plain", one control character and "x", and only the control character is lost.
  EXPECT_EQ(c[4].name, "plainx");
  EXPECT_EQ(Rotation(c[4]), 1) << "base";
  EXPECT_EQ(Used(c[4]), 1);
}

TEST_F(GridReadTest, LongFieldsGoOnAsTheNextField) {
  // One character more than a field holds: 257 go into the first cell and the remaining 1 becomes
  // a second cell in the same row, hence two columns.
  const std::string name(258, 'n');
  ASSERT_EQ(ReadGridText(std::string(kGridLayoutHeader) + "\n" + name + "\n", mGrid), 1);
  ASSERT_EQ(mGrid.cellCount, 2);
  EXPECT_EQ(mGrid.cells[0].name.size(), 257u);
  EXPECT_EQ(mGrid.cells[1].name, "n");
  EXPECT_EQ(mGrid.columns, 2);
}

TEST_F(GridReadTest, TheHeaderAloneIsAGridWithoutCells) {
  // A stale value, to show that reading resets the counts even when no cell follows. The header is
  // also accepted without a line end.
  mGrid.rows = 7;
  EXPECT_EQ(ReadGridText(kGridLayoutHeader, mGrid), 1);
  EXPECT_EQ(mGrid.cellCount, 0);
  EXPECT_EQ(mGrid.rows, 0);
  EXPECT_EQ(mGrid.columns, 0);
}

TEST_F(GridReadTest, AnotherFileIsRefusedWithItsWarning) {
  EXPECT_EQ(ReadGridText("Tivane Picture File V1.0\na,b\n", mGrid), 0);
  EXPECT_EQ(mGrid.cellCount, 0);
  // Counted before the empty file is read, so the single warning belongs to the first file.
  ASSERT_EQ(mMessages.Records().size(), 1u);
  EXPECT_EQ(mMessages.Texts()[0], "SR/NOT A VALID TIVANE GRID LAYOUT FILE");
  EXPECT_EQ(ReadGridText("", mGrid), 0) << "an empty file";
}

TEST_F(GridReadTest, TheListHoldsAtMost1023Cells) {
  // Writes the header and `count` fields, 32 to a line; the line ends after each 32nd field and
  // after the last. 1023 fields make 31 full lines and one of 31, 1024 make 32 full lines, so only
  // the total differs in kind and no line is unusually long.
  const auto fields = [](int count) {
    std::string text = std::string(kGridLayoutHeader) + "\n";
    for (int i = 0; i < count; ++i) text += (i + 1 == count || i % 32 == 31) ? "x\n" : "x,";
    return text;
  };
  EXPECT_EQ(ReadGridText(fields(1023), mGrid), 1);
  EXPECT_EQ(mGrid.cellCount, 1023);
  EXPECT_TRUE(mMessages.Records().empty());
  // One cell over the limit fails the whole read with 0 instead of returning a shortened grid.
  EXPECT_EQ(ReadGridText(fields(1024), mGrid), 0);
  ASSERT_FALSE(mMessages.Records().empty());
  EXPECT_EQ(mMessages.Texts().back(), "S&R list full");
}

TEST(GridNumberingTest, GeneratedCellsFollowTheOrderSnakeAndReversal) {
  struct OrderCase {
    // rowsFirst fills a row before going to the next, otherwise a column is filled first. snake
    // runs every second line backwards: rows first, index 5 is row 1, column 1, and with snake
    // column 3 - 1 = 2.
    bool rowsFirst, snake;
    // Two bits: 1 mirrors the columns and 2 the rows. Rows first, index 0 goes to column 3 with 1,
    // to row 2 with 2, and with 3 index 11 comes out at row 0, column 0.
    unsigned reverse;
    int index;
    int row, column;
  };
  // A grid of 3 rows and 4 columns.
  const OrderCase cases[] = {
      {true, false, 0, 5, 1, 1},  {true, true, 0, 5, 1, 2},   {true, true, 0, 8, 2, 0},
      {false, false, 0, 5, 2, 1}, {false, true, 0, 5, 0, 1},  {true, false, 1, 0, 0, 3},
      {true, false, 2, 0, 2, 0},  {true, false, 3, 11, 0, 0}, {false, true, 3, 3, 0, 2},
  };
  for (const OrderCase& c : cases) {
    // The last case uses everything at once. Columns first, index 3 is the start of column 1;
    // snake runs that column upwards, giving row 2; the reversal then mirrors row 2 to 0 and
    // column 1 to 3 - 1 = 2.
    const StepRepeat::GridPosition at =
        StepRepeat::GeneratedCellPosition(c.index, 3, 4, c.rowsFirst, c.snake, c.reverse);
    EXPECT_EQ(at.row, c.row) << c.index << " rowsFirst " << c.rowsFirst << " snake " << c.snake
                             << " reverse " << c.reverse;
    EXPECT_EQ(at.column, c.column) << c.index << " rowsFirst " << c.rowsFirst << " snake "
                                   << c.snake << " reverse " << c.reverse;
  }
  // Negative angles and full circles must come back as 0 to 3 turns. For -450 that is -5 turns,
  // which becomes 3, and 3 * 90 + 450 = 720 is a multiple of 360.
  for (int degrees : {-450, -90, 0, 90, 270, 720}) {
    const int turns = StepRepeat::GridCellRotation(degrees / 90, 0);
    EXPECT_GE(turns, 0);
    EXPECT_LT(turns, 4);
    EXPECT_EQ((turns * 90 - degrees) % 360, 0) << degrees;
  }
}

// A PDF page of 200 x 100 points whose trim box is 10 points inside.
std::string BleedPdf() {
  // The order of the list matters, because the references inside count on it: the page tree is
  // object 2, the page 3 and its contents 4. The trim box measures 180 x 80 points, and the grey
  // fill covers the whole page, bleed included.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /TrimBox [10 10 190 90] "
      "/Contents 4 0 R >>",
      "<< /Length 34 >>\nstream\n0.5 g 0 0 200 100 re f 0 0 1 1 re f\nendstream"};
  return TestSupport::AssemblePdf(objects);
}

// Finds cells' files in the test folder and records what it was asked.
class RecordingLocator final : public GridFileLocator {
 public:
  // Only builds the path and does not look whether the file exists, so a missing file is
  // discovered by the layout and not here.
  void LocateFile(const std::string& name, QorSys::FileSpec& file) override {
    located.push_back(name);
    file = QorSys::FileSpec(GridFolder() / name);
  }
  // The answer decides what a missing file does: false skips its cell and lets the layout go on,
  // true ends it with a result of 1.
  bool StopOnMissingFile(const std::string& name) override {
    missing.push_back(name);
    return stop;
  }
  std::vector<std::string> located;
  std::vector<std::string> missing;
  bool stop = false;
};

// Gives every test an empty job, one raster file and one PDF page. Tests that pass mJob lay out
// into that job; those that pass null have the layout make its own.
class GridLayoutJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mPrevious = QorGen::SetMessageSink(&mMessages);
    std::filesystem::create_directories(GridFolder());
    // 30 x 20 pixels at 72 ppi.
    ASSERT_TRUE(TestSupport::WriteGreyTiff((GridFolder() / "label.tif").string(), 30, 20, 90));
    WriteText(GridFolder() / "bleed.pdf", BleedPdf());
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
  }
  // Closes every open job, as a layout may have made one besides mJob. The first job is asked for
  // anew each time because the previous one is gone. Jobs are closed before their files are
  // deleted and while messages still go to mMessages.
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(mPrevious);
    std::filesystem::remove_all(GridFolder());
  }
  static int JobCount() {
    int count = 0;
    for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j)) ++count;
    return count;
  }
  // The rectangles of the placed pictures, in the order placed.
  std::vector<QorSys::tn_rectangle<int>> Placed(jobstr* job) const {
    std::vector<QorSys::tn_rectangle<int>> boxes;
    QorDB::ListScan all(jobGetSpahan(job), QorDB::kPropPath, QorDB::kPropDeleted, 0,
                        QorDB::kPropDeleted, 0);
    // Objects with another kind of paint are passed over, so the result counts placed pictures
    // only.
    for (QorDB::Object* o = all.nexgro(); o; o = all.nexgro())
      if (paifla(job, o) == kPaintPlaced) boxes.push_back(QorDB::objrec(o));
    // Sorted by top and then left, so indexes follow the reading order whatever order the scan
    // gives. In a grid of 2 x 3, box 3 is the first of the second row.
    std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) {
      return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return boxes;
  }
  bool Said(const std::string& text) const {
    // Held in a local so that both iterators below come from the same vector. The whole text has
    // to match, not a part of it.
    const std::vector<std::string> texts = mMessages.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  jobstr* mJob = nullptr;
  GridSRParameters mGrid;
  RecordingLocator mLocator;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

TEST_F(GridLayoutJobTest, GeneratedCellsAreNumberedWithTwoOrThreeDigits) {
  // 120 cells need three digits, while 9 cells still get two, with a leading zero.
  struct NumberCase {
    int rows, columns;
    std::string first, last;
  };
  for (const NumberCase& c : {NumberCase{12, 10, "001", "120"}, NumberCase{3, 3, "01", "09"}}) {
    // The locator only ever adds to its list, so the names of the previous case would be counted
    // too.
    mLocator.located.clear();
    mGrid.rows = c.rows;
    mGrid.columns = c.columns;
    mGrid.cellV = mGrid.cellH = 1000;
    mGrid.namesAreFiles = 1;  // the numbers are the names asked for
    // No file has such a name, but the locator does not ask to stop, so all cells are skipped and
    // the result is still 0.
    EXPECT_EQ(MakeGridLayout(mJob, mGrid, QorSys::FileSpec(), false, false, mLocator), 0);
    ASSERT_EQ(mLocator.located.size(), static_cast<size_t>(c.rows * c.columns));
    EXPECT_EQ(mLocator.located.front(), c.first);
    EXPECT_EQ(mLocator.located.back(), c.last);
    EXPECT_EQ(mGrid.cellCount, 0) << "cleared";
  }
}

TEST_F(GridLayoutJobTest, NumberedCellsPickTheirFileFromTheList) {
  mGrid.rows = 2;
  mGrid.columns = 3;
  mGrid.cellV = mGrid.cellH = 1000;
  mGrid.namesAreFiles = 0;
  mGrid.fileNames = {"a.tif", "b.tif", "c.tif", "d.tif"};
  EXPECT_EQ(MakeGridLayout(mJob, mGrid, QorSys::FileSpec(), false, false, mLocator), 0);
  ASSERT_EQ(mLocator.located.size(), 6u);
  // The names are used in turn: (6 - 1) % 4 = 1 is the second name. None of these files exists;
  // only what the locator was asked matters here.
  EXPECT_EQ(mLocator.located[5], "b.tif") << "cell 6 of 4 names";
}

// A file repeated over the grid is placed once and every cell of it shows
// that picture at the file's size; the locator is still asked per cell.
TEST_F(GridLayoutJobTest, CellsOfTheSameFileShareOnePicture) {
  // 10 wide and 40 tall against 30 x 20 for label.tif, so a box's height alone tells which file it
  // shows.
  ASSERT_TRUE(TestSupport::WriteGreyTiff((GridFolder() / "other.tif").string(), 10, 40, 30));
  // Layout units for one pixel of a 72 ppi file.
  const double pixel = QorDB::getppi() / 72.0;
  mGrid.rows = 2;
  mGrid.columns = 3;
  // Cells of 50 pixels are larger than both files in both directions, so each picture keeps its
  // full size.
  mGrid.cellV = mGrid.cellH = static_cast<int>(50 * pixel);
  mGrid.namesAreFiles = 0;
  mGrid.fileNames = {"label.tif", "other.tif"};
  ASSERT_EQ(MakeGridLayout(mJob, mGrid, QorSys::FileSpec(), false, false, mLocator), 0);
  EXPECT_EQ(mLocator.located.size(), 6u);
  struct Cell {
    QorSys::tn_rectangle<int> box;
    int picture;
  };
  std::vector<Cell> cells;
  QorDB::ListScan all(jobGetSpahan(mJob), QorDB::kPropPath, QorDB::kPropDeleted, 0,
                      QorDB::kPropDeleted, 0);
  for (QorDB::Object* o = all.nexgro(); o; o = all.nexgro())
    if (paifla(mJob, o) == kPaintPlaced)
      cells.push_back({QorDB::objrec(o), paipicget(mJob, o->getPaint())});
  ASSERT_EQ(cells.size(), 6u);
  // Each cell shows one of the two files at its size, three cells each, and
  // all cells of a file show the same picture.
  std::map<bool, std::vector<int>> picturesByFile;  // true: label.tif
  for (const Cell& cell : cells) {
    // One unit of tolerance allows for rounding. A box of any other height counts as other.tif and
    // then fails the check for 40 pixels.
    const bool label = std::abs(cell.box.bottom - cell.box.top - 20 * pixel) <= 1;
    EXPECT_NEAR(cell.box.bottom - cell.box.top, (label ? 20 : 40) * pixel, 1);
    EXPECT_NEAR(cell.box.right - cell.box.left, (label ? 30 : 10) * pixel, 1);
    picturesByFile[label].push_back(cell.picture);
  }
  // The two names alternate over six cells, three each. Being fatal, these checks also guarantee
  // that the lists are not empty when pictures[0] is read below.
  ASSERT_EQ(picturesByFile[true].size(), 3u);
  ASSERT_EQ(picturesByFile[false].size(), 3u);
  for (const auto& [label, pictures] : picturesByFile)
    EXPECT_EQ(std::count(pictures.begin(), pictures.end(), pictures[0]), 3) << label;
  EXPECT_NE(picturesByFile[true][0], picturesByFile[false][0]);
}

TEST_F(GridLayoutJobTest, CellsAreCentredInTheBorderAndSizedByTheFirstFile) {
  mGrid.rows = 2;
  mGrid.columns = 3;
  mGrid.namesAreFiles = 0;
  mGrid.fileNames = {"label.tif"};
  // Without a job the layout makes one. The cell size is not set here; it comes back in mGrid as
  // the size of label.tif.
  ASSERT_EQ(MakeGridLayout(nullptr, mGrid, QorSys::FileSpec(), false, true, mLocator), 0);
  jobstr* job = nullptr;
  // mJob is open as well, so the new job is the one that is not mJob.
  for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j))
    if (j != mJob) job = j;
  ASSERT_NE(job, nullptr) << "a new job";
  const double pixel = QorDB::getppi() / 72.0;
  EXPECT_NEAR(mGrid.cellV, 20 * pixel, 1);
  EXPECT_NEAR(mGrid.cellH, 30 * pixel, 1);
  const auto boxes = Placed(job);
  ASSERT_EQ(boxes.size(), 6u);
  EXPECT_EQ(boxes[0].top, bortop(job)) << "the border fits the grid";
  EXPECT_EQ(boxes[0].left, borlef(job));
  EXPECT_EQ(boxes[5].bottom, borbot(job));
  EXPECT_EQ(boxes[5].right, borrit(job));
  // Boxes 3 and 4 are the first two of the second row; neighbours lie exactly one cell width
  // apart.
  EXPECT_EQ(boxes[4].left - boxes[3].left, mGrid.cellH);
}

// A page with 10 points of bleed round its trim box in cells 10 points
// larger than the trim: facing bleeds meet halfway, outer ones stay whole;
// without the clip every bleed stays.
TEST_F(GridLayoutJobTest, NeighboursShareTheGapUnlessTheClipIsOff) {
  const double point = QorDB::getppi() / 72.0;
  const auto units = [&](double points) { return static_cast<int>(std::lround(points * point)); };
  for (const bool clip : {true, false}) {
    // A new job for each pass, so that Placed finds only the four pictures of this pass.
    jobstr* job = jobnew(false);
    ASSERT_NE(job, nullptr);
    // Height first, then width. The border is much larger than the grid, which leaves room for the
    // outer bleeds.
    borset(job, units(400), units(800));
    mGrid.rows = 2;
    mGrid.columns = 2;
    mGrid.cellV = units(90);
    mGrid.cellH = units(190);
    mGrid.boxKind = 4;
    mGrid.noNeighbourClip = clip ? 0 : 1;
    mGrid.namesAreFiles = 0;
    mGrid.fileNames = {"bleed.pdf"};
    ASSERT_EQ(MakeGridLayout(job, mGrid, QorSys::FileSpec(), false, false, mLocator), 0);
    const auto boxes = Placed(job);
    ASSERT_EQ(boxes.size(), 4u);
    // The grid is 180 x 380 points in a border of 400 x 800, so its offsets are (400 - 180) / 2 =
    // 110 and (800 - 380) / 2 = 210 points.
    const int offV = (units(400) - 2 * units(90)) / 2, offH = (units(800) - 2 * units(190)) / 2;
    const QorSys::tn_rectangle<int>& first = boxes[0];
    EXPECT_NEAR(first.top, bortop(job) + offV - units(10), 3) << "outer bleed whole";
    EXPECT_NEAR(first.left, borlef(job) + offH - units(10), 3);
    // The trim is 80 tall in a cell of 90: 5 points of gap on each side.
    const int inner = clip ? 5 : 10;
    // The first trim ends 80 points below the grid's top and the next one starts at 90. Clipped
    // bleeds meet at 85; without the clip the bleed runs its full 10 points to 90. Across, the
    // same gap lies between 180 and 190. The tolerance of 3 units absorbs rounding.
    EXPECT_NEAR(first.bottom, bortop(job) + offV + units(80 + inner), 3) << clip;
    EXPECT_NEAR(first.right, borlef(job) + offH + units(180 + inner), 3) << clip;
    jobClose(job);
  }
}

TEST_F(GridLayoutJobTest, AFirstFileNotFoundAbandonsTheNewJob) {
  mGrid.rows = 2;
  mGrid.columns = 2;
  mGrid.namesAreFiles = 0;
  mGrid.fileNames = {"gone.tif"};
  // A left-over count, to show that the cell list is cleared on failure too.
  mGrid.cellCount = 3;
  // Includes mJob, so an equal count afterwards means that the new job was closed again.
  const int before = JobCount();
  EXPECT_EQ(MakeGridLayout(nullptr, mGrid, QorSys::FileSpec(), false, true, mLocator), 1);
  EXPECT_TRUE(Said("SR/COULD NOT FIND OR OPEN FILE gone.tif"))
      << ::testing::PrintToString(mMessages.Texts());
  EXPECT_EQ(JobCount(), before) << "no job left behind";
  EXPECT_EQ(mGrid.cellCount, 0);
}

// A first file that is there but that the system will not open (here a
// socket, which no one may open, also root) says why after the name.
TEST_F(GridLayoutJobTest, AFirstFileThatCannotBeOpenedSaysWhy) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socket, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A bare name, because sun_path holds only about a hundred bytes and the path of the temporary
  // folder may be longer. That is why the working directory is changed for the bind.
  std::strcpy(address.sun_path, "socket.tif");
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(GridFolder());
  // Binding creates the socket's file in the folder, and the file stays there after the descriptor
  // is closed.
  const int bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // Saved at once, since the calls that follow may change errno. The directory is restored before
  // the result is asserted, so a failure does not leave the process in a folder that TearDown
  // deletes.
  const int error = errno;
  std::filesystem::current_path(here);
  ::close(socket);
  ASSERT_EQ(bound, 0) << std::strerror(error);
  mGrid.rows = 2;
  mGrid.columns = 2;
  mGrid.namesAreFiles = 0;
  mGrid.fileNames = {"socket.tif"};
  EXPECT_EQ(MakeGridLayout(nullptr, mGrid, QorSys::FileSpec(), false, true, mLocator), 1);
  // Linux answers an open of a socket file with ENXIO. Its text is taken from strerror, so the
  // test follows the system's wording.
  const std::string said =
      std::string("SR/COULD NOT FIND OR OPEN FILE socket.tif: ") + std::strerror(ENXIO);
  EXPECT_TRUE(Said(said)) << ::testing::PrintToString(mMessages.Texts());
}

TEST_F(GridLayoutJobTest, ValuesThatCannotMakeAGridAreRefused) {
  struct RefusedCase {
    const char* what;
    int rows, columns, cellV, cellH;
    bool numberedWithoutFiles;
  };
  // Each case has one reason to be refused. In the last, every value fits an int, but 1000 rows of
  // 2000000000 make 2000000000000, far beyond 2147483647.
  const RefusedCase cases[] = {
      {"no rows", 0, 2, 1000, 1000, false},
      {"no columns", 2, 0, 1000, 1000, false},
      {"numbered cells without files", 2, 2, 1000, 1000, true},
      {"a negative cell", 2, 2, -5, 1000, false},
      {"beyond the integers", 1000, 2, 2000000000, 1000, false},
  };
  for (const RefusedCase& c : cases) {
    mMessages.Clear();
    mLocator.located.clear();
    mGrid.rows = c.rows;
    mGrid.columns = c.columns;
    mGrid.cellV = c.cellV;
    mGrid.cellH = c.cellH;
    // The other cases take the names as files, so that their empty file list is not the reason for
    // the refusal.
    mGrid.namesAreFiles = c.numberedWithoutFiles ? 0 : 1;
    mGrid.fileNames.clear();
    EXPECT_EQ(MakeGridLayout(mJob, mGrid, QorSys::FileSpec(), false, false, mLocator), 1) << c.what;
    EXPECT_TRUE(Said("SR/INVALID REPETITION VALUES")) << c.what;
    // The values are checked before the first file is looked for, so a refused grid leaves the job
    // untouched.
    EXPECT_TRUE(mLocator.located.empty()) << c.what << ": nothing placed";
    EXPECT_TRUE(Placed(mJob).empty()) << c.what;
  }
}

TEST_F(GridLayoutJobTest, AGridFileLaysOutItsCellsAndSkipsAMissingFile) {
  // Two rows of two cells, of which only the third is missing. The cell after it is still placed,
  // which makes three pictures.
  WriteText(GridFolder() / "layout.txt",
            std::string(kGridLayoutHeader) + "\nlabel.tif,+label.tif\ngone.tif,-label.tif\n");
  ASSERT_EQ(MakeGridLayout(mJob, mGrid, QorSys::FileSpec(GridFolder() / "layout.txt"), true, false,
                           mLocator),
            0);
  EXPECT_EQ(mLocator.missing, std::vector<std::string>{"gone.tif"});
  EXPECT_EQ(mGrid.rows, 2);
  EXPECT_EQ(mGrid.columns, 2);
  EXPECT_EQ(Placed(mJob).size(), 3u);

  mLocator.stop = true;
  mLocator.missing.clear();
  EXPECT_EQ(MakeGridLayout(mJob, mGrid, QorSys::FileSpec(GridFolder() / "layout.txt"), false, false,
                           mLocator),
            1)
      << "the locator stops at the missing file";
  EXPECT_EQ(mLocator.missing.size(), 1u);
  // The second run places the two cells of the first row, stops at gone.tif and never reaches the
  // fourth cell. Its two pictures join the three of the first run.
  EXPECT_EQ(Placed(mJob).size(), 3u + 2u) << "what was placed before the stop stays";
}

}  // namespace
