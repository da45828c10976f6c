/*
 * Reads and writes file references relative to a base, converting between UTF-8 and the platform
 * code page for older versions. Callers pass and receive UTF-8 in either case. Version 18 is
 * converted, while version 19 goes straight through.
 */
#include <kernel/job/relative_references.h>

#include <sysio/filref.h>

namespace {
// The last version whose references are in the platform code page.
constexpr int kLastPlatformVersion = 18;
}  // namespace

int filrearefrelTn(QorSys::fil* file, const QorSys::filref& base, QorSys::filref& out,
                   QorSys::filref* absolute, int version) {
  if (version > kLastPlatformVersion) return QorSys::filrearefrel(file, base, &out, absolute);
  const QorSys::filref platformBase = QorSys::utf8FilRefToPlatform(base);
  QorSys::filref platformOut;
  QorSys::filref platformAbsolute;
  // A null absolute is passed on as null, so the reader sees whether the caller wants that result.
  const int result = QorSys::filrearefrel(file, platformBase, &platformOut,
                                          absolute ? &platformAbsolute : nullptr);
  // Converted whatever the result is, so out is overwritten on failure too; callers must check the
  // returned code.
  out = QorSys::platformFilRefToUTF8(platformOut);
  if (absolute) *absolute = QorSys::platformFilRefToUTF8(platformAbsolute);
  return result;
}

int filwrirefrelTn(QorSys::fil* file, const QorSys::filref& base, const QorSys::filref& ref,
                   int flag, int version) {
  if (version > kLastPlatformVersion) return QorSys::filwrirefrel(file, base, ref, flag);
  return QorSys::filwrirefrel(file, QorSys::utf8FilRefToPlatform(base),
                              QorSys::utf8FilRefToPlatform(ref), flag);
}
