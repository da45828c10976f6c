// Saves of a job's contone tile file that the file layer cancels, fails or
// fills up: after each script every tile still reads its own pixels (or, when
// the script failed, is marked failed and comes back at the next save), and a
// later save writes every tile into a file that reopens with them.
#include "tests/kernel/contone/contone_file_support.h"

#include <kernel/contone/display_queue.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/element_rows.h>

#include <syslib/progress.h>

namespace {

using ContoneTest::ContoneFileTest;

// 768 x 512 pixels: 3 x 2 full-resolution tiles.
constexpr int kRows = 768;
constexpr int kColumns = 512;
constexpr int kTiles = 6;

int ValueOf(int position) { return 20 + 7 * position; }

enum class Start {
  // A new job whose tiles were written to its temporary file and given back:
  // the save copies them from that file, which is on the delete list.
  kNewJob,
  // An opened job after its first change: the save copies its tiles from the
  // file as opened.
  kOpenedJob,
};

enum class Fault {
  kCancelAtFirst,
  kCancelInTheMiddle,
  kCancelAtLast,
  kCopyFailsOnce,
  kCopyFailsAlways,
  kGatheredWriteFails,
  kInsertAfterFailedCopy,
  kFullFile,
};

struct FaultScript {
  const char* name;
  Start start;
  Fault fault;
};

class SaveFaultTest : public ContoneFileTest, public ::testing::WithParamInterface<FaultScript> {
 protected:
  void TearDown() override {
    QorSys::cancelset(false);
    DetectEndlessLoop::SetSleep(nullptr);
    ContoneFileTest::TearDown();
  }

  IctFileType* File(mapstr* store) { return store->ictFiles[0]; }

  // Fills the channel's tiles: every pixel the tile's value, pixel 1 its
  // position.
  void FillChannel(mapstr* store, int element) {
    for (int p = 0; p < kTiles; ++p) {
      unsigned char* pixels = FillTile(store, element, p, ValueOf(p));
      ASSERT_NE(pixels, nullptr);
      pixels[1] = static_cast<unsigned char>(p);
    }
  }

  // What the memory check does to every clean tile of the job file.
  void GiveBackCleanTiles(mapstr* store) {
    IctFileType* file = File(store);
    for (int n = 3; n < file->numtil(); ++n) {
      if (file->tiltab.get(n)->isclean()) maptilfre(store, tilindtyp(file->filnum, file, n), false);
    }
  }

  mapstr* NewJob() {
    mapstr* store = NewStore();
    const QorSys::filref work = EmptyFile("work.ct");
    store->deleteList.AddFile(work);
    EXPECT_EQ(mapfilnew(store, work), 0);
    const int a = AddChannel(store, kRows, kColumns, "A");
    EXPECT_EQ(a, 2);
    FillChannel(store, a);
    // Written whole, its reduced tile included, so that the save's copies all
    // happen in its wait.
    EXPECT_EQ(File(store)->mapfilsav(store, false), 0);
    GiveBackCleanTiles(store);
    return store;
  }

  // A saved file `name` with the channel's tiles, `offset` added to each value.
  void SavedFile(const std::string& name, int offset) {
    mapstr* source = NewStore();
    StartNew(source, name);
    const int a = AddChannel(source, kRows, kColumns, "A");
    for (int p = 0; p < kTiles; ++p) {
      ASSERT_NE(FillTile(source, a, p, ValueOf(p) + offset), nullptr);
    }
    ASSERT_EQ(File(source)->mapfilsav(source, false), 0);
    mapfilclo(source);
  }

  mapstr* OpenedJob() {
    SavedFile("job.ct", 0);
    // The pixel 1 of each tile is its position only in new jobs: opened jobs
    // keep the value there.
    mapstr* store = NewStore();
    store->expectedChannelCount = 1;
    EXPECT_EQ(mapfilope(store, Ref("job.ct"), true), 0);
    QorSys::fil temporary;
    EXPECT_EQ(QorSys::filsavtem(&temporary, nullptr, nullptr, QorSys::kFileTypeContone, "w.ct"),
              0);
    QorSys::filref work;
    QorSys::filrefnew(&work, &temporary);
    EXPECT_EQ(mapfilemp(&temporary), 0);
    temporary.Close();
    store->deleteList.AddFile(work);
    EXPECT_EQ(mapfilnex(store, work), 0);
    return store;
  }

  int Save(mapstr* store, const std::string& name) {
    if (mapfilnex(store, EmptyFile(name)) != 0) return -1;
    return File(store)->mapfilsav(store, false);
  }

  // Checks every tile; a tile that cannot be read must be marked failed,
  // and then the script must not have answered success.
  void CheckTiles(mapstr* store, bool positions, int answer, const char* when) {
    for (int p = 0; p < kTiles; ++p) {
      const tilindtyp tile = store->elements[2].current[0].gettilind(p);
      const unsigned char* pixels = Pixels(store, 2, p);
      if (!pixels) {
        EXPECT_TRUE(maptilfailed(tile)) << when << ": tile " << p << " lost";
        EXPECT_NE(answer, 0) << when << ": success reported over tile " << p;
        continue;
      }
      EXPECT_EQ(pixels[0], ValueOf(p)) << when << ": tile " << p;
      EXPECT_EQ(pixels[kTileBytes - 1], ValueOf(p)) << when << ": tile " << p;
      if (positions) {
        EXPECT_EQ(pixels[1], p) << when << ": tile " << p;
      }
    }
  }

  // Runs the fault script on the first save; its answer.
  int RunScript(mapstr* store, Fault fault) {
    int reads = 0;
    int failedWrites = 0;
    switch (fault) {
      case Fault::kCancelAtFirst:
      case Fault::kCancelInTheMiddle:
      case Fault::kCancelAtLast: {
        const int at = fault == Fault::kCancelAtFirst       ? 1
                       : fault == Fault::kCancelInTheMiddle ? kTiles / 2
                                                            : kTiles;
        mBackend.failTransfer = [&reads, at](const QorSys::AsyncTransfer& t) {
          if (!t.write && ++reads == at) QorSys::cancelset(true);
          return false;
        };
        return Save(store, "saved.ct");
      }
      case Fault::kCopyFailsOnce:
        mBackend.failTransfer = [&reads](const QorSys::AsyncTransfer& t) {
          return !t.write && ++reads == 1;
        };
        return Save(store, "saved.ct");
      case Fault::kCopyFailsAlways:
        mBackend.failTransfer = [](const QorSys::AsyncTransfer& t) { return !t.write; };
        return Save(store, "saved.ct");
      case Fault::kGatheredWriteFails:
        // The memory check runs while the gathered tiles wait in the cache;
        // then the cache's write fails.
        mBackend.failTransfer = [&](const QorSys::AsyncTransfer& t) {
          if (!t.write || t.length <= static_cast<size_t>(kTileBytes) || failedWrites > 0) {
            return false;
          }
          ++failedWrites;
          GiveBackCleanTiles(store);
          return true;
        };
        return Save(store, "saved.ct");
      case Fault::kInsertAfterFailedCopy: {
        SavedFile("other.ct", 100);
        mBackend.failTransfer = [](const QorSys::AsyncTransfer& t) { return !t.write; };
        const int saved = Save(store, "saved.ct");
        EXPECT_NE(saved, 0);
        const size_t elements = store->elements.size();
        store->expectedChannelCount = 1;
        const int inserted = mapfilins(store, Ref("other.ct"), true);
        EXPECT_EQ(inserted, -1) << "the insert would take the other file's blocks";
        EXPECT_EQ(store->elements.size(), elements);
        return inserted;
      }
      case Fault::kFullFile: {
        IctFileType* file = File(store);
        const int before = file->numtil();
        EXPECT_TRUE(file->tiltab.grow(TileArray::kMaxTileNumber + 1 - before));
        for (int n = before; n < file->numtil(); ++n) {
          file->getmaptile(n)->usetil(maptile::swapout, true, false);
        }
        int sleeps = 0;
        DetectEndlessLoop::SetSleep([&sleeps](unsigned int) {
          if (++sleeps == 3) QorSys::cancelset(true);  // ends a sampler that would wait forever
        });
        mMessages.Clear();
        // A tile at reduction 16 is sampled from reduction 4, which has no
        // tile yet and cannot get one.
        Map::Element& e = store->elements[2];
        e.current[2].settilind(0, 0);
        e.reduction = 16;
        e.reductionIndex = 4;
        std::vector<unsigned char> destination(kTileBytes);
        const int sampled = maptilsample(store, &e, 2, 0, destination.data(), 0, -1);
        e.reduction = 1;
        e.reductionIndex = 0;
        EXPECT_EQ(sampled, 0);
        EXPECT_EQ(sleeps, 0) << "the sampler waits for a full file";
        int shown = 0;
        for (const std::string& text : mMessages.Texts()) {
          if (text == "The contone tile file is full: it holds at most 65,534 tiles") ++shown;
        }
        EXPECT_EQ(shown, 1);
        DetectEndlessLoop::SetSleep(nullptr);
        return sampled == 0 ? -1 : 0;
      }
    }
    return 0;
  }
};

TEST_P(SaveFaultTest, NoTileIsLostAndALaterSaveWritesThemAll) {
  const FaultScript& script = GetParam();
  mapstr* store = script.start == Start::kNewJob ? NewJob() : OpenedJob();
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(store->elements.size(), 3U);
  const bool positions = script.start == Start::kNewJob;
  const int answer = RunScript(store, script.fault);
  mBackend.failTransfer = nullptr;
  QorSys::cancelset(false);
  CheckTiles(store, positions, answer, "after the script");

  ASSERT_EQ(Save(store, "later.ct"), 0) << ::testing::PrintToString(mMessages.Texts());
  CheckTiles(store, positions, 0, "after a later save");
  for (int p = 0; p < kTiles; ++p) {
    EXPECT_FALSE(maptilfailed(store->elements[2].current[0].gettilind(p))) << p;
  }
  mapfilclo(store);

  mapstr* check = NewStore();
  check->expectedChannelCount = 1;
  ASSERT_EQ(mapfilope(check, Ref("later.ct"), true), 0);
  CheckTiles(check, positions, 0, "reopened");
}

const FaultScript kScripts[] = {
    {"NewJobCancelAtFirst", Start::kNewJob, Fault::kCancelAtFirst},
    {"NewJobCancelInTheMiddle", Start::kNewJob, Fault::kCancelInTheMiddle},
    {"NewJobCancelAtLast", Start::kNewJob, Fault::kCancelAtLast},
    {"NewJobCopyFailsOnce", Start::kNewJob, Fault::kCopyFailsOnce},
    {"NewJobCopyFailsAlways", Start::kNewJob, Fault::kCopyFailsAlways},
    {"NewJobGatheredWriteFails", Start::kNewJob, Fault::kGatheredWriteFails},
    {"NewJobInsertAfterFailedCopy", Start::kNewJob, Fault::kInsertAfterFailedCopy},
    {"NewJobFullFile", Start::kNewJob, Fault::kFullFile},
    {"OpenedJobCancelAtFirst", Start::kOpenedJob, Fault::kCancelAtFirst},
    {"OpenedJobCancelInTheMiddle", Start::kOpenedJob, Fault::kCancelInTheMiddle},
    {"OpenedJobCancelAtLast", Start::kOpenedJob, Fault::kCancelAtLast},
    {"OpenedJobCopyFailsOnce", Start::kOpenedJob, Fault::kCopyFailsOnce},
    {"OpenedJobCopyFailsAlways", Start::kOpenedJob, Fault::kCopyFailsAlways},
    {"OpenedJobGatheredWriteFails", Start::kOpenedJob, Fault::kGatheredWriteFails},
    {"OpenedJobInsertAfterFailedCopy", Start::kOpenedJob, Fault::kInsertAfterFailedCopy},
};

INSTANTIATE_TEST_SUITE_P(Scripts, SaveFaultTest, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<FaultScript>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
