// Grid warp inside the kernel: the limits of warp grids, the warp-file
// reader on text and the point mapping through a pair of grids.
#pragma once

#include <kernel/edit/grid_warp.h>
#include <kernel/kernel_export.h>

#include <syslib/geometry.h>

#include <cstdint>
#include <string_view>

class jobstr;

namespace TivaneLib::GridWarping {

// At most this many grid points (rows x columns, copies included).
inline constexpr int64_t kMaximumGridPoints = 1000000;
// Coordinates of warp files and of read blocks stay within +-2^30 units.
inline constexpr double kMaximumCoordinate = 1073741824.0;
// At most this many points are inserted into one segment of a path.
inline constexpr int kMaximumInsertedPoints = 1000;
// Warped pictures are made at most this fine and this large; beyond that
// the object is warped as a path and keeps its paint.
inline constexpr double kMaximumRasterPpi = 2400.0;
inline constexpr double kMaximumRasterPixels = 268435456.0;  // 2^28
// The lenient solve moves a point without real solution at most this often.
inline constexpr int kMaximumLenientRetries = 64;

// Reads the text of a warp file into the grid record (the job's ruler
// origin is (rulerV, rulerH), `unitsPerInch` job units make an inch) with
// the loading type; 0, 1 or negative as gridwarpLoad. Warnings go through
// the message service. On failure the record has no grids.
KERNEL_API int ReadWarpText(griwarstr& record, std::string_view text, unsigned int type, int rulerV,
                            int rulerH, int unitsPerInch);

// Where a point landed.
enum class MapResult {
  kMapped,        // inside a cell of the source grid
  kExtrapolated,  // outside the grid: from the nearest border cell
  kFailed,        // no mapping (a corrupt grid, no cell)
};

// Maps points from a source grid to a destination grid of the same shape.
// It remembers the last cell used between points (Reset clears that, as at
// the start of every path) and reads the globals gricounter, griwarflip and,
// through the centre pair, sleeve mode.
class KERNEL_API GridMapper {
 public:
  // Source and destination: 2 x rows x columns int32 (v, h) each.
  GridMapper(const int32_t* source, const int32_t* destination, int rows, int columns);

  void Reset();
  // Sleeve mode: the source and destination centres (h); 0 for none.
  void SetCentres(double sourceCentre, double destinationCentre) {
    mSourceCentre = sourceCentre;
    mDestinationCentre = destinationCentre;
  }
  MapResult Map(double v, double h, int& outV, int& outH);
  // The cell (row, column from 1) of the last mapping.
  int LastRow() const { return mRow; }
  int LastColumn() const { return mColumn; }
  // The side of the last cell (mean of two opposite sides, the smaller
  // mean unless one is below 10); 0 without cell.
  double LastCellSize() const;
  // The corrupt grid was met (the warning is shown once per process).
  bool MetCorruptGrid() const { return mMetCorrupt; }

 private:
  enum class Solve { kInside, kOutside, kCorrupt };
  double SV(int r, int c) const { return mSource[2 * (r * mColumns + c)]; }
  double SH(int r, int c) const { return mSource[2 * (r * mColumns + c) + 1]; }
  Solve SolveCell(int r, int c, double v, double h, bool lenient, double& J, double& K) const;
  bool TryCell(int r, int c, double v, double h, double& J, double& K);
  void Destination(int r, int c, double J, double K, double v, double h, int& outV,
                   int& outH) const;

  const int32_t* mSource;
  const int32_t* mDestination;
  int mRows;
  int mColumns;
  int mRow = 1;
  int mColumn = 1;
  bool mCorrupt = false;  // of the point being mapped
  bool mMetCorrupt = false;
  double mSourceCentre = 0;
  double mDestinationCentre = 0;
};

// What WarpImagePaint answers when the picture would be finer than
// kMaximumRasterPpi or larger than kMaximumRasterPixels.
inline constexpr int kRasterTooLarge = -2;

// Resamples the mapped paint `source` through a warp: a new picture covering
// `box` (job units) at `ppi` pixels per inch, each pixel taken from `source`
// (every channel and the opacity) at the position its top-left corner maps
// to through `inverse` (from the warped back to the original positions);
// with `oversample` the four corners of the pixel's top-left quarter are
// taken and averaged when all four map. Pixels that do not map stay as the
// new picture was made. The new mapped paint takes the extra flags,
// opacity, blend mode, soft mask and screen of `like`. The paint number,
// kRasterTooLarge, or -1 when the picture could not be made.
KERNEL_API int WarpImagePaint(jobstr* job, uint16_t source, uint16_t like, GridMapper& inverse,
                              const QorSys::tn_rectangle<int>& box, double ppi, bool oversample);

}  // namespace TivaneLib::GridWarping
