#include "tools/host_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TivaneHost {

namespace {

// Writes all of `bytes` to the open descriptor; 0 or the system's error.
int WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The permissions a new file gets from the process's file-creation mask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

bool WriteHostFile(const std::filesystem::path& path, std::string_view bytes,
                   std::ostream& errors) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // A hidden name beside the file, made unique by mkstemp.
  std::string scratch = folder.string();
  scratch += "/.";
  scratch += path.filename().string();
  scratch += ".XXXXXX";
  int error = 0;
  const int descriptor = ::mkstemp(scratch.data());
  if (descriptor < 0) {
    error = errno;
  } else {
    ::fchmod(descriptor, NewFileMode());
    error = WriteAll(descriptor, bytes);
    if (error == 0 && ::fsync(descriptor) != 0) error = errno;
    if (::close(descriptor) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(scratch.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(scratch.c_str());
  }
  if (error == 0) return true;
  errors << "tivane_host: cannot write " << path.string() << ": " << std::strerror(error) << "\n";
  return false;
}

}  // namespace TivaneHost
