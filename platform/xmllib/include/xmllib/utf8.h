// UTF-8 as documents carry it: one encoded character at a time, checked.
#pragma once

#include <xmllib/xmllib_export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Xml {

// The length (1 to 4) of the well-formed UTF-8 sequence at `at` of `text`,
// with its code point in `code`; 0 when the bytes there are no such sequence
// (a stray continuation byte, an overlong form, a surrogate, a code point
// past U+10FFFF, or a sequence cut by the end).
XMLLIB_API std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, uint32_t& code);

// `text` with every byte that does not begin a well-formed sequence replaced
// by U+FFFD.
XMLLIB_API std::string ValidUtf8(std::string_view text);

}  // namespace Xml
