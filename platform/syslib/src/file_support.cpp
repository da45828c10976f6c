/*
 * Finds the folders a program works with (its own, its resources, preferences, temporary files)
 * and the user's logon name. The folder and name lookups try their sources in a fixed order and
 * take the first that gives a value. The application name, a folder set by the program and a scope
 * counter live in one process-wide State object, while environment variables are read again when a
 * lookup needs them. The resource lookup can also derive the installation prefix from the path of
 * the loaded library.
 */
#include <syslib/file_support.h>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace QorSys {
namespace {

struct FileSupportState {
  std::string applicationName = "Tivane";
  FileSpec applicationFolder;
  int unreachableServerScopes = 0;
};

// The static is built on first use, so this also works when called during the static
// initialisation of another source file.
FileSupportState& State() {
  static FileSupportState state;
  return state;
}

FileSpec FolderFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || *value == 0) return FileSpec();
  return FileSpec::FromUtf8(value);
}

// The installation this library was loaded from, when it was: its resource
// folder; else an empty path (a library of a build folder, or objects linked
// into a program).
std::filesystem::path InstalledResourceFolder() {
  // dladdr gives the path of the module that contains this function's address. canonical then
  // resolves links, so the folder names tested afterwards are the real ones.
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&InstalledResourceFolder), &self) == 0 ||
      self.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  const std::filesystem::path library = std::filesystem::canonical(self.dli_fname, error);
  if (error) return {};
  return FileSupport::ResourceFolderOfInstalledLibrary(library);
}

// A resource folder named by the environment or the installation that is not
// there is said once per process, with the path, on the error stream: every
// resource the libraries look for is then missing.
FileSpec CheckedResourceFolder(const std::filesystem::path& folder, const char* from) {
  static std::atomic<bool> reported{false};
  std::error_code error;
  // exchange runs only when the folder is missing, so a folder that is there does not use up the
  // single message. The path is returned in either case.
  if (!std::filesystem::is_directory(folder, error) && !reported.exchange(true)) {
    std::fprintf(stderr,
                 "tivane: the resource folder %s (%s) is missing; no resource is read "
                 "(TIVANE_RESOURCES names another folder)\n",
                 folder.c_str(), from);
  }
  return FileSpec(folder);
}

}  // namespace

std::filesystem::path FileSupport::ResourceFolderOfInstalledLibrary(
    const std::filesystem::path& library) {
  const std::filesystem::path folder = library.parent_path();
  if (folder.filename() != "tivane") return {};
  // <prefix>/lib/tivane, <prefix>/lib64/tivane or <prefix>/lib/<multiarch>/tivane.
  const std::filesystem::path libraries = folder.parent_path();
  std::filesystem::path prefix;
  const std::string name = libraries.filename().string();
  if (name == "lib" || name == "lib64" || name == "lib32") {
    prefix = libraries.parent_path();
  } else if (libraries.parent_path().filename() == "lib") {
    prefix = libraries.parent_path().parent_path();
  } else {
    return {};
  }
  return prefix / "share" / "tivane";
}

std::string FileSupport::GetApplicationName() { return State().applicationName; }

void FileSupport::SetApplicationName(const std::string& utf8Name) {
  State().applicationName = utf8Name;
}

FileSpec FileSupport::GetApplicationFolder() {
  // A folder set by the program wins over TIVANE_APP_FOLDER, which wins over the folder of the
  // running executable. The current folder is used only when the executable's link cannot be read.
  if (State().applicationFolder.IsValid()) return State().applicationFolder;
  FileSpec folder = FolderFromEnvironment("TIVANE_APP_FOLDER");
  if (folder.IsValid()) return folder;
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return FileSpec(std::filesystem::current_path(error));
  return FileSpec(executable.parent_path());
}

void FileSupport::SetApplicationFolder(const FileSpec& folder) {
  State().applicationFolder = folder;
}

FileSpec FileSupport::GetPredefinedFolder(int kind) {
  switch (kind) {
    case kPreferencesFolder: {
      // An unset and an empty variable count the same, so an empty XDG_CONFIG_HOME falls through
      // to ".config" under HOME.
      FileSpec config = FolderFromEnvironment("XDG_CONFIG_HOME");
      if (config.IsValid()) return config;
      FileSpec home = FolderFromEnvironment("HOME");
      if (home.IsValid()) return home.ToFile(".config");
      return FileSpec();
    }
    case kTemporaryFolder: {
      std::error_code error;
      std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
      if (error) return FileSpec::FromUtf8("/tmp");
      return FileSpec(temporary);
    }
    default:
      return FileSpec();
  }
}

FileSpec FileSupport::GetAppPackageFolder(int kind) {
  switch (kind) {
    case kBinariesFolder:
      return GetApplicationFolder();
    case kResourcesFolder: {
      if (State().applicationFolder.IsValid()) {
        return State().applicationFolder.ToFile("resources");
      }
      if (const char* named = std::getenv("TIVANE_RESOURCES"); named != nullptr && *named != 0) {
        return CheckedResourceFolder(named, "TIVANE_RESOURCES");
      }
      // GetApplicationFolder reads this variable too, but it has to be tested here to win over the
      // installed folder below.
      if (const char* named = std::getenv("TIVANE_APP_FOLDER"); named != nullptr && *named != 0) {
        return FileSpec::FromUtf8(named).ToFile("resources");
      }
      const std::filesystem::path installed = InstalledResourceFolder();
      if (!installed.empty()) return CheckedResourceFolder(installed, "of the installed libraries");
      return GetApplicationFolder().ToFile("resources");
    }
    default:
      return FileSpec();
  }
}

// Scopes may nest: two live objects give a depth of 2, and each takes its own count away when
// destroyed.
CacheUnreachableServers::CacheUnreachableServers() { ++State().unreachableServerScopes; }

CacheUnreachableServers::~CacheUnreachableServers() { --State().unreachableServerScopes; }

int CacheUnreachableServers::GetDepth() { return State().unreachableServerScopes; }

std::string GetLogonName() {
  const uid_t user = ::getuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no limit to name; that, and sizes above 1048576, become 16384
  // bytes.
  if (size <= 0 || size > (1L << 20)) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name) {
    // pw_name points into buffer, so the name is copied into the returned string before buffer is
    // freed.
    return found->pw_name;
  }
  // Reached when the user database has no usable entry for the user id.
  for (const char* variable : {"LOGNAME", "USER"}) {
    if (const char* value = std::getenv(variable); value && *value) return value;
  }
  return std::string();
}

}  // namespace QorSys
