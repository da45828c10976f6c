/*
 * Writes the host's own files through an output set and reads back what was written.
 * `WriteHostFile` joins the set, writes the bytes and then finishes, which commits only where the
 * joined set is the one to commit. The two read-back functions share `OpenWritten` and report -1
 * on failure.
 */
#include "tools/host_files.h"

#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/output_set.h>
#include <syslib/file_spec.h>

#include <string>

namespace TivaneHost {

namespace {

// A bare "out.txt" has no parent path, so its folder is "."; "a/out.txt" gives "a".
std::string FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path().string() : std::string(".");
}

}  // namespace

OutputSetJoin::OutputSetJoin(const std::filesystem::path& path) : mSet(FolderOf(path)) {}

bool RefuseForKindAfterTheRun(const std::filesystem::path& path, const std::string& message) {
  std::error_code error;
  // `is_symlink` looks at the link itself and `is_regular_file` at its target, so a dangling link
  // or a link to a folder returns false.
  if (!QorSys::OutputSet::IsOpen() || !std::filesystem::is_symlink(path, error) ||
      !std::filesystem::is_regular_file(path, error)) {
    return false;
  }
  QorSys::OutputSet::RefuseForKind(path.string(), message);
  return true;
}

int OutputSetJoin::Finish(std::ostream& errors) {
  // Here 0 means only that nothing failed: the file still waits for the commit of the set opened
  // elsewhere.
  if (!mSet.Commits()) return 0;
  return CommitHostOutputs(mSet, errors);
}

bool WriteHostFile(const std::filesystem::path& path, std::string_view bytes,
                   std::ostream& errors) {
  // Must be made before the write, so that the set is there to take the file. A failed write
  // returns without reaching `Finish`.
  OutputSetJoin outputs(path);
  std::string error;
  if (!QorSys::WriteWholeFile(path.string(), bytes, error)) {
    errors << "tivane_host: " << error << "\n";
    return false;
  }
  return outputs.Finish(errors) == 0;
}

int CommitHostOutputs(QorSys::OutputSet& outputs, std::ostream& errors) {
  if (outputs.Commit()) return 0;
  errors << "tivane_host: " << outputs.Error() << "; the earlier files are as they were\n";
  return 1;
}

namespace {

// Opens the file written for `path` for reading; false, naming the file and
// the reason in `errors`, when it does not open.
bool OpenWritten(QorSys::fil& file, const std::filesystem::path& path, std::ostream& errors) {
  const int opened = QorSys::openFile(&file, nullptr, QorSys::FileSpec(path));
  if (opened == 0) return true;
  errors << "tivane_host: cannot read back " << path.string() << ": "
         << QorSys::GetFileErrorReason(opened) << "\n";
  return false;
}

}  // namespace

long WrittenFileSize(const std::filesystem::path& path, std::ostream& errors) {
  QorSys::fil file;
  if (!OpenWritten(file, path, errors)) return -1;
  const long size = QorSys::filgeteof(&file);
  file.Close();
  return size;
}

long WrittenFileLines(const std::filesystem::path& path, std::ostream& errors) {
  QorSys::fil file;
  if (!OpenWritten(file, path, errors)) return -1;
  long lines = 0;
  char buffer[512];
  for (;;) {
    // Cleared on each turn, or text left from the previous line would count as a last line at the
    // end of the file. "a", line end, "b" gives 2; "a", line end gives 1.
    buffer[0] = '\0';
    const int read = QorSys::filreacrlf(&file, buffer, sizeof buffer);
    if (read == 0) {
      ++lines;
      continue;
    }
    // A last line without a line end is a line too.
    if (read == QorSys::kFilErrEOF && buffer[0] != '\0') ++lines;
    // Any other code is a read error, and the count so far is dropped for -1.
    if (read != QorSys::kFilErrEOF) {
      errors << "tivane_host: cannot read back " << path.string() << ": "
             << QorSys::GetFileErrorReason(read) << "\n";
      return -1;
    }
    break;
  }
  file.Close();
  return lines;
}

}  // namespace TivaneHost
