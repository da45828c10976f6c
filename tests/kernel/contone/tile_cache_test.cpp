// The tile cache: the state machine of one tile, the LRU list, the memory
// check against a full pool, reads and writes through the asynchronous file
// layer (a controlled backend decides when transfers end), and the wait
// guard on a fake sleep.
#include <kernel/contone/display_queue.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/contone/tile_pool.h>

#include <genlib/message.h>
#include <sysio/fil_async.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>
#include <syslib/debug.h>
#include <syslib/progress.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- State machine ----------------------------------------------------------------

enum class Op {
  // The three Use entries fix both the target state and the two boolean arguments of usetil, and
  // the two StopCopy entries fix the argument of stopcopy, so a table row can name a complete call
  // with one value.
  UseMustsampleNoSample,
  UseConst,
  UseClean,
  Free,
  Dirty,
  MustSample,
  Mark,
  NotAvail,
  SwapIn,
  SwapOut,
  StartCopy,
  StartRead,
  StartWrite,
  StopCopyClean,
  StopCopyDirty,
  StopRead,
  StopWrite,
  Lock,
  Unlock,
  UnlockAll,
};

// Turns a table value into the call on the tile and hands back the tile's own verdict: true when
// the transition was accepted, false when it was refused.
bool Apply(maptile& t, Op op) {
  switch (op) {
    case Op::UseMustsampleNoSample:
      return t.usetil(maptile::mustsample, true, false);
    case Op::UseConst:
      return t.usetil(maptile::consttil, false, false);
    case Op::UseClean:
      return t.usetil(maptile::clean, true, false);
    case Op::Free:
      return t.freetil();
    case Op::Dirty:
      return t.setstatedirty();
    case Op::MustSample:
      return t.setstatemustsample();
    case Op::Mark:
      return t.marksample();
    case Op::NotAvail:
      return t.setstatenotavail();
    case Op::SwapIn:
      return t.setstateswapin();
    case Op::SwapOut:
      return t.setstateswapout();
    case Op::StartCopy:
      return t.startcopy();
    case Op::StartRead:
      return t.startread();
    case Op::StartWrite:
      return t.startwrite();
    case Op::StopCopyClean:
      return t.stopcopy(true);
    case Op::StopCopyDirty:
      return t.stopcopy(false);
    case Op::StopRead:
      return t.stopread();
    case Op::StopWrite:
      return t.stopwrite();
    case Op::Lock:
      return t.setlock();
    case Op::Unlock:
      return t.clearlock();
    case Op::UnlockAll:
      return t.clearalllocks();
  }
  // Reached only by a value outside the enumeration, since each enumerator returns from its own
  // case.
  return false;
}

// One row holds the tile before the call, the call, and the tile expected afterwards. In the rows
// below a refused call leaves state, action, lock and flags as they were and has a failure text;
// an accepted one has a null text.
struct FsaCase {
  const char* name;
  maptile::statetyp state;
  int action;
  int lock;
  int flags;
  Op op;
  bool accepted;
  maptile::statetyp newState;
  int newAction;
  int newLock;
  int newFlags;
  const char* failure;  // the whole debug line, or null
};

using S = maptile::statetyp;
// Plain int because the action columns of FsaCase are int; the single letters keep a row short
// enough to read as before and after.
constexpr int I = maptile::idle, C = maptile::copy, R = maptile::read, W = maptile::write;

// In the flags column 1 forbids sampling, 2 permits notavail and 4 is a sample request that waits
// for a transfer to end. Two rows show the waiting: marksample on a tile being read leaves the
// state at swapout and turns flags 0 into 4, then stopread with flags 4 ends in mustsample with
// flags 0, where flags 0 would have ended in clean. The failure texts print state and action as
// numbers, so S = 4, A = 0 is an idle swapout tile.
const FsaCase kFsaCases[] = {
    {"usetil bad combination resets to free", S::free, I, 0, 0, Op::UseMustsampleNoSample, false,
     S::free, I, 0, 0, "CtFSA usetil: bad combination state/flags. S = 0, A = 0, lock 0, 0"},
    {"usetil consttil", S::free, I, 0, 0, Op::UseConst, true, S::consttil, I, 0, 0, nullptr},
    {"usetil clean sets no-sample", S::free, I, 0, 4, Op::UseClean, true, S::clean, I, 0, 5,
     nullptr},
    {"usetil on a used tile", S::clean, I, 1, 0, Op::UseClean, false, S::clean, I, 1, 0,
     "CtFSA usetil: tile must be free. S = 1, A = 0, lock 1, 0"},
    {"freetil during write", S::dirty, W, 0, 1, Op::Free, false, S::dirty, W, 0, 1,
     "CtFSA freetil: cannot make free. S = 2, A = 3, lock 0, 1"},
    {"freetil after write", S::clean, I, 0, 3, Op::Free, true, S::free, I, 0, 0, nullptr},
    {"freetil of a locked tile", S::clean, I, 2, 3, Op::Free, false, S::clean, I, 2, 3,
     "CtFSA freetil: cannot make free. S = 1, A = 0, lock 2, 3"},
    {"dirty from clean", S::clean, I, 0, 0, Op::Dirty, true, S::dirty, I, 0, 0, nullptr},
    {"dirty from mustsample", S::mustsample, I, 0, 0, Op::Dirty, true, S::dirty, I, 0, 0, nullptr},
    {"dirty from swapout", S::swapout, I, 0, 0, Op::Dirty, false, S::swapout, I, 0, 0,
     "CtFSA setstatedirty: cannot make dirty. S = 4, A = 0, lock 0, 0"},
    {"mustsample clears pending", S::clean, I, 0, 4, Op::MustSample, true, S::mustsample, I, 0, 0,
     nullptr},
    {"mustsample refused without sampling", S::clean, I, 0, 1, Op::MustSample, false, S::clean, I,
     0, 1, "CtFSA setstatemustsample: cannot sample. S = 1, A = 0, lock 0, 1"},
    {"marksample while reading", S::swapout, R, 0, 0, Op::Mark, true, S::swapout, R, 0, 4, nullptr},
    {"marksample idle", S::notavail, I, 0, 2, Op::Mark, true, S::mustsample, I, 0, 2, nullptr},
    {"marksample on consttil", S::consttil, I, 0, 0, Op::Mark, false, S::consttil, I, 0, 0,
     "CtFSA marksample: cannot mark for sample. S = 7, A = 0, lock 0, 0"},
    {"read ends in mustsample", S::swapout, R, 0, 4, Op::StopRead, true, S::mustsample, I, 0, 0,
     nullptr},
    {"read ends clean", S::swapout, R, 0, 0, Op::StopRead, true, S::clean, I, 0, 0, nullptr},
    {"stopread not reading", S::swapout, I, 0, 0, Op::StopRead, false, S::swapout, I, 0, 0,
     "CtFSA stopread: not reading. S = 4, A = 0, lock 0, 0"},
    {"notavail needs its flag", S::mustsample, I, 0, 0, Op::NotAvail, false, S::mustsample, I, 0, 0,
     "CtFSA setstatenotavail: cannot set state notavail. S = 5, A = 0, lock 0, 0"},
    {"notavail", S::mustsample, I, 0, 2, Op::NotAvail, true, S::notavail, I, 0, 2, nullptr},
    {"swapin", S::swapout, I, 0, 0, Op::SwapIn, true, S::swapin, I, 0, 0, nullptr},
    {"swapout locked", S::clean, I, 1, 0, Op::SwapOut, false, S::clean, I, 1, 0,
     "CtFSA setstateswapout: cannot swap out. S = 1, A = 0, lock 1, 0"},
    {"swapout", S::clean, I, 0, 0, Op::SwapOut, true, S::swapout, I, 0, 0, nullptr},
    {"startcopy", S::swapin, I, 0, 0, Op::StartCopy, true, S::swapin, C, 0, 0, nullptr},
    {"copy ends clean", S::swapin, C, 0, 0, Op::StopCopyClean, true, S::clean, I, 0, 0, nullptr},
    {"copy ends dirty", S::swapin, C, 0, 0, Op::StopCopyDirty, true, S::dirty, I, 0, 0, nullptr},
    {"startread on clean", S::clean, I, 0, 0, Op::StartRead, false, S::clean, I, 0, 0,
     "CtFSA startread: cannot read. S = 1, A = 0, lock 0, 0"},
    {"startwrite", S::dirty, I, 0, 0, Op::StartWrite, true, S::dirty, W, 0, 0, nullptr},
    {"write ends in mustsample", S::dirty, W, 0, 4, Op::StopWrite, true, S::mustsample, I, 0, 0,
     nullptr},
    {"lock a free tile", S::free, I, 0, 0, Op::Lock, false, S::free, I, 0, 0,
     "CtFSA setlock: cannot lock. S = 0, A = 0, lock 0, 0"},
    {"lock while reading", S::swapout, R, 0, 0, Op::Lock, true, S::swapout, R, 1, 0, nullptr},
    {"unlock unlocked", S::clean, I, 0, 0, Op::Unlock, false, S::clean, I, 0, 0,
     "CtFSA clearlock: not locked. S = 1, A = 0, lock 0, 0"},
    {"unlock all", S::clean, I, 3, 0, Op::UnlockAll, true, S::clean, I, 0, 0, nullptr},
};

class TileStateTest : public ::testing::TestWithParam<FsaCase> {};

// Puts the tile straight into the row's starting condition by writing its fields, so a row does
// not depend on other transitions being right.
TEST_P(TileStateTest, Transition) {
  const FsaCase& c = GetParam();
  std::vector<std::string> lines;
  QorSys::SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
  maptile t;
  t.state = c.state;
  t.action = c.action;
  t.lock = c.lock;
  t.flags = c.flags;
  EXPECT_EQ(Apply(t, c.op), c.accepted);
  EXPECT_EQ(t.state, c.newState) << maptile::StateName(t.state);
  EXPECT_EQ(t.action, c.newAction) << maptile::ActionName(t.action);
  EXPECT_EQ(t.lock, c.newLock);
  EXPECT_EQ(t.flags, c.newFlags);
  if (c.failure) {
    // A refusal must produce exactly one debug line. getstring is checked as well because it keeps
    // the text of the latest refusal for callers that do not listen to the sink.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], c.failure);
    EXPECT_STREQ(maptile::getstring(), c.failure);
  } else {
    EXPECT_TRUE(lines.empty()) << lines.front();
  }
  // The sink holds a reference to the local vector, so it is taken out before that vector goes
  // away.
  QorSys::SetDebugSink({});
}

INSTANTIATE_TEST_SUITE_P(Fsa, TileStateTest, ::testing::ValuesIn(kFsaCases),
                         [](const ::testing::TestParamInfo<FsaCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so "unlock all" becomes "unlock_all". Two rows whose
                           // names differ only in punctuation would collide.
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // The cast matters because isalnum is undefined for negative values
                             // other than EOF, which a plain char can hold.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Covers both ends of the ranges: 8 is one past the last state, consttil at 7, and -1 lies below
// the first action. Both must give a text instead of reading outside a name table. With a null
// file, the printed tile index consists of its first and last arguments.
TEST(TileNames, StatesAndActions) {
  EXPECT_STREQ(maptile::StateName(5), "mustsample");
  EXPECT_STREQ(maptile::StateName(8), "unknown");
  EXPECT_STREQ(maptile::ActionName(3), "write");
  EXPECT_STREQ(maptile::ActionName(-1), "unknown");
  EXPECT_STREQ(tilindtyp(4, nullptr, 17).output(), "tilintyp(4 17)");
}

// ---- LRU list -----------------------------------------------------------------------

TEST(LruList, LinksReuseAndCapacity) {
  // The list is one shared instance, so entries left by other tests have to be cleared before
  // numbers and order can be compared.
  maplruTyp& lru = maplruTyp::instance();
  lru.clear();
  const uint16_t a = lru.insert(1, nullptr, 0, tilindtyp::Constant(0));
  const uint16_t b = lru.insert(1, nullptr, 0, tilindtyp::Constant(0));
  const uint16_t c = lru.insert(4, nullptr, 3, tilindtyp::Constant(0));
  EXPECT_EQ(lru.Order(), (std::vector<uint16_t>{a, b, c}));
  // The front is the oldest entry and the back the newest, so touching a turns a, b, c into b, c,
  // a.
  lru.touch(a);
  EXPECT_EQ(lru.Order(), (std::vector<uint16_t>{b, c, a}));
  lru.remove(c);
  lru.remove(c);  // a second remove leaves the free chain alone
  EXPECT_EQ(lru.insert(1, nullptr, 0, tilindtyp::Constant(0)), c) << "the removed number is reused";
  // If the double remove had put c on the free chain twice, this insert would receive c again
  // while the previous one still uses it.
  EXPECT_NE(lru.insert(1, nullptr, 0, tilindtyp::Constant(0)), c);
  lru.lock(b);
  // The lock is a bit added to the kind, so code that compares kinds has to allow for it.
  EXPECT_EQ(lru.get(b).kind, 1 | maplruTyp::kLocked);
  QorGen::RecordingMessageSink messages;
  QorGen::SetMessageSink(&messages);
  EXPECT_EQ(lru.lockcheck(), 1);
  EXPECT_EQ(messages.Texts().back(), "maplruTyp::lockcheck >> 1 tiles still locked.");
  QorGen::SetMessageSink(nullptr);

  std::vector<std::string> lines;
  QorSys::SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
  // Number 0 is the list head and also means "no entry", so removing it is refused with a debug
  // line.
  lru.remove(0);
  EXPECT_EQ(lines, std::vector<std::string>{"lru del 0"});

  // 16-bit numbers: the 65,536th entry is refused instead of wrapping to the head.
  lru.clear();
  // With 0 taken by the head, a 16-bit number leaves 1 to 65,535 for entries. Every one of these
  // inserts must therefore succeed with a number other than 0.
  for (int i = 0; i < maplruTyp::kMaxEntries; ++i) {
    ASSERT_NE(lru.insert(1, nullptr, 0, tilindtyp::Constant(0)), 0) << i;
  }
  // 0 is the refusal value. The order is counted afterwards to show that the refused insert did
  // not damage the links.
  EXPECT_EQ(lru.insert(1, nullptr, 0, tilindtyp::Constant(0)), 0);
  EXPECT_EQ(lru.Order().size(), static_cast<size_t>(maplruTyp::kMaxEntries));
  QorSys::SetDebugSink({});
}

// ---- Wait guard -----------------------------------------------------------------------

TEST(WaitGuard, DoublesThenReportsAndStartsAgain) {
  // The fake sleep only records the requested milliseconds, so the doubling can be checked without
  // waiting for it.
  std::vector<unsigned int> sleeps;
  DetectEndlessLoop::SetSleep([&](unsigned int ms) { sleeps.push_back(ms); });
  QorGen::RecordingMessageSink messages;
  QorGen::SetMessageSink(&messages);
  DetectEndlessLoop guard("X");
  // Fourteen rounds ask for 1, 2, 4 and so on up to 8,192 ms, together 16,383 ms, before the guard
  // gives up.
  for (int i = 0; i < 14; ++i) {
    EXPECT_TRUE(guard.loop()) << i;
    EXPECT_EQ(sleeps.back(), 1U << i);
  }
  EXPECT_TRUE(messages.Records().empty());
  // The fifteenth call reports the guard's text and returns false, yet it also sleeps 1 ms and
  // restarts the doubling. A caller that goes on after the report therefore gets a full new round,
  // beginning with 2 ms on the next call.
  EXPECT_FALSE(guard.loop());
  EXPECT_EQ(sleeps.back(), 1U);
  ASSERT_EQ(messages.Texts(), std::vector<std::string>{"X"});
  EXPECT_EQ(messages.Records()[0].severity, 4);
  EXPECT_TRUE(guard.loop());
  EXPECT_EQ(sleeps.back(), 2U);

  // A cancel ends the wait at once, told apart from the report.
  QorSys::cancelset(true);
  // loop returns false for a cancel as well as for the report, so callers need canceled to tell
  // them apart. The unchanged count shows that no sleep was requested.
  const size_t slept = sleeps.size();
  EXPECT_FALSE(guard.loop());
  EXPECT_TRUE(guard.canceled());
  EXPECT_EQ(sleeps.size(), slept);
  // The cancel flag is global; left set, it would end waits and memory checks in the tests that
  // follow.
  QorSys::cancelset(false);
  QorGen::SetMessageSink(nullptr);
  DetectEndlessLoop::SetSleep(nullptr);
}

// ---- Tiles in a store -------------------------------------------------------------------

// Hands out 64 KB slices of one reserved region: a pool at its growth
// ceiling costs no real memory until tiles are touched.
class ArenaAllocator : public TileAllocator {
 public:
  // The pool stops growing at 16,384 tiles, which at 64 KB each is 1 GB. The 64 extra slices keep
  // the arena from running out before the pool reaches its own ceiling.
  static constexpr size_t kTiles = 16384 + 64;
  ArenaAllocator() {
    mBase = static_cast<unsigned char*>(::mmap(nullptr, kTiles * kTileBytes, PROT_READ | PROT_WRITE,
                                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  }
  ~ArenaAllocator() override { ::munmap(mBase, kTiles * kTileBytes); }
  // The size is ignored because every slice is kTileBytes long. A released slice is used again,
  // last one first, before a new one is cut, and null is returned when the region is used up.
  void* Allocate(size_t) override {
    if (!mFreed.empty()) {
      void* p = mFreed.back();
      mFreed.pop_back();
      return p;
    }
    if (mNext >= kTiles) return nullptr;
    return mBase + (mNext++) * kTileBytes;
  }
  // The slice stays mapped and keeps its old bytes, so a tile taken from it later does not start
  // out zeroed.
  void Release(void* p) override { mFreed.push_back(p); }

 private:
  unsigned char* mBase = nullptr;
  size_t mNext = 0;
  std::vector<void*> mFreed;
};

// Transfers run until the test ends them; ending performs the positioned
// read or write. The layer destroys an operation once it has seen its end.
class ControlledBackend : public QorSys::AsyncBackend {
 public:
  class Operation : public QorSys::AsyncOperation {
   public:
    Operation(ControlledBackend* owner, const QorSys::AsyncTransfer& t)
        : mOwner(owner), mTransfer(t) {}
    // Takes itself out of the backend's list so that mRunning holds no dangling pointers. This
    // needs the backend to outlive its operations.
    ~Operation() override {
      auto& running = mOwner->mRunning;
      running.erase(std::remove(running.begin(), running.end(), this), running.end());
    }
    // 0 means still running, 1 means done, and kFilErrIO means failed.
    int Poll() override { return mResult; }
    // A wait for a transfer the test has not ended carries it out here, so code that blocks on the
    // layer cannot hang the test.
    int Wait() override {
      if (mResult == 0) Finish(false);
      return mResult;
    }
    // The bytes move now and not in Start, so the file descriptor and the tile's memory must both
    // stay valid until this call, and a write stores what the memory holds at this moment. With
    // fail set nothing is transferred.
    void Finish(bool fail) {
      if (fail) {
        mResult = QorSys::kFilErrIO;
      } else if (mTransfer.write) {
        // A short write counts as an error, since part of the tile would be missing from the file.
        mResult = ::pwrite(mTransfer.fd, mTransfer.bytes, mTransfer.length, mTransfer.offset) ==
                          static_cast<ssize_t>(mTransfer.length)
                      ? 1
                      : QorSys::kFilErrIO;
      } else {
        const ssize_t n =
            ::pread(mTransfer.fd, mTransfer.bytes, mTransfer.length, mTransfer.offset);
        // A read that reaches past the end of the file still succeeds, with the rest filled with
        // zeros. A read that starts at the end gives n = 0 and a tile of 65,536 zero bytes.
        if (n >= 0 && static_cast<size_t>(n) < mTransfer.length) {
          std::memset(static_cast<unsigned char*>(mTransfer.bytes) + n, 0,
                      mTransfer.length - static_cast<size_t>(n));
        }
        mResult = n >= 0 ? 1 : QorSys::kFilErrIO;
      }
    }
    ControlledBackend* mOwner;
    QorSys::AsyncTransfer mTransfer;
    int mResult = 0;
  };

  // Starting only records the transfer. The caller owns the operation and mRunning keeps a plain
  // pointer to it, while mStarted keeps a copy, so offsets can still be checked after the
  // operation is destroyed.
  std::unique_ptr<QorSys::AsyncOperation> Start(const QorSys::AsyncTransfer& t) override {
    auto op = std::make_unique<Operation>(this, t);
    mStarted.push_back(t);
    mRunning.push_back(op.get());
    return op;
  }
  // Ends the most recent running transfer (the layer runs one per handle).
  void End(bool fail = false) {
    ASSERT_FALSE(mRunning.empty());
    // The operation stays in mRunning after it has finished. Tile states change only when a later
    // cache call asks the layer for the result, which is why the tests call into the cache again
    // after End.
    mRunning.back()->Finish(fail);
  }
  std::vector<QorSys::AsyncTransfer> mStarted;  // every transfer, in order
  std::vector<Operation*> mRunning;             // not yet destroyed by the layer
};

class TileCacheTest : public ::testing::Test {
 protected:
  // The pool, the LRU list, the backend and both sinks are shared by the whole process, so each
  // test installs its own and TearDown removes them. The pool is emptied before the allocator is
  // exchanged, so that slices are not mixed between two allocators.
  void SetUp() override {
    TilePool::instance().clearPool();
    TilePool::SetAllocator(&mArena);
    maplruTyp::instance().clear();
    QorSys::SetAsyncBackend(&mBackend);
    QorGen::SetMessageSink(&mMessages);
    QorSys::SetDebugSink([this](std::string_view line) { mDebug.emplace_back(line); });

    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/contone_cacheXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    mDir = dir;
    mapstrini(&mStore, nullptr);
    IctFileType* file = mStore.ictFiles[0];
    QorSys::filref ref;
    ASSERT_EQ(QorSys::filrefnew(&ref, (mDir + "/job.ct").c_str()), 0);
    ASSERT_EQ(QorSys::filasyope(&file->tilfil, ref, true), 0);
    file->asyope = 0;
    file->wriok = 1;
  }
  void TearDown() override {
    // Transfers the test left running are finished while their files are open and their memory is
    // mapped. Finish does not change mRunning, so the loop over it stays valid.
    for (ControlledBackend::Operation* op : mBackend.mRunning) {
      if (op->mResult == 0) op->Finish(false);
    }
    // The files go first, while the backend they started operations on is still installed. The
    // ballast and the pool follow, and the arena is given up last, once no tile should refer to
    // it.
    mStore.ictFiles.clear();
    TilePool& pool = TilePool::instance();
    for (void* b : mBallast) pool.putTile(b);
    pool.clearPool();
    TilePool::SetAllocator(nullptr);
    QorSys::SetAsyncBackend(nullptr);
    QorGen::SetMessageSink(nullptr);
    QorSys::SetDebugSink({});
    std::filesystem::remove_all(mDir);
  }
  // Fills the pool to its growth ceiling with tiles nobody gives back, so that
  // `room` more tiles can be taken before the pool needs tiles back.
  void FillPool(int room) {
    TilePool& pool = TilePool::instance();
    // With an unused pool and room 3 this takes 16,381 tiles. Tiles already in use count towards
    // the ceiling, so they reduce the ballast.
    const int take = 16384 - pool.getTilesUsed() - room;
    for (int i = 0; i < take; ++i) {
      void* b = pool.getTile();
      ASSERT_NE(b, nullptr);
      mBallast.push_back(b);
    }
    // Checks both halves of the setup: the pool can grow no further, and exactly room tiles are
    // free. For room 3 that is 16,384 allocated and 3 free.
    ASSERT_EQ(pool.getTilesAllocated(), 16384);
    ASSERT_EQ(pool.getTilesFree(), room);
  }
  // Passing false selects the current table. Tiles of the previous-file table are looked up with
  // true, and the same number in the two tables means two different entries.
  maptile* Entry(const tilindtyp& t) { return t.getmaptile(false); }
  // Opens a previous file whose blocks 2, 3 and 4 are filled with 0x11,
  // 0x22 and 0x33 as the file the previous-file table's numbers belong to;
  // that table's tile 4 is in it (`swapin`).
  void OpenPreviousFile() {
    IctFileType* file = mStore.ictFiles[0];
    const std::string previous = mDir + "/previous.ct";
    {
      // Tile n lies at (n - 2) * 65,536, so the three blocks belong to tiles 2, 3 and 4.
      std::vector<char> bytes(3 * kTileBytes);
      for (int b = 0; b < 3; ++b) {
        std::memset(bytes.data() + b * kTileBytes, 0x11 * (b + 1), kTileBytes);
      }
      // The unnamed stream is closed at the end of this statement, so the bytes are in the file
      // before it is opened again below.
      std::ofstream(previous, std::ios::binary)
          .write(bytes.data(), static_cast<long>(bytes.size()));
    }
    QorSys::filref ref;
    ASSERT_EQ(QorSys::filrefnew(&ref, previous.c_str()), 0);
    // As after an open and a switch: the opened file is the previous file
    // and the one the revert numbers are read from.
    ASSERT_EQ(QorSys::filasyope(&file->tilfilpre, ref, false), 0);
    // Reads for the previous-file table go through tilfilrev, while tilfilpre serves current tiles
    // that are copied in; both are opened on the same file here.
    ASSERT_EQ(QorSys::filasyope(&file->tilfilrev, ref, false), 0);
    // A new table hands out 3 as its first number, so two appends are needed before entry 4
    // exists.
    ASSERT_EQ(file->tiltabpre.append(), 3);
    ASSERT_EQ(file->tiltabpre.append(), 4);
    file->tiltabpre.get(4)->tilini(maptile::swapin, false, false);
  }

  // Members are destroyed in reverse order, so the store goes before the message sink, the backend
  // and the arena it may still refer to. Moving mStore above them would break that.
  ArenaAllocator mArena;
  ControlledBackend mBackend;
  QorGen::RecordingMessageSink mMessages;
  std::vector<std::string> mDebug;
  std::vector<void*> mBallast;
  std::string mDir;
  mapstr mStore;
};

// Reductions 1 and 4 share file number 1, while 2 goes to file number 4, where tiles may become
// notavail. The first starts out clean and closed to sampling, the second waits to be sampled.
TEST_F(TileCacheTest, AllocatedTilesByReduction) {
  const tilindtyp full = maptilall(&mStore, 1);
  EXPECT_EQ(full.gettilind(), 3);
  EXPECT_EQ(full.getfilnum(), 1);
  EXPECT_TRUE(Entry(full)->isclean());
  EXPECT_EQ(Entry(full)->flags, maptile::kNoSample);
  const tilindtyp four = maptilall(&mStore, 4);
  EXPECT_EQ(four.getfilnum(), 1);
  EXPECT_TRUE(Entry(four)->ismustsample());
  const tilindtyp two = maptilall(&mStore, 2);
  EXPECT_EQ(two.getfilnum(), 4);
  EXPECT_EQ(Entry(two)->flags, maptile::kNotAvailAllowed);
  EXPECT_EQ(maplruTyp::instance().Order().size(), 3U);
  // An allocation reserves pool room before it takes a tile; none of the three may leave its
  // reservation behind.
  EXPECT_EQ(TilePool::instance().getReserved(), 0);
}

// Allocation order makes a the oldest. Asking for it for writing moves it behind b, so the memory
// check would now take b first.
TEST_F(TileCacheTest, WriteMakesDirtyAndNewest) {
  const tilindtyp a = maptilall(&mStore, 1);
  const tilindtyp b = maptilall(&mStore, 1);
  ASSERT_NE(maptilwri(&mStore, a), nullptr);
  EXPECT_TRUE(Entry(a)->isdirty());
  EXPECT_EQ(maplruTyp::instance().Order().back(), Entry(a)->lru);
  EXPECT_EQ(maplruTyp::instance().Order().front(), Entry(b)->lru);
}

TEST_F(TileCacheTest, MemoryCheckWithEverythingLockedGivesUp) {
  FillPool(3);
  std::vector<tilindtyp> tiles;
  for (int i = 0; i < 3; ++i) tiles.push_back(maptilall(&mStore, 1));
  for (const tilindtyp& t : tiles) maptilloc(&mStore, t, false, "test");
  // The three free tiles are in use, so this reservation leaves the pool one tile short and forces
  // the check to look for something to give back.
  TilePool::instance().reserveTile();
  // 0 says that the pool is still short and nothing more can be released; the loop below shows
  // that the locked tiles were left untouched.
  EXPECT_EQ(mapmemche(), 0);
  for (const tilindtyp& t : tiles) {
    EXPECT_TRUE(Entry(t)->isclean());
    EXPECT_TRUE(Entry(t)->memory.hasmem());
  }
  // A cancel ends the check with 1.
  QorSys::cancelset(true);
  // The result 1 alone does not prove that memory was found, because a cancelled check returns it
  // too.
  EXPECT_EQ(mapmemche(), 1);
  QorSys::cancelset(false);
  TilePool::instance().cancelReservation();
}

TEST_F(TileCacheTest, MemoryCheckReleasesOldestFirstAndStops) {
  FillPool(3);
  std::vector<tilindtyp> tiles;
  for (int i = 0; i < 3; ++i) tiles.push_back(maptilall(&mStore, 1));
  TilePool& pool = TilePool::instance();
  pool.reserveTile();
  pool.reserveTile();
  // Two reservations against a full pool require two tiles. The walk takes them from the old end,
  // and being clean they can be dropped without a write.
  EXPECT_EQ(mapmemche(), 1);
  EXPECT_TRUE(Entry(tiles[0])->isswapout());
  EXPECT_TRUE(Entry(tiles[1])->isswapout());
  EXPECT_FALSE(Entry(tiles[1])->memory.hasmem());
  // Giving up the memory also gives up the list entry, so the tile's own number for it goes back
  // to 0.
  EXPECT_EQ(Entry(tiles[1])->lru, 0);
  EXPECT_TRUE(Entry(tiles[2])->isclean()) << "the walk stops once the pool is satisfied";
  EXPECT_EQ(maplruTyp::instance().Order().size(), 1U);
  pool.cancelReservation();
  pool.cancelReservation();
}

TEST_F(TileCacheTest, MemoryCheckStartsTheOldestDirtyTilesWrite) {
  FillPool(3);
  const tilindtyp dirty = maptilall(&mStore, 1);
  // The write request makes this tile the newest for a moment, but b and c are allocated after it,
  // so it is the oldest again when the check runs.
  std::memset(maptilwri(&mStore, dirty), 0x5A, kTileBytes);
  const tilindtyp b = maptilall(&mStore, 1);
  const tilindtyp c = maptilall(&mStore, 1);
  TilePool& pool = TilePool::instance();
  pool.reserveTile();
  pool.reserveTile();
  EXPECT_EQ(mapmemche(), 1);
  // The tile keeps its memory until the write has ended, so it does not count towards the two that
  // are needed. The walk therefore goes on and takes b and c.
  EXPECT_TRUE(Entry(dirty)->iswriting());
  EXPECT_TRUE(Entry(b)->isswapout());
  EXPECT_TRUE(Entry(c)->isswapout());
  ASSERT_EQ(mBackend.mStarted.size(), 1U);
  EXPECT_TRUE(mBackend.mStarted[0].write);
  EXPECT_EQ(mBackend.mStarted[0].offset, kTileBytes) << "tile 3 at (3 - 2) * 65,536";
  mBackend.End();
  // End only moved the bytes; this call collects the result and takes the tile from writing to
  // clean.
  mapasydontil(dirty);
  EXPECT_TRUE(Entry(dirty)->isclean());
  pool.cancelReservation();
  pool.cancelReservation();

  // Given back, then read again: the pixels come back from the file.
  ASSERT_EQ(maptilfre(&mStore, dirty, false), 1);
  // Null here means "not yet": the first call starts the read, the second finds it running, and
  // the call after End notices the completion itself and returns the pixels, now marked dirty.
  EXPECT_EQ(maptilwri(&mStore, dirty), nullptr) << "the read starts";
  EXPECT_TRUE(Entry(dirty)->isreading());
  EXPECT_EQ(maptilwri(&mStore, dirty), nullptr) << "still reading";
  mBackend.End();
  unsigned char* pixels = maptilwri(&mStore, dirty);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels[0], 0x5A);
  EXPECT_EQ(pixels[kTileBytes - 1], 0x5A);
  EXPECT_TRUE(Entry(dirty)->isdirty());
}

TEST_F(TileCacheTest, FailedReadIsNotTakenForPixels) {
  const tilindtyp t = maptilall(&mStore, 1);
  ASSERT_EQ(maptilfre(&mStore, t, false), 1);
  // The tile has lost its memory, so this call has to start a read and can return nothing yet.
  EXPECT_EQ(maptilrea(&mStore, t, 2, 0, false, 0), nullptr);
  ASSERT_TRUE(Entry(t)->isreading());
  mBackend.End(true);
  EXPECT_EQ(maptilrea(&mStore, t, 2, 0, false, 0), nullptr);
  EXPECT_TRUE(Entry(t)->isswapout()) << "a failed read leaves the tile where it was";
  // Null is returned both for a read in progress and for a failed one; maptilfailed is how a
  // caller tells them apart and stops waiting.
  EXPECT_TRUE(maptilfailed(t));
  EXPECT_EQ(mBackend.mStarted.size(), 1U) << "no endless retry";
  // The layer's text once, and the user's message once.
  ASSERT_EQ(mMessages.Records().size(), 2U);
  // Record 0 is the file layer's own text; the cache adds this one after it.
  EXPECT_EQ(mMessages.Texts()[1], "Cannot read tilfil");
  EXPECT_EQ(mMessages.Records()[1].severity, 4);
}

TEST_F(TileCacheTest, FailedWriteKeepsTheTileDirty) {
  const tilindtyp t = maptilall(&mStore, 1);
  ASSERT_NE(maptilwri(&mStore, t), nullptr);
  // maptilcle returns 1 once the tile is on disk and 0 while it is not. The first call starts the
  // write, and later calls collect its result.
  EXPECT_EQ(maptilcle(&mStore, t), 0);
  ASSERT_TRUE(Entry(t)->iswriting());
  mBackend.End(true);
  // The failed write must not end in clean, because the memory check could then drop pixels that
  // exist nowhere else.
  EXPECT_EQ(maptilcle(&mStore, t), 0) << "not on disk: the write is started again";
  EXPECT_TRUE(Entry(t)->iswriting());
  mBackend.End();
  EXPECT_EQ(maptilcle(&mStore, t), 1);
}

TEST_F(TileCacheTest, NegativePositionIsReportedAndReadAsZero) {
  const tilindtyp t = maptilall(&mStore, 1);
  // The position is reported as an error, yet the caller still gets pixels, unlike the null
  // returned for a failed read.
  EXPECT_NE(maptilrea(&mStore, t, 2, -1, false, 0), nullptr);
  ASSERT_EQ(mMessages.Texts(), std::vector<std::string>{"maptilrea index < 0: image corrupt !"});
}

TEST_F(TileCacheTest, FreeingANumberKeepsItsMemory) {
  const tilindtyp t = maptilall(&mStore, 1);
  ASSERT_NE(maptilwri(&mStore, t), nullptr);
  maptilcle(&mStore, t);
  EXPECT_EQ(maptildea(&mStore, t), 0) << "refused while writing";
  mBackend.End();
  // This call notices the end of the write by itself, so no separate call to collect it is needed
  // first.
  EXPECT_EQ(maptildea(&mStore, t), 1);
  EXPECT_TRUE(Entry(t)->isfree());
  // The number is free, but the entry keeps both its memory and its place in the list, so the
  // memory check can still reach that memory.
  EXPECT_TRUE(Entry(t)->memory.hasmem());
  EXPECT_NE(Entry(t)->lru, 0);
  // A constant tile has no table number to give back, so the call simply succeeds.
  EXPECT_EQ(maptildea(&mStore, tilindtyp::Constant(1)), 1);
  // The free number is handed out again.
  EXPECT_EQ(maptilall(&mStore, 1).gettilind(), t.gettilind());
}

TEST_F(TileCacheTest, LockCheckReportsTheFirstLockedTile) {
  const tilindtyp t = maptilall(&mStore, 1);
  maptilloc(&mStore, t, false, "test");
  EXPECT_TRUE(maptilislocked(&mStore, t, false));
  jobstr* job = nullptr;
  maplocche(job);  // no job: only the list's check
  EXPECT_EQ(mMessages.Texts().back(), "maplruTyp::lockcheck >> 1 tiles still locked.");
  maptilunl(&mStore, t, false, "test");
  EXPECT_FALSE(maptilislocked(&mStore, t, false));
  EXPECT_EQ(maplruTyp::instance().lockcheck(), 0);
}

TEST_F(TileCacheTest, TilesOfThePreviousFileAreCopiedIn) {
  IctFileType* file = mStore.ictFiles[0];
  ASSERT_NO_FATAL_FAILURE(OpenPreviousFile());

  // A tile of the previous-file table is read at its own number and ends clean.
  const tilindtyp old(1, file, 4);
  // The fifth argument, true, selects the previous-file table. Tile 4 lies at (4 - 2) * 65,536 =
  // 131,072, the block filled with 0x33.
  EXPECT_EQ(maptilrea(&mStore, old, 2, 0, true, 0), nullptr);
  ASSERT_EQ(mBackend.mStarted.size(), 1U);
  EXPECT_EQ(mBackend.mStarted[0].offset, 2 * kTileBytes);
  mBackend.End();
  unsigned char* pixels = maptilrea(&mStore, old, 2, 0, true, 0);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels[100], 0x33);
  EXPECT_TRUE(old.getmaptile(true)->isclean());
  // The kind records which table the entry belongs to. Without it the memory check could release
  // the current tile of the same number.
  EXPECT_EQ(maplruTyp::instance().get(old.getmaptile(true)->lru).kind, maplruTyp::kKindPrevious);

  // A current-table tile that lives in the previous file is copied from its
  // number there and ends dirty: the current file does not have it yet.
  const int n = file->maptilalltyp();
  file->tiltab.get(n)->tilini(maptile::swapin, true, false);
  // The block is found through this number: (3 - 2) * 65,536 = 65,536, which holds 0x22.
  file->tiltab.get(n)->previousNumber = 3;
  const tilindtyp current(1, file, n);
  EXPECT_EQ(maptilwri(&mStore, current), nullptr);
  EXPECT_EQ(mBackend.mStarted.back().offset, kTileBytes);
  mBackend.End();
  pixels = maptilwri(&mStore, current);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels[0], 0x22);
  EXPECT_TRUE(Entry(current)->isdirty());
}

TEST_F(TileCacheTest, PreviousTableReadsComeFromItsOwnFileOnly) {
  IctFileType* file = mStore.ictFiles[0];
  ASSERT_NO_FATAL_FAILURE(OpenPreviousFile());
  // The current table's entry of the same number is a tile of its own.
  const tilindtyp mine = maptilall(&mStore, 1);
  ASSERT_EQ(mine.gettilind(), 3);
  const tilindtyp other = maptilall(&mStore, 1);
  ASSERT_EQ(other.gettilind(), 4);
  // Both tables now have a tile 4. The byte 0x77 in the current one, against 0x33 in the previous
  // file, shows which pixels a read delivered.
  std::memset(maptilwri(&mStore, other), 0x77, kTileBytes);

  const tilindtyp old(1, file, 4);
  EXPECT_EQ(maptilrea(&mStore, old, 2, 0, true, 0), nullptr);
  mBackend.End();
  ASSERT_NE(maptilrea(&mStore, old, 2, 0, true, 0), nullptr);
  // Given back by the memory check, it is read again from the previous file
  // into the previous-file table.
  ASSERT_EQ(maptilfre(&mStore, old, true), 1);
  // The state is swapout now, where it was swapin before the first read. It must still lead back
  // to the previous file and not to the current one.
  EXPECT_TRUE(old.getmaptile(true)->isswapout());
  const size_t started = mBackend.mStarted.size();
  EXPECT_EQ(maptilrea(&mStore, old, 2, 0, true, 0), nullptr);
  ASSERT_EQ(mBackend.mStarted.size(), started + 1);
  EXPECT_EQ(mBackend.mStarted.back().offset, 2 * kTileBytes);
  EXPECT_TRUE(old.getmaptile(true)->isreading());
  EXPECT_TRUE(Entry(other)->isdirty()) << "the current table's entry is not touched";
  mBackend.End();
  // The transfer has already ended, so the wait helper gets its pixels without another End from
  // the test.
  const unsigned char* pixels =
      MapTileReadWait(&mStore, old, 2, 0, true, 0, "test >> endless loop");
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels[9], 0x33);
  EXPECT_TRUE(old.getmaptile(true)->isclean());
  EXPECT_EQ(maptilwri(&mStore, other)[9], 0x77);

  // Once that file is gone, a read of the table fails at once, and so does
  // every wait for it.
  ASSERT_EQ(maptilfre(&mStore, old, true), 1);
  // Takes away the file this table is read from, while the current file stays open and has a block
  // for number 4 that could be read by mistake.
  file->tilfilrev.Close();
  int sleeps = 0;
  DetectEndlessLoop::SetSleep([&sleeps](unsigned int) { ++sleeps; });
  EXPECT_EQ(MapTileReadWait(&mStore, old, 2, 0, true, 0, "test >> endless loop"), nullptr);
  DetectEndlessLoop::SetSleep(nullptr);
  // Not one sleep was requested: the wait must recognise the failure before it starts its doubling
  // delays.
  EXPECT_EQ(sleeps, 0);
  // The failure belongs to one table's entry, so the same number in the current table must not be
  // reported as failed.
  EXPECT_TRUE(maptilfailed(old, true));
  EXPECT_FALSE(maptilfailed(other));
  EXPECT_EQ(mBackend.mStarted.size(), started + 1) << "no block from another file";
  EXPECT_TRUE(old.getmaptile(true)->isswapout());
}

TEST_F(TileCacheTest, LocksProtectEveryTile) {
  // A tile of the scratch file that holds memory while not available.
  const tilindtyp scratch = maptilall(&mStore, 2);
  maptilloc(&mStore, scratch, false, "test");
  // A lock does not prevent this change of state, and the flag that permits it came with the
  // allocation at reduction 2.
  ASSERT_TRUE(Entry(scratch)->setstatenotavail());
  // Being notavail does not make the memory free to take: the lock is refused here with 0, and the
  // same call succeeds after the unlock.
  EXPECT_EQ(maptilfre(&mStore, scratch, false), 0);
  EXPECT_TRUE(Entry(scratch)->memory.hasmem());
  maptilunl(&mStore, scratch, false, "test");
  EXPECT_EQ(maptilfre(&mStore, scratch, false), 1);

  const tilindtyp t = maptilall(&mStore, 1);
  maptilloc(&mStore, t, false, "test");
  maptilloc(&mStore, t, false, "test");
  // Locks are counted on the tile, but the list entry has a single locked bit. That bit may go
  // only when the count reaches 0, so it is checked after each of the two unlocks.
  const uint16_t lru = Entry(t)->lru;
  maptilunl(&mStore, t, false, "test");
  EXPECT_TRUE(maplruTyp::instance().get(lru).kind & maplruTyp::kLocked)
      << "one lock is still held";
  EXPECT_EQ(maptildea(&mStore, t), 0) << "the caller asks again once unlocked";
  EXPECT_TRUE(Entry(t)->isclean());
  maptilunl(&mStore, t, false, "test");
  EXPECT_FALSE(maplruTyp::instance().get(lru).kind & maplruTyp::kLocked);
  EXPECT_EQ(maptildea(&mStore, t), 1);
  EXPECT_TRUE(Entry(t)->isfree());
}

TEST_F(TileCacheTest, FailedMemoryCheckKeepsTheFreeNumber) {
  // No room is left and the LRU list is empty, so the memory check inside each allocation has
  // nothing it could release.
  FillPool(0);
  IctFileType* file = mStore.ictFiles[0];
  const int before = file->numtil();
  for (int i = 0; i < 5; ++i) {
    // Tile number 0 is how a failed allocation shows itself to the caller.
    EXPECT_EQ(maptilall(&mStore, 1).gettilind(), 0);
  }
  EXPECT_LE(file->numtil(), before + 1) << "each retry took another tile number";
  // Each failed attempt has to cancel its reservation; otherwise five retries would leave the pool
  // asking for five tiles that nobody will take.
  EXPECT_EQ(TilePool::instance().getReserved(), 0);
}

TEST_F(TileCacheTest, MemoryCheckGivesBackScreenTiles) {
  FillPool(1);
  mStore.maps.emplace_back();
  std::vector<tilepoi> rgb(2);
  std::vector<uint16_t> lru(2, 0);
  Map::Data& d = mStore.maps.back();
  // The map gets plain pointers to the local vectors, with one list number per screen tile in the
  // second array.
  d.rgbTiles = rgb.data();
  d.rgbLruEntries = lru.data();
  d.rgbTileCount = 2;
  TilePool& pool = TilePool::instance();
  pool.reserveTile();
  // Taking the memory uses up the reservation made just before, which is why a single cancel is
  // enough at the end of the test.
  ASSERT_TRUE(rgb[0].getmem());
  lru[0] = maplruTyp::instance().insert(maplruTyp::kKindRgb, &mStore, 0, tilindtyp(0, nullptr, 0));
  // Puts the second tile into the state that giving back leaves behind, without it ever having had
  // memory.
  rgb[1].setRgbChe();
  // jobcheck counts the list entries that belong to this store; at this point that is the single
  // screen tile.
  EXPECT_EQ(maplruTyp::instance().jobcheck(&mStore), 1);

  pool.reserveTile();
  EXPECT_EQ(mapmemche(), 1);
  // The screen tile is marked as given back and its list number is cleared along with the memory,
  // so nothing points at a list entry that may be reused.
  EXPECT_TRUE(rgb[0].isRgbChe());
  EXPECT_EQ(lru[0], 0);
  EXPECT_EQ(maplruTyp::instance().jobcheck(&mStore), 0);
  mDebug.clear();
  // Asking again for a tile that is already marked releases nothing and leaves one debug line.
  maprgbdeatil(&mStore, 0, 1);
  EXPECT_EQ(mDebug, std::vector<std::string>{"maprgbdeatil maprgche"});
  maprgbdeatil(&mStore, 0, 2);  // outside the cache: nothing
  maprgbdeatil(&mStore, 1, 0);  // no such map: nothing
  EXPECT_EQ(mDebug.size(), 1U);
  pool.cancelReservation();
  // The arrays are the test's own, not the store's to release.
  d.rgbTiles = nullptr;
  d.rgbLruEntries = nullptr;
  d.rgbTileCount = 0;
}

TEST_F(TileCacheTest, CacheSizeSettingDrivesThePool) {
  mapSetContoneCacheSize(100);
  // A tile is 1/16 MB, so 100 MB would be 1,600 tiles; the setting is raised to 128 MB, which
  // gives 2,048, and reading it back returns the raised value.
  EXPECT_EQ(TilePool::instance().getMaxTiles(), 2048);
  EXPECT_EQ(mapGetContoneCacheSize(), 128);
  mapSetContoneCacheSize(100000);
  // A request above the limit is cut down to the limit and not refused.
  EXPECT_EQ(mapGetContoneCacheSize(), kMaxPoolMegabytes);
  maptilall(&mStore, 1);
  // Passes the current use on to the manager, so it has to run before the figure is read there.
  mapmemuseupd();
  EXPECT_EQ(ContoneManager::Instance().GetCTCacheInUse(), 1);
}

}  // namespace
