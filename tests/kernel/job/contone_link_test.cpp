// The contone file of a job through saves, copies and reopens: block 6 names
// the contone file beside the job file written, the reader finds it there,
// and a copy gets a contone file of its own while the job keeps its files.

#include "tests/kernel/contone/contone_file_support.h"

#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kHasFile = 0x1;
constexpr uint32_t kWorkingCopy = 0x4;

class ContoneLinkTest : public ContoneTest::ContoneFileTest {
 protected:
  void SetUp() override {
    ContoneFileTest::SetUp();
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
  }
  void TearDown() override {
    for (jobstr* job = jobGetFirstJob(); job; job = jobGetFirstJob()) {
      if (mapstr* store = mapGetStore(job)) mapfilclo(store);
      job->slots[jobstr::kSlotMaps] = nullptr;
      jobClose(job);
    }
    ContoneFileTest::TearDown();
  }

  mapstr* Attach(jobstr* job) {
    mapstr* store = NewStore();
    store->job = job;
    job->slots[jobstr::kSlotMaps] = store;
    return store;
  }
  // A job working in a fresh working copy with one channel whose tile holds
  // `value`.
  int WithImage(jobstr* job, const std::string& work, int value) {
    mapstr* store = Attach(job);
    StartNew(store, work);
    const int element = AddChannel(store, 1, 1, "image");
    unsigned char* pixels = FillTile(store, element, 0, value);
    EXPECT_NE(pixels, nullptr);
    if (pixels) pixels[1] = static_cast<unsigned char>(value + 1);  // not a constant tile
    job->fileState->ctFlags = kWorkingCopy;
    job->fileState->ctRef = Ref(work);
    return element;
  }
  static int Save(jobstr* job, const std::string& path, bool copy) {
    SaveTivaneFileOptions options;
    options.saveCopy = copy ? 1 : 0;
    return dosaveas(job, 1, QorSys::FileSpec(path), nullptr, options, nullptr);
  }
  static ReadOptions Open() {
    ReadOptions options;
    options.readBoxes = 1;
    options.keepLayers = 1;
    return options;
  }
  static std::string CurrentFile(const jobstr* job) {
    QorSys::filref current;
    mapgetfilref(job, current);
    return current.isEmpty() ? std::string() : current.getFullPathAsUtf8();
  }
  // Opens `path` into a new job with a store; the value of its first tile,
  // or -1.
  int Reopen(const std::string& path, std::string* contone = nullptr) {
    jobstr* read = jobnew(false);
    mapstr* store = Attach(read);
    EXPECT_EQ(filstr::OpenFile(read, QorSys::FileSpec(path), Open(), nullptr), 0);
    if (contone) *contone = CurrentFile(read);
    EXPECT_NE(read->fileState->ctFlags & kHasFile, 0u);
    if (store->elements.size() == 0) return -1;
    // The job's channel follows the store's own elements.
    const int element = static_cast<int>(store->elements.size()) - 1;
    const unsigned char* pixels = Pixels(store, element, 0);
    return pixels && pixels[1] == pixels[0] + 1 ? pixels[0] : -1;
  }

  jobstr* mJob = nullptr;
};

// The mapped image's tiles come back from the contone file beside the job
// file, which block 6 names.
TEST_F(ContoneLinkTest, MappedImagesSurviveASaveAndAReopen) {
  WithImage(mJob, "work.tmp", 77);
  ASSERT_EQ(Save(mJob, Path("job.qor"), false), 0);
  ASSERT_TRUE(std::filesystem::exists(Path("job.qor.ct")));
  std::string contone;
  EXPECT_EQ(Reopen(Path("job.qor"), &contone), 77);
  EXPECT_EQ(contone, Path("job.qor.ct"));
}

// A copy's contone file is named after the copy, beside it; the job stays in
// its own files, and the copy opens with its images.
TEST_F(ContoneLinkTest, SaveACopyWritesTheCopysOwnContoneFile) {
  WithImage(mJob, "work.tmp", 66);
  ASSERT_EQ(Save(mJob, Path("own.qor"), false), 0);
  const std::vector<uint8_t> ownContone = ReadAll(Path("own.qor.ct"));
  const uint32_t flags = mJob->fileState->GetOpenFlag();
  std::filesystem::create_directories(Path("copies"));
  const std::string copy = Path("copies/copy.qor");
  ASSERT_EQ(Save(mJob, copy, true), 0);
  EXPECT_TRUE(std::filesystem::exists(copy + ".ct"));
  EXPECT_FALSE(std::filesystem::exists(Path("copy.qor.ct")));
  EXPECT_EQ(ReadAll(Path("own.qor.ct")), ownContone);
  EXPECT_EQ(mJob->fileState->GetOpenFlag(), flags);
  EXPECT_EQ(mJob->fileState->fileRef.getFullPathAsUtf8(), Path("own.qor"));
  EXPECT_NE(CurrentFile(mJob), copy + ".ct") << "the job does not work in the copy's file";
  std::string contone;
  EXPECT_EQ(Reopen(copy, &contone), 66);
  EXPECT_EQ(contone, copy + ".ct");
  // The job saves on as itself, beside its own file.
  ASSERT_EQ(Save(mJob, Path("own.qor"), false), 0);
  EXPECT_EQ(Reopen(Path("own.qor")), 66);
}

// A job never saved: its copy's contone file goes beside the copy, not into
// the process's current folder, and the job stays unbound.
TEST_F(ContoneLinkTest, CopyOfANewJobKeepsItsContoneFileBesideTheCopy) {
  WithImage(mJob, "work.tmp", 55);
  const std::string copy = Path("new-copy.qor");
  ASSERT_EQ(Save(mJob, copy, true), 0);
  EXPECT_TRUE(std::filesystem::exists(copy + ".ct"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "new-copy.qor.ct"));
  EXPECT_TRUE(mJob->fileState->fileRef.isEmpty());
  EXPECT_NE(mJob->fileState->ctFlags & kWorkingCopy, 0u);
  EXPECT_NE(CurrentFile(mJob), copy + ".ct");
  EXPECT_EQ(Reopen(copy), 55);
}

}  // namespace
