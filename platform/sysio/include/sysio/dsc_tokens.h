// Token readers of the comment scan. Each reads from the front of the rest of
// a comment value and shortens it.
#pragma once

#include <sysio/sysio_export.h>
#include <syslib/uni16.h>

#include <string>
#include <string_view>

namespace QorSys::DscTokens {

// Drops leading spaces and tabs; the token ends at the first space, else at
// the first ']', else at the first tab, and the rest is what follows that
// character. Without any of them the token is the whole text and the text is
// kept. False when the token is not empty and holds no number; an empty
// token leaves `value` unchanged and counts as read.
SYSIO_API bool GetNextFloat(std::string_view& rest, float& value);

// Drops leading spaces and tabs. A token in parentheses ends at the first ')'
// not escaped by a backslash (without one it is the rest of the text); the
// parentheses are not part of it. Any other token ends at the first space,
// else at the first tab, else with the text. True when text is left.
SYSIO_API bool GetNextRawString(std::string_view& rest, std::string& token);

// GetNextRawString, then ConvertEncodedChars on the token.
SYSIO_API bool GetNextString(std::string_view& rest, std::string& token);
// The same, the token converted from the platform code page.
SYSIO_API bool GetNextString(std::string_view& rest, Uni16String& token);

// Replaces the escapes of PostScript strings: a backslash before '(', ')' or
// '\' keeps that character; any other backslash takes up to three following
// characters as an octal number (0 when they do not start with an octal
// digit) and stands for that byte. A backslash at the end of the text is
// dropped; the conversion never reads past the end of `text`.
SYSIO_API std::string ConvertEncodedChars(std::string_view text);

// `text` read as "%d" does: leading blanks, a sign and digits, clamped to the
// int range. False when no digit was read.
SYSIO_API bool ReadInt(std::string_view text, int& value);

}  // namespace QorSys::DscTokens
