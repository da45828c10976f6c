/*
 * Converts between local paths, URL text and the server names of network mounts, and does basic
 * file work: copy, create, delete, dates and sizes. URL text is split into protocol, node and path
 * before it is percent-decoded; mPath holds the decoded form until it is encoded again for output.
 * Mount lookups read the mount table afresh on each call: a local path becomes a "//server/share"
 * name through FindNetworkMount and UniversalSource, and ConvertToFileSpec goes the other way for
 * smb URLs. Copy, create and delete return a bool and leave their error number in one shared
 * variable.
 */
#include <syslib/file_spec_url.h>

#include <syslib/text.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace QorSys {

namespace {

std::string gMountTableForTesting;
std::string gComputerNameForTesting;
// Error number of the latest CopyFile, CreateFile or DeleteFile, 0 after a success. Each of these
// calls overwrites it, so it must be read before the next one.
int gLastCopyError = 0;

int UrlHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct NetworkMount {
  std::string source;  // "//server/share" or "server:/export"
  std::string point;   // the mount point
};

// The mount table's entries: device, mount point and type, octal escapes
// ("\040" for a blank) decoded.
std::string MountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // "\040" is octal 40, which is 32, a blank. A first digit of at most 3 keeps the value within
    // one byte, since octal 377 is 255.
    if (field[i] == '\\' && i + 3 < field.size() &&
        field[i + 1] >= '0' && field[i + 1] <= '3') {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<NetworkMount> NetworkMounts() {
  std::vector<NetworkMount> mounts;
  std::ifstream in(gMountTableForTesting.empty() ? "/proc/self/mounts" : gMountTableForTesting);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device;
    std::string point;
    std::string type;
    // Lines with fewer than three fields are skipped, so a mount point is never empty and
    // FindNetworkMount may call point.back().
    if (!(fields >> device >> point >> type)) continue;
    if (type != "nfs" && type != "nfs4" && type != "cifs" && type != "smb3" && type != "smbfs") {
      continue;
    }
    mounts.push_back({MountField(device), MountField(point)});
  }
  return mounts;
}

// The network mount holding `path` (the longest mount point), or null.
bool FindNetworkMount(const std::string& path, NetworkMount& found) {
  bool any = false;
  for (const NetworkMount& mount : NetworkMounts()) {
    const std::string& point = mount.point;
    // Whole path components must match: "/mnt/a/x" is below "/mnt/a", but "/mnt/ab" is not. A
    // point that itself ends in a slash, such as "/", needs no further slash after it.
    const bool below = path == point ||
                       (path.compare(0, point.size(), point) == 0 &&
                        (point.back() == '/' || (path.size() > point.size() && path[point.size()] == '/')));
    if (below && (!any || point.size() > found.point.size())) {
      found = mount;
      any = true;
    }
  }
  return any;
}

// "//server/share" of a mount source.
std::string UniversalSource(const std::string& source) {
  if (source.rfind("//", 0) == 0) return source;
  const size_t colon = source.find(':');
  if (colon == std::string::npos) return "//" + source;
  // "nas:/export" becomes "//nas/export"; a share without a leading slash gets one.
  std::string share = source.substr(colon + 1);
  if (share.empty() || share.front() != '/') share = "/" + share;
  return "//" + source.substr(0, colon) + share;
}

}  // namespace

std::string URLDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands: "%41" gives "A", while
    // "100%" passes through unchanged.
    if (text[i] == '%' && i + 2 < text.size() && UrlHexValue(text[i + 1]) >= 0 && UrlHexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(UrlHexValue(text[i + 1]) * 16 + UrlHexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Uni16String URLEncodingToUni16Char(const std::string& text) {
  return UTF8ToUni16String(URLDecode(text));
}

std::string URLEncodePath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    // std::isalnum takes no negative values other than EOF, so bytes above 127 must be made
    // unsigned first. The shift and mask below also rely on it: 0x20 gives "%20".
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

FileSpecURL FileSpecURL::FromText(const std::string& text) {
  FileSpecURL url;
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return url;
  for (size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return url;
  }
  url.mProtocol = text.substr(0, colon);
  std::string rest = text.substr(colon + 1);
  if (rest.rfind("//", 0) == 0) {
    const size_t slash = rest.find('/', 2);
    url.mNode = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  // Decoding comes last, so an encoded slash ("%2F") cannot be taken for the end of the node.
  url.mPath = URLDecode(rest);
  return url;
}

FileSpecURL FileSpecURL::FromFileSpec(const FileSpec& location) {
  FileSpecURL url;
  if (!location.IsValid()) return url;
  url.mProtocol = "file";
  url.mPath = std::filesystem::absolute(location.GetPath()).lexically_normal().generic_string();
  return url;
}

std::string FileSpecURL::GetFullPath() const {
  if (!IsValid()) return {};
  std::string text = mProtocol + ":";
  if (!mNode.empty() || (!mPath.empty() && mPath.front() == '/')) text += "//" + mNode;
  return text + URLEncodePath(mPath);
}

bool FileSpecURL::MakeRelativeTo(const FileSpecURL& base, std::string& relative) const {
  if (!IsValid() || !base.IsValid() || mProtocol != base.mProtocol || mNode != base.mNode) {
    return false;
  }
  const std::filesystem::path self(mPath);
  // The result starts from the folder of the base, not the base itself: "/a/b/c.txt" against
  // "/a/d/x.txt" is taken from "/a/d" and gives "../b/c.txt".
  const std::filesystem::path folder = std::filesystem::path(base.mPath).parent_path();
  if (!self.is_absolute() || !folder.is_absolute()) return false;
  const std::filesystem::path result = self.lexically_relative(folder);
  if (result.empty()) return false;
  relative = URLEncodePath(result.generic_string());
  return true;
}

bool FileSpecURL::ConvertToFileSpec(FileSpec& location, const FileSpec* folder) const {
  if (IsValid() && mProtocol == "smb" && !mNode.empty() && !mPath.empty()) {
    // A share of a server: the local place where that share is mounted.
    std::string wanted = "//" + mNode + (mPath.front() == '/' ? "" : "/") + mPath;
    while (wanted.size() > 2 && wanted.back() == '/') wanted.pop_back();
    // The mount of the longest share that holds the URL.
    std::string point;
    size_t matched = 0;
    for (const NetworkMount& mount : NetworkMounts()) {
      std::string source = UniversalSource(mount.source);
      while (source.size() > 2 && source.back() == '/') source.pop_back();
      // The comparison ignores case and must end at a slash or at the end of the text, so
      // "//nas/med" does not claim "//nas/media".
      const bool below = wanted.size() >= source.size() &&
                         utf8CompareNoCase(wanted.substr(0, source.size()), source) == 0 &&
                         (wanted.size() == source.size() || wanted[source.size()] == '/');
      if (below && source.size() > matched) {
        matched = source.size();
        point = mount.point;
      }
    }
    if (matched == 0) return false;
    std::filesystem::path local(point);
    // relative_path drops the leading slash; joining an absolute path would replace the mount
    // point instead of extending it.
    const std::filesystem::path rest = std::filesystem::path(wanted.substr(matched)).relative_path();
    if (!rest.empty()) local /= rest;
    location = FileSpec(local.lexically_normal());
    return true;
  }
  if (!IsValid() || mProtocol != "file" || mPath.empty()) return false;
  std::filesystem::path path(mPath);
  // A file URL that names a node is local only for "localhost" or this computer's name, in exactly
  // that case.
  if (!mNode.empty() && mNode != "localhost" && mNode != GetComputerName()) return false;
  // A relative path needs a folder to start from; without one the call fails and leaves location
  // unchanged.
  if (path.is_relative()) {
    if (!folder) return false;
    path = folder->GetPath() / path;
  }
  location = FileSpec(path.lexically_normal());
  return true;
}

namespace FileSpecSupport {
FileSpecURL CreateURLFromRemoteFile(const FileSpec& location) {
  FileSpecURL url = FileSpecURL::FromFileSpec(location);
  std::string universal;
  if (url.IsValid() && GetUniversalName(url.GetPath(), universal)) {
    // The search starts at index 2 to pass the leading slashes: "//nas/media/a" gives node "nas"
    // and path "/media/a".
    const size_t slash = universal.find('/', 2);
    url.SetNode(universal.substr(2, slash == std::string::npos ? std::string::npos : slash - 2));
    url.SetPath(slash == std::string::npos ? "/" : universal.substr(slash));
  }
  return url;
}
}  // namespace FileSpecSupport

namespace FileSpecFunctions {
bool CopyFile(const FileSpec& file, const FileSpec& folder, int mode) {
  std::error_code error;
  const auto options = mode == 0 ? std::filesystem::copy_options::overwrite_existing
                                 : std::filesystem::copy_options::skip_existing;
  const std::filesystem::path target = folder.GetPath() / file.GetPath().filename();
  // copy_file also returns false, but without an error, when skip_existing leaves an existing
  // target alone. That counts as success here.
  if (!std::filesystem::copy_file(file.GetPath(), target, options, error) && error) {
    gLastCopyError = error.value();
    return false;
  }
  gLastCopyError = 0;
  return true;
}
bool CreateFile(const FileSpec& file, int) {
  if (!file.IsValid()) {
    gLastCopyError = ENOENT;
    return false;
  }
  // O_EXCL makes the open fail with EEXIST when the name is taken, so an existing file is neither
  // reused nor truncated.
  const int descriptor =
      ::open(file.GetPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    gLastCopyError = errno;
    return false;
  }
  ::close(descriptor);
  gLastCopyError = 0;
  return true;
}
namespace {
std::atomic<DeleteHook> gDeleteHook{nullptr};
}  // namespace

// Returns the hook set before, so that a caller can put it back.
DeleteHook SetDeleteHook(DeleteHook hook) { return gDeleteHook.exchange(hook); }

bool DeleteFile(const FileSpec& file, bool recursive) {
  std::error_code error;
  bool removed = false;
  const DeleteHook hook = gDeleteHook.load();
  // Only a non-recursive delete asks the hook. If it returns true, it has settled the matter and
  // removed holds the outcome; if false, the file system is used.
  if (hook != nullptr && !recursive && hook(file.GetPath().string(), removed)) {
    gLastCopyError = removed ? 0 : ENOENT;
    return removed;
  }
  if (recursive) {
    removed = std::filesystem::remove_all(file.GetPath(), error) > 0;
  } else {
    removed = std::filesystem::remove(file.GetPath(), error);
  }
  if (!removed) {
    gLastCopyError = error ? error.value() : ENOENT;
    return false;
  }
  gLastCopyError = 0;
  return true;
}
int GetLastError() { return gLastCopyError; }

namespace {
std::optional<std::tm> LocalTime(time_t seconds) {
  std::tm date{};
  if (localtime_r(&seconds, &date) == nullptr) return std::nullopt;
  return date;
}
}  // namespace

std::optional<std::tm> GetFileLastModificationDate(const FileSpec& file) {
  struct stat info {};
  if (::stat(file.GetPath().c_str(), &info) != 0) return std::nullopt;
  return LocalTime(info.st_mtim.tv_sec);
}

std::optional<std::tm> GetFileCreationDate(const FileSpec& file) {
  struct statx info {};
  if (::statx(AT_FDCWD, file.GetPath().c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) {
    return std::nullopt;
  }
  // Not every file system records a birth time. stx_mask tells whether it was filled in; if not,
  // the modification time is used.
  if ((info.stx_mask & STATX_BTIME) != 0) return LocalTime(info.stx_btime.tv_sec);
  return LocalTime(info.stx_mtime.tv_sec);
}

// A failed stat gives 0 as well, so the result alone does not tell a missing file from an empty
// one.
uint64_t GetFileSize(const FileSpec& file) {
  struct stat info {};
  if (::stat(file.GetPath().c_str(), &info) != 0 || info.st_size < 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}
}  // namespace FileSpecFunctions

FileSpec GetRootSharedFolder(const FileSpec& location) {
  NetworkMount mount;
  if (!location.IsValid()) return FileSpec();
  const std::string path =
      std::filesystem::absolute(location.GetPath()).lexically_normal().generic_string();
  return FindNetworkMount(path, mount) ? FileSpec(mount.point) : FileSpec();
}

// The path is compared as given, so callers should pass it absolute and normalised, as
// CreateURLFromRemoteFile does. With "//nas/media" at "/mnt/m", "/mnt/m/a" gives "//nas/media/a".
// universal is set only on success.
bool GetUniversalName(const std::string& path, std::string& universal) {
  NetworkMount mount;
  if (!FindNetworkMount(path, mount)) return false;
  std::string rest = path.substr(std::min(path.size(), mount.point.size()));
  if (!rest.empty() && rest.front() != '/') rest = "/" + rest;
  std::string source = UniversalSource(mount.source);
  while (source.size() > 2 && source.back() == '/') source.pop_back();
  universal = source + rest;
  return true;
}

std::string GetComputerName() {
  if (!gComputerNameForTesting.empty()) return gComputerNameForTesting;
  // The array starts zeroed and its last byte is not offered to gethostname, so the name is
  // terminated even when it is cut.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// After the swap, path holds the earlier value, which a test can hand back to restore it.
std::string SetMountTableForTesting(std::string path) {
  std::swap(gMountTableForTesting, path);
  return path;
}

std::string SetComputerNameForTesting(std::string name) {
  std::swap(gComputerNameForTesting, name);
  return name;
}

}  // namespace QorSys
