#include "platform/syslib/src/unicode_p.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>

namespace QorSys::Internal {
namespace {

constexpr UChar32 kSubstitute = u'?';

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  // "windows-1252" is an alias that ICU reports as ambiguous (a warning,
  // not a failure); every alias names the same table.
  ConverterPtr converter(ucnv_open(name, &status));
  if (U_FAILURE(status) || !converter) return nullptr;
  // Only exact mappings: a character the set lacks becomes '?' rather than
  // a look-alike, so that a round trip shows what was lost.
  ucnv_setFallback(converter.get(), false);
  status = U_ZERO_ERROR;
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  return converter;
}

}  // namespace

UConverter* GetConverter(NarrowSet set) {
  thread_local ConverterPtr platform = OpenConverter("windows-1252");
  thread_local ConverterPtr macRoman = OpenConverter("macintosh");
  UConverter* converter = set == NarrowSet::kPlatform ? platform.get() : macRoman.get();
  if (converter) ucnv_reset(converter);
  return converter;
}

std::u16string NarrowToUtf16(NarrowSet set, std::string_view text) {
  std::u16string result;
  if (text.empty()) return result;
  UConverter* converter = GetConverter(set);
  if (!converter) {
    // Without the table keep ASCII and mark the rest as lost.
    result.reserve(text.size());
    for (unsigned char c : text) result.push_back(c < 0x80 ? char16_t(c) : u'?');
    return result;
  }
  // Both sets are single-byte: one byte gives at most one UTF-16 unit; the
  // extra room only guards against a table that maps to a surrogate pair.
  result.resize(text.size() * 2 + 1);
  const char* source = text.data();
  const char* sourceEnd = source + text.size();
  UChar* target = result.data();
  UChar* targetEnd = target + result.size();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &target, targetEnd, &source, sourceEnd, nullptr, true, &status);
  if (U_FAILURE(status)) return std::u16string(text.size(), u'?');
  result.resize(static_cast<size_t>(target - result.data()));
  return result;
}

std::string Utf16ToNarrow(NarrowSet set, std::u16string_view text) {
  std::string result;
  if (text.empty()) return result;
  UConverter* converter = GetConverter(set);
  if (!converter) {
    result.reserve(text.size());
    for (char16_t c : text) {
      if (U16_IS_TRAIL(c)) continue;  // the lead unit already gave its '?'
      result.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return result;
  }
  result.resize(text.size() * static_cast<size_t>(ucnv_getMaxCharSize(converter)) + 1);
  const UChar* source = text.data();
  const UChar* sourceEnd = source + text.size();
  char* target = result.data();
  char* targetEnd = target + result.size();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_fromUnicode(converter, &target, targetEnd, &source, sourceEnd, nullptr, true, &status);
  if (U_FAILURE(status)) return std::string(text.size(), '?');
  result.resize(static_cast<size_t>(target - result.data()));
  return result;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string result;
  if (utf8.empty()) return result;
  if (utf8.size() > static_cast<size_t>(INT32_MAX / 2)) return result;
  // A UTF-8 text never has more UTF-16 units than bytes.
  result.resize(utf8.size());
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), kSubstitute, nullptr, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::u16string();
  result.resize(static_cast<size_t>(length));
  return result;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string result;
  if (text.empty()) return result;
  if (text.size() > static_cast<size_t>(INT32_MAX / 4)) return result;
  // One UTF-16 unit gives at most three bytes (a pair gives four for two).
  result.resize(text.size() * 3);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), kSubstitute, nullptr, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string();
  result.resize(static_cast<size_t>(length));
  return result;
}

}  // namespace QorSys::Internal
