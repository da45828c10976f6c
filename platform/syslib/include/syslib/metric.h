// Measured values of the system layer: a number with its unit, for sizes
// (pixels, millimetres, inches) and resolutions (pixels per inch). Lengths
// convert through the inch, 25.4 millimetres to the inch; pixels are a
// length only at a resolution, which the conversion is given.
#pragma once

#include <syslib/syslib_export.h>

namespace QorSys {

class SYSLIB_API Metric {
 public:
  // What a unit measures: a length (pixels, millimetres, inches) or a
  // resolution (pixels per inch).
  enum class Dimension { kNone, kLength, kResolution };

  // A unit: its dimension and how many of it make one inch (one pixel per
  // inch for resolutions); pixels have no fixed number, 0.
  struct Unit {
    const char* name;
    Dimension dimension;
    double perInch;
    friend bool operator==(const Unit& a, const Unit& b) { return &a == &b; }
  };

  static const Unit& GetPixelUnit();
  static const Unit& GetMillimeterUnit();
  static const Unit& GetInchUnit();
  static const Unit& GetPixelsPerInchUnit();

  // 0 of no unit, which converts to nothing.
  Metric() = default;
  Metric(double value, const Unit& unit) : mValue(value), mUnit(&unit) {}

  double GetValue() const { return mValue; }
  // Null for a value of no unit.
  const Unit* GetUnit() const { return mUnit; }
  bool Is(const Unit& unit) const { return mUnit == &unit; }

  // The value in `unit`, into `result`; pixels to or from another length go
  // through `resolution` (a value in pixels per inch; 0 or less counts as
  // 72). False, and `result` untouched, when the two units measure
  // different things or the value has no unit.
  bool ConvertTo(const Unit& unit, Metric& result, double resolution = 72.0) const;

 private:
  double mValue = 0.0;
  const Unit* mUnit = nullptr;
};

}  // namespace QorSys
