// The host's edits of stroked artwork, run as the user runs them, each in a
// process of its own: pasting a job of stroked or dashed paths (one, four or
// forty of them) into a job and into itself, moving, turning and copying,
// splitting and flattening. Every run must end with 0 and write its output;
// a pasted stroke keeps its creator on its pasted path. Under the sanitizer
// build the host is the sanitizer's too, so a read of a freed object ends
// the run with a non-zero status.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HostStrokeEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = fs::temp_directory_path() /
              ("tivane-stroke-edits-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mFolder);
    fs::create_directories(mFolder);
  }
  void TearDown() override { fs::remove_all(mFolder); }

  // Runs the host; its output (stdout and stderr) is returned in `log`.
  int Run(const std::vector<std::string>& args, std::string& log) {
    const HostProcess::RunResult result =
        HostProcess::RunHost(args, mFolder, mFolder, mFolder / "run.log", {});
    log = result.log;
    return result.status;
  }
  int Run(const std::vector<std::string>& args) {
    std::string log;
    const int status = Run(args, log);
    EXPECT_EQ(status, 0) << log;
    return status;
  }

  std::string File(const char* name) const { return (mFolder / name).string(); }

  // The number of objects of a saved job that carry the creator `id`
  // (as `tree` prints it, e.g. "0x1050100").
  int Creators(const std::string& job, const std::string& id) {
    std::string log;
    EXPECT_EQ(Run({"tree", job}, log), 0) << log;
    int count = 0;
    for (std::size_t at = log.find("creator " + id); at != std::string::npos;
         at = log.find("creator " + id, at + 1)) {
      ++count;
    }
    return count;
  }

  fs::path mFolder;
};

struct StrokedJob {
  const char* name;
  int paths;
  std::vector<std::string> stroke;  // the options of the stroke command
  const char* creator;              // the creator id the strokes carry
};

const StrokedJob kStrokedJobs[] = {
    {"one stroked path", 1, {"--width", "400"}, "0x1050100"},
    {"four stroked paths", 4, {"--width", "400"}, "0x1050100"},
    {"forty stroked paths", 40, {"--width", "400"}, "0x1050100"},
    {"forty dashed paths", 40, {"--width", "400", "--dash", "1000,500"}, "0x1050200"},
};

// Pasting stroked paths into their plain job and into the stroked job
// itself: the run ends with 0, the output is written, and every pasted
// stroke carries its creator again (the clipboard's copy of a stroke is
// rebuilt on the pasted path).
TEST_F(HostStrokeEditsTest, PastingStrokedPathsKeepsTheirStrokes) {
  for (const StrokedJob& job : kStrokedJobs) {
    SCOPED_TRACE(job.name);
    const std::string plain = File("plain.job");
    const std::string stroked = File("stroked.job");
    const std::string out = File("pasted.job");
    fs::remove(plain);
    fs::remove(stroked);
    fs::remove(out);
    ASSERT_EQ(
        Run({"make-sample", plain, "--paths", std::to_string(job.paths), "--separations", "4"}), 0);
    std::vector<std::string> stroke{"stroke", plain, stroked};
    stroke.insert(stroke.end(), job.stroke.begin(), job.stroke.end());
    ASSERT_EQ(Run(stroke), 0);
    ASSERT_EQ(Creators(stroked, job.creator), job.paths);

    ASSERT_EQ(Run({"paste", stroked, plain, out}), 0);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(Creators(out, job.creator), job.paths) << "the pasted strokes keep their creator";

    fs::remove(out);
    ASSERT_EQ(Run({"paste", stroked, stroked, out}), 0);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(Creators(out, job.creator), 2 * job.paths)
        << "the job's own strokes and the pasted ones";
  }
}

// The other edits of the host on stroked and dashed paths: each ends with 0
// and writes its output, which reads back.
TEST_F(HostStrokeEditsTest, OtherEditsOfStrokedPaths) {
  const std::vector<std::vector<std::string>> edits = {
      {"transform", "IN", "OUT", "--move", "100,200"},
      {"transform", "IN", "OUT", "--rotate", "90"},
      {"transform", "IN", "OUT", "--scale", "2"},
      {"transform", "IN", "OUT", "--move", "10,10", "--copies", "3"},
      {"split", "IN", "OUT"},
      {"split", "IN", "OUT", "--object", "2"},
      {"flatten", "IN", "OUT"},
      {"flatten", "IN", "OUT", "--undo"},
  };
  for (const StrokedJob& job : {kStrokedJobs[1], kStrokedJobs[3]}) {
    const std::string plain = File("plain.job");
    const std::string stroked = File("stroked.job");
    fs::remove(plain);
    fs::remove(stroked);
    ASSERT_EQ(
        Run({"make-sample", plain, "--paths", std::to_string(job.paths), "--separations", "4"}), 0);
    std::vector<std::string> stroke{"stroke", plain, stroked};
    stroke.insert(stroke.end(), job.stroke.begin(), job.stroke.end());
    ASSERT_EQ(Run(stroke), 0);
    for (std::vector<std::string> edit : edits) {
      std::string line;
      for (const std::string& word : edit) line += word + " ";
      SCOPED_TRACE(std::string(job.name) + ": " + line);
      const std::string out = File("edited.job");
      fs::remove(out);
      for (std::string& word : edit) {
        if (word == "IN") word = stroked;
        if (word == "OUT") word = out;
      }
      EXPECT_EQ(Run(edit), 0);
      EXPECT_TRUE(fs::exists(out));
      std::string log;
      EXPECT_EQ(Run({"tree", out}, log), 0) << log;
    }
  }
}

}  // namespace
