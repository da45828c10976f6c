/*
 * Looks for a picture's file in the places the host has configured and keeps the list of pictures
 * reported missing. One settings object holds the state, which the setters fill and the searches
 * read. SearchPicture drives the work: it cleans up the reference and applies the text
 * replacements, then tries the external pictures, the client-to-server folder mapping and the root
 * folders, and stops at the first hit. The missing list is separate from the search: callers add
 * to it, and taking it empties it.
 */
#include <kernel/picture/picture_search.h>

#include <kernel/job/contone_link.h>
#include <kernel/job/run_mode.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>

#include <appcore/localization.h>
#include <appcore/server_reachability.h>
#include <genlib/message.h>
#include <sysio/fil.h>
#include <syslib/file_spec_url.h>
#include <syslib/file_support.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <algorithm>
#include <cstdio>
#include <memory>

int gMakeImageNamesSMBCompatible = 0;

namespace {

// The port of the file servers that external pictures live on.
constexpr int kPictureServerPort = 445;
// The longest mapped path that is looked at; a longer one is not found.
constexpr size_t kMappedPathLimit = 1000;

// The state behind the functions below. The replacements and mappings are owned here, while the
// folders, paths and references are copies of what the host passed.
struct PictureSearchSettings {
  QorSys::filref rootFolder;
  std::vector<QorSys::filref> rootFolders;
  std::vector<std::unique_ptr<TivaneLib::FolderReplacement>> replacements;
  bool replaceOnRead = false;
  std::vector<std::unique_ptr<FileMapping>> mappings;
  // Records that a mapping list was handed over, even an empty one, so it can be true while
  // PictureFolderMappingActive answers false.
  bool mappingSet = false;
  std::vector<std::string> externalPictures;
  std::string mountProtocol = "smb";
  std::map<QorSys::filref, QorSys::filref> replacementMap;
  // Holds each reference once, because AddMissingPicture looks for an equal one before it adds.
  std::vector<QorSys::filref> missing;
};

// The object is built on the first call, so a setter called during the start-up of other files
// finds it ready.
PictureSearchSettings& SearchSettings() {
  static PictureSearchSettings settings;
  return settings;
}

// Takes the records of a vector handed over by the host.
template <typename Record>
void AdoptPictureRecords(std::vector<Record*>* given,
                         std::vector<std::unique_ptr<Record>>& kept) {
  // Ownership of the vector and its records passes to this function, so the caller must not use
  // either afterwards. The records kept before are deleted first, also when `given` is null, which
  // is how a list is switched off. Null records are dropped.
  kept.clear();
  if (!given) return;
  for (Record* record : *given) {
    if (record) kept.emplace_back(record);
  }
  delete given;
}

// The components of a path split at '/' and '\', empty ones dropped.
std::vector<std::string> PathComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : path) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(std::move(part));
      // A moved-from string has no specified content, so it is cleared before the next component
      // is collected.
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// Replaces every occurrence of `find` in `text`, ignoring case.
std::string ReplaceIgnoringCase(const std::string& text, const std::string& find,
                                const std::string& replace) {
  // `find` must not be empty, since `at` would then not move past a hit;
  // ApplyPictureFolderReplacement skips such records. Inserted text is not searched again: with
  // "ab" to "aab", "xABy" has its hit at 1, goes on at 3 and gives "xaaby".
  std::string result;
  size_t at = 0;
  while (at <= text.size()) {
    const char* hit = QorSys::strseaign(text.c_str() + at, find.c_str());
    if (!hit) break;
    const size_t position = static_cast<size_t>(hit - text.c_str());
    result.append(text, at, position - at);
    result += replace;
    at = position + find.size();
  }
  if (at < text.size()) result.append(text, at, std::string::npos);
  return result;
}

// A path as the folder mapping compares it: '/' for '\\', and without the
// root that this file layer puts before drive letters and servers
// ("/C:/a" is "C:/a", "/server/share" is "server/share"), so that client
// paths written the Windows way match.
std::string PathForMapping(const std::string& path) {
  // The result is for comparing and for building mapped paths; without its leading slashes it no
  // longer names the file by itself.
  std::string result = path;
  std::replace(result.begin(), result.end(), '\\', '/');
  while (!result.empty() && result.front() == '/') result.erase(0, 1);
  return result;
}

bool FileSpecIsFile(const QorSys::FileSpec& location) {
  return location.IsValid() && location.DoesExist() && !location.IsFolder();
}

QorSys::filref ReferenceWithoutTrailingSpaces(const QorSys::filref& reference) {
  std::string path = reference.getFullPathAsUtf8();
  const size_t end = path.find_last_not_of(' ');
  // For a path of spaces only, `end` is npos and `end + 1` wraps to 0, so the whole path is
  // erased. An empty path also gives 0, which equals its size, and is returned as it came.
  if (end + 1 == path.size()) return reference;
  path.erase(end == std::string::npos ? 0 : end + 1);
  QorSys::filref shortened;
  QorSys::filrefnew(&shortened, path.c_str());
  return shortened;
}

// The root folders searched for `name`; the first hit answers 1.
int SearchRootFolders(const std::string& name, QorSys::filref& reference, int depth, bool flag) {
  for (const QorSys::filref& folder : SearchSettings().rootFolders) {
    // A cancelled search ends as not found, also between two folders.
    if (QorSys::Progress::isCanceled()) break;
    QorSys::filref candidate;
    if (QorSys::filrefnew(&candidate, folder, name.c_str(), 1) == 0 &&
        QorSys::filsea(&candidate, depth, flag ? 1 : 0)) {
      reference = candidate;
      return 1;
    }
    // A miss empties the reference, so after a full search without a hit the caller no longer has
    // the path it passed in.
    reference.clear();
  }
  return 0;
}

std::string PictureMessageText(const char* key, const std::string& first,
                               const std::string* second) {
  const std::string format = TivaneCore::GetLocalizedUTF8String(key);
  std::string text;
  size_t at = 0;
  int used = 0;
  // The texts take the places of the "%S" (or "%s") markers in turn.
  while (at < format.size()) {
    const size_t marker = format.find('%', at);
    if (marker == std::string::npos || marker + 1 >= format.size()) {
      text.append(format, at, std::string::npos);
      break;
    }
    text.append(format, at, marker - at);
    const char kind = format[marker + 1];
    // Only the first two markers are filled, and a missing second text counts as empty. Other
    // pairs, such as "%d" or a third "%S", are copied unchanged. Inserted texts are not scanned,
    // so a '%' in a file name does no harm.
    if ((kind == 'S' || kind == 's') && used < 2) {
      text += used == 0 ? first : (second ? *second : std::string());
      ++used;
    } else {
      text.append(format, marker, 2);
    }
    at = marker + 2;
  }
  return text;
}

}  // namespace

void SetPictureRootFolder(const QorSys::filref* folder) {
  SearchSettings().rootFolder = folder ? *folder : QorSys::filref();
}

const QorSys::filref& GetPictureRootFolder() { return SearchSettings().rootFolder; }

void setPictureRootFolderList(const std::vector<QorSys::filref>& folders) {
  SearchSettings().rootFolders = folders;
}

const std::vector<QorSys::filref>& GetPictureRootFolderList() {
  return SearchSettings().rootFolders;
}

namespace TivaneLib {
void SetPictureFolderReplacement(std::vector<FolderReplacement*>* replacements, bool apply) {
  AdoptPictureRecords(replacements, SearchSettings().replacements);
  SearchSettings().replaceOnRead = apply;
}
}  // namespace TivaneLib

// This only tells a reader whether to replace while reading; SearchPicture applies the
// replacements whatever the flag says.
bool PictureFolderReplacementOnRead() {
  return SearchSettings().replaceOnRead && !SearchSettings().replacements.empty();
}

// The records work in list order, each on the result of the one before: with "a" to "b" and then
// "b" to "c", an "a" ends as "c".
QorSys::filref ApplyPictureFolderReplacement(const QorSys::filref& reference) {
  std::string path = reference.getFullPathAsUtf8();
  for (const auto& record : SearchSettings().replacements) {
    if (!record->find.empty()) path = ReplaceIgnoringCase(path, record->find, record->replace);
  }
  QorSys::filref replaced;
  if (!path.empty()) QorSys::filrefnew(&replaced, path.c_str());
  return replaced;
}

void setPictureFileMapping(std::vector<FileMapping*>* mappings) {
  // Noted before the adoption, which deletes the vector.
  SearchSettings().mappingSet = mappings != nullptr;
  AdoptPictureRecords(mappings, SearchSettings().mappings);
}

bool PictureFolderMappingActive() {
  return SearchSettings().mappingSet && !SearchSettings().mappings.empty();
}

void SetXMPExternalPictures(const std::vector<std::string>& paths) {
  SearchSettings().externalPictures = paths;
}

const std::vector<std::string>& GetXMPExternalPictures() {
  return SearchSettings().externalPictures;
}

void SetPictureMountServerProtocol(const std::string& protocol) {
  SearchSettings().mountProtocol = protocol;
}

const std::string& GetPictureMountServerProtocol() { return SearchSettings().mountProtocol; }

std::map<QorSys::filref, QorSys::filref>& GetImageReplacementMap() {
  return SearchSettings().replacementMap;
}

void UpdateImageReplacementMapping(const std::map<QorSys::filref, QorSys::filref>& map) {
  // Merges into the map: an entry with the same key is overwritten and the others stay until
  // ClearImageReplacementMapping.
  for (const auto& [from, to] : map) SearchSettings().replacementMap[from] = to;
}

void ClearImageReplacementMapping() { SearchSettings().replacementMap.clear(); }

int SearchPictureUsingFolderMapping(const QorSys::filref& in, QorSys::filref& out) {
  const std::string path = PathForMapping(in.getFullPathAsUtf8());
  for (const auto& mapping : SearchSettings().mappings) {
    std::string prefix = mapping->client;
    // A UNC path (two backslashes, server, share) and a client path written without
    // the two backslashes compare alike in the mapping form.
    if (!prefix.empty() && prefix.back() == ':') prefix.back() = '\\';
    if (artque == 1) {
      std::printf("Folder mapping: file <%s> client <%s> server <%s>\n", path.c_str(),
                  prefix.c_str(), mapping->server.c_str());
    }
    const std::string compared = PathForMapping(prefix);
    // Only a client folder at the start of the path counts. Client "\\srv\pics" compares as
    // "srv/pics", so with server "/mnt/p" the path "/srv/pics/a.tif" becomes "/mnt/p/a.tif".
    if (QorSys::strcompreign(path.c_str(), compared.c_str()) != 0) continue;
    std::string mapped = path;
    if (const char* hit = QorSys::strseaign(path.c_str(), compared.c_str())) {
      const size_t at = static_cast<size_t>(hit - path.c_str());
      mapped = path.substr(0, at) + mapping->server + path.substr(at + compared.size());
    }
    out.clear();
    if (mapped.size() >= kMappedPathLimit) continue;
    // In this mode a server folder may be relative; one starting with ".." is resolved from the
    // application folder.
    if (artque == 1 && mapped.rfind("..", 0) == 0) {
      mapped = (QorSys::FileSupport::GetApplicationFolder().GetPath() / mapped)
                   .lexically_normal()
                   .string();
    }
    // A mapped path counts only if it names an existing file, not a folder; otherwise the next
    // mapping is tried, and `out` is left empty if none fits.
    if (out.ConvertFromWindowsSpec(mapped) == 0 && FileSpecIsFile(out.convertToFileSpec())) {
      return 1;
    }
    out.clear();
  }
  return 0;
}

int SearchPictureUsingXMP(const std::string& path, QorSys::FileSpec& out) {
  const std::vector<std::string> wanted = PathComponents(path);
  if (wanted.empty()) return 0;
  const std::string* best = nullptr;
  size_t bestScore = 0;
  for (const std::string& external : SearchSettings().externalPictures) {
    if (external.rfind("file://", 0) != 0 && external.rfind("smb://", 0) != 0) continue;
    const QorSys::FileSpecURL url = QorSys::FileSpecURL::FromText(external);
    const std::vector<std::string> parts = PathComponents(url.GetPath());
    // The file name itself must match, ignoring case, before the folders are compared.
    if (parts.empty() || QorSys::utf8CompareNoCase(parts.back(), wanted.back()) != 0) continue;
    size_t matching = 0;
    while (matching < parts.size() && matching < wanted.size() &&
           QorSys::utf8CompareNoCase(parts[parts.size() - 1 - matching],
                                     wanted[wanted.size() - 1 - matching]) == 0) {
      ++matching;
    }
    // The score grows with the components that agree from the end. For "a/b/c.tif", an external
    // ".../x/b/c.tif" has two matches and scores 3, while ".../y/c.tif" scores 2. On a tie the
    // earlier path stays, as only a higher score replaces it.
    const size_t score = matching + 1;
    if (score > bestScore) {
      bestScore = score;
      best = &external;
    }
  }
  if (!best) return 0;
  QorSys::FileSpecURL url = QorSys::FileSpecURL::FromText(*best);
  url.SetProtocol(GetPictureMountServerProtocol());
  const std::string node = url.GetNode();
  // The server is probed before the file system is touched, and an unreachable one ends the
  // search. A URL without a server name skips the probe.
  if (!node.empty() && !TivaneCore::IsServerReachable(node, kPictureServerPort)) return 0;
  // The file layer converts file URLs: the mounted server's path is read
  // as one.
  url.SetProtocol("file");
  QorSys::FileSpec found;
  if (!url.ConvertToFileSpec(found, nullptr)) return 0;
  // `out` is set even when the file does not exist, so callers must go by the return value.
  out = found;
  return found.DoesExist() ? 1 : 0;
}

int SearchPicture(const std::string& name, QorSys::filref& reference,
                  const QorSys::filref& alternative, int depth, bool flag) {
  // `reference` is changed even when the answer is 0: it may come back trimmed, with folders
  // replaced, or emptied by the root folder search. Callers that need the original must keep a
  // copy.
  reference = ReferenceWithoutTrailingSpaces(reference);
  if (!SearchSettings().replacements.empty()) reference = ApplyPictureFolderReplacement(reference);
  QorSys::FileSpec external;
  if (SearchPictureUsingXMP(alternative.getFullPathAsUtf8(), external) == 1) {
    reference.convertFromFileSpec(external);
    return 1;
  }
  if (SearchSettings().mappingSet) {
    QorSys::filref mapped;
    if (SearchPictureUsingFolderMapping(reference, mapped) == 1) {
      reference = mapped;
      return 1;
    }
    if (!QorSys::Progress::isCanceled() &&
        SearchPictureUsingFolderMapping(alternative, mapped) == 1) {
      reference = mapped;
      return 1;
    }
  }
  if (SearchSettings().rootFolders.empty()) return 0;
  if (SearchRootFolders(name, reference, depth, flag) == 1) return 1;
  const std::string other = alternative.getNameAsUtf8();
  // The alternative's name gets a second round through the root folders only when it differs from
  // `name` by more than case.
  if (!other.empty() && QorSys::strcomign(other.c_str(), name.c_str()) != 0) {
    return SearchRootFolders(other, reference, depth, flag);
  }
  return 0;
}

void AddMissingPicture(const QorSys::filref& reference) { AddMissingPicture(reference, {}); }

void AddMissingPicture(const QorSys::filref& reference, const std::string& reason) {
  std::vector<QorSys::filref>& missing = SearchSettings().missing;
  // A reference already listed is neither added nor reported again, until the list is taken or
  // cleared.
  if (std::find(missing.begin(), missing.end(), reference) != missing.end()) return;
  missing.push_back(reference);
  const std::string text = reason.empty() ? PictureMessageText("PICTURE %S NOT FOUND",
                                                               reference.getNameAsUtf8(), nullptr)
                                          : PictureMessageText("PICTURE %S CANNOT BE OPENED: %S",
                                                               reference.getNameAsUtf8(), &reason);
  QorGen::message(4, 1, text.c_str());
}

void GetMissingPictures(std::vector<QorSys::filref>& out) {
  out.clear();
  // `out` was emptied first, so the swap leaves the kept list empty and picmiscou answers 0
  // afterwards. The contone entry is added only to `out` and is never part of that count.
  out.swap(SearchSettings().missing);
  if (CTIsMissing()) out.push_back(MissingCT());
}

int picmiscou() { return static_cast<int>(SearchSettings().missing.size()); }

void ClearMissingPictures() { SearchSettings().missing.clear(); }

int picMakeNameSMBCompatible(jobstr* job, int picture, QorSys::filref& reference) {
  const std::string name = reference.getNameAsUtf8();
  // The number passed in is also the answer when the rename or the opening fails, so the caller
  // keeps its picture in those cases.
  if (name.find('#') == std::string::npos) return picture;
  std::string safe = name;
  std::replace(safe.begin(), safe.end(), '#', '_');
  QorSys::filref renamed;
  if (QorSys::filrefnew(&renamed, reference, safe.c_str(), 1) != 0) return picture;
  // A file that already has the new name is used as it is, and the original is not renamed: for
  // "a#1.tif" an existing "a_1.tif" is taken.
  if (!QorSys::filexist(renamed)) {
    if (QorSys::filrename(reference, renamed) != 0) {
      const std::string text = PictureMessageText("PICTURE %S CANNOT BE RENAMED TO %S", name, &safe);
      QorGen::message(4, 1, text.c_str());
      return picture;
    }
  }
  // From here on the caller's reference names the new file, even if opening it fails and the old
  // picture number is returned.
  reference = renamed;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, reference) != 0) return picture;
  const int placed = picget(job, &file, false, 0, -1, true);
  file.Close();
  return placed;
}
