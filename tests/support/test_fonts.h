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

// The same fonts with the URW set installed twice, as Debian does: the Type 1
// copies (two folders) beside the OpenType ones
// (tests/platform/fontlib/data/fonts-type1-opentype.conf).
inline std::string Type1AndOpenTypeFontsFile() {
  return std::string(SourceDir()) + "/tests/platform/fontlib/data/fonts-type1-opentype.conf";
}
inline void UseTestFontsWithType1Copies() {
  setenv("FONTCONFIG_FILE", Type1AndOpenTypeFontsFile().c_str(), 1);
}

inline std::string DejaVuSansFile() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

}  // namespace TestSupport
