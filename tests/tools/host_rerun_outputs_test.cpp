// `tivane_host cip3` and `thumbnail` run again as a user runs them after
// every edit: over their own earlier output (a PPF; a TIFF, JPEG or EPS
// thumbnail, whichever format the earlier run chose, or one a public tool
// wrote) they replace it with exactly what a run into an empty folder
// writes; over any other file (a job, a text, PostScript that is no PPF or
// EPS, a PDF, an empty file, a folder) they exit 1 naming it and leave it
// byte for byte. A temporary folder that cannot take the PPF's preview file
// (missing, read-only, full) is named with the system's reason, not the PPF,
// and the earlier PPF stays.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {
// The test files of the target are compiled as one: names of their own.
namespace rerun_outputs {

namespace fs = std::filesystem;
using HostProcess::RunResult;
using HostProcess::Told;
using Args = std::vector<std::string>;

bool Shell(const std::string& command) {
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// The bytes of an output with the PPF's time of writing blanked: two runs
// a second apart write different times.
std::string Untimed(std::string bytes) {
  const std::string mark = "/CIP3AdmCreationTime (";
  const std::size_t at = bytes.find(mark);
  const std::size_t end = at == std::string::npos ? at : bytes.find(')', at);
  if (end != std::string::npos) bytes.erase(at + mark.size(), end - at - mark.size());
  return bytes;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class HostRerunOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot = fs::temp_directory_path() /
            ("tivane_rerun_outputs_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    for (const char* folder : {"IN", "TMP"}) fs::create_directories(mRoot / folder);
    const RunResult made =
        Host({"make-sample", At("IN/s.job"), "--paths", "6", "--separations", "4"});
    ASSERT_EQ(made.status, 0) << Told(made);
  }
  void TearDown() override { fs::remove_all(mRoot); }

 public:
  // Runs the host with TMPDIR set to `tmp` (the test's own TMP when empty);
  // a hindrance applies to that folder.
  RunResult Host(const Args& args, const HostProcess::Hindrance& how = {}, fs::path tmp = {}) {
    if (tmp.empty()) tmp = mRoot / "TMP";
    const fs::path folder = how.diskSize > 0 || how.readOnlyFolder ? tmp : mRoot;
    return HostProcess::RunHost(args, folder, folder, mRoot / "log.txt", how,
                                {{"TMPDIR", tmp.string()}});
  }
  std::string At(const std::string& name) const { return (mRoot / name).string(); }

  // `command` (cip3 or thumbnail) of the sample job into `out`, with `options`.
  RunResult Write(const std::string& command, const fs::path& out, const Args& options,
                  const HostProcess::Hindrance& how = {}, const fs::path& tmp = {}) {
    Args args{command, At("IN/s.job"), out.string()};
    args.insert(args.end(), options.begin(), options.end());
    return Host(args, how, tmp);
  }

 protected:
  // A folder made afresh under the root.
  fs::path Fresh(const std::string& name) {
    fs::remove_all(mRoot / name);
    fs::create_directories(mRoot / name);
    return mRoot / name;
  }

  fs::path mRoot;
};

// The earlier output of a case: made by the host or by a public tool.
using Maker = std::function<bool(HostRerunOutputsTest&, const fs::path&)>;

struct Rerun {
  const char* what;
  const char* command;
  const char* file;
  Maker earlier;
  Args options;  // of the run again
};

Maker ByHost(const char* command, Args options) {
  return [command, options](HostRerunOutputsTest& test, const fs::path& path) {
    return test.Write(command, path, options).status == 0;
  };
}

Maker Bytes(std::string bytes) {
  return [bytes](HostRerunOutputsTest&, const fs::path& path) {
    WriteBytes(path, bytes);
    return true;
  };
}

TEST_F(HostRerunOutputsTest, ARunAgainReplacesItsOwnEarlierOutputWhole) {
  const Rerun cases[] = {
      {"a PPF of another resolution", "cip3", "c.ppf", ByHost("cip3", {"--resolution", "20"}), {}},
      {"a PPF with cut data",
       "cip3",
       "c.ppf",
       ByHost("cip3", {"--cut-data"}),
       {"--oversampling", "2"}},
      // PPF files of other programs, their lines ended by LF or CR LF.
      {"a PPF with LF lines",
       "cip3",
       "c.ppf",
       Bytes("%!PS-Adobe-3.0\n%%CIP3-File Version 3.0\nCIP3BeginSheet\nCIP3EndSheet\n"),
       {}},
      {"a PPF with CR LF lines",
       "cip3",
       "c.ppf",
       Bytes("%!PS-Adobe-2.0\r\n%%CIP3-File Version 2.0\r\nCIP3BeginSheet\r\n"),
       {}},
      {"an LZW TIFF of another resolution",
       "thumbnail",
       "t.tif",
       ByHost("thumbnail", {"--resolution", "50"}),
       {"--resolution", "100"}},
      {"a TIFF by a JPEG", "thumbnail", "t.img", ByHost("thumbnail", {}), {"--jpeg", "2"}},
      {"a JPEG by an EPS", "thumbnail", "t.img", ByHost("thumbnail", {"--jpeg", "1"}), {"--eps"}},
      {"a JPEG-coded EPS by a TIFF",
       "thumbnail",
       "t.img",
       ByHost("thumbnail", {"--eps", "--jpeg", "3"}),
       {}},
      {"a CMYK TIFF of ImageMagick's",
       "thumbnail",
       "t.tif",
       [](HostRerunOutputsTest&, const fs::path& path) {
         return Shell("convert -size 20x10 xc:'cmyk(0,0,0,255)' -depth 8 '" + path.string() + "'");
       },
       {}},
      {"a JPEG of ImageMagick's",
       "thumbnail",
       "t.jpg",
       [](HostRerunOutputsTest&, const fs::path& path) {
         return Shell("convert -size 20x10 xc:red '" + path.string() + "'");
       },
       {"--jpeg", "2"}},
  };
  for (const Rerun& c : cases) {
    SCOPED_TRACE(c.what);
    // What a run into an empty folder writes.
    const fs::path reference = Fresh("REF") / c.file;
    const RunResult first = Write(c.command, reference, c.options);
    ASSERT_EQ(first.status, 0) << Told(first);
    const std::string expected = Untimed(HostProcess::ReadBytes(reference));

    const fs::path out = Fresh("OUT") / c.file;
    ASSERT_TRUE(c.earlier(*this, out)) << "the earlier output was not made";
    const std::string earlier = Untimed(HostProcess::ReadBytes(out));
    ASSERT_NE(earlier, expected) << "the earlier file is the new one: a replacement is not seen";

    const RunResult again = Write(c.command, out, c.options);
    EXPECT_EQ(again.status, 0) << Told(again);
    EXPECT_EQ(again.error.find("left alone"), std::string::npos) << again.error;
    const std::string now = Untimed(HostProcess::ReadBytes(out));
    EXPECT_TRUE(now == expected) << "OUT/" << c.file << " is not the new output (" << now.size()
                                 << " bytes, the new output " << expected.size() << ")";
    // Nothing beside it: no temporary, no backup of the earlier file.
    EXPECT_EQ(HostProcess::Files(mRoot / "OUT").size(), 1u);
    if (std::string(c.command) == "cip3") {
      // What it prints is the size of the file it wrote.
      const std::regex told("cip3 (.+), ([0-9]+) bytes\n");
      std::smatch match;
      ASSERT_TRUE(std::regex_search(again.output, match, told)) << again.output;
      EXPECT_EQ(std::stoul(match[2].str()), fs::file_size(out));
    } else if (now.starts_with("%!")) {
      // Ghostscript reads the EPS, ImageMagick the TIFF or JPEG.
      EXPECT_TRUE(Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + out.string() + "'"))
          << "Ghostscript cannot read it";
    } else {
      EXPECT_TRUE(Shell("identify '" + out.string() + "'")) << "identify cannot read it";
    }
  }
}

struct Refusal {
  const char* what;
  const char* command;
  Maker make;  // the file found under the output's name
  Args options;
  const char* reason;
};

Maker Job() {
  return [](HostRerunOutputsTest&, const fs::path& path) {
    return fs::copy_file(path.parent_path().parent_path() / "IN" / "s.job", path);
  };
}

Maker Folder() {
  return [](HostRerunOutputsTest&, const fs::path& path) {
    fs::create_directories(path);
    WriteBytes(path / "inside.txt", "kept\n");
    return true;
  };
}

TEST_F(HostRerunOutputsTest, AnyOtherFileOfTheOutputsNameIsLeftAlone) {
  const std::string postScript = "%!PS-Adobe-3.0\n%%Title: page one\n%%EndComments\nshowpage\n";
  const Refusal cases[] = {
      {"cip3 over a job", "cip3", Job(), {}, "exists and is not a PPF file"},
      {"cip3 over a text",
       "cip3",
       Bytes("Customer: tea carton\n"),
       {},
       "exists and is not a PPF file"},
      {"cip3 over PostScript that is no PPF",
       "cip3",
       Bytes(postScript),
       {},
       "exists and is not a PPF file"},
      {"cip3 over a TIFF thumbnail",
       "cip3",
       ByHost("thumbnail", {}),
       {},
       "exists and is not a PPF file"},
      {"cip3 over an empty file", "cip3", Bytes(""), {}, "exists and is not a PPF file"},
      {"cip3 over a folder", "cip3", Folder(), {}, "is a folder"},
      {"thumbnail over a job",
       "thumbnail",
       Job(),
       {},
       "exists and is not a TIFF, JPEG or EPS file"},
      {"thumbnail over a text",
       "thumbnail",
       Bytes("II is how it starts\n"),
       {},
       "exists and is not a TIFF, JPEG or EPS file"},
      {"thumbnail over a PPF",
       "thumbnail",
       ByHost("cip3", {}),
       {"--eps"},
       "exists and is not a TIFF, JPEG or EPS file"},
      {"thumbnail over PostScript that is no EPS",
       "thumbnail",
       Bytes(postScript),
       {"--eps"},
       "exists and is not a TIFF, JPEG or EPS file"},
      {"thumbnail over a PDF",
       "thumbnail",
       Bytes("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"),
       {},
       "exists and is not a TIFF, JPEG or EPS file"},
      {"thumbnail over an empty file",
       "thumbnail",
       Bytes(""),
       {"--jpeg", "1"},
       "exists and is not a TIFF, JPEG or EPS file"},
      {"thumbnail over a folder", "thumbnail", Folder(), {}, "is a folder"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = Fresh("OUT") / "output";
    ASSERT_TRUE(c.make(*this, out)) << "the file in the way was not made";
    const auto before = fs::is_directory(out)
                            ? HostProcess::Files(out)
                            : std::map<std::string, std::string>{{"", HostProcess::ReadBytes(out)}};
    const RunResult run = Write(c.command, out, c.options);
    EXPECT_EQ(run.status, 1) << Told(run);
    EXPECT_NE(
        run.error.find("tivane_host: " + out.string() + " " + c.reason + "; it is left alone"),
        std::string::npos)
        << Told(run);
    const auto after = fs::is_directory(out)
                           ? HostProcess::Files(out)
                           : std::map<std::string, std::string>{{"", HostProcess::ReadBytes(out)}};
    EXPECT_TRUE(after == before) << "the file in the way changed";
    EXPECT_EQ(HostProcess::Files(mRoot / "OUT").size(), before.size()) << "a file was added";
  }
}

// The PPF's separated previews are rendered into a scratch file of the
// temporary folder first: when it cannot be made or written, the run names
// that folder and the system's reason, and the earlier PPF stays.
TEST_F(HostRerunOutputsTest, AnUnusableTemporaryFolderIsNamedNotThePpf) {
  struct Case {
    const char* what;
    HostProcess::Hindrance how;
    fs::path tmp;
    const char* reason;
  };
  HostProcess::Hindrance readOnly;
  readOnly.readOnlyFolder = true;
  HostProcess::Hindrance full;
  full.diskSize = 4096;
  full.preloadedDisk = true;
  const Case cases[] = {
      {"a temporary folder that is not there", {}, mRoot / "missing", "No such file or directory"},
      {"a read-only temporary folder", readOnly, mRoot / "TMP", "Read-only file system"},
      {"a full temporary folder", full, mRoot / "TMP", "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = Fresh("OUT") / "c.ppf";
    const RunResult first = Write("cip3", out, {"--resolution", "20"});
    ASSERT_EQ(first.status, 0) << Told(first);
    const std::string earlier = HostProcess::ReadBytes(out);
    const RunResult run = Write("cip3", out, {}, c.how, c.tmp);
    ASSERT_EQ(run.harnessError, "");
    EXPECT_EQ(run.status, 1) << Told(run);
    const std::string named = "a temporary preview file in " + c.tmp.string() + ": " + c.reason;
    EXPECT_NE(run.error.find(named), std::string::npos) << named << "\n" << Told(run);
    EXPECT_EQ(run.error.find("cannot write " + out.string()), std::string::npos)
        << "the PPF is blamed\n"
        << Told(run);
    EXPECT_TRUE(HostProcess::ReadBytes(out) == earlier) << "the earlier PPF changed";
    EXPECT_EQ(HostProcess::Files(mRoot / "OUT").size(), 1u) << "a file was left beside it";
  }
}

}  // namespace rerun_outputs
}  // namespace
