#include "fileinfo/file_dates_p.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

namespace QorSys::FileDates {

namespace {

std::optional<std::tm> LocalTime(time_t seconds) {
  std::tm date{};
  if (localtime_r(&seconds, &date) == nullptr) return std::nullopt;
  return date;
}

}  // namespace

std::optional<std::tm> GetFileLastModificationDate(const FileSpec& fileSpec) {
  struct stat info {};
  if (::stat(fileSpec.GetPath().c_str(), &info) != 0) return std::nullopt;
  return LocalTime(info.st_mtim.tv_sec);
}

std::optional<std::tm> GetFileCreationDate(const FileSpec& fileSpec) {
  struct statx info {};
  if (::statx(AT_FDCWD, fileSpec.GetPath().c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) {
    return std::nullopt;
  }
  if ((info.stx_mask & STATX_BTIME) != 0) return LocalTime(info.stx_btime.tv_sec);
  return LocalTime(info.stx_mtime.tv_sec);
}

uint64_t GetFileSize(const FileSpec& fileSpec) {
  struct stat info {};
  if (::stat(fileSpec.GetPath().c_str(), &info) != 0 || info.st_size < 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

std::string FormatFileDate(const std::tm& date) {
  char text[96];
  std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", date.tm_year + 1900, date.tm_mon + 1,
                date.tm_mday, date.tm_hour, date.tm_min, date.tm_sec);
  return text;
}

}  // namespace QorSys::FileDates
