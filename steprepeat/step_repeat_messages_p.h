// Messages of the step-and-repeat operations.
#pragma once

#include <string>

namespace StepRepeat {

// The message format with its "%s" replaced by the name (the name is not read
// as a format); a format without "%s" is followed by the name.
std::string FormatWithName(const std::string& format, const std::string& name);

// "SR/INVALID REPETITION VALUES" as a warning.
void ShowInvalidValues();

}  // namespace StepRepeat
