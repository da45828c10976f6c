// The date text of a file as the dispatcher writes it into a record (the
// dates themselves come from the system layer's FileSpecFunctions).
#pragma once

#include <ctime>
#include <string>

namespace QorSys::FileDates {

// "%d-%d-%d %d:%d:%d" of year, month, day, hour, minute and second, without
// leading zeros: 2009-3-7 14:5:9.
std::string FormatFileDate(const std::tm& date);

}  // namespace QorSys::FileDates
