// Internal helpers of the system layer around ICU: per-thread converters and
// whole-string conversions. Only the sources of syslib include this header.
#pragma once

#include <syslib/uni16.h>

#include <string>
#include <string_view>

struct UConverter;

namespace QorSys::Internal {

// Character sets of narrow texts that the layer converts.
enum class NarrowSet {
  kPlatform,  // Windows-1252
  kMacRoman,
};

// The calling thread's converter for `set`, opened on first use and kept;
// null only when the ICU data lacks the set. The converter is reset before
// it is returned.
UConverter* GetConverter(NarrowSet set);

// Whole-text conversions; bad input units and unmappable characters become '?'.
std::u16string NarrowToUtf16(NarrowSet set, std::string_view text);
std::string Utf16ToNarrow(NarrowSet set, std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view text);

inline std::u16string_view View(const Uni16String& text) {
  return std::u16string_view(text.data(), text.size());
}
inline Uni16String ToUni16(std::u16string_view text) {
  return Uni16String(text.data(), text.size());
}

}  // namespace QorSys::Internal
