// Reading one ink-book file of the colour library (the layout is described
// in cmslib.h).
#pragma once

#include <cmslib/cmslib_export.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TCMS {

struct InkRecord {
  std::string name;       // library name
  std::string psName;     // PostScript name
  std::string guiName;    // shown name
  std::string shortName;  // short name
  int page = 0;
  int column = 0;
  int row = 0;
  double lab[3] = {0.0, 0.0, 0.0};
  double opacity = 1.0;
};

struct InkBookRecord {
  std::string name;
  std::string title;
  bool pantone = false;
  bool writeProtected = false;
  int type = 0;
  int pages = 1;
  int columns = 1;
  int rows = 1;
  std::vector<InkRecord> inks;
};

// The largest book file read.
inline constexpr size_t kMaxInkBookFileSize = 16u << 20;

// The book in `text`; nothing when the text is not a well-formed document
// whose root is an "inkbook" with a non-empty name, or is larger than
// kMaxInkBookFileSize. Inks without a name are left out; numbers that do not
// read keep their defaults; Lab is clamped to L 0..100, a and b -128..127,
// opacity to 0..1, counts to 1 or more.
CMSLIB_API std::optional<InkBookRecord> ReadInkBook(std::string_view text);

}  // namespace TCMS
