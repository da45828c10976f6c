// Number and distance texts of parameter values: locale-independent, in the
// current display unit.
#pragma once

#include <string>
#include <string_view>

namespace TivaneLib::Parameters {

// The name of the current display unit ("mm").
std::string CurrentUnitName();

// A distance in job units as text of the display unit ("    +12.5").
std::string FormatDistance(double distance);

// A number, with blanks around it allowed and a comma accepted as the
// decimal point; positive infinity when the text is not a number.
double ParseNumber(std::string_view text);
// A distance in job units from a number followed by an optional unit
// ("mm", "cm", "in", "inch", "\"", "pt"; none: the display unit); positive infinity
// when the text does not parse.
double ParseDistance(std::string_view text);

// A number of the display unit in job units, and back.
double NumberToDistance(double number);
double DistanceToNumber(double distance);

}  // namespace TivaneLib::Parameters
