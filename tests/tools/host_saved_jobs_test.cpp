// Every host command that saves a job, run on a job with an external and an
// internal map (the internal one kept in the contone file JOB.ct beside the
// job) and register marks: the saved job lists the same maps, its internal
// map still paints the same area of the plates, the marks hold one
// file-name line, and a resave of it in the current version reads back as
// the same tree. One run writes beside a stale OUT.ct of another job.
#include "tests/support/test_paths.h"
#include "tests/tools/host_process.h"
#include "tests/tools/ink_plane.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What a command's edit may change of the maps it carries.
enum class Maps {
  kSame,   // OUT lists the maps of the input
  kAdds,   // OUT lists the input's maps and maps of its own
  kSplit,  // the maps are remade (one per ink); OUT still paints with an internal one
};
// What a command's edit may change of the area the maps paint on the plates.
enum class Area {
  kSame,     // within a pixel here and there of each edge
  kPainted,  // the edit repaints what lies beneath or beside the map: some area
};

// One command that saves a job. In its arguments JOB is the job the command
// edits, OUT the saved job, DIR the test's folder.
struct SavingCommand {
  const char* name;
  std::vector<std::string> args;
  // The job the command edits: "job" (the marked sample), "extended" (the
  // same with an extended screen, which keeps a device resolution), "placed"
  // (the same with a placed picture) or "out" (a copy of the job with its
  // contone file at OUT, which the command saves in place).
  const char* input = "job";
  int nameLines = 1;  // file-name lines of marks in OUT
  Maps maps = Maps::kSame;
  Area area = Area::kSame;
  bool staleContone = false;  // OUT.ct of another job lies beside OUT first
  // Saved again in the current version, OUT reads back as the same tree.
  bool sameTreeResaved = true;
};

std::ostream& operator<<(std::ostream& out, const SavingCommand& command) {
  return out << command.name;
}

const std::string kProfiles = "/usr/share/color/icc/ghostscript/";

const SavingCommand kCommands[] = {
    {.name = "open_save", .args = {"open-save", "JOB", "OUT"}},
    {.name = "open_save_stale", .args = {"open-save", "JOB", "OUT"}, .staleContone = true},
    {.name = "transform_move", .args = {"transform", "JOB", "OUT", "--move", "1000,2000"}},
    {.name = "transform_turn", .args = {"transform", "JOB", "OUT", "--rotate", "90"}},
    {.name = "flatten_undone", .args = {"flatten", "JOB", "OUT", "--undo"}},
    // One copy per separation painted with that ink alone, marks included.
    // The per-ink copies' objects come back from a resave under other paint
    // numbers: not compared.
    {.name = "separate",
     .args = {"separate", "JOB", "OUT"},
     .nameLines = 4,
     .maps = Maps::kSplit,
     .area = Area::kPainted,
     .sameTreeResaved = false},
    // The stroke of the parameter box loses its creator in a resave: not
    // compared.
    {.name = "stroke",
     .args = {"stroke", "JOB", "OUT", "--width", "200"},
     .sameTreeResaved = false},
    // A second set of marks with its own line.
    {.name = "marks", .args = {"marks", "JOB", "OUT", "--crop"}, .nameLines = 2},
    {.name = "text", .args = {"text", "JOB", "OUT", "Tee – Grüße €"}},
    // The job pasted into itself: the pasted mapped objects paint over their
    // originals with a copy of the internal map.
    {.name = "paste", .args = {"paste", "JOB", "JOB", "OUT"}, .nameLines = 2, .maps = Maps::kAdds},
    {.name = "fill", .args = {"fill", "JOB", "DIR/db.txt", "0", "OUT"}},
    {.name = "fill_stale", .args = {"fill", "JOB", "DIR/db.txt", "0", "OUT"}, .staleContone = true},
    {.name = "screen_set", .args = {"screen-set", "JOB", "OUT", "--family", "Conventional"}},
    {.name = "screen_set_stale",
     .args = {"screen-set", "JOB", "OUT", "--family", "Conventional"},
     .staleContone = true},
    {.name = "split", .args = {"split", "JOB", "OUT"}},
    {.name = "server_link", .args = {"server-link", "JOB", "OUT"}},
    {.name = "server_link_stale", .args = {"server-link", "JOB", "OUT"}, .staleContone = true},
    // The warped copies bring maps of their own; the warped marks' group
    // comes back from a resave under another (empty) paint number: not
    // compared.
    {.name = "warp",
     .args = {"warp", "JOB", "OUT", "--grid", "DIR/grid.warp"},
     .maps = Maps::kAdds,
     .sameTreeResaved = false},
    {.name = "thin_parts", .args = {"thin-parts", "JOB", "--width", "0.1", "--fix", "OUT"}},
    {.name = "device",
     .args = {"device", "JOB", "OUT", "--name", "...", "--resolution", "2400"},
     .input = "extended"},
    {.name = "device_stale",
     .args = {"device", "JOB", "OUT", "--name", "...", "--resolution", "2400"},
     .input = "extended",
     .staleContone = true},
    {.name = "mounting_macro", .args = {"mounting", "JOB", "OUT", "--macro", "DIR/m.dhm"}},
    {.name = "mounting_mountomatic",
     .args = {"mounting", "JOB", "OUT", "--mountomatic", "DIR/m.txt", "--job-number", "7"}},
    {.name = "mounting_stale",
     .args = {"mounting", "JOB", "OUT", "--macro", "DIR/m.dhm"},
     .staleContone = true},
    {.name = "place", .args = {"place", "OUT", "DIR/p-mapped.tif"}, .input = "out"},
    {.name = "map_pictures", .args = {"map-pictures", "JOB", "OUT"}},
    // The process colours of the path beneath the map change.
    {.name = "convert_colours",
     .args = {"convert-colours", "JOB", "OUT", "--from", kProfiles + "default_cmyk.icc", "--to",
              kProfiles + "ps_cmyk.icc", "--pictures", "none"},
     .area = Area::kPainted},
    {.name = "stations", .args = {"stations", "JOB", "OUT"}, .input = "placed"},
    {.name = "bleed", .args = {"bleed", "JOB", "OUT", "--distance", "1"}, .input = "placed"},
    {.name = "staggered_cut", .args = {"staggered-cut", "JOB", "OUT", "--line", "1,1;50,50"}},
    {.name = "notes", .args = {"notes", "JOB", "--add", "a note", "1000,1000", "OUT"}},
    {.name = "inkcov", .args = {"inkcov", "JOB", "--resolution", "20", "--save", "OUT"}},
    {.name = "vectorise_into", .args = {"vectorise", "LINEWORK", "OUT", "--into", "JOB"}},
};

class HostSavedJobsTest : public ::testing::TestWithParam<SavingCommand> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    mFolder = fs::temp_directory_path() /
              ("tivane_saved_jobs_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mFolder);
    fs::create_directories(mFolder);
    Host({"make-sample", Path("p.job"), "--paths", "1", "--separations", "4", "--parameters",
          "--mapped", "2"});
    Host({"marks", Path("p.job"), Path("job.job")});
    ASSERT_TRUE(fs::exists(Path("job.job.ct")));
  }
  void TearDown() override { fs::remove_all(mFolder); }

  std::string Path(const std::string& name) const { return (mFolder / name).string(); }

  // Runs the host; expects it to end with `status`; gives its output.
  std::string Host(const std::vector<std::string>& args, int status = 0) {
    const HostProcess::RunResult run =
        HostProcess::RunHost(args, mFolder, mFolder, mFolder / "run.log", {});
    EXPECT_EQ(run.harnessError, "");
    EXPECT_EQ(run.status, status) << args[0] << ": " << HostProcess::Told(run);
    return run.output;
  }

  // Copies a job file and its contone file.
  void CopyJob(const std::string& from, const std::string& to) {
    fs::copy_file(Path(from), Path(to), fs::copy_options::overwrite_existing);
    fs::copy_file(Path(from + ".ct"), Path(to + ".ct"), fs::copy_options::overwrite_existing);
  }

  // The lines of `maps FILE`.
  std::vector<std::string> Maps(const std::string& job) {
    std::vector<std::string> lines;
    std::istringstream out(Host({"maps", Path(job)}));
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }

  // The area the job's maps paint: per plate, the pixels of a 100 ppi
  // render that differ from a render of the same job without its contone
  // file (a copy of another name, whose internal map is then missing).
  std::map<std::string, int> MapArea(const std::string& job) {
    const std::string bare = "bare-" + job;
    fs::copy_file(Path(job), Path(bare), fs::copy_options::overwrite_existing);
    std::map<std::string, TestSupport::InkPlane> plates[2];
    int i = 0;
    for (const std::string& file : {job, bare}) {
      const fs::path folder = mFolder / ("render-" + file);
      fs::remove_all(folder);
      Host({"render", Path(file), folder.string(), "--resolution", "100", "--no-preview"});
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        plates[i][name] = TestSupport::ReadInkPlane(entry.path());
      }
      ++i;
    }
    std::map<std::string, int> area;
    for (const auto& [name, plane] : plates[0]) {
      const TestSupport::InkPlane& other = plates[1][name];
      int differ = 0;
      for (std::size_t y = 0; y < plane.size() && y < other.size(); ++y) {
        for (std::size_t x = 0; x < plane[y].size() && x < other[y].size(); ++x) {
          if (plane[y][x] != other[y][x]) ++differ;
        }
      }
      area[name] = differ;
    }
    return area;
  }

  // `tree FILE` without its heading, the marks' file-name lines (which name
  // the file and the time of its save) put apart in `nameLines`.
  std::string Tree(const std::string& job, int& nameLines) {
    static const std::regex kNameLine(R"(text "[^"]*\.job \d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    std::istringstream out(Host({"tree", Path(job)}));
    std::string tree;
    nameLines = 0;
    std::string line;
    std::getline(out, line);
    while (std::getline(out, line)) {
      if (std::regex_search(line, kNameLine)) {
        ++nameLines;
        line = "(file-name line)";
      }
      tree += line + "\n";
    }
    return tree;
  }

  fs::path mFolder;
};

TEST_P(HostSavedJobsTest, KeepsTheInternalMapsAndOneFileNameLine) {
  const SavingCommand& command = GetParam();
  std::string input = "job.job";
  if (std::string_view(command.input) == "extended") {
    input = "extended.job";
    Host({"screen-set", Path("job.job"), Path(input), "--family", "Conventional"});
  } else if (std::string_view(command.input) == "placed") {
    input = "placed.job";
    CopyJob("job.job", input);
    Host({"place", Path(input), Path("p-mapped.tif")});
  } else if (std::string_view(command.input) == "out") {
    input = "job.job";
    CopyJob("job.job", "out.job");
  }
  for (const std::string& arg : command.args) {
    if (arg == "DIR/db.txt") std::ofstream(Path("db.txt")) << "Customer\tProduct\nACME\tTee\n";
    if (arg == "DIR/grid.warp") {
      std::ofstream(Path("grid.warp"))
          << "Tivane Warp File V1.0\nUNIT: MM\nWIDTH: 3\nHEIGHT: 3\nQUADRANTS: 1\n"
             "BEGIN PARALLEL\n0\n100\n200\n0\n100\n200\n"
             "BEGIN PARALLEL\n0\n100\n200\n0\n110\n220\n";
    }
  }
  if (command.staleContone) {
    // The contone file of another job with other maps, under OUT's name.
    Host({"make-sample", Path("other.job"), "--paths", "3", "--mapped", "4"});
    fs::copy_file(Path("other.job.ct"), Path("out.job.ct"));
  }
  const std::vector<std::string> inputMaps = Maps(input);
  ASSERT_GE(inputMaps.size(), 3u);
  ASSERT_EQ(inputMaps.back(), "internal maps: yes");
  const std::map<std::string, int> inputArea = MapArea(input);

  std::vector<std::string> args;
  for (const std::string& arg : command.args) {
    if (arg == "JOB") {
      args.push_back(Path(input));
    } else if (arg == "OUT") {
      args.push_back(Path("out.job"));
    } else if (arg == "LINEWORK") {
      args.push_back((fs::path(TestSupport::TestDataDir()) / "linework.tif").string());
    } else if (arg.starts_with("DIR/")) {
      args.push_back(Path(arg.substr(4)));
    } else {
      args.push_back(arg);
    }
  }
  Host(args);
  ASSERT_TRUE(fs::exists(Path("out.job")));
  EXPECT_TRUE(fs::exists(Path("out.job.ct"))) << "no contone file beside OUT";

  const std::vector<std::string> outMaps = Maps("out.job");
  switch (command.maps) {
    case Maps::kSame:
      EXPECT_EQ(outMaps, inputMaps);
      break;
    case Maps::kAdds:
      for (const std::string& line : inputMaps) {
        EXPECT_NE(std::find(outMaps.begin(), outMaps.end(), line), outMaps.end())
            << "OUT lacks: " << line;
      }
      break;
    case Maps::kSplit:
      ASSERT_FALSE(outMaps.empty());
      EXPECT_EQ(outMaps.back(), "internal maps: yes");
      break;
  }

  // The maps paint where they painted, on every plate of the input; a turn
  // moves their edges by a pixel here and there.
  const std::map<std::string, int> outArea = MapArea("out.job");
  for (const auto& [plate, area] : inputArea) {
    SCOPED_TRACE(plate);
    ASSERT_GT(area, 1000);
    ASSERT_TRUE(outArea.contains(plate));
    if (command.area == Area::kSame) {
      EXPECT_NEAR(outArea.at(plate), area, area / 50) << "the maps' area changed";
    } else if (plate.starts_with("01-")) {
      EXPECT_GT(outArea.at(plate), 0) << "the maps are gone from the plate";
    }
  }

  int nameLines = 0;
  const std::string tree = Tree("out.job", nameLines);
  EXPECT_EQ(nameLines, command.nameLines) << tree;

  // Saved again as the current version, OUT reads back as the same tree.
  Host({"open-save", Path("out.job"), Path("again.job"), "--version", "20"});
  int againLines = 0;
  const std::string again = Tree("again.job", againLines);
  if (command.sameTreeResaved) {
    EXPECT_EQ(again, tree);
  }
  EXPECT_EQ(againLines, nameLines);
  EXPECT_EQ(Maps("again.job"), outMaps);
}

// Choosing a job's output device: a name the device list lacks is refused
// with the names it has (or, with none, where the list was looked for), and
// so is a job whose file cannot keep the device (standard screens only);
// nothing is saved, an earlier OUT stays as it was. A choice that is saved
// is what OUT opens with.
TEST_F(HostSavedJobsTest, DeviceIsKeptOrRefused) {
  Host({"screen-set", Path("job.job"), Path("extended.job"), "--family", "Conventional"});
  const fs::path lists = mFolder / "lists";
  fs::create_directories(lists / "none");
  fs::create_directories(lists / "two");
  std::ofstream(lists / "two" / "DeviceContexts.txt")
      << "Recorder A = 1200, 2400\nMüller Setter = 2540\n";
  struct Case {
    const char* list;  // folder of the device list
    const char* job;
    const char* name;
    const char* resolution;
    int status;
    std::string said;  // a part of standard error (refused) or of `device OUT` (saved)
  };
  const Case cases[] = {
      {"none", "extended.job", "NOSUCHDEVICE", "2400", 1,
       "no device named NOSUCHDEVICE: no devices are listed (DeviceContexts.txt in " +
           (lists / "none").string() + " or in " + (lists / "Resources").string() + ")"},
      {"two", "extended.job", "NOSUCHDEVICE", "2400", 1,
       "no device named NOSUCHDEVICE; the devices are \"Recorder A\", \"Müller Setter\""},
      {"two", "job.job", "recorder a", "2400", 1,
       "job.job has no extended screen: a job file keeps its output device only in an extended "
       "screen (its standard screens keep neither device nor resolution)"},
      {"two", "job.job", "...", "2400", 1, "job.job has no extended screen"},
      {"two", "extended.job", "recorder a", "2000", 0, "device Recorder A (index 1), 2400 dpi"},
      {"two", "extended.job", "müller setter", "2000", 0,
       "device Müller Setter (index 2), 2540 dpi"},
      {"two", "extended.job", "...", "2400", 0, "device  (index 0), 2400 dpi"},
      // Without a device list a resolution is not applied to the screens,
      // which keep the one the file holds.
      {"none", "extended.job", "...", "2400", 0, "device  (index 0), 2400 dpi"},
      {"none", "extended.job", "...", "3000", 1,
       "extended.job: the job's screens stay at 2400 dpi, which its file keeps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.job + " " + c.name);
    // An earlier job of OUT's name.
    fs::copy_file(Path("p.job"), Path("device.job"), fs::copy_options::overwrite_existing);
    const std::string earlier = HostProcess::ReadBytes(Path("p.job"));
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"TIVANE_APP_FOLDER", (lists / c.list).string()}};
    const HostProcess::RunResult run = HostProcess::RunHost(
        {"device", Path(c.job), Path("device.job"), "--name", c.name, "--resolution", c.resolution},
        mFolder, mFolder, mFolder / "run.log", {}, environment);
    ASSERT_EQ(run.harnessError, "");
    EXPECT_EQ(run.status, c.status) << HostProcess::Told(run);
    if (c.status != 0) {
      EXPECT_NE(run.error.find(c.said), std::string::npos) << run.error;
      EXPECT_TRUE(run.error.starts_with("tivane_host: ")) << run.error;
      EXPECT_EQ(HostProcess::ReadBytes(mFolder / "device.job"), earlier) << "OUT was written";
      continue;
    }
    // What the command printed is what the saved job opens with.
    EXPECT_NE(run.output.find(c.said + "\n"), std::string::npos) << run.output;
    const HostProcess::RunResult reopened = HostProcess::RunHost(
        {"device", Path("device.job")}, mFolder, mFolder, mFolder / "run.log", {}, environment);
    EXPECT_EQ(reopened.status, 0) << HostProcess::Told(reopened);
    EXPECT_NE(reopened.output.find(c.said + "\n"), std::string::npos) << reopened.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, HostSavedJobsTest, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<SavingCommand>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
