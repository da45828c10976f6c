// The display unit and the texts of numbers, distances and areas shown to the
// user. Distances are job coordinates (QorDB::getppi units per inch); their
// texts are in the current display unit, which the host chooses. A change of
// the unit is announced through gOnUnitChanged, so that texts already made
// (job parameters, reports) can be made again.
#pragma once

#include <genlib/genlib_export.h>

#include <boost/signals2/signal.hpp>

#include <string>

namespace QorGen {

enum class DisplayUnit : int {
  kMillimetre = 0,  // "mm", 2 decimals
  kCentimetre = 1,  // "cm", 3 decimals
  kInch = 2,        // "inch", 3 decimals
  kPoint = 3,       // "pt" (1/72 inch), 1 decimal
};

// Sent after the display unit changed (not when it is set to the unit it
// already is). Slots run in the order connected; an exception from a slot
// passes on to the caller of SetDisplayUnit, with the new unit in place.
GENLIB_API extern boost::signals2::signal<void()> gOnUnitChanged;

// The current display unit; millimetres until the host chooses another.
GENLIB_API DisplayUnit GetDisplayUnit();
// Chooses the display unit and sends gOnUnitChanged when it changed. A value
// that is not a DisplayUnit throws std::invalid_argument and changes nothing.
GENLIB_API void SetDisplayUnit(DisplayUnit unit);
// The name of the current display unit: "mm", "cm", "inch" or "pt".
GENLIB_API const char* numunistr();

// Size of the buffers the text functions below write into, the terminating
// null included; no text they make is longer than kNumberTextSize - 1.
inline constexpr int kNumberTextSize = 64;

// A number as text with `decimals` digits after the point (0..15; outside
// taken as the nearest end), rounded to the nearest as printf rounds: a value
// exactly between two, such as 0.125 to 2 decimals, goes to the even digit.
// With `trim` trailing zeros after the point are dropped, and the point when
// no digit is left. The text is right-aligned with blanks to `width` characters (0 or
// less: no padding; at most kNumberTextSize - 1). A value rounding to zero
// has no minus sign; infinities are "inf" and "-inf", NaN is "nan"; a value
// too large to write out in full is written in exponent form ("1.5e+300").
// The buffer form writes into `buffer` (kNumberTextSize bytes) and returns
// it; a null buffer gives null.
GENLIB_API char* doutostr(double value, char* buffer, int width, int decimals, bool trim);
GENLIB_API std::string doutostr(double value, int width, int decimals, bool trim);

// A distance in job coordinates as text of the current display unit: always
// signed ("+" or "-"), the unit's decimals with trailing zeros dropped but the
// point kept ("+12.5", "+3."), right-aligned with blanks to 10 characters.
// Callers strip the blanks, the sign and the point as their texts need.
GENLIB_API char* distostr(double distance, char* buffer);
GENLIB_API std::string distostr(double distance);

// An area in square job coordinates as text of the square of the current
// display unit: the unit's decimals, trailing zeros and point dropped,
// right-aligned with blanks to 12 characters. Infinite areas give "inf".
GENLIB_API char* sqdistostr(double area, char* buffer);
GENLIB_API std::string sqdistostr(double area);

}  // namespace QorGen

namespace QorGen {
// A text size in points ("12") as job units (QorDB::getppi per inch),
// rounded; text that is no number, or a value out of range, gives 0.
GENLIB_API int strtotex(const char* text);
// A distance in the current display unit ("1") as job units, rounded; text
// that is no number, or a value out of range, gives 0.
GENLIB_API int strtodis(const char* text);

// A number of the current display unit as a distance in job coordinates, and
// a distance as that number; unrounded.
GENLIB_API double doutodis(double number);
GENLIB_API double distodou(double distance);
// The whole text, blanks around it aside, as a number: an optional sign,
// digits with a point or a comma, no exponent; positive infinity for a text
// that is not such a number (an empty or null one too) or longer than
// kNumberTextSize characters.
GENLIB_API double strtodou(const char* text);
// The text as a distance in job coordinates: a number as strtodou reads it,
// followed by a unit ("mm", "cm", "in", "inch", "\"" or "pt", blanks allowed
// before it) or by none, when it is a number of the current display unit;
// positive infinity when it is no such text.
GENLIB_API double strtodisdou(const char* text);
}  // namespace QorGen
