/*
 * Prepares a linear ramp and places it on a pixel, from where Step in the header goes on by adding
 * alone. Init must run before MoveTo, and MoveTo before Step.
 */
#include "kernel/render/value_stepper_p.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace SC {

void ValueStepper::Init(double firstPosition, double endPosition, double startValue,
                        double endValue, int a, int b) {
  mFirstPixel = firstPosition;
  mLength = endPosition - firstPosition;
  mStartValue = startValue;
  mEndValue = endValue;
  if (!(mLength > 0)) {
    mLength = 1.0;
    mEndValue = mStartValue;
  }
  mLo = std::min(a, b);
  mHi = std::max(a, b);
  const double delta = mEndValue - mStartValue;
  // Truncated toward zero; a slope beyond the int range is held at its edge.
  mStep = static_cast<int>(std::clamp(std::trunc(delta / mLength), double{INT_MIN}, double{INT_MAX}));
  mDirection = delta >= 0 ? 1 : -1;
  mRemainder = std::fabs(delta) < 1.0 ? 0.0 : std::fabs(delta - mStep * mLength);
  mError = 0;
  mValue = 0;
}

void ValueStepper::MoveTo(int x) {
  const double t = x - mFirstPixel;
  const double num = (mLength - t) * mStartValue + mEndValue * t;
  const double u = std::clamp(num / mLength, double{INT_MIN}, double{INT_MAX});
  mValue = std::clamp(RoundHalfAway(u), mLo, mHi);
  // Distance from the rounding edge, scaled by the length. From 0 to 10 over 4 pixels, x = 1 gives
  // num 10, value 3 and error 0; a Step then gives 5.
  mError = mDirection < 0 ? (mValue + 0.5) * mLength - num : num - (mValue - 0.5) * mLength;
}

}  // namespace SC
