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

class Element;

// Whether a document can carry every text of the tree under `root` as it
// stands: false when an attribute value or character data is not well-formed
// UTF-8 or holds a character XML 1.0 forbids (a control other than tab, line
// feed and carriage return, U+FFFE, U+FFFF), which writing would replace or
// drop. `where` then names the first such text in document order, its
// element and the byte offset, for example "attribute Separation of element
// Angle: byte 3 is not UTF-8".
XMLLIB_API bool TextsAreWritable(const Element& root, std::string* where = nullptr);

}  // namespace Xml
