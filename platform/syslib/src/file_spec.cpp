#include <syslib/file_spec.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace QorSys {
namespace {

// Paths are held as UTF-8 bytes; on this platform the native form is the
// same bytes, so no conversion is needed in either direction.
std::filesystem::path PathFromUtf8(const std::string& utf8) { return std::filesystem::path(utf8); }

}  // namespace

FileSpec::FileSpec(std::filesystem::path path) : mPath(std::move(path)) {}

FileSpec FileSpec::FromUtf8(const std::string& utf8Path) {
  return FileSpec(PathFromUtf8(utf8Path));
}

std::string FileSpec::GetPathAsUtf8() const { return mPath.string(); }

std::string FileSpec::GetNameAsUtf8() const { return mPath.filename().string(); }

FileSpec FileSpec::ToFile(const std::string& utf8Name) const {
  return FileSpec(mPath / PathFromUtf8(utf8Name));
}

FileSpec FileSpec::ToSibling(const std::string& utf8Name) const {
  return FileSpec(mPath.parent_path() / PathFromUtf8(utf8Name));
}

FileSpec FileSpec::GetParent() const {
  if (!mPath.has_relative_path()) return FileSpec();  // "" or a root such as "/"
  return FileSpec(mPath.parent_path());
}

bool FileSpec::DoesExist() const {
  if (mPath.empty()) return false;
  std::error_code error;
  return std::filesystem::exists(mPath, error);
}

bool FileSpec::IsFolder() const {
  if (mPath.empty()) return false;
  std::error_code error;
  return std::filesystem::is_directory(mPath, error);
}

namespace {

thread_local int tLockError = 0;

}  // namespace

int LatestLockError() { return tLockError; }

void ForgetLockError() { tLockError = 0; }

bool FileSpec::IsLocked() const {
  if (mPath.empty()) return false;
  struct stat status {};
  if (::stat(mPath.c_str(), &status) != 0) return false;  // missing: nothing to lock
  if (S_ISREG(status.st_mode) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    tLockError = 0;
    return true;
  }
  errno = 0;
  if (MayWriteEntry(mPath)) return false;
  // The refused open's error, when the system refused it.
  tLockError = errno;
  return true;
}

// ---- Write access ----------------------------------------------------------------------

namespace {

const WriteAccessQuestion*& InstalledWriteAccessQuestion() {
  static const WriteAccessQuestion* question = nullptr;
  return question;
}

bool SystemMayWrite(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) return ::access(path.c_str(), W_OK) == 0;
  // Opening without O_CREAT or O_TRUNC changes nothing in the file. O_NONBLOCK
  // keeps a FIFO without reader from blocking the call.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) return false;
  ::close(descriptor);
  return true;
}

}  // namespace

WriteAccessQuestion::~WriteAccessQuestion() = default;

const WriteAccessQuestion* SetWriteAccessQuestion(const WriteAccessQuestion* question) {
  return std::exchange(InstalledWriteAccessQuestion(), question);
}

bool MayWriteEntry(const std::filesystem::path& path) {
  if (const WriteAccessQuestion* question = InstalledWriteAccessQuestion()) {
    return question->MayWrite(path);
  }
  return SystemMayWrite(path);
}

}  // namespace QorSys
