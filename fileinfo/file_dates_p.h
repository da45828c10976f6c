// The dates and the size of a file as the dispatcher writes them into a
// record.
//
// Pending: the system layer has no FileSpecFunctions yet; these read the
// file system directly until it does.
#pragma once

#include <syslib/file_spec.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace QorSys::FileDates {

// Broken-down local times; nullopt when the file cannot be looked at. A file
// system that keeps no creation time gives the last modification time.
std::optional<std::tm> GetFileLastModificationDate(const FileSpec& fileSpec);
std::optional<std::tm> GetFileCreationDate(const FileSpec& fileSpec);
// 0 when the file cannot be looked at.
uint64_t GetFileSize(const FileSpec& fileSpec);

// "%d-%d-%d %d:%d:%d" of year, month, day, hour, minute and second, without
// leading zeros: 2009-3-7 14:5:9.
std::string FormatFileDate(const std::tm& date);

}  // namespace QorSys::FileDates
