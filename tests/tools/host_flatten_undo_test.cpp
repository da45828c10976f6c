// `flatten --undo` through the host, as a user runs it on a label job: the
// flattening deletes every object and every member of every compound, text
// sequence and group it walks through; the undo must give all of them back.
// The job holds transparent paths with overprinting strokes (compounds of an
// outline and a hole), a traced ring (a compound with a hole), the
// registration-marks group (groups of paths and compounds), and the demo's
// artwork: a compound with a hole and a group holding a group and a text on
// a path. Its `tree` and its plates after the undo, saved and read back, and
// once more saved and read back, equal those of the job before.
#include "tests/tools/host_jobs_fixture.h"
#include "tests/tools/host_process.h"
#include "tests/tools/ink_plane.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A one-bit TIFF of 100 by 100 pixels at 100 ppi: a black square ring, the
// shape a tracing turns into a compound with a hole.
void WriteRing(const fs::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  constexpr uint32_t kSide = 100;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kSide);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 100.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 100.0);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint8_t> row((kSide + 7) / 8);
  for (uint32_t y = 0; y < kSide; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (uint32_t x = 0; x < kSide; ++x) {
      const bool inOuter = x >= 10 && x < 90 && y >= 10 && y < 90;
      const bool inHole = x >= 35 && x < 65 && y >= 35 && y < 65;
      if (inOuter && !inHole) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
  }
  TIFFClose(tiff);
}

class HostFlattenUndoTest : public HostJobsTest {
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

  // Runs the host; its log, when it ends with 0.
  std::string Host(const std::vector<std::string>& args) {
    const HostProcess::RunResult run =
        HostProcess::RunHost(args, mFolder, mFolder, mFolder / "host.log", {});
    EXPECT_EQ(run.harnessError, "");
    EXPECT_EQ(run.status, 0) << HostProcess::Told(run) << "\n" << run.log;
    return run.log;
  }

  // The objects `tree` prints for a job file (what follows its title line).
  std::vector<std::string> Tree(const std::string& job) {
    const std::string log = Host({"tree", job});
    const std::size_t title = log.find("tree of ");
    EXPECT_NE(title, std::string::npos) << log;
    std::vector<std::string> lines;
    std::size_t at = log.find('\n', title);
    while (at != std::string::npos && at + 1 < log.size()) {
      const std::size_t end = log.find('\n', at + 1);
      lines.push_back(log.substr(at + 1, end - at - 1));
      at = end;
    }
    return lines;
  }

  // The plates a render of the job writes, by file name.
  std::map<std::string, TestSupport::InkPlane> Plates(const std::string& job,
                                                      const std::string& folder) {
    fs::create_directories(mFolder / folder);
    Host({"render", job, folder, "--resolution", "50", "--no-preview"});
    std::map<std::string, TestSupport::InkPlane> plates;
    for (const auto& entry : fs::directory_iterator(mFolder / folder)) {
      if (entry.path().extension() == ".tif") {
        plates[entry.path().filename().string()] = TestSupport::ReadInkPlane(entry.path());
      }
    }
    return plates;
  }

  static int Count(const std::vector<std::string>& lines, const std::string& what) {
    int count = 0;
    for (const std::string& line : lines) count += line.find(what) != std::string::npos;
    return count;
  }

  fs::path mStarted;
};

TEST_F(HostFlattenUndoTest, UndoingTheFlatteningGivesBackEveryCompoundGroupAndText) {
  WriteRing("ring.tif");
  Host({"make-sample", "sample.job", "--paths", "6", "--separations", "4", "--paint",
        "transparent"});
  Host({"stroke", "sample.job", "stroked.job", "--width", "500"});
  Host({"vectorise", "ring.tif", "traced.job", "--into", "stroked.job"});
  // The marks without their text line, which tells the file's name and time.
  Host({"marks", "traced.job", "marks.job", "--no-text"});
  Host({"demo", "demo.job"});
  Host({"paste", "marks.job", "demo.job", "label.job"});

  const std::vector<std::string> before = Tree("label.job");
  ASSERT_EQ(Count(before, "creator 0x1050100"), 6) << "six strokes";
  ASSERT_GE(Count(before, "compound"), 6 + 1 + 4 + 1) << "strokes, ring, marks, demo";
  ASSERT_EQ(Count(before, "top sequence"), 1);
  ASSERT_EQ(Count(before, "text \"on a path\""), 1);
  ASSERT_GE(Count(before, "    group"), 5) << "the four targets and the demo's inner group";
  const auto platesBefore = Plates("label.job", "before");
  ASSERT_EQ(platesBefore.size(), 4u);

  const std::string log = Host({"flatten", "label.job", "undone.job", "--undo"});
  ASSERT_NE(log.find("flatten at "), std::string::npos) << log;
  ASSERT_NE(log.find("undo: the job is as it was opened"), std::string::npos) << log;
  // The saved job was read back by `tree`; then once more saved and read.
  Host({"open-save", "undone.job", "resaved.job"});
  for (const char* job : {"undone.job", "resaved.job"}) {
    SCOPED_TRACE(job);
    EXPECT_EQ(Tree(job), before);
    const auto plates = Plates(job, std::string(job) + "-plates");
    ASSERT_EQ(plates.size(), platesBefore.size());
    for (const auto& [name, plane] : platesBefore) {
      ASSERT_TRUE(plates.count(name)) << name;
      EXPECT_TRUE(plates.at(name) == plane) << name << " differs";
    }
  }
  // The flattening itself changed the job: the comparison is not empty.
  Host({"flatten", "label.job", "flattened.job"});
  EXPECT_NE(Tree("flattened.job"), before);
}

}  // namespace
