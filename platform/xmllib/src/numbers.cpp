/*
 * Converts numbers to text and back: doubles in fixed notation with a shared, adjustable number of
 * decimals, integers in plain decimal, and text to int with 0 for whatever does not parse.
 */
#include <xmllib/numbers.h>

#include <atomic>
#include <charconv>
#include <climits>
#include <cstdio>

namespace Xml {

namespace {
std::atomic<int> gFloatPrecision{6};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

void setFloatPrecision(int decimals) {
  // Clamped to 0 through 17: -3 becomes 0 and 40 becomes 17.
  gFloatPrecision = decimals < 0 ? 0 : (decimals > 17 ? 17 : decimals);
}

int getFloatPrecision() { return gFloatPrecision; }

std::string FloatToText(double value) {
  if (value == 0.0) value = 0.0;  // no "-0.0"
  char buffer[64];
  // The widest finite double in fixed notation needs more than 300
  // characters; those go through a string of their own size.
  const int length = std::snprintf(buffer, sizeof buffer, "%.*f", getFloatPrecision(), value);
  if (length < 0) return {};
  // A length equal to the buffer size does not fit either, because the terminator needs a byte
  // too.
  if (static_cast<size_t>(length) < sizeof buffer) {
    std::string text(buffer, static_cast<size_t>(length));
    // With 6 decimals, -0.0000001 prints as "-0.000000"; no other digit is found, so the sign goes
    // and "0.000000" remains.
    if (text == "-0" || text.find_first_not_of("-0.") == std::string::npos) {
      // A tiny negative value rounds to zero: no minus sign.
      if (!text.empty() && text[0] == '-') text.erase(0, 1);
    }
    return text;
  }
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", getFloatPrecision(), value);
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string IntToText(long long value) { return std::to_string(value); }

int toInt(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  const bool plus = begin < end && text[begin] == '+';
  if (plus) ++begin;
  // std::from_chars takes no plus sign, so it was skipped above; a minus after it, as in "+-5", is
  // refused here.
  if (begin == end || (plus && text[begin] == '-')) return 0;
  long long value = 0;
  const char* last = text.data() + end;
  const auto [ptr, error] = std::from_chars(text.data() + begin, last, value);
  // Parsing as long long lets 3000000000 be read and then refused by range. Trailing characters,
  // as in "12abc", also give 0, which callers cannot tell from a real zero.
  if (error != std::errc() || ptr != last || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

}  // namespace Xml
