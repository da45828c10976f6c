// The text parameter vector of the application core: one int32 per
// parameter code 0 to 49 (colour, size, font, alignment, spacing, ...).
#pragma once

#include <appcore/appcore_export.h>

#include <cstdint>

namespace TivaneCore {

inline constexpr int kTextParameterCount = 50;

// Resets a vector of kTextParameterCount values to the text defaults.
TIVANECORE_API void texparres(int32_t* parameters);

}  // namespace TivaneCore
