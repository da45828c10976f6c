// What kind of file a reference names, from the file's first bytes (the
// image layer's format detector). A file that cannot be read is none of
// them.
#pragma once

#include <appcore/appcore_export.h>

#include <sysio/filref.h>

namespace TivaneCore {

class TIVANECORE_API FileInfo {
 public:
  static bool fileIsJPEG(const QorSys::filref& ref);
  static bool fileIsTivane(const QorSys::filref& ref);
  static bool fileIsEps(const QorSys::filref& ref);
  static bool fileIsTiff(const QorSys::filref& ref);
  static bool fileIsPDF(const QorSys::filref& ref);
  static bool fileIsPSD(const QorSys::filref& ref);
  // The contone format of a foreign system: no format is known for it, so no
  // file is one.
  static bool fileIsYelkCT(const QorSys::filref& ref);
};

}  // namespace TivaneCore
