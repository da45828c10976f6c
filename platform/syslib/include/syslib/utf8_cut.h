// Cutting UTF-8 texts to a byte budget (names stored in fixed fields).
#pragma once

#include <syslib/syslib_export.h>

#include <cstddef>
#include <string>

namespace QorSys {

// The UTF-8 text cut to at most `bytes` bytes without splitting a character.
SYSLIB_API std::string CutUtf8(std::string text, size_t bytes);

}  // namespace QorSys
