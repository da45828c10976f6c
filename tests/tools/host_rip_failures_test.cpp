// `tivane_host rip` whose temporary files fail, run as the user runs it: a
// flattening that cannot write a rasterised region's picture and a picture
// whose row file cannot be made or written each fail the rip (exit 1) with
// the file and the system's reason on standard error, and the plates of the
// earlier rip stay byte for byte. The failures are real ones: a temporary
// folder that is not there, one that is full (the small-disk preload), a
// file size limit and a descriptor limit; a full output folder; and a
// placed PDF page, which the ripper refuses.
#include "tests/support/cmyk_tiff.h"
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HostRipFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot = fs::temp_directory_path() /
            ("tivane_rip_failures_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    fs::create_directories(mRoot / "TMP");
    fs::create_directories(mRoot / "OUT");
  }
  void TearDown() override { fs::remove_all(mRoot); }

  // Runs the host with TMPDIR set to `tmp` (the test's own TMP when empty).
  HostProcess::RunResult Host(const std::vector<std::string>& args,
                              const HostProcess::Hindrance& how = {}, fs::path tmp = {}) {
    if (tmp.empty()) tmp = mRoot / "TMP";
    // A small disk is kept in the temporary folder.
    const fs::path disk = how.diskSize > 0 ? tmp : mRoot;
    return HostProcess::RunHost(args, disk, disk, mRoot / "log.txt", how,
                                {{"TMPDIR", tmp.string()}});
  }
  std::string At(const std::string& name) const { return (mRoot / name).string(); }

  // Rips `job` into OUT as it is, then hindered as `how` says with TMPDIR
  // `tmp`: the hindered rip fails with one of `files` and `reason` on
  // standard error and leaves OUT as the first rip made it.
  void ExpectFailureKeepsThePlates(const std::string& job, const HostProcess::Hindrance& how,
                                   const fs::path& tmp, const std::vector<std::string>& files,
                                   const std::string& reason) {
    const std::vector<std::string> rip{"rip", At(job), At("OUT"), "--resolution", "150"};
    const HostProcess::RunResult first = Host(rip);
    ASSERT_EQ(first.status, 0) << HostProcess::Told(first);
    const std::map<std::string, std::string> earlier = HostProcess::Files(mRoot / "OUT");
    ASSERT_GE(earlier.size(), 4u);
    const HostProcess::RunResult run = Host(rip, how, tmp);
    ASSERT_TRUE(run.harnessError.empty()) << run.harnessError;
    EXPECT_EQ(run.status, 1) << HostProcess::Told(run);
    EXPECT_TRUE(std::any_of(
        files.begin(), files.end(),
        [&](const std::string& file) { return run.error.find(file) != std::string::npos; }))
        << files.front() << "\n"
        << HostProcess::Told(run);
    EXPECT_NE(run.error.find(reason), std::string::npos) << reason << "\n"
                                                         << HostProcess::Told(run);
    EXPECT_TRUE(HostProcess::Files(mRoot / "OUT") == earlier) << "the earlier plates changed\n"
                                                              << HostProcess::Told(run);
  }

  fs::path mRoot;
};

// A job of soft-masked paths is flattened for the rip into temporary
// pictures; when they cannot be written the objects are not ripped opaque.
TEST_F(HostRipFailuresTest, AFlatteningThatCannotWriteItsPicturesFailsTheRip) {
  const HostProcess::RunResult made =
      Host({"make-sample", At("soft.job"), "--paths", "120", "--paint", "softmask"});
  ASSERT_EQ(made.status, 0) << HostProcess::Told(made);
  struct Case {
    const char* name;
    bool missingFolder;
    const char* reason;
  };
  const Case cases[] = {{"a temporary folder that is not there", true, "No such file or directory"},
                        {"a full temporary folder", false, "No space left on device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostProcess::Hindrance how;
    fs::path tmp = mRoot / "TMP";
    if (c.missingFolder) {
      tmp = mRoot / "missing";
    } else {
      how.diskSize = 2048;
      how.preloadedDisk = true;
    }
    ExpectFailureKeepsThePlates("soft.job", how, tmp, {tmp.string()}, c.reason);
    const std::string told = HostProcess::ReadBytes(mRoot / "log.txt");
    EXPECT_NE(told.find("could not be flattened"), std::string::npos) << told;
    EXPECT_EQ(told.find("flattened for the rip: blended"), std::string::npos) << told;
  }
}

// Three dozen placed pictures, each ripped into a row file of its own (the
// steps put every copy at another place inside a device pixel, so none
// shares one) that the rip holds open until the separation is done.
TEST_F(HostRipFailuresTest, ARowFileThatCannotBeMadeOrWrittenIsNamedWithTheReason) {
  ASSERT_TRUE(TestSupport::WriteCmykTiff(At("photo.tif"), 240, 180, 150, [](int x, int y, int c) {
    return static_cast<uint8_t>((x * (c + 1) + y * (4 - c)) % 256);
  }));
  const HostProcess::RunResult made = Host({"repeat", At("photo.tif"), At("p.job"), "--rows", "6",
                                            "--columns", "6", "--step", "31.3,41.3"});
  ASSERT_EQ(made.status, 0) << HostProcess::Told(made);
  const std::string rowFile = "a temporary row file in " + (mRoot / "TMP").string();
  // Out of descriptors, the picture may be the file that does not open.
  const std::string picture = At("photo.tif") + ": cannot be read";
  struct Case {
    const char* name;
    HostProcess::Hindrance how;
    const char* reason;
  };
  HostProcess::Hindrance full;
  full.diskSize = 16 * 1024;
  full.preloadedDisk = true;
  HostProcess::Hindrance limited;
  limited.fileSizeLimit = 16 * 1024;
  HostProcess::Hindrance descriptors;
  descriptors.openFiles = 24;
  const Case cases[] = {{"a full temporary folder", full, "No space left on device"},
                        {"a file size limit", limited, "File too large"},
                        {"too few descriptors", descriptors, "Too many open files"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailureKeepsThePlates("p.job", c.how, mRoot / "TMP", {rowFile, picture}, c.reason);
  }
}

// A later plate that does not fit on the output disk fails the rip: no
// plate of the rip is kept, and none is listed as written (the plates are
// listed only once the whole set is in place).
TEST_F(HostRipFailuresTest, APlateThatDoesNotFitListsNoPlateAndKeepsTheEarlierOnes) {
  const HostProcess::RunResult made =
      Host({"make-sample", At("p.job"), "--paths", "40", "--separations", "4"});
  ASSERT_EQ(made.status, 0) << HostProcess::Told(made);
  const std::vector<std::string> rip{"rip", At("p.job"), At("OUT"), "--resolution", "60"};
  const HostProcess::RunResult first = Host(rip);
  ASSERT_EQ(first.status, 0) << HostProcess::Told(first);
  EXPECT_NE(first.output.find("-> 01-Cyan.tif"), std::string::npos) << HostProcess::Told(first);
  const std::map<std::string, std::string> earlier = HostProcess::Files(mRoot / "OUT");
  ASSERT_EQ(earlier.size(), 4u);
  const std::size_t plate = earlier.begin()->second.size();
  // Room for the first plate and half of the second.
  HostProcess::Hindrance full;
  full.diskSize = plate + plate / 2;
  full.preloadedDisk = true;
  const HostProcess::RunResult run =
      HostProcess::RunHost(rip, mRoot / "OUT", mRoot / "OUT", mRoot / "log.txt", full,
                           {{"TMPDIR", (mRoot / "TMP").string()}});
  ASSERT_TRUE(run.harnessError.empty()) << run.harnessError;
  EXPECT_EQ(run.status, 1) << HostProcess::Told(run);
  EXPECT_NE(run.error.find("No space left on device"), std::string::npos) << HostProcess::Told(run);
  EXPECT_NE(run.error.find("no plate of this rip is kept"), std::string::npos)
      << HostProcess::Told(run);
  for (const char* listed : {"-> 01-Cyan.tif", "-> 02-Magenta.tif", "mean ink"}) {
    EXPECT_EQ(run.output.find(listed), std::string::npos) << listed << "\n"
                                                          << HostProcess::Told(run);
  }
  EXPECT_TRUE(HostProcess::Files(mRoot / "OUT") == earlier) << "the earlier plates changed\n"
                                                            << HostProcess::Told(run);
}

// A placed PDF page (a one-ink die line, made by Ghostscript) is a picture
// the ripper does not draw: the rip fails naming the PDF file, the reason
// and what to do instead, and the plates of the earlier rip stay.
TEST_F(HostRipFailuresTest, APlacedPdfPageIsNamedWithTheReasonAndWhatToDoInstead) {
  const fs::path ps = mRoot / "die line.ps";
  {
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [283 170] >> setpagedevice\n"
           "[/Separation (Stanzkontur) /DeviceCMYK {dup 0 mul exch dup 1 mul exch dup 0 mul "
           "exch 0 mul}] setcolorspace\n1 setcolor 1 setlinewidth 20 20 243 130 rectstroke\n"
           "showpage\n";
  }
  const std::string pdf = At("die line.pdf");
  ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + pdf +
                         "' '" + ps.string() + "' > /dev/null 2>&1")
                            .c_str()),
            0);
  HostProcess::RunResult run =
      Host({"make-sample", At("p.job"), "--paths", "40", "--separations", "4"});
  ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
  fs::copy_file(mRoot / "p.job", mRoot / "die.job");
  run = Host({"place", At("die.job"), pdf, "--at", "10,10"});
  ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
  run = Host({"rip", At("p.job"), At("OUT"), "--resolution", "60"});
  ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
  const std::map<std::string, std::string> earlier = HostProcess::Files(mRoot / "OUT");
  ASSERT_EQ(earlier.size(), 4u);

  run = Host({"rip", At("die.job"), At("OUT"), "--resolution", "60"});
  ASSERT_TRUE(run.harnessError.empty()) << run.harnessError;
  EXPECT_EQ(run.status, 1) << HostProcess::Told(run);
  for (const std::string& told :
       {pdf + ": CANNOT HANDLE PDF FILE", std::string("the rip does not draw placed PDF pages"),
        std::string("`rip` cannot rip a PDF page: make it a separated TIFF"),
        std::string("no plate of this rip is kept")}) {
    EXPECT_NE(run.error.find(told), std::string::npos) << told << "\n" << HostProcess::Told(run);
  }
  EXPECT_EQ(run.output.find("mean ink"), std::string::npos) << HostProcess::Told(run);
  EXPECT_TRUE(HostProcess::Files(mRoot / "OUT") == earlier) << "the earlier plates changed\n"
                                                            << HostProcess::Told(run);
  // The render draws the page: its ink gets a plate of its own.
  run = Host({"render", At("die.job"), At("RENDER"), "--resolution", "60"});
  ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
  EXPECT_TRUE(fs::exists(mRoot / "RENDER" / "05-Stanzkontur.tif")) << HostProcess::Told(run);
}

}  // namespace
