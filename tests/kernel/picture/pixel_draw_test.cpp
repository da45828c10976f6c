// The pixel drawer against a per-pixel reference that maps each device
// pixel centre back into the source, and its edge cases.
#include <kernel/picture/pixel_draw.h>

#include "kernel/picture/contone_tile_source_p.h"
#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/separation/separation_colors.h>

#include <sysio/drapix.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

// ---- The reference ------------------------------------------------------------------

struct Placement {
  const char* name;
  // Forward matrix of the placement: a source point (row, column) lands d x row + e x column
  // device units down and f x row + g x column across, before the offset is added. In "turned 90"
  // source rows therefore run along device columns, and source columns run up the device rows.
  double d, e, f, g;
};

const double kCos30 = std::cos(std::numbers::pi / 6);
const double kSin30 = std::sin(std::numbers::pi / 6);

const Placement kPlacements[] = {
    {"identity", 1, 0, 0, 1},
    {"turned 90", 0, -1, 1, 0},
    {"turned 180", -1, 0, 0, -1},
    {"mirrored", 1, 0, 0, -1},
    {"turned 30", 1.7 * kCos30, -1.7 * kSin30, 1.7 * kSin30, 1.7 * kCos30},
    {"scale 0.37", 0.37, 0, 0, 0.37},
    {"scale 1.7", 1.7, 0, 0, 1.7},
};

// Offset of the source origin in device units. kX0 is added to the row direction and kY0 to the
// column direction, in MapBack as well as in the call to pixdraini; swapping them would shift the
// reference away from the drawer.
constexpr int kX0 = 23;
constexpr int kY0 = 41;
constexpr double kPixel = 1.013;  // device pixel size: keeps centres off source edges

struct Mapped {
  double row;
  double column;
};

// Where the centre of device pixel (r, c) falls in the source.
Mapped MapBack(const Placement& p, int r, int c) {
  // Inverts the 2 x 2 matrix by its determinant, so every placement in the table needs d x g - e x
  // f different from zero. The singular case has a test of its own below.
  const double det = p.d * p.g - p.e * p.f;
  // The half moves from the pixel's corner to its centre. Device pixel 23 has its centre at 23.5 x
  // 1.013 = 23.8055, which is 0.8055 below the source origin.
  const double dr = (r + 0.5) * kPixel - kX0;
  const double dc = (c + 0.5) * kPixel - kY0;
  return {(p.g * dr - p.e * dc) / det, (-p.f * dr + p.d * dc) / det};
}

// Centres closer than this to a source pixel edge may land on either side
// after the drawer's fixed-point steps; the comparison skips them.
bool NearEdge(double coordinate) { return std::abs(coordinate - std::round(coordinate)) < 1e-5; }

// Division by 256 rounded down, written out because C++ integer division truncates towards zero:
// -1 gives -(256 / 256) = -1, where plain -1 / 256 would give 0. Exact multiples stay exact, -256
// gives -1.
int FloorShift8(int value) { return value >= 0 ? value / 256 : -((-value + 255) / 256); }

// Lays source pixel s over run pixel t, both with the transparency in byte 0: 0 is opaque, 255 is
// clear. An opaque source, or a clear run pixel, makes the result a plain copy of all four bytes,
// even when the source is clear too. A clear source over anything else changes nothing.
void CompositeReference(uint8_t* t, const uint8_t* s) {
  if (s[0] == 0 || t[0] == 255) {
    std::memcpy(t, s, 4);
  } else if (s[0] != 255) {
    // In between, only the three colour bytes move and the run keeps its own transparency. With s
    // = 100, t = 200 and transparency 64 the result is 100 + (100 x 64) / 256 = 125.
    for (int i = 1; i < 4; ++i)
      t[i] = static_cast<uint8_t>(s[i] + FloorShift8((t[i] - s[i]) * s[0]));
  }
}

// Builds a map of random bytes. The generator is seeded by the caller and std::mt19937 yields a
// fixed sequence, so a failing pixel comes back on the next run.
QorSys::DrapixPtr RandomMap(int rows, int columns, int bits, unsigned seed) {
  QorSys::DrapixPtr map(bits == 8 ? QorSys::drapix8all(rows, columns)
                                  : QorSys::drapixall(rows, columns));
  std::mt19937 random(seed);
  uint8_t* pixels = map->GetPixels();
  for (size_t i = 0; i < map->GetByteCount(); ++i) {
    pixels[i] = static_cast<uint8_t>(random());
  }
  if (bits == 32) {
    // Transparency: opaque, clear and in between.
    for (size_t i = 0; i < map->GetByteCount(); i += 4) {
      // A quarter of the pixels becomes opaque, a quarter clear, and the rest keep their random
      // transparency. Left to chance, the two extremes, which have branches of their own in the
      // reference, would turn up about once in 256 pixels each.
      const unsigned pick = random() % 4;
      pixels[i] = pick == 0 ? 0 : pick == 1 ? 255 : pixels[i];
    }
  } else {
    // Every fifth byte becomes zero, the value that leaves the run untouched, so the skipping of
    // such pixels is exercised many times in each map.
    for (size_t i = 0; i < map->GetByteCount(); i += 5) pixels[i] = 0;
  }
  return map;
}

// ---- The contone tiles of kind 1 ----------------------------------------------------------

// An element of rows x columns bytes, cut into 256 x 256 tiles on request.
class FakeTiles final : public ContoneTileSource {
 public:
  FakeTiles(int rows, int columns, unsigned seed) : mRows(rows), mColumns(columns) {
    std::mt19937 random(seed);
    mPixels.resize(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    for (uint8_t& p : mPixels) p = static_cast<uint8_t>(random());
    // Tile counts are rounded up so that partial tiles at the right and bottom exist. The 300 x
    // 530 element of the renderer test gets 3 across and 2 down; the parts of a tile beyond the
    // element stay 0.
    const int across = (columns + 255) / 256;
    const int down = (rows + 255) / 256;
    mTiles.assign(static_cast<size_t>(across * down), std::vector<uint8_t>(256 * 256, 0));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        // Tiles are numbered row by row, and so are the bytes inside a tile. Element pixel (299,
        // 529) goes to tile 3 x 1 + 2 = 5 at offset 43 x 256 + 17.
        mTiles[static_cast<size_t>(across * (r / 256) + c / 256)]
              [static_cast<size_t>((r % 256) * 256 + c % 256)] = At(r, c);
      }
    }
  }
  const uint8_t* Lock(jobstr*, int, int tile) const override {
    // Counted before the tile number is checked, so a request outside the table also enters the
    // balance of locks and releases that the renderer test compares at its end.
    ++locks;
    return tile >= 0 && tile < static_cast<int>(mTiles.size())
               ? mTiles[static_cast<size_t>(tile)].data()
               : nullptr;
  }
  void Release(jobstr*, int, int) const override { ++releases; }
  const uint8_t* DisplayTile(jobstr*, int, int) const override { return nullptr; }
  uint8_t At(int r, int c) const {
    return mPixels[static_cast<size_t>(r) * static_cast<size_t>(mColumns) + static_cast<size_t>(c)];
  }
  int Rows() const { return mRows; }
  int Columns() const { return mColumns; }
  // Mutable because Lock and Release are const in the interface and still have to count.
  mutable int locks = 0;
  mutable int releases = 0;

 private:
  int mRows;
  int mColumns;
  std::vector<uint8_t> mPixels;
  std::vector<std::vector<uint8_t>> mTiles;
};

// Installs a tile source for one scope and puts back the pointer that SetContoneTileSource
// returned. It does not own the tiles: declare them before this object, so that they are destroyed
// after the old source is back.
class ScopedTiles {
 public:
  explicit ScopedTiles(const ContoneTileSource* tiles) : mPrevious(SetContoneTileSource(tiles)) {}
  ~ScopedTiles() { SetContoneTileSource(mPrevious); }

 private:
  const ContoneTileSource* mPrevious;
};

// ---- Agreement with the reference -------------------------------------------------------

struct KindCase {
  int kind;
  int sourceBits;  // 0: contone tiles
  // Bytes per device pixel in the run. It differs from the source depth: kind 4 reads 32-bit
  // pixels and writes one byte, kind 7 reads one byte and writes four.
  int runBytes;
  bool tiled;
};

const KindCase kKinds[] = {
    {0, 8, 1, false},  {1, 0, 1, false}, {3, 32, 4, false}, {4, 32, 1, false},
    {5, 32, 4, false}, {6, 8, 1, true},  {7, 8, 4, true},   {8, 8, 1, false},
};

// Shared by both sides of the comparison: the reference reads it for kind 5, and the renderer test
// copies it into the environment's displayColor.
constexpr uint8_t kTint[3] = {200, 40, 90};

// What the reference draws on one run pixel; false when the source does
// not cover it.
bool ReferencePixel(const KindCase& k, const Placement& p, const QorSys::drapix* map,
                    const FakeTiles& tiles, int r, int c, uint8_t* t, bool* nearEdge) {
  const Mapped m = MapBack(p, r, c);
  *nearEdge = NearEdge(m.row) || NearEdge(m.column);
  const int rows = map ? map->GetHeight() : tiles.Rows();
  const int columns = map ? map->GetWidth() : tiles.Columns();
  // Floor rather than a cast: a coordinate of -0.4 has to become -1 and fall outside the source,
  // while truncation would turn it into row 0.
  auto row = static_cast<int64_t>(std::floor(m.row));
  auto column = static_cast<int64_t>(std::floor(m.column));
  if (k.tiled) {
    // The remainder of a negative number is negative in C++, so the height is added and the
    // remainder taken again. With 37 rows, row -1 becomes (-1 + 37) % 37 = 36, the last row of the
    // neighbouring copy.
    row = ((row % rows) + rows) % rows;
    column = ((column % columns) + columns) % columns;
  } else if (row < 0 || row >= rows || column < 0 || column >= columns) {
    return false;
  }
  // The run holds 255 minus the ink, hence the inversion. Kind 1 must return here, because its map
  // is null and the lines below read from the map.
  if (k.kind == 1) {
    *t = static_cast<uint8_t>(255 - tiles.At(static_cast<int>(row), static_cast<int>(column)));
    return true;
  }
  const uint8_t* s = map->GetPixels() + (row * columns + column) * map->GetBytesPerPixel();
  switch (k.kind) {
    case 0:
    case 6:
    case 8:
      if (*s) *t = *s;
      break;
    case 7:
      if (*s) {
        // The source byte is widened to a 32-bit integer and stored in the machine's own byte
        // order, so a non-zero source replaces all four bytes of the run pixel.
        const int32_t value = *s;
        std::memcpy(t, &value, 4);
      }
      break;
    case 3:
      CompositeReference(t, s);
      break;
    case 4:
      // The test draws with mode 2, which corresponds to colour byte 2. The brightest channel is
      // lifted to 255 and the others by the same amount: for the colours 10, 200, 60 byte 2 gives
      // 200 - 200 + 255 = 255. Pixels that are not fully opaque are skipped.
      if (s[0] == 0) *t = static_cast<uint8_t>(s[2] - std::max({s[1], s[2], s[3]}) + 255);
      break;
    case 5:
      // Clear pixels have to be left out before compositing, since CompositeReference would copy
      // even a clear source onto a clear run pixel.
      if (s[0] != 255) {
        const int grey = (30 * s[1] + 59 * s[2] + 11 * s[3]) / 100;
        uint8_t tinted[4] = {s[0], 0, 0, 0};
        for (int i = 0; i < 3; ++i) {
          // Tints the grey so that white stays white and black takes nearly the full tint. Grey 0
          // gives 200 x 255 / 256 = 199 in the first channel, grey 255 gives 255 + 0.
          tinted[i + 1] = static_cast<uint8_t>(grey + kTint[i] * (255 - grey) / 256);
        }
        CompositeReference(t, tinted);
      }
      break;
  }
  return true;
}

TEST(PixelDraw, EveryRendererAgreesWithTheReference) {
  const QorSys::DrapixPtr map8 = RandomMap(37, 53, 8, 1);
  const QorSys::DrapixPtr map32 = RandomMap(37, 53, 32, 2);
  // Larger than one 256 x 256 tile in both directions, so a run can cross from one tile into the
  // next.
  const FakeTiles tiles(300, 530, 3);
  const ScopedTiles scoped(&tiles);
  std::mt19937 random(4);
  for (const KindCase& k : kKinds) {
    for (const Placement& p : kPlacements) {
      SCOPED_TRACE(std::string(p.name) + ", kind " + std::to_string(k.kind));
      QorSys::drapix* map = k.sourceBits == 8    ? map8.get()
                            : k.sourceBits == 32 ? map32.get()
                                                 : nullptr;
      pixenv env;
      if (k.kind == 8) env.base = reinterpret_cast<intptr_t>(map->GetPixels());
      pixdraini(&env, nullptr, k.kind, map, kX0, kY0, p.d, p.e, p.f, p.g, kPixel, kPixel, 0, 0,
                100);
      // Has to match the reference, which computes kind 4 from colour byte 2.
      env.mode = 2;
      std::memcpy(env.displayColor, kTint, 3);
      if (k.kind == 1) {
        // Kind 1 has no map to take its size from, so the element's extent is set by hand.
        // FakeTiles ignores the element number it is asked for.
        env.base = 1;
        env.rowCount = tiles.Rows();
        env.columnCount = tiles.Columns();
      }
      int compared = 0;
      for (int r = -40; r < 160; r += 3) {
        // Runs of 700 pixels starting left of, near and right of the source origin, so that the
        // source is entered from outside as well as from its middle. The rows from -40 to 158 do
        // the same vertically.
        for (int c : {-300, -7, 0, 30}) {
          const int n = 700;
          std::vector<uint8_t> run(static_cast<size_t>(n * k.runBytes));
          // Random old contents make an unwanted write show up, and give kinds 3 and 5 run pixels
          // of varied transparency to composite on.
          for (uint8_t& b : run) b = static_cast<uint8_t>(random());
          std::vector<uint8_t> expected = run;
          PixSegment segment;
          pixdrarun(&env, r, c, n, run.data(), &segment);
          int first = n;
          int last = -1;
          for (int i = 0; i < n; ++i) {
            uint8_t* t = expected.data() + i * k.runBytes;
            bool nearEdge = false;
            const bool covered = ReferencePixel(k, p, map, tiles, r, c + i, t, &nearEdge);
            if (nearEdge) {
              // ReferencePixel may already have changed this pixel, so the drawn value is copied
              // over it to make the two agree. Skipping the rest also keeps the pixel out of first
              // and last.
              std::memcpy(t, run.data() + i * k.runBytes, static_cast<size_t>(k.runBytes));
              continue;
            }
            if (covered) {
              first = std::min(first, i);
              last = std::max(last, i);
            }
          }
          ASSERT_EQ(run, expected) << "row " << r << " from column " << c;
          if (last >= 0) {
            // Bounds instead of equality: the drawer may have covered pixels near a source edge
            // that were left out of the reference span, so its segment can be wider but must not
            // be narrower.
            EXPECT_LE(segment.first, first);
            EXPECT_GE(segment.last, last);
            compared += last - first + 1;
          } else {
            EXPECT_LT(segment.last, segment.first) << "row " << r << " from column " << c;
          }
        }
      }
      // Guards against a comparison that passes because the runs never met the source.
      EXPECT_GT(compared, 100);
    }
  }
  EXPECT_EQ(tiles.locks, tiles.releases) << "every locked tile is released";
}

// ---- Edge cases ------------------------------------------------------------------------------

class PixelDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mMap.reset(QorSys::drapix8all(4, 4));
    std::memset(mMap->GetPixels(), 9, mMap->GetByteCount());
  }
  void TearDown() override { pixdraexi(nullptr); }
  // An identity placement of the 8-bit map at the origin.
  pixenv Identity(int percentage = 100) {
    // The map is 4 x 4 and filled with 9, so with this placement device rows and columns 0 to 3
    // draw 9 and everything else lies outside.
    pixenv env;
    pixdraini(&env, nullptr, 0, mMap.get(), 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, percentage);
    return env;
  }
  QorSys::DrapixPtr mMap;
};

TEST_F(PixelDrawTest, SingularMatrixUsesTheLargeFactor) {
  pixenv env;
  // The determinant is 2 x 2 - 1 x 4 = 0. A factor of 100000 then stands in for its reciprocal:
  // a11 = g x 100000 = 200000 and a12 = -e x 100000 = -100000.
  EXPECT_EQ(pixdraini(&env, nullptr, 0, mMap.get(), 0, 0, 2, 1, 4, 2, 1, 1, 0, 0, 100), 1);
  EXPECT_DOUBLE_EQ(env.a11, 200000.0);
  EXPECT_DOUBLE_EQ(env.a12, -100000.0);
  std::vector<uint8_t> run(10, 5);
  PixSegment segment;
  pixdrarun(&env, 3, -3, 10, run.data(), &segment);  // no crash, whatever it covers
  // With an all-zero matrix the inverse is zero as well, whatever the factor, so the source
  // position no longer depends on the device pixel.
  pixdraini(&env, nullptr, 0, mMap.get(), 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 100);
  pixdrarun(&env, 0, 0, 10, run.data(), &segment);
  EXPECT_EQ(segment.first, 0);
  EXPECT_EQ(segment.last, 9) << "every pixel maps onto the first source pixel";
}

TEST_F(PixelDrawTest, NothingDrawnLeavesTheRunAndReportsNoSpan) {
  std::vector<uint8_t> run(8, 5);
  PixSegment segment;
  pixenv notPainted = Identity(255);
  pixdrarun(&notPainted, 0, 0, 8, run.data(), &segment);
  // An empty span has no single form: here it is 7 to 0, while the run outside the source rows
  // below ends at -1. Code that reads a segment should test for last < first.
  EXPECT_EQ(segment.first, 7);
  EXPECT_EQ(segment.last, 0);
  EXPECT_EQ(run, std::vector<uint8_t>(8, 5));
  pixenv env = Identity();
  // A zero length, a negative length and a null run each have to return without touching anything;
  // the segment is not checked for them.
  pixdrarun(&env, 0, 0, 0, run.data(), &segment);
  pixdrarun(&env, 0, 0, -4, run.data(), &segment);
  pixdrarun(&env, 0, 0, 8, nullptr, &segment);
  EXPECT_EQ(run, std::vector<uint8_t>(8, 5));
  pixdrarun(&env, 10, 0, 8, run.data(), &segment);
  EXPECT_EQ(segment.last, -1) << "aligned run outside the source rows";
  pixenv empty;
  pixdraini(&empty, nullptr, 0, nullptr, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0);
  pixdrarun(&empty, 0, 0, 8, run.data(), &segment);
  EXPECT_EQ(run, std::vector<uint8_t>(8, 5));
}

TEST_F(PixelDrawTest, SourceZeroNeverOverwrites) {
  // Row 0, column 1 of the map. The run pixel over it must keep its 200, while its neighbour takes
  // the 9.
  mMap->GetPixels()[1] = 0;
  std::vector<uint8_t> run(6, 200);
  PixSegment segment;
  for (int kind : {0, 6, 8}) {
    pixenv env;
    if (kind == 8) env.base = reinterpret_cast<intptr_t>(mMap->GetPixels());
    pixdraini(&env, nullptr, kind, mMap.get(), 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 100);
    std::fill(run.begin(), run.end(), 200);
    pixdrarun(&env, 0, 0, 6, run.data(), &segment);
    EXPECT_EQ(run[1], 200) << kind;
    EXPECT_EQ(run[0], 9) << kind;
  }
}

// A plane drawn beside a source lands where the source does, pixel for
// pixel, under a placement turned and scaled off the axes; a plane of
// another size or depth is refused and draws nothing.
TEST(PixelDrawBeside, APlaneLandsWhereItsSourceDoes) {
  constexpr int kSide = 8;
  QorSys::DrapixPtr source(QorSys::drapix8all(kSide, kSide));
  QorSys::DrapixPtr plane(QorSys::drapix8all(kSide, kSide));
  for (int i = 0; i < kSide * kSide; ++i) {
    // Source values run from 1 to 64 and plane values from 255 down to 192. No zero occurs in
    // either, so a zero in a run that started at zero means nothing was drawn, and each source
    // value identifies its pixel: 11 belongs to index 10, where the plane holds 245.
    source->GetPixels()[i] = static_cast<uint8_t>(1 + i);
    plane->GetPixels()[i] = static_cast<uint8_t>(255 - i);
  }
  const double angle = 0.3;
  pixenv env;
  pixdraini(&env, nullptr, 0, source.get(), 3, 2, 3 * std::cos(angle), -3 * std::sin(angle),
            3 * std::sin(angle), 3 * std::cos(angle), 1, 1, 0, 0, 100);
  pixenv beside;
  ASSERT_EQ(pixdrabeside(&env, plane.get(), &beside), 1);
  int drawn = 0;
  for (int row = -5; row < 40; ++row) {
    std::vector<uint8_t> sourceRun(48, 0), planeRun(48, 0);
    PixSegment sourceSegment, planeSegment;
    pixdrarun(&env, row, -5, 48, sourceRun.data(), &sourceSegment);
    pixdrarun(&beside, row, -5, 48, planeRun.data(), &planeSegment);
    EXPECT_EQ(sourceSegment.first, planeSegment.first) << row;
    EXPECT_EQ(sourceSegment.last, planeSegment.last) << row;
    for (std::size_t x = 0; x < sourceRun.size(); ++x) {
      if (sourceRun[x] == 0) {
        EXPECT_EQ(planeRun[x], 0) << row << " " << x;
        continue;
      }
      ++drawn;
      EXPECT_EQ(planeRun[x], 255 - (sourceRun[x] - 1)) << row << " " << x;
    }
  }
  // An 8 x 8 source at scale 3 covers about 24 x 24 = 576 device pixels, all within the rows and
  // columns visited, so 300 leaves room and still proves that most of it was compared.
  EXPECT_GT(drawn, 300);

  QorSys::DrapixPtr smaller(QorSys::drapix8all(kSide, kSide - 1));
  QorSys::DrapixPtr deeper(QorSys::drapixall(kSide, kSide));
  for (QorSys::drapix* other : {smaller.get(), deeper.get()}) {
    // The environment still carries the plane accepted above, and row 10 crosses that plane. A
    // refused call therefore has to disable it as well as return 0, or the run below would change.
    EXPECT_EQ(pixdrabeside(&env, other, &beside), 0);
    std::vector<uint8_t> run(48, 7);
    PixSegment segment;
    pixdrarun(&beside, 10, 0, 48, run.data(), &segment);
    EXPECT_EQ(run, std::vector<uint8_t>(48, 7));
  }
  EXPECT_EQ(pixdrabeside(&env, nullptr, &beside), 0);
  pixdraexi(nullptr);
}

TEST_F(PixelDrawTest, RemapKeepsTheRunBetweenOneAnd254) {
  pixenv env = Identity();
  env.remap = 1;
  std::vector<uint8_t> outside(300, 0);
  PixSegment segment;
  // Row 100 lies far outside the source, yet the remap still applies: it covers the whole run and
  // not just the drawn span, turning 0 into 254.
  pixdrarun(&env, 100, 0, 300, outside.data(), &segment);
  EXPECT_EQ(outside, std::vector<uint8_t>(300, 254));
  // Starting at column -4, the first four pixels lie outside the source and show the remap alone:
  // 0 and 255 become 254, while 254 and 1 stay. The last four lie on the source and take its 9.
  std::vector<uint8_t> run = {0, 254, 255, 1, 0, 0, 100, 255};
  pixdrarun(&env, 0, -4, 8, run.data(), &segment);
  EXPECT_EQ(run, (std::vector<uint8_t>{254, 254, 254, 1, 9, 9, 9, 9}));
}

TEST_F(PixelDrawTest, CompositeShiftsArithmetically) {
  QorSys::DrapixPtr map(QorSys::drapixall(1, 2));
  const uint8_t pixels[8] = {128, 255, 0, 10, 128, 0, 255, 0};
  std::memcpy(map->GetPixels(), pixels, 8);
  pixenv env;
  pixdraini(&env, nullptr, 0, map.get(), 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 100);
  EXPECT_EQ(env.kind, 3) << "kind 0 on a 32-bit map";
  // Both run pixels are opaque, so the mixing formula is used and not the plain copy. The first
  // pixel tells rounding down from truncation: -127.5 becomes -128 and gives 127, where truncation
  // would give 128.
  uint8_t run[8] = {0, 0, 255, 10, 0, 255, 0, 0};
  PixSegment segment;
  pixdrarun(&env, 0, 0, 2, run, &segment);
  // 255 + floor(-255 x 128 / 256) = 127; 0 + floor(255 x 128 / 256) = 127.
  EXPECT_EQ(std::vector<uint8_t>(run, run + 8),
            (std::vector<uint8_t>{0, 127, 127, 10, 0, 127, 127, 0}));
}

TEST_F(PixelDrawTest, ProcessInkOutsideOneToFourDrawsNothing) {
  QorSys::DrapixPtr map(QorSys::drapixall(1, 1));
  const uint8_t pixel[4] = {0, 10, 200, 60};
  std::memcpy(map->GetPixels(), pixel, 4);
  // The brightest channel is 200. Modes 1 to 3 give channel - 200 + 255, so 10 becomes 65 and 60
  // becomes 115; mode 4 gives the 200 itself. Modes -1 and 0 share the first entry, the run's old
  // value.
  const uint8_t expected[5] = {77, 65, 255, 115, 200};  // none, C, M, Y, K
  for (int mode = -1; mode <= 4; ++mode) {
    pixenv env;
    pixdraini(&env, nullptr, 4, map.get(), 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 100);
    env.mode = mode;
    uint8_t run = 77;
    PixSegment segment;
    pixdrarun(&env, 0, 0, 1, &run, &segment);
    EXPECT_EQ(run, expected[std::max(mode, 0)]) << mode;
  }
}

TEST_F(PixelDrawTest, TiledKindsCoverEveryStartPoint) {
  // The map is uniform, so this checks coverage and not position: however far the start lies on
  // either side of the origin, wrapping must find a source pixel for all 50 run pixels.
  for (int start : {-1000003, -5, 0, 77}) {
    pixenv env;
    pixdraini(&env, nullptr, 6, mMap.get(), 0, 0, 0.5, 0.2, -0.3, 0.9, 1, 1, 0, 0, 100);
    std::vector<uint8_t> run(50, 0);
    PixSegment segment;
    pixdrarun(&env, start, start, 50, run.data(), &segment);
    EXPECT_EQ(segment.first, 0);
    EXPECT_EQ(segment.last, 49);
    EXPECT_EQ(run, std::vector<uint8_t>(50, 9)) << start;
  }
}

// Kind 1 on single pixels: s source ink, m mask, the run's old ink 255 - v.
struct InkCase {
  int percentage, maskPercentage, minimum;
  bool source, mask;
  uint8_t s, m, before;
  uint8_t after;
  uint8_t count;  // the count byte after, starting from 3
};

class OneTile final : public ContoneTileSource {
 public:
  OneTile(uint8_t source, uint8_t mask) : mSource(256 * 256, source), mMask(256 * 256, mask) {}
  const uint8_t* Lock(jobstr*, int element, int) const override {
    // Element 2 is the source and any other number the mask, matching the 2 and 3 that the test
    // puts into base and maskElement. Each tile is uniform, so the pixel position has no
    // influence.
    return element == 2 ? mSource.data() : mMask.data();
  }
  void Release(jobstr*, int, int) const override {}
  const uint8_t* DisplayTile(jobstr*, int, int) const override { return nullptr; }

 private:
  std::vector<uint8_t> mSource;
  std::vector<uint8_t> mMask;
};

TEST(PixelDrawContone, InkWithAndWithoutMask) {
  // The expected run value is 255 minus the resulting ink: ink 100 reads 155. The count byte
  // returns to 0 when the ink is replaced or nothing lay below, rises by one when a mask mixes new
  // ink with old, and stays at 3 when nothing is drawn.
  const InkCase cases[] = {
      // Replaced: the ink is the source.
      {100, 0, 0, true, false, 200, 0, 100, 55, 0},
      {50, 0, 0, true, false, 200, 0, 100, 155, 0},    // (200 x 50 + 50) / 100 = 100
      {50, 0, 60, true, false, 200, 0, 100, 102, 0},   // minimum (60 x 255 + 50) / 100 = 153
      {-100, 0, 0, true, false, 200, 0, 100, 200, 0},  // inverted source: ink 55
      // Masked: 200 x 128 / 255 + 127 x 155 / 255 = 100 + 77.
      {100, 100, 0, true, true, 200, 128, 100, 78, 4},
      {100, 100, 0, true, true, 200, 128, 255, 155, 0},  // nothing before: count restarts
      // Mask only.
      {0, 0, 0, false, true, 0, 128, 100, 100, 3},     // K = 0 draws nothing
      {0, 100, 0, false, true, 0, 128, 100, 178, 4},   // 127 x 155 / 255 = 77
      {0, -100, 0, false, true, 0, 128, 100, 178, 4},  // inverted mask: 128 x 155 / 255 = 77
  };
  for (const InkCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.percentage << " " << c.maskPercentage << " " << c.minimum);
    const OneTile tile(c.s, c.m);
    const ScopedTiles scoped(&tile);
    pixenv env;
    pixdraini(&env, nullptr, 1, nullptr, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, c.percentage);
    // Zero stands for no element, which selects between the replaced, masked and mask-only cases.
    env.base = c.source ? 2 : 0;
    env.maskElement = c.mask ? 3 : 0;
    env.maskPercentage = c.maskPercentage;
    env.minimum = c.minimum;
    env.rowCount = env.columnCount = 10;
    uint8_t run = c.before;
    unsigned char count = 3;
    PixSegment segment;
    pixdrarun(&env, 0, 0, 1, &run, &count, &segment);
    EXPECT_EQ(run, c.after);
    EXPECT_EQ(count, c.count);
  }
}

TEST(PixelPreview, ThumbnailOfThinMapsKeepsAPixel) {
  EXPECT_EQ(pixtopre(nullptr), nullptr);
  // Shrinking 10000 pixels to fit the limit of 6400 in proportion would take the side of length 1
  // below one pixel; both orientations must keep at least one.
  for (auto [rows, columns] : {std::pair{1, 10000}, std::pair{10000, 1}}) {
    QorSys::DrapixPtr map(QorSys::drapixall(rows, columns));
    QorSys::DrapixPtr thumbnail(pixtopre(map.get()));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_GE(thumbnail->GetWidth(), 1);
    EXPECT_GE(thumbnail->GetHeight(), 1);
    EXPECT_LE(thumbnail->GetWidth() * thumbnail->GetHeight(), 6400);
  }
}

TEST(PixelPreview, ThumbnailKeepsTheProportions) {
  QorSys::DrapixPtr map(QorSys::drapixall(64, 256));  // all zero bytes: opaque black
  QorSys::DrapixPtr thumbnail(pixtopre(map.get()));
  ASSERT_NE(thumbnail, nullptr);
  // Both sides are halved, giving 32 x 128 = 4096 pixels; the full 64 x 256 = 16384 would exceed
  // the limit of 6400.
  EXPECT_EQ(thumbnail->GetHeight(), 32);
  EXPECT_EQ(thumbnail->GetWidth(), 128);
  const uint8_t* p = thumbnail->GetPixels();
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[thumbnail->GetByteCount() - 1], 0);
}

TEST(PixelPreview, ScaledCopyTouchesOnlyTheInsideOfTheTarget) {
  QorSys::DrapixPtr source(QorSys::drapixall(4, 4));
  auto* in = reinterpret_cast<uint32_t*>(source->GetPixels());
  // Pixel (r, c) holds 4 x r + c + 1, so a copied value names its source position: 5 is (1, 0) and
  // 9 is (2, 0). Zero is left to mean a target pixel that was not written.
  for (uint32_t i = 0; i < 16; ++i) in[i] = i + 1;
  QorSys::DrapixPtr target(QorSys::drapixall(3, 3));
  drapixbitblt(source.get(), 0, 0, 4, 4, target.get(), -2, 1, 8, 8);
  const auto* out = reinterpret_cast<const uint32_t*>(target->GetPixels());
  // Target rows -2..5 take source rows k x 4 / 8: rows 0..2 of the target
  // are k = 2, 3, 4, i.e. source rows 1, 1, 2; columns 1, 2 take k = 0, 1,
  // i.e. source column 0, 0; column 0 is left alone.
  const uint32_t expected[9] = {0, 5, 5, 0, 5, 5, 0, 9, 9};
  EXPECT_EQ(std::vector<uint32_t>(out, out + 9), std::vector<uint32_t>(expected, expected + 9));
  drapixbitblt(nullptr, 0, 0, 1, 1, target.get(), 0, 0, 1, 1);
  drapixbitblt(source.get(), 0, 0, 1, 1, nullptr, 0, 0, 1, 1);
}

// ---- Kind 9: a paint overprinted on a 32-bit run -----------------------------------------

class PixelDrawPaintTest : public PaintTest::PaintJobTest {
 protected:
  // A run of `n` pixels of one colour (transparency first).
  static std::vector<uint8_t> Run(int n, std::array<uint8_t, 4> pixel) {
    std::vector<uint8_t> run;
    for (int i = 0; i < n; ++i) run.insert(run.end(), pixel.begin(), pixel.end());
    return run;
  }
  // Draws paint `paint` over `run` in `mode`; the segment.
  PixSegment Draw(uint16_t paint, std::vector<uint8_t>& run, int mode = 1) {
    pixenv env;
    // Without a map nothing limits the drawing, so the whole run is covered from its first pixel
    // to its last.
    pixdraini(&env, mJob, 9, nullptr, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 100);
    env.number = paint;
    env.mode = mode;
    PixSegment segment;
    pixdrarun(&env, 0, 0, static_cast<int>(run.size() / 4), run.data(), &segment);
    return segment;
  }
};

TEST_F(PixelDrawPaintTest, FlatPaintsOverprintTheRun) {
  using PaintTest::Values8;
  struct Case {
    const char* name;
    Values8 values;
    std::array<uint8_t, 4> before;
  };
  const Case cases[] = {
      {"black over white", Only({{mBlack, 100}}), {255, 255, 255, 255}},
      {"cyan over white", Only({{mCyan, 100}}), {0, 255, 255, 255}},
      {"yellow over white", Only({{mYellow, 100}}), {0, 255, 255, 255}},
      {"cyan over yellow", Only({{mCyan, 100}}), {0, 250, 240, 20}},
      {"no ink over grey", Only({}), {0, 128, 128, 128}},
      {"zero ink over grey", Only({{mCyan, 0}, {mBlack, 0}}), {0, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    const uint16_t paint = Flat(c.values);
    int red = 0, green = 0, blue = 0;
    seprgb(mJob, c.values.data(), red, green, blue);
    const int ink[3] = {red, green, blue};
    std::array<uint8_t, 4> expected = {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      // Each channel loses what the paint takes from white, 255 - ink, and stops at 0: 240 under a
      // paint value of 100 gives 240 + 100 - 255 = 85. Byte 0 is expected to be 0 even where the
      // run was clear before, as in the first case.
      expected[i + 1] = static_cast<uint8_t>(std::max(c.before[i + 1] + ink[i] - 255, 0));
    }
    std::vector<uint8_t> run = Run(5, c.before);
    const PixSegment segment = Draw(paint, run);
    EXPECT_EQ(segment.first, 0) << c.name;
    EXPECT_EQ(segment.last, 4) << c.name;
    EXPECT_EQ(run, Run(5, expected)) << c.name;
  }
  // The oracle's own colours: 100 % black is black, cyan takes the red.
  std::vector<uint8_t> run = Run(1, {255, 255, 255, 255});
  // The expected values above come from seprgb, so an error there would pass unnoticed; these
  // checks pin a few colours without it.
  Draw(Flat(Only({{mBlack, 100}})), run);
  EXPECT_EQ(run, Run(1, {0, 0, 0, 0}));
  run = Run(1, {0, 255, 255, 255});
  Draw(Flat(Only({{mCyan, 100}})), run);
  EXPECT_LT(run[1], 100);
  EXPECT_GT(run[3], 150);
  run = Run(1, {0, 128, 128, 128});
  Draw(Flat(Only({})), run);
  EXPECT_EQ(run, Run(1, {0, 128, 128, 128})) << "grey stays grey";
}

TEST_F(PixelDrawPaintTest, OtherPaintsAndModesLeaveTheRunUntouched) {
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t placed =
      painewepsf(mJob, 0, 3, geometry, 0, kOpaque, Normal, kNoSoftMask, 0, 0);
  const uint16_t black = Flat(Only({{mBlack, 100}}));
  struct Case {
    const char* name;
    uint16_t paint;
    int mode;
  };
  const Case cases[] = {
      {"placed file", placed, 1},
      {"empty paint", painewEmpty(mJob, 0, kOpaque, Normal, kNoSoftMask), 1},
      {"vignette without a sampler",
       painewlincir(mJob, kPaintLinear, 0, Only({{mCyan, 0}}).data(), Only({{mCyan, 100}}).data(),
                    0, 0, 10000, 0, 0, 10000, 0, kOpaque, Normal, kNoSoftMask, 0),
       1},
      {"mode 0", black, 0},
      {"mode 2", black, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> run = Run(4, {0, 200, 100, 50});
    Draw(c.paint, run, c.mode);
    EXPECT_EQ(run, Run(4, {0, 200, 100, 50})) << c.name;
  }
  // A source map limits the covered pixels to the picture.
  QorSys::DrapixPtr map(QorSys::drapixall(1, 3));
  // The map is one row of three pixels under a run of six, so pixels 0 to 2 turn black and pixels
  // 3 to 5 keep their 200.
  pixenv env;
  pixdraini(&env, mJob, 9, map.get(), 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 100);
  env.number = black;
  env.mode = 1;
  std::vector<uint8_t> run = Run(6, {0, 200, 200, 200});
  PixSegment segment;
  pixdrarun(&env, 0, 0, 6, run.data(), &segment);
  EXPECT_EQ(segment.first, 0);
  EXPECT_EQ(segment.last, 2);
  std::vector<uint8_t> expected = Run(3, {0, 0, 0, 0});
  const std::vector<uint8_t> rest = Run(3, {0, 200, 200, 200});
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(run, expected);
}

}  // namespace
