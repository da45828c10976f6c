// The two name comparisons of the file-information records: one for fonts,
// layers and keys, a looser one for separation names.
#pragma once

#include <syslib/text.h>
#include <syslib/uni16.h>

namespace QorSys::FileInfoNames {

// Fonts, layers and keys: case and spaces at either end do not count.
inline constexpr int kNameCompareOptions = kCompareIgnoreCase | kCompareTrimSpace;  // 5
// Separations: also runs of inner spaces count as one.
inline constexpr int kSeparationCompareOptions =
    kCompareIgnoreCase | kCompareTrimSpace | kCompareCollapseSpace;  // 13

inline bool NamesMatch(const Uni16String& a, const Uni16String& b) {
  return Uni16CharCompareWithOptions(a, b, kNameCompareOptions) == 0;
}

inline bool SeparationNamesMatch(const Uni16String& a, const Uni16String& b) {
  return Uni16CharCompareWithOptions(a, b, kSeparationCompareOptions) == 0;
}

}  // namespace QorSys::FileInfoNames
