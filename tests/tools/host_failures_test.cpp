// How the host fails, run as a script runs it: every failing command gives
// its reason on standard error (whatever its report on standard output
// says) and exits non-zero; a command whose output is not a job refuses an
// output that is one of the files it reads, by any path or link, and leaves
// that file as it was. Every command that writes files, starved of room
// (a file size limit, a full disk) or facing a read-only folder, names on
// standard error the file it could not write and the system's reason, and
// leaves an earlier file of that name as it was.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct HostRun {
  int status = -1;
  std::string out;
  std::string err;
};

class HostFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot =
        fs::temp_directory_path() / ("tivane_failures_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    fs::create_directories(mRoot / "OUT");
    std::ofstream(mRoot / "empty.job").close();
    std::ofstream(mRoot / "note.txt") << "a line of text, no job\n";
    const HostRun made = Host({"make-sample", "JOB"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
  }
  void TearDown() override { fs::remove_all(mRoot); }

  // Runs the host in the test's folder with `args`, the names below put in
  // place, standard output and standard error apart.
  HostRun Host(std::vector<std::string> args) {
    for (std::string& arg : args) {
      for (const auto& [name, file] : {std::pair<std::string, std::string>{"JOB", "s.job"},
                                       {"EMPTY", "empty.job"},
                                       {"TEXT", "note.txt"},
                                       {"MISSING", "missing.job"}}) {
        if (arg == name) arg = (mRoot / file).string();
      }
      if (arg.starts_with("OUT/")) arg = (mRoot / arg).string();
    }
    args.insert(args.begin(), HostProcess::HostPath().string());
    const fs::path out = mRoot / "stdout.txt";
    const fs::path err = mRoot / "stderr.txt";
    const pid_t child = ::fork();
    if (child == 0) {
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      const int outFile = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (outFile < 0 || errFile < 0 || ::dup2(outFile, 1) < 0 || ::dup2(errFile, 2) < 0 ||
          ::chdir(mRoot.c_str()) != 0) {
        std::_Exit(120);
      }
      ::execv(argv[0], argv.data());
      std::_Exit(121);
    }
    HostRun run;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
    }
    run.out = HostProcess::ReadBytes(out);
    run.err = HostProcess::ReadBytes(err);
    return run;
  }

  fs::path mRoot;
};

// Commands that once gave their reason on standard output only, with
// standard error empty: a missing, a folder, an empty, an unknown or a
// text file for a job, a folder that is not there, profiles of the wrong
// kind, a job without images.
TEST_F(HostFailuresTest, EveryFailingCommandGivesItsReasonOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;  // a part of standard error
    int status;
  };
  const std::string damaged = "Damaged job file";
  const Case cases[] = {
      {{"header", "MISSING"}, "File not found", 1},
      {{"header", "OUT"}, "Not a file", 1},
      {{"fileinfo", "MISSING"}, "missing.job: the file does not exist", 1},
      {{"fileinfo", "EMPTY"}, "empty.job: not recognised", 1},
      {{"fileinfo", "JOB", "--bogus"}, "fileinfo: unknown option '--bogus'", 2},
      {{"pixels", "EMPTY"}, "not a raster picture", 1},
      {{"colour-book", "TEXT"}, "neither a colour book nor an ink table", 1},
      {{"layout", "new", "OUT/l.job", "--generate", "2,2", "--files", "MISSING"},
       "COULD NOT FIND OR OPEN FILE",
       1},
      {{"outline", "TEXT"}, "outline failed: not a job file", 1},
      {{"vectorise", "TEXT", "OUT/v.job"}, "vectorise failed: ", 1},
      {{"tree", "EMPTY"}, damaged.c_str(), 1},
      {{"notes", "EMPTY"}, damaged.c_str(), 1},
      {{"paints", "EMPTY"}, damaged.c_str(), 1},
      {{"blend", "EMPTY", "OUT", "1"}, damaged.c_str(), 1},
      {{"colour-spaces", "EMPTY"}, damaged.c_str(), 1},
      {{"screens", "EMPTY"}, damaged.c_str(), 1},
      {{"params", "EMPTY", "OUT/p.xml"}, damaged.c_str(), 1},
      {{"device", "EMPTY"}, damaged.c_str(), 1},
      {{"stroke-info", "EMPTY", "OUT/s.ps"}, damaged.c_str(), 1},
      {{"mounting", "EMPTY", "OUT/m.job", "--macro", "OUT/m.dhm"}, damaged.c_str(), 1},
      {{"screen-set", "EMPTY", "OUT/ss.job", "--family", "1"}, damaged.c_str(), 1},
      {{"fill", "EMPTY", "TEXT", "0", "OUT/f.job"}, damaged.c_str(), 1},
      {{"stroke-info", "JOB", "OUT/no-folder/s.ps"},
       "cannot write " + (mRoot / "OUT/no-folder/s.ps").string() + ": No such file or directory",
       1},
      {{"convert-colours", "JOB", "OUT/c.job", "--from", "/usr/share/color/icc/colord/sRGB.icc",
        "--to", "/usr/share/color/icc/colord/AdobeRGB1998.icc"},
       "not CMYK",
       1},
      {{"contone", "JOB", "OUT/contone"}, "no images", 1},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const HostRun run = Host(c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos)
        << "standard error: [" << run.err << "]\nstandard output: [" << run.out << "]";
    EXPECT_TRUE(run.err.starts_with("tivane_host: ")) << run.err;
  }
}

// A command that succeeds says nothing on standard error, and a failure
// already explained there is not explained twice.
TEST_F(HostFailuresTest, ASucceedingCommandLeavesStandardErrorEmpty) {
  const HostRun tree = Host({"tree", "JOB"});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(tree.err, "");
  EXPECT_NE(tree.out.find("tree of "), std::string::npos) << tree.out;
  const HostRun folder = Host({"blend", "JOB", "TEXT", "1"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err.find("failed"), std::string::npos) << folder.err;
  EXPECT_NE(folder.err.find("is no folder"), std::string::npos) << folder.err;
}

// Every command whose output is not a job, its output named as its input
// by the same path, another path, a symbolic and a hard link: refused with
// status 2 and a reason, the input untouched.
TEST_F(HostFailuresTest, AnOutputThatIsNotAJobNeverReplacesItsInput) {
  const fs::path job = mRoot / "s.job";
  const std::string bytes = HostProcess::ReadBytes(job);
  fs::create_symlink("s.job", mRoot / "link.job");
  fs::create_hard_link(job, mRoot / "hard.job");
  const std::vector<std::vector<std::string>> commands = {
      {"xmp", "JOB", "@"},
      {"params", "JOB", "@"},
      {"ticket", "JOB", "@"},
      {"cip3", "JOB", "@"},
      {"picture-list", "JOB", "@"},
      {"thumbnail", "JOB", "@"},
      {"stroke-info", "JOB", "@"},
      {"header", "JOB", "--preview", "@"},
      {"inkcov", "JOB", "--pdf", "@"},
      {"mounting", "JOB", "OUT/m.job", "--macro", "@"},
      {"render", "JOB", "@"},
      {"contone", "JOB", "@"},
      {"compare", "OUT/other.job", "JOB", "@"},
  };
  for (const auto& command : commands) {
    for (const std::string& same :
         std::vector<std::string>{job.string(), "./s.job", "link.job", "hard.job"}) {
      std::vector<std::string> args = command;
      for (std::string& arg : args) {
        if (arg == "@") arg = same;
      }
      SCOPED_TRACE(command[0] + " over " + same);
      const HostRun run = Host(args);
      EXPECT_EQ(run.status, 2) << run.out << run.err;
      EXPECT_NE(run.err.find("is the file it reads"), std::string::npos) << run.err;
      EXPECT_EQ(HostProcess::ReadBytes(job), bytes) << "the input changed";
      EXPECT_TRUE(fs::is_symlink(mRoot / "link.job"));
    }
  }
  // Another file of the same bytes is no input: written.
  fs::copy_file(job, mRoot / "copy.job");
  const HostRun run = Host({"xmp", "JOB", (mRoot / "copy.job").string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(HostProcess::ReadBytes(mRoot / "copy.job"), bytes);
}

// A command that saves a job never saves it over another file it reads (a
// picture it places or traces, a database, a profile, a warp file, the job
// it pastes from): refused with status 2, by any spelling or link of that
// file, the file untouched. Saving over the job the command changes is
// saving that job: done.
TEST_F(HostFailuresTest, AJobOutputNeverReplacesAnotherFileItReads) {
  const fs::path job = mRoot / "s.job";
  const fs::path picture = mRoot / "p.tif";
  const fs::path database = mRoot / "db.txt";
  ASSERT_EQ(std::system(("convert -size 40x30 xc:cyan -density 100 -units PixelsPerInch " +
                         picture.string())
                            .c_str()),
            0);
  {
    std::ofstream(database) << "Height;Width\n10;20\n";
  }
  fs::copy_file(job, mRoot / "from.job");
  fs::create_symlink("p.tif", mRoot / "link.tif");
  fs::create_hard_link(database, mRoot / "hard.txt");
  struct Case {
    std::vector<std::string> args;
    fs::path input;
  };
  const std::vector<Case> cases = {
      {{"repeat", picture.string(), "link.tif", "--rows", "1", "--columns", "2"}, picture},
      {{"vectorise", picture.string(), "./p.tif"}, picture},
      {{"layout", "new", "link.tif", "--generate", "1,1", "--files", "p.tif"}, picture},
      {{"repeat", "from.job", "from.job", "--rows", "1", "--columns", "2"}, mRoot / "from.job"},
      {{"paste", "from.job", "JOB", "from.job"}, mRoot / "from.job"},
      {{"fill", "JOB", "db.txt", "0", "hard.txt"}, database},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::string bytes = HostProcess::ReadBytes(c.input);
    const HostRun run = Host(c.args);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("is the file it reads"), std::string::npos) << run.err;
    EXPECT_EQ(HostProcess::ReadBytes(c.input), bytes) << "the input changed";
  }
  EXPECT_TRUE(fs::is_symlink(mRoot / "link.tif"));
  // The job the command changes may be saved over itself.
  const std::string before = HostProcess::ReadBytes(job);
  const HostRun fill = Host({"fill", "JOB", "db.txt", "0", "JOB"});
  EXPECT_EQ(fill.status, 0) << fill.out << fill.err;
  EXPECT_NE(HostProcess::ReadBytes(job), before);
  EXPECT_EQ(Host({"tree", "JOB"}).status, 0);
}

// ---- Writers starved or refused ----------------------------------------------

// Its own names: the host tests are compiled together in batches.
namespace starved {

// One command that writes files: the commands that make its inputs in IN,
// the command itself writing into OUT from the input `current`, and the
// same command from the input `earlier`, whose outputs (of the same names,
// other bytes) are in OUT before each hindered run.
struct Writer {
  const char* name;
  std::vector<std::vector<std::string>> prepare;
  std::vector<std::string> command;  // "INPUT" is the current or the earlier input
  const char* current;
  const char* earlier;
};

std::ostream& operator<<(std::ostream& out, const Writer& writer) { return out << writer.name; }

const std::vector<std::string> kSample = {"make-sample", "IN/a.job", "--paths", "6"};
const std::vector<std::string> kOther = {"make-sample", "IN/b.job", "--paths", "3"};
const std::string kProfiles = "/usr/share/color/icc/ghostscript/";

const Writer kWriters[] = {
    {"params", {kSample, kOther}, {"params", "INPUT", "OUT/p.xml"}, "IN/a.job", "IN/b.job"},
    {"ticket", {kSample, kOther}, {"ticket", "INPUT", "OUT/t.xml"}, "IN/a.job", "IN/b.job"},
    {"xmp", {kSample, kOther}, {"xmp", "INPUT", "OUT/x.xmp"}, "IN/a.job", "IN/b.job"},
    {"picture_list",
     {{"make-sample", "IN/a.job", "--mapped", "3"}, {"make-sample", "IN/b.job", "--mapped", "2"}},
     {"picture-list", "INPUT", "OUT/l.txt", "--images"},
     "IN/a.job",
     "IN/b.job"},
    {"make_ticket",
     {},
     {"make-ticket", "OUT/t.tkt", "--axial", "INPUT", "--circumference", "600"},
     "1200",
     "900"},
    {"stroke_info",
     {kSample,
      kOther,
      {"stroke", "IN/a.job", "IN/as.job", "--width", "300"},
      {"stroke", "IN/b.job", "IN/bs.job", "--width", "100"}},
     {"stroke-info", "INPUT", "OUT/s.ps"},
     "IN/as.job",
     "IN/bs.job"},
    {"mounting_macro",
     {kSample, kOther, {"marks", "IN/a.job", "IN/am.job"}, {"marks", "IN/b.job", "IN/bm.job"}},
     {"mounting", "INPUT", "OUT/m.job", "--macro", "OUT/m.dhm"},
     "IN/am.job",
     "IN/bm.job"},
    {"mounting_keys",
     {kSample, kOther, {"marks", "IN/a.job", "IN/am.job"}, {"marks", "IN/b.job", "IN/bm.job"}},
     {"mounting", "INPUT", "OUT/m.job", "--mountomatic", "OUT/m.txt", "--job-number", "7"},
     "IN/am.job",
     "IN/bm.job"},
    {"contone",
     {{"make-sample", "IN/a.job", "--mapped", "3"}},
     {"contone", "IN/a.job", "OUT", "--resolution", "INPUT"},
     "100",
     "72"},
    {"maps_export",
     {{"make-sample", "IN/a.job", "--mapped", "3"},
      {"make-sample", "IN/b.job", "--mapped", "3", "--paths", "3"}},
     {"maps", "INPUT", "--export", "OUT"},
     "IN/a.job",
     "IN/b.job"},
    {"gravure",
     {kSample},
     {"gravure", "IN/a.job", "OUT", "--resolution", "INPUT", "--blank-rows", "1"},
     "40",
     "30"},
    {"compare",
     {kSample, kOther},
     {"compare", "IN/a.job", "IN/b.job", "OUT", "--resolution", "INPUT"},
     "30",
     "20"},
    {"notes",
     {kSample, kOther},
     {"notes", "INPUT", "--add", "a note", "1000,1000", "OUT/n.job"},
     "IN/a.job",
     "IN/b.job"},
    // A job file keeps a resolution in an extended screen; "..." is no device.
    {"device",
     {kSample,
      kOther,
      {"screen-set", "IN/a.job", "IN/ae.job", "--family", "Conventional"},
      {"screen-set", "IN/b.job", "IN/be.job", "--family", "Conventional"}},
     {"device", "INPUT", "OUT/d.job", "--name", "...", "--resolution", "2400"},
     "IN/ae.job",
     "IN/be.job"},
    // Jobs with an internal map: the contone file beside OUT is written too.
    {"screen_set",
     {{"make-sample", "IN/a.job", "--mapped", "2"},
      {"make-sample", "IN/b.job", "--mapped", "2", "--paths", "3"}},
     {"screen-set", "INPUT", "OUT/ss.job", "--family", "Conventional"},
     "IN/a.job",
     "IN/b.job"},
    {"server_link",
     {{"make-sample", "IN/a.job", "--mapped", "2"},
      {"make-sample", "IN/b.job", "--mapped", "2", "--paths", "3"}},
     {"server-link", "INPUT", "OUT/sl.job"},
     "IN/a.job",
     "IN/b.job"},
    {"flatten",
     {{"make-sample", "IN/a.job", "--paths", "6", "--paint", "transparent"},
      {"make-sample", "IN/b.job", "--paths", "3", "--paint", "transparent"}},
     {"flatten", "INPUT", "OUT/f.job"},
     "IN/a.job",
     "IN/b.job"},
    {"transform",
     {kSample, kOther},
     {"transform", "INPUT", "OUT/t.job", "--rotate", "90"},
     "IN/a.job",
     "IN/b.job"},
    {"separate", {kSample, kOther}, {"separate", "INPUT", "OUT/s.job"}, "IN/a.job", "IN/b.job"},
    {"stroke",
     {kSample, kOther},
     {"stroke", "INPUT", "OUT/s.job", "--width", "200"},
     "IN/a.job",
     "IN/b.job"},
    {"marks", {kSample, kOther}, {"marks", "INPUT", "OUT/m.job", "--crop"}, "IN/a.job", "IN/b.job"},
    {"thin_parts",
     {kSample, kOther},
     {"thin-parts", "INPUT", "--width", "50", "--fix", "OUT/t.job"},
     "IN/a.job",
     "IN/b.job"},
    {"text",
     {kSample, kOther},
     {"text", "INPUT", "OUT/t.job", "Grüße – € ’"},
     "IN/a.job",
     "IN/b.job"},
    {"paste",
     {kSample, kOther},
     {"paste", "INPUT", "IN/a.job", "OUT/p.job"},
     "IN/b.job",
     "IN/a.job"},
    {"split", {kSample, kOther}, {"split", "INPUT", "OUT/s.job"}, "IN/a.job", "IN/b.job"},
    {"staggered_cut",
     {kSample, kOther},
     {"staggered-cut", "INPUT", "OUT/c.job", "--line", "1,1;50,50"},
     "IN/a.job",
     "IN/b.job"},
    {"stations",
     {kSample,
      kOther,
      {"make-sample", "IN/m.job", "--mapped", "1"},
      {"place", "IN/a.job", "IN/m-mapped.tif"},
      {"place", "IN/b.job", "IN/m-mapped.tif"}},
     {"stations", "INPUT", "OUT/s.job"},
     "IN/a.job",
     "IN/b.job"},
    {"bleed",
     {kSample,
      kOther,
      {"make-sample", "IN/m.job", "--mapped", "1"},
      {"place", "IN/a.job", "IN/m-mapped.tif"},
      {"place", "IN/b.job", "IN/m-mapped.tif"}},
     {"bleed", "INPUT", "OUT/b.job", "--distance", "1"},
     "IN/a.job",
     "IN/b.job"},
    {"repeat",
     {kSample, kOther},
     {"repeat", "INPUT", "OUT/r.job", "--rows", "2", "--columns", "2"},
     "IN/a.job",
     "IN/b.job"},
    {"layout",
     {kSample, kOther},
     {"layout", "new", "OUT/l.job", "--generate", "2,2", "--files", "INPUT"},
     "IN/a.job",
     "IN/b.job"},
    {"open_save", {kSample, kOther}, {"open-save", "INPUT", "OUT/o.job"}, "IN/a.job", "IN/b.job"},
    {"make_sample", {}, {"make-sample", "OUT/s.job", "--paths", "INPUT"}, "6", "3"},
    {"map_pictures",
     {{"make-sample", "IN/a.job", "--mapped", "3"},
      {"make-sample", "IN/b.job", "--mapped", "3", "--paths", "3"}},
     {"map-pictures", "INPUT", "OUT/p.job"},
     "IN/a.job",
     "IN/b.job"},
    {"convert_colours",
     {kSample, kOther},
     {"convert-colours", "INPUT", "OUT/c.job", "--from", kProfiles + "default_cmyk.icc", "--to",
      kProfiles + "ps_cmyk.icc"},
     "IN/a.job",
     "IN/b.job"},
    {"inkcov_save",
     {kSample, kOther},
     {"inkcov", "INPUT", "--resolution", "20", "--save", "OUT/i.job"},
     "IN/a.job",
     "IN/b.job"},
    {"header_preview",
     {kSample,
      {"open-save", "IN/a.job", "IN/ap.job", "--preview", "30"},
      {"open-save", "IN/a.job", "IN/bp.job", "--preview", "20"}},
     {"header", "INPUT", "--preview", "OUT/h.ppm"},
     "IN/ap.job",
     "IN/bp.job"},
};

// How a run is hindered, and the system's words for what it meets.
struct Obstacle {
  const char* what;
  const char* reason;
};

class HostWriterFailuresTest : public ::testing::TestWithParam<Writer> {
 protected:
  struct Run {
    int status = -1;
    std::string out;
    std::string err;
    std::string harnessError;
  };

  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    mRoot = fs::temp_directory_path() /
            ("tivane_writer_failures_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    for (const char* folder : {"IN", "OUT", "REFERENCE", "EARLIER", "SNAPSHOT"}) {
      fs::create_directories(mRoot / folder);
    }
    for (const auto& command : GetParam().prepare) {
      const Run made = Host(Args(command, GetParam().current, mRoot / "OUT"), {});
      ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
    for (const auto& [folder, input] :
         {std::pair<const char*, const char*>{"REFERENCE", GetParam().current},
          {"EARLIER", GetParam().earlier}}) {
      const Run run = Host(Args(GetParam().command, input, mRoot / folder), {});
      ASSERT_EQ(run.status, 0) << folder << ": " << run.out << run.err;
      ASSERT_EQ(run.err, "") << folder;
    }
    mReference = HostProcess::Files(mRoot / "REFERENCE");
    mEarlier = HostProcess::Files(mRoot / "EARLIER");
    ASSERT_FALSE(mReference.empty());
    bool differ = false;
    for (const auto& [name, bytes] : mReference) {
      const auto earlier = mEarlier.find(name);
      ASSERT_TRUE(earlier != mEarlier.end()) << name << " is not written from the earlier input";
      differ = differ || earlier->second != bytes;
    }
    ASSERT_TRUE(differ) << "the earlier input makes the same files";
    mInputs = HostProcess::Files(mRoot / "IN");
  }
  void TearDown() override { fs::remove_all(mRoot); }

  // The writer's command for `input`, IN and OUT put in place, OUT at `out`.
  std::vector<std::string> Args(const std::vector<std::string>& command, const std::string& input,
                                const fs::path& out) const {
    std::vector<std::string> args;
    for (std::string arg : command) {
      if (arg == "INPUT") arg = input;
      for (const auto& [from, to] : {std::pair<std::string, fs::path>{"IN", mRoot / "IN"},
                                     std::pair<std::string, fs::path>{"OUT", out}}) {
        if (arg == from || arg.starts_with(from + "/")) arg = to.string() + arg.substr(from.size());
      }
      args.push_back(arg);
    }
    return args;
  }

  // Runs the host with `args`, standard output and standard error apart.
  // With a disk size and no preload, OUT is a tmpfs of that size in a mount
  // namespace of the run's own, holding the earlier files; what it holds at
  // the end is copied to SNAPSHOT.
  Run Host(const std::vector<std::string>& args, HostProcess::Hindrance how) {
    const bool tmpfs = how.diskSize > 0 && !how.preloadedDisk;
    if (tmpfs) how.tmpfsHolds = (mRoot / "EARLIER").string();
    const fs::path snapshot = tmpfs ? mRoot / "SNAPSHOT" : mRoot / "OUT";
    const HostProcess::RunResult ran =
        HostProcess::RunHost(args, mRoot / "OUT", snapshot, mRoot / "log.txt", how);
    return {ran.status, ran.output, ran.error, ran.harnessError};
  }

  // Fills OUT with the earlier output.
  void PutEarlierFiles() {
    fs::remove_all(mRoot / "OUT");
    fs::copy(mRoot / "EARLIER", mRoot / "OUT", fs::copy_options::recursive);
  }

  // A run hindered by `how` fails with a reason on standard error that
  // names a file of OUT and `reason` on one line; that file, when it had an
  // earlier one, is that earlier file still; every other file of OUT is the
  // earlier one or a whole new one; the inputs are as they were.
  void ExpectNamedFailure(const Obstacle& obstacle, const HostProcess::Hindrance& how) {
    SCOPED_TRACE(obstacle.what);
    PutEarlierFiles();
    const Run run = Host(Args(GetParam().command, GetParam().current, mRoot / "OUT"), how);
    ASSERT_EQ(run.harnessError, "");
    const fs::path left =
        how.diskSize > 0 && !how.preloadedDisk ? mRoot / "SNAPSHOT" : mRoot / "OUT";
    EXPECT_NE(run.status, 0) << run.out << run.err;
    EXPECT_LT(run.status, 128) << run.err;
    const std::string folder = (mRoot / "OUT").string() + "/";
    std::string named;
    for (std::size_t at = 0; at < run.err.size();) {
      std::size_t end = run.err.find('\n', at);
      if (end == std::string::npos) end = run.err.size();
      const std::string line = run.err.substr(at, end - at);
      at = end + 1;
      const std::size_t file = line.find(folder);
      if (file == std::string::npos || line.find(obstacle.reason) == std::string::npos) continue;
      // The file's name: up to the next '"' or ": ".
      std::string rest = line.substr(file + folder.size());
      rest = rest.substr(0, std::min(rest.find('"'), rest.find(": ")));
      if (named.empty()) named = rest;
    }
    EXPECT_NE(named, "") << "no line of standard error names a file of " << folder << " and \""
                         << obstacle.reason << "\"\nstandard error: [" << run.err
                         << "]\nstandard output: [" << run.out << "]";
    const auto files = HostProcess::Files(left);
    if (const auto earlier = mEarlier.find(named); earlier != mEarlier.end()) {
      const auto now = files.find(named);
      EXPECT_TRUE(now != files.end() && now->second == earlier->second)
          << named << ", named as not written, is not its earlier file";
    }
    for (const auto& [name, bytes] : files) {
      const auto earlier = mEarlier.find(name);
      const auto reference = mReference.find(name);
      // A new file is whole when it has the size of the unhindered run's (a
      // job or a packet holds the time of its making).
      const bool whole =
          (earlier != mEarlier.end() && earlier->second == bytes) ||
          (reference != mReference.end() && reference->second.size() == bytes.size());
      // Files of other names (temporary files beside) are not this test's.
      if (earlier != mEarlier.end() || reference != mReference.end()) {
        EXPECT_TRUE(whole) << name << " is neither its earlier file nor a whole new one ("
                           << bytes.size() << " bytes)";
      }
    }
    EXPECT_TRUE(HostProcess::Files(mRoot / "IN") == mInputs) << "an input changed";
  }

  std::size_t Largest() const {
    std::size_t largest = 0;
    for (const auto& [name, bytes] : mReference) largest = std::max(largest, bytes.size());
    return largest;
  }
  static constexpr std::size_t kPage = 4096;
  // The bytes of the pages the earlier files take on a tmpfs.
  std::size_t EarlierPages() const {
    std::size_t all = 0;
    for (const auto& [name, bytes] : mEarlier) all += (bytes.size() + kPage - 1) / kPage * kPage;
    return std::max(all, kPage);
  }

  fs::path mRoot;
  std::map<std::string, std::string> mReference;
  std::map<std::string, std::string> mEarlier;
  std::map<std::string, std::string> mInputs;
};

// Past a file size limit (SIGXFSZ ignored, as a shell's ulimit leaves it
// for a process that ignores it) the largest output cannot be written: "File
// too large".
TEST_P(HostWriterFailuresTest, AFileSizeLimitIsNamedWithTheFileAndTheReason) {
  ExpectNamedFailure({"file size limit", "File too large"}, {Largest() / 2, 0, -1, false});
}

// A disk with room for a tenth of the outputs: "No space left on device",
// the room kept by the preload library in OUT itself everywhere, and a
// tmpfs of the run's own (holding the earlier files too) where the test may
// mount one (not in a chroot, nor in a container without mount rights).
TEST_P(HostWriterFailuresTest, AFullDiskIsNamedWithTheFileAndTheReason) {
  const std::size_t room = std::max<std::size_t>(Largest() / 10, 64);
  ExpectNamedFailure({"full disk kept by the preload library", "No space left on device"},
                     {0, room, -1, true});
  if (HostProcess::CanMountOwnDisk()) {
    // A tmpfs counts whole pages: room for the earlier files and for less
    // than half of the largest output.
    ExpectNamedFailure({"full tmpfs", "No space left on device"},
                       {0, EarlierPages() + Largest() / 2 / kPage * kPage, -1, false});
  }
}

// A read-only output folder, as a read-only mount refuses it also to root:
// "Read-only file system", the earlier files untouched.
TEST_P(HostWriterFailuresTest, AReadOnlyFolderIsNamedWithTheFileAndTheReason) {
  HostProcess::Hindrance how;
  how.readOnlyFolder = true;
  ExpectNamedFailure({"read-only folder", "Read-only file system"}, how);
}

INSTANTIATE_TEST_SUITE_P(Writers, HostWriterFailuresTest, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace starved

}  // namespace
