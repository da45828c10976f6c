// Curve approximation: flattening cubic Beziers into chords within a
// tolerance on the way into the planar mapper, and refitting the polygonal
// contours that come out of it into cubic Beziers.
#pragma once

#include <adtlib/contour_engine.h>
#include <curvefit/curvefit_export.h>

#include <vector>

namespace CurveApprox {

// The settings of one operation. `flatness` is in tenths of a job unit: the
// largest distance between a curve and its chords is flatness / 10 units.
// `fitTolerance` is in job units: the largest distance between a refitted
// curve and the polygon it replaces. `exactOnly` keeps curves out of the
// refit (output stays polygonal even when `refitOutput` is set);
// `refitOutput` turns the refit of output contours on.
class CURVEFIT_API TData {
 public:
  TData(double flatness, double fitTolerance, bool exactOnly, bool refitOutput);

  double GetFlatTolerance() const { return mFlatTolerance; }
  double GetFitTolerance() const { return mFitTolerance; }
  bool RefitsOutput() const { return mRefit; }

 private:
  double mFlatTolerance;
  double mFitTolerance;
  bool mRefit;
};

// Appends the chords of the cubic (p0, c1, c2, p3) to `out`, without p0 and
// ending exactly on p3; every chord stays within `tolerance` of the curve.
// A non-positive or non-finite tolerance is taken as 1.0.
CURVEFIT_API void FlattenCubic(const ADT::TPoint& p0, const ADT::TPoint& c1, const ADT::TPoint& c2,
                               const ADT::TPoint& p3, double tolerance,
                               std::vector<ADT::TPoint>& out);

// Passes contours on to the target with every curve replaced by chords
// within the data's flat tolerance (1.0 without data).
class CURVEFIT_API TInputEngine : public ADT::TContourEngine {
 public:
  TInputEngine(ADT::TContourEngine& target, const TData* data);
  void MoveTo(const ADT::TPoint& p) override;
  void LineTo(const ADT::TPoint& p) override;
  void CurveTo(const ADT::TPoint& c1, const ADT::TPoint& c2, const ADT::TPoint& p) override;
  void Close() override;
  void OpenEnd() override;

 private:
  ADT::TContourEngine& mTarget;
  double mTolerance;
  ADT::TPoint mCurrent{};
  bool mHasCurrent = false;
  std::vector<ADT::TPoint> mScratch;
};

// Tells the mapper how to treat the crossings of flattened curves; the
// mapper computes the crossings of the chords exactly, so it only carries
// the data.
class CURVEFIT_API TIntersectionEngine {
 public:
  explicit TIntersectionEngine(const TData& data) : mData(data) {}
  const TData& GetData() const { return mData; }

 private:
  const TData& mData;
};

// Receives polygonal contours and hands them to the target: with refitting
// on, each closed contour is split at its corners and every smooth run is
// replaced by as few cubic Beziers as keep within the fit tolerance; runs
// that are straight stay lines. Open contours and contours without refit
// pass unchanged.
class CURVEFIT_API TOutputEngine : public ADT::TContourEngine {
 public:
  TOutputEngine(ADT::TContourEngine& target, const TData& data);
  ~TOutputEngine() override;
  void MoveTo(const ADT::TPoint& p) override;
  void LineTo(const ADT::TPoint& p) override;
  void CurveTo(const ADT::TPoint& c1, const ADT::TPoint& c2, const ADT::TPoint& p) override;
  void Close() override;
  void OpenEnd() override;

 private:
  void Flush(bool closed);
  ADT::TContourEngine& mTarget;
  const TData& mData;
  std::vector<ADT::TPoint> mPoints;
  bool mOpen = false;
};

// One cubic: start, two control points, end.
struct TCubic {
  ADT::TPoint p0, c1, c2, p3;
  bool straight = false;  // a straight chord (control points on it)
};

// Least-squares fit of a smooth run of points (at least two) with cubics
// within `tolerance`; `t0` and `t1` are the unit tangents at the ends.
CURVEFIT_API void FitCubics(const std::vector<ADT::TPoint>& points, ADT::TPoint t0, ADT::TPoint t1,
                            double tolerance, std::vector<TCubic>& out);

}  // namespace CurveApprox
