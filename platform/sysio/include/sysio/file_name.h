// Names of files the system writes beside others: a base name, a suffix and
// the extension of the file type.
#pragma once

#include <sysio/sysio_export.h>

#include <string>

namespace QorSys {

inline constexpr int kFileTypeTiffOutput = 423;
inline constexpr int kFileTypeJpegOutput = 5000;

// `name` followed by `suffix` and the extension of `fileType` (".tif" for
// 423, ".jpg" for 5000, else `extension`). With `replaceExtension` non-zero
// an extension `name` already has is dropped first. The result holds at most
// 255 bytes: the name is shortened, never inside a character, so that suffix
// and extension stay whole.
SYSIO_API std::string createFileName(const std::string& name, int fileType,
                                     const std::string& suffix, int replaceExtension,
                                     const std::string& extension);

}  // namespace QorSys
