// The thin skeleton of a filled area: the part of the area's medial axis
// (the centres of the largest inscribed circles) where the area is thinner
// than twice a distance.
//
// A point of the medial axis is kept when its inscribed radius is below the
// environment's distance and its two nearest boundary features, seen from
// the point, lie at least 180 degrees minus the angle limit apart: between
// parallel walls (180 degrees) and in narrow spikes the axis stays, while
// the bisector of an ordinary corner (a 90 degree corner is seen at 90
// degrees) goes once the limit is below 90. With only-between set, a
// connected thin piece is kept only when every end of it runs on, through
// the rest of the axis, into a part whose radius reaches the distance: a
// thin bridge between two thick parts, not a hair on its own.
//
// The input is an area as closed contours: outer boundaries counter-
// clockwise and holes clockwise (positive area outside, y up), not crossing
// one another, as the geometry mapper writes envelopes and regions. The
// diagram is computed on int32 coordinates: the input is centred and scaled
// to fit (up to 16 steps a unit).
#pragma once

#include <adtlib/contour_engine.h>
#include <rodlib/rodlib_export.h>

#include <cstddef>
#include <vector>

namespace ROD {

class RODLIB_API TEnvironment {
 public:
  // The distance (half the thinness limit) and its integer form; the two
  // further values are kept for callers and do not change the skeleton.
  TEnvironment(double distance, int integerDistance, int parameter1, double parameter2);

  double GetDistance() const { return mDistance; }
  int GetIntegerDistance() const { return mIntegerDistance; }
  int GetParameter1() const { return mParameter1; }
  double GetParameter2() const { return mParameter2; }
  // Degrees, clamped to 0..180; not a number leaves the limit unchanged.
  void SetSkeletonAngleLimit(double degrees);
  double GetSkeletonAngleLimit() const { return mAngleLimit; }
  void SetOnlyBetweenThickParts(bool on) { mOnlyBetween = on; }
  bool GetOnlyBetweenThickParts() const { return mOnlyBetween; }

 private:
  double mDistance;
  int mIntegerDistance;
  int mParameter1;
  double mParameter2;
  double mAngleLimit = 90.0;
  bool mOnlyBetween = false;
};

// Receives the area. Curves are flattened into 8 chords; open contours
// carry no area and are dropped, as are contours with fewer than three
// points or with a point that is not finite.
class RODLIB_API TInputEngine : public ADT::TContourEngine {
 public:
  explicit TInputEngine(int ownerId);
  ~TInputEngine() override;

  void MoveTo(const ADT::TPoint& p) override;
  void LineTo(const ADT::TPoint& p) override;
  void CurveTo(const ADT::TPoint& c1, const ADT::TPoint& c2, const ADT::TPoint& p) override;
  void Close() override;
  void OpenEnd() override;

  int GetOwnerId() const { return mOwnerId; }
  const std::vector<std::vector<ADT::TPoint>>& GetContours() const { return mContours; }

 private:
  int mOwnerId;
  std::vector<ADT::TPoint> mCurrent;
  bool mOpen = false;
  bool mFinite = true;
  std::vector<std::vector<ADT::TPoint>> mContours;
};

// Option of TGraph::Output: every thin piece as an open polyline (a closed
// loop of the axis repeats its first point at the end).
inline constexpr int kOutputOpenPolylines = 1;

class RODLIB_API TGraph {
 public:
  // Computes the thin skeleton of the input under the environment; a
  // distance that is not a positive finite number gives none.
  TGraph(const TEnvironment& environment, const TInputEngine& input);
  ~TGraph();
  TGraph(const TGraph&) = delete;
  TGraph& operator=(const TGraph&) = delete;

  // Writes the pieces (MoveTo, LineTo..., OpenEnd) in the input's units.
  // Only option 1 is defined; any other writes nothing and returns false.
  bool Output(ADT::TContourEngine& engine, int option) const;

  const std::vector<std::vector<ADT::TPoint>>& GetPieces() const { return mPieces; }

 private:
  std::vector<std::vector<ADT::TPoint>> mPieces;
};

}  // namespace ROD
