// Row access to elements: reads at every reduction, copy-on-write for undo,
// row writes with a mask, group locks, the release of undo tiles and of a
// map's RGB cache.
#include <kernel/contone/element_rows.h>

#include "contone_file_support.h"

#include <kernel/contone/display_queue.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class ElementRowsTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    mKeepReduction = mapscrred;
  }
  void TearDown() override {
    mapscrred = mKeepReduction;
    ContoneJobTest::TearDown();
  }
  Map::Element& E(int element) { return mStore->elements[static_cast<size_t>(element)]; }
  tilindtyp Current(int element, int k, int position) {
    return E(element).current[k].gettilind(position);
  }
  // Writes the tile out and gives its memory back, so that the next access
  // finds it on disk only.
  void MakeCold(int element, int position) {
    const tilindtyp tile = Current(element, 0, position);
    IctFileType* file = tile.getictfil();
    maptilcle(mStore, tile);
    file->mapasywai();
    ASSERT_EQ(maptilfre(mStore, tile, false), 1);
    ASSERT_TRUE(tile.getmaptile(false)->isswapout());
  }
  // A tile whose pixel (y, x) is (y * 7 + x * 3) & 255.
  void Pattern(int element, int position) {
    unsigned char* p = FillTile(mStore, element, position, 0);
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) p[y * 256 + x] = static_cast<unsigned char>(y * 7 + x * 3);
    }
  }

  int mKeepReduction = 1;
};

// The copy-on-write steps: what each write answers and what the tables hold
// afterwards.
TEST_F(ElementRowsTest, CopyOnWriteKeepsThePreEditPixels) {
  const int element = AddChannel(mStore, 512, 512, "A");
  ASSERT_NE(FillTile(mStore, element, 0, 7), nullptr);
  const int before = Current(element, 0, 0).gettilind();

  // First write: a copy of the pixels becomes the undo tile.
  unsigned char* oldTile = nullptr;
  unsigned char* newTile = nullptr;
  ASSERT_EQ(mapelewrimem(mJob, &oldTile, &newTile, 0, 0, element), 0);
  ASSERT_NE(oldTile, nullptr);
  ASSERT_NE(newTile, nullptr);
  EXPECT_NE(oldTile, newTile);
  EXPECT_EQ(std::memcmp(oldTile, newTile, kTileBytes), 0);
  EXPECT_EQ(newTile[100], 7);
  EXPECT_EQ(Current(element, 0, 0).gettilind(), before);
  const int undoNumber = E(element).undo[0].gettilind(0).gettilind();
  EXPECT_GE(undoNumber, 3);
  newTile[0] = 99;
  mapeleunlmem(mJob, 0, 0, element);
  EXPECT_FALSE(maptilislocked(mStore, Current(element, 0, 0), false));
  EXPECT_FALSE(maptilislocked(mStore, E(element).undo[0].gettilind(0), false));

  // Second write of the same tile: the same tiles again.
  unsigned char* oldAgain = nullptr;
  unsigned char* newAgain = nullptr;
  ASSERT_EQ(mapelewrimem(mJob, &oldAgain, &newAgain, 0, 0, element), 0);
  EXPECT_EQ(newAgain, newTile);
  EXPECT_EQ(oldAgain, oldTile);
  EXPECT_EQ(oldAgain[0], 7);
  EXPECT_EQ(newAgain[0], 99);
  mapeleunlmem(mJob, 0, 0, element);

  // Undo exchanges the two numbers; the undo read gives the edit back.
  mapeleundmem(mStore, element);
  EXPECT_EQ(E(element).undo[0].gettilind(0).gettilind(), before);
  EXPECT_EQ(Current(element, 0, 0).gettilind(), undoNumber);

  // A tile of number 1: a new tile of zeros, the constant tile as the old.
  ASSERT_EQ(mapelewrimem(mJob, &oldTile, &newTile, 1, 1, element), 0);
  EXPECT_EQ(oldTile, GetWhiteTile());
  ASSERT_NE(newTile, nullptr);
  EXPECT_EQ(std::memcmp(newTile, GetWhiteTile(), kTileBytes), 0);
  EXPECT_GE(Current(element, 0, 3).gettilind(), 3);
  EXPECT_EQ(E(element).undo[0].gettilind(3).gettilind(), 1);
  mapeleunlmem(mJob, 1, 1, element);

  // After an undo that left the constant tile current, a write starts over
  // from the constant instead of answering "not available" forever.
  mapeleundmem(mStore, element);
  ASSERT_EQ(Current(element, 0, 3).gettilind(), 1);
  ASSERT_EQ(mapelewrimem(mJob, &oldTile, &newTile, 1, 1, element), 0);
  EXPECT_EQ(oldTile, GetWhiteTile());
  EXPECT_GE(Current(element, 0, 3).gettilind(), 3);
  mapeleunlmem(mJob, 1, 1, element);

  // Committing the edit frees the undo tiles.
  mapeleresmem(mStore, element);
  EXPECT_FALSE(E(element).undo[0].isok());
}

// A write of a tile that is on disk only: nothing is answered, the tile taken
// for the copy is given back, and the next call after the read succeeds.
TEST_F(ElementRowsTest, CopyOnWriteOfAColdTileGivesTheNewTileBack) {
  const int element = AddChannel(mStore, 256, 256, "A");
  ASSERT_NE(FillTile(mStore, element, 0, 5), nullptr);
  MakeCold(element, 0);
  TilePool& pool = TilePool::instance();
  const int used = pool.getTilesUsed();
  const int lruSize = maplruTyp::instance().jobcheck(mStore);
  EXPECT_EQ(lruSize, 0);
  unsigned char* oldTile = reinterpret_cast<unsigned char*>(1);
  unsigned char* newTile = reinterpret_cast<unsigned char*>(1);
  EXPECT_EQ(mapelewrimem(mJob, &oldTile, &newTile, 0, 0, element), 1);
  EXPECT_EQ(oldTile, nullptr);
  EXPECT_EQ(newTile, nullptr);
  // Only the cold tile's read took a buffer; the tile taken for the copy
  // gave its buffer back.
  EXPECT_EQ(pool.getTilesUsed(), used + 1);
  EXPECT_EQ(maplruTyp::instance().jobcheck(mStore), lruSize + 1);
  EXPECT_EQ(E(element).undo[0].gettilind(0).gettilind(), 0);
  // The freed number is taken again by the next allocation.
  for (int n = 3; n < mStore->ictFiles[0]->numtil(); ++n) {
    if (n == Current(element, 0, 0).gettilind()) continue;
    EXPECT_FALSE(mStore->ictFiles[0]->getmaptile(n)->islocked()) << n;
  }
  mStore->ictFiles[0]->mapasywai();
  ASSERT_EQ(mapelewrimem(mJob, &oldTile, &newTile, 0, 0, element), 0);
  EXPECT_EQ(newTile[0], 5);
  EXPECT_EQ(oldTile[0], 5);
  mapeleunlmem(mJob, 0, 0, element);
}

// The non-waiting read of a tile on disk starts its read and answers 1;
// once the read is in, it answers the pixels locked.
TEST_F(ElementRowsTest, ReadOfASwappedOutTileAnswersOneThenThePixels) {
  const int element = AddChannel(mStore, 256, 256, "A");
  ASSERT_NE(FillTile(mStore, element, 0, 9), nullptr);
  MakeCold(element, 0);
  unsigned char* pixels = nullptr;
  const int readsBefore = mBackend.reads;
  EXPECT_EQ(mapelereamem(mJob, &pixels, 0, 0, element), 1);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(mBackend.reads, readsBefore + 1);
  EXPECT_FALSE(maptilislocked(mStore, Current(element, 0, 0), false));
  mStore->ictFiles[0]->mapasywai();
  EXPECT_EQ(mapelereamem(mJob, &pixels, 0, 0, element), 0);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels[0], 9);
  EXPECT_TRUE(maptilislocked(mStore, Current(element, 0, 0), false));
  mapeleunlmem(mJob, 0, 0, element);
  EXPECT_FALSE(maptilislocked(mStore, Current(element, 0, 0), false));

  // Outside the grid: 0 and no tile.
  EXPECT_EQ(mapelereamem(mJob, &pixels, 1, 0, element), 0);
  EXPECT_EQ(pixels, nullptr);
  // Number 0 reads as the all-0 constant without waiting.
  E(element).current[0].settilind(0, 0);
  EXPECT_EQ(mapelereamem(mJob, &pixels, 0, 0, element), 0);
  EXPECT_EQ(pixels, GetWhiteTile());
  mapeleunlmem(mJob, 0, 0, element);
}

// Revert reads give the pixels as opened after the open, after a save into
// another file, and after a save whose file replaced the opened one: the
// revert numbers are read from the opened file through a handle of its own.
TEST_F(ElementRowsTest, RevertReadsGiveThePixelsAsOpened) {
  const int saved = AddChannel(mStore, 256, 512, "A");
  ASSERT_NE(FillTile(mStore, saved, 0, 10), nullptr);
  ASSERT_NE(FillTile(mStore, saved, 1, 20), nullptr);
  ASSERT_EQ(mapfilsav(mJob, false), 0);
  mapfilclo(mStore);
  mapstr* opened = NewStore();
  opened->job = mJob;
  opened->expectedChannelCount = 1;
  mJob->slots[jobstr::kSlotMaps] = opened;
  mStore = opened;
  ASSERT_EQ(mapfilope(mJob, Ref("job.ct"), true), 0);
  const int element = 2;
  IctFileType* file = mStore->ictFiles[0];

  // An edit of tile 0, committed.
  unsigned char* oldTile = nullptr;
  unsigned char* newTile = nullptr;
  for (int i = 0; i < 8 && mapelewrimem(mJob, &oldTile, &newTile, 0, 0, element) != 0; ++i) {
    file->mapasywai();
  }
  ASSERT_NE(newTile, nullptr);
  std::memset(newTile, 99, kTileBytes);
  mapeleunlmem(mJob, 0, 0, element);
  mapeleresmem(mStore, element);

  // The revert pixel (0, 0) of tile column b, read from disk each time.
  auto revert = [&](int b) {
    const tilindtyp tile = E(element).revert[0].gettilind(b);
    if (tile.getmaptile(true) && tile.getmaptile(true)->memory.hasmem()) {
      EXPECT_EQ(maptilfre(mStore, tile, true), 1);
    }
    unsigned char* pixels = nullptr;
    for (int i = 0; i < 8 && mapelerearevmem(mJob, &pixels, 0, b, element) != 0; ++i) {
      file->mapasywai();
    }
    const int value = pixels ? pixels[0] : -1;
    mapeleunlmem(mJob, 0, b, element);
    return value;
  };
  struct RevertStep {
    const char* name;
    const char* saveAs;  // null: no save
    bool replaceOpened;
  };
  for (const RevertStep& step : {RevertStep{"open", nullptr, false}, {"save", "one.ct", false},
                                 {"second save", "two.ct", false},
                                 {"save over the opened file", "three.ct", true}}) {
    SCOPED_TRACE(step.name);
    if (step.saveAs) {
      ASSERT_EQ(mapfilnex(mJob, EmptyFile(step.saveAs)), 0);
      ASSERT_EQ(mapfilsav(mJob, false), 0);
      if (step.replaceOpened) {
        MapOnlyCloseFile(mJob);
        ASSERT_EQ(QorSys::filreplace(Ref(step.saveAs), Ref("job.ct")), 0);
        ASSERT_EQ(MapReopenFile(mJob, Ref("job.ct")), 0);
      }
    }
    EXPECT_EQ(revert(0), 10);
    EXPECT_EQ(revert(1), 20);
    unsigned char* current = nullptr;
    ASSERT_EQ(mapelerealin(mJob, &current, 0, element), 0);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current[0], 99);
    mapeleunllin(mJob, 0, element);
  }
}

// A waiting read whose tile cannot be read ends, answering 1 with nothing.
TEST_F(ElementRowsTest, WaitingReadEndsOnAFailedRead) {
  const int element = AddChannel(mStore, 256, 256, "A");
  ASSERT_NE(FillTile(mStore, element, 0, 9), nullptr);
  MakeCold(element, 0);
  mBackend.failRead = [](long) { return true; };
  unsigned char* pixels = reinterpret_cast<unsigned char*>(1);
  EXPECT_EQ(mapelerealin(mJob, &pixels, 0, element), 1);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_FALSE(maptilislocked(mStore, Current(element, 0, 0), false));
  EXPECT_EQ(mapeleupdtilintful(mStore, 0, element), nullptr);
}

// Screen reads sample the finer level at the stated offsets.
TEST_F(ElementRowsTest, ScreenReadsSampleTheFinerLevel) {
  const int element = AddChannel(mStore, 512, 512, "A");
  for (int p = 0; p < 4; ++p) {
    Pattern(element, p);
    mapelesam(mJob, p / 2, p % 2, element);
  }
  struct Case {
    int reduction;
    int offset;
  };
  // Reduction 8 samples the reduction-4 tile at its top left (offset 0),
  // which took full-resolution offset 1.
  for (const Case c : {Case{2, 0}, Case{4, 1}, Case{8, 1}}) {
    SCOPED_TRACE(c.reduction);
    mapscrred = c.reduction;
    unsigned char* pixels = nullptr;
    ASSERT_EQ(mapelereascr(mJob, &pixels, 0, 0, element), 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(E(element).reduction, c.reduction);
    const int f = c.reduction;
    // Inside the element's pixels (512 / f on each side).
    for (int y : {0, 1, 5, 512 / f / 2 - 1}) {
      for (int x : {0, 2, 7, 512 / f / 2 - 1}) {
        const int sy = (f * y + c.offset) % 256;
        const int sx = (f * x + c.offset) % 256;
        EXPECT_EQ(pixels[y * 256 + x], static_cast<unsigned char>(sy * 7 + sx * 3))
            << y << " " << x;
      }
    }
    mapeleunlscr(mJob, 0, 0, element);
    EXPECT_FALSE(maptilislocked(mStore, Current(element, E(element).reductionIndex, 0), false));
  }
}

// Mode 2 reads the eight neighbours, never (a, b) itself; mode 1 the block.
TEST_F(ElementRowsTest, GroupLocksTakeTheirTilesOnly) {
  const int element = AddChannel(mStore, 768, 768, "A");
  for (int p = 0; p < 9; ++p) ASSERT_NE(FillTile(mStore, element, p, p), nullptr);
  MakeCold(element, 4);
  EXPECT_EQ(mapelelocmemall(mJob, 1, 1, element, 2), 0);
  for (int p = 0; p < 9; ++p) {
    EXPECT_EQ(maptilislocked(mStore, Current(element, 0, p), false), p != 4) << p;
  }
  mapeleunlall(mJob, 1, 1, element, 2);
  for (int p = 0; p < 9; ++p) EXPECT_FALSE(maptilislocked(mStore, Current(element, 0, p), false));
  // Mode 1 at (1, 0) includes the cold tile: 1, and nothing stays locked.
  EXPECT_EQ(mapelelocmemall(mJob, 1, 0, element, 1), 1);
  for (int p = 0; p < 9; ++p) EXPECT_FALSE(maptilislocked(mStore, Current(element, 0, p), false));
  EXPECT_EQ(mapelelocmemall(mJob, 1, 1, element, 3), 0);
}

// Row writes with a mask: 254 and 1 are taken as 255 and 0, the mask is 0
// under every value that is not 255, the rest of the tile row is zeroed, and
// the row never reaches past the columns.
TEST_F(ElementRowsTest, RowWriteWithAMask) {
  const int element = AddChannel(mStore, 300, 300, "A");
  const int mask = AddChannel(mStore, 300, 300, "M");
  std::vector<unsigned char> row(1000, 255);
  row[0] = 254;
  row[1] = 1;
  row[2] = 100;
  ASSERT_EQ(mapelefilexe(mJob, element, 3, 4, row.data(), 1, mask), 0);
  const unsigned char* e = Pixels(mStore, element, 0);
  const unsigned char* m = Pixels(mStore, mask, 0);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(m, nullptr);
  const int line = 3 * 256;
  EXPECT_EQ(e[line + 0], 255);
  EXPECT_EQ(e[line + 1], 0);
  EXPECT_EQ(e[line + 2], 100);
  EXPECT_EQ(e[line + 3], 255);
  EXPECT_EQ(m[line + 0], 0);
  EXPECT_EQ(m[line + 1], 0);
  EXPECT_EQ(m[line + 2], 0);
  EXPECT_EQ(m[line + 3], 255);
  for (int x = 4; x < 256; ++x) {
    EXPECT_EQ(e[line + x], 0) << x;
    EXPECT_EQ(m[line + x], 0) << x;
  }
  EXPECT_EQ(m[0], 255);  // rows not written keep the mask's fill

  // Without keep the value is complemented; a count past the columns stops
  // at the element's edge.
  ASSERT_EQ(mapelefilexe(mJob, element, 4, 1000, row.data(), 0, -1), 0);
  const unsigned char* right = Pixels(mStore, element, 1);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right[4 * 256 + 0], 0);
  EXPECT_EQ(right[4 * 256 + 43], 0);
  for (int x = 44; x < 256; ++x) EXPECT_EQ(right[4 * 256 + x], 0);
  EXPECT_EQ(Pixels(mStore, element, 0)[4 * 256 + 0], 1);  // 254 complemented

  // The last tile row is cleared below the rows written.
  unsigned char* last = FillTile(mStore, element, 2, 77);
  ASSERT_NE(last, nullptr);
  mapelefilexi(mJob, element, -1, 260, 300);
  EXPECT_EQ(last[3 * 256], 77);
  EXPECT_EQ(last[4 * 256], 0);
  EXPECT_EQ(last[255 * 256 + 255], 0);
}

// A tile locked twice survives one unlock; releasing undo tables leaves a
// locked tile to its holder.
TEST_F(ElementRowsTest, LocksProtectUndoTiles) {
  const int element = AddChannel(mStore, 256, 256, "A");
  ASSERT_NE(FillTile(mStore, element, 0, 3), nullptr);
  unsigned char* a = nullptr;
  unsigned char* b = nullptr;
  ASSERT_EQ(mapelereamem(mJob, &a, 0, 0, element), 0);
  ASSERT_EQ(mapelereamem(mJob, &b, 0, 0, element), 0);
  mapeleunlmem(mJob, 0, 0, element);
  EXPECT_TRUE(maptilislocked(mStore, Current(element, 0, 0), false));
  mapeleunlmem(mJob, 0, 0, element);
  EXPECT_FALSE(maptilislocked(mStore, Current(element, 0, 0), false));

  unsigned char* oldTile = nullptr;
  unsigned char* newTile = nullptr;
  ASSERT_EQ(mapelewrimem(mJob, &oldTile, &newTile, 0, 0, element), 0);
  const tilindtyp undo = E(element).undo[0].gettilind(0);
  ASSERT_GE(undo.gettilind(), 3);
  mapeleresmem(mStore, element);
  // The undo tile is still locked by the edit: it keeps its state.
  EXPECT_FALSE(undo.getmaptile(false)->isfree());
  EXPECT_EQ(oldTile[0], 3);
  maptilunl(mStore, undo, false, "test");
  maptilunl(mStore, Current(element, 0, 0), false, "test");
}

// Releasing the RGB cache removes every LRU entry of the map, so none points
// into a store that is gone.
TEST_F(ElementRowsTest, ReleasingTheRgbCacheRemovesEveryEntry) {
  mStore->maps.emplace_back();
  Map::Data& d = mStore->maps.back();
  d.rgbTileCount = 3;
  d.rgbTiles = static_cast<tilepoi*>(std::calloc(3, sizeof(tilepoi)));
  d.rgbLruEntries = static_cast<uint16_t*>(std::calloc(3, sizeof(uint16_t)));
  TilePool& pool = TilePool::instance();
  const int used = pool.getTilesUsed();
  pool.reserveTile();
  ASSERT_TRUE(d.rgbTiles[0].getmem());
  d.rgbLruEntries[0] =
      maplruTyp::instance().insert(maplruTyp::kKindRgb, mStore, 0, tilindtyp(0, nullptr, 0));
  d.rgbTiles[1].setRgbChe();
  d.rgbLruEntries[1] =
      maplruTyp::instance().insert(maplruTyp::kKindRgb, mStore, 0, tilindtyp(0, nullptr, 1));
  EXPECT_EQ(maplruTyp::instance().jobcheck(mStore), 2);
  maprgbdea(mJob, static_cast<int>(mStore->maps.size()) - 1);
  EXPECT_EQ(maplruTyp::instance().jobcheck(mStore), 0);
  EXPECT_EQ(pool.getTilesUsed(), used);
  EXPECT_EQ(d.rgbTiles, nullptr);
  EXPECT_EQ(d.rgbTileCount, 0);
}

}  // namespace

namespace {

// The non-waiting read of a tile to sample starts the reads of its cold
// sources and answers null at once; a waiting read samples it when they are
// in.
TEST_F(ElementRowsTest, ReadOfATileToSampleDoesNotWaitForColdSources) {
  const int element = AddChannel(mStore, 512, 512, "A");
  for (int p = 0; p < 4; ++p) {
    ASSERT_NE(FillTile(mStore, element, p, 10 + p), nullptr);
    mapelesam(mJob, p / 2, p % 2, element);
  }
  for (int p = 0; p < 4; ++p) MakeCold(element, p);
  const tilindtyp reduced = Current(element, 1, 0);
  ASSERT_GE(reduced.gettilind(), 3);
  ASSERT_TRUE(reduced.getmaptile(false)->ismustsample());
  std::vector<unsigned int> sleeps;
  auto keep = DetectEndlessLoop::SetSleep([&](unsigned int ms) { sleeps.push_back(ms); });
  Map::Element& e = E(element);
  e.chasetred(2);
  const int readsBefore = mBackend.reads;
  EXPECT_EQ(maptilrea(mStore, reduced, element, 0, false, 0), nullptr);
  EXPECT_EQ(mBackend.reads, readsBefore + 4);
  EXPECT_TRUE(sleeps.empty());
  // The waiting read gets the sampled pixels: top left of each 2 x 2 block.
  const unsigned char* pixels = mapeleupdtilintred(mStore, 0, element);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels[0], 10);
  EXPECT_EQ(pixels[200], 11);
  EXPECT_EQ(pixels[200 * 256], 12);
  EXPECT_EQ(pixels[200 * 256 + 200], 13);
  mapeleunltil(mStore, 0, element);
  DetectEndlessLoop::SetSleep(keep);
}

}  // namespace

namespace {

class RgbTileTest : public ElementRowsTest {
 protected:
  // A map of one 512 x 512 channel in a spot separation's slot, shown at reduction 1; each
  // full-resolution tile holds four quarters of 20, 80, 140 and 200.
  int AddQuarterMap() {
    mapscrred = 1;
    const int element = AddChannel(mStore, 512, 512, "A");
    for (int p = 0; p < 4; ++p) {
      unsigned char* t = FillTile(mStore, element, p, 0);
      for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) t[y * 256 + x] = static_cast<unsigned char>(20 + 60 * ((y / 128) * 2 + x / 128));
      }
    }
    Map::List list;
    list.rows = 512;
    list.columns = 512;
    for (int& e : list.elements) e = -1;
    const int spot = TivaneLib::AddSeparation(mJob, "Spot", 0.0F, 100, 0, 0, 0, 0, 143, 219, false,
                                              0, 0, 0, false, false, "");
    EXPECT_GE(spot, 0);
    list.elements[spot] = element;
    mStore->lists.insert(mStore->lists.begin(), list);
    Map::Data d;
    d.list = 0;
    uint8_t full[64] = {};
    for (uint8_t& v : full) v = 100;
    d.color = colnew(mJob, full, false);
    mStore->maps.push_back(d);
    return static_cast<int>(mStore->maps.size()) - 1;
  }
  static bool Uniform(const unsigned char* rgb) {
    for (int i = 4; i < 128 * 128 * 4; ++i) {
      if (rgb[i] != rgb[i % 4]) return false;
    }
    return true;
  }
};

TEST_F(RgbTileTest, EachTileShowsOneQuarterOfItsElementTile) {
  const int map = AddQuarterMap();
  std::vector<std::vector<unsigned char>> firsts;
  for (int index : {0, 1, 4, 5}) {
    const unsigned char* rgb = maprgbupdtil(mJob, index, map);
    ASSERT_NE(rgb, nullptr);
    EXPECT_TRUE(Uniform(rgb)) << index;
    firsts.emplace_back(rgb, rgb + 4);
  }
  for (size_t a = 0; a < firsts.size(); ++a) {
    for (size_t b = a + 1; b < firsts.size(); ++b) EXPECT_NE(firsts[a], firsts[b]) << a << b;
  }
  // Element tile (1, 1) has the same quarters: RGB tile (3, 2) shows (1, 0).
  const unsigned char* rgb = maprgbupdtil(mJob, 3 * 4 + 2, map);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(rgb, rgb + 4), firsts[2]);
  EXPECT_EQ(maplruTyp::instance().jobcheck(mStore) > 0, true);
  // The whole-map rectangle releases the cache.
  maprgbupd(mJob, 0, 0xFFFF, 0, 0xFFFF, map);
  EXPECT_EQ(mStore->maps[static_cast<size_t>(map)].rgbTiles, nullptr);
}

// A store freed with RGB tiles cached leaves no LRU entry pointing at it;
// the memory check afterwards touches nothing of it.
TEST_F(RgbTileTest, FreeingAStoreReleasesItsRgbTiles) {
  const int map = AddQuarterMap();
  ASSERT_NE(maprgbupdtil(mJob, 0, map), nullptr);
  ASSERT_NE(maprgbupdtil(mJob, 5, map), nullptr);
  // A copy shares the cache (and the vector's growth copies the map too).
  mStore->maps.push_back(mStore->maps[static_cast<size_t>(map)]);
  EXPECT_EQ(mStore->maps[static_cast<size_t>(map)].rgbTileCount, 16);
  const mapstr* gone = mStore;
  TilePool& pool = TilePool::instance();
  const int used = pool.getTilesUsed();
  mapfilclo(mStore);
  mJob->slots[jobstr::kSlotMaps] = nullptr;
  mStores.clear();
  EXPECT_EQ(maplruTyp::instance().jobcheck(gone), 0);
  EXPECT_LE(pool.getTilesUsed(), used - 2);
  pool.reserveTile();
  mapmemche();
  pool.cancelReservation();
  mStore = NewStore();
  mStore->job = mJob;
  mJob->slots[jobstr::kSlotMaps] = mStore;
  StartNew(mStore, "job2.ct");
}

TEST_F(RgbTileTest, NoPoolMemoryShowsThePlaceholder) {
  const int map = AddQuarterMap();
  TilePool& pool = TilePool::instance();
  std::vector<void*> taken;
  for (;;) {
    pool.reserveTile();
    void* b = pool.getTile();
    if (!b) {
      pool.cancelReservation();
      break;
    }
    taken.push_back(b);
  }
  // The element's tiles are locked meanwhile, so the memory check frees none.
  for (int p = 0; p < 4; ++p) maptilloc(mStore, Current(2, 0, p), false, "test");
  const unsigned char* rgb = maprgbupdtil(mJob, 0, map);
  const Map::Data& d = mStore->maps[static_cast<size_t>(map)];
  EXPECT_TRUE(d.rgbTiles[0].isRgbChe());
  EXPECT_EQ(rgb, d.rgbTiles[0].getpoi());
  for (int p = 0; p < 4; ++p) maptilunl(mStore, Current(2, 0, p), false, "test");
  for (void* b : taken) pool.putTile(b);
  maprgbdea(mJob, map);
}

}  // namespace
