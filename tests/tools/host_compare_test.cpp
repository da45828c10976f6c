// The compare command run as the user runs it, in a process of its own: its
// difference TIFFs go in place together when it ends, and the difference job
// shows them as they are then (named by their place, with their own size and
// resolution), in a new folder and over an earlier comparison's files of the
// same names, named relatively or absolutely. Jobs without a separation in
// common are compared and reported like any others.
#include "tools/host_jobs.h"

#include "tests/tools/host_jobs_fixture.h"
#include "tests/tools/host_process.h"
#include "tests/tools/job_texts.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_queries.h>

#include <objectdb/object.h>
#include <objectdb/units.h>
#include <sysio/filref.h>
#include <syslib/text.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One placed picture of a difference job.
struct Shown {
  std::string file;  // the picture's file, as the job names it
  int height = 0;    // the picture's size (job units)
  int width = 0;
  double resolution = 0;              // pixels per inch
  QorSys::tn_rectangle<int> frame{};  // the rectangle painted with it
};

// What a difference job holds: its placed pictures and its texts (UTF-8,
// a line break kept as a carriage return).
struct DifferenceJob {
  std::vector<Shown> pictures;
  std::vector<std::string> texts;
  int others = 0;  // any other object
};

DifferenceJob Contents(const jobstr* job) {
  DifferenceJob contents;
  TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
    if (object->isLayer()) return;
    if (const QorDB::Text* text = object->asText()) {
      contents.texts.push_back(QorSys::platformCStringToUtf8(StreamCharacters(*text)));
    } else if (object->isPath() && paifla(job, object->getPaint()) == kPaintPlaced) {
      Shown shown;
      const int picture = paipicget(job, object->getPaint());
      if (const QorSys::filref* ref = picfilref(job, picture)) {
        shown.file = ref->getFullPathAsUtf8();
      }
      picsiz(job, picture, 1.0, &shown.height, &shown.width);
      int numerator = 0, denominator = 0;
      picres(job, picture, &numerator, &denominator);
      if (denominator > 0) shown.resolution = static_cast<double>(numerator) / denominator;
      shown.frame = object->getBoundingBox();
      contents.pictures.push_back(shown);
    } else {
      ++contents.others;
    }
  });
  return contents;
}

// A TIFF as libtiff reads it: its size (its pixels over its resolution, in
// job units) and its resolution; all 0 when it cannot be read.
struct TiffFacts {
  int height = 0;
  int width = 0;
  double resolution = 0;
};

TiffFacts ReadTiffFacts(const fs::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return {};
  uint32_t width = 0, length = 0;
  float x = 0, y = 0;
  uint16_t unit = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x);
  TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFClose(tiff);
  if (unit != RESUNIT_INCH || x <= 0 || y <= 0) return {};
  const double inch = QorDB::getppi();
  return {static_cast<int>(std::lround(length / y * inch)),
          static_cast<int>(std::lround(width / x * inch)), x};
}

// The difference TIFFs in a folder, by name.
std::vector<std::string> TiffsIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".tif") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The separation name in a difference TIFF's name "NN-NAME-dif.tif".
std::string SeparationOf(const std::string& tiff) {
  return tiff.substr(3, tiff.size() - 3 - std::string("-dif.tif").size());
}

// The caption the difference job gives the pair of that separation.
std::string Caption(const std::string& separation, const std::string& first,
                    const std::string& second) {
  return "Separation \"" + separation + "\" of job " + first + "\r" +
         "compared with separation \"" + separation + "\" of job " + second;
}

class HostCompareTest : public HostJobsTest {
 protected:
  void SetUp() override {
    HostJobsTest::SetUp();
    mStarted = fs::current_path();
    // Relative names are taken from the test's folder.
    fs::current_path(mFolder);
  }
  void TearDown() override {
    fs::current_path(mStarted);
    HostJobsTest::TearDown();
  }

  HostProcess::RunResult Host(const std::vector<std::string>& args) {
    return HostProcess::RunHost(args, mFolder, mFolder, mFolder / "host.log", {});
  }
  void HostOk(const std::vector<std::string>& args) {
    const HostProcess::RunResult run = Host(args);
    ASSERT_EQ(run.harnessError, "");
    ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
  }
  // The saved difference job, opened (closed by TearDown).
  static DifferenceJob OpenDifferenceJob(const fs::path& file) {
    jobstr* job = jobnew(false);
    EXPECT_EQ(TivaneHost::OpenJobFile(job, file), 0) << file;
    return Contents(job);
  }

  fs::path mStarted;
};

// The difference job shows the TIFFs that the command leaves: one picture
// rectangle and one caption per pair, each picture the committed file of its
// pair with that file's size and resolution. The earlier comparison, of the
// first job with a copy of the second cut to half its border, at a quarter
// of the resolution, leaves files of the same names that are half as large:
// a difference job that placed them would frame them at their size.
TEST_F(HostCompareTest, DifferenceJobShowsTheTiffsTheCommandLeaves) {
  HostOk({"make-sample", "s.job", "--paths", "6"});
  HostOk({"make-sample", "s2.job", "--paths", "3"});
  int halfHeight = 0;
  {
    jobstr* half = jobnew(false);
    ASSERT_EQ(TivaneHost::OpenJobFile(half, "s2.job"), 0);
    QorSys::tn_rectangle<int> border{};
    borrec(half, border);
    border.bottom = border.top + (border.bottom - border.top) / 2;
    border.right = border.left + (border.right - border.left) / 2;
    halfHeight = border.bottom - border.top;
    bormod(half, border);
    ASSERT_EQ(TivaneHost::SaveJobFile(half, mFolder / "half.job", 0), 0);
  }
  struct Case {
    const char* what;
    bool absolute;
    bool earlier;
  };
  const Case cases[] = {
      {"a new folder named relatively", false, false},
      {"a new folder named absolutely", true, false},
      {"over an earlier comparison, named relatively", false, true},
      {"over an earlier comparison, named absolutely", true, true},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "OUT" + std::to_string(++run);
    const fs::path folder = mFolder / name;
    const std::string given = c.absolute ? folder.string() : name;
    if (c.earlier) {
      // Every pair keeps its file: twelve TIFFs, six of which the new
      // comparison replaces and six it deletes.
      HostOk({"compare", "s.job", "half.job", given, "--resolution", "10", "--keep-matching"});
      ASSERT_EQ(TiffsIn(folder).size(), 12U);
      const TiffFacts earlier = ReadTiffFacts(folder / "01-Cyan-dif.tif");
      ASSERT_NEAR(earlier.resolution, 10, 0.01);
      ASSERT_NEAR(earlier.height, halfHeight, QorDB::getppi() / 10);
    }
    const HostProcess::RunResult compared =
        Host({"compare", "s.job", "s2.job", given, "--resolution", "40"});
    ASSERT_EQ(compared.status, 0) << HostProcess::Told(compared);
    const std::vector<std::string> tiffs = TiffsIn(folder);
    // The six separations the two samples paint differently.
    ASSERT_EQ(tiffs, (std::vector<std::string>{"01-Cyan-dif.tif", "02-Magenta-dif.tif",
                                               "03-Yellow-dif.tif", "04-Black-dif.tif",
                                               "05-Spot 1-dif.tif", "06-Spot 2-dif.tif"}))
        << compared.log;
    const DifferenceJob job = OpenDifferenceJob(folder / "s2_dif.job");
    EXPECT_EQ(job.others, 0);
    ASSERT_EQ(job.pictures.size(), tiffs.size());
    // The job's caption and one caption per pair.
    ASSERT_EQ(job.texts.size(), tiffs.size() + 1);
    EXPECT_EQ(job.texts[0].rfind("s2_dif\r", 0), 0U) << job.texts[0];
    for (std::size_t i = 0; i < tiffs.size(); ++i) {
      SCOPED_TRACE(tiffs[i]);
      const Shown& shown = job.pictures[i];
      const fs::path committed = folder / tiffs[i];
      EXPECT_EQ(shown.file, committed.string());
      const TiffFacts tiff = ReadTiffFacts(committed);
      ASSERT_GT(tiff.height, 0);
      EXPECT_NEAR(shown.resolution, tiff.resolution, 0.01);
      EXPECT_NEAR(shown.height, tiff.height, 2);
      EXPECT_NEAR(shown.width, tiff.width, 2);
      EXPECT_NEAR(shown.frame.bottom - shown.frame.top, tiff.height, 2);
      EXPECT_NEAR(shown.frame.right - shown.frame.left, tiff.width, 2);
      EXPECT_EQ(job.texts[i + 1], Caption(SeparationOf(tiffs[i]), "s", "s2"));
    }
    if (c.absolute) {
      for (const std::string& tiff : tiffs) {
        EXPECT_NE(compared.output.find("wrote " + (folder / tiff).string() + "\n"),
                  std::string::npos)
            << tiff;
      }
    }
  }
}

// Two fixture jobs: a one-ink job ("Linework", a one-bit TIFF traced by the
// host; made with ImageMagick: convert -size 400x200 xc:white -fill black
// -draw "rectangle 40,20 160,80" -draw "circle 300,100 340,140" -density 100
// -units PixelsPerInch -monochrome -compress Group4) against the sample job of twelve
// separations, which shares none of them, and the sample job against a job
// of the four process inks. Each comparison ends with 0, reports every pair
// it could not compare and leaves a TIFF and a picture per pair that
// differs.
TEST_F(HostCompareTest, JobsWithoutACommonSeparationAreCompared) {
  const std::string sample = TIVANE_SOURCE_DIR "/tools/samples/sample.job";
  HostOk({"vectorise", TIVANE_SOURCE_DIR "/tests/tools/data/linework.tif", "linework.job"});
  HostOk({"make-sample", "four.job", "--paths", "3", "--separations", "4"});
  std::vector<std::string> spots;
  for (int spot = 1; spot <= 8; ++spot) {
    spots.push_back("Found no corresponding separation for Spot " + std::to_string(spot) + ".");
  }
  struct Case {
    const char* what;
    std::string first;
    std::string second;
    std::vector<std::string> notFound;  // the pair messages, in order
    const char* ending;
    std::vector<std::string> tiffs;
  };
  const Case cases[] = {
      {"one ink against twelve",
       "linework.job",
       sample,
       {"Found no corresponding separation for Linework."},
       "Found no matching separations.",
       {}},
      {"twelve inks against four",
       sample,
       "four.job",
       spots,
       "Found no matching separations.",
       {"01-Cyan-dif.tif", "02-Magenta-dif.tif", "03-Yellow-dif.tif", "04-Black-dif.tif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = mFolder / ("OUT-" + fs::path(c.first).stem().string());
    const HostProcess::RunResult compared =
        Host({"compare", c.first, c.second, folder.string(), "--resolution", "20"});
    ASSERT_EQ(compared.status, 0) << HostProcess::Told(compared);
    // The messages in the order shown, the ending after every pair.
    std::size_t at = 0;
    for (const std::string& text : c.notFound) {
      const std::size_t found = compared.output.find(text, at);
      ASSERT_NE(found, std::string::npos) << text << "\n" << compared.log;
      at = found + text.size();
    }
    EXPECT_NE(compared.output.find(c.ending, at), std::string::npos) << compared.log;
    EXPECT_EQ(compared.error, "");
    EXPECT_EQ(TiffsIn(folder), c.tiffs);
    const std::string second = fs::path(c.second).stem().string();
    const DifferenceJob job = OpenDifferenceJob(folder / (second + "_dif.job"));
    EXPECT_EQ(job.pictures.size(), c.tiffs.size());
    ASSERT_EQ(job.texts.size(), c.tiffs.size() + 1);
    for (std::size_t i = 0; i < c.tiffs.size() && i < job.pictures.size(); ++i) {
      EXPECT_EQ(job.pictures[i].file, (folder / c.tiffs[i]).string());
      EXPECT_EQ(job.texts[i + 1],
                Caption(SeparationOf(c.tiffs[i]), fs::path(c.first).stem().string(), second));
    }
  }
}

}  // namespace
