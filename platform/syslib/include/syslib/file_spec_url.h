// File URLs, copies of files and where a file lies on the network.
//
// A URL is protocol ":" ["//" node] path, the path escaped as a URL path
// (bytes other than unreserved ones and "/" as %XX). Network file systems
// are those of the mount table (procfs by default) whose type is NFS, SMB
// or CIFS; a path below one of their mount points lies on the network, its
// universal name is "//server/share/…" and its shared root is the mount
// point.
#pragma once

#include <syslib/file_spec.h>
#include <syslib/syslib_export.h>
#include <syslib/uni16.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace QorSys {

class SYSLIB_API FileSpecURL {
 public:
  FileSpecURL() = default;
  // Parses a URL text; invalid when it has no protocol.
  static FileSpecURL FromText(const std::string& text);
  // "file" and the absolute path of `location`; invalid for an empty one.
  static FileSpecURL FromFileSpec(const FileSpec& location);

  bool IsValid() const { return !mProtocol.empty(); }
  const std::string& GetProtocol() const { return mProtocol; }
  void SetProtocol(std::string protocol) { mProtocol = std::move(protocol); }
  const std::string& GetNode() const { return mNode; }
  void SetNode(std::string node) { mNode = std::move(node); }
  // The path, unescaped.
  const std::string& GetPath() const { return mPath; }
  void SetPath(std::string path) { mPath = std::move(path); }
  // The whole URL text, the path escaped.
  std::string GetFullPath() const;
  // The escaped path of this URL relative to the folder of `base` (same
  // protocol and node): "sub/a.tif", "../a.tif". False when it cannot be.
  bool MakeRelativeTo(const FileSpecURL& base, std::string& relative) const;
  // The file this URL names; a relative URL is resolved against `folder`.
  bool ConvertToFileSpec(FileSpec& location, const FileSpec* folder) const;

 private:
  std::string mProtocol;
  std::string mNode;
  std::string mPath;
};

// The text with each %XX escape decoded, as UTF-16.
SYSLIB_API Uni16String URLEncodingToUni16Char(const std::string& text);
// The text with each %XX escape decoded.
SYSLIB_API std::string URLDecode(const std::string& text);
// The path escaped for a URL.
SYSLIB_API std::string URLEncodePath(const std::string& path);

namespace FileSpecSupport {
// The URL of a file: on a network file system "file" with the server as
// node and the share's path, else "file" with the local path.
SYSLIB_API FileSpecURL CreateURLFromRemoteFile(const FileSpec& location);
}  // namespace FileSpecSupport

namespace FileSpecFunctions {
// Copies `file` into `folder` (mode 0: an existing copy is replaced). False
// on failure, with the error number kept for GetLastError.
SYSLIB_API bool CopyFile(const FileSpec& file, const FileSpec& folder, int mode);
// Creates `file` empty; it must not exist yet (creation is exclusive, so two
// callers never get the same new file). `mode` is a hint of other platforms.
// False on failure, with the error number kept for GetLastError.
SYSLIB_API bool CreateFile(const FileSpec& file, int mode);
// Deletes `file` (a folder only when `recursive`, then with its contents).
// False when nothing was deleted, with the error number kept.
SYSLIB_API bool DeleteFile(const FileSpec& file, bool recursive);
// Asked first by `DeleteFile` for a file (not recursive): true when it took
// the deletion over, with `removed` its result. The file layer installs one
// that keeps a file of an open output set until the set commits.
using DeleteHook = bool (*)(const std::string& path, bool& removed);
SYSLIB_API DeleteHook SetDeleteHook(DeleteHook hook);
SYSLIB_API int GetLastError();
// The last modification and the creation time of `file` as broken-down local
// times; nullopt when the file cannot be looked at. A file system that keeps
// no creation time gives the last modification time.
SYSLIB_API std::optional<std::tm> GetFileLastModificationDate(const FileSpec& file);
SYSLIB_API std::optional<std::tm> GetFileCreationDate(const FileSpec& file);
// The size of `file` in bytes; 0 when it cannot be looked at.
SYSLIB_API uint64_t GetFileSize(const FileSpec& file);
}  // namespace FileSpecFunctions

// The mount point of the network file system that holds `location`; empty when
// it lies on none.
SYSLIB_API FileSpec GetRootSharedFolder(const FileSpec& location);
// The universal name "//server/share/…" of a path on a network file system;
// false for any other path.
SYSLIB_API bool GetUniversalName(const std::string& path, std::string& universal);
// The computer's name (gethostname); empty when unknown.
SYSLIB_API std::string GetComputerName();
// Test hooks: the mount table read (empty: procfs' own) and the computer
// name answered (empty: the system's). Each returns the previous value.
SYSLIB_API std::string SetMountTableForTesting(std::string path);
SYSLIB_API std::string SetComputerNameForTesting(std::string name);

}  // namespace QorSys
