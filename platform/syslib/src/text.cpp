/*
 * Converts text between UTF-8, UTF-16 and two single-byte character sets, and compares, searches,
 * matches and replaces in it. The fixed-buffer functions convert the whole text first and then cut
 * the result to the buffer, while the string forms return it uncut. Conversions between UTF-8 and
 * a narrow set pass through UTF-16. Case-insensitive work comes in three strengths that give
 * different answers: ASCII letters only, one code point to one, and full folding, where one
 * character may equal several.
 */
#include <syslib/text.h>
#include <syslib/utf8_cut.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/syslib/src/unicode_p.h"

namespace QorSys {

using Internal::NarrowSet;

namespace {

// Copies `source` into `out` with its NUL, cut at a character boundary so
// that at most `capacity` units are written.
size_t CopyUtf16(std::u16string_view source, uni16char* out, size_t capacity) {
  // One unit is kept back for the NUL, so the capacity must be at least 1; the callers return
  // early on 0.
  size_t count = std::min(source.size(), capacity - 1);
  // With capacity 3 and the units 'a', lead, trail, the count starts at 2; the cut would fall
  // inside the pair, so it drops to 1 and only 'a' is written.
  if (count > 0 && count < source.size() && U16_IS_LEAD(source[count - 1]) &&
      U16_IS_TRAIL(source[count])) {
    --count;
  }
  std::copy_n(source.data(), count, out);
  out[count] = 0;
  return count;
}

// Looks at the first byte left out: if that is a continuation byte, the cut lies inside a
// character. For the bytes 61 C3 A9 and capacity 3 the count goes from 2 to 1, as A9 continues C3.
size_t CopyUtf8(std::string_view source, char* out, size_t capacity) {
  size_t count = std::min(source.size(), capacity - 1);
  // Back off to the start of the character that the cut would split.
  while (count > 0 && count < source.size() &&
         (static_cast<unsigned char>(source[count]) & 0xC0) == 0x80) {
    --count;
  }
  std::copy_n(source.data(), count, out);
  out[count] = 0;
  return count;
}

size_t CopyBytes(std::string_view source, char* out, size_t capacity) {
  size_t count = std::min(source.size(), capacity - 1);
  std::copy_n(source.data(), count, out);
  out[count] = 0;
  return count;
}

// A buffer without room for the NUL is left untouched, while a null text still writes an empty
// string. The result counts the units written without the NUL.
size_t NarrowToUni16(NarrowSet set, const char* text, uni16char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  if (!text) {
    out[0] = 0;
    return 0;
  }
  return CopyUtf16(Internal::NarrowToUtf16(set, text), out, capacity);
}

size_t Uni16ToNarrow(NarrowSet set, const uni16char* text, char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  if (!text) {
    out[0] = 0;
    return 0;
  }
  std::u16string_view view(text, Uni16CharLength(text));
  // Both narrow sets give one byte per character, so a plain cut never splits one.
  return CopyBytes(Internal::Utf16ToNarrow(set, view), out, capacity);
}

// Does not depend on the locale and leaves bytes from 0x80 up as they are, so UTF-8 sequences pass
// through whole.
unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// strcmp and the ICU comparisons promise only the sign of their result; this narrows it to -1, 0
// or 1.
int Sign(int value) { return (value > 0) - (value < 0); }

// Code points of a UTF-8 text. A byte that starts no valid sequence becomes a
// value above the Unicode range of its own, so it only matches itself.
std::vector<UChar32> DecodeUtf8(const char* text) {
  std::vector<UChar32> result;
  if (!text) return result;
  // U8_NEXT works with 32-bit offsets, so the length is capped to fit them.
  const auto length = static_cast<int32_t>(std::min<size_t>(std::strlen(text), INT32_MAX));
  result.reserve(static_cast<size_t>(length));
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text, i, length, c);
    if (c < 0) {
      // U8_NEXT may have skipped several bytes of a broken sequence. Going back to the byte after
      // the start gives each bad byte its own value, for example 0x1100FF for the byte FF.
      c = 0x110000 + static_cast<unsigned char>(text[start]);
      i = start + 1;
    }
    result.push_back(c);
  }
  return result;
}

// Simple folding maps one code point to one, which keeps sequences the same length. The markers
// that DecodeUtf8 makes for bad bytes lie above 0x10FFFF and are passed through unchanged.
UChar32 Fold(UChar32 c) { return c <= 0x10FFFF ? u_foldCase(c, U_FOLD_CASE_DEFAULT) : c; }

// Testing single units is enough, because no Unicode white-space character needs a surrogate pair.
bool IsSpace(char16_t c) { return u_isUWhiteSpace(c); }

// Applies the white-space options to a copy of the text.
std::u16string PrepareForCompare(const uni16char* text, int options) {
  std::u16string value(text ? text : u"", text ? Uni16CharLength(text) : 0);
  // Trimming comes before collapsing, so with both options no space is left at either end. The
  // text "  a  b " becomes "a b" with both, but " a b " with collapsing alone.
  if (options & kCompareTrimSpace) {
    size_t first = 0;
    while (first < value.size() && IsSpace(value[first])) ++first;
    size_t last = value.size();
    while (last > first && IsSpace(value[last - 1])) --last;
    value = value.substr(first, last - first);
  }
  if (options & kCompareCollapseSpace) {
    std::u16string collapsed;
    collapsed.reserve(value.size());
    bool inSpace = false;
    for (char16_t c : value) {
      if (IsSpace(c)) {
        if (!inSpace) collapsed.push_back(u' ');
        inSpace = true;
      } else {
        collapsed.push_back(c);
        inSpace = false;
      }
    }
    value = std::move(collapsed);
  }
  return value;
}

// Orders by code point, not by unit: U+10000 sorts after U+FF5E although its lead unit D800 is the
// smaller number. Ignoring case uses full folding, so a sharp s equals "ss".
int CompareUtf16(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  UErrorCode status = U_ZERO_ERROR;
  const auto aLength = static_cast<int32_t>(std::min<size_t>(a.size(), INT32_MAX));
  const auto bLength = static_cast<int32_t>(std::min<size_t>(b.size(), INT32_MAX));
  int result = 0;
  if (ignoreCase) {
    result = u_strCaseCompare(a.data(), aLength, b.data(), bLength,
                              U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &status);
  } else {
    result = u_strCompare(a.data(), aLength, b.data(), bLength, true);
  }
  return Sign(result);
}

}  // namespace

// ---- Fixed-buffer conversions ----------------------------------------------

size_t Uni16CharLength(const uni16char* text) {
  // Null counts as length 0, which lets callers build an empty view from a null pointer.
  if (!text) return 0;
  return std::char_traits<char16_t>::length(text);
}

// Returns the number of units written, without the NUL. A text that does not fit is shortened at a
// character boundary, not refused.
size_t UTF8ToUni16Char(const char* utf8, uni16char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  if (!utf8) {
    out[0] = 0;
    return 0;
  }
  return CopyUtf16(Internal::Utf8ToUtf16(utf8), out, capacity);
}

size_t Uni16CharToUTF8(const uni16char* text, char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  if (!text) {
    out[0] = 0;
    return 0;
  }
  std::u16string_view view(text, Uni16CharLength(text));
  return CopyUtf8(Internal::Utf16ToUtf8(view), out, capacity);
}

size_t PlatformCStringToUni16Char(const char* text, uni16char* out, size_t capacity) {
  return NarrowToUni16(NarrowSet::kPlatform, text, out, capacity);
}

size_t Uni16CharToPlatformCString(const uni16char* text, char* out, size_t capacity) {
  return Uni16ToNarrow(NarrowSet::kPlatform, text, out, capacity);
}

// Characters that the set lacks come out as '?', one byte each, so the loss does not show in the
// return value.
size_t Uni16CharToMacRomanCString(const uni16char* text, char* out, size_t capacity) {
  return Uni16ToNarrow(NarrowSet::kMacRoman, text, out, capacity);
}

size_t MacRomanCStringToUni16Char(const char* text, uni16char* out, size_t capacity) {
  return NarrowToUni16(NarrowSet::kMacRoman, text, out, capacity);
}

// ---- String conversions ----------------------------------------------------

Uni16String UTF8ToUni16String(std::string_view utf8) {
  return Internal::ToUni16(Internal::Utf8ToUtf16(utf8));
}

std::string Uni16ToUTF8String(const Uni16String& text) {
  return Internal::Utf16ToUtf8(Internal::View(text));
}

Uni16String PlatformToUni16String(std::string_view platform) {
  return Internal::ToUni16(Internal::NarrowToUtf16(NarrowSet::kPlatform, platform));
}

std::string CutUtf8(std::string text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte to be dropped; it exists because the text is longer than the
  // limit. Cutting 61 C3 A9 to 2 bytes steps back over A9 and leaves 61 alone, so the result can
  // be shorter than asked.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string Uni16ToPlatformString(const Uni16String& text) {
  return Internal::Utf16ToNarrow(NarrowSet::kPlatform, Internal::View(text));
}

std::string utf8ToPlatformCString(std::string_view utf8) {
  return Internal::Utf16ToNarrow(NarrowSet::kPlatform, Internal::Utf8ToUtf16(utf8));
}

std::string utf8ToPlatformString(std::string_view utf8) { return utf8ToPlatformCString(utf8); }

std::string platformCStringToUtf8(std::string_view platform) {
  return Internal::Utf16ToUtf8(Internal::NarrowToUtf16(NarrowSet::kPlatform, platform));
}

std::string platformStringToUtf8(std::string_view platform) {
  return platformCStringToUtf8(platform);
}

// Converts and also tells whether nothing was lost. The first pass rejects malformed UTF-8, the
// second looks for characters replaced by '?'. On failure `platform` still gets the lossy
// conversion, except that input beyond the 32-bit limit clears it, and `lost` names the first
// character lost. For 'a' followed by U+0416 the result is "a?", false and U+0416.
bool utf8ToPlatformStringExact(std::string_view utf8, std::string& platform, char32_t* lost) {
  if (lost) *lost = 0;
  const auto fail = [lost](char32_t character) {
    if (lost) *lost = character;
    return false;
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) {
    platform.clear();
    return fail(0xFFFD);
  }
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t at = 0;
  while (at < length) {
    UChar32 character = 0;
    U8_NEXT(bytes, at, length, character);
    if (character < 0) {
      // Malformed input must stop here: the walk below pairs decoded characters with bytes and has
      // no pairing for a broken sequence.
      platform = utf8ToPlatformCString(utf8);
      return fail(0xFFFD);
    }
  }
  platform = utf8ToPlatformCString(utf8);
  // The set has one byte per character and '?' stands for a lost one, so
  // the characters and the bytes are walked side by side.
  size_t byte = 0;
  at = 0;
  while (at < length) {
    UChar32 character = 0;
    U8_NEXT(bytes, at, length, character);
    // Also reached when Utf8ToUtf16 returned nothing because the text exceeded its own, lower size
    // limit.
    if (byte >= platform.size()) return fail(0xFFFD);
    const char held = platform[byte++];
    // The C1 controls count as lost whatever byte the converter gave, since Windows-1252 uses most
    // of that byte range for printable characters.
    const bool control = character >= 0x80 && character <= 0x9F;
    // A '?' is a loss only if the source did not have one at the same place.
    if (control || (held == '?' && character != '?')) {
      return fail(static_cast<char32_t>(character));
    }
  }
  return byte == platform.size() ? true : fail(0xFFFD);
}

// ---- Comparison ------------------------------------------------------------

int utf8CompareNoCase(std::string_view a, std::string_view b) {
  // Names are nearly always ASCII, where folding is A-Z to a-z: compare the
  // bytes directly and go through ICU only when a non-ASCII byte shows up.
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    // Combining the two bytes tests both high bits at once. ICU then starts again from the
    // beginning of both texts, which is harmless because the part already passed was equal.
    if ((x | y) >= 0x80) {
      return CompareUtf16(Internal::Utf8ToUtf16(a), Internal::Utf8ToUtf16(b), true);
    }
    const unsigned char lx = AsciiLower(x);
    const unsigned char ly = AsciiLower(y);
    // The order is that of the lower-case letters: '_' (5F) sorts before 'A', which counts as 61
    // here.
    if (lx != ly) return lx < ly ? -1 : 1;
  }
  // Equal so far: a longer rest never folds to nothing, so length decides.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Uni16String CreateUppercaseString(const Uni16String& text) {
  if (text.empty()) return {};
  const auto* source = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // Upper case can grow a text (sharp s to "SS"): ICU reports the length it
  // needs when the first buffer is too small.
  Uni16String result(text.size(), 0);
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects ICU's root rules, so the result does not change with the user's
  // language, as it would for the Turkish i.
  int32_t needed = u_strToUpper(reinterpret_cast<UChar*>(result.data()),
                                static_cast<int32_t>(result.size()), source, length, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    result.assign(static_cast<size_t>(needed), 0);
    // ICU functions return at once when they are handed a failure status, so it must be cleared
    // before the second try.
    status = U_ZERO_ERROR;
    needed = u_strToUpper(reinterpret_cast<UChar*>(result.data()),
                          static_cast<int32_t>(result.size()), source, length, "", &status);
  }
  // On failure the caller gets the text unchanged, not an empty string.
  if (U_FAILURE(status)) return text;
  result.resize(static_cast<size_t>(needed));
  return result;
}

// Gives a form that can be compared byte by byte in place of a case-insensitive comparison. Full
// folding can change the length: "Straße" becomes "strasse".
std::string utf8FoldCase(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
    return folded;
  }
  // The comparison folds with u_strCaseCompare, which equals comparing the
  // u_strFoldCase forms with the same options.
  const std::u16string source = Internal::Utf8ToUtf16(text);
  // Capping at a third of the 32-bit range keeps length * 3, the buffer size handed to ICU, from
  // overflowing.
  const auto length = static_cast<int32_t>(std::min<size_t>(source.size(), INT32_MAX / 3));
  // Full folding turns one unit into at most three.
  std::u16string folded(static_cast<size_t>(length) * 3, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t written = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()),
                                        source.data(), length, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(text);
  folded.resize(static_cast<size_t>(written));
  return Internal::Utf16ToUtf8(folded);
}

// A null pointer compares like an empty string.
int strcom(const char* a, const char* b) { return Sign(std::strcmp(a ? a : "", b ? b : "")); }

// Only ASCII letters fold here, so an accented letter in UTF-8 differs from its capital. Bytes are
// read as unsigned, which sorts those from 0x80 up after ASCII.
int strcomign(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const auto* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++x, ++y) {
    const unsigned char cx = AsciiLower(*x);
    const unsigned char cy = AsciiLower(*y);
    if (cx != cy) return cx < cy ? -1 : 1;
    // Reached only when both texts end together. If one ends first, its NUL is the smaller byte,
    // so "ab" sorts before "abc".
    if (cx == 0) return 0;
  }
}

namespace {
// Returns 0 when the text starts with the prefix, and an empty or null prefix fits every text. A
// text that ends too early is caught by its NUL, which differs from the next prefix byte, so
// nothing behind it is read.
int ComparePrefix(const char* text, const char* prefix, bool ignoreCase) {
  const auto* x = reinterpret_cast<const unsigned char*>(text ? text : "");
  const auto* y = reinterpret_cast<const unsigned char*>(prefix ? prefix : "");
  for (; *y != 0; ++x, ++y) {
    const unsigned char cx = ignoreCase ? AsciiLower(*x) : *x;
    const unsigned char cy = ignoreCase ? AsciiLower(*y) : *y;
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  return 0;
}
}  // namespace

int strcompre(const char* text, const char* prefix) { return ComparePrefix(text, prefix, false); }

int strcompreign(const char* text, const char* prefix) { return ComparePrefix(text, prefix, true); }

// Tries each start in turn, so the time can grow with the product of the two lengths. The result
// points into `text` and lives only as long as that does. An empty or null `sub` is found at the
// start, but a null `text` gives null even then.
const char* strseaign(const char* text, const char* sub) {
  if (!text) return nullptr;
  if (!sub || *sub == 0) return text;
  for (const char* start = text; *start != 0; ++start) {
    if (ComparePrefix(start, sub, true) == 0) return start;
  }
  return nullptr;
}

int Uni16CharCompareWithOptions(const uni16char* a, const uni16char* b, int options) {
  // Without white-space options the texts are compared in place, with no copies made.
  if ((options & (kCompareTrimSpace | kCompareCollapseSpace)) == 0) {
    std::u16string_view x(a ? a : u"", Uni16CharLength(a));
    std::u16string_view y(b ? b : u"", Uni16CharLength(b));
    return CompareUtf16(x, y, (options & kCompareIgnoreCase) != 0);
  }
  return CompareUtf16(PrepareForCompare(a, options), PrepareForCompare(b, options),
                      (options & kCompareIgnoreCase) != 0);
}

int Uni16CharCompareWithOptions(const Uni16String& a, const Uni16String& b, int options) {
  if ((options & (kCompareTrimSpace | kCompareCollapseSpace)) == 0) {
    return CompareUtf16(Internal::View(a), Internal::View(b), (options & kCompareIgnoreCase) != 0);
  }
  // The white-space options work on NUL-terminated copies; an embedded NUL
  // ends the text there, as it does for the pointer form.
  return Uni16CharCompareWithOptions(a.c_str(), b.c_str(), options);
}

// Of the options only kCompareIgnoreCase has an effect; white space is matched as it stands. The
// result points into `text`.
const uni16char* Uni16CharFindSubStringWithOptions(const uni16char* text, const uni16char* sub,
                                                   int options) {
  if (!text) return nullptr;
  if (!sub || *sub == 0) return text;
  const size_t textLength = Uni16CharLength(text);
  const size_t subLength = Uni16CharLength(sub);
  const bool ignoreCase = (options & kCompareIgnoreCase) != 0;
  const auto textEnd = static_cast<int32_t>(std::min<size_t>(textLength, INT32_MAX));
  const auto subEnd = static_cast<int32_t>(std::min<size_t>(subLength, INT32_MAX));
  int32_t start = 0;
  while (start < textEnd) {
    // Compare code point by code point from `start`, simple case folding
    // keeping both texts aligned.
    int32_t i = start;
    int32_t j = 0;
    bool same = true;
    while (j < subEnd) {
      if (i >= textEnd) {
        same = false;
        break;
      }
      UChar32 x = 0;
      UChar32 y = 0;
      U16_NEXT(text, i, textEnd, x);
      U16_NEXT(sub, j, subEnd, y);
      // Folding goes one code point to one here, so a sharp s does not find "ss", although
      // CompareUtf16 calls the two equal.
      if (ignoreCase ? Fold(x) != Fold(y) : x != y) {
        same = false;
        break;
      }
    }
    if (same) return text + start;
    // Advances by a whole code point, so no search starts at the second half of a surrogate pair.
    U16_FWD_1(text, start, textEnd);
  }
  return nullptr;
}

// ---- Patterns and replacement ----------------------------------------------

namespace {

// Wildcard matching over two sequences of characters: greedy, remembering
// the last '*'. On a mismatch the star takes one more character and matching
// resumes after it, so each text position is retried at most once per star
// and the work stays within the product of the lengths.
template <class Text, class Pattern, class Equal>
bool Glob(const Text& t, const Pattern& p, Equal equal) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t ti = 0;
  size_t pi = 0;
  size_t starPattern = kNone;
  size_t starText = 0;
  while (ti < t.size()) {
    // The star is tested before plain equality; otherwise a '*' in the text would use up the
    // pattern's star as an ordinary character.
    if (pi < p.size() && p[pi] == '*') {
      // The star first matches nothing, and pi moves on to what follows it.
      starPattern = pi++;
      starText = ti;
    } else if (pi < p.size() && (p[pi] == '?' || equal(p[pi], t[ti]))) {
      ++pi;
      ++ti;
    } else if (starPattern != kNone) {
      // For "abbc" against "a*bc" the star starts empty at text position 1. 'b' fits, then the
      // second 'b' fails against 'c'; the star takes the first 'b', matching resumes at position 2
      // and "bc" fits.
      pi = starPattern + 1;
      ti = ++starText;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up here, so only a pattern with nothing but stars left over matches.
  return pi == p.size();
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool match(const char* text, const char* pattern, int flags) {
  // A null pattern matches nothing, not even a null text. A null text counts as empty, so "*" and
  // "" both match it.
  if (!pattern) return false;
  const bool ignoreCase = (flags & kMatchIgnoreCase) != 0;
  const std::string_view textView(text ? text : "");
  const std::string_view patternView(pattern);
  // Plain ASCII, the usual case for names and patterns, needs no decoding:
  // one byte is one character, and ASCII letters fold among themselves.
  if (IsAscii(textView) && IsAscii(patternView)) {
    if (ignoreCase) {
      return Glob(textView, patternView, [](char a, char b) {
        return AsciiLower(static_cast<unsigned char>(a)) ==
               AsciiLower(static_cast<unsigned char>(b));
      });
    }
    return Glob(textView, patternView, [](char a, char b) { return a == b; });
  }
  // Decoding makes '?' stand for one character instead of one byte, so it matches a two-byte é.
  std::vector<UChar32> t = DecodeUtf8(text);
  std::vector<UChar32> p = DecodeUtf8(pattern);
  if (ignoreCase) {
    // Both sides are folded once beforehand because Glob may compare the same character many
    // times. Folding leaves '*' and '?' alone, so the wildcards keep working.
    for (UChar32& c : t) c = Fold(c);
    for (UChar32& c : p) c = Fold(c);
  }
  return Glob(t, p, [](UChar32 a, UChar32 b) { return a == b; });
}

namespace {
template <class String, class View>
size_t ReplaceAll(String& text, View from, View to) {
  // An empty `from` would be found at the same position again and again, and the loop would not
  // end.
  if (from.empty() || text.size() < from.size()) return 0;
  // Built apart from `text`, so inserted text is not searched again: replacing "a" by "aa" in "aa"
  // gives "aaaa" and 2. It also keeps `from` and `to` valid during the loop if they point into
  // `text`.
  String result;
  size_t count = 0;
  size_t position = 0;
  for (;;) {
    const size_t found = View(text).find(from, position);
    if (found == View::npos) break;
    result.append(text, position, found - position);
    result.append(to.data(), to.size());
    // Continues behind the match, so matches do not overlap: "aaa" with "aa" replaced by "b" gives
    // "ba" and 1.
    position = found + from.size();
    ++count;
  }
  // Without a match `text` is not assigned, so pointers into it stay valid.
  if (count == 0) return 0;
  result.append(text, position, String::npos);
  text = std::move(result);
  return count;
}
}  // namespace

size_t ReplaceAllSubstrings(std::string& text, std::string_view from, std::string_view to) {
  return ReplaceAll<std::string, std::string_view>(text, from, to);
}

size_t ReplaceAllSubstrings(Uni16String& text, const Uni16String& from, const Uni16String& to) {
  using View = std::basic_string_view<uni16char, Core::uni16char_traits>;
  return ReplaceAll<Uni16String, View>(text, View(from), View(to));
}

}  // namespace QorSys
