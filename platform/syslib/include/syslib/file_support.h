// Folders and names of the application as the system layer knows them.
#pragma once

#include <syslib/file_spec.h>
#include <syslib/syslib_export.h>

#include <filesystem>
#include <string>

namespace QorSys {

class SYSLIB_API FileSupport {
 public:
  // Kinds of predefined folders, as four-character codes.
  enum FolderKind : int {
    kPreferencesFolder = 0x70726566,  // 'pref'
    kTemporaryFolder = 0x74656d70,    // 'temp'
    kResourcesFolder = 0x72737263,    // 'rsrc' (application package)
    kBinariesFolder = 0x62696e61,     // 'bina' (application package)
  };

  // The application's name (UTF-8); "Tivane" unless the host set another.
  static std::string GetApplicationName();
  static void SetApplicationName(const std::string& utf8Name);

  // The folder the application runs from: the one the host set, else the
  // folder named by the environment variable TIVANE_APP_FOLDER, else the
  // folder of the running executable.
  static FileSpec GetApplicationFolder();
  // An empty FileSpec restores the default.
  static void SetApplicationFolder(const FileSpec& folder);

  // A folder of the user's system: kPreferencesFolder is $XDG_CONFIG_HOME
  // (else $HOME/.config), kTemporaryFolder the system's temporary folder.
  // Other kinds give an empty FileSpec. The folder need not exist.
  static FileSpec GetPredefinedFolder(int kind);
  // A folder of the application package: kBinariesFolder is the application
  // folder. kResourcesFolder is the child "resources" of the folder the host
  // set; else the folder named by the environment variable TIVANE_RESOURCES;
  // else the child "resources" of TIVANE_APP_FOLDER; else, for installed
  // libraries, share/tivane of their installation prefix; else the child
  // "resources" of the running program's folder. A folder named by
  // TIVANE_RESOURCES or of the installation that is missing is reported once
  // per process on the error stream, with its path. Other kinds give an
  // empty FileSpec.
  static FileSpec GetAppPackageFolder(int kind);

  // The resource folder of an installation for a library installed at
  // `library` (<prefix>/lib[/<multiarch>]/tivane/<file>): <prefix>/share/tivane;
  // empty when the library is not in such a folder (a build folder's).
  static std::filesystem::path ResourceFolderOfInstalledLibrary(
      const std::filesystem::path& library);
};

// The login name of the user running the process (UTF-8): the password
// entry of the real user id, else $LOGNAME or $USER, else "".
SYSLIB_API std::string GetLogonName();

// Marks a stretch of work during which network servers found unreachable are
// remembered and not asked again. Local files only are used on this
// platform, so the scope has no effect; it exists so callers can mark the
// stretch the same way everywhere.
class SYSLIB_API CacheUnreachableServers {
 public:
  CacheUnreachableServers();
  ~CacheUnreachableServers();
  CacheUnreachableServers(const CacheUnreachableServers&) = delete;
  CacheUnreachableServers& operator=(const CacheUnreachableServers&) = delete;
  // Number of such scopes open now.
  static int GetDepth();
};

}  // namespace QorSys
