/*
 * Defines the shared unit objects and converts a value between units of one dimension by way of
 * inches.
 */
#include <syslib/metric.h>

namespace QorSys {

namespace {

constexpr double kMillimetersPerInch = 25.4;
constexpr double kDefaultResolution = 72.0;

// The 0.0 is never used as a factor: ConvertTo recognises this object by its address and takes the
// resolution instead, so a copy of the unit would not work.
const Metric::Unit kPixel{"px", Metric::Dimension::kLength, 0.0};
const Metric::Unit kMillimeter{"mm", Metric::Dimension::kLength, kMillimetersPerInch};
const Metric::Unit kInch{"in", Metric::Dimension::kLength, 1.0};
const Metric::Unit kPixelsPerInch{"ppi", Metric::Dimension::kResolution, 1.0};

}  // namespace

const Metric::Unit& Metric::GetPixelUnit() { return kPixel; }
const Metric::Unit& Metric::GetMillimeterUnit() { return kMillimeter; }
const Metric::Unit& Metric::GetInchUnit() { return kInch; }
const Metric::Unit& Metric::GetPixelsPerInchUnit() { return kPixelsPerInch; }

bool Metric::ConvertTo(const Unit& unit, Metric& result, double resolution) const {
  // Lengths and resolutions do not mix; result stays untouched on failure.
  if (!mUnit || mUnit->dimension != unit.dimension || unit.dimension == Dimension::kNone) {
    return false;
  }
  // Returns the value as it is, without rounding from a division and multiplication.
  if (mUnit == &unit) {
    result = Metric(mValue, unit);
    return true;
  }
  // Pixels have as many to the inch as the resolution says.
  const double ppi = resolution > 0.0 ? resolution : kDefaultResolution;
  const double fromPerInch = mUnit == &kPixel ? ppi : mUnit->perInch;
  const double toPerInch = &unit == &kPixel ? ppi : unit.perInch;
  // 72 px at 144 ppi is 0.5 inch, which gives 12.7 mm.
  const double inches = mValue / fromPerInch;
  result = Metric(inches * toPerInch, unit);
  return true;
}

}  // namespace QorSys
