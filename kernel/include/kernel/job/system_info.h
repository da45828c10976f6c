// Which program wrote a job's file: the writer information of the job file
// (block 22). A job holds one once its file was read or saved; readers of
// other blocks consult it to treat files of older writers as those writers
// meant them.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <string>

class jobstr;

namespace QorSys {
class fil;
}

namespace TnLib {

namespace Application {
enum Type : int32_t {
  kNonInteractive = 1,  // written while the run mode `artque` was 1
  kInteractive = 2,
};
}  // namespace Application

class KERNEL_API SystemInfo {
 public:
  // This program's version; the date-time stays empty.
  SystemInfo();
  SystemInfo(std::string dateTime, int major, int minor, int revision, int build, int osVersion,
             Application::Type application);

  const std::string& GetDateTime() const { return mDateTime; }
  int GetMajorVersion() const { return mMajor; }
  int GetMinorVersion() const { return mMinor; }
  int GetRevision() const { return mRevision; }
  int GetBuildNumber() const { return mBuild; }
  int GetOsVersion() const { return mOsVersion; }
  Application::Type GetApplication() const { return mApplication; }

  // "<major>.<minor>", for example "18.0".
  void GetVersionString(std::string& out) const;
  // Back to this program's values; the date-time stays.
  void ResetInfo();

  // Older than major.minor, or with build > 0 also the same major.minor with
  // a lower build number.
  bool IsOlderThan(int major, int minor, int build) const;
  // Made by major.minor, and by that build unless build is -1.
  bool IsMadeIn(int major, int minor, int build) const;

  // This program's version.
  static constexpr int kMajor = 18;
  static constexpr int kMinor = 0;
  static constexpr int kRevision = 0;
  static constexpr int kBuild = 47;
  // The longest date-time text kept.
  static constexpr std::size_t kMaxDateTimeLength = 255;

 private:
  std::string mDateTime;
  int32_t mMajor;
  int32_t mMinor;
  int32_t mRevision;
  int32_t mBuild;
  int32_t mOsVersion;
  Application::Type mApplication;
};

// Reads block 22 (`length` content bytes; the file is at the content) and
// replaces the job's record; a block too short for its fields leaves the
// record as it was. Returns 0.
KERNEL_API int readSystemInfo(jobstr* job, QorSys::fil* file, int length);

// Writes the content of block 22 for this program: the first six characters
// of `applicationName` padded with blanks, today's date, the version, the
// application kind, a platform byte 0 and the OS version.
KERNEL_API void writeSystemInfo(QorSys::fil* file, const std::string& applicationName);

}  // namespace TnLib
