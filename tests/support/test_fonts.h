#pragma once

#include "tests/support/test_paths.h"

#include <cstdlib>
#include <string>

namespace TestSupport {

// Points fontconfig at the test fonts (DejaVu and the URW base-35 set,
// tests/platform/fontlib/data/fonts.conf), so that what the tests see does
// not depend on the fonts of the machine.
inline void UseTestFonts() {
  const std::string file = std::string(SourceDir()) + "/tests/platform/fontlib/data/fonts.conf";
  setenv("FONTCONFIG_FILE", file.c_str(), 1);
}

inline std::string DejaVuSansFile() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

}  // namespace TestSupport
