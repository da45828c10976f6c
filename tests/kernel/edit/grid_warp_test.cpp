// Grid warp: warp files, the point mapping, warping objects of a job and
// the job-file blocks of the grids.

#include <kernel/edit/grid_warp.h>

#include "kernel/edit/grid_warp_p.h"
#include "tests/kernel/edit/boxes_test_util.h"
#include "tests/support/cmyk_tiff.h"

#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_sampling.h>
#include <kernel/edit/selection.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/job_file.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/colors.h>

#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/path.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using BoxesTest::AddRectangle;
using BoxesTest::Bytes;
using BoxesTest::CmykLayerFixture;
using BoxesTest::TempFile;
using TivaneLib::GridWarping::GridMapper;
using TivaneLib::GridWarping::MapResult;
using TivaneLib::GridWarping::ReadWarpText;

constexpr int kInch = 25400;  // job units per inch: 1000 a millimetre

// The globals a test changes, restored after it.
class GlobalsGuard {
 public:
  // The globals are set at both ends: a test starts from the defaults whatever ran before it, and
  // leaves them for the next one.
  GlobalsGuard() { Reset(); }
  ~GlobalsGuard() { Reset(); }
  static void Reset() {
    reversegrid = 0;
    keepOriginalPaths = 1;
    griexpand = 0;
    sleeverMode = 0;
    sleeverText = 1;
    sleeverGroup = 0;
    sleeverCompound = 0;
    griwarflip = 0;
    gricounter = 0;
    grisym = 0;
    griwarctppi = 300;
    griwarctove = 0;
  }
};

class MessageGuard {
 public:
  MessageGuard() : mPrevious(QorGen::SetMessageSink(&mSink)) {}
  ~MessageGuard() { QorGen::SetMessageSink(mPrevious); }
  std::vector<std::string> Texts() const { return mSink.Texts(); }

 private:
  // Declared before mPrevious, so it exists when the constructor passes its address on. The
  // destructor's body puts the old sink back before this one is destroyed.
  QorGen::RecordingMessageSink mSink;
  QorGen::MessageSink* mPrevious;
};

std::string Lines(const std::vector<double>& values) {
  std::string text;
  for (double v : values) text += std::to_string(v) + "\n";
  return text;
}

// The head of a warp file in millimetres.
std::string Head(int width, int height, int quadrants, const std::string& more = "") {
  // The head takes five lines. Those in `more` come before the blocks and so raise the line
  // numbers of everything that follows.
  return "Tivane Warp File V1.0\nUNIT: MM\nWIDTH: " + std::to_string(width) +
         "\nHEIGHT: " + std::to_string(height) + "\nQUADRANTS: " + std::to_string(quadrants) +
         "\n" + more;
}

// A BEGIN block: per row and point v then h (millimetres).
std::string Plain(int rows, int columns, double dv, double dh, double v0 = 0) {
  // The block has 2 x rows x columns number lines, row by row, v before h. v depends on the row
  // and h on the column, so Plain(2, 3, 10, 5) gives rows at 0 and 10 mm with points at 0, 5 and
  // 10 mm.
  std::string text = "BEGIN\n";
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) text += Lines({v0 + r * dv, c * dh});
  }
  return text;
}

struct Loaded {
  int result;
  griwarstr grid;
};

Loaded Load(const std::string& text, unsigned type = 0) {
  // The result is 0 for a loaded grid, 1 for refused input and negative when the text ends too
  // early.
  Loaded loaded{0, {}};
  loaded.result = ReadWarpText(loaded.grid, text, type, 0, 0, kInch);
  return loaded;
}

// ---- Warp files -----------------------------------------------------------------

TEST(GridWarpFile, HeaderUnitsAndBlockSizes) {
  GlobalsGuard globals;
  MessageGuard messages;
  // Lower-case magic; a PARALLEL block of 3 rows and 4 columns is 7 lines.
  const std::string parallel = "BEGIN PARALLEL\n" + Lines({0, 10, 20}) + Lines({0, 5, 10, 15});
  // The first block becomes grid A and the second grid B; the line between them is skipped. A
  // PARALLEL block lists three row values and then four column values, which the reader combines
  // into 12 points.
  Loaded a = Load(Head(4, 3, 1) + parallel + "between\n" + parallel);
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(a.grid.rows, 3);
  EXPECT_EQ(a.grid.columns, 4);
  EXPECT_EQ(a.grid.copies, 1);
  EXPECT_EQ(a.grid.GetPointV(true, 2, 3), 20000);
  EXPECT_EQ(a.grid.GetPointH(true, 2, 3), 15000);
  // Grid B is moved to end at v 0 (the ruler origin), then above grid A.
  EXPECT_EQ(a.grid.bounds[7], 0);
  EXPECT_EQ(a.grid.GetPointV(false, 0, 0), -20000);
  EXPECT_EQ(a.grid.selection.count(), 12);

  // The same grid as BEGIN blocks: 24 lines each.
  Loaded b = Load(Head(4, 3, 1) + Plain(3, 4, 10, 5) + Plain(3, 4, 10, 5));
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(b.grid.gridA, a.grid.gridA);

  // A UNIT line without MM: inches.
  std::string inches = Head(4, 3, 1) + parallel + parallel;
  inches.replace(inches.find("UNIT: MM"), 8, "unit: inch");
  Loaded c = Load(inches);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.grid.GetPointV(true, 1, 0), 10 * kInch);
  EXPECT_EQ(griinch, 1);
  EXPECT_TRUE(messages.Texts().empty());

  // One line short of the second block: the end of the file, grids freed.
  const std::string shortBlock = "BEGIN PARALLEL\n" + Lines({0, 10, 20}) + Lines({0, 5, 10});
  Loaded d = Load(Head(4, 3, 1) + parallel + shortBlock);
  // Running out of text gives a negative result, unlike the 1 of a bad value. Grid A is released
  // as well, although its block was complete.
  EXPECT_LT(d.result, 0);
  EXPECT_FALSE(d.grid.HasGrids());
  EXPECT_TRUE(d.grid.gridA.empty());
  EXPECT_EQ(messages.Texts().back(), "Error : Invalid EOF");
}

TEST(GridWarpFile, BadInputIsRefusedWithItsLine) {
  GlobalsGuard globals;
  MessageGuard messages;
  const std::string good = Plain(2, 2, 10, 10);
  struct Case {
    const char* name;
    std::string text;
    int result;
    const char* message;
  };
  // The counts are judged before the points are read: 2000 x 2000 is refused with 1, although the
  // text holds only four points and would otherwise give the negative result of an early end.
  const std::vector<Case> cases = {
      {"NotAWarpFile", "Some other file\n" + Head(2, 2, 1), 1,
       "Error in line 1 : Not a valid Tivane Warp File."},
      {"NotANumber", Head(2, 2, 1) + "BEGIN\n1\n2\nthree\n", 1, "Error: File Read Error in line 9"},
      {"NotFinite", Head(2, 2, 1) + "BEGIN\n1\nnan\n", 1, "Error: File Read Error in line 8"},
      {"OutsideTheLimits", Head(2, 2, 1) + "BEGIN\n1e9\n", 1, "Error: File Read Error in line 7"},
      {"OneColumn", Head(1, 2, 1) + good + good, 1, nullptr},
      {"NegativeHeight", Head(2, -3, 1) + good + good, 1, nullptr},
      {"TooManyPoints", Head(2000, 2000, 1) + good, 1, nullptr},
      {"Empty", "", -1, "Error : Invalid EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded loaded = Load(c.text);
    EXPECT_EQ(loaded.result, c.result);
    EXPECT_FALSE(loaded.grid.HasGrids());
    ASSERT_FALSE(messages.Texts().empty());
    if (c.message) {
      EXPECT_EQ(messages.Texts().back(), c.message);
    }
  }
}

TEST(GridWarpFile, CopiesMirrorsAndPartialColumns) {
  GlobalsGuard globals;
  // Width 3 (a = 2 for type 0): Q 4 gives 4 copies, 4a + 1 = 9 columns.
  const std::string blocks = Plain(2, 3, 10, 5) + Plain(2, 3, 10, 5);
  Loaded four = Load(Head(3, 2, 4) + blocks, 0);
  ASSERT_EQ(four.result, 0);
  EXPECT_EQ(four.grid.copies, 4);
  EXPECT_EQ(four.grid.columns, 9);
  // mode goes with the number of copies: 2 for four copies, 1 for two, and 0 in the case with Q 1
  // below.
  EXPECT_EQ(four.grid.mode, 2);
  // Grid A moved along: 0, 5, 10, 15, ... 40 mm.
  for (int c = 0; c < 9; ++c) EXPECT_EQ(four.grid.GetPointH(true, 1, c), 5000 * c) << c;
  // Type 1 with Q 4: 2 copies (a = width - 1).
  Loaded two = Load(Head(3, 2, 4) + blocks, 1);
  ASSERT_EQ(two.result, 0);
  EXPECT_EQ(two.grid.copies, 2);
  EXPECT_EQ(two.grid.columns, 5);
  EXPECT_EQ(two.grid.mode, 1);

  // MIRROR: grid A mirrored about the last read point.
  const std::string uneven = "BEGIN\n" + Lines({0, 0, 0, 2, 0, 10, 10, 0, 10, 2, 10, 10});
  Loaded mirrored = Load(Head(3, 2, 2, "MIRROR: 1\n") + uneven + uneven, 0);
  ASSERT_EQ(mirrored.result, 0);
  EXPECT_EQ(grisym, 1);
  ASSERT_EQ(mirrored.grid.columns, 5);
  // The read columns lie at 0, 2 and 10 mm and are reflected about 10: 2 becomes 20 - 2 = 18 and 0
  // becomes 20. A plain repeat would give 12 instead of 18, so the uneven steps tell the two
  // apart.
  const std::vector<int> expected = {0, 2000, 10000, 18000, 20000};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(mirrored.grid.GetPointH(true, 0, c), expected[c]) << c;
  // Grid B's last read column runs vertically: mirrored in h as well.
  EXPECT_EQ(mirrored.grid.GetPointH(false, 1, 3), 18000);

  // Type 2, Q 1, width 5: a = (5 + 2) / 4 = 1, so the last read column keeps
  // t = (1 mod 4) / 4 of its step.
  const std::string five = Plain(2, 5, 10, 8) + Plain(2, 5, 10, 8);
  Loaded partial = Load(Head(5, 2, 1) + five, 2);
  ASSERT_EQ(partial.result, 0);
  ASSERT_EQ(partial.grid.columns, 2);
  EXPECT_EQ(partial.grid.GetPointH(true, 0, 1), 2000);
  EXPECT_EQ(partial.grid.mode, 0);
  // Type 1, Q 1, width 7: a = 3 is odd, t = 0.5.
  const std::string seven = Plain(2, 7, 10, 8) + Plain(2, 7, 10, 8);
  Loaded half = Load(Head(7, 2, 1) + seven, 1);
  ASSERT_EQ(half.result, 0);
  ASSERT_EQ(half.grid.columns, 4);
  // The columns at 0, 8 and 16 mm stay, and the last one gets half a step: 16 + 4 = 20 mm.
  EXPECT_EQ(half.grid.GetPointH(true, 0, 3), 20000);
}

TEST(GridWarpFile, DegenerateLastColumnAndGridBAboveA) {
  GlobalsGuard globals;
  // Every row of grid A ends in the same point: that column goes.
  const std::string a = "BEGIN\n" + Lines({0, 0, 0, 5, 7, 7, 10, 0, 10, 5, 7, 7});
  const std::string b = "BEGIN\n" + Lines({0, 0, 0, 5, 0, 9, 10, 0, 10, 5, 10, 9});
  Loaded loaded = Load(Head(3, 2, 1) + a + b);
  ASSERT_EQ(loaded.result, 0);
  // The column goes from both grids, though only grid A's points coincide there. The mapping pairs
  // points by row and column, so the two grids must keep the same counts.
  EXPECT_EQ(loaded.grid.columns, 2);
  EXPECT_EQ(loaded.grid.GetPointH(true, 1, 1), 5000);
  EXPECT_EQ(loaded.grid.GetPointH(false, 1, 1), 5000);

  // Grid A reaching above v 0: grid B is moved up to A's top.
  const std::string high = Plain(2, 2, 10, 10, -30);
  Loaded above = Load(Head(2, 2, 1) + high + Plain(2, 2, 10, 10));
  ASSERT_EQ(above.result, 0);
  // Grid A starts at -30 mm. Grid B, 10 mm high, ends there and so starts at -40 mm: bounds[4] and
  // bounds[5] hold the least v of A and B, bounds[7] the greatest v of B.
  EXPECT_EQ(above.grid.bounds[4], -30000);
  EXPECT_EQ(above.grid.bounds[7], -30000);
  EXPECT_EQ(above.grid.bounds[5], -40000);
}

// ---- Mapping ---------------------------------------------------------------------

std::vector<int32_t> Grid(int rows, int columns, double step,
                          const std::function<std::pair<double, double>(double, double)>& f) {
  // The layout is the one GridMapper reads: row by row, v then h for each point. lround takes the
  // nearest job unit, where a plain cast would cut towards zero and shift the points.
  std::vector<int32_t> grid;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const auto [v, h] = f(r * step, c * step);
      grid.push_back(static_cast<int32_t>(std::lround(v)));
      grid.push_back(static_cast<int32_t>(std::lround(h)));
    }
  }
  return grid;
}

// An affine map is the same in every cell and goes on unchanged beyond the edge, so one formula
// gives the expected result for mapped and extrapolated points alike. The grid covers v 0 to 3000
// and h 0 to 4000; (-800, 1200) lies above it and (1200, -2500) to its left.
TEST(GridWarpMapping, AffineGridsInsideAndOutside) {
  GlobalsGuard globals;
  const auto identity = [](double v, double h) { return std::make_pair(v, h); };
  const auto wider = [](double v, double h) { return std::make_pair(v + 0.25 * h, h * 1.1); };
  const std::vector<int32_t> source = Grid(4, 5, 1000, identity);
  const std::vector<int32_t> destination = Grid(4, 5, 1000, wider);
  GridMapper mapper(source.data(), destination.data(), 4, 5);
  struct Case {
    double v, h;
    MapResult result;
  };
  const Case cases[] = {
      {1500, 500, MapResult::kMapped},        {0, 0, MapResult::kMapped},
      {2999, 3999, MapResult::kMapped},       {700, 3300, MapResult::kMapped},
      {-800, 1200, MapResult::kExtrapolated}, {3600, 4700, MapResult::kExtrapolated},
      {1200, -2500, MapResult::kExtrapolated}};
  for (const Case& c : cases) {
    int v = 0, h = 0;
    EXPECT_EQ(mapper.Map(c.v, c.h, v, h), c.result) << c.v << "," << c.h;
    const auto [ev, eh] = wider(c.v, c.h);
    EXPECT_NEAR(v, ev, 1) << c.v << "," << c.h;
    EXPECT_NEAR(h, eh, 1) << c.v << "," << c.h;
  }
}

TEST(GridWarpMapping, BilinearInverseOfAQuadAndTurnedDestinations) {
  GlobalsGuard globals;
  // One cell: S00, S01 (row 0), S10, S11 (row 1).
  const std::vector<int32_t> source = {0, 0, 0, 1000, 1000, 0, 1200, 1500};
  const std::vector<int32_t> destination = {0, 0, 0, 10000, 10000, 0, 10000, 10000};
  // J is the distance from row 1 and K the distance from column 1, as shares of the cell. The
  // point comes to v = 0.28 x 1200 + 0.42 x 1000 = 756 and h = 0.28 x 1500 + 0.12 x 1000 = 540. In
  // the square destination it must land at (1 - J, 1 - K) of 10000, which is (7000, 4000). The
  // source is no parallelogram, so an affine inverse would miss that.
  const double J = 0.3, K = 0.6;
  // p = (1-J)(1-K) S11 + J(1-K) S01 + (1-J)K S10 + JK S00
  const double pv = (1 - J) * (1 - K) * 1200 + (1 - J) * K * 1000;
  const double ph = (1 - J) * (1 - K) * 1500 + J * (1 - K) * 1000;
  struct Case {
    int counter, flip, v, h;
  };
  // Either global alone turns the destination half round, so 7000 becomes 10000 - 7000 = 3000 and
  // 4000 becomes 6000. Both together cancel out.
  const Case cases[] = {
      {0, 0, 7000, 4000}, {1, 0, 3000, 6000}, {0, 1, 3000, 6000}, {1, 1, 7000, 4000}};
  for (const Case& c : cases) {
    gricounter = c.counter;
    griwarflip = c.flip;
    GridMapper mapper(source.data(), destination.data(), 2, 2);
    int v = 0, h = 0;
    ASSERT_EQ(mapper.Map(pv, ph, v, h), MapResult::kMapped);
    EXPECT_EQ(v, c.v) << c.counter << c.flip;
    EXPECT_EQ(h, c.h) << c.counter << c.flip;
  }
}

TEST(GridWarpMapping, SleeveWidthsAndCorruptGrids) {
  GlobalsGuard globals;
  const std::vector<int32_t> source = {0, 0, 0, 1000, 0, 2000, 1000, 0, 1000, 1000, 1000, 2000};
  // The destination's second row is twice as wide.
  const std::vector<int32_t> wide = {0, 0, 0, 1000, 0, 2000, 1000, -1000, 1000, 1000, 1000, 3000};
  GridMapper mapper(source.data(), wide.data(), 2, 3);
  // With the centres set, h comes from the width of the destination at that v: the offset from the
  // source centre is scaled by it. Halfway between rows 2000 and 4000 wide the width is 3000, so
  // an offset of 500 becomes 750.
  mapper.SetCentres(1000, 1000);
  int v = 0, h = 0;
  ASSERT_EQ(mapper.Map(500, 1500, v, h), MapResult::kMapped);
  EXPECT_EQ(v, 500);
  EXPECT_EQ(h, 1750);  // 1000 + 500 x (2000 + 2000 x 0.5) / 2000
  // Rows at one v: h stays as it was.
  const std::vector<int32_t> flat = {0, 0, 0, 1000, 0, 2000, 0, -1000, 0, 1000, 0, 3000};
  // These destination rows have no height between them, so there is no share of the way by which
  // to interpolate the width. The offset of 500 must come out unscaled.
  GridMapper level(source.data(), flat.data(), 2, 3);
  level.SetCentres(1000, 1000);
  ASSERT_EQ(level.Map(500, 1500, v, h), MapResult::kMapped);
  EXPECT_EQ(h, 1500);

  // Every point of the source in one place: no mapping, one warning.
  MessageGuard messages;
  // Cleared so that a warning given by an earlier test cannot silence this one. The first failing
  // Map warns and leaves the value at 1; the second adds no message.
  gridWarpMessage = 0;
  const std::vector<int32_t> collapsed(8, 0);
  GridMapper corrupt(collapsed.data(), wide.data(), 2, 2);
  EXPECT_EQ(corrupt.Map(0, 0, v, h), MapResult::kFailed);
  EXPECT_EQ(corrupt.Map(50, 70, v, h), MapResult::kFailed);
  EXPECT_TRUE(corrupt.MetCorruptGrid());
  EXPECT_EQ(messages.Texts().size(), 1u);
  EXPECT_EQ(gridWarpMessage, 1);
}

// ---- Warping a job --------------------------------------------------------------

class GridWarpJob : public CmykLayerFixture {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    // warini runs after the library is started and before the base creates the job, which is then
    // required to have its gridWarp record.
    warini();
    CmykLayerFixture::SetUp();
    ASSERT_NE(mJob->gridWarp, nullptr);
  }
  // A grid of 3 x 3 cells of 10 mm from the job centre; grid B is grid A
  // with row r widened about the centre to (first + step r) %.
  void WidenedGrid(int first, int step) {
    griwarstr& g = *mJob->gridWarp;
    ASSERT_TRUE(g.AllocateGrid(4, 4, 0, 0));
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        const int v = kJobCentre + r * 10000;
        const int h = kJobCentre + c * 10000;
        g.SetPoint(true, r, c, v, h);
        // The product is taken before the division, which keeps the result exact: with (100, 5),
        // row 1 and column 2 give 20000 x 105 / 100 = 21000. The largest product used here, 30000
        // x 115, fits an int.
        g.SetPoint(false, r, c, v, kJobCentre + (h - kJobCentre) * (first + step * r) / 100);
      }
    }
    // The bounds follow from the points, so they are computed after the last SetPoint, once for
    // each grid.
    g.ComputeBounds(0);
    g.ComputeBounds(1);
  }
  // Grid B is grid A 10 % wider about the centre.
  void AffineGrid() { WidenedGrid(110, 0); }
  uint16_t Cyan() {
    uint8_t values[64] = {};
    values[mCyan] = 100;
    return painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0, false);
  }
  // The walk gives a closed path's first point again at its end, so a plain square comes out as
  // five points.
  std::vector<std::pair<int, int>> Points(const QorDB::Object* path) {
    std::vector<std::pair<int, int>> points;
    QorDB::scan walk;
    walk.scabeg(path);
    int v = 0, h = 0;
    while (walk.scanex(v, h) >= 0) points.emplace_back(v, h);
    return points;
  }
  GlobalsGuard mGlobals;
};

TEST_F(GridWarpJob, WarpsTheSelectionOntoTheWarpLayer) {
  AffineGrid();
  const int c = kJobCentre;
  // From cell (1, 1) to cell (2, 2): every side crosses one row or column.
  const uint16_t cyan = Cyan();
  QorDB::Path* square = Square({c + 5000, c + 5000, c + 15000, c + 15000}, cyan);
  QorDB::flaset(square, QorDB::kPropSelected);
  int warped = 0;
  ASSERT_EQ(gridwarpdo(mJob, false, &warped), 0);
  EXPECT_EQ(warped, 1);
  QorDB::Layer* layer = laycur(mJob);
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(layer, mLayer);
  ASSERT_EQ(layer->getCount(), 1);
  const QorDB::Object* result = layer->getHeader();
  EXPECT_EQ(result->getPaint(), cyan);
  const auto points = Points(result);
  // Four corners, the closing point and 2 x 1 + 2 - 1 = 3 points inserted
  // on each side.
  EXPECT_EQ(points.size(), 17u);
  for (const auto& [v, h] : points) {
    // Rows keep their v, so that range stays 5000 to 15000, while h grows by 10 %: 5000 becomes
    // 5500 and 15000 becomes 16500.
    EXPECT_GE(v, c + 5000);
    EXPECT_LE(v, c + 15000);
    EXPECT_GE(h, c + 5500);
    EXPECT_LE(h, c + 16500);
  }
  EXPECT_EQ(points.front(), std::make_pair(c + 5000, c + 5500));
  // The original stays (keepOriginalPaths), unselected.
  EXPECT_FALSE(square->hasProperties(QorDB::kPropDeleted | QorDB::kPropSelected, true));

  // Warped back from grid B to grid A: the square again, and the grids are
  // as they were.
  const std::vector<int32_t> gridA = mJob->gridWarp->gridA;
  QorDB::flaset(layer->getHeader(), QorDB::kPropSelected);
  reversegrid = 1;
  ASSERT_EQ(gridwarpdo(mJob, false, &warped), 0);
  EXPECT_EQ(mJob->gridWarp->gridA, gridA);
  const QorDB::Object* back = laycur(mJob)->getHeader();
  ASSERT_NE(back, nullptr);
  // Points inserted by the warps need not vanish on the way back, so the count is not compared.
  // Each point must instead lie exactly on one of the old square's side lines.
  for (const auto& [v, h] : Points(back)) {
    EXPECT_TRUE(v == c + 5000 || v == c + 15000 || h == c + 5000 || h == c + 15000)
        << v - c << ", " << h - c;
  }
  EXPECT_EQ(Points(back).front(), std::make_pair(c + 5000, c + 5000));
}

TEST_F(GridWarpJob, ReplacesOriginalsAndTurnsFlatVignettesFlat) {
  AffineGrid();
  const int c = kJobCentre;
  uint8_t values[64] = {};
  values[mCyan] = 40;
  uint8_t darker[64] = {};
  darker[mCyan] = 60;
  const uint16_t vignette = painewlincir(mJob, kPaintLinear, 0, values, darker, 1, 0, 0, 1, 0, 0, 0,
                                         kOpaque, Normal, kNoSoftMask, 0);
  ASSERT_EQ(paifla(mJob, vignette), kPaintLinear);
  // Both ends of one colour, as a read job file may hold them.
  paityp* record = paipoi(mJob, vignette);
  record->ref = record->col;
  // The record was changed in place, past the functions that create paints, so the paint code has
  // to be told before the paint is used again.
  NotePaintRecordWritten();
  // A path lying entirely outside the grid keeps its points.
  QorDB::Path* outside = Square({c - 9000, c - 9000, c - 1000, c - 1000}, vignette);
  QorDB::flaset(outside, QorDB::kPropSelected);
  GridwarpSettings settings;
  settings.keepOriginalPaths = 0;
  ASSERT_EQ(gridwarpJob(mJob, settings), 0);
  QorDB::Layer* layer = laycur(mJob);
  ASSERT_EQ(layer->getCount(), 1);
  const QorDB::Object* result = layer->getHeader();
  // With one colour at both ends the blend has nothing left to vary, so the result is a flat
  // paint. Its value is the 40 of the first colour, not the 60 the blend was created with.
  EXPECT_EQ(paifla(mJob, result->getPaint()), kPaintFlat);
  EXPECT_EQ(colsep(mJob, paipoi(mJob, result->getPaint())->col)[mCyan], 40);
  const auto points = Points(result);
  // No grid line crosses the sides out here, so no points are inserted: four corners and the
  // closing point remain. The warp still applies by extrapolation: -9000 x 1.1 = -9900.
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[0], std::make_pair(c - 9000, c - 9900));
  EXPECT_EQ(points[2], std::make_pair(c - 1000, c - 1100));
  EXPECT_TRUE(outside->hasProperties(QorDB::kPropDeleted, true));
}

TEST_F(GridWarpJob, RefusesWithoutGridAndUnreadableFiles) {
  MessageGuard messages;
  EXPECT_EQ(gridwarpdo(nullptr, false), 1);
  EXPECT_EQ(gridwarpdo(mJob, false), 1);
  EXPECT_EQ(messages.Texts().back(), "Error : No warp grid loaded");
  const QorSys::FileSpec missing(std::filesystem::temp_directory_path() / "no-such-grid.warp");
  EXPECT_EQ(gridwarpLoad(mJob, missing, 0), 1);
  EXPECT_EQ(messages.Texts().back(), "Cannot open gridfile " + missing.GetPathAsUtf8() + "!");
  EXPECT_FALSE(gridavail(mJob));

  // A file that loads.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("grid-" + std::to_string(::getpid()) + ".warp");
  {
    // The stream lives in a block of its own, so that it is flushed and closed before gridwarpLoad
    // opens the file.
    std::ofstream out(file);
    out << Head(2, 2, 1) << Plain(2, 2, 10, 10) << Plain(2, 2, 10, 10);
  }
  EXPECT_EQ(gridwarpLoad(mJob, QorSys::FileSpec(file), 0), 0);
  std::filesystem::remove(file);
  EXPECT_TRUE(gridavail(mJob));
  int *first = nullptr, *second = nullptr;
  int columns = 0, rows = 0;
  gridwarpgetdata(mJob, &first, &second, &columns, &rows);
  // Grid B comes first and grid A second. Both pointers lead into the job's own arrays, so they
  // hold only as long as the grid is not replaced or freed.
  EXPECT_EQ(first, mJob->gridWarp->gridB.data());
  EXPECT_EQ(second, mJob->gridWarp->gridA.data());
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(rows, 2);
  QorSys::tn_rectangle<int> rect;
  EXPECT_EQ(CalculateGridWarpRectangle(mJob, rect), 1);
  EXPECT_EQ(rect.left, rulh(mJob));
  EXPECT_EQ(rect.right, rulh(mJob) + 10000);
}

// ---- Job-file blocks ---------------------------------------------------------------

TEST_F(GridWarpJob, Block38RoundTripAndEmptyGrid) {
  TivaneSaveBlockCallBack* saver = TivaneLib::GetTivaneBlockSaver(38);
  TivaneReadBlockCallBack* reader = TivaneLib::GetTivaneBlockReader(38);
  ASSERT_NE(saver, nullptr);
  ASSERT_NE(reader, nullptr);
  {
    TempFile empty;
    // Even a job without a grid has this block to save; it then consists of two zero counts and
    // nothing else.
    ASSERT_TRUE(saver->HasData(mJob));
    saver->Save(empty.get(), mJob, nullptr, 0);
    EXPECT_EQ(empty.Contents(), Bytes().i32(0).i32(0).data());
  }
  AffineGrid();
  mJob->gridWarp->mode = 1;
  const griwarstr before = *mJob->gridWarp;
  TempFile file;
  saver->Save(file.get(), mJob, nullptr, 0);
  const std::vector<uint8_t> bytes = file.Contents();
  // Two counts, then 16 points of four words each, v and h for both grids, and one more word at
  // the end.
  ASSERT_EQ(bytes.size(), 8u + 16 * 16 + 4);
  mJob->gridWarp->deallocateGrid();
  file.Rewind();
  {
    QorSys::FileReadLimit limit(file.get(), static_cast<long>(bytes.size()));
    reader->Read(file.get(), mJob, nullptr, 0);
  }
  const griwarstr& after = *mJob->gridWarp;
  ASSERT_EQ(after.rows, 4);
  ASSERT_EQ(after.columns, 4);
  // The block does not bring the points back to their old positions: they move by the ruler origin
  // less the border's top left corner, with one shift for both grids.
  const int dv = rulv(mJob) - bortop(mJob);
  const int dh = rulh(mJob) - borlef(mJob);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(after.GetPointV(false, r, c), before.GetPointV(false, r, c) + dv);
      EXPECT_EQ(after.GetPointH(true, r, c), before.GetPointH(true, r, c) + dh);
    }
  }
  EXPECT_EQ(after.selection.count(), 16);
}

TEST_F(GridWarpJob, Block30SkipsRowEndsAndCountsMustFit) {
  TivaneReadBlockCallBack* reader = TivaneLib::GetTivaneBlockReader(30);
  ASSERT_NE(reader, nullptr);
  Bytes older;
  older.i32(2).i32(2);
  for (int r = 0; r < 2; ++r) {
    // A point is stored as grid A's v and h, then grid B's. The factors differ so that swapped
    // grids would show: point (1, 1) is (100, 100) in A and (200, 300) in B.
    for (int c = 0; c < 2; ++c) older.i32(r * 100).i32(c * 100).i32(r * 200).i32(c * 300);
    // Each row ends with four words of -1. The reader must skip them, or it would take them for
    // the first point of the next row.
    older.i32(-1).i32(-1).i32(-1).i32(-1);
  }
  struct Case {
    const char* name;
    Bytes bytes;
    bool grid;
  };
  Bytes tooMany;
  tooMany.i32(1000).i32(1000).i32(1).i32(2);
  // Only the last word of the second row's end marker is cut off. All points are there, yet the
  // block is refused because the size its counts call for does not fit.
  std::vector<uint8_t> shortened(older.data().begin(), older.data().end() - 4);
  Bytes truncated;
  truncated.append(shortened);
  const Case cases[] = {{"Whole", older, true},
                        {"CountsBeyondTheBlock", tooMany, false},
                        {"OneWordShort", truncated, false},
                        {"Empty", Bytes().i32(0).i32(0), false}};
  // The job is the same in all cases, so after "Whole" a refused or empty block must also drop the
  // grid that was loaded before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file;
    file.Fill(c.bytes);
    {
      QorSys::FileReadLimit limit(file.get(), c.bytes.size());
      reader->Read(file.get(), mJob, nullptr, 0);
    }
    EXPECT_EQ(gridavail(mJob), c.grid);
    if (!c.grid) continue;
    const griwarstr& g = *mJob->gridWarp;
    EXPECT_EQ(g.GetPointV(true, 1, 1), 100);
    EXPECT_EQ(g.GetPointH(false, 1, 1), 300);
    EXPECT_EQ(g.GetPointV(false, 1, 0), 200);
    EXPECT_EQ(g.copies, 1);
  }
}

TEST_F(GridWarpJob, RecordCopiesOwnTheirGridsAndEventsReset) {
  AffineGrid();
  {
    // Each copy owns its points and its selection data: emptying `copy` leaves `second` whole, and
    // the end of the block destroys both without touching the job's grid.
    griwarstr copy = *mJob->gridWarp;
    copy.selection.SetData(std::malloc(16));
    griwarstr second = copy;
    copy.deallocateGrid();
    copy.selection.DeleteData();
    EXPECT_TRUE(second.HasGrids());
    EXPECT_NE(second.selection.GetData(), nullptr);
  }
  EXPECT_TRUE(gridavail(mJob));
  u_warpmodstr& selection = mJob->gridWarp->selection;
  towarpoint(mJob);
  EXPECT_EQ(selection.count(), 16);
  selection.select(3, true);
  // Index 99 lies beyond the 16 points, so select ignores it and selected answers false.
  selection.select(99, true);
  EXPECT_TRUE(selection.selected(3));
  EXPECT_FALSE(selection.selected(99));
  // Shrinking to 2 drops the mark of point 3; growing again must bring that point back unselected.
  selection.resize(2);
  EXPECT_EQ(selection.count(), 2);
  selection.resize(5);
  EXPECT_FALSE(selection.selected(3));
  unselectall(mJob);
  mJob->gridWarp->mode = 0;
  mJob->Revert();
  EXPECT_EQ(mJob->gridWarp->mode, 2);
}

// ---- Paints through the raster route and soft masks ------------------------------------

// A grid of 3 x 3 cells of 10 mm from the job centre whose grid B widens
// each row about the centre by 5 % more than the row above: h' = c + (h - c)
// (1 + 0.05 (v - c) / 10 mm), v' = v. Bilinear in every cell, so the warp is
// exactly that formula and its inverse h = c + (h' - c) / (1 + 0.05 (v' - c) /
// 10 mm) is the oracle of the tests.
class GridWarpRaster : public GridWarpJob {
 protected:
  void SetUp() override {
    GridWarpJob::SetUp();
    FileSelector::Instance().setUseTempFiles(true);
    // The flattener settings are shared by the whole process, so the old values are kept for
    // TearDown. 127 pixels an inch make a pixel 25400 / 127 = 200 job units, and with the noise at
    // 0 the colours can be compared with a formula.
    mResolution = FlattenerSettings::Instance().GetResolution();
    mNoise = FlattenerSettings::Instance().GetNoise();
    FlattenerSettings::Instance().SetResolution(127);
    FlattenerSettings::Instance().SetNoise(0);
    WidenedGrid(100, 5);
  }
  void TearDown() override {
    FlattenerSettings::Instance().SetResolution(mResolution);
    FlattenerSettings::Instance().SetNoise(mNoise);
    for (const std::string& f : mFiles) std::filesystem::remove(f);
    FileSelector::Instance().RemoveTempFiles();
    FileSelector::Instance().setUseTempFiles(false);
    GridWarpJob::TearDown();
  }
  // Where a warped position comes from.
  static double SourceH(double v, double h) {
    // At 20 mm below the centre the factor is 1.1, so a warped offset of 11000 comes from 10000. v
    // needs no inverse, because this warp leaves it unchanged.
    return kJobCentre + (h - kJobCentre) / (1 + 0.05 * (v - kJobCentre) / 10000);
  }
  // The one object warped onto the warp layer.
  const QorDB::Object* WarpOne(QorDB::Object* object) {
    QorDB::flaset(object, QorDB::kPropSelected);
    int warped = 0;
    EXPECT_EQ(gridwarpdo(mJob, false, &warped), 0);
    EXPECT_EQ(warped, 1);
    QorDB::Layer* layer = laycur(mJob);
    // Null means that no result lies on a layer apart from the drawing layer; callers assert on
    // it. Otherwise the last object is taken, since a test may warp several objects in one job.
    if (!layer || layer == mLayer || !layer->getHeader()) return nullptr;
    return layer->getTail();
  }
  // A CMYK TIFF of 64 x 64 pixels at 127 ppi (200 job units a pixel): cyan
  // 4 x column, magenta 4 x row, yellow 100, black 0.
  std::string CmykPicture() {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("grid_warp_" + std::to_string(::getpid()) + ".tif"))
                                 .string();
    mFiles.push_back(path);
    const auto pixel = [](int x, int y, int channel) {
      // Columns and rows end at 63, so the largest value, 4 x 63 = 252, still fits a byte.
      const int values[4] = {4 * x, 4 * y, 100, 0};
      return static_cast<uint8_t>(values[channel]);
    };
    return TestSupport::WriteCmykTiff(path, 64, 64, 127.0, pixel) ? path : std::string();
  }
  // The ink (0..255) of a mapped paint's slot at a job position.
  int Ink(uint16_t paint, int slot, double v, double h) {
    const paityp* r = paipoi(mJob, paint);
    return mapsvhint(mJob, r->ref, slot, v - r->mat[0], h - r->mat[1]);
  }
  double mResolution = 0;
  int mNoise = 0;
  std::vector<std::string> mFiles;
};

TEST_F(GridWarpRaster, BlendPixelsComeFromTheInverseWarp) {
  const int c = kJobCentre;
  const int left = c + 2000, right = c + 22000;
  uint8_t none[64] = {};
  uint8_t full[64] = {};
  full[mCyan] = 100;
  struct Case {
    const char* name;
    std::function<uint16_t(QorDB::Path*)> paint;
    std::function<double(double v, double h)> cyan;  // 0..1 at an original position
  };
  const Case cases[] = {
      {"Linear blend, 0 % at the left edge to 100 % at the right edge",
       [&](QorDB::Path*) {
         return painewlincir(mJob, kPaintLinear, 0, none, full, c, left, c, right, 0, 0, 0, kOpaque,
                             Normal, kNoSoftMask, 0);
       },
       [&](double, double h) { return std::clamp((h - left) / (right - left), 0.0, 1.0); }},
      {"Circular blend, 100 % at the centre to 0 % 10 mm out",
       [&](QorDB::Path*) {
         return painewlincir(mJob, kPaintCircular, 0, none, full, c + 12000, left, c + 12000, right,
                             0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
       },
       [&](double v, double h) {
         return std::clamp(1 - std::hypot(v - c - 12000, h - c - 12000) / 10000, 0.0, 1.0);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QorDB::Path* square = Square({c + 2000, left, c + 22000, right}, 0);
    const uint16_t original = k.paint(square);
    ASSERT_NE(original, 0);
    square->setPaint(original, false);
    const QorDB::Object* result = WarpOne(square);
    ASSERT_NE(result, nullptr);
    const uint16_t paint = result->getPaint();
    // The stretch differs from row to row, which a linear or circular blend cannot express, so the
    // result has to be a mapped paint.
    ASSERT_EQ(paifla(mJob, paint), kPaintMapped);
    const QorSys::tn_rectangle<int> box = result->getBoundingBox();
    // The bottom edge lies at 22 mm, where the factor is 1 + 0.05 x 2.2 = 1.11, so 22000 becomes
    // 24420.
    EXPECT_EQ(box.right, c + 22000 * (20 + 2.2) / 20);
    // Sample positions inside the warped square, away from its edges: the
    // flattened paint has pixels of 200 units, so its values step by up to
    // 2.5 of 255 a pixel.
    int compared = 0;
    for (int v = c + 3000; v < c + 21000; v += 1700) {
      for (int h = c + 3000; h < box.right - 1000; h += 1300) {
        // The warped right edge slants outwards with v, while the loop over h runs to the widest
        // point of the box. Samples to the right of the slanted edge are skipped.
        if (h > c + 1000 + (22000 - 1000) * (1 + 0.05 * (v - c) / 10000)) continue;
        const int expected = static_cast<int>(std::lround(k.cyan(v, SourceH(v, h)) * 255));
        EXPECT_NEAR(Ink(paint, mCyan, v, h), expected, 7) << v - c << ", " << h - c;
        ++compared;
      }
    }
    EXPECT_GT(compared, 80);
  }
}

TEST_F(GridWarpRaster, PicturePixelsComeFromTheInverseWarp) {
  const int c = kJobCentre;
  const std::string path = CmykPicture();
  ASSERT_FALSE(path.empty());
  QorSys::filref ref;
  ref.SetPath(path);
  const int map = mapdattif(mJob, ref);
  ASSERT_GE(map, 0);
  // 64 pixels of 200 units from (c + 3000, c + 3000).
  const int top = c + 3000, left = c + 3000;
  const int geometry[6] = {top, left, top + 10000, left, top, left + 10000};
  const uint16_t picture = painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal,
                                     kNoSoftMask, kPaintNoScreen);
  const int magenta = sepgetcmyk(mJob, 1);
  const int yellow = sepgetcmyk(mJob, 2);
  struct Case {
    const char* name;
    int ppi;
    int oversample;
    bool warped;  // the paint became a new picture
  };
  const Case cases[] = {{"At 127 ppi", 127, 0, true},
                        {"At 254 ppi, four samples a pixel", 254, 1, true},
                        {"Beyond 2400 ppi: warped as a path", 4800, 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    griwarctppi = k.ppi;
    griwarctove = k.oversample;
    MessageGuard messages;
    const QorDB::Object* result = WarpOne(Square({top, left, top + 12800, left + 12800}, picture));
    ASSERT_NE(result, nullptr);
    const uint16_t paint = result->getPaint();
    if (!k.warped) {
      // At this resolution the outline is still warped, but the paint stays the old picture and a
      // message reports the size.
      EXPECT_EQ(paint, picture);
      ASSERT_FALSE(messages.Texts().empty());
      EXPECT_NE(messages.Texts().back().find("too large"), std::string::npos);
      continue;
    }
    ASSERT_EQ(paifla(mJob, paint), kPaintMapped);
    ASSERT_NE(paint, picture);
    // Centres of the new picture's pixels; their top-left corners are what
    // was mapped back.
    const double unit = 25400.0 / k.ppi;
    const paityp* record = paipoi(mJob, paint);
    int compared = 0;
    for (int i = 2; i * unit < 12000; i += 5) {
      for (int j = 2; j * unit < 13000; j += 3) {
        const double v = record->mat[0] + i * unit;
        const double h = record->mat[1] + j * unit;
        const double from = SourceH(v, h);
        // 12600 is where the last source pixel starts, 63 x 200. Samples beyond it are left out,
        // as they touch the picture's edge.
        if (from > left + 12600 || v > top + 12600) continue;
        const int x = static_cast<int>((from - left) / 200);
        const int y = static_cast<int>((v - top) / 200);
        // Cyan rises by 4 a column and magenta by 4 a row, so a tolerance of 4 allows for one
        // source pixel. Yellow is the same everywhere and must be exact, with oversampling or
        // without.
        EXPECT_NEAR(Ink(paint, mCyan, v + unit / 2, h + unit / 2), 4 * x, 4)
            << "pixel " << i << ", " << j;
        EXPECT_NEAR(Ink(paint, magenta, v + unit / 2, h + unit / 2), 4 * y, 4)
            << "pixel " << i << ", " << j;
        EXPECT_EQ(Ink(paint, yellow, v + unit / 2, h + unit / 2), 100);
        ++compared;
      }
    }
    EXPECT_GT(compared, 50);
  }
}

TEST_F(GridWarpRaster, SoftMasksAreWarpedWithTheirObjects) {
  const int c = kJobCentre;
  // The mask: a square in the grid's second row of cells.
  const auto mask = [&] {
    // The square lies inside one cell, between 0 and 10 mm in h and 10 and 20 mm in v. No grid
    // line cuts its sides, so its warped points are expected at the corners only.
    QorDB::Sequence* contents = QorDB::gronew();
    QorDB::Path* inMask = QorDB::rec2pat(c + 12000, c + 2000, c + 18000, c + 8000);
    inMask->setPaint(Cyan());
    QorDB::objins(contents, inMask);
    const uint16_t made = masknew(mJob, contents, 0);
    EXPECT_NE(made, kNoPattern);
    return made;
  };
  const auto check = [&](const QorDB::Object* warped, uint16_t original) {
    ASSERT_NE(warped, nullptr);
    const paityp* r = paipoi(mJob, warped->getPaint());
    ASSERT_NE(r, nullptr);
    // The warped object needs a mask of its own, because the original mask still belongs to the
    // object that stays where it was.
    ASSERT_NE(r->maskref, kNoSoftMask);
    EXPECT_NE(r->maskref, original);
    const QorDB::Object* contents = maskGetObject(mJob, r->maskref);
    ASSERT_NE(contents, nullptr);
    // The path may sit inside nested lists, so the loop goes down through the first entry of each
    // until it meets a path.
    const QorDB::Object* square = contents->asList()->getHeader();
    while (square && !square->isPath()) square = square->asList()->getHeader();
    ASSERT_NE(square, nullptr);
    // Every point of the mask lies where the warp takes the old square.
    for (const auto& [v, h] : Points(square)) {
      const double from = SourceH(v, h);
      EXPECT_GE(v, c + 12000);
      EXPECT_LE(v, c + 18000);
      // Mapped back, a corner must hit either the old left side at 2000 or the old right side at
      // 8000; the middle, 5000, decides which one is meant. Two units allow for rounding.
      EXPECT_NEAR(from, from < c + 5000 ? c + 2000 : c + 8000, 2) << v - c << ", " << h - c;
    }
    // The factor is 1.06 at the mask's top edge and 1.09 at its bottom, so the right side should
    // reach about 8720. A mask widened evenly by the top factor would stop at 8480 and fail here.
    EXPECT_GT(square->getBoundingBox().right, c + 8000 * 1.06);
  };
  {
    SCOPED_TRACE("A transparency group");
    const uint16_t original = mask();
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::objins(group, QorDB::rec2pat(c + 1000, c + 1000, c + 29000, c + 29000));
    group->getHeader()->setPaint(Cyan());
    // The group's own paint carries the mask, while the path inside has a plain cyan paint. The
    // mask is therefore warped only if the group itself is handled, not just its contents.
    group->setPaint(painewEmpty(mJob, 0, kOpaque, Normal, original));
    QorDB::objins(mLayer, group);
    check(WarpOne(group), original);
  }
  {
    SCOPED_TRACE("A path");
    const uint16_t original = mask();
    uint8_t values[64] = {};
    values[mCyan] = 50;
    const uint16_t flat = painewflat(mJob, 0, values, kOpaque, Normal, original, 0, false);
    check(WarpOne(Square({c + 1000, c + 1000, c + 29000, c + 29000}, flat)), original);
  }
}

}  // namespace
