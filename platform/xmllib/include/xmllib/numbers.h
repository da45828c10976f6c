// The text form of numbers in documents, and numbers read back from text.
#pragma once

#include <xmllib/xmllib_export.h>

#include <string>
#include <string_view>

namespace Xml {

// Decimals of every later conversion of a floating-point number to text
// (fixed notation: 1 gives "45.0", 4 gives "841.8898"). Negative counts as 0,
// more than 17 as 17. The setting is process-wide and stays until set again;
// the default is 6.
XMLLIB_API void setFloatPrecision(int decimals);
XMLLIB_API int getFloatPrecision();

// `value` in fixed notation with the current precision; "-0.0" is written
// "0.0".
XMLLIB_API std::string FloatToText(double value);
XMLLIB_API std::string IntToText(long long value);

// The integer a text holds: optional blanks, an optional sign, decimal digits,
// optional blanks. Anything else, and a value outside int, gives 0.
XMLLIB_API int toInt(std::string_view text);

}  // namespace Xml
