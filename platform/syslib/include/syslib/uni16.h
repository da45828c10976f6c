// Wide texts of the system layer: strings of 16-bit Unicode code units.
#pragma once

#include <string>

namespace QorSys {

using uni16char = char16_t;

namespace Core {
// Character traits of wide texts. A type of its own so that wide texts of the
// system layer are a distinct string type, as the callers expect.
struct uni16char_traits : std::char_traits<char16_t> {};
}  // namespace Core

using Uni16String = std::basic_string<uni16char, Core::uni16char_traits>;

}  // namespace QorSys
