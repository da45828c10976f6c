// Contour engines: sinks that receive outlines as a sequence of contours.
// A contour starts with MoveTo, continues with LineTo and CurveTo (cubic
// Bezier: two control points and an end point) and ends with Close (a filled
// contour, implicitly joined back to its start) or OpenEnd (an open line).
#pragma once

#include <adtlib/adtlib_export.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ADT {

struct TPoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TIntPoint {
  int64_t x = 0;
  int64_t y = 0;
  friend bool operator==(const TIntPoint&, const TIntPoint&) = default;
};

class ADT_API TContourEngine {
 public:
  TContourEngine() = default;
  TContourEngine(const TContourEngine&) = default;
  TContourEngine& operator=(const TContourEngine&) = default;
  virtual ~TContourEngine();

  virtual void MoveTo(const TPoint& p) = 0;
  virtual void LineTo(const TPoint& p) = 0;
  virtual void CurveTo(const TPoint& c1, const TPoint& c2, const TPoint& p) = 0;
  virtual void Close() = 0;
  virtual void OpenEnd() = 0;
};

// Marks an engine that takes its input as vectors of points; the point
// operations of the base are all it needs.
class ADT_API TVectorContourEngine {
 public:
  virtual ~TVectorContourEngine();
};

// Rounds incoming points to a grid of the given step (1.0: whole units) and
// hands them on as integer points. The step must be positive; anything else
// is taken as 1.0.
class ADT_API TIntPointContourEngine : public TContourEngine {
 public:
  explicit TIntPointContourEngine(double step);
  TIntPointContourEngine(const TIntPointContourEngine&) = default;
  TIntPointContourEngine& operator=(const TIntPointContourEngine&) = default;
  ~TIntPointContourEngine() override;

  void MoveTo(const TPoint& p) override;
  void LineTo(const TPoint& p) override;
  void CurveTo(const TPoint& c1, const TPoint& c2, const TPoint& p) override;

  double GetStep() const { return mStep; }
  TIntPoint Round(const TPoint& p) const;

 protected:
  virtual void MoveToIntPoint(const TIntPoint& p) = 0;
  virtual void LineToIntPoint(const TIntPoint& p) = 0;
  virtual void CurveToIntPoint(const TIntPoint& c1, const TIntPoint& c2, const TIntPoint& p) = 0;

 private:
  double mStep;
};

// A contour engine that keeps what it receives: for tests and for callers
// that want the contours as data.
class ADT_API TRecordingContourEngine : public TContourEngine {
 public:
  enum class Kind : uint8_t { kMove, kLine, kCurve };
  struct Step {
    Kind kind = Kind::kMove;
    TPoint points[3]{};
  };
  struct Contour {
    bool closed = false;
    std::size_t first = 0;  // index of its first step
    std::size_t count = 0;
  };

  void MoveTo(const TPoint& p) override;
  void LineTo(const TPoint& p) override;
  void CurveTo(const TPoint& c1, const TPoint& c2, const TPoint& p) override;
  void Close() override;
  void OpenEnd() override;

  const std::vector<Step>& GetSteps() const { return mSteps; }
  const std::vector<Contour>& GetContours() const { return mContours; }

 private:
  void Finish(bool closed);
  std::vector<Step> mSteps;
  std::vector<Contour> mContours;
  bool mOpen = false;
  std::size_t mFirst = 0;
};

}  // namespace ADT

namespace ADT {

// Groups the contours it receives into clusters of connected contours: two
// contours belong to one cluster when they share a point (after rounding to
// whole units). Points are rounded as TIntPointContourEngine rounds them;
// curves keep only their end points. Finalize ends the input and forms the
// clusters, in the order of their first contour; input after it is ignored.
class ADT_API TIntContourClusterEngine : public TIntPointContourEngine {
 public:
  struct Contour {
    std::vector<TIntPoint> points;
    bool closed = false;
  };
  using Cluster = std::vector<Contour>;

  TIntContourClusterEngine();
  TIntContourClusterEngine(const TIntContourClusterEngine&) = default;
  TIntContourClusterEngine& operator=(const TIntContourClusterEngine&) = default;
  ~TIntContourClusterEngine() override;

  void Close() override;
  void OpenEnd() override;

  void Finalize();
  bool IsFinalized() const { return mFinalized; }
  std::size_t GetClusterCount() const { return mClusters.size(); }
  const Cluster& GetCluster(std::size_t i) const { return mClusters.at(i); }
  // Writes the contours of one cluster (in the caller's units) to an engine.
  void OutputCluster(std::size_t i, TContourEngine& engine) const;

 protected:
  void MoveToIntPoint(const TIntPoint& p) override;
  void LineToIntPoint(const TIntPoint& p) override;
  void CurveToIntPoint(const TIntPoint& c1, const TIntPoint& c2, const TIntPoint& p) override;

 private:
  void Finish(bool closed);
  std::vector<Contour> mContours;
  Contour mCurrent;
  bool mOpen = false;
  bool mFinalized = false;
  std::vector<Cluster> mClusters;
};

}  // namespace ADT
