// Every output the host writes is whole or absent, an earlier output is
// replaced whole or left as it was, and nothing is left behind. Each host
// command that writes files runs once uninterrupted (the reference) and, where
// it replaces an earlier output of the same names, once more on another input
// or at another resolution (the earlier output, whose files differ from the
// reference's). Then it runs on a disk too small for its outputs (a tmpfs of
// its own where the run can mount one, and everywhere a room kept by a preload
// library, which needs no mount rights), under a file size limit (SIGXFSZ
// ignored, so writes fail as on a full disk), killed, interrupted and
// terminated at several moments, and with a folder in the place of one of its
// files:
// - every file it leaves is byte for byte the reference's or the earlier
//   output's file of that name, nothing else is left beside them, and its
//   inputs stay as they were;
// - a set of files (render, rip, gravure, contone, previews, maps --export,
//   compare) is exactly the earlier set or exactly the new one, never a mix,
//   and a failed run leaves the earlier set exactly as it was;
// - a failed run does not exit 0 and names the file and the reason on
//   standard error; SIGINT and SIGTERM end it by that signal (or it finished);
// - the run's private TMPDIR is empty after every run that was not killed,
//   and after a SIGKILL once the next run of the same command finished.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HostProcess::Files;
using HostProcess::Hindrance;
using HostProcess::RunResult;

// What one writer needs: the commands that make its inputs in IN and its
// own command writing into OUT.
struct Writer {
  const char* name;
  std::vector<std::vector<std::string>> prepare;
  std::vector<std::string> command;
  // Runs may find a complete earlier output in OUT (its names are fixed and
  // it replaces them).
  bool namesFixed = true;
  // The same command on another input or at another resolution, making the
  // earlier output a run finds in OUT. Empty where no other input makes
  // other bytes under the same names: then the earlier files are the
  // reference's with a line appended.
  std::vector<std::string> earlier = {};
  // Its files are one set: replaced all together or not at all.
  bool set = false;
  // The moments of its run at which it is killed.
  int moments = 12;
};

std::ostream& operator<<(std::ostream& out, const Writer& writer) { return out << writer.name; }

using Args = std::vector<std::string>;
const Args kSample = {"make-sample", "IN/s.job", "--paths", "6"};
const Args kOtherSample = {"make-sample", "IN/s2.job", "--paths", "3"};
const Args kMapped = {"make-sample", "IN/m.job", "--mapped", "6"};
// Two saves of the sample job carrying previews of different resolutions.
const Args kPreviews = {"open-save", "IN/s.job", "IN/pv.job", "--preview", "20", "--separated"};
const Args kOtherPreviews = {"open-save", "IN/s.job", "IN/pv2.job",
                             "--preview", "30",       "--separated"};
// Sample jobs with four registration targets, as mounting needs; without
// the marks' text line, which a save sets to the file's name and the time of
// the save (so that no two runs' jobs would be the same).
const Args kMarked = {"marks", "IN/s.job", "IN/mk.job", "--no-text"};
const Args kOtherMarked = {"marks", "IN/s2.job", "IN/mk2.job", "--no-text"};

const Writer kWriters[] = {
    {"contone",
     {kMapped},
     {"contone", "IN/m.job", "OUT", "--all"},
     true,
     {"contone", "IN/m.job", "OUT", "--all", "--resolution", "100", "--downsample"},
     true},
    {"gravure",
     {kSample},
     {"gravure", "IN/s.job", "OUT", "--resolution", "50", "--blank-rows", "1"},
     true,
     {"gravure", "IN/s.job", "OUT", "--resolution", "40", "--blank-rows", "1"},
     true},
    {"gravure_interleaved",
     {kSample},
     {"gravure", "IN/s.job", "OUT", "--resolution", "50", "--layout", "interleaved"},
     true,
     {"gravure", "IN/s.job", "OUT", "--resolution", "40", "--layout", "interleaved"},
     true},
    {"gravure_combined",
     {kSample},
     {"gravure", "IN/s.job", "OUT", "--resolution", "50", "--layout", "combined", "--compress"},
     true,
     {"gravure", "IN/s.job", "OUT", "--resolution", "40", "--layout", "combined", "--compress"},
     true},
    {"gravure_one_bit",
     {kSample},
     {"gravure", "IN/s.job", "OUT", "--resolution", "100", "--one-bit", "--compress"},
     true,
     {"gravure", "IN/s.job", "OUT", "--resolution", "80", "--one-bit", "--compress"},
     true},
    {"flatten",
     {{"make-sample", "IN/soft.job", "--paths", "6", "--paint", "transparent"}},
     {"flatten", "IN/soft.job", "OUT/flat.job"},
     false},
    {"repeat",
     {kSample},
     {"repeat", "IN/s.job", "OUT/r.job", "--rows", "3", "--columns", "3"},
     true,
     {"repeat", "IN/s.job", "OUT/r.job", "--rows", "2", "--columns", "2"}},
    {"layout",
     {kSample},
     {"layout", "new", "OUT/l.job", "--generate", "2,2", "--files", "IN/s.job"},
     true,
     {"layout", "new", "OUT/l.job", "--generate", "1,2", "--files", "IN/s.job"}},
    // A thumbnail or a CIP3 file replaces an earlier one of its kind.
    {"thumbnail",
     {kSample},
     {"thumbnail", "IN/s.job", "OUT/t.tif", "--resolution", "100"},
     true,
     {"thumbnail", "IN/s.job", "OUT/t.tif", "--resolution", "80"}},
    {"thumbnail_eps",
     {kSample},
     {"thumbnail", "IN/s.job", "OUT/t.eps", "--resolution", "100", "--eps", "--jpeg", "2"},
     true,
     {"thumbnail", "IN/s.job", "OUT/t.eps", "--resolution", "80", "--eps", "--jpeg", "2"}},
    // The earlier PPF names another job ahead of the time of writing,
    // which the comparison leaves out with what follows it.
    {"cip3",
     {kSample, kOtherSample},
     {"cip3", "IN/s.job", "OUT/c.ppf"},
     true,
     {"cip3", "IN/s2.job", "OUT/c.ppf", "--resolution", "20"}},
    {"header_preview",
     {kSample, kPreviews, kOtherPreviews},
     {"header", "IN/pv.job", "--preview", "OUT/h.ppm"},
     true,
     {"header", "IN/pv2.job", "--preview", "OUT/h.ppm"}},
    {"params",
     {{"make-sample", "IN/q.job", "--parameters"}, kSample},
     {"params", "IN/q.job", "OUT/p.xml"},
     true,
     {"params", "IN/s.job", "OUT/p.xml"}},
    {"previews",
     {kSample, kPreviews, kOtherPreviews},
     {"previews", "IN/pv.job", "OUT"},
     true,
     {"previews", "IN/pv2.job", "OUT"},
     true},
    {"rip",
     {kSample},
     {"rip", "IN/s.job", "OUT", "--resolution", "150"},
     true,
     {"rip", "IN/s.job", "OUT", "--resolution", "100"},
     true},
    {"render",
     {kSample},
     {"render", "IN/s.job", "OUT", "--resolution", "100"},
     true,
     {"render", "IN/s.job", "OUT", "--resolution", "75"},
     true},
    {"inkcov",
     {kSample, kOtherSample},
     {"inkcov", "IN/s.job", "--resolution", "50", "--pdf", "OUT/i.pdf", "--save", "OUT/i.job"},
     true,
     {"inkcov", "IN/s2.job", "--resolution", "50", "--pdf", "OUT/i.pdf", "--save", "OUT/i.job"}},
    {"ticket",
     {kSample, kOtherSample},
     {"ticket", "IN/s.job", "OUT/t.xml"},
     true,
     {"ticket", "IN/s2.job", "OUT/t.xml"}},
    {"xmp",
     {kSample, kOtherSample},
     {"xmp", "IN/s.job", "OUT/x.xmp"},
     true,
     {"xmp", "IN/s2.job", "OUT/x.xmp"}},
    {"stroke_info",
     {kSample, {"stroke", "IN/s.job", "IN/st.job", "--width", "500"}},
     {"stroke-info", "IN/st.job", "OUT/s.ps"},
     true,
     {"stroke-info", "IN/st.job", "OUT/s.ps", "--type", "1"}},
    {"mounting_macro",
     {kSample, kOtherSample, kMarked, kOtherMarked},
     {"mounting", "IN/mk.job", "OUT/m.job", "--macro", "OUT/m.dhm"},
     true,
     {"mounting", "IN/mk2.job", "OUT/m.job", "--macro", "OUT/m.dhm"}},
    {"mounting_mountomatic",
     {kSample, kOtherSample, kMarked, kOtherMarked},
     {"mounting", "IN/mk.job", "OUT/m.job", "--mountomatic", "OUT/m.txt", "--job-number", "7"},
     true,
     {"mounting", "IN/mk2.job", "OUT/m.job", "--mountomatic", "OUT/m.txt", "--job-number", "8"}},
    // The difference job holds the time of its run in binary fields, so
    // that no two runs' are the same: the set of difference TIFFs alone.
    {"compare",
     {kSample, kOtherSample},
     {"compare", "IN/s.job", "IN/s2.job", "OUT", "--resolution", "100", "--no-job"},
     true,
     {"compare", "IN/s.job", "IN/s2.job", "OUT", "--resolution", "50", "--no-job"},
     true},
    // The maps of another sample job are the same picture's: the earlier
    // files are the reference's with a line appended.
    {"maps_export", {kMapped}, {"maps", "IN/m.job", "--export", "OUT"}, true, {}, true},
    // A picture of a blend gets a name of its own on every run.
    {"blend",
     {{"make-sample", "IN/mix.job", "--paths", "5", "--paint", "mixed"}},
     {"blend", "IN/mix.job", "OUT", "10008", "10011"},
     false},
    {"picture_list",
     {kSample, {"repeat", "IN/s.job", "IN/r.job", "--rows", "2", "--columns", "2"}},
     {"picture-list", "IN/r.job", "OUT/pl.txt", "--long"},
     true,
     {"picture-list", "IN/r.job", "OUT/pl.txt"}},
    {"notes_add",
     {kSample},
     {"notes", "IN/s.job", "--add", "Check the bleed", "1000,2000", "OUT/n.job"},
     true,
     {"notes", "IN/s.job", "--add", "An earlier note", "3000,4000", "OUT/n.job"}},
    {"transform",
     {kSample},
     {"transform", "IN/s.job", "OUT/t.job", "--rotate", "90"},
     true,
     {"transform", "IN/s.job", "OUT/t.job", "--rotate", "180"}},
};

// What the earlier files of a writer without an earlier command end with.
constexpr const char* kEarlierLine = "\nan earlier run's file\n";

// Lines holding one of these texts are compared up to it: the times of a
// CIP3 file, of a job's metadata and of a parameters file differ from run to
// run.
constexpr const char* kRunTimes[] = {"CIP3AdmCreationTime", "Date>", "<Time>"};

// `bytes` with the lines holding a run time cut at it and the path of the
// folder a run wrote into (a difference job names its pictures by path) put
// as "@OUT@". The reference's and the earlier run's folders are named as
// long as OUT, so that a path's length in a file is the same.
std::string Masked(const std::string& bytes, const std::string& folder) {
  const bool timed = std::any_of(std::begin(kRunTimes), std::end(kRunTimes), [&](const char* time) {
    return bytes.find(time) != std::string::npos;
  });
  if (!timed && (folder.empty() || bytes.find(folder) == std::string::npos)) return bytes;
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    end = end == std::string::npos ? bytes.size() : end + 1;
    std::string line = bytes.substr(at, end - at);
    for (const char* time : kRunTimes) {
      const std::size_t mark = line.find(time);
      if (mark != std::string::npos) line.resize(mark);
    }
    out += line;
    at = end;
  }
  for (std::size_t found; !folder.empty() && (found = out.find(folder)) != std::string::npos;) {
    out.replace(found, folder.size(), "@OUT@");
  }
  return out;
}

// A file the host may name while it writes an output beside it: hidden
// (".OUT.*", ".*.tmp") or a partial file ("*.partial-*").
bool IsNamedTemporary(const std::string& relative) {
  const std::string name = fs::path(relative).filename().string();
  return name.starts_with(".") || name.find(".partial-") != std::string::npos ||
         name.ends_with(".tmp");
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

using HostProcess::Told;

class HostOutputsTest : public ::testing::TestWithParam<Writer> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    mRoot =
        fs::temp_directory_path() / ("tivane_outputs_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    for (const char* folder : {"IN", "OUT", "REF", "OLD", "SNAPSHOT", "TMP"}) {
      fs::create_directories(mRoot / folder);
    }
    mOutPath = (mRoot / "OUT").string();
    for (const auto& command : GetParam().prepare) {
      const RunResult made = Run(command, mRoot / "OUT", {});
      ASSERT_EQ(made.harnessError, "");
      ASSERT_EQ(made.status, 0) << made.log;
    }
    mInputs = Files(mRoot / "IN");
    fs::remove_all(mRoot / "TMP");
    fs::create_directories(mRoot / "TMP");
    const auto start = std::chrono::steady_clock::now();
    const RunResult reference = Run(GetParam().command, mRoot / "REF", {});
    mReferenceTime = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(reference.harnessError, "");
    ASSERT_EQ(reference.status, 0) << reference.log;
    mReference = Outputs("REF");
    ASSERT_FALSE(mReference.empty());
    ExpectNoScratchFiles("the uninterrupted reference run");
    if (GetParam().namesFixed) MakeEarlierOutput();
  }
  void TearDown() override { fs::remove_all(mRoot); }

  // The files of the folder `name` of the root, masked as if written into OUT.
  std::map<std::string, std::string> Outputs(const char* name) const {
    std::map<std::string, std::string> files;
    for (auto& [file, bytes] : Files(mRoot / name)) {
      files[file] = Masked(bytes, (mRoot / name).string());
    }
    return files;
  }

  // The earlier output in OLD: the writer's earlier command, or the
  // reference's files with a line appended. Its files must differ from the
  // reference's, or a mix of both could not be seen.
  void MakeEarlierOutput() {
    const Writer& writer = GetParam();
    if (writer.earlier.empty()) {
      fs::copy(mRoot / "REF", mRoot / "OLD", fs::copy_options::recursive);
      for (const auto& [name, bytes] : mReference) {
        std::ofstream(mRoot / "OLD" / name, std::ios::binary | std::ios::app) << kEarlierLine;
      }
    } else {
      const RunResult earlier = Run(writer.earlier, mRoot / "OLD", {});
      ASSERT_EQ(earlier.harnessError, "");
      ASSERT_EQ(earlier.status, 0) << earlier.log;
    }
    fs::remove_all(mRoot / "TMP");
    fs::create_directories(mRoot / "TMP");
    mEarlier = Outputs("OLD");
    ASSERT_FALSE(mEarlier.empty());
    for (const auto& [name, bytes] : mEarlier) {
      const auto reference = mReference.find(name);
      ASSERT_TRUE(reference == mReference.end() || reference->second != bytes)
          << "the earlier run's " << name << " is the reference's: a mix could not be seen";
    }
    if (writer.set) {
      for (const auto& [name, bytes] : mReference) {
        ASSERT_TRUE(mEarlier.contains(name)) << "the earlier set has no " << name;
      }
    }
  }

  // The writer's command with IN and OUT put in place, OUT at `out`, with
  // TMPDIR the test's own TMP.
  RunResult Run(const std::vector<std::string>& command, const fs::path& out,
                const Hindrance& how) {
    std::vector<std::string> args;
    for (std::string arg : command) {
      for (const auto& [from, to] : {std::pair<std::string, fs::path>{"IN", mRoot / "IN"},
                                     std::pair<std::string, fs::path>{"OUT", out}}) {
        if (arg == from || arg.starts_with(from + "/")) arg = to.string() + arg.substr(from.size());
      }
      args.push_back(arg);
    }
    const fs::path snapshot = Snapshot(how, out);
    if (snapshot != out) {
      fs::remove_all(snapshot);
      fs::create_directories(snapshot);
    }
    return HostProcess::RunHost(args, out, snapshot, mRoot / "log.txt", how,
                                {{"TMPDIR", (mRoot / "TMP").string()}});
  }

  // Where a run hindered by `how` leaves what OUT holds at its end.
  fs::path Snapshot(const Hindrance& how, const fs::path& out) const {
    return how.diskSize > 0 && !how.preloadedDisk ? mRoot / "SNAPSHOT" : out;
  }

  // What `folder` holds, masked as if it were OUT.
  std::map<std::string, std::string> Held(const fs::path& folder) const {
    std::map<std::string, std::string> files;
    for (auto& [name, bytes] : Files(folder)) files[name] = Masked(bytes, mOutPath);
    return files;
  }

  // Every file of `folder` is the reference's file of its name or, when the
  // run began over the earlier output, the earlier one's; named temporaries
  // beside them are let pass only with `temporariesMayStay` (right after a
  // SIGKILL, which no process can clean up after). The inputs are as they
  // were.
  void ExpectOnlyWholeOutputs(const fs::path& folder, bool overEarlier,
                              bool temporariesMayStay = false) {
    for (const auto& [name, bytes] : Held(folder)) {
      const auto reference = mReference.find(name);
      const auto earlier = mEarlier.find(name);
      const bool isReference = reference != mReference.end() && bytes == reference->second;
      const bool isEarlier = overEarlier && earlier != mEarlier.end() && bytes == earlier->second;
      if (isReference || isEarlier) continue;
      if (reference == mReference.end() && (!overEarlier || earlier == mEarlier.end())) {
        if (temporariesMayStay && IsNamedTemporary(name)) continue;
        ADD_FAILURE() << "OUT/" << name << " is left, " << bytes.size() << " bytes"
                      << (IsNamedTemporary(name) ? " (a temporary beside the output)" : "");
      } else {
        ADD_FAILURE() << "OUT/" << name << " differs from the uninterrupted run's (" << bytes.size()
                      << " bytes, not "
                      << (reference != mReference.end() ? reference->second.size() : 0) << ")"
                      << (overEarlier ? " and from the earlier run's" : "");
      }
    }
    EXPECT_TRUE(Files(mRoot / "IN") == mInputs) << "an input changed";
  }

  // A set begun over the earlier set is exactly the earlier set (every
  // earlier file byte for byte, nothing new) or exactly the new one (every
  // reference file, the rest earlier files of other names untouched); with
  // `earlierOnly`, only the first will do (the run failed).
  void ExpectOneWholeSet(const fs::path& folder, bool earlierOnly) {
    const auto held = Held(folder);
    std::vector<std::string> earlier, fresh, other, missing;
    for (const auto& [name, bytes] : mEarlier) {
      if (!held.contains(name) && !mReference.contains(name)) missing.push_back(name);
    }
    for (const auto& [name, bytes] : mReference) {
      if (!held.contains(name)) missing.push_back(name);
    }
    for (const auto& [name, bytes] : held) {
      const auto reference = mReference.find(name);
      const auto old = mEarlier.find(name);
      if (old != mEarlier.end() && bytes == old->second) {
        earlier.push_back(name);
      } else if (reference != mReference.end() && bytes == reference->second) {
        fresh.push_back(name);
      } else {
        other.push_back(name);
      }
    }
    const bool allEarlier = fresh.empty() && other.empty() && earlier.size() == mEarlier.size();
    bool allNew = other.empty() && fresh.size() == mReference.size();
    for (const std::string& name : earlier) allNew = allNew && !mReference.contains(name);
    if (allEarlier || (allNew && !earlierOnly)) return;
    const auto list = [](const std::vector<std::string>& names) {
      std::string text;
      for (const std::string& name : names) text += " " + name + ";";
      return text.empty() ? std::string(" none") : text;
    };
    ADD_FAILURE() << "OUT holds "
                  << (earlierOnly ? "not the earlier set as it was" : "a mix of two sets")
                  << ":\n  earlier files:" << list(earlier) << "\n  new files:" << list(fresh)
                  << "\n  other files:" << list(other) << "\n  missing:" << list(missing);
  }

  // The private TMPDIR holds nothing.
  void ExpectNoScratchFiles(const std::string& after) {
    std::vector<std::string> left;
    std::error_code error;
    for (fs::recursive_directory_iterator it(mRoot / "TMP", error), end; !error && it != end;
         it.increment(error)) {
      std::string entry = fs::relative(it->path(), mRoot / "TMP").string();
      std::error_code kind;
      entry += it->is_directory(kind) ? " (a folder)"
                                      : " (" + std::to_string(it->file_size(kind)) + " bytes)";
      left.push_back(entry);
    }
    if (left.empty()) return;
    std::string names;
    for (std::size_t i = 0; i < left.size() && i < 8; ++i) names += "\n  " + left[i];
    ADD_FAILURE() << "TMPDIR holds " << left.size() << " entries after " << after << ":" << names
                  << (left.size() > 8 ? "\n  ..." : "");
  }

  // Some line of the run's standard error names one of `names` (a path, or
  // a path under it) with one of `reasons` (compared in lower case).
  void ExpectNamedOnStderr(const RunResult& run, const std::vector<std::string>& names,
                           const std::vector<std::string>& reasons) {
    std::istringstream lines(run.error);
    for (std::string line; std::getline(lines, line);) {
      if (std::none_of(names.begin(), names.end(), [&](const std::string& name) {
            return line.find(name) != std::string::npos;
          })) {
        continue;
      }
      for (const std::string& reason : reasons) {
        if (Lower(line).find(Lower(reason)) != std::string::npos) return;
      }
    }
    std::string named, wanted;
    for (std::size_t i = 0; i < names.size() && i < 2; ++i) {
      named += (named.empty() ? "" : " or ") + names[i];
    }
    if (names.size() > 2) named += " or an output's name";
    for (const std::string& reason : reasons) wanted += " \"" + reason + "\"";
    ADD_FAILURE() << "no line of stderr names " << named << " with a reason of" << wanted << "\n"
                  << Told(run);
  }

  // Empties OUT (or fills it with the earlier output's files) and TMP.
  void ResetOut(bool filled) {
    fs::remove_all(mRoot / "OUT");
    if (filled) {
      fs::copy(mRoot / "OLD", mRoot / "OUT", fs::copy_options::recursive);
    } else {
      fs::create_directories(mRoot / "OUT");
    }
    fs::remove_all(mRoot / "TMP");
    fs::create_directories(mRoot / "TMP");
  }

  std::size_t LargestOutput() const {
    std::size_t largest = 0;
    for (const auto& [name, bytes] : mReference) largest = std::max(largest, bytes.size());
    return largest;
  }
  std::size_t AllOutputs() const {
    std::size_t all = 0;
    for (const auto& [name, bytes] : mReference) all += bytes.size();
    return all;
  }
  int ReferenceMs() const {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(mReferenceTime).count());
  }

  fs::path mRoot;
  std::string mOutPath;
  std::map<std::string, std::string> mInputs;
  std::map<std::string, std::string> mReference;
  std::map<std::string, std::string> mEarlier;
  std::chrono::steady_clock::duration mReferenceTime{};
};

// A file size limit below the largest output and a disk of half the room
// all outputs need: the run fails, names the output and the reason on
// stderr, and leaves only whole files; over an earlier set, that set exactly
// as it was. The disk is a tmpfs where the test may mount one (not in a
// chroot, nor in a container without mount rights; a tmpfs holds whole
// pages, so only for outputs of more than two) and, everywhere, a room the
// preload library keeps in OUT itself.
TEST_P(HostOutputsTest, AFullDiskOrAFileSizeLimitFailsAndLeavesOnlyWholeFiles) {
  const Writer& writer = GetParam();
  struct Case {
    const char* what;
    Hindrance how;
    std::vector<std::string> reasons;
  };
  // The system's reason, or the kernel's words for it.
  const std::vector<std::string> full = {std::strerror(ENOSPC), "disk full", "disk is full"};
  const std::vector<std::string> large = {std::strerror(EFBIG), "file is too large"};
  std::vector<Case> cases = {
      {"file size limit", {LargestOutput() / 2, 0, -1, false}, large},
      {"full disk kept by the preload library",
       {0, std::max<std::size_t>(AllOutputs() / 2, 1), -1, true},
       full},
  };
  const bool tmpfs = HostProcess::CanMountOwnDisk();
  RecordProperty("tmpfs", tmpfs ? "mounted" : "no mount rights here");
  if (tmpfs && AllOutputs() / 2 >= 2 * 4096) {
    cases.push_back({"full disk (tmpfs)", {0, AllOutputs() / 2, -1, false}, full});
  }
  for (const Case& c : cases) {
    // A tmpfs hides what the folder held before.
    for (const bool filled : {false, true}) {
      if (filled && (!writer.namesFixed || Snapshot(c.how, mRoot / "OUT") != mRoot / "OUT")) {
        continue;
      }
      SCOPED_TRACE(std::string(c.what) + (filled ? ", over a complete earlier run" : ""));
      ResetOut(filled);
      const RunResult run = Run(writer.command, mRoot / "OUT", c.how);
      ASSERT_EQ(run.harnessError, "") << "the harness failed, not the host";
      EXPECT_NE(run.status, 0) << Told(run);
      EXPECT_LT(run.status, 128) << "the host died: " << Told(run);
      // The file that could not be written: an output (by its path or, in
      // the folder given, by its name) or a scratch file.
      std::vector<std::string> names = {mOutPath, (mRoot / "TMP").string()};
      for (const auto& [name, bytes] : mReference) names.push_back(name);
      ExpectNamedOnStderr(run, names, c.reasons);
      ExpectOnlyWholeOutputs(Snapshot(c.how, mRoot / "OUT"), filled);
      if (filled && writer.set) ExpectOneWholeSet(mRoot / "OUT", true);
      ExpectNoScratchFiles("a failed run");
    }
  }
}

// Killed at a dozen moments of its run, from an empty folder and from one
// holding a complete earlier run: only whole files are left (each the
// earlier one or the new one; a set may be caught half-way through being put
// in place), beside them at most named temporaries (".OUT.*", "*.partial-*",
// ".*.tmp"). Then the same command runs again on that folder uninterrupted:
// it ends with 0, the folder holds exactly the new output and no temporary
// of the killed run, and TMPDIR is empty: no file or folder of the killed
// run nor of the next one is left in it.
TEST_P(HostOutputsTest, AKillLeavesOnlyWholeFiles) {
  const Writer& writer = GetParam();
  const int total = ReferenceMs();
  for (int moment = 0; moment < writer.moments; ++moment) {
    const bool filled = writer.namesFixed && moment % 2 == 1;
    const int after = total * moment / writer.moments;
    SCOPED_TRACE("killed after " + std::to_string(after) + " ms" +
                 (filled ? ", over a complete earlier run" : ""));
    ResetOut(filled);
    const RunResult run = Run(writer.command, mRoot / "OUT", {0, 0, after});
    ASSERT_EQ(run.harnessError, "") << "the harness failed, not the host";
    EXPECT_TRUE(run.killed || run.status == 0) << Told(run);
    ExpectOnlyWholeOutputs(mRoot / "OUT", filled, true);

    // A writer that leaves a file alone cannot run over its own whole
    // output: those are taken away, what else the killed run left stays.
    if (!writer.namesFixed) {
      for (const auto& [name, bytes] : mReference) fs::remove(mRoot / "OUT" / name);
    }
    const RunResult next = Run(writer.command, mRoot / "OUT", {});
    ASSERT_EQ(next.harnessError, "");
    EXPECT_EQ(next.status, 0) << "the next run: " << Told(next);
    for (const auto& [name, held] : Held(mRoot / "OUT")) {
      const std::string& bytes = held;
      const auto reference = mReference.find(name);
      if (reference != mReference.end() && reference->second == bytes) continue;
      // A picture of a blend is named anew on every run.
      const bool whole = !writer.namesFixed && !IsNamedTemporary(name) &&
                         std::any_of(mReference.begin(), mReference.end(),
                                     [&](const auto& file) { return file.second == bytes; });
      if (whole) continue;
      ADD_FAILURE() << "after the next run OUT/" << name << " is left from the killed run, "
                    << bytes.size() << " bytes"
                    << (IsNamedTemporary(name) ? " (a temporary beside the output)" : "");
    }
    for (const auto& [name, bytes] : mReference) {
      EXPECT_TRUE(fs::exists(mRoot / "OUT" / name) || !writer.namesFixed)
          << "after the next run OUT/" << name << " is missing";
    }
    ExpectNoScratchFiles("the run after a killed one");
  }
}

// SIGINT and SIGTERM at several moments: the run finishes (0) or dies of
// that signal, having removed its temporaries at once: nothing but whole
// files beside the outputs, a set exactly the earlier one or exactly the new
// one, TMPDIR empty.
TEST_P(HostOutputsTest, AnInterruptCleansUpAndEndsWithTheSignal) {
  const Writer& writer = GetParam();
  const int total = ReferenceMs();
  const int moments = std::max(writer.moments / 2, 2);
  for (const int signal : {SIGINT, SIGTERM}) {
    for (int moment = 0; moment < moments; ++moment) {
      const bool filled = writer.namesFixed && moment % 2 == 1;
      // Past the start, where the libraries are loaded, to near the end.
      const int after = total * (2 * moment + 1) / (2 * moments);
      SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(after) + " ms" +
                   (filled ? ", over a complete earlier run" : ""));
      ResetOut(filled);
      Hindrance how;
      how.killAfterMs = after;
      how.signal = signal;
      const RunResult run = Run(writer.command, mRoot / "OUT", how);
      ASSERT_EQ(run.harnessError, "") << "the harness failed, not the host";
      EXPECT_TRUE((run.status == 0 && run.signal == 0) ||
                  (run.signal == signal && run.status == 128 + signal))
          << "neither finished nor died of the signal: " << Told(run);
      ExpectOnlyWholeOutputs(mRoot / "OUT", filled);
      if (filled && writer.set) ExpectOneWholeSet(mRoot / "OUT", false);
      if (run.status == 0 && writer.namesFixed) {
        for (const auto& [name, bytes] : mReference) {
          EXPECT_TRUE(fs::exists(mRoot / "OUT" / name))
              << "OUT/" << name << " is missing after a run that ended with 0";
        }
      }
      ExpectNoScratchFiles("an interrupted run");
    }
  }
}

class HostReplacedOutputsTest : public HostOutputsTest {};

// Over a complete earlier output, one output's name (the third file of a set)
// is taken by a folder: the run fails, names that file and why on stderr,
// and every earlier file is as it was, nothing new beside them.
TEST_P(HostReplacedOutputsTest, AFolderInPlaceOfAnOutputFailsAndKeepsTheEarlierOutput) {
  const Writer& writer = GetParam();
  std::vector<std::string> names;
  for (const auto& [name, bytes] : mReference) names.push_back(name);
  const std::string taken = names[std::min<std::size_t>(2, names.size() - 1)];
  SCOPED_TRACE("OUT/" + taken + " is a folder");
  ResetOut(true);
  fs::remove(mRoot / "OUT" / taken);
  fs::create_directories(mRoot / "OUT" / taken);
  const RunResult run = Run(writer.command, mRoot / "OUT", {});
  ASSERT_EQ(run.harnessError, "") << "the harness failed, not the host";
  EXPECT_EQ(run.status, 1) << Told(run);
  ExpectNamedOnStderr(
      run, {(mRoot / "OUT" / taken).string()},
      {std::strerror(EISDIR), "is a folder", "is a directory", "not a file", "not a job file"});
  EXPECT_TRUE(fs::is_directory(mRoot / "OUT" / taken)) << "the folder OUT/" << taken << " is gone";
  const auto held = Held(mRoot / "OUT");
  for (const auto& [name, bytes] : mEarlier) {
    if (name == taken) continue;
    const auto now = held.find(name);
    if (now == held.end()) {
      ADD_FAILURE() << "the earlier OUT/" << name << " is gone";
    } else if (now->second != bytes) {
      ADD_FAILURE() << "the earlier OUT/" << name << " is changed"
                    << (mReference.contains(name) && mReference.at(name) == now->second
                            ? " (it is the new run's)"
                            : "");
    }
  }
  for (const auto& [name, bytes] : held) {
    if (!mEarlier.contains(name)) {
      ADD_FAILURE() << "OUT/" << name << " is left, " << bytes.size() << " bytes"
                    << (IsNamedTemporary(name) ? " (a temporary beside the output)" : "");
    }
  }
  EXPECT_TRUE(Files(mRoot / "IN") == mInputs) << "an input changed";
  ExpectNoScratchFiles("a failed run");
}

// A run the harness cannot set up (here a tmpfs on a folder that is not
// there, which no machine can mount) reports the harness's reason and never
// a status of the host's.
TEST(HostProcessTest, AHarnessFailureIsToldApartFromTheHosts) {
  const fs::path root =
      fs::temp_directory_path() / ("tivane_harness_" + std::to_string(::getpid()));
  fs::create_directories(root);
  struct Case {
    const char* what;
    Hindrance how;
    const char* reason;
  };
  const Case cases[] = {
      {"tmpfs", {0, 4096, -1, false}, "cannot m"},
      {"preload", {0, 4096, -1, true}, "cannot find"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = HostProcess::RunHost({"--help"}, root / "missing", root / "snapshot",
                                               root / "log.txt", c.how);
    EXPECT_NE(run.harnessError.find(c.reason), std::string::npos) << run.harnessError;
    EXPECT_EQ(run.log, "") << "the host ran";
  }
  const RunResult ran = HostProcess::RunHost({"--help"}, root, root, root / "log.txt", {});
  EXPECT_EQ(ran.harnessError, "");
  EXPECT_EQ(ran.status, 0) << ran.log;
  fs::remove_all(root);
}

// The host's standard output and error come apart and, in their order, in
// the log; a signal ends it as a shell would see it, though the test runner
// may have left SIGINT ignored.
TEST(HostProcessTest, KeepsStandardErrorApartAndTellsTheSignal) {
  const fs::path root =
      fs::temp_directory_path() / ("tivane_harness_streams_" + std::to_string(::getpid()));
  fs::create_directories(root);
  const RunResult refused = HostProcess::RunHost(
      {"thumbnail", (root / "missing.job").string(), (root / "t.tif").string()}, root, root,
      root / "log.txt", {});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.error.find("missing.job"), std::string::npos) << refused.error;
  EXPECT_EQ(refused.output.find("missing.job"), std::string::npos) << refused.output;
  EXPECT_EQ(refused.log.size(), refused.output.size() + refused.error.size());
  EXPECT_EQ(HostProcess::ReadBytes(root / "log.txt"), refused.log);

  // A rip of a few hundred milliseconds, which leaves SIGINT as it finds it.
  const std::string job = (root / "s.job").string();
  ASSERT_EQ(HostProcess::RunHost({"make-sample", job}, root, root, root / "log.txt", {}).status, 0);
  const auto previous = std::signal(SIGINT, SIG_IGN);
  Hindrance how;
  how.killAfterMs = 50;
  how.signal = SIGINT;
  const RunResult interrupted =
      HostProcess::RunHost({"rip", job, (root / "rip").string(), "--resolution", "600"}, root, root,
                           root / "log.txt", how);
  std::signal(SIGINT, previous);
  EXPECT_EQ(interrupted.harnessError, "");
  EXPECT_EQ(interrupted.signal, SIGINT) << Told(interrupted);
  EXPECT_EQ(interrupted.status, 128 + SIGINT);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Writers, HostOutputsTest, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           return std::string(info.param.name);
                         });

std::vector<Writer> ReplacingWriters() {
  std::vector<Writer> writers;
  for (const Writer& writer : kWriters) {
    if (writer.namesFixed) writers.push_back(writer);
  }
  return writers;
}

INSTANTIATE_TEST_SUITE_P(Writers, HostReplacedOutputsTest, ::testing::ValuesIn(ReplacingWriters()),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
