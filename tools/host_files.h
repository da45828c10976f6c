// Files the sample host writes besides job files (packets, tickets,
// parameter trees, previews): written whole or not at all.
#pragma once

#include <sysio/output_set.h>

#include <filesystem>
#include <ostream>
#include <string_view>

namespace TivaneHost {

// The output set a file the host writes for `path` goes through: the one
// the host opened for the command, which the folder of `path` joins, so
// that its guard (no output replaces a file the command reads, also behind
// a symbolic link) and its commit take the file whatever the command; with
// no set open (a command run inside the process of a test), a set of its
// own that `Finish` commits. Every job file and host file the host saves is
// written while one lives.
class OutputSetJoin {
 public:
  explicit OutputSetJoin(const std::filesystem::path& path);
  OutputSetJoin(const OutputSetJoin&) = delete;
  OutputSetJoin& operator=(const OutputSetJoin&) = delete;
  // Puts the file in place when the set is its own (otherwise the host's
  // set does when the command succeeded): 0, or 1 with "tivane_host:
  // cannot write PATH: REASON; the earlier files are as they were" in
  // `errors`.
  int Finish(std::ostream& errors);

 private:
  QorSys::OutputSet mSet;
};

// For a check of what the file at an output's name is (a job file, a
// picture): the refusal `message` when `path` is a symbolic link to a file
// and the command runs in an output set, which says it after the run unless
// the set refuses the link as one at a file the command reads (a picture
// or a job the job places, a map's picture), so that such a link is named
// as that whatever the file is; nothing of the run is kept either way.
// True when the refusal waits so (the check lets the command go on), false
// when the caller says it now.
bool RefuseForKindAfterTheRun(const std::filesystem::path& path, const std::string& message);

// Writes `bytes` to `path` as a new file that replaces `path` only once
// every byte is on the disk (and, while an output set is open for its
// folder, only when the set commits), so a failed write leaves no partial
// file and an earlier file of that name as it was. True on success;
// otherwise prints "tivane_host: cannot write PATH: REASON" (the system's
// reason) to `errors` and returns false.
bool WriteHostFile(const std::filesystem::path& path, std::string_view bytes, std::ostream& errors);

// Puts the files of a command's output set in place: 0, or 1 with
// "tivane_host: cannot write PATH: REASON; the earlier files are as they
// were" in `errors`.
int CommitHostOutputs(QorSys::OutputSet& outputs, std::ostream& errors);

// The size in bytes of the file a command wrote for `path`, read through the
// file layer: while an output set holds the file, where it waits for the
// commit, so that the report is of what was written and not of an earlier
// file (or of none). -1, with "tivane_host: cannot read back PATH: REASON"
// in `errors`, when it cannot be read.
long WrittenFileSize(const std::filesystem::path& path, std::ostream& errors);
// The text lines (ended by CR, LF or CR LF, or by the end of the file) of
// that file; -1 likewise.
long WrittenFileLines(const std::filesystem::path& path, std::ostream& errors);

}  // namespace TivaneHost
