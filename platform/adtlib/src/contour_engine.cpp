/*
 * Implements the rounding front end, which turns each point into grid units before passing it to
 * the derived engine, and the recorder, which stores steps in one flat list with contours as
 * ranges in it.
 */
#include <adtlib/contour_engine.h>

#include <cmath>

namespace ADT {

TContourEngine::~TContourEngine() = default;
TVectorContourEngine::~TVectorContourEngine() = default;

// Zero, negative, infinite and NaN steps all fall back to 1.0, so Round never divides by them.
TIntPointContourEngine::TIntPointContourEngine(double step)
    : mStep(step > 0.0 && std::isfinite(step) ? step : 1.0) {}

TIntPointContourEngine::~TIntPointContourEngine() = default;

// Halves round away from zero: with step 0.5, 1.25 gives 3 and -1.25 gives -3.
TIntPoint TIntPointContourEngine::Round(const TPoint& p) const {
  return {static_cast<int64_t>(std::llround(p.x / mStep)),
          static_cast<int64_t>(std::llround(p.y / mStep))};
}

void TIntPointContourEngine::MoveTo(const TPoint& p) { MoveToIntPoint(Round(p)); }
void TIntPointContourEngine::LineTo(const TPoint& p) { LineToIntPoint(Round(p)); }
void TIntPointContourEngine::CurveTo(const TPoint& c1, const TPoint& c2, const TPoint& p) {
  CurveToIntPoint(Round(c1), Round(c2), Round(p));
}

void TRecordingContourEngine::MoveTo(const TPoint& p) {
  if (mOpen) Finish(false);
  mOpen = true;
  mFirst = mSteps.size();
  mSteps.push_back({Kind::kMove, {p, p, p}});
}

void TRecordingContourEngine::LineTo(const TPoint& p) {
  if (!mOpen) {
    MoveTo(p);
    return;
  }
  mSteps.push_back({Kind::kLine, {p, p, p}});
}

void TRecordingContourEngine::CurveTo(const TPoint& c1, const TPoint& c2, const TPoint& p) {
  // A curve without a start point begins at its first control point.
  if (!mOpen) MoveTo(c1);
  mSteps.push_back({Kind::kCurve, {c1, c2, p}});
}

void TRecordingContourEngine::Close() { Finish(true); }
void TRecordingContourEngine::OpenEnd() { Finish(false); }

void TRecordingContourEngine::Finish(bool closed) {
  if (!mOpen) return;
  // The count includes the opening move: move, line, Close on an empty recorder gives first 0,
  // count 2.
  mContours.push_back({closed, mFirst, mSteps.size() - mFirst});
  mOpen = false;
}

}  // namespace ADT
