// Edits that put rebuilt objects in the place of others change only what
// they are for: a new screen or a colour conversion leaves every object's
// kind, marks (overprint, generated stroke), creator and members as they
// were; strokes stay strokes through a warp, a split, a transform, a screen
// change and a conversion, so that stroking again strokes only the paths
// that are not strokes; a box regenerated at a new size by a database
// record keeps its stroke, made again at the new size.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kProfiles = "/usr/share/color/icc/ghostscript";

class HostObjectPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = fs::temp_directory_path() /
              ("tivane-object-properties-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Parameterised names hold a slash.
    std::string name = mFolder.filename().string();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    mFolder = mFolder.parent_path() / name;
    fs::remove_all(mFolder);
    fs::create_directories(mFolder);
  }
  void TearDown() override { fs::remove_all(mFolder); }

  // Runs the host in the test's folder; the run must end with 0. Its output
  // (stdout and stderr) is returned.
  std::string Run(const std::vector<std::string>& args) {
    const HostProcess::RunResult result =
        HostProcess::RunHost(args, mFolder, mFolder, mFolder / "run.log", {});
    EXPECT_EQ(result.status, 0) << HostProcess::Told(result) << "\n" << result.log;
    return result.log;
  }

  std::string File(const std::string& name) const { return (mFolder / name).string(); }

  // The objects `tree` prints for a job (from the line after "tree of",
  // which names the file), every paint number left out: a new screen or a
  // conversion makes new paints, and what is compared is everything else,
  // the layers' hidden and locked marks included.
  std::string Tree(const std::string& job) {
    std::string tree = Run({"tree", File(job)});
    tree.erase(0, tree.find('\n', tree.find("tree of ")) + 1);
    static const std::regex kPaint("paint [0-9]+");
    return std::regex_replace(tree, kPaint, "paint P");
  }

  // What `pick` finds at V,H (mm) when it looks for a compound's member:
  // the line after "selareact2: ".
  std::string Picked(const std::string& job, const std::string& at) {
    const std::string log = Run({"pick", File(job), at});
    const std::size_t line = log.find("selareact2: ");
    if (line == std::string::npos) return log;
    return log.substr(line + 12, log.find('\n', line) - line - 12);
  }

  // The number of lines of `tree` that contain `text`.
  int Lines(const std::string& job, const std::string& text) {
    const std::string tree = Run({"tree", File(job)});
    int count = 0;
    for (std::size_t at = tree.find(text); at != std::string::npos; at = tree.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  std::string ReadFile(const std::string& name) {
    std::ifstream in(mFolder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path mFolder;
};

// The jobs of the table: each makes "in.job" in the folder with the host's
// own commands.
struct ObjectKinds {
  const char* name;
  std::vector<std::vector<std::string>> make;  // "in.job" and "OUT" stand for files
};

const ObjectKinds kObjectKinds[] = {
    {"StrokeCompounds",
     {{"make-sample", "plain.job", "--paths", "3", "--separations", "4"},
      {"stroke", "plain.job", "in.job", "--width", "500"}}},
    {"DashedStrokes",
     {{"make-sample", "plain.job", "--paths", "2", "--separations", "4"},
      {"stroke", "plain.job", "in.job", "--width", "400", "--dash", "1000,500"}}},
    {"CompoundWithHoleGroupsAndTextOnAPath", {{"demo", "in.job"}}},
    {"TextsAndBoxBoundToParameters",
     {{"make-sample", "in.job", "--parameters", "--paths", "1", "--separations", "4"}}},
    {"PlacedAndMappedPictures",
     {{"make-sample", "in.job", "--paths", "1", "--separations", "4", "--mapped", "2"},
      {"place", "in.job", "in-mapped.tif"}}},
};

// Parameters print as their names.
void PrintTo(const ObjectKinds& kinds, std::ostream* out) { *out << kinds.name; }

class HostObjectKindsTest : public HostObjectPropertiesTest,
                            public ::testing::WithParamInterface<ObjectKinds> {
 protected:
  void MakeJob() {
    for (std::vector<std::string> args : GetParam().make) {
      for (std::string& arg : args) {
        if (arg.ends_with(".job") || arg.ends_with(".tif")) arg = File(arg);
      }
      Run(args);
    }
  }
};

// A new screen changes the screens of the objects' paints and nothing else:
// kinds, marks, creators, members, texts and pictures stay.
TEST_P(HostObjectKindsTest, AScreenChangeKeepsEveryObjectProperty) {
  MakeJob();
  const std::string before = Tree("in.job");
  Run({"screen-set", File("in.job"), File("out.job"), "--family", "Conventional", "--shape",
       "Round", "--ruling", "150"});
  EXPECT_EQ(Tree("out.job"), before);
}

// A conversion between two CMYK profiles changes colours only; the strokes
// are still strokes, selected and written as before.
TEST_P(HostObjectKindsTest, AColourConversionKeepsEveryObjectProperty) {
  MakeJob();
  const std::string before = Tree("in.job");
  // Pictures stay as they are: a converted picture is a new mapped picture.
  Run({"convert-colours", File("in.job"), File("out.job"), "--from",
       (kProfiles / "default_cmyk.icc").string(), "--to", (kProfiles / "ps_cmyk.icc").string(),
       "--pictures", "none"});
  EXPECT_EQ(Tree("out.job"), before);
  const auto selected = [this](const std::string& job) {
    const std::string log = Run({"select", File(job), "strokes"});
    return log.substr(log.find("strokes:"));
  };
  EXPECT_EQ(selected("out.job"), selected("in.job"));
  Run({"stroke-info", File("in.job"), File("in.ps")});
  Run({"stroke-info", File("out.job"), File("out.ps")});
  EXPECT_EQ(ReadFile("out.ps"), ReadFile("in.ps"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostObjectKindsTest, ::testing::ValuesIn(kObjectKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// An edit of a stroked job, "IN" and "OUT" standing for its files.
struct StrokedEdit {
  const char* name;
  std::vector<std::string> args;
  int plainPaths;  // paths that are not strokes after the edit
};

const StrokedEdit kStrokedEdits[] = {
    // The warp puts warped copies on a layer of their own: two plain paths.
    {"Warp", {"warp", "IN", "OUT", "--grid", "GRID"}, 2},
    // The topmost object, the stroke, is cut into regions.
    {"Split", {"split", "IN", "OUT"}, 1},
    {"Transform", {"transform", "IN", "OUT", "--rotate", "90"}, 1},
    {"ScreenSet",
     {"screen-set", "IN", "OUT", "--family", "Conventional", "--shape", "Round", "--ruling", "150"},
     1},
    {"ConvertColours", {"convert-colours", "IN", "OUT", "--from", "FROM", "--to", "TO"}, 1},
};

void PrintTo(const StrokedEdit& edit, std::ostream* out) { *out << edit.name; }

class HostStrokedEditTest : public HostObjectPropertiesTest,
                            public ::testing::WithParamInterface<StrokedEdit> {};

// Stroking again after the edit strokes the paths that are not strokes and
// no stroke: the strokes the edit rewrote are still marked as strokes.
TEST_P(HostStrokedEditTest, StrokingAgainStrokesOnlyThePlainPaths) {
  Run({"make-sample", File("s.job"), "--paths", "1", "--separations", "4"});
  Run({"stroke", File("s.job"), File("in.job"), "--width", "500"});
  {
    // 3 x 3 points 100 mm apart; grid B is grid A 10 % wider.
    std::ofstream grid(mFolder / "w.warp", std::ios::binary);
    grid << "Tivane Warp File V1.0\nUNIT: MM\nWIDTH: 3\nHEIGHT: 3\nQUADRANTS: 1\n"
         << "BEGIN PARALLEL\n0\n100\n200\n0\n100\n200\n"
         << "BEGIN PARALLEL\n0\n100\n200\n0\n110\n220\n";
  }
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    if (arg == "IN") arg = File("in.job");
    if (arg == "OUT") arg = File("out.job");
    if (arg == "GRID") arg = File("w.warp");
    if (arg == "FROM") arg = (kProfiles / "default_cmyk.icc").string();
    if (arg == "TO") arg = (kProfiles / "ps_cmyk.icc").string();
  }
  Run(args);
  EXPECT_GT(Lines("out.job", "overprint"), 0) << "the edit left no stroke marked";
  // The new strokes are the marked compounds the second stroke adds.
  const std::string again = Run({"stroke", File("out.job"), File("r.job"), "--width", "300"});
  const int made = Lines("r.job", "overprint") - Lines("out.job", "overprint");
  EXPECT_EQ(made, GetParam().plainPaths) << again;
}

INSTANTIATE_TEST_SUITE_P(Edits, HostStrokedEditTest, ::testing::ValuesIn(kStrokedEdits),
                         [](const auto& info) { return std::string(info.param.name); });

// A database record that resizes a box bound to the parameters Height and
// Width rebuilds the box; its stroke stays a stroke of the box and is made
// again at the new size.
TEST_F(HostObjectPropertiesTest, AResizedBoxKeepsItsStrokeAtTheNewSize) {
  Run({"make-sample", File("p.job"), "--parameters", "--paths", "1", "--separations", "4"});
  Run({"stroke", File("p.job"), File("in.job"), "--width", "500"});
  {
    std::ofstream database(mFolder / "db.txt", std::ios::binary);
    database << "Customer;Product;Height;Width\n\"Acme\";Jam;30 mm;70 mm\n";
  }
  const int strokes = Lines("in.job", "creator 0x1050100");
  ASSERT_GT(strokes, 0);
  // The box, centred 80 mm down and 60 mm across, goes from 40 x 60 mm to
  // 30 x 70 mm: its right-hand edge moves from 90 to 95 mm across.
  ASSERT_NE(Picked("in.job", "80,90").find("compound"), std::string::npos);
  Run({"fill", File("in.job"), File("db.txt"), "0", File("out.job")});
  EXPECT_EQ(Lines("out.job", "size 30000 x 70000"), 1);
  EXPECT_EQ(Lines("out.job", "creator 0x1050100"), strokes);
  EXPECT_EQ(Lines("out.job", "overprint"), Lines("in.job", "overprint"));
  EXPECT_NE(Picked("out.job", "80,95").find("compound"), std::string::npos)
      << "no stroke on the new edge";
  EXPECT_EQ(Picked("out.job", "80,90").find("compound"), std::string::npos)
      << "a stroke left on the old edge";
  const std::string log = Run({"stroke", File("out.job"), File("r.job"), "--width", "300"});
  // Every stroke still knows its path: after the save and the reopening
  // the count of strokes equals the count of those with their generator.
  static const std::regex kLinked(
      "strokes ([0-9]+) \\(dashed [0-9]+\\), with their generator ([0-9]+)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(log, match, kLinked)) << log;
  EXPECT_EQ(match[1].str(), match[2].str()) << log;
}

}  // namespace
