// Texts of the system layer: conversions between UTF-8, wide texts and the
// platform's narrow character set, comparisons and pattern matching.
//
// The platform character set is fixed to Windows-1252 on every system, so
// that narrow texts stored in job files read the same everywhere. Bytes of
// that set always convert to Unicode; Unicode characters it cannot hold become
// '?'. Ill-formed UTF-8 or UTF-16 input also converts its bad units to '?'.
//
// Threads: each calling thread opens its converters once, on first use, and
// keeps them; no call shares mutable state with another thread.
#pragma once

#include <syslib/syslib_export.h>
#include <syslib/uni16.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace QorSys {

// ---- Fixed-buffer conversions ----------------------------------------------
// Each writes at most `capacity` units into `out` including a terminating NUL,
// never splits a character, and returns the number of units written without
// the NUL. A null input, a null `out` or a capacity of 0 writes nothing and
// gives 0; so does an input with nothing to convert (`out` is then "").
// Inputs are NUL-terminated.

SYSLIB_API size_t UTF8ToUni16Char(const char* utf8, uni16char* out, size_t capacity);
SYSLIB_API size_t Uni16CharToUTF8(const uni16char* text, char* out, size_t capacity);
SYSLIB_API size_t PlatformCStringToUni16Char(const char* text, uni16char* out, size_t capacity);
SYSLIB_API size_t Uni16CharToPlatformCString(const uni16char* text, char* out, size_t capacity);
// Mac Roman, for texts that older output formats carry in that set.
SYSLIB_API size_t Uni16CharToMacRomanCString(const uni16char* text, char* out, size_t capacity);
SYSLIB_API size_t MacRomanCStringToUni16Char(const char* text, uni16char* out, size_t capacity);

// Length in code units of a NUL-terminated wide text (0 for null).
SYSLIB_API size_t Uni16CharLength(const uni16char* text);

// ---- String conversions ----------------------------------------------------

SYSLIB_API Uni16String UTF8ToUni16String(std::string_view utf8);
SYSLIB_API std::string Uni16ToUTF8String(const Uni16String& text);
SYSLIB_API Uni16String PlatformToUni16String(std::string_view platform);
SYSLIB_API std::string Uni16ToPlatformString(const Uni16String& text);

// UTF-8 to the platform set and back. The "CString" and "String" names are
// the same conversions; both are kept because callers use both.
SYSLIB_API std::string utf8ToPlatformCString(std::string_view utf8);
SYSLIB_API std::string utf8ToPlatformString(std::string_view utf8);
SYSLIB_API std::string platformCStringToUtf8(std::string_view platform);
SYSLIB_API std::string platformStringToUtf8(std::string_view platform);
// UTF-8 to the platform set for texts that must not lose a character (what
// a user typed for a text of the artwork): true when every character has a
// byte of its own in the set. False when `utf8` is not well-formed UTF-8 or
// holds a character the set cannot hold; the C1 controls U+0080 to U+009F
// count as such, as the set's bytes 0x80 to 0x9F carry other characters or
// none. `platform` always receives the conversion above ('?' for what is
// lost) and `lost`, when given, the first character that was lost (U+FFFD
// for ill-formed input) or 0.
SYSLIB_API bool utf8ToPlatformStringExact(std::string_view utf8, std::string& platform,
                                          char32_t* lost = nullptr);

// ---- Comparison ------------------------------------------------------------

// Compares two UTF-8 texts ignoring case (Unicode case folding), in code point
// order: < 0, 0 or > 0.
SYSLIB_API int utf8CompareNoCase(std::string_view a, std::string_view b);
// The upper-case form of a wide text (Unicode full case mapping, the root
// locale's rules, so "\u00df" becomes "SS").
SYSLIB_API Uni16String CreateUppercaseString(const Uni16String& text);
// The case-folded form of a UTF-8 text, as UTF-8: two texts have the same
// folded form exactly when utf8CompareNoCase finds them equal, so it can key
// a hash index of texts compared that way. ASCII letters are lower-cased;
// other texts are folded as that comparison folds them (full Unicode case
// folding, a byte that starts no valid sequence taken as U+FFFD).
SYSLIB_API std::string utf8FoldCase(std::string_view text);

// Byte-wise comparison of NUL-terminated texts: < 0, 0 or > 0. Null counts as "".
SYSLIB_API int strcom(const char* a, const char* b);
// The same ignoring ASCII case.
SYSLIB_API int strcomign(const char* a, const char* b);
// Prefix tests: 0 when `text` begins with `prefix`, otherwise the comparison of
// the first differing bytes (non-zero). `strcompreign` ignores ASCII case.
SYSLIB_API int strcompre(const char* text, const char* prefix);
SYSLIB_API int strcompreign(const char* text, const char* prefix);
// The first occurrence of `sub` in `text` ignoring ASCII case; null when there
// is none (an empty `sub` is found at the start).
SYSLIB_API const char* strseaign(const char* text, const char* sub);

// Option bits of the wide-text comparisons.
enum Uni16CompareOptions : int {
  kCompareExact = 0,
  // Compare ignoring case (Unicode case folding).
  kCompareIgnoreCase = 1,
  // Ignore white space at the start and the end of both texts.
  kCompareTrimSpace = 4,
  // Treat runs of white space inside the texts as one blank.
  kCompareCollapseSpace = 8,
};

// Compares two wide texts with the option bits above: < 0, 0 or > 0, in code
// point order. Unknown bits are ignored. Null counts as "".
SYSLIB_API int Uni16CharCompareWithOptions(const uni16char* a, const uni16char* b, int options);
SYSLIB_API int Uni16CharCompareWithOptions(const Uni16String& a, const Uni16String& b, int options);
// Finds `sub` in `text` (kCompareIgnoreCase is the only option that applies);
// returns a pointer into `text` or null. An empty `sub` is found at the start.
SYSLIB_API const uni16char* Uni16CharFindSubStringWithOptions(const uni16char* text,
                                                              const uni16char* sub, int options);

// ---- Patterns and replacement ----------------------------------------------

enum MatchFlags : int {
  kMatchExact = 0,
  kMatchIgnoreCase = 1,
};

// True when the whole UTF-8 `text` matches `pattern`, in which '*' stands for
// any run of characters (also none) and '?' for exactly one character. With
// kMatchIgnoreCase, letters compare case-folded. A null pattern matches
// nothing; a null text counts as "". Runs in time bounded by the product of
// the two lengths, whatever the pattern.
SYSLIB_API bool match(const char* text, const char* pattern, int flags);

// Replaces every occurrence of `from` in `text` by `to`, scanning left to
// right and never rescanning replaced text; returns the number replaced. An
// empty `from` replaces nothing.
SYSLIB_API size_t ReplaceAllSubstrings(std::string& text, std::string_view from,
                                       std::string_view to);
SYSLIB_API size_t ReplaceAllSubstrings(Uni16String& text, const Uni16String& from,
                                       const Uni16String& to);

}  // namespace QorSys
