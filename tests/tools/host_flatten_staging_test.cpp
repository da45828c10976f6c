// The pictures `tivane_host flatten` makes of rasterised regions, run as the
// user runs it: they get their names beside OUT only together with the job
// that names them. A run killed or failing leaves no picture that no job
// names (and the earlier OUT with its pictures as they were), so that the
// next run names its pictures as a run into an empty folder does; a run
// over an earlier OUT replaces that job's pictures and no other file.
#include "tests/tools/host_process.h"
#include "tests/tools/host_watch.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using StagingFiles = std::map<std::string, std::string>;

// The files whose names are final (not the hidden temporaries of a save).
StagingFiles StagingFinalFiles(const fs::path& folder) {
  StagingFiles files = HostProcess::Files(folder);
  std::erase_if(files, [](const auto& file) { return file.first.starts_with("."); });
  return files;
}

// The pictures among `files` ("NAME_N.tif").
StagingFiles StagingPictures(const StagingFiles& files) {
  StagingFiles pictures;
  for (const auto& [name, bytes] : files) {
    if (name.ends_with(".tif")) pictures[name] = bytes;
  }
  return pictures;
}

// Every entry in `folder`, hidden ones too, by name.
std::vector<std::string> StagingEntries(const fs::path& folder) {
  std::vector<std::string> entries = HostWatch::Entries(folder);
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<std::string> StagingNames(const StagingFiles& files) {
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.first);
  return names;
}

class HostFlattenStagingTest : public ::testing::Test {
 protected:
  // Two jobs of the same name ("soft"), the second with fewer soft-masked
  // paths and so fewer rasterised regions; and the files of a clean run.
  static void SetUpTestSuite() {
    sRoot = fs::temp_directory_path() / ("tivane_flatten_staging_" + std::to_string(::getpid()));
    fs::remove_all(sRoot);
    for (const char* folder : {"tmp", "small", "clean"}) fs::create_directories(sRoot / folder);
    const std::vector<std::vector<std::string>> steps = {
        {"make-sample", (sRoot / "soft.job").string(), "--paths", "200", "--paint", "softmask"},
        {"make-sample", (sRoot / "small" / "soft.job").string(), "--paths", "30", "--paint",
         "softmask"},
        {"make-sample", (sRoot / "small" / "soft2.job").string(), "--paths", "40", "--paint",
         "softmask"},
        {"flatten", (sRoot / "soft.job").string(), (sRoot / "clean" / "OUT.job").string()},
    };
    for (const auto& step : steps) {
      const HostProcess::RunResult run = Host(step, sRoot / "tmp");
      if (run.status != 0 || !run.harnessError.empty()) {
        sSetupError = step[0] + " " + step[1] + ": " + run.harnessError + HostProcess::Told(run);
        return;
      }
    }
    sClean = StagingFinalFiles(sRoot / "clean");
  }
  static void TearDownTestSuite() { fs::remove_all(sRoot); }

  void SetUp() override {
    ASSERT_TRUE(sSetupError.empty()) << sSetupError;
    mRun = sRoot / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(mRun);
    fs::create_directories(mRun);
  }

  static HostProcess::RunResult Host(const std::vector<std::string>& args, const fs::path& folder,
                                     const HostProcess::Hindrance& how = {}) {
    return HostProcess::RunHost(args, folder, folder, sRoot / "log.txt", how);
  }
  static HostProcess::RunResult Flatten(const fs::path& in, const fs::path& out,
                                        const HostProcess::Hindrance& how = {}) {
    return Host({"flatten", in.string(), out.string()}, out.parent_path(), how);
  }

  // The files beside `jobs` in `folder` that none of them names (the jobs
  // themselves aside), read with `picture-list --images`.
  std::vector<std::string> NamedByNone(const fs::path& folder,
                                       const std::vector<std::string>& jobs) {
    std::string lists;
    for (const std::string& job : jobs) {
      // The lists go into a folder of their own, not among the files looked at.
      const fs::path listFolder = mRun.string() + "-lists";
      fs::create_directories(listFolder);
      const fs::path list = listFolder / (job + ".txt");
      const HostProcess::RunResult run =
          Host({"picture-list", (folder / job).string(), list.string(), "--images"}, listFolder);
      EXPECT_EQ(run.status, 0) << HostProcess::Told(run);
      lists += HostProcess::ReadBytes(list);
    }
    std::vector<std::string> unnamed;
    for (const auto& [name, bytes] : StagingFinalFiles(folder)) {
      const bool isJob = std::find(jobs.begin(), jobs.end(), name) != jobs.end();
      if (!isJob && lists.find(name) == std::string::npos) unnamed.push_back(name);
    }
    return unnamed;
  }

  static inline fs::path sRoot;
  static inline std::string sSetupError;
  static inline StagingFiles sClean;
  fs::path mRun;
};

TEST_F(HostFlattenStagingTest, ACleanRunNamesItsPicturesFromOne) {
  const StagingFiles pictures = StagingPictures(sClean);
  ASSERT_GT(pictures.size(), 3U);
  for (std::size_t n = 1; n <= pictures.size(); ++n) {
    EXPECT_EQ(pictures.count("soft_" + std::to_string(n) + ".tif"), 1U) << n;
  }
  EXPECT_EQ(NamedByNone(sRoot / "clean", {"OUT.job"}), std::vector<std::string>{});
}

// Killed while it writes its pictures, a run leaves none under a final name;
// the next run gives the files of a clean run, and nothing beside OUT that
// no job names.
TEST_F(HostFlattenStagingTest, AKilledFlattenLeavesNothingTheNextRunPassesOver) {
  for (const int afterMs : {0, 300}) {
    SCOPED_TRACE("killed " + std::to_string(afterMs) + " ms after its first picture");
    const fs::path folder = mRun / std::to_string(afterMs);
    fs::create_directories(folder / "tmp");
    fs::create_directories(folder / "k");
    const pid_t host = HostWatch::StartHost(
        {"flatten", (sRoot / "soft.job").string(), (folder / "k" / "OUT.job").string()},
        folder / "tmp", folder / "run.log");
    ASSERT_GT(host, 0);
    // Polled until the run holds a picture open beside OUT or has put one
    // there, then killed after the case's delay.
    bool ended = false;
    bool seen = false;
    auto since = std::chrono::steady_clock::now();
    for (;;) {
      if (::waitpid(host, nullptr, WNOHANG) == host) {
        ended = true;
        break;
      }
      if (!seen && (HostWatch::OpenFilesIn(host, folder / "k") > 0 ||
                    !HostWatch::Entries(folder / "k").empty())) {
        seen = true;
        since = std::chrono::steady_clock::now();
      }
      if (seen && std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(afterMs)) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(ended) << "the flatten ended before it was killed: "
                        << HostProcess::ReadBytes(folder / "run.log");
    ::kill(host, SIGKILL);
    ASSERT_EQ(HostWatch::WaitFor(host), 128 + SIGKILL);
    EXPECT_EQ(StagingNames(StagingFinalFiles(folder / "k")), std::vector<std::string>{});

    const HostProcess::RunResult again = Flatten(sRoot / "soft.job", folder / "k" / "OUT.job");
    ASSERT_EQ(again.status, 0) << HostProcess::Told(again);
    EXPECT_EQ(StagingNames(HostProcess::Files(folder / "k")), StagingNames(sClean));
    EXPECT_TRUE(StagingPictures(HostProcess::Files(folder / "k")) == StagingPictures(sClean));
    EXPECT_EQ(NamedByNone(folder / "k", {"OUT.job"}), std::vector<std::string>{});
  }
}

// A flatten that fails (its folder full) leaves the earlier OUT and its
// pictures as they were, and adds nothing.
TEST_F(HostFlattenStagingTest, AFailedFlattenLeavesTheEarlierOutputWhole) {
  const fs::path out = mRun / "OUT.job";
  ASSERT_EQ(Flatten(sRoot / "soft.job", out).status, 0);
  const StagingFiles before = HostProcess::Files(mRun);
  // Room for a few pictures, not for all of them.
  std::size_t pictureBytes = 0;
  for (const auto& [name, bytes] : StagingPictures(sClean)) pictureBytes += bytes.size();
  HostProcess::Hindrance full;
  full.diskSize = 4 * pictureBytes / StagingPictures(sClean).size();
  full.preloadedDisk = true;
  const HostProcess::RunResult run = Flatten(sRoot / "soft.job", out, full);
  ASSERT_TRUE(run.harnessError.empty()) << run.harnessError;
  EXPECT_EQ(run.status, 1) << HostProcess::Told(run);
  EXPECT_NE(run.error.find("No space left on device"), std::string::npos) << HostProcess::Told(run);
  EXPECT_NE(run.error.find(mRun.string()), std::string::npos) << HostProcess::Told(run);
  EXPECT_EQ(StagingNames(HostProcess::Files(mRun)), StagingNames(before));
  EXPECT_TRUE(HostProcess::Files(mRun) == before);
}

// A flatten over an earlier OUT replaces that job's pictures together with
// it, under the names of a clean run; the earlier job's pictures that the
// new one does not name go, while another job's pictures and the user's
// files, named like pictures or not, stay as they were.
TEST_F(HostFlattenStagingTest, AFlattenOverAnEarlierOutputReplacesItsPictures) {
  const fs::path out = mRun / "OUT.job";
  ASSERT_EQ(Flatten(sRoot / "soft.job", out).status, 0);
  const std::size_t count = StagingPictures(sClean).size();
  // Another job's pictures pass over OUT's.
  ASSERT_EQ(Flatten(sRoot / "soft.job", mRun / "OTHER.job").status, 0);
  const std::string otherFirst = "soft_" + std::to_string(count + 1) + ".tif";
  ASSERT_TRUE(fs::exists(mRun / otherFirst));
  const std::string user = "soft_" + std::to_string(3 * count) + ".tif";
  {
    std::ofstream(mRun / user) << "the user's own";
    std::ofstream(mRun / "notes.txt") << "kept";
  }
  const StagingFiles others = [&] {
    StagingFiles files = HostProcess::Files(mRun);
    std::erase_if(files, [&](const auto& file) {
      return sClean.count(file.first) != 0;  // OUT and its pictures
    });
    return files;
  }();

  // Over OUT, a job with fewer regions.
  const HostProcess::RunResult fewer = Flatten(sRoot / "small" / "soft.job", out);
  ASSERT_EQ(fewer.status, 0) << HostProcess::Told(fewer);
  const StagingFiles afterFewer = HostProcess::Files(mRun);
  std::size_t smaller = 0;
  while (afterFewer.count("soft_" + std::to_string(smaller + 1) + ".tif") != 0 && smaller < count) {
    ++smaller;
  }
  ASSERT_GT(smaller, 0U);
  ASSERT_LT(smaller, count);
  for (std::size_t n = smaller + 1; n <= count; ++n) {
    EXPECT_EQ(afterFewer.count("soft_" + std::to_string(n) + ".tif"), 0U) << n;
  }
  for (const auto& [name, bytes] : others) {
    ASSERT_EQ(afterFewer.count(name), 1U) << name;
    EXPECT_TRUE(afterFewer.at(name) == bytes) << name;
  }
  EXPECT_EQ(NamedByNone(mRun, {"OUT.job", "OTHER.job"}),
            (std::vector<std::string>{"notes.txt", user}));

  // And over it again, the first job: the pictures of a clean run.
  const HostProcess::RunResult again = Flatten(sRoot / "soft.job", out);
  ASSERT_EQ(again.status, 0) << HostProcess::Told(again);
  StagingFiles expected = StagingPictures(sClean);
  for (const auto& [name, bytes] : others) expected[name] = bytes;
  StagingFiles now = HostProcess::Files(mRun);
  now.erase("OUT.job");
  expected.erase("OUT.job");
  EXPECT_EQ(StagingNames(now), StagingNames(expected));
  EXPECT_TRUE(now == expected);
}

// A flattening undone at once (`--undo`) saves the job as it was opened: the
// region pictures it wrote are named by no job, so none of them is kept,
// neither in a new folder nor over an earlier OUT, whose pictures go with
// the job that named them. Another job's pictures stay.
TEST_F(HostFlattenStagingTest, AnUndoneFlatteningKeepsNoPictureOfItsOwn) {
  const fs::path out = mRun / "OUT.job";
  const auto flattenUndone = [&] {
    const HostProcess::RunResult run =
        Host({"flatten", (sRoot / "small" / "soft.job").string(), out.string(), "--undo"}, mRun);
    EXPECT_EQ(run.status, 0) << HostProcess::Told(run);
    EXPECT_NE(run.log.find("undo: the job is as it was opened"), std::string::npos) << run.log;
  };
  flattenUndone();
  EXPECT_TRUE(StagingPictures(StagingFinalFiles(mRun)).empty())
      << ::testing::PrintToString(StagingNames(StagingFinalFiles(mRun)));
  EXPECT_TRUE(NamedByNone(mRun, {"OUT.job"}).empty());

  // Over an earlier flattened OUT, beside another job's pictures.
  ASSERT_EQ(Flatten(sRoot / "soft.job", out).status, 0);
  ASSERT_EQ(Flatten(sRoot / "small" / "soft.job", mRun / "OTHER.job").status, 0);
  const StagingFiles before = StagingPictures(StagingFinalFiles(mRun));
  const std::size_t outPictures = StagingPictures(sClean).size();
  ASSERT_GT(before.size(), outPictures);
  flattenUndone();
  const StagingFiles after = StagingFinalFiles(mRun);
  EXPECT_TRUE(NamedByNone(mRun, {"OUT.job", "OTHER.job"}).empty())
      << ::testing::PrintToString(NamedByNone(mRun, {"OUT.job", "OTHER.job"}));
  EXPECT_EQ(StagingPictures(after).size(), before.size() - outPictures);
  for (const auto& [name, bytes] : StagingPictures(after)) {
    ASSERT_EQ(before.count(name), 1U) << name;
    EXPECT_TRUE(before.at(name) == bytes) << name;
  }
}

// What a flatten prints of OUT once it is in place is true of the file
// there: its size and version, in a folder of its own and over an earlier
// OUT larger or smaller than the new one.
TEST_F(HostFlattenStagingTest, TheReportDescribesTheCommittedJob) {
  struct Case {
    const char* name;
    fs::path earlier;  // the job flattened to OUT first, empty: none
    fs::path flattened;
  };
  const std::vector<Case> cases = {
      {"into an empty folder", {}, sRoot / "soft.job"},
      {"over a larger OUT", sRoot / "soft.job", sRoot / "small" / "soft.job"},
      {"over a smaller OUT", sRoot / "small" / "soft.job", sRoot / "soft.job"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = mRun / std::string(c.name).replace(4, 1, "-");
    fs::create_directories(folder);
    const fs::path out = folder / "OUT.job";
    std::uintmax_t earlierSize = 0;
    if (!c.earlier.empty()) {
      ASSERT_EQ(Flatten(c.earlier, out).status, 0);
      earlierSize = fs::file_size(out);
    }
    const HostProcess::RunResult run = Flatten(c.flattened, out);
    ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
    const std::uintmax_t size = fs::file_size(out);
    if (!c.earlier.empty()) {
      ASSERT_NE(size, earlierSize);
    }
    // The report follows the save.
    const std::size_t saved = run.output.find("save as " + out.string() + "\n  result 0\n");
    ASSERT_NE(saved, std::string::npos) << run.output;
    const std::string report = "open " + out.string() + "\n  result 0\n  size " +
                               std::to_string(size) + " bytes, version 20\n";
    EXPECT_NE(run.output.find(report, saved), std::string::npos) << "expected:\n"
                                                                 << report << "printed:\n"
                                                                 << run.output.substr(saved);
  }
}

// Killed at any moment while it flattens many soft-masked paths, a run
// leaves nothing beside OUT, not even a hidden temporary file: every file
// it writes stays without a name until the commit. In a folder of its own
// the folder stays empty; over an earlier OUT it holds that OUT and its
// pictures byte for byte.
TEST_F(HostFlattenStagingTest, RepeatedKillsLeaveNoTemporaryBesideOut) {
  const fs::path empty = mRun / "empty";
  const fs::path over = mRun / "over";
  fs::create_directories(empty);
  fs::create_directories(over);
  ASSERT_EQ(Flatten(sRoot / "small" / "soft.job", over / "OUT.job").status, 0);
  const StagingFiles earlier = HostProcess::Files(over);
  int kills = 0;
  for (const fs::path& folder : {empty, over}) {
    for (const int pictures : {1, 60, 120, 180}) {
      SCOPED_TRACE(folder.filename().string() + ", killed at its picture " +
                   std::to_string(pictures));
      const pid_t host = HostWatch::StartHost(
          {"flatten", (sRoot / "soft.job").string(), (folder / "OUT.job").string()}, sRoot / "tmp",
          mRun / "run.log");
      ASSERT_GT(host, 0);
      // Polled until the run has written the case's number of pictures:
      // files it holds open in the folder and hidden files there.
      bool ended = false;
      for (;;) {
        if (::waitpid(host, nullptr, WNOHANG) == host) {
          ended = true;
          break;
        }
        const std::vector<std::string> entries = HostWatch::Entries(folder);
        const auto hidden = std::count_if(entries.begin(), entries.end(),
                                          [](const std::string& e) { return e.starts_with("."); });
        if (HostWatch::OpenFilesIn(host, folder) + hidden >= pictures) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      ASSERT_FALSE(ended) << "the flatten ended before it was killed: "
                          << HostProcess::ReadBytes(mRun / "run.log");
      ::kill(host, SIGKILL);
      ASSERT_EQ(HostWatch::WaitFor(host), 128 + SIGKILL);
      ++kills;
      if (folder == empty) {
        EXPECT_EQ(StagingEntries(folder), std::vector<std::string>{});
      } else {
        EXPECT_EQ(StagingEntries(folder), StagingNames(earlier));
        EXPECT_TRUE(HostProcess::Files(folder) == earlier);
      }
    }
  }
  EXPECT_EQ(kills, 8);
  // A run to its end afterwards leaves the files of a clean run alone.
  for (const fs::path& folder : {empty, over}) {
    const HostProcess::RunResult run = Flatten(sRoot / "soft.job", folder / "OUT.job");
    ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
    EXPECT_EQ(StagingEntries(folder), StagingNames(sClean));
    EXPECT_TRUE(StagingPictures(HostProcess::Files(folder)) == StagingPictures(sClean));
  }
}

// A flatten of another job over an earlier OUT takes that OUT's region
// pictures away with it, in the same commit: only the new job's pictures
// lie beside OUT. Another job's pictures, a picture the flattened job
// places from that folder (named like a region picture of the earlier OUT)
// and the user's files stay as they were.
TEST_F(HostFlattenStagingTest, AFlattenOfAnotherJobOverOutLeavesOnlyItsPictures) {
  const fs::path out = mRun / "OUT.job";
  const fs::path other = sRoot / "small" / "soft2.job";
  ASSERT_EQ(Flatten(other, out).status, 0);
  const StagingFiles first = StagingPictures(HostProcess::Files(mRun));
  ASSERT_GT(first.size(), 3U);
  ASSERT_EQ(first.count("soft2_1.tif"), 1U);
  ASSERT_EQ(Flatten(other, mRun / "OTHER.job").status, 0);
  { std::ofstream(mRun / "soft2_999.tif") << "the user's own"; }
  const StagingFiles kept = [&] {
    StagingFiles files = HostProcess::Files(mRun);
    for (const auto& [name, bytes] : first) files.erase(name);
    files.erase("OUT.job");
    return files;
  }();

  // Flattened over OUT: a job of another name.
  const HostProcess::RunResult run = Flatten(sRoot / "small" / "soft.job", out);
  ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
  StagingFiles after = HostProcess::Files(mRun);
  for (const auto& [name, bytes] : kept) {
    ASSERT_EQ(after.count(name), 1U) << name;
    EXPECT_TRUE(after.at(name) == bytes) << name;
    after.erase(name);
  }
  after.erase("OUT.job");
  // What is left beside them is the new OUT's pictures.
  EXPECT_FALSE(after.empty());
  for (const auto& [name, bytes] : after) EXPECT_TRUE(name.starts_with("soft_")) << name;
  EXPECT_EQ(NamedByNone(mRun, {"OUT.job", "OTHER.job"}),
            (std::vector<std::string>{"soft2_999.tif"}));

  // A job that places the earlier OUT's first picture, flattened over OUT:
  // that picture is the job's and stays, the other pictures of the earlier
  // OUT go.
  const fs::path placing = mRun.string() + "-placing";
  fs::create_directories(placing);
  fs::copy_file(other, placing / "soft2.job");
  ASSERT_EQ(Flatten(other, out).status, 0);
  const std::string placed = HostProcess::ReadBytes(mRun / "soft2_1.tif");
  const HostProcess::RunResult place =
      Host({"place", (placing / "soft2.job").string(), (mRun / "soft2_1.tif").string()}, placing);
  ASSERT_EQ(place.status, 0) << HostProcess::Told(place);
  const HostProcess::RunResult again = Flatten(placing / "soft2.job", out);
  ASSERT_EQ(again.status, 0) << HostProcess::Told(again);
  EXPECT_EQ(HostProcess::ReadBytes(mRun / "soft2_1.tif"), placed);
  EXPECT_EQ(NamedByNone(mRun, {"OUT.job", "OTHER.job"}),
            (std::vector<std::string>{"soft2_999.tif"}));
}

// Which files beside an earlier OUT a flatten over it replaces or removes:
// only the region pictures a flatten wrote for that job file, as they were
// written. The user's files stay byte for byte, whatever their names: the
// pictures a plain job places beside it (named like region pictures or
// not), a region picture the user has since written over, a picture the
// new job places too, a picture of the user's the earlier OUT places, and
// the pictures of a flattened job copied to where OUT is or beside it under
// another name.
TEST_F(HostFlattenStagingTest, AFlattenOverAnEarlierOutputTakesOnlyThePicturesFlattenWroteForIt) {
  // A plain job, a CMYK TIFF and a CMYK JPEG of the user's; a run of soft2
  // into an empty folder.
  const fs::path own = mRun / "own";
  fs::create_directories(own);
  ASSERT_EQ(Host({"make-sample", (own / "plain.job").string(), "--paths", "3"}, own).status, 0);
  ASSERT_EQ(
      Host({"make-sample", (own / "m.job").string(), "--paths", "2", "--mapped", "1"}, own).status,
      0);
  const fs::path photo = own / "m-mapped.tif";
  const fs::path jpeg = own / "photo.jpg";
  ASSERT_EQ(
      std::system(("convert '" + photo.string() + "' -quality 90 '" + jpeg.string() + "'").c_str()),
      0);
  const fs::path soft = sRoot / "small" / "soft.job";
  const fs::path soft2 = sRoot / "small" / "soft2.job";
  for (const char* folder : {"clean", "softrun"}) fs::create_directories(mRun / folder);
  ASSERT_EQ(Flatten(soft2, mRun / "clean" / "o.job").status, 0);
  const StagingFiles clean = StagingPictures(HostProcess::Files(mRun / "clean"));
  ASSERT_FALSE(clean.empty());

  struct Case {
    const char* name;
    // Makes the earlier OUT `k/o.job` and what lies beside it; answers the
    // job to flatten over it.
    std::function<fs::path(const fs::path& k)> prepare;
    std::vector<std::string> kept;  // files beside OUT that keep their bytes
    std::vector<std::string> gone;  // region pictures of the earlier OUT that go
    bool cleanPictures;             // the new pictures are those of a clean run
  };
  const auto place = [&](const fs::path& job, const fs::path& picture) {
    const HostProcess::RunResult run =
        Host({"place", job.string(), picture.string()}, job.parent_path());
    EXPECT_EQ(run.status, 0) << HostProcess::Told(run);
  };
  const auto flattened = [&](const fs::path& job, const fs::path& out) {
    const HostProcess::RunResult run = Flatten(job, out);
    EXPECT_EQ(run.status, 0) << HostProcess::Told(run);
  };
  std::vector<std::string> softPictures;  // a run of soft's pictures
  {
    ASSERT_EQ(Flatten(soft, mRun / "softrun" / "o.job").status, 0);
    for (const auto& [name, bytes] : StagingPictures(HostProcess::Files(mRun / "softrun"))) {
      softPictures.push_back(name);
    }
    ASSERT_GT(softPictures.size(), 2U);
  }
  const auto softBut = [&](const std::string& left) {
    std::vector<std::string> names = softPictures;
    std::erase(names, left);
    return names;
  };
  const std::vector<std::string> none;
  const Case cases[] = {
      {"earlier OUT a flatten of this job",
       [&](const fs::path& k) {
         flattened(soft2, k / "o.job");
         return soft2;
       },
       none, none, true},
      {"earlier OUT a flatten of another job",
       [&](const fs::path& k) {
         flattened(soft, k / "o.job");
         return soft2;
       },
       none, softPictures, true},
      {"earlier OUT a plain job placing label_1.tif, o_1.jpg and photo.tif",
       [&](const fs::path& k) {
         fs::copy_file(own / "plain.job", k / "o.job");
         fs::copy_file(photo, k / "label_1.tif");
         fs::copy_file(jpeg, k / "o_1.jpg");
         fs::copy_file(photo, k / "photo.tif");
         for (const char* picture : {"label_1.tif", "o_1.jpg", "photo.tif"})
           place(k / "o.job", k / picture);
         return soft2;
       },
       {"label_1.tif", "o_1.jpg", "photo.tif"},
       none,
       true},
      {"a region picture the user has written over since",
       [&](const fs::path& k) {
         flattened(soft, k / "o.job");
         fs::copy_file(photo, k / softPictures[1], fs::copy_options::overwrite_existing);
         return soft2;
       },
       {softPictures[1]},
       softBut(softPictures[1]),
       true},
      {"a user's picture named like a region picture that the earlier OUT places",
       [&](const fs::path& k) {
         flattened(soft, k / "o.job");
         fs::copy_file(photo, k / "soft_999.tif");
         place(k / "o.job", k / "soft_999.tif");
         return soft2;
       },
       {"soft_999.tif"},
       softPictures,
       true},
      {"a picture the earlier OUT and the new job both place",
       [&](const fs::path& k) {
         flattened(soft, k / "o.job");
         const fs::path placing = k.string() + "-placing";
         fs::create_directories(placing);
         fs::copy_file(soft2, placing / "soft2.job");
         place(placing / "soft2.job", k / softPictures[0]);
         return placing / "soft2.job";
       },
       {softPictures[0]},
       softBut(softPictures[0]),
       false},
      {"a flattened job and its pictures copied to where OUT is",
       [&](const fs::path& k) {
         const fs::path elsewhere = k.string() + "-elsewhere";
         fs::create_directories(elsewhere);
         flattened(soft, elsewhere / "o.job");
         for (const auto& entry : fs::directory_iterator(elsewhere)) {
           fs::copy_file(entry.path(), k / entry.path().filename());
         }
         return soft2;
       },
       softPictures, none, true},
      {"a flattened job copied beside itself under OUT's name",
       [&](const fs::path& k) {
         flattened(soft, k / "first.job");
         fs::copy_file(k / "first.job", k / "o.job");
         return soft2;
       },
       [&] {
         std::vector<std::string> names = softPictures;
         names.push_back("first.job");
         return names;
       }(),
       none, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path k = mRun / ("k" + std::to_string(&c - cases));
    fs::create_directories(k);
    const fs::path job = c.prepare(k);
    const StagingFiles before = HostProcess::Files(k);
    for (const std::string& name : c.kept) ASSERT_EQ(before.count(name), 1U) << name;
    for (const std::string& name : c.gone) ASSERT_EQ(before.count(name), 1U) << name;

    const HostProcess::RunResult run = Flatten(job, k / "o.job");
    ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
    StagingFiles after = HostProcess::Files(k);
    for (const std::string& name : c.kept) {
      if (after.count(name) != 1) {
        ADD_FAILURE() << name << " is gone";
        continue;
      }
      EXPECT_TRUE(after.at(name) == before.at(name)) << name << " changed";
      after.erase(name);
    }
    for (const std::string& name : c.gone) EXPECT_EQ(after.count(name), 0U) << name << " stayed";
    after.erase("o.job");
    // What else lies beside OUT is the new job's pictures.
    if (c.cleanPictures) {
      EXPECT_EQ(StagingNames(after), StagingNames(clean));
      EXPECT_TRUE(after == clean);
    } else {
      EXPECT_FALSE(after.empty());
      for (const auto& [name, bytes] : after) EXPECT_TRUE(name.starts_with("soft2_")) << name;
    }
  }
}

}  // namespace
