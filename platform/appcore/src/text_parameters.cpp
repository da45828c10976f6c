#include <appcore/text_parameters.h>

#include <objectdb/units.h>
#include <syslib/text.h>

#include <algorithm>
#include <string>
#include <vector>

namespace TivaneCore {

void texparres(int32_t* parameters) {
  if (!parameters) return;
  std::fill(parameters, parameters + kTextParameterCount, 0);
  parameters[kTextSize] = DefaultTextSize();
  parameters[kTextFont] = kTextDefaultFont;
}

int32_t DefaultTextSize() { return QorDB::getppi() * 12 / 72; }

bool TextParametersValid(const int32_t* parameters) {
  return parameters && parameters[kTextSize] > 0;
}

void TextTranslate(char* text, size_t length) {
  if (!text || length == 0) return;
  const std::string source(text, length);
  std::vector<QorSys::uni16char> wide(length + 1);
  const size_t count = QorSys::MacRomanCStringToUni16Char(source.c_str(), wide.data(), wide.size());
  for (size_t i = 0; i < length; ++i) {
    const unsigned code = i < count ? wide[i] : ' ';
    char c = code > 0xFF ? '?' : static_cast<char>(code);
    if (code == 0 || code == 31) c = ' ';
    text[i] = c;
  }
}

}  // namespace TivaneCore
