// Map access: point samples of a map (colour value, inversion and mix floor),
// pixels at the edge margin, weighted neighbourhoods at the border kinds,
// and tiles that fail to read.
#include <kernel/contone/map_copy_services.h>
#include <kernel/contone/map_sampling.h>

#include "contone_file_support.h"

#include <kernel/contone/map_access.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/contone/element_rows.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/job/jobstr.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include "kernel/separation/separation_edit_p.h"

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

class MapSamplingTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    sepnewcmyk(mJob, -1, true);
    mBlack = sepgetcmyk(mJob, 3);
  }
  void TearDown() override {
    mapsetmar(0);
    ContoneJobTest::TearDown();
  }
  // An internal channel of rows x columns at the job's units per inch (one
  // job unit per pixel), every pixel `value`.
  int Filled(int rows, int columns, int value) {
    const int element = AddChannel(mStore, rows, columns, "E");
    Map::Element& e = mStore->elements[static_cast<size_t>(element)];
    e.resolutionNumerator = QorDB::getppi();
    e.resolutionDenominator = 1;
    for (int p = 0; p < e.current[0].numtil(); ++p) EXPECT_NE(FillTile(mStore, element, p, value), nullptr);
    return element;
  }
  int OnBlack(int element, int colour, int mix, int inverted) {
    uint8_t colors[kMapSlotCount] = {};
    uint8_t mixes[kMapSlotCount] = {};
    uint8_t zeros[kMapSlotCount] = {};
    int parameters[kMapSlotCount] = {};
    colors[mBlack] = static_cast<uint8_t>(colour);
    mixes[mBlack] = static_cast<uint8_t>(mix);
    mapdatbeg(mJob);
    mapdatdo(mJob, element, mBlack, inverted);
    return mapdatend(mJob, colors, zeros, mixes, parameters);
  }

  int mBlack = -1;
};

TEST_F(MapSamplingTest, SamplesAreScaledInvertedAndFloored) {
  const int element = Filled(10, 10, 255);
  struct SampleCase {
    int colour;
    int mix;
    int inverted;
    int expected;
  };
  const std::vector<SampleCase> cases = {
      {50, 0, 0, 128},       // (255 x 50 + 50) / 100
      {100, 0, 0, 255},
      {50, 40, 1, 102},      // inverted: 0, then the mix floor 40 x 255 / 100
      {100, 0, 1, 0},
  };
  for (const SampleCase& c : cases) {
    const int map = OnBlack(element, c.colour, c.mix, c.inverted);
    EXPECT_EQ(mapsvhint(mJob, map, mBlack, 3.0, 4.0), c.expected)
        << c.colour << "/" << c.mix << "/" << c.inverted;
  }
  const int map = OnBlack(element, 100, 0, 0);
  EXPECT_EQ(mapsvh(mJob, map, mBlack, 3.0, 4.0), 255);
  EXPECT_EQ(mapsvh(mJob, map, sepgetcmyk(mJob, 0), 3.0, 4.0), 0) << "a slot without channel";
  EXPECT_EQ(mapsvhopa(mJob, map, 3.0, 4.0), 255) << "no opacity channel";
  EXPECT_EQ(mapsvhopa(mJob, map, -1.0, 4.0), 0) << "outside the map";
}

TEST_F(MapSamplingTest, EdgeMarginReadsTheEdge) {
  const int element = Filled(10, 10, 200);
  EXPECT_EQ(mappixrea(mJob, -1, 0, element), 0) << "no margin";
  mapsetmar(2);
  struct MarginCase {
    int row;
    int expected;
  };
  for (const MarginCase& c : std::vector<MarginCase>{{-2, 200}, {-1, 200}, {11, 200}, {-3, 0}, {12, 0}}) {
    EXPECT_EQ(mappixrea(mJob, c.row, 5, element), c.expected) << "row " << c.row;
  }
  EXPECT_EQ(mappixrea(mJob, 0, 0, -1), 0);
}

TEST_F(MapSamplingTest, WeightedNeighbourhoodKeepsInsideTheChannel) {
  const int element = Filled(4, 4, 10);
  // Set 0 sums the nine; sets 1..3 weigh only the pixel itself, and put a
  // weight on neighbours outside that must never be read.
  const int weights[4][10] = {
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
      {5, 5, 5, 0, 1, 0, 5, 5, 5, 1},
      {5, 0, 5, 5, 1, 5, 5, 0, 5, 1},
      {5, 5, 5, 5, 2, 5, 5, 5, 5, 1},
  };
  struct WeightCase {
    int row;
    int column;
    int expected;
  };
  const std::vector<WeightCase> cases = {
      {1, 1, 90},   // interior: nine neighbours of 10
      {0, 1, 10 + 5 * 10 * 3},  // first row: the row below counts, the one above is outside
      {1, 0, 10 + 5 * 10 * 3},  // first column: only the column inside
      {0, 0, 20 + 5 * 10 * 3},  // corner: the three neighbours inside
      {3, 3, 20 + 5 * 10 * 3},
  };
  for (const WeightCase& c : cases) {
    EXPECT_EQ(mappixwei(mJob, weights, c.row, c.column, element), c.expected)
        << c.row << "," << c.column;
  }
}

TEST_F(MapSamplingTest, AFailedTileReadsZeroAndTheSampleGoesOn) {
  const int element = Filled(10, 10, 255);
  const int map = OnBlack(element, 50, 20, 0);
  // The tile goes to the file and out of memory; every read of it fails.
  const tilindtyp tile = mStore->elements[static_cast<size_t>(element)].current[0].gettilind(0);
  maptilcle(mStore, tile);
  tile.getictfil()->mapasywai();
  ASSERT_EQ(maptilfre(mStore, tile, false), 1);
  mBackend.failRead = [](long) { return true; };
  EXPECT_EQ(mapsvh(mJob, map, mBlack, 1.0, 1.0), 0);
  EXPECT_EQ(mappixrea(mJob, 1, 1, element), 0) << "a failed tile is no tile on its way";
  EXPECT_EQ(mapsvhint(mJob, map, mBlack, 1.0, 1.0), 20 * 255 / 100) << "the mix floor";
  mBackend.failRead = nullptr;
}

// A map copied twice into another job through one clipboard context copies
// its channel once; constant tiles stay constant, stored tiles are copied.
TEST_F(MapSamplingTest, CopyingAMapTwiceCopiesItsChannelsOnce) {
  const int element = AddChannel(mStore, 600, 300, "1.Black");
  ASSERT_NE(FillTile(mStore, element, 0, 77), nullptr);
  Map::Element& e = mStore->elements[static_cast<size_t>(element)];
  ASSERT_TRUE(e.current[0].settilind(1, 2));
  const int map = OnBlack(element, 100, 0, 0);
  EXPECT_EQ(maptomap(mJob, mJob, map, nullptr), map) << "the same job";

  jobstr* destination = jobnew(false);
  ASSERT_NE(destination, nullptr);
  sepnewcmyk(destination, -1, true);
  mapstr* into = mapGetStore(destination);
  ASSERT_NE(into, nullptr);
  StartNew(into, "destination.ct");
  {
    cliboatyp context(destination, mJob);
    const short first = maptomap(destination, mJob, map, &context);
    ASSERT_GE(first, 0);
    const size_t elements = into->elements.size();
    EXPECT_EQ(maptomap(destination, mJob, map, &context), first);
    EXPECT_EQ(into->elements.size(), elements) << "copied once";
    EXPECT_TRUE(mapisint(destination, first));
    const int copy = mapelenum(destination, first, sepgetcmyk(destination, 3));
    ASSERT_GE(copy, 2);
    const Map::Element& c = into->elements[static_cast<size_t>(copy)];
    EXPECT_EQ(c.rows, 600);
    EXPECT_EQ(c.current[0].gettilind(1).gettilind(), 2) << "a constant tile stays constant";
    EXPECT_EQ(c.current[0].gettilind(2).gettilind(), 1);
    EXPECT_GT(c.current[0].gettilind(0).gettilind(), 2);
    EXPECT_EQ(mappixrea(destination, 5, 5, copy), 77);
  }
  jobClose(destination);
}

// Closing a job whose maps have screen images cached (one shared by a copy
// of its record) releases them before the store goes: no LRU entry is left
// pointing at the freed store, and the memory check afterwards touches
// nothing of it.
TEST_F(MapSamplingTest, ClosingAJobReleasesTheScreenImagesOfItsMaps) {
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  sepnewcmyk(job, -1, true);
  mapstr* store = mapGetStore(job);
  ASSERT_NE(store, nullptr);
  StartNew(store, "closing.ct");
  const int element = AddChannel(store, 600, 600, "E");
  ASSERT_NE(FillTile(store, element, 0, 99), nullptr);
  uint8_t colors[kMapSlotCount] = {};
  uint8_t zeros[kMapSlotCount] = {};
  int parameters[kMapSlotCount] = {};
  colors[sepgetcmyk(job, 3)] = 100;
  mapdatbeg(job);
  mapdatdo(job, element, sepgetcmyk(job, 3), 0);
  const int map = mapdatend(job, colors, zeros, zeros, parameters);
  ASSERT_NE(maprgbupdtil(job, 0, map), nullptr);
  store->maps.push_back(store->maps[static_cast<size_t>(map)]);
  ASSERT_GT(maplruTyp::instance().jobcheck(store), 0);
  const mapstr* gone = store;
  EXPECT_EQ(mapsepsho(job, sepgetcmyk(job, 3)), 2);
  ASSERT_NE(maprgbupdtil(job, 0, map), nullptr);
  jobClose(job);
  EXPECT_EQ(maplruTyp::instance().jobcheck(gone), 0);
  TilePool& pool = TilePool::instance();
  pool.reserveTile();
  mapmemche();
  pool.cancelReservation();
}

}  // namespace
