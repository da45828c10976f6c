// The offset engine: receives contours as a contour engine and writes the
// outline of their offset into a mapper path, contour by contour. The
// offsets of several contours overlap freely; the mapper resolves them under
// the path's winding rule (loop removal is that union, non-zero for sides
// 0 to 2, positive or negative for the one-sided offsets 4 and 3).
#pragma once

#include <adtlib/contour_engine.h>
#include <geomaplib/geo_mapper.h>
#include <offsetlib/offsetlib_export.h>

#include <vector>

namespace Offset {

enum TSide : int {
  kBothSides = 0,    // a band of the distance on both sides of every contour
  kOutside = 1,      // the area grown by the distance
  kInside = 2,       // the area shrunk by the distance
  kOutsideOnly = 3,  // the band outside the area (grown minus the area)
  kInsideOnly = 4,   // the band inside the area (the area minus shrunk)
};

enum TJoin : int { kJoinMiter = 0, kJoinRound = 1, kJoinBevel = 2 };
enum TCap : int { kCapButt = 0, kCapRound = 1, kCapSquare = 2 };

// Miter limit used when none (a value below 1) is given.
inline constexpr double kDefaultMiterLimit = 4.0;

class OFFSETLIB_API TEngine : public ADT::TContourEngine {
 public:
  // Writes into `output`; with `closedOutput` every contour written is
  // closed (the only form the mapper fills).
  TEngine(GeoMapper::Input::TPath& output, bool closedOutput);
  ~TEngine() override;

  void SetLoopRemovalMode(int mode) { mLoopRemoval = mode; }
  void SetCap(TCap cap) { mCap = cap; }
  void SetJoin(TJoin join, double miterLimit);
  void SetDistance(double distance) { mDistance = distance; }
  void SetSide(TSide side) { mSide = side; }
  int GetLoopRemovalMode() const { return mLoopRemoval; }

  void MoveTo(const ADT::TPoint& p) override;
  void LineTo(const ADT::TPoint& p) override;
  void CurveTo(const ADT::TPoint& c1, const ADT::TPoint& c2, const ADT::TPoint& p) override;
  void Close() override;
  void OpenEnd() override;

 private:
  void Finish(bool closed);
  GeoMapper::Input::TPath& mOutput;
  int mLoopRemoval = 0;
  TCap mCap = kCapButt;
  TJoin mJoin = kJoinMiter;
  double mMiterLimit = kDefaultMiterLimit;
  double mDistance = 0.0;
  TSide mSide = kBothSides;
  std::vector<ADT::TPoint> mPoints;
  bool mOpen = false;
};

}  // namespace Offset
