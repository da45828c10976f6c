// The fonts installed on the system, as fontconfig sees them (its
// configuration, FONTCONFIG_FILE included, decides which folders count).
#pragma once

#include <fontlib/fontlib_export.h>

#include <string>
#include <vector>

namespace QorFont {

struct FontDescription {
  std::string name;      // PostScript name, or family and style when the font has none
  std::string family;    // first family name
  std::string style;     // first style name
  std::string filePath;  // UTF-8 path of the font file
  int faceIndex = 0;     // face inside a collection file
};

// The scalable outline fonts fontconfig knows, sorted by name, each name
// once: of a font installed in several copies (Type 1 and OpenType), the copy
// fontconfig matches for its PostScript name. Empty when fontconfig cannot be
// initialised.
FONTLIB_API std::vector<FontDescription> ListInstalledFonts();

// The installed font fontconfig picks for a pattern such as a family name
// ("Helvetica", "DejaVu Sans:bold"), its substitutions and aliases applied.
// False when nothing matches or the match has no file.
FONTLIB_API bool MatchFont(const std::string& pattern, FontDescription& font);

}  // namespace QorFont
