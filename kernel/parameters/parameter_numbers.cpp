#include "kernel/parameters/parameter_numbers_p.h"

#include <genlib/units.h>
#include <objectdb/units.h>

#include <string>

namespace TivaneLib::Parameters {

std::string CurrentUnitName() { return QorGen::numunistr(); }

std::string FormatDistance(double distance) { return QorGen::distostr(distance); }

// The unit service reads and converts: texts are read whole (blanks around
// them aside), numbers are of the display unit.
double ParseNumber(std::string_view text) { return QorGen::strtodou(std::string(text).c_str()); }

double ParseDistance(std::string_view text) {
  return QorGen::strtodisdou(std::string(text).c_str());
}

double NumberToDistance(double number) { return QorGen::doutodis(number); }

double DistanceToNumber(double distance) { return QorGen::distodou(distance); }

}  // namespace TivaneLib::Parameters
