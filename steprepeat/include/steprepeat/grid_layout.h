// Grid layouts: different files placed in the cells of a regular grid, each
// cell with its own quarter turn. The grid comes from a grid layout file (one
// line of the file per row, one field per cell) or is generated from a row and
// column count with numbered cells whose numbers pick files from a list.
#pragma once

#include <steprepeat/steprepeat_export.h>

#include <memory>
#include <string>
#include <vector>

class jobstr;
class repdeftyp;
namespace QorSys {
class fil;
class FileSpec;
}  // namespace QorSys

// The grid of a layout, filled by the host. A cell record keeps its rotation
// in values[RepetitionField::kRotation], its row and column index in
// values[kV] and values[kH], and its row and column counts (1 for a used
// cell, 0 for an empty one) in values[kRows] and values[kColumns].
class STEPREPEAT_API GridSRParameters {
 public:
  GridSRParameters();
  ~GridSRParameters();
  GridSRParameters(const GridSRParameters&) = delete;
  GridSRParameters& operator=(const GridSRParameters&) = delete;

  // Resets every cell's name, indexes, counts and rotation; `cellCount` 0.
  void ClearCells();

  repdeftyp* cells;  // kRepetitionSlots records, owned by the grid
  int cellCount = 0;
  int baseRotation = 0;
  int snake = 0;
  int rowsFirst = 0;
  unsigned reverse = 0;  // bit 0: columns from the right; bit 1: rows from the bottom
  int rows = 0;
  int columns = 0;
  int areaV = 0;
  int areaH = 0;
  int boxKind = 4;
  int cellV = 0;
  int cellH = 0;
  int namesAreFiles = 1;
  int noNeighbourClip = 0;
  int separation = 0;
  std::vector<std::string> fileNames;

 private:
  std::unique_ptr<repdeftyp[]> mStorage;
};

// Supplied by the host: where a cell's file is, and what to do when it cannot
// be opened.
class STEPREPEAT_API GridFileLocator {
 public:
  virtual ~GridFileLocator();
  virtual void LocateFile(const std::string& name, QorSys::FileSpec& file) = 0;
  // Asked when the located file cannot be opened: true stops the layout.
  virtual bool StopOnMissingFile(const std::string& name) = 0;
};

// The header text that starts a grid layout file.
inline constexpr const char* kGridLayoutHeader = "Tivane Grid Layout File V1.0";

// Reads a grid layout file into the grid's cells, rows and columns: 1 when
// the file was read to its end, 0 for a file that is not a grid layout file
// or that holds 1024 fields or more.
STEPREPEAT_API int ReadGridLayout(QorSys::fil* file, GridSRParameters& grid, bool showErrors);

// Lays out the grid in the job (or a new one: with `newJob` or without a
// job): the cell size from the first file when not given, the cells from the
// grid file (an empty name means none) or generated, every cell's file placed
// and clipped to its share of the gaps. 0 on success, 1 on failure; the
// cells are cleared in both cases.
STEPREPEAT_API int MakeGridLayout(jobstr* job, GridSRParameters& grid,
                                  const QorSys::FileSpec& gridFile, bool cutMarks, bool newJob,
                                  GridFileLocator& locator);

namespace StepRepeat {

// The cell (row, column) that generated cell `index` (from 0) takes.
struct GridPosition {
  int row = 0;
  int column = 0;
};
STEPREPEAT_API GridPosition GeneratedCellPosition(int index, int rows, int columns, bool rowsFirst,
                                                  bool snake, unsigned reverse);
// The rotation in quarter turns (0..3) of a cell named in a grid file.
STEPREPEAT_API int GridCellRotation(int baseRotation, char prefix);

}  // namespace StepRepeat
