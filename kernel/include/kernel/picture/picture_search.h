// Finding picture files that are not where a job names them. Everything here
// is process-wide and set by the host: the picture root folder and the list
// of root folders, folder replacement (rewriting stored paths), client and
// server folder mapping, the external pictures of the job's XMP packet, the
// replacements the user chose when relinking, the search that combines them,
// SMB-safe renaming and the list of pictures found missing.
#pragma once

#include <kernel/kernel_export.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <map>
#include <string>
#include <vector>

class jobstr;

// The picture root folder (empty: none); null clears it.
KERNEL_API void SetPictureRootFolder(const QorSys::filref* folder);
KERNEL_API const QorSys::filref& GetPictureRootFolder();
// The folders searched for missing pictures, in order.
KERNEL_API void setPictureRootFolderList(const std::vector<QorSys::filref>& folders);
KERNEL_API const std::vector<QorSys::filref>& GetPictureRootFolderList();

namespace TivaneLib {
// Replaces every occurrence of `find` (ignoring case) in a stored path by
// `replace`.
struct FolderReplacement {
  std::string find;
  std::string replace;
};
// Takes ownership of the vector and its records (freeing the previous ones);
// `apply` switches the replacement of references read from job files on.
KERNEL_API void SetPictureFolderReplacement(std::vector<FolderReplacement*>* replacements,
                                            bool apply);
}  // namespace TivaneLib

// A client path prefix and the server path prefix that replaces it.
struct FileMapping {
  std::string client;
  std::string server;
};
// Takes ownership of the vector and its records (freeing the previous ones).
KERNEL_API void setPictureFileMapping(std::vector<FileMapping*>* mappings);
// True when a mapping vector with at least one record is set.
KERNEL_API bool PictureFolderMappingActive();

// The external pictures (URLs or paths) of the XMP packet of the job being
// read; copied.
KERNEL_API void SetXMPExternalPictures(const std::vector<std::string>& paths);
KERNEL_API const std::vector<std::string>& GetXMPExternalPictures();
// The protocol of mounted servers ("smb" by default).
KERNEL_API void SetPictureMountServerProtocol(const std::string& protocol);
KERNEL_API const std::string& GetPictureMountServerProtocol();

// The process-wide map from a missing picture file to the file that
// replaces it.
KERNEL_API std::map<QorSys::filref, QorSys::filref>& GetImageReplacementMap();
// Sets the entry of every key of `map` to its value.
KERNEL_API void UpdateImageReplacementMapping(const std::map<QorSys::filref, QorSys::filref>& map);
KERNEL_API void ClearImageReplacementMapping();

// Non-zero: picture files whose names hold "#" are renamed with "_" when a
// job file naming them is read.
KERNEL_API extern int gMakeImageNamesSMBCompatible;

// Looks for the picture file `name` (stored as `reference`, its second
// stored form `alternative`): through the XMP external pictures, the folder
// mapping and the root folders (each searched `depth` levels deep). 1 when
// found (`reference` then names the file), else 0.
KERNEL_API int SearchPicture(const std::string& name, QorSys::filref& reference,
                             const QorSys::filref& alternative, int depth, bool flag);
// 1 when a mapped path of `in` names an existing file (`out` then names it).
KERNEL_API int SearchPictureUsingFolderMapping(const QorSys::filref& in, QorSys::filref& out);
// 1 when the external picture whose trailing path components agree best with
// `path` exists on a reachable server (`out` then names it).
KERNEL_API int SearchPictureUsingXMP(const std::string& path, QorSys::FileSpec& out);
// The reference with the folder replacements applied to its path.
KERNEL_API QorSys::filref ApplyPictureFolderReplacement(const QorSys::filref& reference);
// Whether references read from job files get the folder replacement.
KERNEL_API bool PictureFolderReplacementOnRead();

// Records a missing picture once and tells the user.
KERNEL_API void AddMissingPicture(const QorSys::filref& reference);
// The same for a picture whose file is there but did not open: `reason`
// ("PATH: REASON", the system's words) is told instead of "not found"
// ("PICTURE NAME CANNOT BE OPENED: PATH: Too many open files"); an empty
// `reason` tells it missing.
KERNEL_API void AddMissingPicture(const QorSys::filref& reference, const std::string& reason);
// Hands the missing pictures over (the list becomes empty), with the missing
// contone file when there is one.
KERNEL_API void GetMissingPictures(std::vector<QorSys::filref>& out);
KERNEL_API int picmiscou();
// Empties the missing-picture list.
KERNEL_API void ClearMissingPictures();

// Renames the file of picture `picture` (stored as `reference`) to a name
// with "_" for "#" and places it again: the picture's number.
KERNEL_API int picMakeNameSMBCompatible(jobstr* job, int picture, QorSys::filref& reference);
