// The run tracer: turns a picture given row by row as runs of selected
// pixels into closed outlines that run exactly along the pixel edges.
//
// A caller derives from Vectorizer, answers GetRuns with the runs of each
// row and receives every finished outline through AddPath:
//
//   class MaskTracer : public QorGen::Vectorizer {
//    public:
//     MaskTracer() : Vectorizer(0, 0, 0, 1, 1, false) {}
//     int GetRuns(int row, std::vector<int>& runs) override { ...; return 0; }
//     void AddPath(std::unique_ptr<QorDB::Path> path) override { ... }
//   };
//   MaskTracer tracer;
//   tracer.vectorize(rows, false);
//
// Coordinates: pixel column x spans h from x to x + 1 and row r spans the
// row lines r to r + 1, before the constructor's origin and scale and
// convertVertical apply (see there). Each outline is a closed path of
// straight segments. An outer outline (the selected pixels on its inside)
// runs clockwise on screen with v growing downwards, that is with a
// positive area in (h, v); a hole (unselected pixels inside selected ones)
// is a separate outline running the other way. Filling all outlines of a
// run with either the even-odd or the non-zero rule gives back exactly the
// selected pixels. Selected pixels that touch only at a corner belong to
// separate outlines, while unselected ones that touch at a corner are one
// gap: a gap that reaches the outside through a corner is no hole, the
// outer outline passes through that corner twice.
#pragma once

#include <genlib/genlib_export.h>

#include <climits>
#include <memory>
#include <utility>
#include <vector>

namespace QorDB {
class Path;
}

namespace QorGen {

// The value that ends a row's list of runs.
inline constexpr int kRunsEnd = INT_MAX;

class GENLIB_API Vectorizer {
 public:
  // originV, originH: added to every point after scaling (job units).
  // minimumSize: an outline whose box is not larger than this many pixels
  //   in both height and width is dropped (0 keeps every outline). A hole
  //   lies inside its outer outline, so it never outlives it.
  // pixelHeight, pixelWidth: the job units of one pixel vertically and
  //   horizontally (1 and above; otherwise std::invalid_argument).
  // smoothing: with true, outlines have vertices only where they turn (runs
  //   of collinear pixel edges are merged into one segment); with false, a
  //   vertical edge also gets a vertex on every row line it crosses, so that
  //   a convertVertical that is not linear bends it row by row.
  // The usual values are (0, 0, 0, 1, 1, smoothing): pixel coordinates.
  Vectorizer(int originV, int originH, int minimumSize, int pixelHeight, int pixelWidth,
             bool smoothing);
  virtual ~Vectorizer();
  Vectorizer(const Vectorizer&) = delete;
  Vectorizer& operator=(const Vectorizer&) = delete;

  // Traces rows 0 to rows - 1, asking GetRuns for each in order, and hands
  // every outline to AddPath as soon as it is closed. When GetRuns answers
  // a negative value the run stops there: the outlines still open are
  // closed below the last row traced and handed over too. With flipRows the
  // rows are stacked from the bottom up: row r spans the row lines
  // rows - r - 1 to rows - r (outlines keep the winding described above).
  // Answers 0 when every row was traced, -1 when GetRuns stopped it.
  // An exception from GetRuns, AddPath or convertVertical, or
  // std::out_of_range for a point outside the int range, leaves through
  // vectorize; the outlines handed over until then stay with the sink.
  int vectorize(int rows, bool flipRows);

  // The push form, for callers that read rows at their own pace: BeginRows
  // starts a trace (dropping one still open), TraceLine traces the row
  // line `line` (given as is to convertVertical; lines increasing) between
  // the row pushed before and the row below it with `runs` (in GetRuns's
  // form; empty or just kRunsEnd for none), and EndRows closes what is
  // still open below the line given last. GetRuns is not called. Errors
  // leave as in vectorize; the trace is then dropped.
  void BeginRows();
  void TraceLine(int line, const std::vector<int>& runs);
  void EndRows(int line);

  // The row callback: fills `runs` (empty on entry) with the runs of
  // selected pixels of row `row` as start, end, start, end, ... pixel
  // columns, the end exclusive (the first column after the run), ended by
  // kRunsEnd (the list may also simply end). Runs are expected in
  // increasing order; empty runs are skipped, and overlapping, touching or
  // unordered runs count as their union; a start without an end is
  // ignored. Answers 0, or a negative value to stop the run.
  virtual int GetRuns(int row, std::vector<int>& runs) = 0;

  // Maps a row line (0 to rows, in pixels) to a vertical coordinate in
  // pixels, before pixelHeight and originV apply. The default is the
  // identity. The winding stated above holds for an increasing mapping.
  virtual double convertVertical(double rowLine);

  // The object sink: receives each finished outline, a new detached closed
  // path that the sink owns from then on.
  virtual void AddPath(std::unique_ptr<QorDB::Path> path) = 0;

 private:
  struct Tracer;
  std::unique_ptr<Tracer> mPushed;
  std::vector<int> mBoundaries;
  std::vector<std::pair<int, int>> mPairs;
  int mOriginV;
  int mOriginH;
  int mMinimumSize;
  int mPixelHeight;
  int mPixelWidth;
  bool mSmoothing;
};

// Sets the parameters of the path cleaner (cleanpar): cleaning mode,
// tolerance, and the size of a pixel in job units as c / d. Mode 0 leaves
// outlines as traced. A d of 0, or a pixel size that is not above 0, throws
// std::invalid_argument and keeps the previous parameters. The Vectorizer
// itself never cleans; the callers that clean their traced outlines use
// these parameters.
GENLIB_API void vecsetpar(int mode, int tolerance, int c, int d);

}  // namespace QorGen
