// What the contone tile file tests share: a scratch folder that also takes
// the temporary files, a file-layer backend that performs transfers at once
// and fails the ones a test names, and stores with internal channels.
#pragma once

#include <kernel/contone/display_queue.h>
#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>
#include <sysio/fil_async.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>
#include <syslib/debug.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace ContoneTest {

// Performs each transfer when it starts, unless `failWrite` (or `failRead`)
// says the transfer at that offset fails.
class InstantBackend : public QorSys::AsyncBackend {
 public:
  class Operation : public QorSys::AsyncOperation {
   public:
    explicit Operation(int result) : mResult(result) {}
    int Poll() override { return mResult; }
    int Wait() override { return mResult; }

   private:
    int mResult;
  };

  std::unique_ptr<QorSys::AsyncOperation> Start(const QorSys::AsyncTransfer& t) override {
    ++(t.write ? writes : reads);
    if (failTransfer && failTransfer(t)) return std::make_unique<Operation>(QorSys::kFilErrIO);
    if (t.write && failWrite && failWrite(t.offset)) {
      return std::make_unique<Operation>(QorSys::kFilErrIO);
    }
    if (!t.write && failRead && failRead(t.offset)) {
      return std::make_unique<Operation>(QorSys::kFilErrIO);
    }
    if (t.write) {
      const ssize_t n = ::pwrite(t.fd, t.bytes, t.length, t.offset);
      return std::make_unique<Operation>(n == static_cast<ssize_t>(t.length) ? 1
                                                                             : QorSys::kFilErrIO);
    }
    const ssize_t n = ::pread(t.fd, t.bytes, t.length, t.offset);
    if (n < 0) return std::make_unique<Operation>(QorSys::kFilErrIO);
    if (static_cast<size_t>(n) < t.length) {
      std::memset(static_cast<unsigned char*>(t.bytes) + n, 0, t.length - static_cast<size_t>(n));
      return std::make_unique<Operation>(QorSys::kFilErrEOF);
    }
    return std::make_unique<Operation>(1);
  }

  std::function<bool(long offset)> failWrite;
  std::function<bool(long offset)> failRead;
  // Sees every transfer as it starts (and may act on the store meanwhile);
  // true fails it.
  std::function<bool(const QorSys::AsyncTransfer& transfer)> failTransfer;
  int writes = 0;
  int reads = 0;
};

class ContoneFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TilePool::instance().clearPool();
    maplruTyp::instance().clear();
    QorSys::SetAsyncBackend(&mBackend);
    QorGen::SetMessageSink(&mMessages);
    QorSys::SetDebugSink([this](std::string_view line) { mDebug.emplace_back(line); });
    char dir[] = "/tmp/contone_fileXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    mDir = dir;
    const char* old = std::getenv("TMPDIR");
    if (old) mOldTmp = old;
    ::setenv("TMPDIR", mDir.c_str(), 1);
  }
  void TearDown() override {
    mStores.clear();
    TilePool::instance().clearPool();
    QorSys::SetAsyncBackend(nullptr);
    QorGen::SetMessageSink(nullptr);
    QorSys::SetDebugSink({});
    if (mOldTmp.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", mOldTmp.c_str(), 1);
    }
    std::filesystem::remove_all(mDir);
  }

  mapstr* NewStore() {
    mStores.push_back(std::make_unique<mapstr>());
    mapstr* store = mStores.back().get();
    mapstrini(store, nullptr);
    return store;
  }
  QorSys::filref Ref(const std::string& name) const {
    QorSys::filref ref;
    QorSys::filrefnew(&ref, (mDir + "/" + name).c_str());
    return ref;
  }
  std::string Path(const std::string& name) const { return mDir + "/" + name; }
  static std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  // Files in the test's folder, which is also the temporary folder
  // (temporary ones included, also those in the process's scratch folder).
  size_t FileCount() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(mDir)) {
      if (e.is_regular_file()) ++n;
    }
    return n;
  }
  // An empty contone tile file from `mapfilemp`.
  QorSys::filref EmptyFile(const std::string& name) {
    QorSys::fil file;
    EXPECT_EQ(QorSys::filsav(&file, nullptr, Ref(name), QorSys::kFileTypeContone), 0);
    EXPECT_EQ(mapfilemp(&file), 0);
    EXPECT_EQ(file.Close(), 0);
    return Ref(name);
  }
  // Makes `store` write into a new file `name` (as after the first change).
  void StartNew(mapstr* store, const std::string& name) {
    ASSERT_EQ(mapfilnew(store, EmptyFile(name)), 0);
  }
  // Appends an internal channel of the size, every tile 1 (all 0).
  int AddChannel(mapstr* store, int rows, int columns, const std::string& name) {
    for (Map::File& f : store->files) {
      if (f.isict()) ++f.channelCount;
    }
    Map::Element e;
    e.setfilindict(*store);
    e.channel = store->files[1].channelCount - 1;
    e.name = name;
    store->elements.push_back(e);
    const int n = static_cast<int>(store->elements.size()) - 1;
    mapelecle(store, n, rows, columns, 300, 1, 1);
    return n;
  }
  // Gives the full-resolution tile at `position` a stored tile filled with
  // `value`; its pixels, or null.
  unsigned char* FillTile(mapstr* store, int element, int position, int value) {
    const tilindtyp tile = maptilall(store, 1);
    if (tile.gettilind() < 3) return nullptr;
    store->elements[static_cast<size_t>(element)].current[0].settilind(position, tile);
    unsigned char* pixels = maptilwri(store, tile);
    if (pixels) std::memset(pixels, value, kTileBytes);
    return pixels;
  }
  // The full-resolution pixels at `position`, waiting for reads.
  const unsigned char* Pixels(mapstr* store, int element, int position) {
    const tilindtyp tile =
        store->elements[static_cast<size_t>(element)].current[0].gettilind(position);
    for (int i = 0; i < 8; ++i) {
      if (const unsigned char* p = maptilrea(store, tile, element, position, false, 0)) return p;
      if (IctFileType* file = tile.getictfil()) file->mapasywai();
    }
    return nullptr;
  }
  bool Said(const std::string& text) const {
    for (const std::string& t : mMessages.Texts()) {
      if (t == text) return true;
    }
    return false;
  }

  InstantBackend mBackend;
  QorGen::RecordingMessageSink mMessages;
  std::vector<std::string> mDebug;
  std::string mDir;
  std::string mOldTmp;
  std::vector<std::unique_ptr<mapstr>> mStores;
};

// A job whose map store writes into a new contone file "job.ct".
class ContoneJobTest : public ContoneFileTest {
 protected:
  void SetUp() override {
    ContoneFileTest::SetUp();
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mStore = NewStore();
    mStore->job = mJob;
    mapjobclo(mJob);
    mJob->slots[jobstr::kSlotMaps] = mStore;
    StartNew(mStore, "job.ct");
  }
  void TearDown() override {
    ctQueueClear();
    mapstrcle(mStore);
    mJob->slots[jobstr::kSlotMaps] = nullptr;
    jobClose(mJob);
    ContoneFileTest::TearDown();
  }

  jobstr* mJob = nullptr;
  mapstr* mStore = nullptr;
};

// The big-endian 16-bit value at `at` of a file's bytes.
inline int U16(const std::vector<uint8_t>& bytes, size_t at) {
  return (bytes[at] << 8) | bytes[at + 1];
}

}  // namespace ContoneTest
