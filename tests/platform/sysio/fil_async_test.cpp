// Asynchronous block transfers: started, polled, failed and gathered by the
// write-behind cache, with a backend whose transfers end when the test says.
#include <sysio/fil_async.h>

#include <sysio/fil.h>
#include <sysio/filref.h>

#include "tests/platform/sysio/sysio_test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace QorSys;
using SysioTest::Bytes;
using SysioTest::BytesOf;
using SysioTest::ReadAll;
using SysioTest::WriteAll;

// A backend whose transfers run until the test completes or fails them (the
// oldest first). Completing performs the positioned read or write; waiting
// on a running transfer completes it. Installed for its lifetime.
class ControlledBackend : public AsyncBackend {
 public:
  ControlledBackend() : mPrevious(SetAsyncBackend(this)) {}
  ~ControlledBackend() override { SetAsyncBackend(mPrevious); }

  std::unique_ptr<AsyncOperation> Start(const AsyncTransfer& transfer) override {
    auto op = std::make_unique<Operation>(this, transfer);
    started.push_back(transfer);
    mRunning.push_back(op.get());
    return op;
  }

  void CompleteOldest() {
    ASSERT_FALSE(mRunning.empty());
    mRunning.front()->Finish(0);
  }
  void FailOldest(int code) {
    ASSERT_FALSE(mRunning.empty());
    mRunning.front()->Finish(code);
  }
  size_t Running() const { return mRunning.size(); }

  std::vector<AsyncTransfer> started;  // every transfer, in the order started

 private:
  class Operation : public AsyncOperation {
   public:
    Operation(ControlledBackend* owner, const AsyncTransfer& transfer)
        : mOwner(owner), mTransfer(transfer) {}
    ~Operation() override { Forget(); }
    int Poll() override { return mResult; }
    int Wait() override {
      if (mResult == 0) Finish(0);
      return mResult;
    }
    void Finish(int failure) {
      if (failure != 0) {
        mResult = failure;
      } else if (mTransfer.write) {
        const ssize_t n =
            ::pwrite(mTransfer.fd, mTransfer.bytes, mTransfer.length, mTransfer.offset);
        mResult = n == static_cast<ssize_t>(mTransfer.length) ? 1 : kFilErrIO;
      } else {
        const ssize_t n =
            ::pread(mTransfer.fd, mTransfer.bytes, mTransfer.length, mTransfer.offset);
        mResult = n == static_cast<ssize_t>(mTransfer.length) ? 1 : kFilErrEOF;
      }
      Forget();
    }

   private:
    void Forget() {
      auto& running = mOwner->mRunning;
      running.erase(std::remove(running.begin(), running.end(), this), running.end());
    }
    ControlledBackend* mOwner;
    AsyncTransfer mTransfer;
    int mResult = 0;
  };

  AsyncBackend* mPrevious;
  std::vector<Operation*> mRunning;
};

Bytes Tile(uint8_t fill, size_t size = 65536) { return Bytes(size, fill); }

class AsyncTransfers : public SysioTest::ScratchDir {};

// The system's backend: transfers are done when started; what is written
// reads back, a read cut off by the end fails with the end-of-file error.
TEST_F(AsyncTransfers, SystemTransfersWriteAndReadTiles) {
  fil file;
  ASSERT_EQ(filasyope(&file, RefOf("tiles.ct"), true), 0);  // created
  const Bytes a = Tile(0xA1), b = Tile(0xB2);
  ASSERT_EQ(filasywri(&file, 65536, b.data(), 65536), 0);
  EXPECT_EQ(filasydon(&file), 1);
  ASSERT_EQ(filasywri(&file, 0, a.data(), 65536), 0);
  EXPECT_EQ(filasydon(&file), 1);
  Bytes back(65536);
  ASSERT_EQ(filasyrea(&file, 65536, back.data(), 65536), 0);
  EXPECT_EQ(filasydon(&file), 1);
  EXPECT_EQ(back, b);

  Bytes beyond(100, 0x55);
  ASSERT_EQ(filasyrea(&file, 2 * 65536 - 10, beyond.data(), 100), 0);
  EXPECT_EQ(filasydon(&file), -1);
  EXPECT_EQ(file.GetErrorCode(), kFilErrEOF);
  EXPECT_NE(GetFileErrorMessage(&file).find("end of file"), std::string::npos);
  EXPECT_EQ(Bytes(beyond.begin(), beyond.begin() + 10), Bytes(10, 0xB2));
  EXPECT_EQ(Bytes(beyond.begin() + 10, beyond.end()), Bytes(90, 0));
  EXPECT_EQ(filasydon(&file), 1);  // nothing running any more
  file.Close();

  Bytes expected(2 * 65536, 0xB2);
  std::fill(expected.begin(), expected.begin() + 65536, 0xA1);
  EXPECT_EQ(ReadAll(PathOf("tiles.ct")), expected);
}

TEST_F(AsyncTransfers, RunsUntilCompletedOneAtATime) {
  ControlledBackend backend;
  fil file;
  ASSERT_EQ(filasyope(&file, RefOf("tiles.ct"), true), 0);
  const Bytes a = Tile(7);
  ASSERT_EQ(filasywri(&file, 0, a.data(), 65536), 0);
  EXPECT_EQ(filasydon(&file), 0);
  EXPECT_EQ(filasydon(&file), 0);
  Bytes other(16);
  EXPECT_EQ(filasyrea(&file, 0, other.data(), 16), kFilErrParam);  // one at a time
  EXPECT_EQ(backend.started.size(), 1u);
  backend.CompleteOldest();
  EXPECT_EQ(filasydon(&file), 1);
  EXPECT_EQ(ReadAll(PathOf("tiles.ct")), a);

  ASSERT_EQ(filasyrea(&file, 0, other.data(), 16), 0);
  EXPECT_EQ(filasydon(&file), 0);
  backend.CompleteOldest();
  EXPECT_EQ(filasydon(&file), 1);
  EXPECT_EQ(other, Bytes(16, 7));
  ASSERT_EQ(backend.started.size(), 2u);
  EXPECT_FALSE(backend.started[1].write);
  EXPECT_EQ(backend.started[1].offset, 0);
  EXPECT_EQ(backend.started[1].length, 16u);
}

TEST_F(AsyncTransfers, AFailureIsReportedOnceAndTheHandleGoesOn) {
  ControlledBackend backend;
  fil file;
  ASSERT_EQ(filasyope(&file, RefOf("tiles.ct"), true), 0);
  const Bytes a = Tile(1);
  ASSERT_EQ(filasywri(&file, 0, a.data(), 65536), 0);
  backend.FailOldest(kFilErrDiskFull);
  EXPECT_EQ(filasydon(&file), -1);
  EXPECT_EQ(file.GetErrorCode(), kFilErrDiskFull);
  EXPECT_EQ(filasydon(&file), 1);
  ClearFileError(&file);
  ASSERT_EQ(filasywri(&file, 0, a.data(), 65536), 0);
  backend.CompleteOldest();
  EXPECT_EQ(filasydon(&file), 1);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadAll(PathOf("tiles.ct")), a);
}

// With the cache on, consecutive writes are gathered and go out as one
// transfer when a write does not follow on, a read starts or the cache ends.
TEST_F(AsyncTransfers, CacheGathersConsecutiveWrites) {
  ControlledBackend backend;
  fil file;
  ASSERT_EQ(filasyope(&file, RefOf("tiles.ct"), true), 0);
  ASSERT_EQ(filasycacbeg(&file, 1048576), 0);
  std::vector<Bytes> tiles;
  for (int i = 0; i < 6; ++i) tiles.push_back(Tile(static_cast<uint8_t>(i + 1)));
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(filasywri(&file, i * 65536L, tiles[i].data(), 65536), 0);
    EXPECT_EQ(filasydon(&file), 1);  // gathered: done at once
  }
  EXPECT_TRUE(backend.started.empty());
  // Not following on: the gathered bytes go out first.
  ASSERT_EQ(filasywri(&file, 10 * 65536L, tiles[4].data(), 65536), 0);
  ASSERT_EQ(backend.started.size(), 1u);
  EXPECT_EQ(backend.started[0].offset, 0);
  EXPECT_EQ(backend.started[0].length, 4u * 65536);
  EXPECT_EQ(filasydon(&file), 0);
  EXPECT_EQ(filasywri(&file, 11 * 65536L, tiles[5].data(), 65536), kFilErrParam);
  backend.CompleteOldest();
  EXPECT_EQ(filasydon(&file), 1);
  // A read sends the gathered tile out first, then reads.
  Bytes back(65536);
  ASSERT_EQ(filasyrea(&file, 10 * 65536L, back.data(), 65536), 0);
  ASSERT_EQ(backend.started.size(), 2u);
  EXPECT_EQ(backend.started[1].offset, 10 * 65536L);
  EXPECT_TRUE(backend.started[1].write);
  backend.CompleteOldest();
  EXPECT_EQ(filasydon(&file), 0);  // now the read runs
  ASSERT_EQ(backend.started.size(), 3u);
  EXPECT_FALSE(backend.started[2].write);
  backend.CompleteOldest();
  EXPECT_EQ(filasydon(&file), 1);
  EXPECT_EQ(back, tiles[4]);
  // Ending the cache writes what it holds.
  ASSERT_EQ(filasywri(&file, 11 * 65536L, tiles[5].data(), 65536), 0);
  EXPECT_EQ(backend.started.size(), 3u);
  EXPECT_EQ(filasycacend(&file), 0);
  EXPECT_EQ(backend.started.size(), 4u);
  file.Close();
  const Bytes all = ReadAll(PathOf("tiles.ct"));
  ASSERT_EQ(all.size(), 12u * 65536);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Bytes(all.begin() + i * 65536, all.begin() + (i + 1) * 65536), tiles[i]);
  }
  EXPECT_EQ(Bytes(all.begin() + 11 * 65536, all.end()), tiles[5]);
}

// A write larger than the cache goes out directly, after what was gathered;
// a failure of the gathered bytes fails the request.
TEST_F(AsyncTransfers, LargeWritesPassTheCacheAndCacheFailuresAreReported) {
  ControlledBackend backend;
  fil file;
  ASSERT_EQ(filasyope(&file, RefOf("tiles.ct"), true), 0);
  ASSERT_EQ(filasycacbeg(&file, 1000), 0);
  const Bytes small(500, 3), big(5000, 4);
  ASSERT_EQ(filasywri(&file, 0, small.data(), 500), 0);
  ASSERT_EQ(filasywri(&file, 500, big.data(), 5000), 0);
  ASSERT_EQ(backend.started.size(), 1u);
  EXPECT_EQ(backend.started[0].length, 500u);
  backend.CompleteOldest();
  EXPECT_EQ(filasydon(&file), 0);
  ASSERT_EQ(backend.started.size(), 2u);
  EXPECT_EQ(backend.started[1].length, 5000u);
  backend.CompleteOldest();
  EXPECT_EQ(filasydon(&file), 1);

  ASSERT_EQ(filasywri(&file, 5500, small.data(), 500), 0);
  EXPECT_EQ(filasydon(&file), 1);
  ASSERT_EQ(filasywri(&file, 6000, big.data(), 5000), 0);  // the gathered write fails
  backend.FailOldest(kFilErrIO);
  EXPECT_EQ(filasydon(&file), -1);
  EXPECT_EQ(backend.started.size(), 3u);  // the large write was not started
  EXPECT_EQ(file.GetErrorCode(), kFilErrIO);
}

// Closing waits for the running transfer and writes the gathered bytes;
// discarding drops them.
TEST_F(AsyncTransfers, CloseFinishesDiscardDrops) {
  const Bytes a = Tile(9, 1000);
  {
    ControlledBackend backend;
    fil file;
    ASSERT_EQ(filasyope(&file, RefOf("closed.ct"), true), 0);
    ASSERT_EQ(filasywri(&file, 0, a.data(), 1000), 0);
    EXPECT_EQ(backend.Running(), 1u);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(backend.Running(), 0u);
  }
  EXPECT_EQ(ReadAll(PathOf("closed.ct")), a);
  {
    fil file;
    ASSERT_EQ(filasyope(&file, RefOf("cached.ct"), true), 0);
    ASSERT_EQ(filasycacbeg(&file, 4096), 0);
    ASSERT_EQ(filasywri(&file, 0, a.data(), 1000), 0);
  }  // destroyed: written
  EXPECT_EQ(ReadAll(PathOf("cached.ct")), a);
  {
    fil file;
    ASSERT_EQ(filasyope(&file, RefOf("dropped.ct"), true), 0);
    ASSERT_EQ(filasycacbeg(&file, 4096), 0);
    ASSERT_EQ(filasywri(&file, 0, a.data(), 1000), 0);
    file.Discard();
  }
  EXPECT_EQ(ReadAll(PathOf("dropped.ct")), Bytes());
}

TEST_F(AsyncTransfers, OpeningAndRefusals) {
  fil file;
  EXPECT_EQ(filasyope(&file, RefOf("missing.ct"), false), kFilErrNotFound);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(filasyope(&file, RefOf(""), false), kFilErrNotAFile);  // the folder itself
  WriteAll(PathOf("old.ct"), BytesOf("KEEP"));
  ASSERT_EQ(filasyope(&file, RefOf("old.ct"), true), 0);  // not cut
  EXPECT_EQ(filgeteof(&file), 4);
  file.Close();
  ASSERT_EQ(filasyope(&file, RefOf("old.ct"), false), 0);
  const Bytes a(4, 1);
  EXPECT_EQ(filasywri(&file, 0, a.data(), 4), kFilErrWrongMode);
  Bytes back(4);
  EXPECT_EQ(filasyrea(&file, -1, back.data(), 4), kFilErrParam);
  EXPECT_EQ(filasyrea(&file, 0, nullptr, 4), kFilErrParam);
  ASSERT_EQ(filasyrea(&file, 0, back.data(), 4), 0);
  EXPECT_EQ(filasydon(&file), 1);
  EXPECT_EQ(back, BytesOf("KEEP"));
  fil closed;
  EXPECT_EQ(filasyrea(&closed, 0, back.data(), 4), kFilErrNotOpen);
  EXPECT_EQ(filasydon(&closed), 1);
  EXPECT_EQ(ReadAll(PathOf("old.ct")), BytesOf("KEEP"));
}

// Sequential access on the same handle sees what the transfers wrote.
TEST_F(AsyncTransfers, SequentialReadsSeeTransferredBytes) {
  WriteAll(PathOf("mix.ct"), BytesOf("abcdef"));
  fil file;
  ASSERT_EQ(filasyope(&file, RefOf("mix.ct"), true), 0);
  EXPECT_EQ(FilRead8(&file), 'a');  // the buffer now holds the whole file
  ASSERT_EQ(filasywri(&file, 1, "XY", 2), 0);
  EXPECT_EQ(filasydon(&file), 1);
  EXPECT_EQ(FilRead8(&file), 'X');
  EXPECT_EQ(FilRead8(&file), 'Y');
  FilWrite8(&file, 'Z');  // buffered at 3
  Bytes back(6);
  ASSERT_EQ(filasyrea(&file, 0, back.data(), 6), 0);
  EXPECT_EQ(filasydon(&file), 1);
  EXPECT_EQ(back, BytesOf("aXYZef"));
}

}  // namespace
