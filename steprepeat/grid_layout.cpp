/*
 * Lays files out in a grid of equal cells. The cells come from a tab or comma separated layout
 * file, read by GridFieldReader and ReadGridLayout, or are numbered by GenerateCells and matched
 * to a list of names. MakeGridLayout takes the cell size from its parameters or has ProbeCellSize
 * measure the first file, settles rows, columns and area, and then places cell by cell through
 * GridPictures. GridSRParameters carries the state between these steps, and its cells are cleared
 * on every way out of MakeGridLayout. The caller's locator decides where a name is found and
 * whether a missing file ends the layout.
 */
#include <steprepeat/grid_layout.h>

#include <steprepeat/quarter_turns.h>
#include <steprepeat/repetition_generator.h>
#include "steprepeat/repeat_placement_p.h"
#include "steprepeat/step_repeat_messages_p.h"

#include <kernel/creator/repetition_creators.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/marks.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/picture/picture_types.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/file_spec.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kGridHistoryId = 21;
// A field holds at most this many characters; a longer one goes on as the
// next field.
constexpr size_t kGridFieldLimit = 257;

bool GridFitsInt(int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

// Reads the fields of a grid layout file: tab or comma between fields, CR or
// LF (or both) end a line, other control characters are dropped.
class GridFieldReader {
 public:
  // The reader borrows the file: it starts at the current position and never closes it.
  explicit GridFieldReader(QorSys::fil* file) : mFile(file) {}

  enum class End { kField, kLine, kFile };

  // The next field and what ended it.
  End Next(std::string& field) {
    field.clear();
    for (;;) {
      int c = Get();
      // The last field may arrive together with kFile: for "a,b" without a line end, b comes back
      // filled. Callers must use the field before they act on the end.
      if (c < 0) return End::kFile;
      if (c == '\t' || c == ',') return End::kField;
      if (c == '\r' || c == '\n') {
        // CR LF is one line end.
        if (c == '\r' && Peek() == '\n') Get();
        return End::kLine;
      }
      // Bytes from 0x80 up pass, as the text stays in the platform's encoding until ReadGridLayout
      // converts it.
      if (c < 0x20 || c == 0x7F) continue;
      field.push_back(static_cast<char>(c));
      if (field.size() == kGridFieldLimit) return End::kField;
    }
  }

  // Skips line ends; false at the end of the file.
  bool SkipEmptyLines() {
    for (;;) {
      const int c = Peek();
      if (c < 0) return false;
      if (c != '\r' && c != '\n') return true;
      Get();
    }
  }

  // Drops the rest of the line.
  void SkipLine() {
    for (;;) {
      const int c = Get();
      if (c < 0) return;
      if (c == '\r' || c == '\n') {
        if (c == '\r' && Peek() == '\n') Get();
        return;
      }
    }
  }

 private:
  int Peek() {
    // The two positions are equal before the first read as well as at the end of a block, so both
    // cases fill the buffer here.
    if (mPos == mCount && !Fill()) return -1;
    return mBuffer[mPos];
  }
  int Get() {
    const int c = Peek();
    if (c >= 0) ++mPos;
    return c;
  }
  // The next block of the file, bounded by what is left of it.
  bool Fill() {
    const long left = filgeteof(mFile) - filpos(mFile);
    if (left <= 0) return false;
    const long count = std::min<long>(left, sizeof(mBuffer));
    // A failed read looks like the end of the file to the callers. The positions change only after
    // a good read.
    if (QorSys::filrea(mFile, mBuffer, count) != 0) return false;
    mPos = 0;
    mCount = static_cast<size_t>(count);
    return true;
  }

  QorSys::fil* mFile;
  unsigned char mBuffer[16384] = {};
  size_t mPos = 0;
  size_t mCount = 0;
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The file a cell's name stands for: the name, or for a numbered cell the
// entry its number picks from the list (the list repeats).
std::string GridCellFile(const GridSRParameters& grid, const std::string& name) {
  if (grid.namesAreFiles != 0 || grid.fileNames.empty()) return name;
  // With three names in the list, "05" picks (5 - 1) % 3 = 1, the second one. Text that is not
  // wholly a number, is below 1 or overflows is used as a name itself.
  long long number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (error != std::errc() || end != name.data() + name.size() || number < 1) return name;
  return grid
      .fileNames[static_cast<size_t>((number - 1) % static_cast<long long>(grid.fileNames.size()))];
}

// Opens the located file of a name: 0, or the file layer's code.
int OpenGridFile(GridFileLocator& locator, const std::string& name, QorSys::fil& handle) {
  QorSys::FileSpec file;
  locator.LocateFile(name, file);
  return QorSys::openFile(&handle, nullptr, file);
}

// The file's own error message after a failed placement, else the generic
// one.
void ShowPlacementError(const QorSys::fil& handle, const std::string& name) {
  // The message is read from the handle, so both callers pass it before closing it.
  std::string text = QorSys::GetFileErrorMessage(&handle);
  if (text.empty())
    text = StepRepeat::FormatWithName(
        TivaneCore::GetLocalizedUTF8String("SR/COULD NOT FIND OR OPEN FILE"), name);
  QorGen::message(3, 0, text.c_str());
}

// The pictures the cells of one layout placed, by located file: a file
// repeated over the grid is opened and placed once (placing it again would
// give the same picture), while the locator is still asked for every cell.
class GridPictures {
 public:
  // The picture of a cell's file; -1 when the file cannot be opened (the
  // caller asks the locator whether to stop), -2 when it cannot be placed
  // (its message shown).
  int Place(jobstr* job, GridFileLocator& locator, const std::string& name) {
    QorSys::FileSpec file;
    locator.LocateFile(name, file);
    // Keyed by the located path, so two names that lead to one file share a picture. The numbers
    // belong to the job they were placed in, so one object must serve a single job.
    const std::string key = file.GetPath().native();
    if (const auto found = mPlaced.find(key); found != mPlaced.end()) return found->second;
    QorSys::fil handle;
    if (QorSys::openFile(&handle, nullptr, file) != 0) return -1;
    const int picture = picget(job, &handle, false, 0, -1, false);
    if (picture < 0) {
      ShowPlacementError(handle, name);
      return -2;
    }
    handle.Close();
    mPlaced.emplace(key, picture);
    return picture;
  }

 private:
  std::map<std::string, int> mPlaced;
};

// Reads the grid file named again into the cells. 1 when it was read or
// could not be opened (the cells stay as they are), 0 when reading failed.
int ReadNamedGridFile(const QorSys::FileSpec& gridFile, GridSRParameters& grid) {
  QorSys::fil handle;
  if (QorSys::openFile(&handle, nullptr, gridFile) != 0) return 1;
  const int read = ReadGridLayout(&handle, grid, true);
  handle.Close();
  return read;
}

// The cells of a generated grid, numbered from 1.
void GenerateCells(GridSRParameters& grid, int rotation) {
  grid.ClearCells();
  // Names have at least two digits, or three from 100 cells on: 12 cells give 01 to 12, 120 give
  // 001 to 120. The count is cut to one less than the slots, the same number a layout file may
  // fill.
  const int64_t total = int64_t{grid.rows} * grid.columns;
  const int digits = total >= 100 ? 3 : 2;
  const int64_t count = std::min<int64_t>(total, kRepetitionSlots - 1);
  for (int i = 0; i < count; ++i) {
    repdeftyp& cell = grid.cells[i];
    char name[32];
    std::snprintf(name, sizeof name, "%0*d", digits, i + 1);
    cell.name = name;
    const StepRepeat::GridPosition at = StepRepeat::GeneratedCellPosition(
        i, grid.rows, grid.columns, grid.rowsFirst != 0, grid.snake != 0, grid.reverse);
    cell.values[RepetitionField::kRotation] = rotation;
    cell.values[RepetitionField::kV] = at.row;
    cell.values[RepetitionField::kH] = at.column;
    cell.values[RepetitionField::kRows] = 1;
    cell.values[RepetitionField::kColumns] = 1;
  }
  grid.cellCount = static_cast<int>(count);
}

struct GridJob {
  jobstr* job = nullptr;
  bool created = false;
};

// A failed layout: a job made for it goes (except without a user, where the
// caller keeps what it asked for), the cells are cleared.
int FailGridLayout(GridJob& target, GridSRParameters& grid) {
  if (target.created && artque == 0) {
    AbortNewJob(target.job, true);
    jobClose(target.job);
    target.job = nullptr;
  }
  grid.ClearCells();
  return 1;
}

// Step 2: the cell size from the first file. False when the layout ends
// because the grid file could not be read.
bool ProbeCellSize(jobstr* job, GridSRParameters& grid, const QorSys::FileSpec& gridFile,
                   GridFileLocator& locator) {
  // A true result does not mean that a size was found: MakeGridLayout tests the size again
  // afterwards.
  const bool withGridFile = !gridFile.IsEmpty();
  if (withGridFile) {
    QorSys::fil handle;
    if (QorSys::openFile(&handle, nullptr, gridFile) == 0) {
      // Read before the probe is chosen, since the first cell's name and rotation may come from
      // this file.
      const int read = ReadGridLayout(&handle, grid, true);
      handle.Close();
      if (read == 0) return false;
    }
  }
  std::string probe;
  if (grid.namesAreFiles != 0) {
    if (grid.cellCount > 0) probe = grid.cells[0].name;
  } else if (!grid.fileNames.empty()) {
    probe = grid.fileNames.front();
  }
  bool opened = false;
  if (!probe.empty()) {
    QorSys::fil handle;
    if (const int code = OpenGridFile(locator, probe, handle); code != 0) {
      std::string text = StepRepeat::FormatWithName(
          TivaneCore::GetLocalizedUTF8String("SR/COULD NOT FIND OR OPEN FILE"), probe);
      // A file that is there but was refused (no right to read it, no
      // descriptor left) says why.
      if (code != QorSys::kFilErrNotFound && code != QorSys::kFilErrFolderNotFound) {
        text += ": " + QorSys::GetFileErrorReason(code);
      }
      QorGen::message(3, 0, text.c_str());
      return true;
    }
    opened = true;
    const int picture = picget(job, &handle, false, 0, -1, false);
    if (picture < 0) {
      ShowPlacementError(handle, probe);
      grid.cellV = grid.cellH = 0;
    } else {
      // An odd quarter turn swaps height and width, so the size is taken with the rotation of the
      // first cell. Both values are replaced, also when only one was 0.
      const int rotation = withGridFile && grid.cellCount > 0
                               ? grid.cells[0].values[RepetitionField::kRotation]
                               : StepRepeat::GridCellRotation(grid.baseRotation, 0);
      int sizeV = 0, sizeH = 0;
      picsizrot(job, picture, grid.boxKind, rotation, sizeV, sizeH);
      grid.cellV = sizeV;
      grid.cellH = sizeH;
    }
    handle.Close();
  }
  if ((opened || probe.empty()) && (grid.cellV == 0 || grid.cellH == 0)) {
    QorGen::message(3, 0,
                    StepRepeat::FormatWithName(
                        TivaneCore::GetLocalizedUTF8String("SR/CANNOT FIND JOB SIZE OF %s"), probe)
                        .c_str());
  }
  return true;
}

// The overhangs of a placed picture's full box around its box of the kind,
// turned: before-overhangs at most 0, after-overhangs at least the size.
struct GridCellBox {
  int64_t sizeV = 0, sizeH = 0;
  int64_t beforeV = 0, afterV = 0, beforeH = 0, afterH = 0;
};

GridCellBox CellBox(const jobstr* job, int picture, int box, int rotation) {
  int top = 0, bottom = 0, left = 0, right = 0;
  picboxrot(job, picture, box, rotation, top, bottom, left, right);
  int fullTop = 0, fullBottom = 0, fullLeft = 0, fullRight = 0;
  picboxrot(job, picture, rotation, fullTop, fullBottom, fullLeft, fullRight);
  GridCellBox cell;
  // Everything is counted from the box's top left corner. A box from 10 to 110 in a full box from
  // 4 to 118 has size 100, before -6 and after 108. A full box ending at 105 would give 95, which
  // is raised to 100.
  cell.sizeV = int64_t{bottom} - top;
  cell.sizeH = int64_t{right} - left;
  cell.beforeV = std::min<int64_t>(int64_t{fullTop} - top, 0);
  cell.afterV = std::max<int64_t>(int64_t{fullBottom} - top, cell.sizeV);
  cell.beforeH = std::min<int64_t>(int64_t{fullLeft} - left, 0);
  cell.afterH = std::max<int64_t>(int64_t{fullRight} - left, cell.sizeH);
  return cell;
}

}  // namespace

namespace StepRepeat {

void ShowInvalidValues() {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("SR/INVALID REPETITION VALUES"), 3,
                          1);
}

std::string FormatWithName(const std::string& format, const std::string& name) {
  // Only the first %s is replaced. A translation without one gets the name after a blank.
  const size_t at = format.find("%s");
  if (at == std::string::npos) return format.empty() ? name : format + " " + name;
  return format.substr(0, at) + name + format.substr(at + 2);
}

GridPosition GeneratedCellPosition(int index, int rows, int columns, bool rowsFirst, bool snake,
                                   unsigned reverse) {
  GridPosition at;
  if (rows <= 0 || columns <= 0 || index < 0) return at;
  const int across = rowsFirst ? columns : rows;
  const int line = index / across;
  int within = index % across;
  if (snake && (line & 1) != 0) within = across - 1 - within;
  at.row = rowsFirst ? line : within;
  at.column = rowsFirst ? within : line;
  if ((reverse & 1u) != 0) at.column = columns - 1 - at.column;
  if ((reverse & 2u) != 0) at.row = rows - 1 - at.row;
  return at;
}

int GridCellRotation(int baseRotation, char prefix) {
  int turns = 0;
  if (prefix == '+') turns = 1;
  if (prefix == '*') turns = 2;
  if (prefix == '-') turns = 3;
  // The result lies in 0 to 3 also for a negative base: -1 gives 3, and base 3 with a plus sign
  // gives 0. The sum is 64 bits wide so that a large base cannot overflow.
  return static_cast<int>(((int64_t{baseRotation} + turns) % 4 + 4) % 4);
}

}  // namespace StepRepeat

GridSRParameters::GridSRParameters() : mStorage(new repdeftyp[kRepetitionSlots]) {
  // cells is a plain view of the array that mStorage owns.
  cells = mStorage.get();
}

GridSRParameters::~GridSRParameters() = default;

void GridSRParameters::ClearCells() {
  // Every slot is reset, not just the counted ones; rows, columns and sizes stay.
  for (int i = 0; i < kRepetitionSlots; ++i) cells[i].reset();
  cellCount = 0;
}

GridFileLocator::~GridFileLocator() = default;

// Returns 0 for no file, a wrong header or a full list, and 1 otherwise, also for a file with
// nothing but the header, which leaves rows and columns 0. The old cell count is lost in each
// case.
int ReadGridLayout(QorSys::fil* file, GridSRParameters& grid, bool showErrors) {
  grid.cellCount = 0;
  if (!file) return 0;
  GridFieldReader reader(file);
  std::string field;
  GridFieldReader::End end = reader.Next(field);
  if (!EqualIgnoringCase(field, kGridLayoutHeader)) {
    if (showErrors)
      QorGen::ShowInfoMessage(
          TivaneCore::GetLocalizedUni16String("SR/NOT A VALID TIVANE GRID LAYOUT FILE"), 3, 0);
    return 0;
  }
  // Only a header ended by a separator has a rest of its line; after a line end this would drop
  // the first row.
  if (end == GridFieldReader::End::kField) reader.SkipLine();
  grid.ClearCells();
  grid.rows = 0;
  grid.columns = 0;
  if (end == GridFieldReader::End::kFile) return 1;
  int row = 0;
  // Blank lines make no row. A gap inside a line needs its separators, as an empty field still
  // takes a column.
  while (reader.SkipEmptyLines()) {
    int column = 0;
    for (;;) {
      end = reader.Next(field);
      // The slot exists because the count is tested right after it grows. For the same reason a
      // file that fills the last slot is refused, even if nothing follows.
      repdeftyp& cell = grid.cells[grid.cellCount];
      cell.reset();
      const char prefix = field.empty() ? 0 : field.front();
      const bool turned = prefix == '+' || prefix == '-' || prefix == '*';
      cell.values[RepetitionField::kRotation] =
          StepRepeat::GridCellRotation(grid.baseRotation, turned ? prefix : 0);
      // The sign is a turn and not part of the name: "+logo" gives one quarter turn more and the
      // name "logo".
      cell.name = QorSys::platformStringToUtf8(turned ? field.substr(1) : field);
      if (!cell.name.empty()) {
        cell.values[RepetitionField::kV] = row;
        cell.values[RepetitionField::kH] = column;
        cell.values[RepetitionField::kRows] = 1;
        cell.values[RepetitionField::kColumns] = 1;
      }
      ++grid.cellCount;
      ++column;
      grid.columns = std::max(grid.columns, column);
      grid.rows = row + 1;
      if (grid.cellCount >= kRepetitionSlots) {
        QorGen::message(3, 0, "S&R list full");
        return 0;
      }
      if (end != GridFieldReader::End::kField) break;
    }
    ++row;
    if (end == GridFieldReader::End::kFile) break;
  }
  return 1;
}

int MakeGridLayout(jobstr* job, GridSRParameters& grid, const QorSys::FileSpec& gridFile,
                   bool cutMarks, bool newJob, GridFileLocator& locator) {
  GridJob target{job, false};
  if (!job || newJob) {
    target.job = jobnew(true);
    target.created = target.job != nullptr;
    newJob = true;
  }
  if (!target.job) {
    grid.ClearCells();
    return 1;
  }
  job = target.job;
  const bool withGridFile = !gridFile.IsEmpty();

  // Numbered cells pick their files from the list: without one nothing can
  // be placed.
  if (grid.namesAreFiles == 0 && grid.fileNames.empty()) {
    StepRepeat::ShowInvalidValues();
    return FailGridLayout(target, grid);
  }
  if (grid.cellV < 0 || grid.cellH < 0) {
    StepRepeat::ShowInvalidValues();
    return FailGridLayout(target, grid);
  }
  if (grid.cellV == 0 || grid.cellH == 0) {
    if (!ProbeCellSize(job, grid, gridFile, locator)) return FailGridLayout(target, grid);
    if (grid.cellV <= 0 || grid.cellH <= 0) return FailGridLayout(target, grid);
  }
  if (!withGridFile) {
    // Whole cells only: an area of 1000 with cells of 300 gives 3 rows, and in a border of that
    // area offV below splits the 100 left over.
    if (grid.rows == 0 && grid.areaV > 0) grid.rows = grid.areaV / grid.cellV;
    if (grid.columns == 0 && grid.areaH > 0) grid.columns = grid.areaH / grid.cellH;
  }
  // With a cell size given, the layout file has not been read at this point, so rows and columns
  // must then come from the caller.
  if (grid.rows <= 0 || grid.columns <= 0) {
    StepRepeat::ShowInvalidValues();
    return FailGridLayout(target, grid);
  }

  const int rotation = StepRepeat::GridCellRotation(grid.baseRotation, 0);
  if (withGridFile) {
    if (ReadNamedGridFile(gridFile, grid) == 0) return FailGridLayout(target, grid);
  } else {
    GenerateCells(grid, rotation);
  }

  // The grid's extent, in 64 bits: a grid that does not fit the workspace's
  // integers is refused before anything is placed.
  const int64_t extentV = int64_t{grid.rows} * grid.cellV;
  const int64_t extentH = int64_t{grid.columns} * grid.cellH;
  // A given area wins even when the grid is larger; in a border of that area the offsets below are
  // then negative and the grid overhangs on both sides.
  const int64_t areaV = grid.areaV > 0 ? grid.areaV : extentV;
  const int64_t areaH = grid.areaH > 0 ? grid.areaH : extentH;
  if (!GridFitsInt(extentV) || !GridFitsInt(extentH) || !GridFitsInt(areaV) ||
      !GridFitsInt(areaH)) {
    StepRepeat::ShowInvalidValues();
    return FailGridLayout(target, grid);
  }
  grid.areaV = static_cast<int>(areaV);
  grid.areaH = static_cast<int>(areaH);

  // A stop inside the placing loop differs from the earlier failures: what was placed by then
  // stays, the job is kept, and only the result tells that the layout is incomplete.
  int result = 0;
  {
    TivaneLib::ProcessingMode scope(job, GetActionString("GENERATE"), kGridHistoryId, true);
    if (newJob || artque != 0) {
      borset(job, grid.areaV, grid.areaH);
      const std::string format = TivaneCore::GetLocalizedUTF8String("SR/GRID OF %s");
      setRepetitionFileNames(job, grid.cells, grid.cellCount,
                             format.empty() ? "%s" : format.c_str());
      if (artque == 0) {
        parupdnow(job);
        jobnewwin(job);
      }
    }
    // Read after borset so that they describe a newly set border. With artque 0 an existing job
    // keeps its own border, and the grid is centred in that.
    const int64_t top = bortop(job), bottom = borbot(job), left = borlef(job), right = borrit(job);
    const int64_t offV = (bottom - extentV - top) / 2;
    const int64_t offH = (right - extentH - left) / 2;
    if (newJob) StepRepeat::MakeRepetitionLayer(job);

    // The pointer owns the group until a layer takes it, so a group that stays empty or finds no
    // layer is freed.
    std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
    QorSys::Progress progress;
    GridPictures pictures;
    const int count = std::clamp(grid.cellCount, 0, kRepetitionSlots);
    for (int i = 0; i < count; ++i) {
      progress.set(static_cast<double>(i) * 100.0 / count);
      const repdeftyp& cell = grid.cells[i];
      if (cell.name.empty()) continue;
      const std::string name = GridCellFile(grid, cell.name);
      const int picture = pictures.Place(job, locator, name);
      // A file that does not open leaves its cell empty unless the locator wants to stop; one that
      // opens but cannot be placed ends the layout.
      if (picture == -1) {
        if (locator.StopOnMissingFile(name)) {
          result = 1;
          break;
        }
        continue;
      }
      if (picture < 0) {
        result = 1;
        break;
      }
      const int r = cell.values[RepetitionField::kRotation];
      GridCellBox box = CellBox(job, picture, grid.boxKind, r);
      const int64_t row = cell.values[RepetitionField::kV];
      const int64_t column = cell.values[RepetitionField::kH];
      // Counted from the border's corner: the path and the marks add top and left, while pairot
      // gets these values as they are.
      const int64_t posV = row * grid.cellV + offV;
      const int64_t posH = column * grid.cellH + offH;
      if (cutMarks) {
        // The band spans the whole grid plus this picture's overhang: bottom - offV - cellV is
        // where the last row starts. This stands before the clipping because that changes the box.
        const int64_t bandTop = top + offV + box.beforeV;
        const int64_t bandBottom = bottom - offV - grid.cellV + box.afterV;
        const int64_t bandLeft = left + offH + box.beforeH;
        const int64_t bandRight = right - offH - grid.cellH + box.afterH;
        const int64_t cornerV = top + posV, cornerH = left + posH;
        if (GridFitsInt(bandTop) && GridFitsInt(bandBottom) && GridFitsInt(bandLeft) &&
            GridFitsInt(bandRight) && GridFitsInt(cornerV) && GridFitsInt(cornerH) &&
            GridFitsInt(box.sizeV) && GridFitsInt(box.sizeH)) {
          if (QorDB::Sequence* marks =
                  cutMark(job, static_cast<int>(bandTop), static_cast<int>(bandBottom),
                          static_cast<int>(bandLeft), static_cast<int>(bandRight),
                          static_cast<int>(cornerV), static_cast<int>(cornerH),
                          static_cast<int>(box.sizeV), static_cast<int>(box.sizeH)))
            QorDB::addontop(group.get(), marks);
        }
      }
      // Neighbours share the space between them: a picture of 100 in cells of 120 may reach from
      // -10 to 110, and the next cell's path starts at 120 - 10 = 110. In cells of 90 the pictures
      // are cut to 5 to 95. The grid's outer edges keep their full overhang.
      if (grid.noNeighbourClip == 0) {
        if (row > 0) box.beforeV = std::max(box.beforeV, -(grid.cellV - box.sizeV) / 2);
        if (row < grid.rows - 1)
          box.afterV = std::min(box.afterV, box.sizeV + (grid.cellV - box.sizeV) / 2);
        if (column > 0) box.beforeH = std::max(box.beforeH, -(grid.cellH - box.sizeH) / 2);
        if (column < grid.columns - 1)
          box.afterH = std::min(box.afterH, box.sizeH + (grid.cellH - box.sizeH) / 2);
      }
      const int64_t pathTop = top + posV + box.beforeV, pathBottom = top + posV + box.afterV;
      const int64_t pathLeft = left + posH + box.beforeH, pathRight = left + posH + box.afterH;
      // The range tests come first, because the casts for areBoundsLegal would change a larger
      // value. Mind the argument order: it takes top, left, bottom, right, while patbox takes top,
      // bottom, left, right.
      if (!GridFitsInt(pathTop) || !GridFitsInt(pathBottom) || !GridFitsInt(pathLeft) ||
          !GridFitsInt(pathRight) || !GridFitsInt(posV) || !GridFitsInt(posH) ||
          !QorDB::areBoundsLegal(static_cast<int>(pathTop), static_cast<int>(pathLeft),
                                 static_cast<int>(pathBottom), static_cast<int>(pathRight))) {
        StepRepeat::ShowInvalidValues();
        result = 1;
        break;
      }
      QorDB::Path* path = patbox(job, static_cast<int>(pathTop), static_cast<int>(pathBottom),
                                 static_cast<int>(pathLeft), static_cast<int>(pathRight));
      if (!path) {
        result = 1;
        break;
      }
      const int separation = paintGetSeparationForPlacedPicture(job, picture, grid.separation != 0);
      // The path is the visible window of the cell; the picture is its paint, set at the cell's
      // position.
      const int paint = pairot(job, picture, grid.boxKind, r, static_cast<int>(posV),
                               static_cast<int>(posH), separation, 0, 0);
      path->setPaint(static_cast<uint16_t>(paint));
      QorDB::addontop(group.get(), path);
    }
    if (group->getCount() > 0) {
      if (!laycur(job)) StepRepeat::MakeRepetitionLayer(job);
      if (QorDB::Layer* layer = laycur(job)) QorDB::addontop(layer, group.release());
    }
    AddActionToHistoryList(job, kGridHistoryId);
  }
  grid.ClearCells();
  jobUpdateDatabase(job);
  return result;
}
