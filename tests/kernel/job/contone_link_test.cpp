// The contone file of a job through saves, copies and reopens: block 6 names
// the contone file beside the job file written, the reader finds it there,
// and a copy gets a contone file of its own while the job keeps its files.

#include "tests/kernel/contone/contone_file_support.h"

#include <kernel/contone/map_access.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/relative_references.h>
#include <kernel/job/startup.h>

#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kHasFile = 0x1;
constexpr uint32_t kWorkingCopy = 0x4;

// The host's file selector: counts the questions and answers with `chosen`
// (none: not chosen).
class ContoneLinkSelector : public FileSelector {
 public:
  int BrowseForFile(const std::string& name, QorSys::fil& file, int* type, int) override {
    ++asked;
    askedName = name;
    askedType = type ? *type : 0;
    if (chosen.empty()) return -1;
    QorSys::filref ref;
    QorSys::filrefnew(&ref, chosen.c_str());
    return QorSys::filope(&file, nullptr, ref) == 0 ? 0 : -1;
  }
  static void Install(std::shared_ptr<FileSelector> selector) {
    SetFileSelector(std::move(selector));
  }
  int asked = 0;
  std::string askedName;
  int askedType = 0;
  std::string chosen;
};

class ContoneLinkTest : public ContoneTest::ContoneFileTest {
 protected:
  void SetUp() override {
    ContoneFileTest::SetUp();
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
  }
  void TearDown() override {
    ContoneLinkSelector::Install(nullptr);
    ctreaini();
    // The fixture's job keeps the store it made itself unless a test gave it
    // one of the fixture's.
    if (mJob) {
      mapstr* store = mapGetStore(mJob);
      const bool own = std::any_of(mStores.begin(), mStores.end(),
                                   [&](const std::unique_ptr<mapstr>& s) { return s.get() == store; });
      if (!own) mapjobclo(mJob);
    }
    for (jobstr* job = jobGetFirstJob(); job; job = jobGetFirstJob()) {
      // The fixture's own stores are freed with the fixture; a store the
      // job made itself (a job read from a file) goes with the job.
      mapstr* store = mapGetStore(job);
      const bool own = std::any_of(mStores.begin(), mStores.end(),
                                   [&](const std::unique_ptr<mapstr>& s) { return s.get() == store; });
      if (own) {
        mapfilclo(store);
        job->slots[jobstr::kSlotMaps] = nullptr;
      } else {
        mapjobclo(job);
      }
      jobClose(job);
    }
    ContoneFileTest::TearDown();
  }

  mapstr* Attach(jobstr* job) {
    mapstr* store = NewStore();
    store->job = job;
    mapjobclo(job);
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

  // Opens `path` into a new job with a store, `interactive` as the read's
  // checker option; the job.
  jobstr* OpenInto(const std::string& path, int interactive) {
    jobstr* read = jobnew(false);
    Attach(read);
    ReadOptions options = Open();
    options.checkerOption = static_cast<uint8_t>(interactive);
    EXPECT_EQ(filstr::OpenFile(read, QorSys::FileSpec(path), options, nullptr), 0);
    return read;
  }
  // A saved job "job.qor" (with "job.qor.ct") in the folder `folder`.
  void SavedJob(const std::string& folder, int value) {
    std::filesystem::create_directories(Path(folder));
    WithImage(mJob, "work.tmp", value);
    ASSERT_EQ(Save(mJob, Path(folder + "/job.qor"), false), 0);
    ASSERT_TRUE(std::filesystem::exists(Path(folder + "/job.qor.ct")));
  }
  // Working copies and the files made on the way to them.
  size_t TemporaryContoneFiles() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(mDir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("tivane", 0) == 0 && e.path().extension() == ".ct") ++n;
    }
    return n;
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

// A job file moved away from its contone file: the reader finds the contone
// file in the folder that block 6 names (neither beside the job nor beside
// the file being read) and has it on line.
TEST_F(ContoneLinkTest, ContoneFileInTheStoredFolderIsFound) {
  SavedJob("a", 77);
  std::filesystem::create_directories(Path("b"));
  std::filesystem::rename(Path("a/job.qor"), Path("b/job.qor"));
  jobstr* read = OpenInto(Path("b/job.qor"), 0);
  EXPECT_EQ(read->fileState->ctFlags & (kHasFile | kContoneFlagOffLine), kHasFile);
  EXPECT_EQ(CurrentFile(read), Path("a/job.qor.ct"));
  EXPECT_FALSE(CTIsMissing());
}

// No contone file anywhere: a non-interactive read asks nobody, has the
// contone data off line and records the missing file with its message; an
// interactive read asks the host's selector and takes the chosen file; a
// later read that finds its file leaves the record empty.
TEST_F(ContoneLinkTest, MissingContoneFileIsRecordedAndAskedForOnlyInteractively) {
  SavedJob("a", 44);
  std::filesystem::rename(Path("a/job.qor.ct"), Path("elsewhere.ct"));
  auto selector = std::make_shared<ContoneLinkSelector>();
  ContoneLinkSelector::Install(selector);
  mMessages.Clear();

  jobstr* quiet = OpenInto(Path("a/job.qor"), 0);
  EXPECT_EQ(selector->asked, 0);
  EXPECT_EQ(quiet->fileState->ctFlags & (kHasFile | kContoneFlagOffLine), kContoneFlagOffLine);
  EXPECT_TRUE(filhasctoff(quiet));
  ASSERT_TRUE(CTIsMissing());
  EXPECT_EQ(MissingCT().getFullPathAsUtf8(), Path("a/job.qor.ct"));
  EXPECT_NE(MissingCTMessage().find("job.qor.ct"), std::string::npos) << MissingCTMessage();
  EXPECT_TRUE(mMessages.Texts().empty()) << "the host shows the message, not the read";

  selector->chosen = Path("elsewhere.ct");
  jobstr* asking = OpenInto(Path("a/job.qor"), 1);
  EXPECT_EQ(selector->asked, 1);
  EXPECT_EQ(selector->askedName, "job.qor.ct");
  EXPECT_EQ(selector->askedType, QorSys::kFileTypeContone);
  EXPECT_EQ(asking->fileState->ctFlags & (kHasFile | kContoneFlagOffLine), kHasFile);
  EXPECT_EQ(CurrentFile(asking), Path("elsewhere.ct"));
  EXPECT_FALSE(CTIsMissing());

  std::filesystem::rename(Path("elsewhere.ct"), Path("a/job.qor.ct"));
  OpenInto(Path("a/job.qor"), 0);
  EXPECT_FALSE(CTIsMissing());
  EXPECT_TRUE(MissingCTMessage().empty());
}

// Making the contone data changeable works in one working copy until the
// next save; without a temporary folder it is refused (reported with the
// folder and the system's reason) and the job stays in its file; an
// off-line contone file is never changed.
TEST_F(ContoneLinkTest, WorkingCopyIsMadeOnceAndRefusedWhenItCannotBe) {
  SavedJob("a", 33);
  jobstr* job = OpenInto(Path("a/job.qor"), 0);
  ASSERT_EQ(job->fileState->ctFlags & kWorkingCopy, 0u);
  const std::string opened = CurrentFile(job);

  const std::string tmp = mDir;
  ::setenv("TMPDIR", Path("no-such-folder").c_str(), 1);
  mMessages.Clear();
  EXPECT_FALSE(filmodct(job));
  // The folder and the system's reason are told with the refusal.
  EXPECT_TRUE(Said("CANNOT CREATE TEMPORARY CT FILE: a temporary contone file in " +
                   Path("no-such-folder") + ": No such file or directory"));
  EXPECT_EQ(job->fileState->ctFlags & kWorkingCopy, 0u);
  EXPECT_EQ(CurrentFile(job), opened);
  EXPECT_TRUE(job->fileState->IsModified());
  ::setenv("TMPDIR", tmp.c_str(), 1);

  EXPECT_TRUE(filmodct(job));
  const size_t made = TemporaryContoneFiles();
  const QorSys::filref work = job->fileState->GetCTRef();
  EXPECT_TRUE(filmodct(job));
  EXPECT_EQ(TemporaryContoneFiles(), made) << "no second copy";
  EXPECT_EQ(job->fileState->GetCTRef(), work);
  EXPECT_NE(job->fileState->ctFlags & kWorkingCopy, 0u);
  EXPECT_TRUE(QorSys::filexist(work));
  EXPECT_NE(work.getFullPathAsUtf8(), opened);
  QorSys::filref named;
  filgetct(job, named, nullptr);
  EXPECT_EQ(named, job->fileState->GetCTRef());
  QorSys::filref beside;
  QorSys::filref folder;
  QorSys::filrefnew(&folder, Path("b/x.qor").c_str());
  filgetct(job, beside, &folder);
  EXPECT_EQ(beside.getFullPathAsUtf8(), Path("b/job.qor.ct"));

  job->fileState->ctFlags |= kContoneFlagOffLine;
  mMessages.Clear();
  EXPECT_FALSE(filmodct(job));
  EXPECT_TRUE(Said("OFF LINE .CT FILE CAN NOT BE CHANGED"));
  EXPECT_TRUE(filmodct(nullptr));
}

// Two saves in a row: the first ends the working copy (deleted), both leave
// the contone file saved beside the job file.
TEST_F(ContoneLinkTest, TwoSavesEndTheWorkingCopyAndSaveTheContoneFileAgain) {
  WithImage(mJob, "work.tmp", 22);
  ASSERT_EQ(Save(mJob, Path("job.qor"), false), 0);
  EXPECT_EQ(mJob->fileState->ctFlags & (kHasFile | kContoneFlagSaved | kWorkingCopy),
            kHasFile | kContoneFlagSaved);
  EXPECT_FALSE(std::filesystem::exists(Path("work.tmp")));
  mJob->fileState->ctFlags &= ~kContoneFlagSaved;
  ASSERT_EQ(Save(mJob, Path("job.qor"), false), 0);
  EXPECT_EQ(mJob->fileState->ctFlags & (kHasFile | kContoneFlagSaved | kWorkingCopy),
            kHasFile | kContoneFlagSaved);
  EXPECT_TRUE(filhasct(mJob));
  EXPECT_TRUE(filhasctlowrestil(mJob));
  EXPECT_EQ(Reopen(Path("job.qor")), 22);
}

// References in files of version 18 and older are in the platform code page;
// a non-ASCII name comes back as it went in, with the same result as in a
// version-20 file.
TEST_F(ContoneLinkTest, RelativeReferencesRoundTripAtVersions18And20) {
  std::filesystem::create_directories(Path("caf\xc3\xa9"));
  QorSys::filref base;
  QorSys::filrefnew(&base, Path("caf\xc3\xa9/job.qor").c_str());
  QorSys::filref target;
  QorSys::filrefnew(&target, Path("caf\xc3\xa9/job.qor.ct").c_str());
  for (const int version : {18, 20}) {
    QorSys::fil out;
    ASSERT_EQ(QorSys::filsav(&out, nullptr, Ref("refs.bin"), 0), 0);
    const int written = filwrirefrelTn(&out, base, target, 1, version);
    ASSERT_EQ(out.Close(), 0);
    QorSys::fil in;
    ASSERT_EQ(QorSys::filope(&in, nullptr, Ref("refs.bin")), 0);
    QorSys::filref relative;
    QorSys::filref absolute;
    const int read = filrearefrelTn(&in, base, relative, &absolute, version);
    in.Close();
    EXPECT_EQ(written, 0) << version;
    EXPECT_EQ(read, 0) << version;
    EXPECT_EQ(relative, target) << version;
    EXPECT_EQ(absolute, target) << version;
  }
}

// A save stopped at each of its renames, as a kill would stop it (an
// injected stop in the file layer), leaves the job file and its contone file
// as a pair: the earlier save's or this one's, never the new job file with
// the earlier contone data. The job file names the file its contone data
// went into, and the next open finishes a move the stop cut off.
int gStopAtRename = 0;
int gRenames = 0;
void StopAtRename(const std::string&, const std::string&) {
  if (++gRenames == gStopAtRename) std::_Exit(0);
}

TEST_F(ContoneLinkTest, SaveStoppedAtItsRenamesLeavesAMatchingPair) {
  struct Case {
    int stopAt;  // the rename the save stops before (3: none)
    int value;   // the tile value the reopened job reads
    int height;  // and the border height of its job file
  };
  for (const Case c : {Case{1, 10, 20000}, Case{2, 20, 40000}, Case{3, 20, 40000}}) {
    SCOPED_TRACE(c.stopAt);
    const std::string folder = "stop" + std::to_string(c.stopAt);
    std::filesystem::create_directories(Path(folder));
    const std::string path = Path(folder + "/job.qor");
    // The earlier save, then a save of other contone data and another
    // border over it.
    jobstr* earlier = jobnew(false);
    WithImage(earlier, folder + "-earlier.tmp", 10);
    borset(earlier, 20000, 30000);
    ASSERT_EQ(Save(earlier, path, false), 0);
    jobstr* later = jobnew(false);
    WithImage(later, folder + "-later.tmp", 20);
    borset(later, 40000, 30000);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      gStopAtRename = c.stopAt;
      QorSys::SetRenameHook(StopAtRename);
      Save(later, path, false);
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));

    jobstr* read = jobnew(false);
    mapstr* store = Attach(read);
    ASSERT_EQ(filstr::OpenFile(read, QorSys::FileSpec(path), Open(), nullptr), 0);
    EXPECT_EQ(borbot(read) - bortop(read), c.height);
    EXPECT_NE(read->fileState->ctFlags & kHasFile, 0u);
    EXPECT_EQ(CurrentFile(read), path + ".ct");
    ASSERT_GT(store->elements.size(), 0u);
    const unsigned char* pixels = Pixels(store, static_cast<int>(store->elements.size()) - 1, 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], c.value);
  }
}

}  // namespace
