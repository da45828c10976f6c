// Every command that saves a file, run as a careless or hostile user runs
// it, with OUT a name that leads to a file the job reads: a symbolic link to
// the job it places, to the picture it places or to the picture file of one
// of its maps is refused with both files named (exit 2), whatever the kind
// of that file; a hard link to the placed job is a name of its own, which
// the output replaces, or, where the command writes another kind of file,
// leaves alone by its own guard (exit 1). A command that saves a job saves
// it over a job file only: over a text file or the picture its job places
// it leaves the file alone (exit 1); over the job its job places, by that
// job's own name, it refuses (exit 2), and so does every other command
// over a file its job places that is of the kind it writes. No input loses
// a byte. The commands are those whose
// usage in `help` names an OUT: a command added later without a row here
// fails the list test.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HostProcess::ReadBytes;
using HostProcess::RunResult;
using HostProcess::Told;

using Args = std::vector<std::string>;

// What a command's OUT must be for the command to replace it: a job file,
// a picture (TIFF, JPEG or EPS), a PPF file, or any file.
enum class Kind { kJob, kPicture, kPpf, kAny };

// A saving command: JOB stands for the job it reads (which places a file),
// OUT for the file it saves; `prepare` makes the job (DEST) from the
// sample with the file placed (SOURCE), for a command that needs more than
// the sample holds. The files the job places are files every command
// reads, also one that reads the job's header alone (`header`).
struct Saver {
  const char* command;
  Args args;
  Kind kind;
  const char* extension;  // of OUT's name
  Args prepare;
};

const std::string kProfiles = "/usr/share/color/icc/ghostscript/";

const Saver kSavers[] = {
    {"open-save", {"open-save", "JOB", "OUT"}, Kind::kJob, ".job", {}},
    {"notes", {"notes", "JOB", "--add", "a note", "1000,1000", "OUT"}, Kind::kJob, ".job", {}},
    {"header",
     {"header", "JOB", "--preview", "OUT"},
     Kind::kAny,
     ".ppm",
     {"open-save", "SOURCE", "DEST", "--preview", "20"}},
    {"params", {"params", "JOB", "OUT"}, Kind::kAny, ".xml", {}},
    {"cip3", {"cip3", "JOB", "OUT", "--resolution", "20"}, Kind::kPpf, ".ppf", {}},
    {"thumbnail", {"thumbnail", "JOB", "OUT", "--resolution", "20"}, Kind::kPicture, ".tif", {}},
    {"inkcov", {"inkcov", "JOB", "--resolution", "20", "--save", "OUT"}, Kind::kJob, ".job", {}},
    {"ticket", {"ticket", "JOB", "OUT"}, Kind::kAny, ".xml", {}},
    {"xmp", {"xmp", "JOB", "OUT"}, Kind::kAny, ".xmp", {}},
    // A job keeps its device in an extended screen.
    {"device",
     {"device", "JOB", "OUT", "--name", "...", "--resolution", "2400"},
     Kind::kJob,
     ".job",
     {"screen-set", "SOURCE", "DEST", "--family", "Conventional"}},
    {"stroke-info", {"stroke-info", "JOB", "OUT"}, Kind::kAny, ".ps", {}},
    {"mounting",
     {"mounting", "JOB", "OUT", "--macro", "o/m.dhm"},
     Kind::kJob,
     ".job",
     {"marks", "SOURCE", "DEST"}},
    {"screen-set",
     {"screen-set", "JOB", "OUT", "--family", "Conventional"},
     Kind::kJob,
     ".job",
     {}},
    {"flatten", {"flatten", "JOB", "OUT"}, Kind::kJob, ".job", {}},
    {"transform", {"transform", "JOB", "OUT", "--move", "1000,1000"}, Kind::kJob, ".job", {}},
    {"separate", {"separate", "JOB", "OUT"}, Kind::kJob, ".job", {}},
    {"warp", {"warp", "JOB", "OUT", "--grid", "grid.warp"}, Kind::kJob, ".job", {}},
    {"split", {"split", "JOB", "OUT"}, Kind::kJob, ".job", {}},
    {"stroke", {"stroke", "JOB", "OUT", "--width", "200"}, Kind::kJob, ".job", {}},
    {"thin-parts", {"thin-parts", "JOB", "--width", "50", "--fix", "OUT"}, Kind::kJob, ".job", {}},
    {"marks", {"marks", "JOB", "OUT"}, Kind::kJob, ".job", {}},
    {"text", {"text", "JOB", "OUT", "Hi"}, Kind::kJob, ".job", {}},
    {"paste", {"paste", "other.job", "JOB", "OUT"}, Kind::kJob, ".job", {}},
    {"server-link", {"server-link", "JOB", "OUT"}, Kind::kJob, ".job", {}},
    {"fill", {"fill", "JOB", "db.txt", "0", "OUT"}, Kind::kJob, ".job", {}},
    {"vectorise", {"vectorise", "LINEWORK", "OUT", "--into", "JOB"}, Kind::kJob, ".job", {}},
    {"map-pictures", {"map-pictures", "JOB", "OUT"}, Kind::kJob, ".job", {}},
    {"convert-colours",
     {"convert-colours", "JOB", "OUT", "--from", kProfiles + "default_cmyk.icc", "--to",
      kProfiles + "ps_cmyk.icc"},
     Kind::kJob,
     ".job",
     {}},
    {"repeat", {"repeat", "JOB", "OUT", "--rows", "1", "--columns", "2"}, Kind::kJob, ".job", {}},
    {"stations", {"stations", "JOB", "OUT"}, Kind::kJob, ".job", {}},
    {"layout",
     {"layout", "new", "OUT", "--generate", "1,2", "--files", "JOB"},
     Kind::kJob,
     ".job",
     {}},
    {"picture-list", {"picture-list", "JOB", "OUT"}, Kind::kAny, ".txt", {}},
    {"bleed", {"bleed", "JOB", "OUT", "--distance", "1"}, Kind::kJob, ".job", {}},
    {"staggered-cut",
     {"staggered-cut", "JOB", "OUT", "--line", "1,1;50,50"},
     Kind::kJob,
     ".job",
     {}},
};

// The saving commands that read no file a link could lead to.
const char* const kReadingNothing[] = {"make-sample", "make-ticket"};

// The host's commands whose usage names an OUT (OUT, OUT.job, OUT.xml...;
// not an OUTDIR, a folder of outputs), from `help`.
std::set<std::string> SavingCommandsOfHelp(std::string& told) {
  const RunResult list =
      HostProcess::RunHost({"--help"}, fs::temp_directory_path(), fs::temp_directory_path(),
                           fs::temp_directory_path() / "tivane_saving_help.txt", {});
  told = Told(list);
  std::set<std::string> saving;
  std::istringstream lines(list.output);
  const std::regex entry("^  ([a-z][a-z0-9-]*) +\\S.*$");
  const std::regex out("\\bOUT(\\.[a-z]+)?\\b");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, entry)) continue;
    const std::string name = match[1];
    const RunResult usage =
        HostProcess::RunHost({"help", name}, fs::temp_directory_path(), fs::temp_directory_path(),
                             fs::temp_directory_path() / "tivane_saving_help.txt", {});
    // The synopsis: the usage's lines up to its prose, which starts two
    // spaces in.
    std::string synopsis;
    std::istringstream usageLines(usage.output);
    for (std::string usageLine; std::getline(usageLines, usageLine);) {
      if (usageLine.size() > 2 && usageLine.starts_with("  ") && usageLine[2] != ' ') break;
      synopsis += usageLine + "\n";
    }
    if (std::regex_search(synopsis, out)) saving.insert(name);
  }
  fs::remove(fs::temp_directory_path() / "tivane_saving_help.txt");
  return saving;
}

TEST(HostSavingCommandsListTest, EveryCommandThatSavesAFileHasARow) {
  std::string told;
  const std::set<std::string> saving = SavingCommandsOfHelp(told);
  ASSERT_GE(saving.size(), 30U) << told;
  std::set<std::string> rows(std::begin(kReadingNothing), std::end(kReadingNothing));
  for (const Saver& saver : kSavers) rows.insert(saver.command);
  for (const std::string& command : saving) {
    EXPECT_TRUE(rows.contains(command)) << command << " saves a file and has no row";
  }
  for (const std::string& command : rows) {
    EXPECT_TRUE(saving.contains(command)) << command << " has a row and names no OUT";
  }
}

// The inputs the rows share (pj.job places placed.job, p.job places
// placed.tif, m.job paints over the maps of sm-mapped.tif, and the job
// other.job pasted from), made with a row's preparation once for the
// host's build: each row copies them. Every test of the binary runs in a
// process of its own, so they are kept in the working folder under the
// host's build and the preparation, made under a name of the process's
// own and renamed into place whole.
std::string FolderKey(const std::string& text) {
  std::ostringstream key;
  key << std::hex << std::hash<std::string>{}(text);
  return key.str();
}

fs::path SharedInputs(const Args& prepareArgs) {
  const fs::path host = HostProcess::HostPath();
  const fs::path builds = fs::absolute("tivane_saving_inputs");
  const std::string build =
      FolderKey(host.string() + "|" + std::to_string(fs::file_size(host)) + "|" +
                std::to_string(fs::last_write_time(host).time_since_epoch().count()));
  std::string preparation;
  for (const std::string& arg : prepareArgs) preparation += arg + "\n";
  const fs::path made = builds / build / FolderKey(preparation);
  if (fs::exists(made / "IN")) return made;
  std::error_code ignored;
  // The inputs of earlier builds of the host.
  for (fs::directory_iterator it(builds, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    if (it->path().filename() != build) fs::remove_all(it->path(), ignored);
  }
  const fs::path staging =
      made.parent_path() / (".making-" + std::to_string(::getpid()) + "-" + FolderKey(preparation));
  fs::remove_all(staging);
  for (const char* folder : {"IN", "TMP"}) fs::create_directories(staging / folder);
  const fs::path working = fs::current_path();
  fs::current_path(staging);
  bool ok = true;
  const auto run = [&](const Args& args) {
    if (!ok) return;
    const RunResult result = HostProcess::RunHost(args, staging, staging, staging / "log.txt", {},
                                                  {{"TMPDIR", (staging / "TMP").string()}});
    EXPECT_EQ(result.status, 0) << Told(result);
    ok = result.harnessError.empty() && result.status == 0;
  };
  run({"make-sample", "IN/s.job", "--paths", "3"});
  run({"make-sample", "IN/sm.job", "--paths", "3", "--mapped", "2"});
  run({"make-sample", "IN/placed.job", "--paths", "2"});
  run({"make-sample", "other.job", "--paths", "2"});
  if (ok) {
    fs::copy_file(staging / "IN/sm-mapped.tif", staging / "IN/placed.tif");
    fs::copy_file(staging / "IN/s.job", staging / "IN/pj0.job");
    fs::copy_file(staging / "IN/s.job", staging / "IN/p0.job");
    fs::copy_file(staging / "IN/sm.job", staging / "IN/m0.job");
  }
  run({"place", "IN/pj0.job", "IN/placed.job"});
  run({"place", "IN/p0.job", "IN/placed.tif"});
  for (const auto& [from, to] : {std::pair<const char*, const char*>{"IN/pj0.job", "IN/pj.job"},
                                 {"IN/p0.job", "IN/p.job"},
                                 {"IN/m0.job", "IN/m.job"}}) {
    if (!ok) break;
    if (prepareArgs.empty()) {
      fs::copy_file(staging / from, staging / to);
      continue;
    }
    Args prepare = prepareArgs;
    for (std::string& arg : prepare) {
      if (arg == "SOURCE") arg = from;
      if (arg == "DEST") arg = to;
    }
    run(prepare);
  }
  fs::current_path(working);
  fs::remove_all(staging / "TMP");
  fs::remove(staging / "log.txt");
  if (!ok) {
    fs::remove_all(staging);
    return {};
  }
  // Another process may have made them meanwhile: its folder stays.
  if (::rename(staging.c_str(), made.c_str()) != 0) fs::remove_all(staging);
  return made;
}

// A root of the row's own: IN holds the jobs and the files they place, a
// copy of the shared inputs, o the output's name.
class HostSavingCommandsTest : public ::testing::TestWithParam<Saver> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path shared = SharedInputs(GetParam().prepare);
    ASSERT_FALSE(shared.empty());
    mRoot =
        fs::temp_directory_path() / ("tivane_saving_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    for (const char* folder : {"TMP", "o"}) fs::create_directories(mRoot / folder);
    mRoot = fs::canonical(mRoot);
    fs::copy(shared / "IN", mRoot / "IN", fs::copy_options::recursive);
    fs::copy_file(shared / "other.job", mRoot / "other.job");
    // The host runs in the root, where the rows' names are.
    mWorking = fs::current_path();
    fs::current_path(mRoot);
    std::ofstream(mRoot / "db.txt") << "Customer\tProduct\nACME\tTee\n";
    std::ofstream(mRoot / "grid.warp")
        << "Tivane Warp File V1.0\nUNIT: MM\nWIDTH: 3\nHEIGHT: 3\nQUADRANTS: 1\n"
        << "BEGIN PARALLEL\n0\n100\n200\n0\n100\n200\n"
        << "BEGIN PARALLEL\n0\n100\n200\n0\n110\n220\n";
    mInputs = HostProcess::Files(mRoot / "IN");
  }
  void TearDown() override {
    fs::current_path(mWorking);
    fs::remove_all(mRoot);
  }

  RunResult Host(const Args& args) {
    return HostProcess::RunHost(args, mRoot, mRoot, mRoot / "log.txt", {},
                                {{"TMPDIR", (mRoot / "TMP").string()}});
  }
  bool Made(const Args& args) {
    const RunResult run = Host(args);
    EXPECT_EQ(run.status, 0) << Told(run);
    return run.harnessError.empty() && run.status == 0;
  }
  // The row's command on `job`, saving to `out`.
  Args Command(const std::string& job, const std::string& out) const {
    Args args = GetParam().args;
    for (std::string& arg : args) {
      if (arg == "JOB") arg = job;
      if (arg == "OUT") arg = out;
      if (arg == "LINEWORK") arg = TIVANE_SOURCE_DIR "/tests/tools/data/linework.tif";
    }
    return args;
  }
  // Every input as it was made.
  void ExpectInputsKept(const RunResult& run) {
    EXPECT_TRUE(HostProcess::Files(mRoot / "IN") == mInputs) << "an input changed\n" << Told(run);
  }

  fs::path mRoot;
  fs::path mWorking;
  std::map<std::string, std::string> mInputs;
};

// The entries of `folder`, links included, by name.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(HostSavingCommandsTest, AnOutputLinkedToAFileTheJobReadsIsRefused) {
  const Saver& saver = GetParam();
  struct Linked {
    const char* what;
    const char* job;     // the job the command reads
    const char* target;  // what OUT links to
    Kind kind;           // the target's kind
    bool hard;
  };
  const Linked cases[] = {
      {"a symbolic link to the placed job", "IN/pj.job", "IN/placed.job", Kind::kJob, false},
      {"a symbolic link to the placed picture", "IN/p.job", "IN/placed.tif", Kind::kPicture, false},
      {"a symbolic link to a map's picture", "IN/m.job", "IN/sm-mapped.tif", Kind::kPicture, false},
      {"a hard link to the placed job", "IN/pj.job", "IN/placed.job", Kind::kJob, true},
  };
  const std::string out = std::string("o/OUT") + saver.extension;
  for (const Linked& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(mRoot / "o");
    fs::create_directories(mRoot / "o");
    if (c.hard) {
      fs::create_hard_link(mRoot / c.target, mRoot / out);
    } else {
      fs::create_symlink(fs::path("..") / c.target, mRoot / out);
    }
    const RunResult run = Host(Command(c.job, out));
    ASSERT_EQ(run.harnessError, "");
    ExpectInputsKept(run);
    if (c.hard && saver.kind != Kind::kAny && saver.kind != c.kind) {
      // A name of its own, but not a file OUT may replace: the command's
      // own guard speaks. Through a symbolic link the refusal of a link at
      // a file the command reads speaks first, whatever the file is.
      EXPECT_EQ(run.status, 1) << Told(run);
      EXPECT_NE(run.error.find(out + " exists and is not a"), std::string::npos) << Told(run);
      continue;
    }
    if (c.hard) {
      // The name is replaced by the output; the placed file keeps its own.
      EXPECT_EQ(run.status, 0) << Told(run);
      EXPECT_FALSE(fs::is_symlink(mRoot / out));
      EXPECT_FALSE(fs::equivalent(mRoot / out, mRoot / c.target));
      EXPECT_EQ(fs::hard_link_count(mRoot / c.target), 1U);
      continue;
    }
    EXPECT_EQ(run.status, 2) << Told(run);
    const std::string refusal = "tivane_host: " + std::string(saver.command) + ": the output " +
                                (mRoot / out).string() + " is the file it reads (" +
                                (mRoot / c.target).string() + "); it is left alone";
    EXPECT_NE(run.error.find(refusal), std::string::npos) << refusal << "\n" << Told(run);
    EXPECT_TRUE(fs::is_symlink(mRoot / out));
    std::vector<std::string> left = Names(mRoot / "o");
    EXPECT_EQ(left, std::vector<std::string>{fs::path(out).filename().string()}) << "written\n"
                                                                                 << Told(run);
  }
}

// The rows of the commands that save a job.
class HostJobSavingCommandsTest : public HostSavingCommandsTest {};

std::vector<Saver> JobSavers() {
  std::vector<Saver> savers;
  for (const Saver& saver : kSavers) {
    if (saver.kind == Kind::kJob) savers.push_back(saver);
  }
  return savers;
}

TEST_P(HostJobSavingCommandsTest, AJobIsSavedOnlyOverAJobFile) {
  std::ofstream(mRoot / "o/notes.txt") << "notes\n";
  struct Case {
    const char* what;
    const char* job;
    const char* out;
  };
  const Case cases[] = {
      {"a text file", "IN/p.job", "o/notes.txt"},
      {"the picture the job places", "IN/p.job", "IN/placed.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = ReadBytes(mRoot / c.out);
    const RunResult run = Host(Command(c.job, c.out));
    ASSERT_EQ(run.harnessError, "");
    EXPECT_EQ(run.status, 1) << Told(run);
    EXPECT_NE(run.error.find(std::string("tivane_host: ") + c.out +
                             " exists and is not a job file; it is left alone"),
              std::string::npos)
        << Told(run);
    EXPECT_EQ(ReadBytes(mRoot / c.out), before) << "the file changed";
    ExpectInputsKept(run);
  }
}

// A job the job places, named by its own name, is no output either: saved
// there, the job would place itself and the placed artwork would be lost.
TEST_P(HostJobSavingCommandsTest, AJobIsNotSavedOverAJobItPlaces) {
  const std::string before = ReadBytes(mRoot / "IN/placed.job");
  const RunResult run = Host(Command("IN/pj.job", "IN/placed.job"));
  ASSERT_EQ(run.harnessError, "");
  EXPECT_EQ(run.status, 2) << Told(run);
  const std::string refusal = "tivane_host: " + std::string(GetParam().command) + ": the output " +
                              (mRoot / "IN/placed.job").string() +
                              " is a file the job places; it is left alone";
  EXPECT_NE(run.error.find(refusal), std::string::npos) << refusal << "\n" << Told(run);
  EXPECT_EQ(ReadBytes(mRoot / "IN/placed.job"), before) << "the placed job changed";
  ExpectInputsKept(run);
}

// A file the job places, named by its own name, is no output of any
// command: the job stays and would place the output, its placed artwork
// lost. Where OUT must be of another kind than that file, the command's own
// guard speaks (exit 1); otherwise the run is refused (exit 2) and keeps
// nothing.
TEST_P(HostSavingCommandsTest, AFileTheJobPlacesIsNoOutputByItsOwnName) {
  const Saver& saver = GetParam();
  struct Placed {
    const char* what;
    const char* job;
    const char* out;  // the file the job places
    Kind kind;        // its kind
  };
  const Placed cases[] = {
      {"the placed job", "IN/pj.job", "IN/placed.job", Kind::kJob},
      {"the placed picture", "IN/p.job", "IN/placed.tif", Kind::kPicture},
      {"a map's picture", "IN/m.job", "IN/sm-mapped.tif", Kind::kPicture},
  };
  for (const Placed& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = Host(Command(c.job, c.out));
    ASSERT_EQ(run.harnessError, "");
    ExpectInputsKept(run);
    EXPECT_EQ(Names(mRoot / "o"), std::vector<std::string>{}) << "written\n" << Told(run);
    if (saver.kind != Kind::kAny && saver.kind != c.kind) {
      EXPECT_EQ(run.status, 1) << Told(run);
      EXPECT_NE(run.error.find(std::string(c.out) + " exists and is not a"), std::string::npos)
          << Told(run);
      continue;
    }
    EXPECT_EQ(run.status, 2) << Told(run);
    const std::string refusal = "tivane_host: " + std::string(saver.command) + ": the output " +
                                (mRoot / c.out).string() +
                                " is a file the job places; it is left alone";
    EXPECT_NE(run.error.find(refusal), std::string::npos) << refusal << "\n" << Told(run);
  }
}

std::string RowName(const ::testing::TestParamInfo<Saver>& info) {
  std::string name = info.param.command;
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Commands, HostSavingCommandsTest, ::testing::ValuesIn(kSavers), RowName);
INSTANTIATE_TEST_SUITE_P(Commands, HostJobSavingCommandsTest, ::testing::ValuesIn(JobSavers()),
                         RowName);

}  // namespace
