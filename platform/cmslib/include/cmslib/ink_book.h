// The ink book as readers of outside files ask it: the CMYK of a named ink.
//
// The inks are those of the running colour library (TCMS_InitCMSRootDirSpec),
// found by the PostScript name a separation carries. Their Lab values are
// converted to CMYK through the profile "ISOcoated_v2_eci.icc" under the
// library's root, the CMYK profile the library uses by default.
//
// Not thread-safe: one thread calls the colour library.
#pragma once

#include <cmslib/cmslib_export.h>

#include <string>

namespace QorSys {

class CMSLIB_API InkBook {
 public:
  // The CMYK profile under the library's root.
  static constexpr const char* kCMYKProfileName = "ISOcoated_v2_eci.icc";

  // Makes the books ready for GetInkInfo: true while the colour library runs
  // (its books are read when it starts).
  static bool Initialize();
  // The CMYK of the ink whose PostScript name is `platformName` (in the
  // platform code page) in the first book holding it: cyan, magenta, yellow
  // and black coverage in percent (0..100). False, `cmyk` untouched, when the
  // library does not run, no book holds the name or the profile is missing.
  static bool GetInkInfo(const std::string& platformName, double cmyk[4]);
};

}  // namespace QorSys
