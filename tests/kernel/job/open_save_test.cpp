// Opening jobs from and saving them to job files: open flags, read-only and
// locked files, checkers, older-version saves, save copies, names, and what a
// failed save leaves behind.
#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/save_times.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/archive.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/undo.h>
#include <kernel/output/job_version.h>
#include <kernel/paint/paint_create.h>
#include <kernel/parameters/parameters.h>
#include <kernel/screening/screening_parameters.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>
#include <kernel/separation/separations_controller.h>

#include <objectdb/flags.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>
#include <syslib/datetime.h>
#include <syslib/file_spec.h>
#include <syslib/localization.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using TestJobFile::JobFixture;
using TestJobFile::ReadBytes;

constexpr int kJobNameParameter = 0x1010000;

// The version digits of a job file's header.
int FileVersion(const std::vector<uint8_t>& bytes) {
  return bytes.size() < 8 ? -1 : (bytes[6] - '0') * 10 + (bytes[7] - '0');
}

// What a host asks of a plain open.
ReadOptions HostOpen() {
  ReadOptions options;
  options.readBoxes = 1;
  options.keepLayers = 1;
  options.applyLayerFlags = 1;
  options.readPreferences = 1;
  options.readJobVersion = 1;
  return options;
}

class OpenSaveTest : public JobFixture {
 protected:
  int Save(jobstr* job, const std::filesystem::path& path,
           const SaveTivaneFileOptions& options = {}, int mode = 1) {
    return dosaveas(job, mode, QorSys::FileSpec(path), nullptr, options, nullptr);
  }
  int Open(jobstr* job, const std::filesystem::path& path, const ReadOptions& options = HostOpen(),
           OpenTivaneFileCheckerInterface* checker = nullptr) {
    return filstr::OpenFile(job, QorSys::FileSpec(path), options, checker);
  }
  filstr& State(jobstr* job) { return *job->fileState; }
};

// A checker that answers a fixed code and records what it saw.
class Checker : public OpenTivaneFileCheckerInterface {
 public:
  explicit Checker(int answer) : mAnswer(answer) {}
  int Check(QorSys::fil* file, bool readOnly, uint8_t option) override {
    mChecked = file != nullptr && file->IsOpen();
    mReadOnly = readOnly;
    mOption = option;
    return mAnswer;
  }
  void Opened(jobstr* job) override { mOpened = job; }

  int mAnswer;
  bool mChecked = false;
  bool mReadOnly = false;
  uint8_t mOption = 0;
  jobstr* mOpened = nullptr;
};

// Says that nothing may be written, whoever runs the test.
class NothingWritable : public QorSys::WriteAccessQuestion {
 public:
  bool MayWrite(const std::filesystem::path&) const override { return false; }
};

// A host block that writes `mBytes` bytes and then fails like a full disk,
// late in the job file: after the job version block, so the version counter
// was written already.
class FailingBlock : public TivaneSaveBlockCallBack {
 public:
  void Save(QorSys::fil* file, jobstr*, TivaneCore::ObjectFileIDMap*, int) override {
    std::vector<uint8_t> bytes(mBytes, 0x5A);
    QorSys::filwri(file, bytes.data(), static_cast<long>(bytes.size()));
    if (mFail) QorSys::RaiseFileError(file, QorSys::kFilErrDiskFull);
  }
  size_t mBytes = 3 * QorSys::fil::kBufferSize;
  bool mFail = true;
};

TEST_F(OpenSaveTest, NewJobStateAndSaveBindsTheJob) {
  EXPECT_EQ(State(mJob).GetOpenFlag(), kOpenFlagNew);
  EXPECT_TRUE(IsNewJob(mJob));
  const auto path = Path("first.qor");
  ASSERT_EQ(Save(mJob, path), 0);
  EXPECT_EQ(State(mJob).GetOpenFlag(), kOpenFlagSaved);
  EXPECT_EQ(std::string(filnam(mJob)), "first.qor");
  EXPECT_EQ(filnamsys(mJob), path.string());
  EXPECT_EQ(GetParameterStringValue(mJob, kJobNameParameter), "first.qor");
  EXPECT_EQ(GetJobFileSpec(mJob), QorSys::FileSpec(path));
  EXPECT_EQ(FileVersion(ReadBytes(path)), 20);
}

TEST_F(OpenSaveTest, OpenSetsFlagsNameAndTopmostPlainLayer) {
  QorDB::Layer* bottom = laynew(mJob, "Bottom", 0, nullptr);
  ASSERT_NE(bottom, nullptr);
  ASSERT_NE(laynew(mJob, "Middle", 0, nullptr), nullptr);
  QorDB::Layer* top = laynew(mJob, "Top", 0, nullptr);
  layflaset(top, QorDB::kPropLocked, true, false);
  laysetcur(mJob, bottom);
  const auto path = Path("layers.qor");
  ASSERT_EQ(Save(mJob, path), 0);

  jobstr* opened = jobnew(false);
  Checker checker(0);
  ReadOptions options = HostOpen();
  options.checkerOption = 7;
  ASSERT_EQ(Open(opened, path, options, &checker), 0);
  EXPECT_TRUE(checker.mChecked);
  EXPECT_FALSE(checker.mReadOnly);
  EXPECT_EQ(checker.mOption, 7);
  EXPECT_EQ(checker.mOpened, opened);
  EXPECT_EQ(State(opened).GetOpenFlag(), kOpenFlagFromFile);
  EXPECT_EQ(std::string(filnam(opened)), "layers.qor");
  EXPECT_EQ(State(opened).GetOriginalSpec().getFullPathAsUtf8(), path.string());
  ASSERT_EQ(LayersController::Instance().GetLayersCount(opened), 3);
  ASSERT_NE(laycur(opened), nullptr);
  EXPECT_EQ(laycur(opened)->getName(), "Middle");
}

// A job whose artwork refers to the angle of a screening parameter gets its
// screening parameters rebuilt when it is opened, from the screens the file
// brought, even when the parameters saved with it are stale.
TEST_F(OpenSaveTest, OpeningRebuildsTheScreeningParametersTheArtworkRefersTo) {
  constexpr int32_t kGroup1FirstAngle = 0x06010701;
  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  TivaneLib::AddSeparation(mJob, "Spot", -360.0F, 0, 0, 0, 100);
  std::vector<float> angles(64, kNoScreenAngle);
  angles[0] = 15.0F;
  const uint16_t screen = scrnew(mJob, "Used", 1, 150.0F, angles.data(), nullptr, nullptr, false);
  const auto addPath = [&](uint16_t withScreen, int parameter) {
    std::vector<uint8_t> values(64, 255);
    values[0] = 50;
    QorDB::Path* path = QorDB::rec2pat(0, 0, 1000, 1000);
    path->setPaint(painewflatpar(mJob, 0, values.data(), parameter, kOpaque, Normal, kNoSoftMask,
                                 withScreen, false));
    QorDB::objins(layer, path);
  };
  addPath(screen, 0);
  addPath(kNoScreen, kGroup1FirstAngle);
  updateSeparationUsage(mJob);
  ASSERT_EQ(updateScreeningsParameters(mJob, -1, true, false, true), 0);
  ASSERT_DOUBLE_EQ(parvaldou(mJob, kGroup1FirstAngle), 15.0);
  // The screen turns without the parameters following.
  mJob->screens->screens[screen]->ps.angles[0] = 30.0F;
  const auto path = Path("screened.qor");
  ASSERT_EQ(Save(mJob, path), 0);

  jobstr* opened = jobnew(false);
  ASSERT_EQ(Open(opened, path), 0);
  EXPECT_EQ(jobContainsScreeningParameters(opened, kScreeningInfoStored), 2);
  EXPECT_DOUBLE_EQ(parvaldou(opened, kGroup1FirstAngle), 30.0);
}

// The separation usage of an opened job is that of its artwork after the
// artwork followed its parameters: a separation used by one object only is
// used, and a paint bound to a parameter that names another separation than
// the one saved moves the usage with it when the open updates it.
TEST_F(OpenSaveTest, OpenedJobsUseTheSeparationsOfTheirUpdatedArtwork) {
  // The name parameter of the first used separation in display order.
  constexpr int kFirstSeparationName = 0x02010100;
  constexpr int kCyan = 0, kMagenta = 1, kYellow = 2, kBlack = 3;
  struct Painted {
    int slot;       // the separation the saved paint inks
    int parameter;  // the colour parameter it is bound to, or 0
  };
  struct Case {
    const char* name;
    std::vector<Painted> paths;
    std::vector<int> used;  // the separations used after the open
  };
  const std::vector<Case> cases = {
      {"one object", {{kMagenta, 0}}, {kMagenta}},
      {"plain objects", {{kCyan, 0}, {kBlack, 0}, {kCyan, 0}}, {kCyan, kBlack}},
      // Saved black, bound to the first used separation (yellow): the open
      // paints it yellow, and black is used no more.
      {"bound paint", {{kYellow, 0}, {kBlack, kFirstSeparationName}}, {kYellow}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobstr* job = jobnew(false);
    ASSERT_NE(job, nullptr);
    SeparationsController::Instance().AddCMYKSeparations(job);
    QorDB::Layer* layer = laynew(job, "Art", 0, nullptr);
    ASSERT_NE(layer, nullptr);
    int offset = 0;
    for (const Painted& painted : c.paths) {
      std::vector<uint8_t> values(64, 255);
      values[static_cast<size_t>(painted.slot)] = 100;
      QorDB::Path* path = QorDB::rec2pat(offset, offset, offset + 1000, offset + 1000);
      offset += 2000;
      path->setPaint(painewflatpar(job, 0, values.data(), painted.parameter, kOpaque, Normal,
                                   kNoSoftMask, kNoScreen, false));
      QorDB::objins(layer, path);
    }
    updateSeparationUsage(job);
    const auto path = Path("usage.qor");
    ASSERT_EQ(Save(job, path), 0);

    jobstr* opened = jobnew(false);
    ASSERT_EQ(Open(opened, path), 0);
    for (int slot = kCyan; slot <= kBlack; ++slot) {
      const bool used = std::find(c.used.begin(), c.used.end(), slot) != c.used.end();
      EXPECT_EQ(sepisused(opened, slot, false) != 0, used) << "separation " << slot;
    }
  }
}

TEST_F(OpenSaveTest, ReadOnlyRequestAndLockedFileOpenReadOnly) {
  const auto path = Path("locked.qor");
  ASSERT_EQ(Save(mJob, path), 0);
  {
    jobstr* job = jobnew(false);
    ReadOptions options = HostOpen();
    options.readOnly = 1;
    ASSERT_EQ(Open(job, path, options), 0);
    EXPECT_EQ(State(job).GetOpenFlag(), kOpenFlagFromFile | kOpenFlagReadOnly);
    EXPECT_TRUE(State(job).IsReadOnly());
  }
  NothingWritable question;
  const auto* previous = QorSys::SetWriteAccessQuestion(&question);
  jobstr* job = jobnew(false);
  Checker checker(0);
  const int result = Open(job, path, HostOpen(), &checker);
  QorSys::SetWriteAccessQuestion(previous);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(checker.mReadOnly);
  EXPECT_EQ(State(job).GetOpenFlag(), 0x11u);
}

TEST_F(OpenSaveTest, RefusingCheckerReturnsItsCodeAndChangesNothing) {
  const auto path = Path("refused.qor");
  jobstr* saved = jobnew(false);
  ASSERT_EQ(Save(saved, path), 0);
  Checker checker(-4711);
  ASSERT_EQ(Open(mJob, path, HostOpen(), &checker), -4711);
  EXPECT_EQ(State(mJob).GetOpenFlag(), kOpenFlagNew);
  EXPECT_TRUE(State(mJob).fileRef.isEmpty());
  EXPECT_TRUE(State(mJob).GetOriginalSpec().isEmpty());
  EXPECT_EQ(checker.mOpened, nullptr);
}

TEST_F(OpenSaveTest, MissingFileReportsAndLeavesTheJob) {
  EXPECT_EQ(Open(mJob, Path("absent.qor")), 1);
  EXPECT_EQ(State(mJob).GetOpenFlag(), kOpenFlagNew);
  EXPECT_TRUE(State(mJob).fileRef.isEmpty());
}

// The older-version choices and the language of the user.
struct OlderCase {
  int choice;
  const char* language;
  int version;
};

void PrintTo(const OlderCase& c, std::ostream* out) {
  *out << "choice " << c.choice << " " << c.language;
}

class OlderVersionTest : public OpenSaveTest, public ::testing::WithParamInterface<OlderCase> {};

TEST_P(OlderVersionTest, ChoiceGivesTheVersionAndTheWriteVersionComesBack) {
  const OlderCase c = GetParam();
  QorSys::SetUserLanguagesOverride({c.language, "en"});
  SaveTivaneFileOptions options;
  options.olderVersion = c.choice;
  const auto path = Path("older.qor");
  ASSERT_EQ(Save(mJob, path, options), 0);
  EXPECT_EQ(FileVersion(ReadBytes(path)), c.version);
  EXPECT_EQ(getWriteFileVersion(), 20);
  QorSys::SetUserLanguagesOverride({});
}

INSTANTIATE_TEST_SUITE_P(Choices, OlderVersionTest,
                         ::testing::Values(OlderCase{1, "de", 18}, OlderCase{1, "ja", 19},
                                           OlderCase{2, "en", 17}, OlderCase{2, "ja", 18},
                                           OlderCase{3, "ja", 17}, OlderCase{3, "fr", 17},
                                           OlderCase{4, "ja", 20}, OlderCase{0, "ja", 20}));

TEST_F(OpenSaveTest, SaveCopyLeavesReferenceNameAndFlags) {
  const auto path = Path("own.qor");
  ASSERT_EQ(Save(mJob, path), 0);
  filmod(mJob, 0, true);
  const uint32_t flags = State(mJob).GetOpenFlag();
  SaveTivaneFileOptions options;
  options.saveCopy = 1;
  const auto copy = Path("copy.qor");
  ASSERT_EQ(Save(mJob, copy, options), 0);
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(State(mJob).GetOpenFlag(), flags);
  EXPECT_EQ(State(mJob).fileRef.getFullPathAsUtf8(), path.string());
  EXPECT_EQ(std::string(filnam(mJob)), "own.qor");
  EXPECT_EQ(GetParameterStringValue(mJob, kJobNameParameter), "own.qor");
}

TEST_F(OpenSaveTest, OtherModesAndJobsWithoutFileStateWriteNothing) {
  const auto path = Path("mode.qor");
  EXPECT_NE(Save(mJob, path, {}, 0), 0);
  EXPECT_NE(Save(mJob, path, {}, 2), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(State(mJob).GetOpenFlag(), kOpenFlagNew);
  State(mJob).SetOpenFlag(0);
  EXPECT_EQ(Save(mJob, path), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(dosaveas(nullptr, 1, QorSys::FileSpec(path), nullptr, {}, nullptr), 0);
}

// A write error halfway through the save keeps the previous file byte for
// byte, its permissions, and the job's binding, name and flags.
TEST_F(OpenSaveTest, FailedSaveKeepsThePreviousFileAndTheJob) {
  const auto previous = Path("previous.qor");
  ASSERT_EQ(Save(mJob, previous), 0);
  ::chmod(previous.c_str(), 0640);
  const std::vector<uint8_t> before = ReadBytes(previous);
  filmod(mJob, 0, true);
  mJob->versionCounter = 5;
  const filstr stateBefore = State(mJob);

  FailingBlock failing;
  registerTivaneBlockSaver(29, &failing);
  SaveTivaneFileOptions older;
  older.olderVersion = 1;
  // Over the previous file, and under a new name.
  for (const auto& target : {previous, Path("renamed.qor")}) {
    EXPECT_EQ(Save(mJob, target, older), QorSys::kFilErrDiskFull);
    EXPECT_EQ(getWriteFileVersion(), 20);
    EXPECT_EQ(State(mJob).GetOpenFlag(), stateBefore.GetOpenFlag());
    EXPECT_EQ(State(mJob).fileRef, stateBefore.fileRef);
    EXPECT_EQ(State(mJob).GetFileName(), stateBefore.GetFileName());
    EXPECT_EQ(GetParameterStringValue(mJob, kJobNameParameter), "previous.qor");
    EXPECT_EQ(mJob->versionCounter, 5);
  }
  registerTivaneBlockSaver(29, nullptr);
  EXPECT_EQ(ReadBytes(previous), before);
  EXPECT_FALSE(std::filesystem::exists(Path("renamed.qor")));
  EXPECT_EQ(std::vector<std::string>{"previous.qor"}, [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(mFolder)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }());
  struct stat info {};
  ASSERT_EQ(::stat(previous.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // A later successful save replaces it and keeps its permissions.
  failing.mFail = false;
  registerTivaneBlockSaver(29, &failing);
  ASSERT_EQ(Save(mJob, previous), 0);
  registerTivaneBlockSaver(29, nullptr);
  ASSERT_EQ(::stat(previous.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_NE(ReadBytes(previous), before);
}

// Refuses to replace contone files only.
class ContoneFilesLocked : public QorSys::WriteAccessQuestion {
 public:
  bool MayWrite(const std::filesystem::path& path) const override {
    return path.extension() != ".ct";
  }
};

// A save that the disk fills anywhere, also among paths whose paint records
// repeat ones written before, fails with the disk's error and keeps the
// previous file; the next save writes what a save would have written before
// the failures, screens and all.
TEST_F(OpenSaveTest, SavesFailingAmongRepeatedPaintsLeaveNothingBehind) {
  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  std::vector<float> angles(64, kNoScreenAngle);
  angles[0] = 45.0F;
  const uint16_t screen = scrnew(mJob, "Used", 1, 120.0F, angles.data(), nullptr, nullptr, false);
  std::vector<uint16_t> paints;
  for (int i = 0; i < 7; ++i) {
    std::vector<uint8_t> values(64, 255);
    values[0] = static_cast<uint8_t>(10 + 10 * i);
    paints.push_back(painewflat(mJob, 0, values.data(), kOpaque, Normal, kNoSoftMask,
                                i % 2 ? screen : 0, false));
  }
  for (int i = 0; i < 6000; ++i) {
    QorDB::Path* path = QorDB::rec2pat(i, 2 * i, i + 500, 2 * i + 700);
    path->setPaint(paints[static_cast<size_t>(i * 5) % paints.size()]);
    QorDB::objins(layer, path);
  }
  // Saves under one name in different folders: the name goes into the file.
  const auto saveAs = [&](const char* folder) {
    std::filesystem::create_directories(Path(folder));
    return Path(folder) / "job.qor";
  };
  const auto reference = saveAs("reference");
  ASSERT_EQ(Save(mJob, reference), 0);
  const std::string expected = TestSupport::WithoutSaveTimes(ReadBytes(reference));
  ASSERT_GT(expected.size(), 150000u);

  const auto previous = saveAs("previous");
  ASSERT_EQ(Save(mJob, previous), 0);
  const std::vector<uint8_t> before = ReadBytes(previous);
  for (const size_t limit : {expected.size() / 4, expected.size() / 2, expected.size() - 200}) {
    SCOPED_TRACE(limit);
    int result = 0;
    {
      const TestSupport::FileSizeLimit full(limit);
      ASSERT_TRUE(full.IsSet());
      result = Save(mJob, previous);
    }
    EXPECT_TRUE(result == QorSys::kFilErrTooLarge || result == QorSys::kFilErrDiskFull) << result;
    EXPECT_EQ(ReadBytes(previous), before);
  }
  const auto after = saveAs("after");
  ASSERT_EQ(Save(mJob, after), 0);
  EXPECT_TRUE(TestSupport::WithoutSaveTimes(ReadBytes(after)) == expected);

  jobstr* opened = jobnew(false);
  ASSERT_EQ(Open(opened, after), 0);
  int count = 0;
  QorDB::ListScan scan(jobGetSpahan(opened), QorDB::kPropPath, QorDB::kPropDeleted, 0);
  while (scan.next()) ++count;
  EXPECT_EQ(count, 6000);
  jobClose(opened);
}

// A contone file beside the job that cannot be written fails the save: the
// job file would otherwise name contone data that is not there. An off-line
// contone file or none is not written, so nothing can fail.
TEST_F(OpenSaveTest, ContoneFileThatCannotBeCreatedFailsTheSave) {
  const auto previous = Path("art.qor");
  ASSERT_EQ(Save(mJob, previous), 0);
  std::vector<uint8_t> before = ReadBytes(previous);
  const auto contone = Path("art.qor.ct");
  TestJobFile::WriteBytes(contone, {7});
  ContoneFilesLocked question;
  const auto* previousQuestion = QorSys::SetWriteAccessQuestion(&question);
  struct Case {
    uint32_t ctFlags;
    bool fails;
  };
  for (const Case& c : {Case{0x0, false}, Case{0x9, false}, Case{0xC, false}, Case{0x1, true},
                        Case{0x4, true}, Case{0x11, true}}) {
    SCOPED_TRACE("contone flags " + std::to_string(c.ctFlags));
    State(mJob).ctFlags = c.ctFlags;
    filmod(mJob, 0, true);
    const filstr stateBefore = State(mJob);
    const int result = Save(mJob, previous);
    if (!c.fails) {
      EXPECT_EQ(result, 0);
      // The packet of block 39 carries the time of the save.
      before = ReadBytes(previous);
      continue;
    }
    EXPECT_EQ(result, QorSys::kFilErrLocked);
    EXPECT_EQ(State(mJob).ctFlags, stateBefore.ctFlags);
    EXPECT_EQ(State(mJob).GetOpenFlag(), stateBefore.GetOpenFlag());
    EXPECT_EQ(State(mJob).fileRef, stateBefore.fileRef);
    EXPECT_EQ(ReadBytes(previous), before) << "the previous job file is kept";
    EXPECT_EQ(ReadBytes(contone), std::vector<uint8_t>{7});
    EXPECT_EQ(getWriteFileVersion(), 20);
  }
  QorSys::SetWriteAccessQuestion(previousQuestion);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(mFolder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"art.qor", "art.qor.ct"})) << "no file left behind";
}

// A saved contone file lies beside the job file under the name rule; a
// working copy is given up only once the whole save succeeded, and a failed
// save leaves the contone file of the previous save as it was.
TEST_F(OpenSaveTest, ContoneFileIsSavedBesideTheJob) {
  // The job's map store with an empty contone tile file as its working copy.
  auto store = std::make_unique<mapstr>();
  mapstrini(store.get(), mJob);
  mapjobclo(mJob);
  mJob->slots[jobstr::kSlotMaps] = store.get();
  const auto work = Path("work.tmp");
  QorSys::filref workRef;
  QorSys::filrefnew(&workRef, work.c_str());
  {
    QorSys::fil file;
    ASSERT_EQ(QorSys::filsav(&file, nullptr, workRef, QorSys::kFileTypeContone), 0);
    ASSERT_EQ(mapfilemp(&file), 0);
    ASSERT_EQ(file.Close(), 0);
  }
  ASSERT_EQ(mapfilnew(store.get(), workRef), 0);
  State(mJob).ctFlags = 0x4;
  State(mJob).ctRef = workRef;
  const auto folderNames = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(mFolder)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };

  FailingBlock failing;
  registerTivaneBlockSaver(29, &failing);
  EXPECT_EQ(Save(mJob, Path("job.qor")), QorSys::kFilErrDiskFull);
  registerTivaneBlockSaver(29, nullptr);
  EXPECT_EQ(State(mJob).ctFlags, 0x4u);
  EXPECT_TRUE(std::filesystem::exists(work)) << "a failed save keeps the working copy";
  EXPECT_FALSE(std::filesystem::exists(Path("job.qor.ct")));
  EXPECT_FALSE(std::filesystem::exists(Path("job.qor")));

  QorSys::FileSpec saved;
  ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(Path("job.qor")), &saved, {}, nullptr), 0);
  EXPECT_EQ(saved, QorSys::FileSpec(Path("job.qor.ct")));
  EXPECT_TRUE(std::filesystem::exists(Path("job.qor.ct")));
  EXPECT_TRUE(State(mJob).GetCTRef().isEmpty());
  EXPECT_EQ(State(mJob).ctFlags, 0x1u | 0x2u | 0x10u);
  QorSys::filref current;
  mapgetfilref(mJob, current);
  EXPECT_EQ(current.getFullPathAsUtf8(), Path("job.qor.ct").string())
      << "the job works in the saved contone file";

  // A save over it that fails leaves that contone file untouched: the job
  // file and the contone file beside it still belong together.
  const auto contoneBefore = ReadBytes(Path("job.qor.ct"));
  const auto jobBefore = ReadBytes(Path("job.qor"));
  struct stat info {};
  ASSERT_EQ(::stat(Path("job.qor.ct").c_str(), &info), 0);
  const ino_t inodeBefore = info.st_ino;
  filmod(mJob, 0, true);
  failing.mFail = true;
  registerTivaneBlockSaver(29, &failing);
  EXPECT_EQ(Save(mJob, Path("job.qor")), QorSys::kFilErrDiskFull);
  registerTivaneBlockSaver(29, nullptr);
  ASSERT_EQ(::stat(Path("job.qor.ct").c_str(), &info), 0);
  EXPECT_EQ(info.st_ino, inodeBefore);
  EXPECT_EQ(ReadBytes(Path("job.qor.ct")), contoneBefore);
  EXPECT_EQ(ReadBytes(Path("job.qor")), jobBefore);
  // The job goes on in a working copy of its own, and saves again.
  EXPECT_EQ(State(mJob).ctFlags & 0x4u, 0x4u);
  EXPECT_FALSE(State(mJob).GetCTRef().isEmpty());
  ASSERT_EQ(Save(mJob, Path("job.qor")), 0);
  EXPECT_EQ(State(mJob).ctFlags, 0x1u | 0x2u | 0x10u);

  mapfilclo(store.get());
  mJob->slots[jobstr::kSlotMaps] = nullptr;
  EXPECT_EQ(folderNames(), (std::vector<std::string>{"job.qor", "job.qor.ct"}))
      << "working copies and temporary files are gone";
}

TEST_F(OpenSaveTest, SavedAndReopenedJobSavesIdentically) {
  ASSERT_NE(laynew(mJob, "Artwork", 0, nullptr), nullptr);
  const auto first = Path("first.qor");
  ASSERT_EQ(Save(mJob, first), 0);
  jobstr* opened = jobnew(false);
  ASSERT_EQ(Open(opened, first), 0);
  const auto second = Path("second.qor");
  ASSERT_EQ(Save(opened, second), 0);
  // The job name differs with the file name; compare with the same name.
  const auto again = Path("first_again");
  std::filesystem::create_directories(again);
  ASSERT_EQ(Save(opened, again / "first.qor"), 0);
  // The dates of the XMP packet (block 39) are the times of the saves.
  const std::string a = TestSupport::WithoutSaveTimes(ReadBytes(again / "first.qor"));
  const std::string b = TestSupport::WithoutSaveTimes(ReadBytes(first));
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "at " << i;
}

// Saving is no change of the job: saving an active, unchanged job twice
// writes the same version (and the same bytes), and a copy of an unchanged
// job leaves it unmodified. A real change still counts one version.
TEST_F(OpenSaveTest, SavingAnActiveJobCountsNoVersion) {
  jobnewwin(mJob);
  ASSERT_NE(laynew(mJob, "Artwork", 0, nullptr), nullptr);
  std::filesystem::create_directories(Path("a"));
  std::filesystem::create_directories(Path("b"));
  std::filesystem::create_directories(Path("c"));
  ASSERT_EQ(Save(mJob, Path("a") / "job.qor"), 0);
  const int32_t counter = mJob->versionCounter;
  EXPECT_LE(counter, 0) << "writing starts a new modification period";
  const uint32_t flags = State(mJob).GetOpenFlag();
  ASSERT_EQ(Save(mJob, Path("b") / "job.qor"), 0);
  EXPECT_EQ(mJob->versionCounter, counter);
  // The dates of the XMP packet (block 39) are the times of the saves.
  EXPECT_EQ(TestSupport::WithoutSaveTimes(ReadBytes(Path("a") / "job.qor")),
            TestSupport::WithoutSaveTimes(ReadBytes(Path("b") / "job.qor")));

  SaveTivaneFileOptions copy;
  copy.saveCopy = 1;
  ASSERT_EQ(Save(mJob, Path("copy.qor"), copy), 0);
  EXPECT_EQ(State(mJob).GetOpenFlag(), flags);
  EXPECT_FALSE(State(mJob).IsModified());

  filmod(mJob, 0, false);
  EXPECT_EQ(mJob->versionCounter, -counter + 1);
  ASSERT_EQ(Save(mJob, Path("c") / "job.qor"), 0);
  EXPECT_EQ(mJob->versionCounter, counter - 1);
}

TEST_F(OpenSaveTest, FilmodMarksAndCountsOncePerPeriod) {
  jobnewwin(mJob);
  mJob->versionCounter = -3;
  filmod(mJob, 0, false);
  EXPECT_EQ(State(mJob).GetOpenFlag(), kOpenFlagNew | 0x44u);
  EXPECT_EQ(mJob->versionCounter, 4);
  filmod(mJob, 0, false);
  EXPECT_EQ(mJob->versionCounter, 4);
  filmod(mJob, 1, false);
  EXPECT_EQ(State(mJob).GetOpenFlag() & kOpenFlagPreferences, kOpenFlagPreferences);

  jobstr* held = jobnew(false);
  {
    JobVersionLock lock(held);
    filmod(held, 0, false);
    EXPECT_EQ(State(held).GetOpenFlag(), kOpenFlagNew);
    minorFileModification(held, false);
    EXPECT_EQ(State(held).GetOpenFlag(), kOpenFlagNew);
    filmod(held, 0, true);
    EXPECT_EQ(State(held).GetOpenFlag(), kOpenFlagNew | 0x44u);
  }
  State(held).SetOpenFlag(0);
  filmod(held, 0, true);
  EXPECT_FALSE(State(held).SetDirty());
  EXPECT_EQ(State(held).GetOpenFlag(), 0u);
}

TEST_F(OpenSaveTest, NamesAndTheirCleanForms) {
  struct Case {
    const char* name;
    const char* clean;
  };
  for (const Case& c :
       {Case{"job.QOR.tn", "job"}, Case{".tn", ""}, Case{"a.qor", "a"}, Case{".qor", ""},
        Case{"qor", "qor"}, Case{"plain", "plain"}, Case{"x.tn.qor.TN", "x"}}) {
    filnamset(mJob, c.name, true);
    EXPECT_EQ(filnamcle(mJob), c.clean) << c.name;
  }
  filnamset(mJob, "Report 2024", true);
  filnamset(mJob, "Report 2025", false);
  EXPECT_EQ(State(mJob).GetBaseName(), "Report 202");
  EXPECT_EQ(GetParameterStringValue(mJob, kJobNameParameter), "Report 2025");
  EXPECT_EQ(filnamcle(nullptr), "");
  EXPECT_EQ(filnam(nullptr), nullptr);

  char buffer[256];
  const std::string seventy(70, 'n');
  FormatFileName(seventy.c_str(), buffer, "%s.ct");
  EXPECT_EQ(std::string(buffer), std::string(58, 'n') + "\xE2\x80\xA6" + ".ct");
  FormatFileName("short", buffer, "%s.ct");
  EXPECT_EQ(std::string(buffer), "short.ct");

  filnamcon2(buffer, std::string(80, 'a').c_str(), "ct");
  EXPECT_EQ(std::string(buffer), std::string(61, 'a') + ".ct");
  filnamcon2(buffer, std::string(80, 'a').c_str(), nullptr);
  EXPECT_EQ(std::string(buffer), std::string(63, 'a'));
}

}  // namespace

namespace {

// The user's language is asked once per process: a later change of language
// does not change the version of later saves.
TEST_F(OpenSaveTest, LanguageIsAskedOnce) {
  QorSys::SetUserLanguagesOverride({"ja"});
  SaveTivaneFileOptions options;
  options.olderVersion = 1;
  ASSERT_EQ(Save(mJob, Path("a.qor"), options), 0);
  QorSys::SetUserLanguagesOverride({"en"});
  ASSERT_EQ(Save(mJob, Path("b.qor"), options), 0);
  QorSys::SetUserLanguagesOverride({});
  EXPECT_EQ(FileVersion(ReadBytes(Path("a.qor"))), 19);
  EXPECT_EQ(FileVersion(ReadBytes(Path("b.qor"))), 19);
}

}  // namespace

namespace {

// A damaged job file ends the open with an error; the job is not marked as
// opened from the file.
TEST_F(OpenSaveTest, DamagedFileLeavesTheOpenFlags) {
  const auto path = Path("damaged.qor");
  ASSERT_EQ(Save(mJob, path), 0);
  std::vector<uint8_t> bytes = ReadBytes(path);
  bytes.resize(bytes.size() / 2);
  TestJobFile::WriteBytes(path, bytes);
  jobstr* job = jobnew(false);
  const int result = Open(job, path);
  EXPECT_NE(result, 0);
  // What was read before the damage marks the job modified; it stays new
  // and is not bound as opened from the file.
  EXPECT_EQ(State(job).GetOpenFlag() & (kOpenFlagNew | kOpenFlagFromFile), kOpenFlagNew);
}

// A failed open gives the job back its open flags and its file references:
// a damaged file (the file error) and a file that is no job file (-2).
TEST_F(OpenSaveTest, FailedOpenRestoresFlagsAndReferences) {
  const auto own = Path("own.qor");
  ASSERT_EQ(Save(mJob, own), 0);
  const auto damaged = Path("damaged.qor");
  std::vector<uint8_t> bytes = ReadBytes(own);
  bytes.resize(bytes.size() / 2);
  TestJobFile::WriteBytes(damaged, bytes);
  const auto other = Path("other.qor");
  TestJobFile::WriteBytes(other, std::vector<uint8_t>(64, 'x'));

  jobstr* fresh = jobnew(false);
  for (jobstr* job : {mJob, fresh}) {
    filmod(job, 0, true);
    const uint32_t flags = State(job).GetOpenFlag();
    const QorSys::filref ref = State(job).fileRef;
    const QorSys::filref original = State(job).originalRef;
    for (const auto& path : {damaged, other}) {
      SCOPED_TRACE(path.filename().string());
      EXPECT_NE(Open(job, path), 0);
      EXPECT_EQ(State(job).GetOpenFlag(), flags);
      EXPECT_EQ(State(job).fileRef, ref);
      EXPECT_EQ(State(job).originalRef, original);
    }
  }
  EXPECT_TRUE(State(fresh).originalRef.isEmpty());
}

int gImportAnswer = 0;
int ImportNothing(QorSys::fil*, filimppartyp*) { return 0; }

filimppartyp gImportSeen;
int gImportFirstByte = -1;

int ImportFirstByte(QorSys::fil* file, filimppartyp* parameters) {
  gImportSeen = *parameters;
  gImportFirstByte = QorSys::FilRead8(file);
  return gImportAnswer;
}

// An import into a new job makes a job named after the file with open flags
// 9; a refusing import closes that job again.
TEST_F(OpenSaveTest, ImportIntoNewAndExistingJobs) {
  const auto path = Path("foreign.dat");
  TestJobFile::WriteBytes(path, {0x42, 0x43});
  gExtraCADModelFlags = 0x7;
  ASSERT_EQ(filimp(nullptr, ImportFirstByte, QorSys::FileSpec(path), false, false, true, true), 0);
  EXPECT_EQ(gImportFirstByte, 0x42);
  ASSERT_NE(gImportSeen.job, nullptr);
  EXPECT_EQ(gImportSeen.newJob, 1);
  EXPECT_EQ(gImportSeen.option, 1);
  EXPECT_EQ(gImportSeen.extraModelFlags, 0x6u);
  EXPECT_EQ(State(gImportSeen.job).GetOpenFlag(), kOpenFlagFromFile | kOpenFlagNew);
  EXPECT_EQ(State(gImportSeen.job).GetFileName().rfind("foreign.dat", 0), 0u);

  State(mJob).SetOpenFlag(kOpenFlagSaved);
  // Importing into a job leaves what was selected before deselected.
  QorDB::Path* before = QorDB::rec2pat(0, 0, 100, 100);
  QorDB::objins(laynew(mJob, "Before", 0, nullptr), before);
  QorDB::select(before);
  ASSERT_EQ(
      importPacifiedPS(mJob, ImportFirstByte, QorSys::FileSpec(path), false, "n", false, "text"),
      0);
  EXPECT_FALSE(before->hasProperties(QorDB::kPropSelected, true));
  EXPECT_EQ(gImportSeen.job, mJob);
  EXPECT_EQ(gImportSeen.newJob, 0);
  EXPECT_EQ(gImportSeen.text, "text");
  EXPECT_EQ(gImportSeen.extraModelFlags, 0x7u);
  EXPECT_EQ(State(mJob).GetOpenFlag(), kOpenFlagSaved | kOpenFlagFromFile | 0x44u);

  int jobs = 0;
  for (jobstr* j = jobGetFirstJob(); j; j = j->state->next) ++jobs;
  gImportAnswer = 5;
  EXPECT_EQ(filimp(nullptr, ImportFirstByte, QorSys::FileSpec(path), true, false, false, false), 5);
  int after = 0;
  for (jobstr* j = jobGetFirstJob(); j; j = j->state->next) ++after;
  EXPECT_EQ(after, jobs);
  gImportAnswer = 0;
  EXPECT_NE(
      filimp(mJob, ImportFirstByte, QorSys::FileSpec(Path("absent")), false, false, false, false),
      0);

  // Asked to, the import records the file in the job's archive, once.
  EXPECT_EQ(mJob->archive->getFileCount(), 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(filimp(mJob, ImportFirstByte, QorSys::FileSpec(path), false, true, false, false), 0);
  }
  ASSERT_EQ(mJob->archive->getFileCount(), 1);
  EXPECT_EQ(mJob->archive->getFileAt(0)->getType(), ArchiveFile::ARCHIVE_IMPORTED);
  EXPECT_STREQ(mJob->archive->getFileAt(0)->getName(), "foreign.dat");
}

}  // namespace

namespace {

// Closing a job deletes its working copy of the contone file, and only that.
TEST_F(OpenSaveTest, ClosingDeletesTheWorkingContoneCopy) {
  const auto copy = Path("work.ct");
  const auto kept = Path("kept.ct");
  TestJobFile::WriteBytes(copy, {1});
  TestJobFile::WriteBytes(kept, {1});
  jobstr* working = jobnew(false);
  State(working).ctFlags = 0x4;
  QorSys::filrefnew(&State(working).ctRef, copy.c_str());
  jobstr* other = jobnew(false);
  QorSys::filrefnew(&State(other).ctRef, kept.c_str());
  jobClose(working);
  jobClose(other);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

// Binding a job to an open file, and a handle without file.
TEST_F(OpenSaveTest, JobSetFileRef) {
  const auto path = Path("bound.qor");
  TestJobFile::WriteBytes(path, {1});
  QorSys::fil file;
  ASSERT_EQ(QorSys::openFile(&file, nullptr, QorSys::FileSpec(path)), 0);
  EXPECT_EQ(jobsetfilref(mJob, &file), 0);
  EXPECT_EQ(filrefroo(mJob)->getFullPathAsUtf8(), path.string());
  file.Close();
  EXPECT_EQ(jobsetfilref(mJob, &file), 1);
  EXPECT_EQ(filrefroo(mJob)->getFullPathAsUtf8(), path.string());
  EXPECT_EQ(filrefroo(nullptr), nullptr);
  EXPECT_TRUE(GetJobFileSpec(nullptr).IsEmpty());
}

// An import into an open job is one undo step, named from the action table.
TEST_F(OpenSaveTest, ImportStepIsNamedFromTheActionTable) {
  QorSys::Localization::AddString("TivaneActions", "IMPORT", "Import a file");
  const auto path = Path("foreign.dat");
  TestJobFile::WriteBytes(path, {0x42});
  ASSERT_EQ(filimp(mJob, ImportNothing, QorSys::FileSpec(path), false, false, false, false), 0);
  EXPECT_EQ(GetUndoRedoOperations(mJob)->getTopUndoOperationName(),
            QorSys::UTF8ToUni16String("Import a file"));
}

}  // namespace

namespace {

// The bytes of `path` with the artwork block's tag made unknown by one bit
// (0x0004 becomes 0x8004): the file opens, damaged, without its artwork.
void FlipArtworkTag(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
  const TivaneLib::JobFileOutline outline = TivaneLib::ReadJobFileOutline(&file);
  file.Close();
  for (const auto& block : outline.blocks) {
    if (block.tag == 4) bytes[static_cast<size_t>(block.contentPosition - 8 + 2)] ^= 0x80;
  }
  TestJobFile::WriteBytes(path, bytes);
}

bool gAnswerSaveOver = false;
int gAskedSaveOver = 0;
bool AnswerSaveOver(jobstr*, const QorSys::FileSpec&) {
  ++gAskedSaveOver;
  return gAnswerSaveOver;
}

}  // namespace

// A job opened from a damaged file remembers it: saving over that file asks
// the host (refused without a question, or when it says no), leaving the file
// as it was; a save under another name goes ahead, and the job bound to the
// whole new file is saved in place without asking.
TEST_F(OpenSaveTest, DamagedJobIsNotSavedOverItsFileWithoutAsking) {
  QorDB::Layer* layer = laynew(mJob, "art", 0, nullptr);
  QorDB::objins(layer, QorDB::rec2pat(5000000, 5000000, 5001000, 5001000));
  const auto path = Path("damaged.qor");
  ASSERT_EQ(Save(mJob, path), 0);
  FlipArtworkTag(path);
  const std::vector<uint8_t> damagedBytes = ReadBytes(path);

  jobstr* job = jobnew(false);
  mMessages.Clear();
  ASSERT_EQ(Open(job, path), 0);
  EXPECT_TRUE(State(job).openedDamaged);
  const std::vector<std::string> texts = mMessages.Texts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
    return t.find("Damaged job file \"" + path.string() + "\"") != std::string::npos;
  }));

  struct Restore {
    SaveOverDamagedQuestion previous;
    ~Restore() { SetSaveOverDamagedQuestion(previous); }
  } restore{SetSaveOverDamagedQuestion(nullptr)};
  mMessages.Clear();
  EXPECT_EQ(Save(job, path), QorSys::kFilErrDamagedJob);
  EXPECT_EQ(ReadBytes(path), damagedBytes);
  ASSERT_EQ(mMessages.Texts().size(), 1u);
  EXPECT_NE(mMessages.Texts()[0].find("Cannot save job file \"" + path.string() + "\""),
            std::string::npos)
      << mMessages.Texts()[0];

  SetSaveOverDamagedQuestion(AnswerSaveOver);
  gAskedSaveOver = 0;
  gAnswerSaveOver = false;
  EXPECT_EQ(Save(job, path), QorSys::kFilErrDamagedJob);
  EXPECT_EQ(gAskedSaveOver, 1);
  EXPECT_EQ(ReadBytes(path), damagedBytes);

  // Under another name: no question, and the job is bound to the new file.
  const auto other = Path("kept.qor");
  EXPECT_EQ(Save(job, other), 0);
  EXPECT_EQ(gAskedSaveOver, 1);
  EXPECT_FALSE(State(job).openedDamaged);
  EXPECT_EQ(Save(job, other), 0);
  EXPECT_EQ(gAskedSaveOver, 1);

  // A user who says yes saves over the damaged file.
  jobstr* again = jobnew(false);
  ASSERT_EQ(Open(again, path), 0);
  gAnswerSaveOver = true;
  EXPECT_EQ(Save(again, path), 0);
  EXPECT_EQ(gAskedSaveOver, 2);
  EXPECT_NE(ReadBytes(path), damagedBytes);
}

// A refused save and a file that cannot be opened say which file and why,
// in words.
TEST_F(OpenSaveTest, FileErrorsNameTheFileAndTheReason) {
  mMessages.Clear();
  jobstr* job = jobnew(false);
  const auto missing = Path("missing.qor");
  EXPECT_NE(Open(job, missing), 0);
  ASSERT_EQ(mMessages.Texts().size(), 1u);
  EXPECT_EQ(mMessages.Texts()[0],
            "Cannot open job file \"" + missing.string() + "\": File not found (-43)");

  mMessages.Clear();
  const auto folder = Path("no-folder") / "job.qor";
  EXPECT_NE(Save(mJob, folder), 0);
  ASSERT_EQ(mMessages.Texts().size(), 1u);
  const std::string text = mMessages.Texts()[0];
  EXPECT_EQ(text.rfind("Cannot save job file \"" + folder.string() + "\": ", 0), 0u) << text;
  EXPECT_EQ(text.find("File error"), std::string::npos) << text;
}

// The temporary files of killed saves of this job (older than the job file)
// go on its next open and save; a newer one (a save that may still run) and
// those of other jobs stay.
TEST_F(OpenSaveTest, StaleTemporaryFilesOfTheJobGoOnItsNextOpenAndSave) {
  const auto path = Path("job.qor");
  ASSERT_EQ(Save(mJob, path), 0);
  const auto old = std::filesystem::last_write_time(path) - std::chrono::hours(1);
  const auto future = std::filesystem::last_write_time(path) + std::chrono::hours(1);
  const std::vector<std::string> ours = {".job.qor.abcd1234.tmp", "job.qor-0a1b2c3d.ct",
                                         ".job.qor.ct.zz99zz99.tmp"};
  const std::vector<std::string> others = {".other.qor.abcd1234.tmp", "job.qor-short.ct",
                                           "job.qor.ct", ".job.qor.ABCD1234.tmp",
                                           "job.qorx-0a1b2c3d.ct"};
  for (const auto& name : ours) TestJobFile::WriteBytes(Path(name.c_str()), {1, 2, 3});
  for (const auto& name : others) TestJobFile::WriteBytes(Path(name.c_str()), {1, 2, 3});
  for (const auto& name : ours) std::filesystem::last_write_time(Path(name.c_str()), old);
  for (const auto& name : others) std::filesystem::last_write_time(Path(name.c_str()), old);
  const auto running = Path(".job.qor.newer000.tmp");
  TestJobFile::WriteBytes(running, {1});
  std::filesystem::last_write_time(running, future);

  jobstr* job = jobnew(false);
  ASSERT_EQ(Open(job, path), 0);
  for (const auto& name : ours) EXPECT_FALSE(std::filesystem::exists(Path(name.c_str()))) << name;
  for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(Path(name.c_str()))) << name;
  EXPECT_TRUE(std::filesystem::exists(running));

  // After the next save the job file is the newest: the rest goes too.
  std::filesystem::last_write_time(running, old);
  TestJobFile::WriteBytes(Path(ours[0].c_str()), {1, 2, 3});
  std::filesystem::last_write_time(Path(ours[0].c_str()), old);
  ASSERT_EQ(Save(job, path), 0);
  EXPECT_FALSE(std::filesystem::exists(running));
  EXPECT_FALSE(std::filesystem::exists(Path(ours[0].c_str())));
  for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(Path(name.c_str()))) << name;
}
