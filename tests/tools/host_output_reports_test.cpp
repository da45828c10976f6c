// What the host prints about the files it wrote is true of them once they
// are in place: the size of a CIP3 file, the rows of a picture list and the
// names of the difference images, gravure images and previews are those of
// the files the run left, with the output named relative to the working
// folder or in full, new or over an earlier output of another size. A run
// that keeps none of its files says so: previews then lists none, and
// contone and maps --export, which list each image as they go, say that the
// images listed are not kept.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HostProcess::RunResult;
using HostProcess::Told;

using Args = std::vector<std::string>;

// What a command's report says of its output.
enum class Report {
  kSize,   // "cip3 OUT, N bytes": the file's size
  kRows,   // "picture list OUT: N pictures": the list's rows
  kNames,  // the paths of the files it wrote, one a line
};

struct ReportCase {
  const char* name;
  // The command, with OUT for its output (a file or a folder of files).
  Args command;
  // Makes the earlier output at OUT: another input or resolution, so that
  // its files differ in size from the new ones.
  Args earlier;
  Report report;
  // For kNames: the lines naming a written file, the path in group 1.
  const char* lines = "";
  // The number the report and the files must show (kRows, or files for
  // kNames), -1 when not fixed.
  long expected = -1;
};

std::ostream& operator<<(std::ostream& out, const ReportCase& c) { return out << c.name; }

const ReportCase kCases[] = {
    // A CIP3 file replaces an earlier one: the size told is the new file's.
    {"cip3",
     {"cip3", "IN/s.job", "OUT"},
     {"cip3", "IN/s2.job", "OUT", "--resolution", "20"},
     Report::kSize},
    // Six rows (two by three) over a list of nine.
    {"picture_list",
     {"picture-list", "IN/r6.job", "OUT"},
     {"picture-list", "IN/r9.job", "OUT"},
     Report::kRows,
     "",
     6},
    {"compare",
     {"compare", "IN/s.job", "IN/s2.job", "OUT", "--resolution", "50", "--no-job"},
     {"compare", "IN/s.job", "IN/s2.job", "OUT", "--resolution", "30", "--no-job"},
     Report::kNames,
     "^wrote (.+)$",
     6},
    // No differences: every difference image is deleted, also the earlier
    // run's, and none is named.
    {"compare_without_differences",
     {"compare", "IN/s.job", "IN/s-copy.job", "OUT", "--resolution", "50", "--no-job"},
     {"compare", "IN/s.job", "IN/s2.job", "OUT", "--resolution", "30", "--no-job"},
     Report::kNames,
     "^wrote (.+)$",
     0},
    // The earlier export's lists of blank rows stay, not written again and
    // not named.
    {"gravure",
     {"gravure", "IN/s.job", "OUT", "--resolution", "50"},
     {"gravure", "IN/s.job", "OUT", "--resolution", "40", "--blank-rows", "1"},
     Report::kNames,
     "^  (.+)$",
     6},
    {"previews",
     {"previews", "IN/pv.job", "OUT"},
     {"previews", "IN/pv2.job", "OUT"},
     Report::kNames,
     "^  (.+)$",
     7},
};

// Where the output goes, relative to the root.
std::string OutputOf(const ReportCase& c) {
  return c.report == Report::kSize   ? "OUT/c.ppf"
         : c.report == Report::kRows ? "OUT/pl.txt"
                                     : "OUT/set";
}

// The regular files of `folder` (none when it is missing) by name, with
// their inode: a file a run wrote is a new inode under its name.
std::map<std::string, ino_t> Inodes(const fs::path& folder) {
  std::map<std::string, ino_t> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      files[it->path().filename().string()] = info.st_ino;
    }
  }
  return files;
}

// The rows of a picture list: the lines after its header block (header,
// units, size), which a blank line ends.
long ListRows(const fs::path& list) {
  std::ifstream in(list);
  long rows = 0;
  bool header = true;
  for (std::string line; std::getline(in, line);) {
    if (header) {
      header = !line.empty();
      continue;
    }
    if (!line.empty()) ++rows;
  }
  return rows;
}

// A root with the inputs in IN and an empty OUT, the working folder of
// the test and of the host it runs.
class HostReportsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    mRoot = fs::temp_directory_path() /
            ("tivane_output_reports_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    for (const char* folder : {"IN", "OUT", "TMP"}) fs::create_directories(mRoot / folder);
    mWorking = fs::current_path();
    // The host runs in the root: a relative output is named from there.
    fs::current_path(mRoot);
    const Args inputs[] = {
        {"make-sample", "IN/s.job", "--paths", "6"},
        {"make-sample", "IN/s2.job", "--paths", "3"},
        {"repeat", "IN/s.job", "IN/r6.job", "--rows", "2", "--columns", "3"},
        {"repeat", "IN/s.job", "IN/r9.job", "--rows", "3", "--columns", "3"},
        {"open-save", "IN/s.job", "IN/pv.job", "--preview", "20", "--separated"},
        {"open-save", "IN/s.job", "IN/pv2.job", "--preview", "30", "--separated"},
    };
    for (const Args& input : inputs) {
      const RunResult made = Host(input, true);
      ASSERT_EQ(made.harnessError, "");
      ASSERT_EQ(made.status, 0) << Told(made);
    }
    fs::copy_file(mRoot / "IN/s.job", mRoot / "IN/s-copy.job");
  }
  void TearDown() override {
    fs::current_path(mWorking);
    fs::remove_all(mRoot);
  }

  // The host with `args`, IN and OUT named relative to the root or in full,
  // hindered by `how`.
  RunResult Host(const Args& args, bool relative, const std::string& out = "",
                 const HostProcess::Hindrance& how = {}) {
    Args named;
    for (std::string arg : args) {
      if (arg == "OUT") arg = out;
      if (!relative && (arg.starts_with("IN/") || arg.starts_with("OUT/"))) {
        arg = (mRoot / arg).string();
      }
      named.push_back(arg);
    }
    return HostProcess::RunHost(named, mRoot / "OUT", mRoot / "OUT", mRoot / "log.txt", how,
                                {{"TMPDIR", (mRoot / "TMP").string()}});
  }

  // A path the host printed, in full.
  fs::path Full(const std::string& printed) const {
    const fs::path path(printed);
    return (path.is_absolute() ? path : mRoot / path).lexically_normal();
  }

  fs::path mRoot;
  fs::path mWorking;
};

using Variant = std::tuple<ReportCase, bool, bool>;  // case, relative, over earlier

class HostOutputReportsTest : public HostReportsFixture,
                              public ::testing::WithParamInterface<Variant> {};

TEST_P(HostOutputReportsTest, ReportsTellTheFilesAsWritten) {
  const auto& [c, relative, overEarlier] = GetParam();
  const std::string out = OutputOf(c);
  const fs::path target = mRoot / out;
  if (overEarlier) {
    const RunResult earlier = Host(c.earlier, false, out);
    ASSERT_EQ(earlier.status, 0) << Told(earlier);
  }
  const std::map<std::string, ino_t> before =
      Inodes(c.report == Report::kNames ? target : target.parent_path());
  const long earlierRows = overEarlier && c.report == Report::kRows ? ListRows(target) : 0;
  const std::string typed = relative ? out : (mRoot / out).string();

  const RunResult run = Host(c.command, relative, out);
  ASSERT_EQ(run.harnessError, "");

  ASSERT_EQ(run.status, 0) << Told(run);
  std::smatch match;
  switch (c.report) {
    case Report::kSize: {
      const std::regex told("cip3 (.+), ([0-9]+) bytes\n");
      ASSERT_TRUE(std::regex_search(run.output, match, told)) << Told(run);
      EXPECT_EQ(match[1].str(), typed);
      EXPECT_EQ(std::stoull(match[2].str()), fs::file_size(target)) << Told(run);
      break;
    }
    case Report::kRows: {
      const std::regex told("picture list (.+): ([0-9]+) pictures\n");
      ASSERT_TRUE(std::regex_search(run.output, match, told)) << Told(run);
      EXPECT_EQ(match[1].str(), typed);
      EXPECT_EQ(ListRows(target), c.expected);
      EXPECT_EQ(std::stol(match[2].str()), ListRows(target)) << Told(run);
      if (overEarlier) {
        EXPECT_NE(earlierRows, c.expected) << "the earlier list must have another size";
      }
      break;
    }
    case Report::kNames: {
      // The files named, and those the run wrote (new inodes), in full.
      std::set<fs::path> named, written;
      std::istringstream lines(run.output);
      const std::regex told(c.lines);
      for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, match, told)) continue;
        if (!match[1].str().starts_with(typed)) continue;
        named.insert(Full(match[1].str()));
      }
      for (const auto& [name, inode] : Inodes(target)) {
        const auto earlier = before.find(name);
        if (earlier == before.end() || earlier->second != inode) written.insert(target / name);
      }
      EXPECT_EQ(named, written) << Told(run);
      EXPECT_EQ(static_cast<long>(written.size()), c.expected) << Told(run);
      // What the run did not write is the earlier output's, as it was.
      for (const auto& [name, inode] : Inodes(target)) {
        if (!written.contains(target / name)) {
          EXPECT_EQ(before.at(name), inode) << name;
        }
      }
      break;
    }
  }
}

std::string VariantName(const ::testing::TestParamInfo<Variant>& info) {
  const auto& [c, relative, overEarlier] = info.param;
  return std::string(c.name) + (relative ? "_relative" : "_full") +
         (overEarlier ? "_over_earlier" : "_new");
}

INSTANTIATE_TEST_SUITE_P(Commands, HostOutputReportsTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool(),
                                            ::testing::Bool()),
                         VariantName);

// A job file whose block of one separated preview is missing (dropped from
// a saved job, blocks being framed by tag and length): `previews` keeps
// none of the files it wrote, lists none, names the separation and says
// that nothing was kept; the earlier previews stay as they were.
class HostPreviewsKeptTest : public HostReportsFixture {};

// The job at `from` without its `which`-th separated preview block.
void DropSeparatedPreview(const fs::path& from, const fs::path& to, int which) {
  std::ifstream in(from, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto at = [&bytes](std::size_t offset) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return value;
  };
  std::size_t offset = 36;  // the header
  int seen = 0;
  while (offset + 8 <= bytes.size() && at(offset) != 5) {
    const std::size_t length = 8 + at(offset + 4);
    if (at(offset) == 11 && seen++ == which) {
      std::ofstream(to, std::ios::binary)
          << bytes.substr(0, offset) << bytes.substr(offset + length);
      return;
    }
    offset += length;
  }
  FAIL() << from << " has no separated preview " << which;
}

TEST_F(HostPreviewsKeptTest, PreviewsKeepNothingWhenASeparatedPreviewIsMissing) {
  const struct {
    int dropped;
    const char* separation;
  } drops[] = {{0, "Cyan"}, {5, "Spot 2"}};
  for (const auto& drop : drops) {
    for (const bool overEarlier : {false, true}) {
      SCOPED_TRACE(std::string(drop.separation) + (overEarlier ? ", over earlier" : ", new"));
      fs::remove_all(mRoot / "OUT/set");
      DropSeparatedPreview(mRoot / "IN/pv.job", mRoot / "IN/missing.job", drop.dropped);
      if (overEarlier) {
        const RunResult earlier = Host({"previews", "IN/pv2.job", "OUT"}, true, "OUT/set");
        ASSERT_EQ(earlier.status, 0) << Told(earlier);
      }
      const std::map<std::string, std::string> held = HostProcess::Files(mRoot / "OUT/set");
      const RunResult run = Host({"previews", "IN/missing.job", "OUT"}, true, "OUT/set");
      EXPECT_EQ(run.status, 1) << Told(run);
      EXPECT_NE(run.error.find("tivane_host: IN/missing.job has no separated preview of " +
                               std::string(drop.separation) + "\n"),
                std::string::npos)
          << Told(run);
      EXPECT_NE(run.error.find("1 of 6 separated previews are missing; no preview is kept"),
                std::string::npos)
          << Told(run);
      EXPECT_EQ(run.output.find("OUT/set/"), std::string::npos) << "a file is listed\n"
                                                                << Told(run);
      EXPECT_EQ(HostProcess::Files(mRoot / "OUT/set"), held) << "the earlier files changed";
    }
  }
}

// contone and maps --export go on past an image they cannot write and list
// the others: when one failed, they say that none is kept, and the earlier
// images stay as they were.
TEST_F(HostReportsFixture, ImagesListedBeforeAFailureAreSaidNotToBeKept) {
  const RunResult made = Host({"make-sample", "IN/m.job", "--mapped", "6"}, true);
  ASSERT_EQ(made.status, 0) << Told(made);
  const struct {
    Args command;
    const char* said;
  } cases[] = {
      {{"contone", "IN/m.job", "OUT", "--all"}, "not every image was written whole"},
      {{"maps", "IN/m.job", "--export", "OUT"}, "not every map was exported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command[0]);
    fs::remove_all(mRoot / "OUT/set");
    const RunResult earlier = Host(c.command, true, "OUT/set");
    ASSERT_EQ(earlier.status, 0) << Told(earlier);
    const std::map<std::string, std::string> held = HostProcess::Files(mRoot / "OUT/set");
    ASSERT_FALSE(held.empty());
    HostProcess::Hindrance limited;
    limited.fileSizeLimit = 16 * 1024;
    const RunResult run = Host(c.command, true, "OUT/set", limited);
    EXPECT_EQ(run.status, 1) << Told(run);
    EXPECT_NE(run.error.find(std::string("tivane_host: IN/m.job: ") + c.said +
                             "; no image is kept, the earlier files in OUT/set are as they were"),
              std::string::npos)
        << Told(run);
    EXPECT_EQ(HostProcess::Files(mRoot / "OUT/set"), held) << "the earlier files changed";
  }
}

}  // namespace
