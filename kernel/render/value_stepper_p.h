// An exact integer interpolator: the rounded values of a linear ramp over
// consecutive pixels, one add and one compare per pixel and no division.
#pragma once

namespace SC {

// z rounded half away from zero.
inline int RoundHalfAway(double z) { return static_cast<int>(z < 0 ? z - 0.5 : z + 0.5); }

class ValueStepper {
 public:
  // The ramp has `startValue` at `firstPosition` and `endValue` at
  // `endPosition` (a ramp of no or negative length is constant); values
  // from MoveTo are clamped to the range of `a` and `b`.
  void Init(double firstPosition, double endPosition, double startValue, double endValue, int a,
            int b);
  // The value at pixel x: rounded half away from zero and clamped.
  void MoveTo(int x);
  // The value at the next pixel. Rising ramps round halves up, falling ramps
  // halves down; the result is not clamped.
  void Step() {
    mValue += mStep;
    mError += mRemainder;
    if (mError >= mLength) {
      mValue += mDirection;
      mError -= mLength;
    }
  }
  int Value() const { return mValue; }

 private:
  double mFirstPixel = 0;
  double mLength = 1;
  double mStartValue = 0;
  double mEndValue = 0;
  int mLo = 0;
  int mHi = 0;
  int mStep = 0;
  int mDirection = 1;
  double mRemainder = 0;
  double mError = 0;
  int mValue = 0;
};

}  // namespace SC
