// Refusals told with their reason, run as the user runs the host: a placed
// PDF page that `gravure` and `render --rip-placed` do not rip, also deep
// inside a sheet that `repeat` made of a job holding it (`rip` too), names
// the PDF, the placed jobs that hold it and the way out on standard error;
// `colour-book` of a file it cannot open and `contone` whose temporary folder
// is missing or read-only, or that runs out of descriptors, name the file or
// folder and the system's reason there. Every such run exits 1 and leaves
// the earlier output in its folder as it was.
#include "tests/tools/host_process.h"
#include "tests/tools/ink_plane.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HostRefusalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot =
        fs::temp_directory_path() / ("tivane_refusals_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    fs::create_directories(mRoot / "TMP");
  }
  void TearDown() override { fs::remove_all(mRoot); }

  // Runs the host with TMPDIR `tmp` (the test's own TMP when empty); a
  // read-only folder hindrance applies to `tmp`.
  HostProcess::RunResult Host(const std::vector<std::string>& args,
                              const HostProcess::Hindrance& how = {}, fs::path tmp = {}) {
    if (tmp.empty()) tmp = mRoot / "TMP";
    return HostProcess::RunHost(args, how.readOnlyFolder ? tmp : mRoot, mRoot, mRoot / "log.txt",
                                how, {{"TMPDIR", tmp.string()}});
  }
  std::string At(const std::string& name) const { return (mRoot / name).string(); }

  // "die line.pdf", a one-ink die line made by Ghostscript, placed into a
  // copy of a four-ink sample ("die.job"); "S.job" is a sheet of four
  // copies of die.job; "p.job" the sample without the PDF.
  void MakeJobsWithAPlacedPdf() {
    const fs::path ps = mRoot / "die line.ps";
    {
      std::ofstream out(ps);
      out << "%!PS\n<< /PageSize [283 170] >> setpagedevice\n"
             "[/Separation (Stanzform) /DeviceCMYK {dup 0 mul exch dup 1 mul exch dup 0 mul "
             "exch 0 mul}] setcolorspace\n1 setcolor 1 setlinewidth 20 20 243 130 rectstroke\n"
             "showpage\n";
    }
    ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" +
                           At("die line.pdf") + "' '" + ps.string() + "' > /dev/null 2>&1")
                              .c_str()),
              0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"make-sample", At("p.job"), "--paths", "40", "--separations",
                                   "4"},
          {"make-sample", At("die.job"), "--paths", "40", "--separations", "4"},
          {"place", At("die.job"), At("die line.pdf"), "--at", "10,10"},
          {"repeat", At("die.job"), At("S.job"), "--rows", "2", "--columns", "2", "--step",
           "120,120"}}) {
      const HostProcess::RunResult made = Host(args);
      ASSERT_EQ(made.status, 0) << HostProcess::Told(made);
    }
  }

  fs::path mRoot;
};

struct Refusal {
  const char* name;
  // A run that succeeds and fills the output folder first (none when empty).
  std::vector<std::string> earlier;
  std::vector<std::string> args;
  std::string folder;             // the output folder, whose earlier files stay
  std::vector<std::string> told;  // parts of standard error
};

using Run = std::function<HostProcess::RunResult(const std::vector<std::string>&)>;

// Each case: its earlier run (`plain`), then its run (`hindered`), which
// exits 1 with every part of `told` on standard error and leaves the
// earlier files as they were.
void ExpectRefusals(const std::vector<Refusal>& cases, const Run& hindered, const Run& plain) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> before;
    if (!c.earlier.empty()) {
      const HostProcess::RunResult first = plain(c.earlier);
      ASSERT_EQ(first.status, 0) << HostProcess::Told(first);
      before = HostProcess::Files(c.folder);
      ASSERT_FALSE(before.empty());
    }
    const HostProcess::RunResult run = hindered(c.args);
    ASSERT_TRUE(run.harnessError.empty()) << run.harnessError;
    EXPECT_EQ(run.status, 1) << HostProcess::Told(run);
    for (const std::string& part : c.told) {
      EXPECT_NE(run.error.find(part), std::string::npos) << part << "\n" << HostProcess::Told(run);
    }
    if (!c.folder.empty()) {
      EXPECT_TRUE(HostProcess::Files(c.folder) == before) << "the earlier files changed\n"
                                                          << HostProcess::Told(run);
    }
  }
}

// The plate exports rip placed PDF pages as they rip placed jobs, and the
// rip does not draw them: the refusal names the PDF, each placed job it
// lies in, and what to do instead.
TEST_F(HostRefusalsTest, APlacedPdfIsNamedWithThePlacedJobsThatHoldItAndTheWayOut) {
  MakeJobsWithAPlacedPdf();
  const std::string pdf = At("die line.pdf") + ": CANNOT HANDLE PDF FILE";
  const std::string inSheet = "the placed job " + At("die.job") + ": " + pdf;
  // gravure and rip read no previews: the page made a separated TIFF.
  const std::string gs = "gs -dEPSCrop -sDEVICE=tiff32nc -rPPI -o PAGE.tif ";
  const std::string tiff =
      "make it a separated TIFF (" + gs + At("die line.pdf") + " writes its process inks";
  const std::string nested = "place PAGE.tif in " + At("die.job") +
                             " in its stead, map it with map-pictures (map-pictures " +
                             At("die.job") + " OUT) and place or repeat OUT in " + At("die.job") +
                             "'s stead";
  const std::vector<Refusal> cases = {
      {"gravure of the job",
       {"gravure", At("p.job"), At("G")},
       {"gravure", At("die.job"), At("G")},
       At("G"),
       {"the gravure export of " + At("die.job") + " failed: " + pdf,
        "`gravure` cannot rip a PDF page: " + tiff,
        "place PAGE.tif in the job in its stead and map it with map-pictures"}},
      {"render --rip-placed of the job",
       {"render", At("p.job"), At("R"), "--resolution", "60"},
       {"render", At("die.job"), At("R"), "--resolution", "60", "--rip-placed", "1"},
       At("R"),
       {"the render ended after", ": " + pdf,
        "`render --rip-placed` cannot rip a PDF page: " + tiff}},
      {"rip of the sheet",
       {"rip", At("p.job"), At("P"), "--resolution", "60"},
       {"rip", At("S.job"), At("P"), "--resolution", "60"},
       At("P"),
       {"was not ripped (1): " + inSheet, "the rip does not draw placed PDF pages",
        "`rip` cannot rip a PDF page: " + tiff, nested, "no plate of this rip is kept"}},
      {"gravure of the sheet",
       {"gravure", At("p.job"), At("G")},
       {"gravure", At("S.job"), At("G")},
       At("G"),
       {"the gravure export of " + At("S.job") + " failed: " + inSheet,
        "`gravure` cannot rip a PDF page: " + tiff, nested}},
      {"render --rip-placed of the sheet",
       {"render", At("p.job"), At("R"), "--resolution", "60"},
       {"render", At("S.job"), At("R"), "--resolution", "60", "--rip-placed", "1"},
       At("R"),
       {"the render ended after", ": " + inSheet, "; no separation was written",
        "; or, to rip the page, " + tiff, nested}},
  };
  const auto run = [&](const std::vector<std::string>& args) { return Host(args); };
  ExpectRefusals(cases, run, run);
  // The way out works: the render draws the sheet, the placed jobs and the
  // PDF from their previews.
  const HostProcess::RunResult drawn =
      Host({"render", At("S.job"), At("SHEET"), "--resolution", "60"});
  EXPECT_EQ(drawn.status, 0) << HostProcess::Told(drawn);
}

// The ink a plate of a render holds in all (0 when the plate is missing).
long PlateInk(const fs::path& folder, const std::string& ink) {
  long sum = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 7 || name.substr(3) != ink + ".tif") continue;
    for (const std::vector<int>& row : TestSupport::ReadInkPlane(it->path())) {
      for (const int value : row) sum += value;
    }
  }
  return sum;
}

// The arguments of the open-save command a message advises ("(open-save
// JOB OUT --preview PPI --separated)"), OUT and PPI given; empty when it
// advises none.
std::vector<std::string> AdvisedSave(const std::string& message, const std::string& out) {
  const std::string open = "(open-save ";
  const std::size_t from = message.find(open);
  if (from == std::string::npos) return {};
  const std::size_t end = message.find(" OUT --preview PPI --separated)", from);
  if (end == std::string::npos) return {};
  const std::string job = message.substr(from + open.size(), end - from - open.size());
  return {"open-save", job, out, "--preview", "100", "--separated"};
}

// A sheet of placed jobs that hold a PDF page, rendered as a user would:
// the render names each placed job drawn in grey with the way to its own
// plates, and `render --rip-placed`, which refuses the page, names the
// same way; following it (the placed job saved with separated previews and
// repeated in its stead; one level deeper, the job that places the page
// saved first) gives a render that prints the placed jobs' plates, the
// PDF's ink among them.
TEST_F(HostRefusalsTest, TheAdviceForASheetOfPlacedJobsWithAPdfWorks) {
  MakeJobsWithAPlacedPdf();
  const HostProcess::RunResult grey =
      Host({"render", At("S.job"), At("GREY"), "--resolution", "60"});
  ASSERT_EQ(grey.status, 0) << HostProcess::Told(grey);
  const std::string line = "placed picture " + At("die.job") + ": drawn in grey";
  const std::size_t at = grey.output.find(line);
  ASSERT_NE(at, std::string::npos) << HostProcess::Told(grey);
  const std::string said = grey.output.substr(at, grey.output.find('\n', at) - at);
  EXPECT_EQ(said.find("--rip-placed 1"), std::string::npos) << "advice that fails: " << said;
  EXPECT_NE(said.find("it holds the placed PDF " + At("die line.pdf")), std::string::npos) << said;
  const std::vector<std::string> save = AdvisedSave(said, At("die-previews.job"));
  ASSERT_FALSE(save.empty()) << said;
  EXPECT_EQ(save[1], At("die.job"));
  EXPECT_EQ(PlateInk(mRoot / "GREY", "Stanzform"), 0) << "the die line drawn in grey";

  // render --rip-placed refuses the page and names the same way.
  const HostProcess::RunResult ripped =
      Host({"render", At("S.job"), At("RIPPED"), "--resolution", "60", "--rip-placed", "1"});
  EXPECT_EQ(ripped.status, 1) << HostProcess::Told(ripped);
  EXPECT_EQ(AdvisedSave(ripped.error, At("die-previews.job")), save) << HostProcess::Told(ripped);
  EXPECT_NE(ripped.error.find("repeat or place OUT in its stead"), std::string::npos)
      << HostProcess::Told(ripped);

  // Following it.
  for (const std::vector<std::string>& args :
       {save, std::vector<std::string>{"repeat", At("die-previews.job"), At("S2.job"), "--rows",
                                       "2", "--columns", "2", "--step", "120,120"}}) {
    const HostProcess::RunResult run = Host(args);
    ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
  }
  const HostProcess::RunResult drawn =
      Host({"render", At("S2.job"), At("DRAWN"), "--resolution", "60"});
  EXPECT_EQ(drawn.status, 0) << HostProcess::Told(drawn);
  EXPECT_EQ(drawn.output.find("placed picture"), std::string::npos) << HostProcess::Told(drawn);
  EXPECT_GT(PlateInk(mRoot / "DRAWN", "Stanzform"), 0) << "the die line is not on its plate";
  for (const char* ink : {"Cyan", "Magenta"}) {
    EXPECT_GT(PlateInk(mRoot / "DRAWN", ink), PlateInk(mRoot / "GREY", ink)) << ink;
  }

  // One level deeper: a sheet of a job that places die.job. The way starts
  // with die.job, whose previews the saved copy of its holder draws.
  const std::vector<std::string> holder{"make-sample", At("A.job"),     "--paths",
                                        "4",           "--separations", "4"};
  const auto sheet = [&](const std::string& job, const std::string& out) {
    return std::vector<std::string>{"repeat",    At(job), At(out),  "--rows", "1",
                                    "--columns", "2",     "--step", "120,120"};
  };
  for (const std::vector<std::string>& args :
       {holder, {"place", At("A.job"), At("die.job"), "--at", "5,5"}, sheet("A.job", "SA.job")}) {
    const HostProcess::RunResult run = Host(args);
    ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
  }
  const HostProcess::RunResult nested =
      Host({"render", At("SA.job"), At("NESTED"), "--resolution", "40"});
  ASSERT_EQ(nested.status, 0) << HostProcess::Told(nested);
  const std::string then = "and place OUT in its stead in " + At("A.job") +
                           ", then save each job that holds it so, up to " + At("A.job");
  EXPECT_EQ(AdvisedSave(nested.output, At("die-previews.job")), save) << HostProcess::Told(nested);
  EXPECT_NE(nested.output.find(then), std::string::npos) << HostProcess::Told(nested);
  const HostProcess::RunResult nestedRip =
      Host({"render", At("SA.job"), At("NESTED-RIP"), "--resolution", "40", "--rip-placed", "1"});
  EXPECT_EQ(nestedRip.status, 1) << HostProcess::Told(nestedRip);
  EXPECT_EQ(AdvisedSave(nestedRip.error, At("die-previews.job")), save)
      << HostProcess::Told(nestedRip);
  EXPECT_NE(nestedRip.error.find(then), std::string::npos) << HostProcess::Told(nestedRip);
  // Following it: die.job was saved above; the holder made again with that
  // copy, saved with its own previews and repeated.
  std::vector<std::string> remade = holder;
  remade[1] = At("A2.job");
  for (const std::vector<std::string>& args :
       {remade,
        {"place", At("A2.job"), At("die-previews.job"), "--at", "5,5"},
        {"open-save", At("A2.job"), At("A2-previews.job"), "--preview", "100", "--separated"},
        sheet("A2-previews.job", "SA2.job")}) {
    const HostProcess::RunResult run = Host(args);
    ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
  }
  const HostProcess::RunResult nestedDrawn =
      Host({"render", At("SA2.job"), At("NESTED-DRAWN"), "--resolution", "40"});
  EXPECT_EQ(nestedDrawn.status, 0) << HostProcess::Told(nestedDrawn);
  EXPECT_EQ(nestedDrawn.output.find("placed picture"), std::string::npos)
      << HostProcess::Told(nestedDrawn);
  EXPECT_EQ(PlateInk(mRoot / "NESTED", "Stanzform"), 0);
  EXPECT_GT(PlateInk(mRoot / "NESTED-DRAWN", "Stanzform"), 0) << "the die line is not on its plate";
}

// Files that do not open, and temporary folders that cannot be used, are
// named with the system's words.
TEST_F(HostRefusalsTest, FilesAndFoldersThatFailAreNamedWithTheSystemsReason) {
  const HostProcess::RunResult made =
      Host({"make-sample", At("m.job"), "--paths", "8", "--mapped", "4"});
  ASSERT_EQ(made.status, 0) << HostProcess::Told(made);
  std::ofstream(mRoot / "note.txt") << "a line of text\n";
  const std::vector<std::string> contone{"contone", At("m.job"), At("C")};
  const std::string noImage = At("m.job") + ": the job did not open cleanly";
  struct Case {
    Refusal refusal;
    HostProcess::Hindrance how;
    fs::path tmp;  // TMPDIR, the test's own when empty
  };
  HostProcess::Hindrance readOnly;
  readOnly.readOnlyFolder = true;
  HostProcess::Hindrance descriptors;
  descriptors.openFiles = 8;
  const Case cases[] = {
      {{"colour-book of a missing file",
        {},
        {"colour-book", At("missing.cbk")},
        "",
        {"cannot open " + At("missing.cbk") + ": No such file or directory"}},
       {},
       {}},
      {{"colour-book below a file",
        {},
        {"colour-book", At("note.txt/book.cbk")},
        "",
        {"cannot open " + At("note.txt/book.cbk") + ": Not a directory"}},
       {},
       {}},
      {{"contone with its temporary folder missing",
        contone,
        contone,
        At("C"),
        {"CANNOT CREATE TEMPORARY CT FILE: a temporary contone file in " + At("missing") +
             ": No such file or directory",
         noImage}},
       {},
       mRoot / "missing"},
      {{"contone with a read-only temporary folder",
        contone,
        contone,
        At("C"),
        {"a temporary contone file in " + At("TMP") + ": Read-only file system", noImage}},
       readOnly,
       {}},
      {{"contone out of descriptors",
        contone,
        contone,
        At("C"),
        {"PICTURE m-mapped.tif CANNOT BE OPENED: " + At("m-mapped.tif") + ": Too many open files",
         noImage}},
       descriptors,
       {}},
  };
  for (const Case& c : cases) {
    ExpectRefusals(
        {c.refusal}, [&](const std::vector<std::string>& args) { return Host(args, c.how, c.tmp); },
        [&](const std::vector<std::string>& args) { return Host(args); });
  }
}

// A file the user may not read, or that the process has no descriptor
// left to open, is named on standard error with the system's words by the
// commands that read it (the preload library refuses it, also for root);
// `layout` keeps its own line for a first file it cannot open and adds the
// reason, and names a later file it leaves out.
TEST_F(HostRefusalsTest, AFileThatMayNotBeReadIsNamedWithTheSystemsReason) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"make-sample", At("m.job"), "--paths", "8", "--mapped", "4"},
        {"make-sample", At("p.job"), "--paths", "8"},
        {"make-sample", At("noread.job"), "--paths", "8"}}) {
    const HostProcess::RunResult made = Host(args);
    ASSERT_EQ(made.status, 0) << HostProcess::Told(made);
  }
  fs::create_directories(mRoot / "L");
  const std::string picture = At("m-mapped.tif");
  const std::string job = At("noread.job");
  const std::string denied = std::strerror(EACCES);
  const std::vector<std::string> layout{"layout",     "new", At("L/l.job"),
                                        "--generate", "1,2", "--files"};
  const auto with = [](std::vector<std::string> args, const std::string& last) {
    args.push_back(last);
    return args;
  };
  struct Case {
    Refusal refusal;
    fs::path refused;
    int error;
  };
  const Case cases[] = {
      {{"pixels of a picture the user may not read",
        {},
        {"pixels", picture},
        "",
        {"cannot open " + picture + ": " + denied}},
       picture,
       EACCES},
      {{"pixels without a descriptor left",
        {},
        {"pixels", picture, "--mode", "0"},
        "",
        {"cannot open " + picture + ": " + std::strerror(EMFILE)}},
       picture,
       EMFILE},
      {{"header of a job the user may not read",
        {},
        {"header", job},
        "",
        {"header of " + job + " (result -54): " + denied}},
       job,
       EACCES},
      {{"outline of a job the user may not read",
        {},
        {"outline", job},
        "",
        {"cannot open " + job + ": " + denied}},
       job,
       EACCES},
      {{"layout whose first file the user may not read",
        with(layout, At("p.job") + "," + At("p.job")),
        with(layout, job + "," + At("p.job")),
        At("L"),
        {"COULD NOT FIND OR OPEN FILE " + job + ": " + denied}},
       job,
       EACCES},
  };
  for (const Case& c : cases) {
    HostProcess::Hindrance how;
    how.refusedFile = c.refused;
    how.refusedError = c.error;
    ExpectRefusals(
        {c.refusal}, [&](const std::vector<std::string>& args) { return Host(args, how); },
        [&](const std::vector<std::string>& args) { return Host(args); });
  }
  // A later file left out: the layout places the rest and names it.
  HostProcess::Hindrance how;
  how.refusedFile = job;
  how.refusedError = EACCES;
  const HostProcess::RunResult run = Host(with(layout, At("p.job") + "," + job), how);
  EXPECT_EQ(run.status, 0) << HostProcess::Told(run);
  EXPECT_NE(run.error.find("warning: cannot open " + job + ": " + denied), std::string::npos)
      << HostProcess::Told(run);
  EXPECT_NE(run.output.find(", 1 placed, "), std::string::npos) << HostProcess::Told(run);
}

}  // namespace
