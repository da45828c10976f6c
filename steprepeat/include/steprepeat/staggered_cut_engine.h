// Staggered cuts: the user draws an open path that follows the shapes of
// labels printed in a shifted step and repeat; the engine turns it into the
// outline of one repeat strip (the path and its copy one repeat length
// away), rounds its corners, optionally blanks the area outside it, splits
// it at the sheet edges and guides with optional nicks, strokes it in the
// cut-line paint and puts the result, with the staggered-cut creator that
// remembers the source path and the options, on the layer "LAYER STAGGERED
// CUT". The cut can later be edited (its source path comes back) and made
// again.
//
// Coordinates are job units; points are (v, h), v from the top. Every
// member returns new DETACHED objects that the caller owns.
#pragma once

#include <steprepeat/steprepeat_export.h>

#include <syslib/geometry.h>

#include <map>
#include <vector>

class jobstr;
namespace QorDB {
class Object;
class Path;
class Sequence;
}  // namespace QorDB
namespace TivaneLib {
class StaggeredOptions;
}

namespace StepRepeat {

// One segment of a path, in path order; the first record is the start
// point. The control points are used by curves only.
struct CutSegment {
  int c1v = 0, c1h = 0, c2v = 0, c2h = 0;
  int v = 0, h = 0;
  int curve = 0;  // non-zero: a cubic Bezier segment
};
using CutSegments = std::vector<CutSegment>;

// For an h position, the v positions where cut paths meet a vertical side
// line there.
using EdgePoints = std::map<int, std::vector<int>>;

// The segments of a path (the closing segment of a closed path included
// when its last point differs from its first); empty for anything else.
STEPREPEAT_API CutSegments ReadCutSegments(const QorDB::Object* path);
// A new path through the segments (null for none).
STEPREPEAT_API QorDB::Path* WriteCutSegments(const CutSegments& segments, bool closed);

// The width of the gaps between neighbouring objects of the job: twice the
// largest gap between two neighbours, at least twice 0.5 mm.
STEPREPEAT_API int StaggeredGapWidth(jobstr* job);
// True when the point (h, v) lies above the open path `line`.
STEPREPEAT_API bool LiesAboveLine(const QorDB::Object* line, int h, int v);
// The piece of the shape's outline, split at its leftmost and rightmost
// points, whose box clipped to `within` is largest; null when no piece
// meets it. The shape is not changed.
STEPREPEAT_API QorDB::Path* LargestPieceWithin(const QorDB::Object* shape,
                                               const QorSys::tn_rectangle<int>& within);
// The v positions where the shape's outline runs along the vertical line at
// h (from its intersection with a 10-unit band right of h).
STEPREPEAT_API std::vector<int> GuideEdgePoints(jobstr* job, QorDB::Object* shape, int h);
// A new open two-point cut line, paint 2, on top of the group.
STEPREPEAT_API QorDB::Path* AddCutLinePath(QorDB::Sequence* group, int v1, int h1, int v2, int h2);

class STEPREPEAT_API StaggeredCutEngine {
 public:
  // The options are not owned and must outlive the engine.
  explicit StaggeredCutEngine(TivaneLib::StaggeredOptions& options);
  StaggeredCutEngine(const StaggeredCutEngine&) = delete;
  StaggeredCutEngine& operator=(const StaggeredCutEngine&) = delete;

  // Makes the cut of the selected source path, or makes the selected cut
  // again from its stored source: 0 when a cut was made, 1 when nothing
  // was done (nothing to cut, a locked or hidden cut layer, a source of
  // fewer than two points, no repeat length).
  int GenerateCut(jobstr* job);
  // Puts the source path of the selected cut back, selected, beside the
  // cut; with `keep` the cut stays (deselected), else it goes. 0 when done,
  // 1 when no cut is selected.
  int EditCut(jobstr* job, bool keep);

  // What the last successful GenerateCut made: the repeat offset, the
  // media box, the box of the strip, the cut paths and the side lines.
  struct Made {
    int offset = 0;
    QorSys::tn_rectangle<int> media{};
    QorSys::tn_rectangle<int> strip{};
    int cutPaths = 0;
    int sideLines = 0;
  };
  const Made& GetLastCut() const { return mLast; }

 protected:
  // One repeat length down (positive) or up (negative).
  int GetVerticalOffset(const QorSys::tn_rectangle<int>& trim,
                        const QorSys::tn_rectangle<int>& bounds) const;
  // Puts the area of the job outside the strip, in the mask paint, on top
  // of the current list.
  void MaskOutsideOfPath(jobstr* job, QorDB::Object* strip,
                         const QorSys::tn_rectangle<int>& media) const;

  // The line down the middle of the gap between the pictures on the side
  // the strip grows to, or null.
  QorDB::Path* CreateCenterPath(jobstr* job, QorDB::Object* line, int offset) const;
  // The pictures grown up to the middle between them and the area's
  // boundary.
  QorDB::Object* CreateCenterTrapObject(QorDB::Object* area, QorDB::Object* pictures,
                                        int gap) const;
  // The closed strip between the line, extended to the sheet edges, and
  // its copy one offset away.
  QorDB::Path* CreateClosedPath(QorDB::Object* line, const QorSys::tn_rectangle<int>& media,
                                int offset) const;
  // The strip with rounded corners, clipped to the sheet's width, as a
  // compound; takes the strip over.
  QorDB::Sequence* CreateRoundedPath(jobstr* job, QorDB::Path* strip,
                                     const QorSys::tn_rectangle<int>& media) const;
  // The group of cut paths and side lines; takes the shape over.
  QorDB::Sequence* CreateCutGroup(jobstr* job, QorDB::Sequence* shape,
                                  const QorSys::tn_rectangle<int>& media) const;
  // Side lines at h between the positions taken in pairs, with nicks.
  void AddSideLine(QorDB::Sequence* group, int h, std::vector<int> positions) const;

  // Strokes every member of the group with the cut paint (half width w)
  // and, when b / 2 is above 0, a blank stroke; the strokes go before the
  // members, cut strokes first.
  void StrokeGroup(jobstr* job, QorDB::Sequence* group, int paint, int blank, int halfWidth) const;

 private:
  TivaneLib::StaggeredOptions& mOptions;
  Made mLast;
  // Counted by the cut group of the run under way.
  mutable int mCutPaths = 0;
  mutable int mSideLines = 0;
};

}  // namespace StepRepeat
