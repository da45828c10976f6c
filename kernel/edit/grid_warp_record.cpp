// The grid record of a job, its job-file blocks and its life with the job.

#include <kernel/edit/grid_warp.h>

#include "kernel/edit/grid_warp_p.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>

#include <genlib/event.h>
#include <sysio/fil.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

extern "C" {
// Keeps two point grids of equal size for a job in `job->gridWarp` and carries them to and from
// the job file. warini registers the block readers, the saver and the job event handler; the
// handler creates the record with the job and deletes it when the job closes. A grid is a flat
// list of v, h pairs, row by row, which AllocateGrid sizes and SetPoint fills. After the points
// change, the bounds and the selection flags have to be rebuilt, as ReadGridBlock does at its end.
// The queries give empty answers when the job, the record or the grids are missing.
int32_t reversegrid = 0;
int32_t keepOriginalPaths = 1;
int32_t griexpand = 0;
int32_t griwarctppi = 300;
int32_t sleeverMode = 0;
int32_t sleeverText = 1;
int32_t sleeverGroup = 0;
int32_t sleeverCompound = 0;
int32_t griwarflip = 0;
int32_t griwarctove = 0;
int32_t gricounter = 0;
int32_t grisym = 0;
int32_t griinch = 1;
int32_t gridWarpMessage = 0;
}

using TivaneLib::GridWarping::kMaximumCoordinate;
using TivaneLib::GridWarping::kMaximumGridPoints;

// ---- u_warpmodstr --------------------------------------------------------------

void u_warpmodstr::SetData(void* data) {
  // Takes over `data`, which must come from malloc or a relative of it because it is released with
  // std::free. The caller must not free it afterwards.
  mData.reset(data, [](void* p) { std::free(p); });
}

// Every flag starts cleared, even those that existed before; a negative count gives an empty list.
void u_warpmodstr::alloc(int32_t n) { mFlags.assign(static_cast<std::size_t>(std::max(n, 0)), 0); }

// Unlike alloc, the flags below the new count keep their state, and only added ones start cleared.
void u_warpmodstr::resize(int32_t n) { mFlags.resize(static_cast<std::size_t>(std::max(n, 0)), 0); }

void u_warpmodstr::select(int32_t index, bool flag) {
  // An index outside the list is ignored, so callers may pass one that no longer fits after the
  // grid shrank.
  if (index >= 0 && index < count()) mFlags[static_cast<std::size_t>(index)] = flag ? 1 : 0;
}

bool u_warpmodstr::selected(int32_t index) const {
  return index >= 0 && index < count() && mFlags[static_cast<std::size_t>(index)] != 0;
}

// The number of flags stays, unlike with dea, which empties the list.
void u_warpmodstr::deselectall() { std::fill(mFlags.begin(), mFlags.end(), 0); }

void u_warpmodstr::dea() {
  mFlags.clear();
  mFlags.shrink_to_fit();
}

// ---- griwarstr ------------------------------------------------------------------

griwarstr::~griwarstr() = default;

// The old grids go first, so a refused size leaves the record empty, with 0 rows and columns,
// rather than with its former points.
bool griwarstr::AllocateGrid(int32_t rowCount, int32_t columnCount, int32_t v, int32_t h) {
  deallocateGrid();
  // The product is formed in 64 bits, since two large int32 counts could overflow before the limit
  // is tested.
  if (rowCount < 1 || columnCount < 1 ||
      int64_t{rowCount} * int64_t{columnCount} > kMaximumGridPoints) {
    return false;
  }
  // Two words a point: 3 rows of 4 columns need 24 words in each grid.
  const std::size_t words = 2 * static_cast<std::size_t>(rowCount) * columnCount;
  gridA.resize(words);
  gridB.resize(words);
  for (std::size_t i = 0; i < words; i += 2) {
    gridA[i] = gridB[i] = v;
    gridA[i + 1] = gridB[i + 1] = h;
  }
  // The counts are set last; if a resize throws, they are still 0 and no reader trusts half-made
  // grids.
  rows = rowCount;
  columns = columnCount;
  return true;
}

void griwarstr::SetPoint(bool first, int32_t row, int32_t column, int32_t v, int32_t h) {
  if (row < 0 || row >= rows || column < 0 || column >= columns) return;
  std::vector<int32_t>& grid = first ? gridA : gridB;
  // With 4 columns, row 1 and column 2 give 2 * (1 * 4 + 2) = 12, so v is word 12 and h word 13.
  const std::size_t at = 2 * (static_cast<std::size_t>(row) * columns + column);
  // The counts and the vectors are separate members, so the vector's own size is checked too.
  if (at + 1 >= grid.size()) return;
  grid[at] = v;
  grid[at + 1] = h;
}

// A point outside the grid answers 0, which a caller cannot tell from a stored 0.
int32_t griwarstr::GetPointV(bool first, int32_t row, int32_t column) const {
  if (row < 0 || row >= rows || column < 0 || column >= columns) return 0;
  const std::vector<int32_t>& grid = first ? gridA : gridB;
  const std::size_t at = 2 * (static_cast<std::size_t>(row) * columns + column);
  return at + 1 < grid.size() ? grid[at] : 0;
}

int32_t griwarstr::GetPointH(bool first, int32_t row, int32_t column) const {
  if (row < 0 || row >= rows || column < 0 || column >= columns) return 0;
  const std::vector<int32_t>& grid = first ? gridA : gridB;
  const std::size_t at = 2 * (static_cast<std::size_t>(row) * columns + column);
  return at + 1 < grid.size() ? grid[at + 1] : 0;
}

// Bounds, mode and copies keep their values; whoever refills the grids calls ComputeBounds again.
void griwarstr::deallocateGrid() {
  gridA = {};
  gridB = {};
  selection.dea();
  workBuffers[0] = {};
  workBuffers[1] = {};
  workCount = 0;
  rows = 0;
  columns = 0;
}

// Drops the last column when the first grid has the same point there in every row. Only gridA is
// tested, but both grids lose the column so that their shapes stay equal. At least two columns are
// required, so one remains, and a call removes one column at most.
void griwarstr::CheckGrid() {
  if (columns < 2 || rows < 1 || !HasGrids()) return;
  const int last = columns - 1;
  const int32_t v = GetPointV(true, 0, last);
  const int32_t h = GetPointH(true, 0, last);
  for (int r = 1; r < rows; ++r) {
    if (GetPointV(true, r, last) != v || GetPointH(true, r, last) != h) return;
  }
  // Degenerate last column: every row ends in one point.
  const int narrower = columns - 1;
  // The points are repacked because a row's start depends on the column count: row 1 starts at
  // word 6 with 3 columns, but at word 4 with 2.
  std::vector<int32_t> a(2 * static_cast<std::size_t>(rows) * narrower);
  std::vector<int32_t> b(a.size());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < narrower; ++c) {
      const std::size_t to = 2 * (static_cast<std::size_t>(r) * narrower + c);
      const std::size_t from = 2 * (static_cast<std::size_t>(r) * columns + c);
      a[to] = gridA[from];
      a[to + 1] = gridA[from + 1];
      b[to] = gridB[from];
      b[to + 1] = gridB[from + 1];
    }
  }
  gridA = std::move(a);
  gridB = std::move(b);
  // Changed only after the copying, as the source index above needs the old count.
  columns = narrower;
}

// The bounds of both grids are interleaved: grid 1 has its least h at 1, greatest h at 3, least v
// at 5 and greatest v at 7.
void griwarstr::ComputeBounds(int grid) {
  if (grid != 0 && grid != 1) return;
  const std::vector<int32_t>& points = grid == 0 ? gridA : gridB;
  int32_t hMin = INT32_MAX, hMax = INT32_MIN, vMin = INT32_MAX, vMax = INT32_MIN;
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    vMin = std::min(vMin, points[i]);
    vMax = std::max(vMax, points[i]);
    hMin = std::min(hMin, points[i + 1]);
    hMax = std::max(hMax, points[i + 1]);
  }
  // Without points the start values would remain, a rectangle turned inside out, so zeros are
  // stored instead.
  if (points.empty()) hMin = hMax = vMin = vMax = 0;
  bounds[grid] = hMin;
  bounds[2 + grid] = hMax;
  bounds[4 + grid] = vMin;
  bounds[6 + grid] = vMax;
}

// ---- Queries --------------------------------------------------------------------

namespace {

griwarstr* Record(const jobstr* job) { return job ? job->gridWarp : nullptr; }

// One flag for each point, all cleared. It must run after the last change of rows or columns.
void ResetSelection(griwarstr& record) {
  record.selection.alloc(record.HasGrids() ? record.rows * record.columns : 0);
}

// The rectangle of some points of a grid: those `take` answers true for.
template <class Take>
void Include(const griwarstr& record, bool first, Take take, QorSys::tn_rectangle<int>& rect) {
  // Only widens `rect`, so the caller seeds it with INT_MAX and INT_MIN. This lets two calls
  // gather both grids in one rectangle.
  for (int r = 0; r < record.rows; ++r) {
    for (int c = 0; c < record.columns; ++c) {
      if (!take(r, c)) continue;
      const int v = record.GetPointV(first, r, c);
      const int h = record.GetPointH(first, r, c);
      rect.top = std::min(rect.top, v);
      rect.bottom = std::max(rect.bottom, v);
      rect.left = std::min(rect.left, h);
      rect.right = std::max(rect.right, h);
    }
  }
}

}  // namespace

// The pointers lead into the record's own vectors and are valid only until the grids are
// reallocated or dropped. Each output may be null.
void gridwarpgetdata(const jobstr* job, int** first, int** second, int* columns, int* rows) {
  griwarstr* record = Record(job);
  int* a = record && record->HasGrids() ? record->gridA.data() : nullptr;
  int* b = record && record->HasGrids() ? record->gridB.data() : nullptr;
  // With both switches at their initial 0 the second grid comes first; reversegrid 1 with
  // sleeverMode 0 puts gridA first.
  const bool bFirst = reversegrid == sleeverMode;
  if (first) *first = bFirst ? b : a;
  if (second) *second = bFirst ? a : b;
  if (columns) *columns = record && record->HasGrids() ? record->columns : 0;
  if (rows) *rows = record && record->HasGrids() ? record->rows : 0;
}

void griwarbor(const jobstr* job, QorSys::tn_rectangle<int>& rect) {
  const griwarstr* record = Record(job);
  if (!record || !record->HasGrids()) {
    rect = {};
    return;
  }
  rect = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  // A nonzero reversegrid with sleeverMode 0 measures gridA; other settings measure gridB.
  const bool first = reversegrid != 0 && sleeverMode == 0;
  Include(
      *record, first, [](int, int) { return true; }, rect);
}

bool gridavail(const jobstr* job) {
  const griwarstr* record = Record(job);
  return record && record->HasGrids();
}

int CalculateGridWarpRectangle(const jobstr* job, QorSys::tn_rectangle<int>& rect) {
  const griwarstr* record = Record(job);
  // On this path `rect` is left as the caller passed it, so the result has to be checked.
  if (!record || !record->HasGrids() || record->gridA.empty()) return 0;
  rect = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  const int lastRow = record->rows - 1;
  const int lastColumn = record->columns - 1;
  // Only the outer points count: of a 4 by 5 grid that is 14 of 20, in each of the two grids.
  const auto boundary = [&](int r, int c) {
    return r == 0 || r == lastRow || c == 0 || c == lastColumn;
  };
  Include(*record, true, boundary, rect);
  Include(*record, false, boundary, rect);
  return 1;
}

void setgridbounds(jobstr* job, const unsigned long& grid) {
  if (griwarstr* record = Record(job)) record->ComputeBounds(static_cast<int>(grid));
}

void unselectall(jobstr* job) {
  if (griwarstr* record = Record(job)) record->selection.deselectall();
}

void towarpoint(jobstr* job) {
  if (griwarstr* record = Record(job)) ResetSelection(*record);
}

// ---- Job-file blocks ------------------------------------------------------------

namespace {

// The bytes left in the block being read.
long BytesLeft(const QorSys::fil* file) {
  // The nearer of the read limit and the file's end counts; a position already past it gives 0.
  const long limit = std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file));
  return std::max(0L, limit - QorSys::filpos(file));
}

// Reads a grid block: block 38 (`current`) or 30. A count that does not fit
// the block leaves the job without grids.
void ReadGridBlock(QorSys::fil* file, jobstr* job, bool current) {
  griwarstr* record = Record(job);
  if (!record) return;
  record->deallocateGrid();
  // Columns come before rows in the block, while AllocateGrid takes rows first.
  const int32_t columns = QorSys::filrea32sub(file);
  const int32_t rows = QorSys::filrea32sub(file);
  if (columns <= 0 || rows <= 0) return;
  if (int64_t{columns} * rows > kMaximumGridPoints) return;
  // A point takes four 32-bit values, 16 bytes, and block 30 has 16 more bytes in each row: 4
  // columns make 64 bytes in block 38 and 80 in block 30.
  const int64_t rowBytes = int64_t{columns} * 16 + (current ? 0 : 16);
  // Tested before allocating, so a count larger than the block takes no memory.
  if (rowBytes * rows > BytesLeft(file)) return;
  // Block 38 holds relative points, to which the job's ruler origin is added; those of block 30
  // are taken as they stand.
  const int originV = current ? rulv(job) : 0;
  const int originH = current ? rulh(job) : 0;
  if (!record->AllocateGrid(rows, columns, 0, 0)) return;
  const auto add = [](int32_t value, int origin) {
    // Summed in 64 bits and clamped, as a stored value near the int32 limit would overflow.
    const int64_t sum = int64_t{value} + origin;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int32_t av = QorSys::filrea32sub(file);
      const int32_t ah = QorSys::filrea32sub(file);
      const int32_t bv = QorSys::filrea32sub(file);
      const int32_t bh = QorSys::filrea32sub(file);
      record->SetPoint(true, r, c, add(av, originV), add(ah, originH));
      record->SetPoint(false, r, c, add(bv, originV), add(bh, originH));
    }
    if (!current) {
      // The extra values are read and dropped, or the next row would start 16 bytes early.
      for (int skip = 0; skip < 4; ++skip) QorSys::filrea32sub(file);
    }
  }
  record->copies = 1;
  // This may remove a column, so it precedes the bounds and the selection: 3 rows cut from 4 to 3
  // columns need 9 flags, not 12.
  if (current) record->CheckGrid();
  record->ComputeBounds(0);
  record->ComputeBounds(1);
  ResetSelection(*record);
}

class GridBlockReader : public TivaneReadBlockCallBack {
 public:
  explicit GridBlockReader(bool current) : mCurrent(current) {}
  void Read(QorSys::fil* file, jobstr* job, TivaneCore::ObjectFileIDMap*, int) override {
    ReadGridBlock(file, job, mCurrent);
  }

 private:
  bool mCurrent;
};

class GridBlockSaver : public TivaneSaveBlockCallBack {
 public:
  // A record without grids is saved too, as two zeros, which the reader takes as no grids.
  bool HasData(jobstr* job) override { return Record(job) != nullptr; }
  void Save(QorSys::fil* file, jobstr* job, TivaneCore::ObjectFileIDMap*, int) override {
    const griwarstr* record = Record(job);
    if (!record || !record->HasGrids() || record->gridA.empty()) {
      QorSys::filwri32sub(file, 0);
      QorSys::filwri32sub(file, 0);
      return;
    }
    const int64_t top = bortop(job);
    const int64_t left = borlef(job);
    const auto relative = [](int32_t value, int64_t origin) {
      return static_cast<int32_t>(std::clamp<int64_t>(value - origin, INT32_MIN, INT32_MAX));
    };
    QorSys::filwri32sub(file, record->columns);
    QorSys::filwri32sub(file, record->rows);
    for (int r = 0; r < record->rows; ++r) {
      for (int c = 0; c < record->columns; ++c) {
        QorSys::filwri32sub(file, relative(record->GetPointV(true, r, c), top));
        QorSys::filwri32sub(file, relative(record->GetPointH(true, r, c), left));
        QorSys::filwri32sub(file, relative(record->GetPointV(false, r, c), top));
        QorSys::filwri32sub(file, relative(record->GetPointH(false, r, c), left));
      }
    }
    QorSys::filwri32sub(file, record->mode);
  }
};

void OnJobEvent(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  if (!job) return;
  switch (event.GetID()) {
    case kJobEventCreated:
    case kJobEventCreatedFromJob:
      // A record already present is deleted first, so that a repeated event does not leak it.
      delete job->gridWarp;
      job->gridWarp = new GridWarp();
      break;
    case kJobEventClosing:
      delete job->gridWarp;
      // Cleared so that later queries find no record instead of a deleted one.
      job->gridWarp = nullptr;
      break;
    case kJobEventActivated:
      if (job->gridWarp) {
        job->gridWarp->ComputeBounds(0);
        job->gridWarp->ComputeBounds(1);
      }
      break;
    case kJobEventReverted:
      if (job->gridWarp) job->gridWarp->mode = 2;
      break;
    default:
      break;
  }
}

}  // namespace

void warini() {
  // Registering again replaces: the handler is never there twice.
  static QorGen::EventHandlerId handler = 0;
  if (handler != 0) QorGen::RemoveEventHandler(handler);
  // Registration takes the addresses of these objects, so they are static and outlive the call.
  static GridBlockReader older(false);
  static GridBlockReader current(true);
  static GridBlockSaver saver;
  registerTivaneBlockReader(30, &older);
  registerTivaneBlockReader(38, &current);
  // Only block 38 is written, so grids read from block 30 are saved in the newer form.
  registerTivaneBlockSaver(38, &saver);
  handler = QorGen::AddEventHandler(&OnJobEvent);
}
