// Outputs and the files a command reads that its command line does not
// name, run as an unlucky or hostile user runs it: a name in the output
// folder that is a link (symbolic or hard) to a picture the job places, to
// the picture file of one of its maps or to a job it places is refused with
// both files named, the file keeps its bytes and nothing of the run is
// kept; `map-pictures` saves only over a job file. An output named on the
// command line by a symbolic link to a picture or a job the job places is
// refused likewise by every command that saves a thumbnail or a job,
// `flatten` among them, though it first reads OUT to see whether it may
// replace it; a hard link there is a name the output replaces, the placed
// file kept.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HostProcess::ReadBytes;
using HostProcess::RunResult;
using HostProcess::Told;

using Args = std::vector<std::string>;

// A root, the working folder of the test and of the host, with jobs in IN:
// m.job paints over the maps of IN/m-mapped.tif; p.job places the TIFF
// IN/placed.tif, pj.job the job IN/placed.job.
class HostOutputReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot = fs::temp_directory_path() /
            ("tivane_output_reads_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    for (const char* folder : {"IN", "TMP"}) fs::create_directories(mRoot / folder);
    mWorking = fs::current_path();
    fs::current_path(mRoot);
    ASSERT_TRUE(Made({"make-sample", "IN/m.job", "--paths", "4", "--mapped", "2"}));
    ASSERT_TRUE(Made({"make-sample", "IN/p.job", "--paths", "4"}));
    ASSERT_TRUE(Made({"make-sample", "IN/pj.job", "--paths", "4"}));
    ASSERT_TRUE(Made({"make-sample", "IN/placed.job", "--paths", "2"}));
    fs::copy_file("IN/m-mapped.tif", "IN/placed.tif");
    ASSERT_TRUE(Made({"place", "IN/p.job", "IN/placed.tif"}));
    ASSERT_TRUE(Made({"place", "IN/pj.job", "IN/placed.job"}));
  }
  void TearDown() override {
    fs::current_path(mWorking);
    fs::remove_all(mRoot);
  }

  RunResult Host(const Args& args) {
    return HostProcess::RunHost(args, mRoot, mRoot, mRoot / "log.txt", {},
                                {{"TMPDIR", (mRoot / "TMP").string()}});
  }
  bool Made(const Args& args) {
    const RunResult run = Host(args);
    EXPECT_EQ(run.status, 0) << Told(run);
    return run.harnessError.empty() && run.status == 0;
  }

  fs::path mRoot;
  fs::path mWorking;
};

// The entries of `folder`, links included, by name.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(HostOutputReadsTest, ALinkInTheOutputFolderToAFileTheJobReadsIsRefused) {
  struct Case {
    const char* name;
    Args command;        // writes into OUT
    const char* linked;  // the output name in OUT linked to the input
    const char* input;   // a file the job reads, not on the command line
    int status;          // how the run is refused
    const char* reason;  // what stderr says besides the output's name
    // How the run is refused through a hard link, where that differs.
    int hardStatus = 0;
    const char* hardReason = nullptr;
  };
  const char* const reads = "is the file it reads";
  const Case cases[] = {
      {"rip, a placed TIFF",
       {"rip", "IN/p.job", "OUT", "--resolution", "30"},
       "01-Cyan.tif",
       "IN/placed.tif",
       2,
       reads},
      {"rip, a placed job",
       {"rip", "IN/pj.job", "OUT", "--resolution", "30"},
       "01-Cyan.tif",
       "IN/placed.job",
       2,
       reads},
      {"gravure, a placed TIFF",
       {"gravure", "IN/p.job", "OUT", "--resolution", "30"},
       "02-Magenta.tif",
       "IN/placed.tif",
       2,
       reads},
      {"contone, a map's picture file",
       {"contone", "IN/m.job", "OUT"},
       "001.tif",
       "IN/m-mapped.tif",
       2,
       reads},
      {"maps --export, a map's picture file as the map",
       {"maps", "IN/m.job", "--export", "OUT"},
       "map-0.tif",
       "IN/m-mapped.tif",
       2,
       reads},
      {"maps --export, a map's picture file as the file",
       {"maps", "IN/m.job", "--export", "OUT"},
       "file-5.tif",
       "IN/m-mapped.tif",
       2,
       reads},
      // A TIFF is no job, but a link at a file the command reads is named
      // as that first; a hard link is a name of its own, which the job
      // saves' own guard leaves alone.
      {"map-pictures, the picture it maps",
       {"map-pictures", "IN/p.job", "OUT/OUT.job"},
       "OUT.job",
       "IN/placed.tif",
       2,
       reads,
       1,
       "exists and is not a job file; it is left alone"},
  };
  for (const Case& c : cases) {
    for (const bool hard : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (hard ? ", hard link" : ", symbolic link"));
      // Without the link the command writes that name.
      fs::remove_all("OUT");
      fs::create_directories("OUT");
      const RunResult plain = Host(c.command);
      ASSERT_EQ(plain.status, 0) << Told(plain);
      ASSERT_TRUE(fs::exists(fs::path("OUT") / c.linked)) << Told(plain);
      fs::remove_all("OUT");
      fs::create_directories("OUT");
      const fs::path link = fs::path("OUT") / c.linked;
      if (hard) {
        fs::create_hard_link(c.input, link);
      } else {
        fs::create_symlink(fs::absolute(c.input), link);
      }
      const std::string input = ReadBytes(c.input);
      const std::string job = ReadBytes(c.command[1]);
      const RunResult run = Host(c.command);
      ASSERT_EQ(run.harnessError, "");
      const int status = hard && c.hardStatus != 0 ? c.hardStatus : c.status;
      const char* reason = hard && c.hardReason != nullptr ? c.hardReason : c.reason;
      EXPECT_EQ(run.status, status) << Told(run);
      EXPECT_NE(run.error.find(std::string("OUT/") + c.linked), std::string::npos) << Told(run);
      EXPECT_NE(run.error.find(reason), std::string::npos) << Told(run);
      if (status == 2) {
        EXPECT_NE(run.error.find(std::string(c.input) + ")"), std::string::npos) << Told(run);
        // The refusal is the reason given, not the lock code it leaves.
        EXPECT_EQ(run.error.find("The file is locked"), std::string::npos) << Told(run);
      }
      EXPECT_EQ(ReadBytes(c.input), input) << "the input changed";
      EXPECT_EQ(ReadBytes(c.command[1]), job) << "the job changed";
      EXPECT_EQ(Names("OUT"), std::vector<std::string>{c.linked}) << "written\n" << Told(run);
      EXPECT_EQ(fs::is_symlink(link), !hard);
    }
  }
}

// `flatten` saves a job: an OUT that is a symbolic link to the job or the
// picture the flattened job places is refused, that file keeping its
// bytes; a hard link is a name of its own, which the saved job replaces
// while the placed file stays as it was.
TEST_F(HostOutputReadsTest, AFlattenOutputLinkedToAFileTheJobPlacesIsRefused) {
  struct Case {
    const char* name;
    const char* job;     // the job flattened into OUT/OUT.job
    const char* placed;  // the file it places, OUT.job's target
    bool hard;
    int status;
    const char* reason;  // what stderr says besides the output's name; null: none
  };
  const Case cases[] = {
      {"a symbolic link to the placed job", "IN/pj.job", "IN/placed.job", false, 2,
       "is the file it reads"},
      // A TIFF is no job, but a link at a file the command reads is named as
      // that before the job saves' own guard speaks.
      {"a symbolic link to the placed TIFF", "IN/p.job", "IN/placed.tif", false, 2,
       "is the file it reads"},
      {"a hard link to the placed job", "IN/pj.job", "IN/placed.job", true, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("OUT");
    fs::create_directories("OUT");
    const fs::path out = "OUT/OUT.job";
    if (c.hard) {
      fs::create_hard_link(c.placed, out);
    } else {
      fs::create_symlink(fs::absolute(c.placed), out);
    }
    const std::string placed = ReadBytes(c.placed);
    const std::string job = ReadBytes(c.job);
    const RunResult run = Host({"flatten", c.job, out.string()});
    ASSERT_EQ(run.harnessError, "");
    EXPECT_EQ(run.status, c.status) << Told(run);
    EXPECT_TRUE(ReadBytes(c.placed) == placed) << "the placed file changed";
    EXPECT_TRUE(ReadBytes(c.job) == job) << "the job changed";
    if (c.reason == nullptr) {
      // The name holds the new job; the placed file keeps its own.
      EXPECT_FALSE(fs::equivalent(out, c.placed));
      EXPECT_EQ(fs::hard_link_count(c.placed), 1U);
      EXPECT_FALSE(ReadBytes(out) == placed);
      continue;
    }
    EXPECT_NE(run.error.find(out.string()), std::string::npos) << Told(run);
    EXPECT_NE(run.error.find(c.reason), std::string::npos) << Told(run);
    if (c.status == 2) {
      EXPECT_NE(run.error.find(std::string("(") + fs::absolute(c.placed).string() + ")"),
                std::string::npos)
          << Told(run);
    }
    EXPECT_EQ(Names("OUT"), std::vector<std::string>{"OUT.job"}) << "written\n" << Told(run);
    EXPECT_TRUE(fs::is_symlink(out));
  }
}

TEST_F(HostOutputReadsTest, MapPicturesSavesOnlyOverAJob) {
  struct Case {
    const char* name;
    const char* out;
    bool job;  // OUT is a job file (IN/m.job itself, or a copy of it)
  };
  std::ofstream("notes.txt") << "notes\n";
  const Case cases[] = {
      {"over the TIFF it maps", "IN/placed.tif", false},
      {"over a text", "notes.txt", false},
      {"over the job it maps", "IN/p.job", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = ReadBytes(c.out);
    const RunResult run = Host({"map-pictures", "IN/p.job", c.out});
    ASSERT_EQ(run.harnessError, "");
    if (!c.job) {
      EXPECT_EQ(run.status, 1) << Told(run);
      EXPECT_NE(run.error.find(std::string("tivane_host: ") + c.out +
                               " exists and is not a job file; it is left alone"),
                std::string::npos)
          << Told(run);
      EXPECT_EQ(ReadBytes(c.out), before) << "the file changed";
      continue;
    }
    EXPECT_EQ(run.status, 0) << Told(run);
    EXPECT_NE(ReadBytes(c.out), before) << "the job was not saved";
    // It is a job still, with its picture mapped.
    const RunResult tree = Host({"tree", c.out});
    EXPECT_EQ(tree.status, 0) << Told(tree);
    EXPECT_NE(tree.output.find("layer \"Pictures\""), std::string::npos) << Told(tree);
  }
  EXPECT_TRUE(Names(".") == (std::vector<std::string>{"IN", "TMP", "log.txt", "notes.txt"}) ||
              Names(".") == (std::vector<std::string>{"IN", "TMP", "notes.txt"}));
}

TEST_F(HostOutputReadsTest, AnOutputNamedByALinkToAFileTheJobPlacesIsRefused) {
  struct Command {
    const char* name;
    Args args;         // OUT stands for the output's name
    const char* kind;  // what OUT must be to be replaced: "job", "picture"
  };
  const Command commands[] = {
      {"thumbnail", {"thumbnail", "JOB", "OUT", "--resolution", "20"}, "picture"},
      {"map-pictures", {"map-pictures", "JOB", "OUT"}, "job"},
      {"open-save", {"open-save", "JOB", "OUT"}, "job"},
      {"stations", {"stations", "JOB", "OUT"}, "job"},
      {"inkcov --save", {"inkcov", "JOB", "--resolution", "20", "--save", "OUT"}, "job"},
  };
  struct Placed {
    const char* job;   // the job that places it
    const char* file;  // the placed file
    const char* kind;
    const char* out;  // the output's name
  };
  const Placed placed[] = {
      {"IN/p.job", "IN/placed.tif", "picture", "o/OUT.tif"},
      {"IN/pj.job", "IN/placed.job", "job", "o/OUT.job"},
  };
  const std::string root = fs::canonical(".").string() + "/";
  // Each case starts from the placed files as they were made.
  std::map<std::string, std::string> made;
  for (const Placed& file : placed) made[file.file] = ReadBytes(file.file);
  for (const Command& command : commands) {
    for (const Placed& file : placed) {
      for (const bool hard : {false, true}) {
        SCOPED_TRACE(std::string(command.name) + ", " + file.out + (hard ? " a hard" : " a symbolic") +
                     " link to " + file.file);
        fs::remove_all("o");
        fs::create_directories("o");
        fs::remove(file.file);
        std::ofstream(file.file, std::ios::binary) << made.at(file.file);
        if (hard) {
          fs::create_hard_link(file.file, file.out);
        } else {
          fs::create_symlink(fs::path("..") / file.file, file.out);
        }
        Args args = command.args;
        for (std::string& arg : args) {
          if (arg == "JOB") arg = file.job;
          if (arg == "OUT") arg = file.out;
        }
        const std::string bytes = ReadBytes(file.file);
        const std::string job = ReadBytes(file.job);
        const RunResult run = Host(args);
        ASSERT_EQ(run.harnessError, "");
        EXPECT_EQ(ReadBytes(file.file), bytes) << "the placed file changed\n" << Told(run);
        EXPECT_EQ(ReadBytes(file.job), job) << "the job changed";
        if (hard && std::string_view(command.kind) != file.kind) {
          // A name of its own, but not a file OUT may replace: the
          // command's own guard speaks. Through a symbolic link the refusal
          // of a link at a file the command reads speaks first.
          EXPECT_EQ(run.status, 1) << Told(run);
          EXPECT_NE(run.error.find(std::string(file.out) + " exists and is not a"),
                    std::string::npos)
              << Told(run);
          continue;
        }
        if (hard) {
          // The name is replaced by the output; the placed file stays.
          EXPECT_EQ(run.status, 0) << Told(run);
          EXPECT_FALSE(fs::equivalent(file.out, file.file));
          EXPECT_NE(ReadBytes(file.out), bytes);
          continue;
        }
        EXPECT_EQ(run.status, 2) << Told(run);
        const std::string refusal = "the output " + root + file.out + " is the file it reads (" +
                                    root + file.file + "); it is left alone";
        EXPECT_NE(run.error.find("tivane_host: " + args[0] + ": " + refusal), std::string::npos)
            << Told(run);
        EXPECT_TRUE(fs::is_symlink(file.out));
        EXPECT_EQ(Names("o"), std::vector<std::string>{fs::path(file.out).filename().string()})
            << "written\n"
            << Told(run);
      }
    }
  }
}

}  // namespace
