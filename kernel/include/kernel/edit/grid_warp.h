// Grid warp: artwork distorted so that it prints correctly on a deformed
// surface (a sleeve shrunk onto a bottle). Two point grids of one shape
// describe the warp: grid A holds the undistorted positions, grid B where
// they must go. The grids are read from a warp text file, kept with the job
// (job-file block 38; block 30 of older files is read) and applied to the
// selected objects: every path point is located in a cell of one grid and
// moved to the same bilinear position in the matching cell of the other.
// The results go onto a new layer "LAYER WARP".
#pragma once

#include <kernel/kernel_export.h>

#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;
namespace QorSys {
class FileSpec;
}

// Editing state of a grid for the host: a data block of the host's and one
// selection byte per grid point.
class KERNEL_API u_warpmodstr {
 public:
  // The host's data block (allocated with malloc; the record frees it with
  // free). Copies of the record share it; the last one frees it.
  void* GetData() const { return mData.get(); }
  void SetData(void* data);
  void DeleteData() { mData.reset(); }

  int32_t count() const { return static_cast<int32_t>(mFlags.size()); }
  // n cleared bytes in place of the array (none for n <= 0).
  void alloc(int32_t n);
  // Keeps the first min(n, count) bytes, clears the rest.
  void resize(int32_t n);
  // Indexes outside [0, count) are ignored (selected answers false).
  void select(int32_t index, bool flag);
  bool selected(int32_t index) const;
  void deselectall();
  // Frees the array; the count becomes 0.
  void dea();
  // The selection bytes, one per grid point row by row; null when empty.
  uint8_t* warpointspoi() { return mFlags.empty() ? nullptr : mFlags.data(); }

 private:
  std::shared_ptr<void> mData;
  std::vector<uint8_t> mFlags;
};

// The grid record of a job. A point is int32 v then int32 h (job units);
// grid A and grid B hold rows x columns points row by row. Copies are deep:
// every record owns its own grids, so freeing one never frees another's.
class KERNEL_API griwarstr {
 public:
  griwarstr() = default;
  virtual ~griwarstr();
  griwarstr(const griwarstr&) = default;
  griwarstr& operator=(const griwarstr&) = default;

  bool HasGrids() const { return rows > 0 && columns > 0 && !gridB.empty(); }
  // Both grids made for rows x columns points, each at (v, h); false (and no
  // grids) for a shape outside the limits of warp grids.
  bool AllocateGrid(int32_t rowCount, int32_t columnCount, int32_t v, int32_t h);
  // Grid A when `first` is true, grid B otherwise; points outside the grid
  // are ignored (read as 0).
  void SetPoint(bool first, int32_t row, int32_t column, int32_t v, int32_t h);
  int32_t GetPointV(bool first, int32_t row, int32_t column) const;
  int32_t GetPointH(bool first, int32_t row, int32_t column) const;
  // Frees both grids, the selection bytes and the working buffers.
  void deallocateGrid();
  // When the last point of every row of grid A equals the last point of the
  // first row, that column goes from both grids; a grid of fewer than 2
  // columns is left alone.
  void CheckGrid();
  // The bounds of grid 0 (A) or 1 (B) from its points.
  void ComputeBounds(int grid);

  std::vector<int32_t> gridA;  // 2 x rows x columns: v, h
  std::vector<int32_t> gridB;
  int32_t rows = 0;
  int32_t columns = 0;
  int32_t copies = 1;  // 1, 2 or 4
  // Per grid g: h minimum [g], h maximum [2 + g], v minimum [4 + g], v maximum [6 + g].
  int32_t bounds[8] = {};
  u_warpmodstr selection;
  std::vector<int32_t> workBuffers[2];  // freed with the grids
  int32_t workCount = 0;
  int32_t mode = 2;  // the loading type of the grids (2 initially and after a revert)
};

// The record a job holds (jobstr::gridWarp).
struct GridWarp : public griwarstr {};

// The settings of one warp; `gridwarpJob` copies them into the globals of
// the same names.
struct KERNEL_API GridwarpSettings {
  int32_t reversegrid = 0;        // warp from grid B to grid A
  int32_t keepOriginalPaths = 1;  // 0: the warped objects are removed (with undo)
  int32_t griexpand = 0;          // horizontal wrap-around for sleeves
  int32_t griwarctppi = 300;      // resolution of warped images, pixels per inch
  int32_t sleeverMode = 0;        // only v selects the cell; h follows the row widths
  int32_t sleeverText = 1;        // sleeve mode: a path or compound uses its own centre
  int32_t sleeverGroup = 0;       // sleeve mode: each selected object uses its own centre
  int32_t sleeverCompound = 0;    // sleeve mode: groups share one centre like compounds
  int32_t griwarflip = 0;         // destination cell from the other end of grid B
  int32_t griwarctove = 0;        // images sampled four times per pixel
};

extern "C" {
KERNEL_API extern int32_t reversegrid;
KERNEL_API extern int32_t keepOriginalPaths;
KERNEL_API extern int32_t griexpand;
KERNEL_API extern int32_t griwarctppi;
KERNEL_API extern int32_t sleeverMode;
KERNEL_API extern int32_t sleeverText;
KERNEL_API extern int32_t sleeverGroup;
KERNEL_API extern int32_t sleeverCompound;
KERNEL_API extern int32_t griwarflip;
KERNEL_API extern int32_t griwarctove;
// Counter orientation: cell and parameters mirrored before the destination.
KERNEL_API extern int32_t gricounter;
// The MIRROR value of the last warp file read.
KERNEL_API extern int32_t grisym;
// 1 when the last warp file was in inches, 0 in millimetres.
KERNEL_API extern int32_t griinch;
// The corrupt-grid warning was shown (once per process).
KERNEL_API extern int32_t gridWarpMessage;
}

// Reads a warp file into the job's grid record with loading type 0, 1 or 2:
// 0 on success, 1 on failure (a file that cannot be opened, a line that is
// not a number, a grid outside the limits), negative at an unexpected end of
// the file. On failure the job has no grids.
KERNEL_API int gridwarpLoad(jobstr* job, const QorSys::FileSpec& file, unsigned int type);
// Warps the selected objects of the job with the current settings onto a new
// layer "LAYER WARP". 1 without job or grid, 0 otherwise. `fullResolution`
// goes to the contone engine's apply step.
KERNEL_API int gridwarpdo(jobstr* job, bool fullResolution);
KERNEL_API int gridwarpdo(jobstr* job, bool fullResolution, int* warped);
// Copies the settings into the globals, then gridwarpdo(job, false).
KERNEL_API int gridwarpJob(jobstr* job, const GridwarpSettings& settings);
// The two grids (B then A when reversegrid equals sleeverMode, else A then
// B), the columns and the rows; all null / 0 for a null job.
KERNEL_API void gridwarpgetdata(const jobstr* job, int** first, int** second, int* columns,
                                int* rows);
// The rectangle (top = v minimum, left = h minimum, bottom, right) of grid B,
// or of grid A when reversegrid is set and sleeverMode is not.
KERNEL_API void griwarbor(const jobstr* job, QorSys::tn_rectangle<int>& rect);
// True when grid B exists.
KERNEL_API bool gridavail(const jobstr* job);
// The rectangle of the boundary points (first and last row and column) of
// both grids; 0 when a grid is missing, else 1.
KERNEL_API int CalculateGridWarpRectangle(const jobstr* job, QorSys::tn_rectangle<int>& rect);
// Recomputes the bounds of grid 0 (A) or 1 (B).
KERNEL_API void setgridbounds(jobstr* job, const unsigned long& grid);
// Clears the selection bytes; sizes them to rows x columns.
KERNEL_API void unselectall(jobstr* job);
KERNEL_API void towarpoint(jobstr* job);
// Registers the job-file blocks 30 (read) and 38 (read and written) and the
// job events that make, free and reset the grid record. Called again, it
// registers the same once more (nothing is there twice).
KERNEL_API void warini();
