// Edits keep what they are not for, run through the host as a user runs
// them: a colour conversion, a paste (the stroked job into another and
// another into it), mapping the pictures, bleeding them, a new screen and a
// move, each on a stroked job with crop marks and a stroked placed picture.
// Before and after, the table compares the number of stroke creators, what
// `select strokes` selects, the strokes' operators (`stroke-info`), the
// registration paint of the marks (100 % on every separation of the job,
// read back through `blend`), the inks the marks' text line names, and the
// plates outside what the command changes.
#include "tests/support/grey_tiff.h"
#include "tests/tools/host_process.h"
#include "tests/tools/ink_plane.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using TestSupport::InkPlane;
using Plates = std::map<std::string, InkPlane>;

const fs::path kProfiles = "/usr/share/color/icc/ghostscript";

// The plates are rendered at 50 pixels per inch: a pixel is 0.508 mm.
constexpr int kRenderPpi = 50;
constexpr double kMillimetresPerPixel = 25.4 / kRenderPpi;

// How the plates after the command compare with those before it.
enum class PlatesKept {
  kAll,             // every plate, pixel for pixel
  kSpotPlates,      // the plates of the inks the command does not convert
  kMoved,           // every plate, moved by the command's offset
  kOutsidePicture,  // every plate outside the picture, bled and stroked
  kOutsideOther,    // the plates of INTO wherever the pasted job has no ink
};

struct EditRow {
  const char* name;
  std::vector<std::string> command;  // IN, OUT and OTHER stand for files
  PlatesKept plates;
  // A paste of IN and OTHER (either way): the counts after are those of
  // both jobs together.
  bool pastesOther = false;
};

// The placed picture: 72 x 72 pixels at 72 ppi (25.4 mm) placed 100 mm from
// the border's corner, bled by 3 mm in the bleed row.
constexpr double kPictureAt = 100.0;
constexpr double kPictureSide = 25.4;
constexpr double kBleed = 3.0;
// The move of the transform row: 10 plate pixels each way.
constexpr int kMovePixels = 10;
const std::string kMove =
    std::to_string(static_cast<int>(kMovePixels * kMillimetresPerPixel * 1000));

const EditRow kEditRows[] = {
    {"ConvertColours",
     {"convert-colours", "IN", "OUT", "--from", (kProfiles / "default_cmyk.icc").string(), "--to",
      (kProfiles / "ps_cmyk.icc").string(), "--pictures", "none"},
     PlatesKept::kSpotPlates},
    {"PasteIntoAnother", {"paste", "IN", "OTHER", "OUT"}, PlatesKept::kOutsideOther, true},
    {"PasteAnotherIntoIt", {"paste", "OTHER", "IN", "OUT"}, PlatesKept::kOutsideOther, true},
    {"MapPictures", {"map-pictures", "IN", "OUT"}, PlatesKept::kAll},
    {"Bleed", {"bleed", "IN", "OUT", "--distance", "3"}, PlatesKept::kOutsidePicture},
    {"ScreenSet",
     {"screen-set", "IN", "OUT", "--family", "Conventional", "--shape", "Round", "--ruling", "150"},
     PlatesKept::kAll},
    {"Transform", {"transform", "IN", "OUT", "--move", kMove + "," + kMove}, PlatesKept::kMoved},
};

// Parameters print as their names.
void PrintTo(const EditRow& row, std::ostream* out) { *out << row.name; }

// What the table compares of one job.
struct Snapshot {
  int strokeCreators = 0;
  int markCreators = 0;  // objects and groups made by the marks' creator
  int selectedStrokes = 0;
  std::vector<std::string> strokeOperators;  // sorted lines of stroke-info
  std::string marksInks;                     // the inks the marks' text line names
  // The paints of the register targets and crop marks, each with the
  // percent of every separation as `blend` prints it ("Cyan 100.00 %").
  std::map<std::string, std::set<std::string>> registration;
  Plates plates;
};

class HostEditKeepsTest : public ::testing::TestWithParam<EditRow> {
 protected:
  void SetUp() override {
    mFolder = fs::temp_directory_path() /
              ("tivane-edit-keeps-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(mFolder);
    fs::create_directories(mFolder);
  }
  void TearDown() override { fs::remove_all(mFolder); }

  // Runs the host in the test's folder; the run must end with 0. Its
  // standard output is returned.
  std::string Run(const std::vector<std::string>& args) {
    const HostProcess::RunResult result =
        HostProcess::RunHost(args, mFolder, mFolder, mFolder / "run.log", {});
    EXPECT_EQ(result.status, 0) << HostProcess::Told(result) << "\n" << result.log;
    return result.output;
  }

  std::string File(const std::string& name) const { return (mFolder / name).string(); }

  // The stroked job with crop marks and a stroked placed picture (six
  // inks, each used, so that the marks' line names them all), and a plain
  // job of four used inks to paste: pasted into it, the marks bring two
  // inks it does not have.
  void MakeJobs() {
    ASSERT_TRUE(TestSupport::WriteGreyTiff(File("grey.tif"), 72, 72, 128));
    Run({"make-sample", File("plain.job"), "--paths", "6", "--separations", "6", "--paint",
         "flat"});
    Run({"marks", File("plain.job"), File("marked.job"), "--crop"});
    Run({"place", File("marked.job"), File("grey.tif"), "--at",
         std::to_string(static_cast<int>(kPictureAt)) + "," +
             std::to_string(static_cast<int>(kPictureAt))});
    Run({"stroke", File("marked.job"), File("in.job"), "--width", "200"});
    Run({"make-sample", File("other.job"), "--paths", "4", "--separations", "4", "--paint",
         "flat"});
  }

  Snapshot Take(const std::string& job, const std::string& tag) {
    Snapshot shot;
    const std::string tree = Run({"tree", File(job)});
    std::istringstream lines(tree);
    std::string line;
    static const std::regex kPaint("paint ([0-9]+)");
    std::set<std::string> markPaints;
    while (std::getline(lines, line)) {
      if (line.find("creator 0x1050100") != std::string::npos) ++shot.strokeCreators;
      if (line.find("creator 0x1060100") != std::string::npos) ++shot.markCreators;
      // The register targets' paths and compounds and the crop marks; the
      // groups that hold them have no paint of their own.
      std::smatch paint;
      if (line.find("creator 0x1060100") != std::string::npos &&
          line.find("group") == std::string::npos && std::regex_search(line, paint, kPaint)) {
        markPaints.insert(paint[1]);
      }
      const std::size_t text = line.find("creator 0x1020000, text \"");
      if (text != std::string::npos) {
        // After the date and time: "... 2026-12-16 21:16:52 Cyan Magenta ".
        static const std::regex kInks("[0-9]{2}:[0-9]{2}:[0-9]{2} (.*)\"");
        std::smatch inks;
        if (std::regex_search(line, inks, kInks)) shot.marksInks = inks[1];
      }
    }
    const std::string selected = Run({"select", File(job), "strokes"});
    static const std::regex kSelected("strokes: ([0-9]+) objects selected");
    std::smatch count;
    if (std::regex_search(selected, count, kSelected)) shot.selectedStrokes = std::stoi(count[1]);
    const std::string operators = File(tag + "-strokes.ps");
    Run({"stroke-info", File(job), operators});
    std::ifstream in(operators);
    while (std::getline(in, line)) shot.strokeOperators.push_back(line);
    std::sort(shot.strokeOperators.begin(), shot.strokeOperators.end());
    const fs::path blends = mFolder / (tag + "-blend");
    fs::create_directories(blends);
    for (const std::string& paint : markPaints) {
      const std::string blend = Run({"blend", File(job), blends.string(), paint});
      std::istringstream result(blend);
      std::set<std::string>& inks = shot.registration[paint];
      while (std::getline(result, line)) {
        if (line.size() > 2 && line.ends_with(" %")) inks.insert(line.substr(2));
      }
    }
    const fs::path render = mFolder / (tag + "-plates");
    Run({"render", File(job), render.string(), "--resolution", std::to_string(kRenderPpi),
         "--no-preview"});
    for (const auto& entry : fs::directory_iterator(render)) {
      const std::string file = entry.path().filename().string();
      if (file.size() > 7 && file[2] == '-' && entry.path().extension() == ".tif") {
        shot.plates[file.substr(3, file.size() - 7)] = TestSupport::ReadInkPlane(entry.path());
      }
    }
    return shot;
  }

  fs::path mFolder;
};

// The number of pixels of the plate `after` that differ from `before` where
// the row says they must not; `before` is empty for an ink the command
// added (no ink before). `other` holds the plates of a pasted job.
int Differences(const InkPlane& before, const InkPlane& after, const std::string& name,
                const EditRow& row, const Plates& other) {
  int differing = 0;
  const auto inkBefore = [&](std::size_t y, std::size_t x) {
    return y < before.size() && x < before[y].size() ? before[y][x] : 0;
  };
  // The picture, bled and stroked, in plate pixels (half a millimetre of
  // room each way for the edges' antialiasing and the stroke).
  const double from = (kPictureAt - kBleed - 1.0) / kMillimetresPerPixel;
  const double to = (kPictureAt + kPictureSide + kBleed + 1.0) / kMillimetresPerPixel;
  for (std::size_t y = 0; y < after.size(); ++y) {
    for (std::size_t x = 0; x < after[y].size(); ++x) {
      int expected = inkBefore(y, x);
      switch (row.plates) {
        case PlatesKept::kAll:
          break;
        case PlatesKept::kSpotPlates:
          if (name.rfind("Spot", 0) != 0) continue;
          break;
        case PlatesKept::kMoved:
          if (y < kMovePixels || x < kMovePixels) continue;
          expected = inkBefore(y - kMovePixels, x - kMovePixels);
          break;
        case PlatesKept::kOutsidePicture:
          if (y >= from && y <= to && x >= from && x <= to) continue;
          break;
        case PlatesKept::kOutsideOther: {
          bool covered = false;
          for (const auto& [ink, plane] : other) {
            covered = covered || (y < plane.size() && x < plane[y].size() && plane[y][x] != 0);
          }
          if (covered) continue;
          break;
        }
      }
      if (after[y][x] != expected) ++differing;
    }
  }
  return differing;
}

TEST_P(HostEditKeepsTest, KeepsWhatTheEditIsNotFor) {
  const EditRow& row = GetParam();
  MakeJobs();
  const Snapshot in = Take("in.job", "in");
  // The job as made: 31 strokes (six paths, the picture, four register
  // targets of two paths and two rings each, eight crop marks), every one
  // a stroke with its creator, and marks in the registration paint.
  ASSERT_EQ(in.strokeCreators, 31);
  ASSERT_GT(in.selectedStrokes, 0);
  ASSERT_EQ(in.marksInks, "Cyan Magenta Yellow Black Spot 1 Spot 2 ");
  ASSERT_EQ(in.plates.size(), 6u);
  ASSERT_FALSE(in.registration.empty());

  std::vector<std::string> command = row.command;
  for (std::string& word : command) {
    if (word == "IN") word = File("in.job");
    if (word == "OUT") word = File("out.job");
    if (word == "OTHER") word = File("other.job");
  }
  const std::string log = Run(command);
  const Snapshot out = Take("out.job", "out");

  Snapshot expected = in;
  Plates intoPlates = in.plates;
  Plates pastedPlates;
  if (row.pastesOther) {
    const Snapshot other = Take("other.job", "other");
    expected.strokeCreators += other.strokeCreators;
    expected.markCreators += other.markCreators;
    expected.selectedStrokes += other.selectedStrokes;
    expected.strokeOperators.insert(expected.strokeOperators.end(), other.strokeOperators.begin(),
                                    other.strokeOperators.end());
    std::sort(expected.strokeOperators.begin(), expected.strokeOperators.end());
    const bool intoIsOther = row.command[2] == "OTHER";
    intoPlates = intoIsOther ? other.plates : in.plates;
    pastedPlates = intoIsOther ? in.plates : other.plates;
  }

  EXPECT_EQ(out.strokeCreators, expected.strokeCreators) << "stroke creators\n" << log;
  // The marks stay register marks, their groups among them.
  EXPECT_EQ(out.markCreators, expected.markCreators) << "register mark creators\n" << log;
  EXPECT_EQ(out.selectedStrokes, expected.selectedStrokes) << "select strokes";
  EXPECT_EQ(out.strokeOperators, expected.strokeOperators) << "stroke-info";
  EXPECT_EQ(out.marksInks, in.marksInks) << "the inks the marks' text line names";

  // The registration paint prints 100 % on every separation of the job.
  std::set<std::string> everyInk;
  for (const auto& [ink, plane] : out.plates) everyInk.insert(ink + " 100.00 %");
  EXPECT_FALSE(out.registration.empty());
  for (const auto& [paint, inks] : out.registration) {
    EXPECT_EQ(inks, everyInk) << "paint " << paint << " of the marks";
  }

  // The plates outside what the command changes.
  std::set<std::string> inksBefore;
  for (const auto& [ink, plane] : intoPlates) inksBefore.insert(ink);
  for (const auto& [ink, plane] : pastedPlates) inksBefore.insert(ink);
  std::set<std::string> inksAfter;
  for (const auto& [ink, plane] : out.plates) inksAfter.insert(ink);
  EXPECT_EQ(inksAfter, inksBefore);
  for (const auto& [ink, plane] : out.plates) {
    const auto before = intoPlates.find(ink);
    const InkPlane none;
    EXPECT_EQ(Differences(before == intoPlates.end() ? none : before->second, plane, ink, row,
                          pastedPlates),
              0)
        << "plate " << ink;
  }

  if (std::string(row.name) == "Bleed") {
    // One picture, bled by the distance on each side; its stroke is no
    // second picture.
    std::ostringstream bled;
    bled << std::fixed;
    bled.precision(2);
    bled << "picture 1: " << kPictureSide << " x " << kPictureSide << " -> "
         << kPictureSide + 2 * kBleed << " x " << kPictureSide + 2 * kBleed << " mm";
    EXPECT_NE(log.find(bled.str()), std::string::npos) << log;
    EXPECT_EQ(log.find("picture 2:"), std::string::npos) << log;
  }
}

// A job whose parameters layer holds a stroked parametric box, pasted into
// another stroked job: the paste makes the box again from the parameters of
// the job it lands in, and the box's stroke is made again with it; every
// stroke of both jobs stays a stroke with its creator, found by `select
// strokes` and written by `stroke-info`, also in the saved file.
TEST(HostPasteKeepsStrokesTest, StrokedParametricBoxStaysStroked) {
  const fs::path folder =
      fs::temp_directory_path() / ("tivane-paste-box-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto run = [&](const std::vector<std::string>& args) {
    const HostProcess::RunResult result =
        HostProcess::RunHost(args, folder, folder, folder / "run.log", {});
    EXPECT_EQ(result.status, 0) << HostProcess::Told(result) << "\n" << result.log;
    return result.output;
  };
  const auto file = [&](const char* name) { return (folder / name).string(); };
  struct Strokes {
    int creators = 0;
    int selected = -1;
    std::size_t operatorLines = 0;
  };
  const auto take = [&](const char* job) {
    Strokes strokes;
    std::istringstream tree(run({"tree", file(job)}));
    std::string line;
    while (std::getline(tree, line)) {
      strokes.creators += line.find("creator 0x1050100") != std::string::npos;
    }
    static const std::regex kSelected("strokes: ([0-9]+) objects selected");
    std::smatch count;
    const std::string selected = run({"select", file(job), "strokes"});
    if (std::regex_search(selected, count, kSelected)) strokes.selected = std::stoi(count[1]);
    const std::string operators = file("strokes.ps");
    run({"stroke-info", file(job), operators});
    std::ifstream in(operators);
    while (std::getline(in, line)) ++strokes.operatorLines;
    return strokes;
  };
  run({"make-sample", file("box.job"), "--parameters"});
  run({"stroke", file("box.job"), file("stroked-box.job"), "--width", "200"});
  run({"make-sample", file("plain.job"), "--paths", "4", "--separations", "4", "--paint", "flat"});
  run({"stroke", file("plain.job"), file("into.job"), "--width", "200"});
  const Strokes pasted = take("stroked-box.job");
  const Strokes into = take("into.job");
  // The parametric box is stroked too.
  ASSERT_NE(run({"tree", file("stroked-box.job")}).find("creator 0x1010100"), std::string::npos);
  ASSERT_GT(pasted.creators, 1);
  ASSERT_GT(into.creators, 0);

  run({"paste", file("stroked-box.job"), file("into.job"), file("out.job")});
  const Strokes out = take("out.job");
  EXPECT_EQ(out.creators, pasted.creators + into.creators);
  EXPECT_EQ(out.selected, pasted.selected + into.selected);
  EXPECT_EQ(out.operatorLines, pasted.operatorLines + into.operatorLines);
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Edits, HostEditKeepsTest, ::testing::ValuesIn(kEditRows),
                         [](const ::testing::TestParamInfo<EditRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
