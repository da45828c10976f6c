#include <syslib/file_support.h>

#include <cstdlib>
#include <system_error>

namespace QorSys {
namespace {

struct FileSupportState {
  std::string applicationName = "Tivane";
  FileSpec applicationFolder;
  int unreachableServerScopes = 0;
};

FileSupportState& State() {
  static FileSupportState state;
  return state;
}

FileSpec FolderFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || *value == 0) return FileSpec();
  return FileSpec::FromUtf8(value);
}

}  // namespace

std::string FileSupport::GetApplicationName() { return State().applicationName; }

void FileSupport::SetApplicationName(const std::string& utf8Name) {
  State().applicationName = utf8Name;
}

FileSpec FileSupport::GetApplicationFolder() {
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
    case kResourcesFolder:
      return GetApplicationFolder().ToFile("resources");
    default:
      return FileSpec();
  }
}

CacheUnreachableServers::CacheUnreachableServers() { ++State().unreachableServerScopes; }

CacheUnreachableServers::~CacheUnreachableServers() { --State().unreachableServerScopes; }

int CacheUnreachableServers::GetDepth() { return State().unreachableServerScopes; }

}  // namespace QorSys
