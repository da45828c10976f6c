// The offset engine: receives contours as a contour engine and writes the
// outline of their offset into a mapper path.
//
// Numbering is the callers' own (the stroker, spread and choke, thin parts,
// trim and bleed, staggered cuts pass these values as they stand):
//   sides 0 a band on both sides of every contour, 3 the area shrunk by the
//         distance, 4 the area grown by the distance;
//   joins 0 round, 1 and 3 pointed (mitred up to the miter limit, bevelled
//         beyond it), 2 bevelled (the corner cut at the two offset points);
//   caps  0 round, 1 square, 2 butt (open lines with side 0 only).
//
// Side 0 writes, contour by contour, the band around each contour as a
// resolved area (outer boundaries counter-clockwise, y up): overlapping bands
// of several contours are united by the mapper under the non-zero rule.
// Sides 3 and 4 take every closed contour received as one area under the
// even-odd rule (so neither the way a contour is drawn nor its order
// matters; holes stay holes) and write the whole shrunk or grown area when
// the input ends (Flush, the output path's End, or the engine's
// destruction): grown areas turning counter-clockwise for the positive rule
// (code 12), shrunk areas clockwise for the negative rule (code 13). Open
// contours have no area and give nothing under sides 3 and 4.
#pragma once

#include <adtlib/contour_engine.h>
#include <geomaplib/geo_mapper.h>
#include <offsetlib/offsetlib_export.h>

#include <vector>

namespace Offset {

enum TSide : int {
  kBothSides = 0,  // a band of the distance on both sides of every contour
  kInside = 3,     // the area shrunk by the distance
  kOutside = 4,    // the area grown by the distance
};

enum TJoin : int {
  kJoinRound = 0,
  kJoinMiter = 1,
  kJoinBevel = 2,
  kJoinPointed = 3,  // a second pointed kind, drawn as kJoinMiter
};

enum TCap : int { kCapRound = 0, kCapSquare = 1, kCapButt = 2 };

// Miter limit used when none (a value below 1, or not a number) is given.
// The limit is the longest distance of a miter point from its corner in
// multiples of the offset distance.
inline constexpr double kDefaultMiterLimit = 4.0;

class OFFSETLIB_API TEngine : public ADT::TContourEngine {
 public:
  // Writes into `output`; every contour written is closed (offset outlines
  // are always areas), whatever `closedOutput` says.
  TEngine(GeoMapper::Input::TPath& output, bool closedOutput);
  ~TEngine() override;
  TEngine(const TEngine&) = delete;
  TEngine& operator=(const TEngine&) = delete;

  // Loops are always removed; the mode is kept for the callers' interface.
  void SetLoopRemovalMode(int mode) { mLoopRemoval = mode; }
  int GetLoopRemovalMode() const { return mLoopRemoval; }
  // Values outside the numbering above are refused with std::invalid_argument.
  void SetCap(TCap cap);
  void SetJoin(TJoin join, double miterLimit);
  // The absolute value is used; a value that is not finite counts as 0.
  void SetDistance(double distance);
  void SetSide(TSide side);

  void MoveTo(const ADT::TPoint& p) override;
  void LineTo(const ADT::TPoint& p) override;
  void CurveTo(const ADT::TPoint& c1, const ADT::TPoint& c2, const ADT::TPoint& p) override;
  void Close() override;
  void OpenEnd() override;

  // Writes the grown or shrunk area of sides 3 and 4 (nothing for side 0,
  // which writes as it goes). Called by the output path's End at the
  // latest; input after it starts a new area.
  void Flush();

 private:
  void Finish(bool closed);
  GeoMapper::Input::TPath& mOutput;
  int mLoopRemoval = 0;
  TCap mCap = kCapRound;
  TJoin mJoin = kJoinRound;
  double mMiterLimit = kDefaultMiterLimit;
  double mDistance = 0.0;
  TSide mSide = kBothSides;
  std::vector<ADT::TPoint> mPoints;
  bool mOpen = false;
  std::vector<std::vector<ADT::TPoint>> mArea;  // closed contours held for sides 3 and 4
};

}  // namespace Offset
