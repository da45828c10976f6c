#include "kernel/parameters/parameter_numbers_p.h"

#include <genlib/units.h>
#include <objectdb/units.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace TivaneLib::Parameters {

namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Job units per millimetre.
double UnitsPerMillimetre() { return QorDB::getppi() / kMillimetresPerInch; }

// Job units per display unit.
double UnitsPerDisplayUnit() {
  switch (QorGen::GetDisplayUnit()) {
    case QorGen::DisplayUnit::kCentimetre:
      return UnitsPerMillimetre() * 10.0;
    case QorGen::DisplayUnit::kInch:
      return QorDB::getppi();
    case QorGen::DisplayUnit::kPoint:
      return QorDB::getppi() / 72.0;
    default:
      return UnitsPerMillimetre();
  }
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Parses all of `text` as a number; nullopt-like infinity when it does not.
double ParseWhole(std::string_view text) {
  if (text.empty() || text.size() > 64) return kInfinity;
  std::array<char, 65> buffer{};
  size_t length = 0;
  for (char c : text) buffer[length++] = c == ',' ? '.' : c;
  const char* first = buffer.data();
  const char* last = buffer.data() + length;
  if (*first == '+') ++first;
  double value = 0.0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (error != std::errc() || end != last || !std::isfinite(value)) return kInfinity;
  return value;
}

}  // namespace

std::string CurrentUnitName() { return QorGen::numunistr(); }

std::string FormatDistance(double distance) { return QorGen::distostr(distance); }

double ParseNumber(std::string_view text) { return ParseWhole(Trim(text)); }

double ParseDistance(std::string_view text) {
  text = Trim(text);
  struct Unit {
    std::string_view suffix;
    double millimetres;
  };
  static constexpr Unit kUnits[] = {
      {"mm", 1.0},
      {"cm", 10.0},
      {"in", kMillimetresPerInch},
      {"\"", kMillimetresPerInch},
      {"pt", kMillimetresPerInch / 72.0},
  };
  for (const Unit& unit : kUnits) {
    if (text.size() > unit.suffix.size() && text.ends_with(unit.suffix)) {
      const double number = ParseWhole(Trim(text.substr(0, text.size() - unit.suffix.size())));
      if (std::isinf(number)) return kInfinity;
      return number * unit.millimetres * UnitsPerMillimetre();
    }
  }
  const double number = ParseWhole(text);
  return std::isinf(number) ? kInfinity : NumberToDistance(number);
}

// Pending: the unit service's own conversions and parsers (doutodis,
// distodou, strtodou, strtodisdou) are not in it yet; these follow its
// display unit.
double NumberToDistance(double number) { return number * UnitsPerDisplayUnit(); }

double DistanceToNumber(double distance) { return distance / UnitsPerDisplayUnit(); }

}  // namespace TivaneLib::Parameters
