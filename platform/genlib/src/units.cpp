/*
 * Converts between job coordinates and the current display unit, and between numbers and text. The
 * unit is one shared value behind CurrentUnit; its table entry and QorDB::getppi give the factor
 * used by the distance functions. Outgoing text runs through FormatNumber and Pad, then CopyOut
 * where the caller supplies a buffer. Incoming text has two readers: UnitsFromText takes a leading
 * number and answers 0 on failure, while WholeNumber wants the entire text to be a number and
 * answers infinity otherwise.
 */
#include <genlib/units.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include <objectdb/units.h>

namespace QorGen {

boost::signals2::signal<void()> gOnUnitChanged;

namespace {

// One character of the buffer is reserved for the terminating zero.
constexpr int kMaxText = kNumberTextSize - 1;
constexpr int kDistanceWidth = 10;
constexpr int kAreaWidth = 12;

struct UnitInfo {
  const char* name;
  double perInch;  // units of this kind in an inch
  int decimals;
};

const UnitInfo& InfoOf(DisplayUnit unit) {
  static const UnitInfo kUnits[] = {
      {"mm", 25.4, 2},
      {"cm", 2.54, 3},
      {"inch", 1.0, 3},
      {"pt", 72.0, 1},
  };
  // The enum value is the index, so the table must follow the order of the enum.
  return kUnits[static_cast<int>(unit)];
}

DisplayUnit& CurrentUnit() {
  static DisplayUnit unit = DisplayUnit::kMillimetre;
  return unit;
}

enum class Trim { kNone, kZeros, kZerosAndPoint };

// The digits of `value` with `decimals` after the point, the sign as asked.
std::string FormatNumber(double value, int decimals, bool forceSign, Trim trim) {
  const char* sign = forceSign ? "+" : "";
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : std::string(sign) + "inf";
  decimals = std::clamp(decimals, 0, 15);
  // Large enough for every finite double written out in full (309 digits
  // before the point, 15 after, sign and point).
  char text[400];
  int length = std::snprintf(text, sizeof text, forceSign ? "%+.*f" : "%.*f", decimals, value);
  if (length < 0) return "nan";
  std::string result(text, static_cast<size_t>(std::min<int>(length, sizeof text - 1)));
  // Without a point the zeros are significant, as in "100". With one, kZeros turns "2.000" into
  // "2." and kZerosAndPoint makes it "2".
  if (trim != Trim::kNone && result.find('.') != std::string::npos) {
    while (result.back() == '0') result.pop_back();
    if (trim == Trim::kZerosAndPoint && result.back() == '.') result.pop_back();
  }
  // A value that rounds to zero is written without a minus sign.
  if (result[0] == '-' && result.find_first_not_of("0.", 1) == std::string::npos) {
    // "-0.00" becomes "+0.00", and then "0.00" when no sign was asked for.
    result[0] = '+';
    if (!forceSign) result.erase(0, 1);
  }
  // Cutting digits off would change the number, so a text too long for the buffer is written again
  // with an exponent.
  if (static_cast<int>(result.size()) > kMaxText) {
    length = std::snprintf(text, sizeof text, forceSign ? "%+.*e" : "%.*e", std::min(decimals, 6),
                           value);
    result.assign(text, static_cast<size_t>(std::max(length, 0)));
  }
  return result;
}

std::string Pad(std::string text, int width) {
  width = std::min(width, kMaxText);
  // Fills on the left, which aligns numbers to the right; a longer text is not cut.
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

char* CopyOut(const std::string& text, char* buffer) {
  if (!buffer) return nullptr;
  // A caller's buffer of kNumberTextSize characters holds the longest result and its terminator.
  const size_t length = std::min(text.size(), static_cast<size_t>(kMaxText));
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return buffer;
}

// Display units per job coordinate.
double UnitsPerCoordinate() {
  // If getppi gave 720, a coordinate in points would be 72 / 720 = 0.1.
  return InfoOf(CurrentUnit()).perInch / static_cast<double>(QorDB::getppi());
}

}  // namespace

DisplayUnit GetDisplayUnit() { return CurrentUnit(); }

void SetDisplayUnit(DisplayUnit unit) {
  const int value = static_cast<int>(unit);
  if (value < static_cast<int>(DisplayUnit::kMillimetre) ||
      value > static_cast<int>(DisplayUnit::kPoint)) {
    throw std::invalid_argument("SetDisplayUnit: not a display unit");
  }
  if (CurrentUnit() == unit) return;
  // Stored before the signal, so that slots asking for the unit see the new one.
  CurrentUnit() = unit;
  gOnUnitChanged();
}

const char* numunistr() { return InfoOf(CurrentUnit()).name; }

std::string doutostr(double value, int width, int decimals, bool trim) {
  return Pad(FormatNumber(value, decimals, false, trim ? Trim::kZerosAndPoint : Trim::kNone),
             width);
}

char* doutostr(double value, char* buffer, int width, int decimals, bool trim) {
  return CopyOut(doutostr(value, width, decimals, trim), buffer);
}

std::string distostr(double distance) {
  const double inUnit = distance * UnitsPerCoordinate();
  // The sign is always shown and a bare point may remain, as in "+12.".
  return Pad(FormatNumber(inUnit, InfoOf(CurrentUnit()).decimals, true, Trim::kZeros),
             kDistanceWidth);
}

char* distostr(double distance, char* buffer) { return CopyOut(distostr(distance), buffer); }

std::string sqdistostr(double area) {
  const double factor = UnitsPerCoordinate();
  // An area scales with the square of the length factor.
  const double inUnit = area * factor * factor;
  return Pad(FormatNumber(inUnit, InfoOf(CurrentUnit()).decimals, false, Trim::kZerosAndPoint),
             kAreaWidth);
}

char* sqdistostr(double area, char* buffer) { return CopyOut(sqdistostr(area), buffer); }

namespace {

// Job units for a number text times `scale`; 0 for no number or out of range.
int UnitsFromText(const char* text, double scale) {
  if (!text) return 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Text after the number is ignored, so "12abc" reads as 12.
  if (end == text || !std::isfinite(value)) return 0;
  const double units = std::round(value * scale);
  // Tested before the cast, because converting a double outside the int range is undefined.
  if (!(units >= -2147483647.0 && units <= 2147483647.0)) return 0;
  return static_cast<int>(units);
}

}  // namespace

// The number is taken as points whatever the display unit: "72" gives one inch of job units.
int strtotex(const char* text) { return UnitsFromText(text, QorDB::getppi() / 72.0); }

int strtodis(const char* text) { return UnitsFromText(text, 1.0 / UnitsPerCoordinate()); }

double doutodis(double number) { return number / UnitsPerCoordinate(); }

double distodou(double distance) { return distance * UnitsPerCoordinate(); }

namespace {

// Accepted numbers are finite, so infinity is free to mean failure.
constexpr double kNoNumber = std::numeric_limits<double>::infinity();

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// All of `text` as a number; kNoNumber when it is not one.
double WholeNumber(std::string_view text) {
  if (text.empty() || static_cast<int>(text.size()) > kNumberTextSize) return kNoNumber;
  std::array<char, kNumberTextSize + 1> buffer{};
  size_t length = 0;
  // A decimal comma is accepted: "2,5" reads as 2.5.
  for (char c : text) buffer[length++] = c == ',' ? '.' : c;
  const char* first = buffer.data();
  const char* last = buffer.data() + length;
  // std::from_chars does not accept a leading plus sign.
  if (*first == '+') ++first;
  double value = 0.0;
  // The fixed format refuses exponents, and the parse ignores the locale, unlike strtod.
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (error != std::errc() || end != last || !std::isfinite(value)) return kNoNumber;
  return value;
}

}  // namespace

double strtodou(const char* text) {
  if (!text) return kNoNumber;
  return WholeNumber(TrimBlanks(text));
}

double strtodisdou(const char* text) {
  if (!text) return kNoNumber;
  const std::string_view trimmed = TrimBlanks(text);
  struct Unit {
    std::string_view suffix;
    DisplayUnit unit;
  };
  static constexpr Unit kSuffixes[] = {
      {"mm", DisplayUnit::kMillimetre}, {"cm", DisplayUnit::kCentimetre},
      {"inch", DisplayUnit::kInch},     {"in", DisplayUnit::kInch},
      {"\"", DisplayUnit::kInch},       {"pt", DisplayUnit::kPoint},
  };
  for (const Unit& suffix : kSuffixes) {
    // A suffix with nothing before it does not match and fails later as a number.
    if (trimmed.size() > suffix.suffix.size() && trimmed.ends_with(suffix.suffix)) {
      const double number =
          WholeNumber(TrimBlanks(trimmed.substr(0, trimmed.size() - suffix.suffix.size())));
      if (std::isinf(number)) return kNoNumber;
      // The suffix overrides the display unit: at 720 per inch, "2.54 cm" gives 2.54 * 720 / 2.54
      // = 720.
      return number * static_cast<double>(QorDB::getppi()) / InfoOf(suffix.unit).perInch;
    }
  }
  const double number = WholeNumber(trimmed);
  // A number without a suffix is in the current display unit.
  return std::isinf(number) ? kNoNumber : doutodis(number);
}

}  // namespace QorGen
