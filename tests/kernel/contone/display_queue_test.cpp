// The contone display queue: the requests a region queues, how the idle step
// treats a missing tile, draining, and the contone manager's signals.
#include <kernel/contone/display_queue.h>

#include "contone_file_support.h"

#include <kernel/contone/element_rows.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/job/undo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string>* gCalls = nullptr;

void Note(const char* what, const ctdtyp* request) {
  if (gCalls) {
    gCalls->push_back(std::string(what) + " " + std::to_string(request->block->reduction));
  }
}

class DisplayQueueTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    ctQueueClear();
    gCalls = &mCalls;
  }
  void TearDown() override {
    gCalls = nullptr;
    ContoneJobTest::TearDown();
  }
  // A map of one channel of the size, shown at `screen`.
  int AddMap(int rows, int columns, int screen) {
    mElement = AddChannel(mStore, rows, columns, "A");
    Map::List list;
    list.rows = rows;
    list.columns = columns;
    list.elements[0] = mElement;
    for (int i = 1; i < kMapSlotCount; ++i) list.elements[i] = -1;
    mStore->lists.insert(mStore->lists.begin(), list);
    Map::Data d;
    d.list = 0;
    d.screenReduction = static_cast<uint8_t>(screen);
    mStore->maps.push_back(d);
    return static_cast<int>(mStore->maps.size()) - 1;
  }
  ctdtyp Request(int map) {
    ctdtyp r;
    r.map = map;
    r.begin = [](ctdtyp* q) { Note("begin", q); };
    r.end = [](ctdtyp* q) { Note("end", q); };
    r.finish = [](ctdtyp*) {
      if (gCalls) gCalls->push_back("finish");
    };
    r.process = [](ctdtyp* q) {
      Note("tile", q);
      return 0;
    };
    return r;
  }
  std::vector<int> Kinds(bool hires) {
    std::vector<int> kinds;
    ctQueueVisit(hires, [&](const ctdtyp& r) { kinds.push_back(r.kind); });
    return kinds;
  }

  int mElement = -1;
  std::vector<std::string> mCalls;
};

TEST_F(DisplayQueueTest, ARegionQueuesItsTilesAtBothLevels) {
  const int map = AddMap(1024, 1024, 4);
  ctdtyp r = Request(map);
  ctdrec(&r, 100, 200, 300, 300);
  ctdisrea(mJob, &r);
  EXPECT_EQ(Kinds(true), (std::vector<int>{1, 2, 2, 2, 2, 3, 4}));
  EXPECT_EQ(Kinds(false), (std::vector<int>{1, 2, 3}));
  // The hires tile requests cover the region exactly, offsets relative to it.
  std::vector<std::vector<int>> parts;
  ctQueueVisit(true, [&](const ctdtyp& q) {
    if (q.kind == 2) {
      parts.push_back({q.firstRow, q.firstColumn, q.rows, q.columns, q.rowOffset,
                       q.columnOffset, q.block->firstRow, q.block->firstColumn});
    }
  });
  EXPECT_EQ(parts, (std::vector<std::vector<int>>{{100, 200, 156, 56, 0, 0, 0, 0},
                                                  {100, 256, 156, 244, 0, 56, 0, 256},
                                                  {256, 200, 144, 56, 156, 0, 256, 0},
                                                  {256, 256, 144, 244, 156, 56, 256, 256}}));
  ctqsync(true);
  EXPECT_TRUE(ctQueueIsEmpty());
  EXPECT_EQ(mCalls, (std::vector<std::string>{"begin 4", "tile 4", "end 4", "begin 1", "tile 1",
                                              "tile 1", "tile 1", "tile 1", "end 1", "finish"}));
  // Empty, negative or outside regions queue nothing.
  for (const auto& box : std::vector<std::vector<int>>{{0, 0, 0, 10}, {2000, 0, 5, 5}, {-1, 0, 5, 5}}) {
    ctdrec(&r, box[0], box[1], box[2], box[3]);
    ctdisrea(mJob, &r);
    EXPECT_TRUE(ctQueueIsEmpty());
  }
  r.map = -1;
  ctdrec(&r, 0, 0, 10, 10);
  ctdisrea(mJob, &r);
  EXPECT_TRUE(ctQueueIsEmpty());
}

// A hires tile that is not in memory keeps its request at the head; a
// screen one is dropped; a hires tile whose read failed is dropped with a
// message so that draining ends.
TEST_F(DisplayQueueTest, MissingTilesKeepOrDropTheirRequests) {
  const int map = AddMap(256, 256, 4);
  ASSERT_NE(FillTile(mStore, mElement, 0, 1), nullptr);
  const tilindtyp tile = mStore->elements[static_cast<size_t>(mElement)].current[0].gettilind(0);
  maptilcle(mStore, tile);
  mStore->ictFiles[0]->mapasywai();
  ASSERT_EQ(maptilfre(mStore, tile, false), 1);

  ctdtyp r = Request(map);
  ctdrec(&r, 0, 0, 10, 10);
  ctdisrea(mJob, &r);
  // Screen pass first: begin, tile (its sampling waits for the tile), end.
  while (!ctScreenQueueIsEmpty()) ctidl(false);
  ASSERT_EQ(Kinds(true).size(), 4u);
  ASSERT_EQ(maptilfre(mStore, tile, false), 1);  // cold again
  EXPECT_TRUE(ctidl(false));  // begin
  const int before = ctQueueCount(true);
  mBackend.failRead = [](long) { return false; };
  ctdtyp head;
  EXPECT_FALSE(ctidl(false));  // the tile is read meanwhile: the request stays
  EXPECT_EQ(ctQueueCount(true), before);
  ctQueueVisit(true, [&](const ctdtyp& q) {
    if (head.kind == 0) head = q;
  });
  EXPECT_EQ(head.kind, 2);
  mStore->ictFiles[0]->mapasywai();
  EXPECT_TRUE(ctidl(false));
  EXPECT_EQ(ctQueueCount(true), before - 1);
  ctqsync(true);

  // Now a tile whose read fails: the request goes, with one message.
  maptilfre(mStore, tile, false);
  mBackend.failRead = [](long) { return true; };
  mMessages.Clear();
  ctdisrea(mJob, &r);
  ctqsync(true);
  EXPECT_TRUE(ctQueueIsEmpty());
  int said = 0;
  for (const std::string& t : mMessages.Texts()) said += t == "ctidl: a contone tile could not be read";
  EXPECT_EQ(said, 1);
}

// A screen tile that must be sampled while full-resolution work is queued
// is not waited for: its request is dropped and draining ends.
TEST_F(DisplayQueueTest, ScreenReadOfATileToSampleDoesNotWait) {
  const int keep = mapscrred;
  mapscrred = 1;
  const int map = AddMap(256, 256, 4);
  ASSERT_NE(FillTile(mStore, mElement, 0, 1), nullptr);
  mapelesam(mJob, 0, 0, mElement);
  mapscrred = 4;
  const tilindtyp reduced = mStore->elements[static_cast<size_t>(mElement)].current[2].gettilind(0);
  ASSERT_GE(reduced.gettilind(), 3);
  ASSERT_TRUE(reduced.getmaptile(false)->ismustsample());
  ctdtyp r = Request(map);
  ctdrec(&r, 0, 0, 10, 10);
  ctdisrea(mJob, &r);
  ctqsync(true);
  EXPECT_TRUE(ctQueueIsEmpty());
  // The screen tile was dropped; the full-resolution one was processed.
  EXPECT_EQ(mCalls, (std::vector<std::string>{"begin 4", "end 4", "begin 1", "tile 1", "end 1",
                                              "finish"}));
  mapscrred = keep;
}

TEST_F(DisplayQueueTest, ScreenReductionSignalsOnlyChanges) {
  ContoneManager& manager = ContoneManager::Instance();
  int signals = 0;
  boost::signals2::scoped_connection c =
      manager.screenReductionChanged.connect([&] { ++signals; });
  const int start = ctGetCurrentScreenReduction();
  EXPECT_FALSE(ctSetCurrentScreenReduction(nullptr, start, {}));
  EXPECT_EQ(signals, 0);
  const int other = start == 4 ? 2 : 4;
  int callbacks = 0;
  EXPECT_TRUE(ctSetCurrentScreenReduction(mJob, other, [&] { ++callbacks; }));
  EXPECT_EQ(signals, 1);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(manager.GetCTScreenReduction(), other);
  EXPECT_EQ(mapscrred, other);
  EXPECT_TRUE(ctSetCurrentScreenReduction(nullptr, start, {}));
  EXPECT_EQ(signals, 2);
  mapscrred = 1;

  int cache = 0;
  boost::signals2::scoped_connection d = manager.cacheInUseChanged.connect([&] { ++cache; });
  const int value = manager.GetCTCacheInUse();
  manager.SetCTCacheInUse(value);
  EXPECT_EQ(cache, 0);
  manager.SetCTCacheInUse(value + 1);
  manager.SetCTCacheInUse(value);
  EXPECT_EQ(cache, 2);
}

// A step that records nothing of its own.
class PlainStep : public UndoRedoOperation {
 public:
  PlainStep(jobstr* job, UndoRedoOperationID id)
      : UndoRedoOperation(job, id, QorSys::Uni16String(), 0) {}
  bool undo(int start, int end) override { return UndoRedoOperation::undo(start, end); }
  bool redo(int start, int end) override { return UndoRedoOperation::redo(start, end); }
};

// Finishing a contone edit takes its pending step off the history and
// leaves the artwork steps below it; without a map it does nothing.
TEST_F(DisplayQueueTest, FinishingAnEditRemovesItsContoneStep) {
  const int map = AddMap(64, 64, 4);
  UndoRedoOperations* history = GetUndoRedoOperations(mJob);
  ASSERT_NE(history, nullptr);
  AddUndoRedoOperation(mJob, new PlainStep(mJob, kLineArtUndoRedoOperation));
  AddUndoRedoOperation(mJob, new PlainStep(mJob, kContoneUndoRedoOperation));
  ASSERT_EQ(history->getTopUndoOperationID(), kContoneUndoRedoOperation);
  ctfinish(mJob, -1, 0);
  EXPECT_EQ(history->getTopUndoOperationID(), kContoneUndoRedoOperation);
  ctbegin(mJob, nullptr, map, 0, false);
  ctfinish(mJob, map, 0);
  EXPECT_EQ(history->getTopUndoOperationID(), kLineArtUndoRedoOperation);
  EXPECT_EQ(GetCurrentCTMap(mJob), -1);
}

// The iterator walks the channels and rows of a queued tile.
TEST_F(DisplayQueueTest, IteratorWalksRowsOfTheTile) {
  CtTileBlock block;
  std::vector<unsigned char> a(kTileBytes), b(kTileBytes), o(kTileBytes);
  for (int i = 0; i < kTileBytes; ++i) {
    a[static_cast<size_t>(i)] = static_cast<unsigned char>(i / 256);
    b[static_cast<size_t>(i)] = static_cast<unsigned char>(i % 256);
  }
  block.reduction = 1;
  block.firstRow = 256;
  block.firstColumn = 0;
  block.channelCount = 2;
  block.rows[0] = a.data();
  block.rows[1] = b.data();
  block.slots[0] = 3;
  block.slots[1] = 7;
  block.opacityRow = o.data();
  ctdtyp r;
  ctdrec(&r, 260, 10, 3, 5);
  r.block = &block;
  ctiter it;
  it.ctiinisvh(&r);
  EXPECT_EQ(it.ctihcou(), 5);
  EXPECT_EQ(it.ctiscur(), 3);
  EXPECT_EQ(it.ctihbas()[0], 4);
  it.ctisnex();
  EXPECT_EQ(it.ctiscur(), 7);
  EXPECT_EQ(it.ctihbas()[0], 10);
  EXPECT_FALSE(it.ctislas());
  it.ctisnex();
  EXPECT_TRUE(it.ctislas());
  EXPECT_EQ(it.ctiscur(), 3);
  it.ctisini();
  std::vector<int> rows;
  for (it.ctivini(); !it.ctivlas(); it.ctivnex()) rows.push_back(it.ctihbas()[0]);
  EXPECT_EQ(rows, (std::vector<int>{4, 5, 6}));
  it.ctivexi();
  EXPECT_EQ(it.ctihbas()[0], 4);
  unsigned char* out[3];
  EXPECT_EQ(it.ctisep(out), 2);
  EXPECT_EQ(out[1], b.data() + 4 * 256 + 10);
  EXPECT_EQ(out[2], o.data() + 4 * 256 + 10);
}

}  // namespace
