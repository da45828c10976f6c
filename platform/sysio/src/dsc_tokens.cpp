/*
 * Splits the text of comments into numbers and strings. The GetNext functions take a token off the
 * front of the caller's view, so repeated calls walk through a line. GetNextRawString finds where
 * a string ends while its escapes are still in place, and only then does GetNextString decode them
 * and, for the wide form, convert the result.
 */
#include <sysio/dsc_tokens.h>

#include <syslib/text.h>

#include <locale.h>

#include <climits>
#include <cstdlib>

namespace QorSys::DscTokens {

namespace {

void DropBlanks(std::string_view& rest) {
  size_t at = 0;
  while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) ++at;
  rest.remove_prefix(at);
}

// Numbers in comments use the C notation whatever the process locale is.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

}  // namespace

// With "12.5 40" the value is 12.5 and "40" is left. An empty token returns true and leaves value
// alone, so the caller's default stands; false means that no number could be read.
bool GetNextFloat(std::string_view& rest, float& value) {
  DropBlanks(rest);
  size_t end = rest.find(' ');
  if (end == std::string_view::npos) end = rest.find(']');
  if (end == std::string_view::npos) end = rest.find('\t');
  std::string_view token = rest;
  if (end != std::string_view::npos) {
    token = rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
  if (token.empty()) return true;
  // strtof_l needs a terminating NUL, which a string_view does not promise.
  const std::string text(token);
  char* stop = nullptr;
  const float read = strtof_l(text.c_str(), &stop, CLocale());
  if (stop == text.c_str()) return false;
  value = read;
  return true;
}

// The result tells whether text is left, not whether a token was found: the last token comes with
// false.
bool GetNextRawString(std::string_view& rest, std::string& token) {
  DropBlanks(rest);
  if (!rest.empty() && rest.front() == '(') {
    size_t at = 1;
    while (at < rest.size()) {
      if (rest[at] == '\\') {
        // An escaped character is stepped over as a pair, so "(a\)b) c" gives the token "a\)b". A
        // backslash at the very end moves past the text, which the check below treats as
        // unterminated.
        at += 2;
        continue;
      }
      if (rest[at] == ')') break;
      ++at;
    }
    if (at < rest.size()) {
      token.assign(rest.substr(1, at - 1));
      rest.remove_prefix(at + 1);
    } else {
      token.assign(rest.substr(1));
      rest = {};
    }
    return !rest.empty();
  }
  size_t end = rest.find(' ');
  if (end == std::string_view::npos) end = rest.find('\t');
  if (end == std::string_view::npos) {
    token.assign(rest);
    rest = {};
  } else {
    token.assign(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return !rest.empty();
}

bool GetNextString(std::string_view& rest, std::string& token) {
  std::string raw;
  const bool more = GetNextRawString(rest, raw);
  token = ConvertEncodedChars(raw);
  return more;
}

bool GetNextString(std::string_view& rest, Uni16String& token) {
  std::string narrow;
  const bool more = GetNextString(rest, narrow);
  // Decoding comes first because an escape stands for a byte of the narrow text, which is then
  // converted as a whole.
  token = PlatformToUni16String(narrow);
  return more;
}

std::string ConvertEncodedChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c != '\\') {
      out.push_back(c);
      ++at;
      continue;
    }
    if (at + 1 >= text.size()) break;  // a lone backslash at the end
    const char next = text[at + 1];
    if (next == '(' || next == ')' || next == '\\') {
      out.push_back(next);
      at += 2;
      continue;
    }
    // Up to three characters, as many as the text still has.
    const std::string_view digits = text.substr(at + 1, 3);
    unsigned value = 0;
    for (char d : digits) {
      if (d < '0' || d > '7') break;
      value = value * 8 + static_cast<unsigned>(d - '0');
    }
    // Three octal digits can exceed a byte, so only the low eight bits are kept: "\101" gives 65,
    // and "\777" is 511 and gives 255.
    out.push_back(static_cast<char>(value & 0xFF));
    at += 1 + digits.size();
  }
  return out;
}

// Skips leading white space, takes an optional sign and stops at the first character that is no
// digit. Without digits it returns false and leaves value unchanged.
bool ReadInt(std::string_view text, int& value) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                              text[at] == '\r' || text[at] == '\v' || text[at] == '\f')) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  long long number = 0;
  bool digits = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    digits = true;
    // Growth stops once the number is beyond the int range, so long long cannot overflow:
    // "99999999999" stops at 9999999999 and is then clamped to INT_MAX.
    if (number <= static_cast<long long>(INT_MAX) + 1) number = number * 10 + (text[at] - '0');
  }
  if (!digits) return false;
  if (negative) number = -number;
  value = static_cast<int>(number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : number);
  return true;
}

}  // namespace QorSys::DscTokens
