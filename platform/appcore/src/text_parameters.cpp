/*
 * Sets text parameters to their defaults, checks their size and converts characters in place to
 * the stream's one-byte encoding.
 */
#include <appcore/text_parameters.h>

#include <appcore/font_caching.h>

#include <objectdb/units.h>
#include <syslib/text.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace TivaneCore {

void texparres(int32_t* parameters) {
  if (!parameters) return;
  std::fill(parameters, parameters + kTextParameterCount, 0);
  parameters[kTextSize] = DefaultTextSize();
  parameters[kTextFont] = kTextDefaultFont;
}

// Multiplies before dividing, as 12 / 72 alone is 0 in integers; a getppi of 300 gives 50.
int32_t DefaultTextSize() { return QorDB::getppi() * 12 / 72; }

bool TextParametersValid(const int32_t* parameters) {
  return parameters && parameters[kTextSize] > 0;
}

void TextTranslate(char* text, size_t length) {
  if (!text || length == 0) return;
  // Through the platform set's one conversion; a character the stream's
  // one-byte encoding has no byte for becomes '?'.
  const QorSys::Uni16String wide = QorSys::PlatformToUni16String(std::string_view(text, length));
  for (size_t i = 0; i < length; ++i) {
    // The wide text is shorter when several bytes form one character; spaces fill the rest, so the
    // length stays the same.
    const char32_t character = i < wide.size() ? wide[i] : U' ';
    const int code = OneByteCode(character);
    char c = code < 0 ? '?' : static_cast<char>(code);
    if (code == 0 || code == 31) c = ' ';
    text[i] = c;
  }
}

}  // namespace TivaneCore
