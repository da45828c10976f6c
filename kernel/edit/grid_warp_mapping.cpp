// Mapping points through a pair of warp grids: the cell search, the
// bilinear solve inside a cell and its lenient form for points outside the
// grid, the counter and flipped orientations and sleeve mode.

#include "kernel/edit/grid_warp_p.h"

#include <appcore/localization.h>
#include <genlib/message.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace TivaneLib::GridWarping {

namespace {

// Carries a point from the source grid to the destination grid. Map looks for the source cell
// holding the point, SolveCell turns the point into fractions J and K of that cell, and
// Destination blends the matching destination corners with them. The search starts at the cell
// remembered in mRow and mColumn, so nearby points in sequence are found quickly. A point in no
// cell is solved leniently from a border cell and remembers that cell too. A corrupt cell met on
// the way ends the mapping with kFailed.
constexpr double kTiny = 1e-8;

struct Vec {
  double v, h;
};
Vec operator-(Vec a, Vec b) { return {a.v - b.v, a.h - b.h}; }
// Zero when the vectors are parallel; otherwise the sign tells on which side of a the vector b
// lies.
double Cross(Vec a, Vec b) { return a.v * b.h - a.h * b.v; }

int RoundToInt(double value) {
  if (!std::isfinite(value)) return 0;
  // Clamping comes before the cast because converting an out-of-range double to int is undefined.
  // Halves round away from zero: 2.5 gives 3, -2.5 gives -3.
  return static_cast<int>(std::clamp(std::round(value), double{std::numeric_limits<int>::min()},
                                     double{std::numeric_limits<int>::max()}));
}

// The flag is a global, so all mappers share the one warning.
void WarnCorruptGrid() {
  if (gridWarpMessage != 0) return;
  gridWarpMessage = 1;
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("GRIDWARP/CORRUPT GRID"), 3, 1);
}

// How far (J, K) lies outside the unit square.
double Outside(double J, double K) { return std::max({0.0, -J, J - 1, -K, K - 1}); }

}  // namespace

// Only the pointers are kept: both arrays must outlive the mapper.
GridMapper::GridMapper(const int32_t* source, const int32_t* destination, int rows, int columns)
    : mSource(source), mDestination(destination), mRows(rows), mColumns(columns) {}

// Resets only the start of the search; the centres and mMetCorrupt stay.
void GridMapper::Reset() {
  mRow = 1;
  mColumn = 1;
}

// J runs from row r (0) to row r-1 (1), K from column c (0) to column c-1 (1). The strict form
// first rejects points outside the cell; the lenient one skips those tests and may give fractions
// beyond 0 to 1.
GridMapper::Solve GridMapper::SolveCell(int r, int c, double v, double h, bool lenient, double& J,
                                        double& K) const {
  const Vec A{SV(r, c), SH(r, c)};
  const Vec B{SV(r - 1, c), SH(r - 1, c)};
  const Vec C{SV(r, c - 1), SH(r, c - 1)};
  const Vec D{SV(r - 1, c - 1), SH(r - 1, c - 1)};
  // In sleeve mode only v picks the cell; Destination works out h separately from the row widths.
  if (mSourceCentre != 0 && mDestinationCentre != 0) h = (A.h + B.h + C.h + D.h) / 4;
  Vec p{v, h};
  if (!lenient) {
    const auto allBelow = [&](double Vec::*axis, double value) {
      return A.*axis < value && B.*axis < value && C.*axis < value && D.*axis < value;
    };
    const auto allAbove = [&](double Vec::*axis, double value) {
      return A.*axis > value && B.*axis > value && C.*axis > value && D.*axis > value;
    };
    // A cheap bounding-box test. The comparisons are strict, so a point level with an extreme
    // corner goes on to the edge test.
    if (allBelow(&Vec::v, v) || allAbove(&Vec::v, v) || allBelow(&Vec::h, h) ||
        allAbove(&Vec::h, h)) {
      return Solve::kOutside;
    }
    // Walks the outline of the cell. The point must lie on the same side of the edges, whichever
    // way the cell winds; a zero cross product, a point on the edge's line, does not decide.
    const Vec ring[5] = {D, B, A, C, D};
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
      const double cross = Cross(ring[i + 1] - ring[i], p - ring[i]);
      const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
      if (s == 0) continue;
      if (sign != 0 && s != sign) return Solve::kOutside;
      sign = s;
    }
  }
  // The strict form returns in the first pass. In the lenient one, shrinking q takes a0 towards 0
  // and the discriminant towards a1 squared, which is not negative; after 64 moves about 0.0012 of
  // the distance is left.
  for (int attempt = 0; attempt <= kMaximumLenientRetries; ++attempt) {
    const Vec e = B - A;
    const Vec f = C - A;
    const Vec g{A.v - B.v - C.v + D.v, A.h - B.h - C.h + D.h};
    const Vec q = p - A;
    // p = A + J e + K f + J K g: eliminating J gives a quadratic in K.
    const double a2 = -Cross(f, g);
    const double a1 = Cross(q, g) - Cross(f, e);
    const double a0 = Cross(q, e);
    const auto jFor = [&](double k) {
      const double dv = e.v + k * g.v;
      // J follows from either coordinate; h is used when the v part is too small to divide by.
      if (std::abs(dv) >= kTiny) return (q.v - k * f.v) / dv;
      const double dh = e.h + k * g.h;
      if (std::abs(dh) >= kTiny) return (q.h - k * f.h) / dh;
      return 0.0;
    };
    // The equation is linear, as for a parallelogram. With A (10,10), B (0,10), C (10,0), D (0,0)
    // and p (4,7): a1 = 100 and a0 = -30, so K = 0.3 and J = 0.6.
    if (std::abs(a2) < kTiny) {
      if (std::abs(a1) < kTiny) return Solve::kCorrupt;
      K = -a0 / a1;
      J = jFor(K);
      return Solve::kInside;
    }
    const double discriminant = a1 * a1 - 4 * a2 * a0;
    if (discriminant >= 0) {
      const double root = std::sqrt(discriminant);
      // Adding root with the sign of a1 avoids subtracting nearly equal numbers; the other root
      // follows from k1 * k2 = a0 / a2. If half is 0, both roots are 0.
      const double half = -0.5 * (a1 + std::copysign(root, a1));
      const double k1 = half / a2;
      const double k2 = half != 0 ? a0 / half : k1;
      const double j1 = jFor(k1);
      const double j2 = jFor(k2);
      const auto fits = [](double j, double k) {
        // The small margins keep points on a cell border from being lost to rounding.
        return j >= -0.0001 && j <= 1.00001 && k >= -0.0001 && k <= 1.0001;
      };
      if (fits(j1, k1)) {
        J = j1;
        K = k1;
        return Solve::kInside;
      }
      if (fits(j2, k2)) {
        J = j2;
        K = k2;
        return Solve::kInside;
      }
      // The point passed the outline tests, yet neither root lies in the cell, so the cell counts
      // as corrupt.
      if (!lenient) return Solve::kCorrupt;
      // Outside the grid: the solution nearest to the cell.
      const bool firstNearer = Outside(j1, k1) <= Outside(j2, k2);
      J = firstNearer ? j1 : j2;
      K = firstNearer ? k1 : k2;
      return Solve::kInside;
    }
    if (!lenient) return Solve::kCorrupt;
    // No real solution: move the point a tenth of the way towards S[r][c].
    p = {A.v + (p.v - A.v) * 0.9, A.h + (p.h - A.h) * 0.9};
  }
  return Solve::kCorrupt;
}

// Accepts indices beyond the grid, so Map can pass neighbours unchecked. The remembered cell
// changes only on success.
bool GridMapper::TryCell(int r, int c, double v, double h, double& J, double& K) {
  if (r < 1 || r >= mRows || c < 1 || c >= mColumns) return false;
  const Solve solve = SolveCell(r, c, v, h, false, J, K);
  if (solve == Solve::kCorrupt) mCorrupt = true;
  if (solve != Solve::kInside) return false;
  mRow = r;
  mColumn = c;
  return true;
}

void GridMapper::Destination(int r, int c, double J, double K, double v, double h, int& outV,
                             int& outH) const {
  // The point index of the destination that takes the place of (i, j):
  // counter orientation and the flip each turn the grid by half a turn.
  const bool turned = (gricounter != 0) != (griwarflip != 0);
  // In a turned grid of 4 rows and 3 columns, point (0, 0) reads (3, 2).
  const auto at = [&](int i, int j, int axis) {
    if (turned) {
      i = mRows - 1 - i;
      j = mColumns - 1 - j;
    }
    return static_cast<double>(mDestination[2 * (i * mColumns + j) + axis]);
  };
  const double w11 = (1 - J) * (1 - K);  // S[r][c]
  const double w01 = J * (1 - K);        // S[r-1][c]
  const double w10 = (1 - J) * K;        // S[r][c-1]
  const double w00 = J * K;              // S[r-1][c-1]
  // The weights add up to 1; with J or K outside 0 to 1 some turn negative and the blend
  // extrapolates.
  double mv =
      w11 * at(r, c, 0) + w01 * at(r - 1, c, 0) + w10 * at(r, c - 1, 0) + w00 * at(r - 1, c - 1, 0);
  double mh =
      w11 * at(r, c, 1) + w01 * at(r - 1, c, 1) + w10 * at(r, c - 1, 1) + w00 * at(r - 1, c - 1, 1);
  outV = RoundToInt(mv);
  outH = RoundToInt(mh);
  if (mSourceCentre == 0 || mDestinationCentre == 0) return;
  // Sleeve mode: h scaled by the row widths about the centre pair.
  const double span = at(r, 1, 0) - at(r - 1, 0, 0);
  const auto widthD = [&](int i) { return at(i, mColumns - 1, 1) - at(i, 0, 1); };
  const auto widthS = [&](int i) { return SH(i, mColumns - 1) - SH(i, 0); };
  // The unchanged h is the answer when a zero span or width rules out scaling.
  outH = RoundToInt(h);
  if (span == 0) return;
  const double Z = (mv - at(r - 1, 0, 0)) / span;
  const double ws = widthS(r - 1) + (widthS(r) - widthS(r - 1)) * Z;
  const double wd = widthD(r - 1) + (widthD(r) - widthD(r - 1)) * Z;
  if (ws == 0 || !std::isfinite(ws) || !std::isfinite(wd)) return;
  // With centres 100 and 300, h = 120, ws = 200 and wd = 400, this gives 300 + 20 * 400 / 200 =
  // 340.
  outH = RoundToInt(mDestinationCentre + (h - mSourceCentre) * wd / ws);
}

// On kFailed, outV and outH are left untouched.
MapResult GridMapper::Map(double v, double h, int& outV, int& outH) {
  if (!mSource || !mDestination || mRows < 2 || mColumns < 2) return MapResult::kFailed;
  mCorrupt = false;
  double J = 0, K = 0;
  const int r0 = std::clamp(mRow, 1, mRows - 1);
  const int c0 = std::clamp(mColumn, 1, mColumns - 1);
  static constexpr int kNeighbours[8][2] = {{-1, 0},  {1, 0},  {0, -1}, {0, 1},
                                            {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  bool found = TryCell(r0, c0, v, h, J, K);
  for (int i = 0; !found && !mCorrupt && i < 8; ++i) {
    found = TryCell(r0 + kNeighbours[i][0], c0 + kNeighbours[i][1], v, h, J, K);
  }
  for (int r = 1; !found && !mCorrupt && r < mRows; ++r) {
    for (int c = 1; !found && !mCorrupt && c < mColumns; ++c) {
      // The remembered cell and its neighbours were tried above, so the full scan skips them.
      if (std::abs(r - r0) > 1 || std::abs(c - c0) > 1) found = TryCell(r, c, v, h, J, K);
    }
  }
  if (mCorrupt) {
    mMetCorrupt = true;
    WarnCorruptGrid();
    return MapResult::kFailed;
  }
  if (found) {
    Destination(mRow, mColumn, J, K, v, h, outV, outH);
    return MapResult::kMapped;
  }
  // Outside the grid: the border cell whose corner mean is nearest.
  const bool sleeve = mSourceCentre != 0 && mDestinationCentre != 0;
  double best = std::numeric_limits<double>::infinity();
  int bestR = 1, bestC = 1;
  for (int r = 1; r < mRows; ++r) {
    for (int c = 1; c < mColumns; ++c) {
      if (r != 1 && r != mRows - 1 && c != 1 && c != mColumns - 1) continue;
      const double mv = (SV(r, c) + SV(r - 1, c) + SV(r, c - 1) + SV(r - 1, c - 1)) / 4;
      const double mh = (SH(r, c) + SH(r - 1, c) + SH(r, c - 1) + SH(r - 1, c - 1)) / 4;
      // In sleeve mode h is left out, as SolveCell ignores it too. On a tie the first cell in row
      // order wins.
      const double d = (mv - v) * (mv - v) + (sleeve ? 0.0 : (mh - h) * (mh - h));
      if (d < best) {
        best = d;
        bestR = r;
        bestC = c;
      }
    }
  }
  if (SolveCell(bestR, bestC, v, h, true, J, K) != Solve::kInside) {
    mMetCorrupt = true;
    WarnCorruptGrid();
    return MapResult::kFailed;
  }
  mRow = bestR;
  mColumn = bestC;
  Destination(mRow, mColumn, J, K, v, h, outV, outH);
  return MapResult::kExtrapolated;
}

// Measured on the source grid. Means of 30 and 40 give 30, but 8 and 40 give 40, so a nearly
// collapsed side does not set the size.
double GridMapper::LastCellSize() const {
  if (mRows < 2 || mColumns < 2) return 0;
  const int r = std::clamp(mRow, 1, mRows - 1);
  const int c = std::clamp(mColumn, 1, mColumns - 1);
  const auto length = [&](int r1, int c1, int r2, int c2) {
    return std::hypot(SV(r1, c1) - SV(r2, c2), SH(r1, c1) - SH(r2, c2));
  };
  const double across = (length(r - 1, c - 1, r - 1, c) + length(r, c - 1, r, c)) / 2;
  const double down = (length(r - 1, c - 1, r, c - 1) + length(r - 1, c, r, c)) / 2;
  if (across < 10) return down;
  if (down < 10) return across;
  return std::min(across, down);
}

}  // namespace TivaneLib::GridWarping
