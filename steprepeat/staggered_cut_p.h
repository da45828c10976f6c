// What the staggered-cut engine's sources share: the paint number of cut
// lines and the conversions of option lengths to job units.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace StepRepeat {

// The paint number cut lines are marked with.
inline constexpr uint16_t kStaggeredCutLinePaint = 2;

// A length of job units that stays an int also after a few sums: what a
// wide job or a large option would overflow is clamped.
inline int ClampedUnits(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min() / 4,
                                              std::numeric_limits<int>::max() / 4));
}

// An option length truncated toward zero to whole units; 0 when not finite.
inline int TruncatedUnits(double value) {
  if (!std::isfinite(value)) return 0;
  return ClampedUnits(static_cast<int64_t>(std::trunc(std::clamp(value, -1e12, 1e12))));
}

}  // namespace StepRepeat
