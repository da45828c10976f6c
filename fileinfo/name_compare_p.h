// The two name comparisons of the file-information records: one for fonts,
// layers and keys, a looser one for separation names.
#pragma once

#include <syslib/text.h>
#include <syslib/uni16.h>

#include <cstddef>

namespace QorSys::FileInfoNames {

// Fonts, layers and keys: case and spaces at either end do not count.
inline constexpr int kNameCompareOptions = kCompareIgnoreCase | kCompareTrimSpace;  // 5
// Separations: also runs of inner spaces count as one.
inline constexpr int kSeparationCompareOptions =
    kCompareIgnoreCase | kCompareTrimSpace | kCompareCollapseSpace;  // 13

inline bool NamesMatch(const Uni16String& a, const Uni16String& b) {
  return Uni16CharCompareWithOptions(a, b, kNameCompareOptions) == 0;
}

namespace Internal {

// A separation name as the comparison sees it, one character at a time:
// spaces at either end dropped, inner runs of spaces as one space, letters in
// lower case; the name ends at its first zero character. Only ASCII is
// handled here: any other character stops the walk (kOther).
class AsciiSeparationName {
 public:
  static constexpr int kEnd = -1;
  static constexpr int kOther = -2;

  explicit AsciiSeparationName(const Uni16String& name) : mName(name) {}

  int Next() {
    bool space = false;
    for (;;) {
      const char16_t c = mAt < mName.size() ? mName[mAt] : u'\0';
      if (c == u'\0') return kEnd;  // spaces at the end are dropped
      if (c >= 0x80) return kOther;
      if (c == u' ' || (c >= u'\t' && c <= u'\r')) {
        ++mAt;
        space = mStarted;  // spaces before the first character are dropped
        continue;
      }
      if (space) return ' ';  // the character after the run comes next time
      ++mAt;
      mStarted = true;
      return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c;
    }
  }

 private:
  const Uni16String& mName;
  size_t mAt = 0;
  bool mStarted = false;
};

}  // namespace Internal

// Most separation names are ASCII: those are compared here, without the
// copies and the Unicode case folding of the general comparison, which takes
// over at the first other character. Records may gather many separations and
// each new one is compared with all before it.
inline bool SeparationNamesMatch(const Uni16String& a, const Uni16String& b) {
  Internal::AsciiSeparationName x(a);
  Internal::AsciiSeparationName y(b);
  for (;;) {
    const int cx = x.Next();
    const int cy = y.Next();
    if (cx == Internal::AsciiSeparationName::kOther ||
        cy == Internal::AsciiSeparationName::kOther) {
      break;
    }
    if (cx != cy) return false;
    if (cx == Internal::AsciiSeparationName::kEnd) return true;
  }
  return Uni16CharCompareWithOptions(a, b, kSeparationCompareOptions) == 0;
}

}  // namespace QorSys::FileInfoNames
