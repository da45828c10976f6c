/*
 * Describes which program version, operating system and kind of application a job came from, and
 * stores that description in job files. The writer emits a six-byte code, a NUL-terminated date,
 * four 32-bit version numbers, two single bytes and a 16-bit system version, and the reader takes
 * them in the same order. Reading replaces the record the job owns, while writing uses the running
 * program's own values and not that record.
 */
#include <kernel/job/system_info.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>

#include <sysio/sysio.h>
#include <syslib/datetime.h>
#include <syslib/text.h>

#include <algorithm>

namespace TnLib {

namespace {

Application::Type CurrentApplication() {
  return artque == 1 ? Application::kNonInteractive : Application::kInteractive;
}

// Six code bytes, the NUL of the date, four int32 and two bytes.
constexpr int kFixedFieldBytes = 25;

}  // namespace

SystemInfo::SystemInfo()
    : mMajor(kMajor),
      mMinor(kMinor),
      mRevision(kRevision),
      mBuild(kBuild),
      mOsVersion(QorSys::getOsVersion()),
      mApplication(CurrentApplication()) {}

// The date is cut to the same limit that the reader and the writer apply.
SystemInfo::SystemInfo(std::string dateTime, int major, int minor, int revision, int build,
                       int osVersion, Application::Type application)
    : mDateTime(std::move(dateTime)),
      mMajor(major),
      mMinor(minor),
      mRevision(revision),
      mBuild(build),
      mOsVersion(osVersion),
      mApplication(application) {
  if (mDateTime.size() > kMaxDateTimeLength) mDateTime.resize(kMaxDateTimeLength);
}

void SystemInfo::GetVersionString(std::string& out) const {
  out = std::to_string(mMajor) + "." + std::to_string(mMinor);
}

// Takes the running program's values again but leaves the date text as it was.
void SystemInfo::ResetInfo() {
  mMajor = kMajor;
  mMinor = kMinor;
  mRevision = kRevision;
  mBuild = kBuild;
  mOsVersion = QorSys::getOsVersion();
  mApplication = CurrentApplication();
}

// Compares major, then minor, then build; the revision plays no part. With a build of 0 or less,
// equal major and minor count as not older. A 5.2 record with build 40 is older than (5, 3, 0) and
// (5, 2, 41), but not than (5, 2, 0).
bool SystemInfo::IsOlderThan(int major, int minor, int build) const {
  if (mMajor != major) return mMajor < major;
  if (mMinor != minor) return mMinor < minor;
  return build > 0 && mBuild < build;
}

// Only -1 means any build here; 0 is compared like any other number, unlike in IsOlderThan.
bool SystemInfo::IsMadeIn(int major, int minor, int build) const {
  return mMajor == major && mMinor == minor && (build == -1 || mBuild == build);
}

// Returns 0 on every path, so the result does not tell whether a record was read. Bytes left in
// the block are not skipped, so the caller cannot take the file position as the block's end.
int readSystemInfo(jobstr* job, QorSys::fil* file, int length) {
  if (!job || length < kFixedFieldBytes) return 0;
  for (int i = 0; i < 6; ++i) QorSys::FilRead8(file);  // the writer's code is not kept

  // The date-time text, up to its NUL. It never runs past the block: a text
  // without NUL inside the block leaves the record as it was.
  std::string dateTime;
  int textLength = 0;
  const int textRoom = length - 6;
  bool terminated = false;
  while (textLength < textRoom) {
    const int c = QorSys::FilRead8(file);
    if (c == 0) {
      terminated = true;
      break;
    }
    // Characters beyond the limit are dropped but still read and counted, which keeps the fields
    // after the text at their right offsets.
    if (dateTime.size() < SystemInfo::kMaxDateTimeLength) dateTime.push_back(static_cast<char>(c));
    ++textLength;
  }
  // For a block of 30 bytes and a text of 6, 6 + 25 = 31 exceeds 30, so the numbers would not fit
  // and the job keeps its old record.
  if (!terminated || length < textLength + kFixedFieldBytes) return 0;

  const int major = QorSys::FilRead32(file);
  const int minor = QorSys::FilRead32(file);
  const int revision = QorSys::FilRead32(file);
  const int build = QorSys::FilRead32(file);
  const auto application =
      QorSys::FilRead8(file) == 2 ? Application::kInteractive : Application::kNonInteractive;
  int osVersion = QorSys::FilRead8(file) != 0 ? 0x1000 : 0;
  // In a longer block the 16-bit value replaces the one derived from the byte. With a 10-character
  // date the fixed part ends at 35, so a 37-byte block gets here.
  if (length > textLength + kFixedFieldBytes) osVersion = QorSys::FilRead16(file);

  auto* info =
      new SystemInfo(std::move(dateTime), major, minor, revision, build, osVersion, application);
  // The new record is complete before the old one goes; pointers to the old one are invalid from
  // here on.
  delete job->systemInfo;
  job->systemInfo = info;
  return 0;
}

void writeSystemInfo(QorSys::fil* file, const std::string& applicationName) {
  std::string code = applicationName.substr(0, 6);
  // Pads short names with blanks, since the reader skips exactly six bytes.
  code.resize(6, ' ');
  QorSys::filwri(file, code.data(), 6);

  const QorSys::Uni16String date = QorSys::Locale::GetString(QorSys::DateTime::Now().GetDate(), 0);
  std::string text = QorSys::Uni16ToPlatformString(date);
  if (text.size() > SystemInfo::kMaxDateTimeLength) text.resize(SystemInfo::kMaxDateTimeLength);
  QorSys::filwristrnul(file, text.c_str());

  QorSys::FilWrite32(file, SystemInfo::kMajor);
  QorSys::FilWrite32(file, SystemInfo::kMinor);
  QorSys::FilWrite32(file, SystemInfo::kRevision);
  QorSys::FilWrite32(file, SystemInfo::kBuild);
  QorSys::FilWrite8(file, CurrentApplication());
  QorSys::FilWrite8(file, 0);
  // Only the low 16 bits are kept: 0x12345 would be stored as 0x2345.
  QorSys::FilWrite16(file, QorSys::getOsVersion() & 0xFFFF);
}

}  // namespace TnLib
