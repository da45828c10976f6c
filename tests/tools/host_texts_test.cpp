// Texts as the user meets them through the host: plates named after inks
// with letters beyond ASCII, the ink coverage report read as UTF-8, a text
// database in UTF-8 without a byte-order mark filled into a job, and the
// messages about a TIFF without a resolution tag, which name the file the
// user placed and never a temporary copy.
#include "tools/host_jobs.h"

#include "tests/support/test_fonts.h"
#include "tests/tools/host_jobs_fixture.h"
#include "tests/tools/host_process.h"

#include <kernel/job/jobstr.h>
#include <kernel/separation/separation_list.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kGreen = "Gr\xC3\xBCn 354";                           // Grün 354
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC";  // 日本 €

class HostTextsTest : public HostJobsTest {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    HostJobsTest::SetUp();
  }

  HostProcess::RunResult Host(const std::vector<std::string>& args) {
    return HostProcess::RunHost(args, mFolder, mFolder, mFolder / "host.log", {});
  }

  // A sample job of `paths` rectangles in six separations, the fifth named
  // "Grün 354" and the sixth "日本 €".
  fs::path InkJob(const std::string& name, int paths) {
    const fs::path made = mFolder / ("made-" + name);
    TivaneHost::SampleJobOptions options;
    options.separations = 6;
    options.paths = paths;
    options.layers = 1;
    std::ostringstream log;
    EXPECT_EQ(TivaneHost::RunMakeSample(made, options, log), 0) << log.str();
    jobstr* job = jobnew(false);
    EXPECT_EQ(TivaneHost::OpenJobFile(job, made), 0);
    SetSeparationNameUTF8(job, 4, kGreen);
    SetSeparationNameUTF8(job, 5, kJapanese);
    const fs::path file = mFolder / name;
    EXPECT_EQ(TivaneHost::SaveJobFile(job, file, 0), 0);
    jobClose(job);
    return file;
  }

  // The names of the files in `folder`.
  static std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

// The exit status of a shell command, its output thrown away.
int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Whether iconv reads the file as UTF-8 without a complaint.
bool IconvReadsUtf8(const fs::path& file) {
  return Shell("iconv -f UTF-8 -t UTF-8 " + Quoted(file)) == 0;
}

// Every command that writes a file per plate names it after its ink in
// UTF-8, the letters as they are: "05-Grün 354.tif", never "05-Gr__n 354.tif".
TEST_F(HostTextsTest, PlateFilesKeepTheLettersOfTheirInks) {
  const fs::path job = InkJob("inks.job", 12);
  const fs::path fewer = InkJob("fewer.job", 6);
  const fs::path previewed = mFolder / "previewed.job";
  const HostProcess::RunResult saved =
      Host({"open-save", job.string(), previewed.string(), "--preview", "20", "--separated"});
  ASSERT_EQ(saved.status, 0) << HostProcess::Told(saved);
  struct Case {
    const char* command;
    std::vector<std::string> args;  // after the command; OUT is the folder
    std::string green;              // the file of Grün 354
    std::string japanese;           // the file of 日本 €, or "" when not checked
  };
  const Case cases[] = {
      {"render",
       {job.string(), "OUT", "--resolution", "10", "--no-preview"},
       "05-" + kGreen + ".tif",
       "06-" + kJapanese + ".tif"},
      {"rip",
       {job.string(), "OUT", "--resolution", "10"},
       "05-" + kGreen + ".tif",
       "06-" + kJapanese + ".tif"},
      {"gravure",
       {job.string(), "OUT", "--resolution", "10"},
       "05-" + kGreen + ".tif",
       "06-" + kJapanese + ".tif"},
      {"previews",
       {previewed.string(), "OUT"},
       "05-" + kGreen + ".tif",
       "06-" + kJapanese + ".tif"},
      {"compare",
       {job.string(), fewer.string(), "OUT", "--resolution", "10"},
       kGreen + "-dif.tif",
       kJapanese + "-dif.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const fs::path out = mFolder / (std::string("out-") + c.command);
    fs::create_directories(out);
    std::vector<std::string> args{c.command};
    for (const std::string& arg : c.args) args.push_back(arg == "OUT" ? out.string() : arg);
    const HostProcess::RunResult run = Host(args);
    ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
    const std::set<std::string> names = Names(out);
    std::string listed;
    for (const std::string& name : names) listed += name + "\n";
    const auto holds = [&names](const std::string& ending) {
      for (const std::string& name : names) {
        if (name.ends_with(ending) && (name.size() == ending.size() || name[2] == '-')) return true;
      }
      return false;
    };
    EXPECT_TRUE(holds(c.green)) << listed;
    EXPECT_TRUE(holds(c.japanese)) << listed;
    EXPECT_EQ(listed.find("__"), std::string::npos) << listed;
  }
}

// The text report of inkcov is UTF-8 from end to end: iconv reads it, and
// the ink names stand in it as they do in every other output, those beyond
// Windows-1252 too.
TEST_F(HostTextsTest, TheInkCoverageReportIsUtf8) {
  const fs::path job = InkJob("inks.job", 12);
  const HostProcess::RunResult run = Host({"inkcov", job.string(), "--resolution", "10"});
  ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
  const fs::path report = mFolder / "report.txt";
  std::ofstream(report, std::ios::binary) << run.output;
  EXPECT_TRUE(IconvReadsUtf8(report)) << run.output;
  // Every ink stands in it whole, as `header` names it: a plain name,
  // "Grün 354" and "日本 €", whose letters are beyond Windows-1252.
  const HostProcess::RunResult header = Host({"header", job.string()});
  ASSERT_EQ(header.status, 0) << HostProcess::Told(header);
  for (const std::string& name : {std::string("Cyan"), kGreen, kJapanese}) {
    SCOPED_TRACE(name);
    EXPECT_NE(header.output.find(", " + name + ", usage"), std::string::npos) << header.output;
    EXPECT_NE(run.output.find("\n" + name + "\t"), std::string::npos) << run.output;
  }
  EXPECT_EQ(run.output.find("Gr\xFCn"), std::string::npos);
  EXPECT_EQ(run.output.find('?'), std::string::npos) << run.output;
}

// A text database without a byte-order mark is UTF-8 when it is UTF-8 and
// Windows-1252 otherwise, and fill says which it took. Either way the job's
// text holds the Windows-1252 bytes of "Brasserie Müller"; a Polish name in
// UTF-8 is refused for its "Ł", which no Windows-1252 text holds.
TEST_F(HostTextsTest, FillReadsADatabaseWithoutAMarkAsUtf8WhenItIs) {
  const fs::path job = mFolder / "parameters.job";
  TivaneHost::SampleJobOptions options;
  options.paths = 0;
  options.parameters = true;
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunMakeSample(job, options, log), 0) << log.str();
  const std::string header = "Customer;Product;Height;Width\n";
  const std::string record = ";Jam;30 mm;70 mm\n";
  struct Case {
    const char* what;
    std::string database;
    const char* encoding;
    const char* refusal;  // what a refused record names, else null
  };
  const Case cases[] = {
      {"UTF-8", header + "Brasserie M\xC3\xBCller" + record, "encoding: UTF-8 (no byte-order mark)",
       nullptr},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + header + "Brasserie M\xC3\xBCller" + record,
       "encoding: UTF-8 (byte-order mark)", nullptr},
      {"Windows-1252", header + "Brasserie M\xFCller" + record, "encoding: Windows-1252", nullptr},
      {"Polish in UTF-8", header + "\xC5\x81\xC3\xB3\x64\xC5\xBA" + record,
       "encoding: UTF-8 (no byte-order mark)", "U+0141"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path database = mFolder / "records.txt";
    std::ofstream(database, std::ios::binary | std::ios::trunc) << c.database;
    const fs::path out = mFolder / "filled.job";
    fs::remove(out);
    const HostProcess::RunResult run =
        Host({"fill", job.string(), database.string(), "0", out.string()});
    EXPECT_NE(run.output.find(c.encoding), std::string::npos) << run.output;
    if (c.refusal) {
      EXPECT_EQ(run.status, 1) << HostProcess::Told(run);
      EXPECT_NE(run.log.find(std::string("it holds ") + c.refusal), std::string::npos) << run.log;
      EXPECT_EQ(run.log.find("U+0081"), std::string::npos) << run.log;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
    EXPECT_NE(run.output.find("= \"Brasserie M\xC3\xBCller\"\n"), std::string::npos) << run.output;
    // The saved text, as tree prints it (its Windows-1252 bytes in UTF-8).
    const HostProcess::RunResult tree = Host({"tree", out.string()});
    ASSERT_EQ(tree.status, 0) << HostProcess::Told(tree);
    EXPECT_NE(tree.output.find("text \"Customer: Brasserie M\xC3\xBCller.\""), std::string::npos)
        << tree.output;
  }
  // A database that cannot be read is named with the system's reason.
  const HostProcess::RunResult missing =
      Host({"fill", job.string(), (mFolder / "missing.txt").string(), "0",
            (mFolder / "x.job").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.error.find("cannot read " + (mFolder / "missing.txt").string() +
                               ": No such file or directory"),
            std::string::npos)
      << HostProcess::Told(missing);
}

// A DOS EPS file: header, PostScript, then its TIFF preview.
std::string DosEps(const std::string& postscript, const std::string& tiff) {
  std::string out = "\xC5\xD0\xD3\xC6";
  const auto put = [&out](uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const uint32_t start = 30;
  put(start);
  put(static_cast<uint32_t>(postscript.size()));
  put(0);
  put(0);
  put(start + static_cast<uint32_t>(postscript.size()));
  put(static_cast<uint32_t>(tiff.size()));
  out += "\xFF\xFF";
  return out + postscript + tiff;
}

// A TIFF without a resolution tag: its "MISSING RESOLUTION TAG" names it
// when it is placed and whenever the job opens. The same TIFF as the preview
// of a DOS EPS file says nothing: the preview is drawn at the EPS's size,
// and its temporary copy is no file of the user's.
TEST_F(HostTextsTest, AMissingResolutionTagIsToldOnlyForAPlacedTiff) {
  // The TIFF by libtiff's ppm2tiff, which writes no resolution unless asked;
  // tiffinfo confirms it.
  const fs::path ppm = mFolder / "grey.pgm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P5\n6 4\n255\n";
    for (int i = 0; i < 24; ++i) out.put(static_cast<char>(i * 10));
  }
  const fs::path tiff = mFolder / "plain.tif";
  ASSERT_EQ(Shell("ppm2tiff " + Quoted(ppm) + " " + Quoted(tiff)), 0);
  ASSERT_NE(Shell("tiffinfo " + Quoted(tiff) + " | grep -q Resolution"), 0);
  std::ifstream in(tiff, std::ios::binary);
  const std::string tiffBytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  ASSERT_GT(tiffBytes.size(), 24U);
  const fs::path eps = mFolder / "preview.eps";
  std::ofstream(eps, std::ios::binary)
      << DosEps("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 12 8\n%%EndComments\n", tiffBytes);

  TivaneHost::SampleJobOptions options;
  options.paths = 1;
  std::ostringstream log;
  const std::string tag = "MISSING RESOLUTION TAG";
  struct Case {
    const char* what;
    fs::path picture;
    std::string told;  // the message, or "" for none
  };
  const Case cases[] = {
      {"a plain TIFF", tiff, tag + ": plain.tif"},
      {"the preview of a DOS EPS", eps, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path job = mFolder / "placed.job";
    ASSERT_EQ(TivaneHost::RunMakeSample(job, options, log), 0) << log.str();
    const HostProcess::RunResult placed = Host({"place", job.string(), c.picture.string()});
    ASSERT_EQ(placed.status, 0) << HostProcess::Told(placed);
    const HostProcess::RunResult opened =
        Host({"open-save", job.string(), (mFolder / "again.job").string()});
    ASSERT_EQ(opened.status, 0) << HostProcess::Told(opened);
    for (const HostProcess::RunResult* run : {&placed, &opened}) {
      EXPECT_EQ(run->log.find("preview-"), std::string::npos) << run->log;
      if (c.told.empty()) {
        EXPECT_EQ(run->log.find(tag), std::string::npos) << run->log;
      } else {
        EXPECT_NE(run->log.find(c.told + "\n"), std::string::npos) << run->log;
      }
    }
  }
}

}  // namespace
