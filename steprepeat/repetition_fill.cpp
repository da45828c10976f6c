/*
 * Fills a rectangle of a job with the copies of a picture, or of a list of pictures, that fit in
 * it. fillit wraps a single picture in a one-slot list and passes it to fillitWithPictures, where
 * FitFill works out counts, offsets and limits before WalkFill visits the positions. For each
 * position a handler finds the turn and the clip box and adds a painted path to a group, which in
 * the end carries a crefil creator. The global reppics hands the host's list to that creator, and
 * the counts of the last fill stay behind for GetFillCounts.
 */
#include <steprepeat/repetition_fill.h>

#include <steprepeat/quarter_turns.h>
#include "steprepeat/step_repeat_messages_p.h"

#include <kernel/creator/repetition_creators.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/marks.h>
#include <kernel/edit/texts.h>
#include <kernel/edit/transform.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/placed_job_files.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <appcore/transform_path.h>
#include <genlib/message.h>
#include <genlib/units.h>
#include <objectdb/list.h>
#include <objectdb/matrix.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/filref.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// The host's picture list on its way to the next creator. fillitWithPictures takes it over and
// clears it, while fillit sets it aside for the length of its call.
FillPics* reppics = nullptr;

namespace {

// Rows and columns as laid out rather than as drawn, so blanks and skipped cells still count. They
// are zeroed once a new creator exists; a fill refused earlier leaves the previous numbers in
// place.
int gFillRows = 0;
int gFillColumns = 0;

// A line never holds more positions than its count and the wrapped extras;
// the cap also ends a walk whose gaps would let it run backwards.
constexpr int64_t kFillLineSlack = 2;
// No fill fits more lines than this in either direction, nor more copies in
// all: beyond them a fill would run for hours and exhaust memory.
constexpr int kFillMaxLines = 1 << 20;
constexpr int64_t kFillMaxCopies = 1000000;

// Distance between the lines of a round pattern, where each line sits in the hollows of the one
// before: half the square root of 3 times the step, so 100 gives 87.
int64_t PackedStep(int64_t step) {
  return static_cast<int64_t>(std::llround(std::sqrt(3.0) * static_cast<double>(step) * 0.5));
}

// The index is the number of cells already laid, so a group of 3 ends at 3, 6 and so on. A group
// of 0 or less never ends.
bool GroupEnds(int index, int group) { return group >= 1 && index % group == 0; }

// Reduces a shift by whole steps: a negative one into [0, step), then with
// wrapping a positive one into (-step, 0].
int64_t WrapShift(int64_t shift, int64_t step, bool lower, bool wrap) {
  // With a step of 100, a shift of -30 becomes 70 through lower, and -30 again if wrap is set too;
  // 250 with wrap alone becomes -50, and exactly 100 becomes 0. The early return also keeps the
  // divisions below from a step of 0.
  if (step <= 0) return shift;
  if (lower && shift < 0) shift = ((shift % step) + step) % step;
  if (wrap && shift > 0) shift -= step * ((shift + step - 1) / step);
  return shift;
}

// Positions are computed in 64 bits and have to pass this test before they are narrowed for the
// kernel calls.
bool FitsInt(int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

}  // namespace

namespace StepRepeat {

// With room from 0 to 1000, cells of 200 and a step of 250, the used height grows through 200, 450
// and 700 to 950; 1200 is too much, so there are 4 rows, centred by starting at 25. Returns false
// for steps that are not positive and for too many copies. Room for no copy at all still returns
// true, with a count of 0.
bool FitFill(const FullSRParameters& p, int64_t cellV, int64_t cellH, int64_t vFrom, int64_t vTo,
             int64_t hFrom, int64_t hTo, FillLayout& layout) {
  layout = FillLayout{};
  if (p.stepV <= 0 || p.stepH <= 0) return false;
  layout.cellV = cellV;
  layout.cellH = cellH;
  layout.rowStep = p.staggerPattern == 3 ? PackedStep(p.stepV) : p.stepV;
  layout.columnStep = p.staggerPattern == 4 ? PackedStep(p.stepH) : p.stepH;
  if (layout.rowStep <= 0 || layout.columnStep <= 0) return false;
  // The sign of a custom offset is dropped, since these values measure the room a stagger takes;
  // WalkFill applies the direction itself.
  layout.offV = std::llabs(p.staggerHalfStep ? layout.rowStep / 2 : int64_t{p.staggerOffset});
  layout.offH = std::llabs(p.staggerHalfStep ? layout.columnStep / 2 : int64_t{p.staggerOffset});
  const bool full = p.staggerFull != 0;

  const int64_t roomV = vTo - vFrom, roomH = hTo - hFrom;
  // Overlapping cells are counted by their step. In pattern 3 the packed step is smaller than the
  // cell even without overlap, so there the first row counts as a full cell, less a negative gap:
  // a cell of 200 without gap counts 200, not the packed 173.
  int64_t usedV = p.staggerPattern == 3 ? cellV + std::min(p.gapV, 0)
                                        : std::min(layout.rowStep, cellV);
  int64_t usedH = 0;
  int rows = usedV <= roomV ? 1 : 0;
  while (rows > 0 && rows < kFillMaxLines) {
    const int64_t next =
        usedV + layout.rowStep + (GroupEnds(rows, p.groupRows) ? p.groupGapV : 0);
    if (next > roomV) break;
    usedV = next;
    ++rows;
    // Full lines in pattern 1 move sideways, so their shift is taken from the width before the
    // columns are counted. With an offset of 50, five rows take 200 when progressive and 50
    // otherwise.
    if (p.staggerPattern == 1 && full && (p.staggerProgressive || rows == 2)) usedH += layout.offH;
  }

  usedH += p.staggerPattern == 4 ? cellH + std::min(p.gapH, 0)
                                 : std::min(layout.columnStep, cellH);
  int columns = usedH <= roomH ? 1 : 0;
  while (columns > 0 && columns < kFillMaxLines) {
    const int64_t next =
        usedH + layout.columnStep + (GroupEnds(columns, p.groupColumns) ? p.groupGapH : 0);
    if (next > roomH) break;
    usedH = next;
    ++columns;
    if (p.staggerPattern == 2 && full && (p.staggerProgressive || columns == 2)) {
      usedV += layout.offV;
      // The rows were counted before this stagger was known, so a new column can cost rows, down
      // to one. Lowering rows first makes GroupEnds ask about the same index as when the row was
      // added, so exactly that step and group gap come off again.
      while (usedV > roomV && rows > 1) {
        --rows;
        usedV -= layout.rowStep + (GroupEnds(rows, p.groupRows) ? p.groupGapV : 0);
      }
    }
  }
  // Multiplied in 64 bits, as two counts near the line cap would overflow an int.
  if (int64_t{rows} * columns > kFillMaxCopies) return false;
  layout.rows = rows;
  layout.columns = columns;
  layout.usedV = usedV;
  layout.usedH = usedH;

  layout.toV = vTo;
  layout.toH = hTo;
  layout.firstV = (vFrom + vTo - usedV) / 2;
  layout.firstH = (hFrom + hTo - usedH) / 2;
  layout.endV = layout.firstV + usedV;
  layout.endH = layout.firstH + usedH;
  // A negative bleed does not narrow these limits. They are taken before firstV and firstH move
  // below, and so keep to the fitted area.
  const int64_t widen = p.bleed >= 0 ? p.bleed : 0;
  layout.limitTop = layout.firstV - widen;
  layout.limitBottom = layout.endV + widen;
  layout.limitLeft = layout.firstH - widen;
  layout.limitRight = layout.endH + widen;

  // Half the overlap when the step is smaller than the cell: a cell of 200 at a step of 180 gives
  // 10.
  layout.cV = layout.rowStep < cellV ? (cellV - layout.rowStep) / 2 : 0;
  layout.cH = layout.columnStep < cellH ? (cellH - layout.columnStep) / 2 : 0;
  if (p.staggerPattern == 3 && p.gapV >= 0) layout.firstV += layout.cV;
  if (p.staggerPattern == 4 && p.gapH >= 0) layout.firstH += layout.cH;

  // The whole travel of staggered full lines: an offset of 30 over four rows makes 90 when
  // progressive, else 30.
  if (p.staggerPattern == 1 && full)
    layout.extent = p.staggerProgressive ? layout.offH * (rows - 1) : rows > 1 ? layout.offH : 0;
  else if (p.staggerPattern == 2 && full)
    layout.extent =
        p.staggerProgressive ? layout.offV * (columns - 1) : columns > 1 ? layout.offV : 0;
  return true;
}

// Goes by rows for patterns 0, 1 and 3 and by columns for 2 and 4; the locals below describe both
// cases as along and across the line. Each position takes one slot from pictures, and a null slot
// is still passed to the handler and counted. Returns the number of positions visited, including
// one at which the handler returned false.
int64_t WalkFill(const FullSRParameters& p, const FillLayout& layout, FillPics& pictures,
                 const std::function<bool(const FillPosition&, const FillPic*)>& handle) {
  const int pattern = p.staggerPattern;
  const bool rowWise = pattern != 2 && pattern != 4;
  const bool full = p.staggerFull != 0, wrap = p.staggerWrap != 0;
  const int lines = rowWise ? layout.rows : layout.columns;
  const int along = rowWise ? layout.columns : layout.rows;
  const int64_t lineStep = rowWise ? layout.rowStep : layout.columnStep;
  const int64_t posStep = rowWise ? layout.columnStep : layout.rowStep;
  const int groupLines = rowWise ? p.groupRows : p.groupColumns;
  const int64_t groupGapLines = rowWise ? p.groupGapV : p.groupGapH;
  const int groupAlong = rowWise ? p.groupColumns : p.groupRows;
  const int64_t groupGapAlong = rowWise ? p.groupGapH : p.groupGapV;
  const int64_t cellAlong = rowWise ? layout.cellH : layout.cellV;
  const int64_t cellAcross = rowWise ? layout.cellV : layout.cellH;
  const int64_t alongStart = rowWise ? layout.firstH : layout.firstV;
  const int64_t alongEnd = rowWise ? layout.endH : layout.endV;
  const int64_t acrossTo = rowWise ? layout.toV : layout.toH;
  const int stairPattern = rowWise ? 1 : 2;
  const int roundPattern = rowWise ? 3 : 4;
  const int64_t a = pattern == 3 || pattern == 4 || p.staggerHalfStep
                        ? (rowWise ? p.stepH : p.stepV) / 2
                        : p.staggerOffset;
  const int64_t extent = layout.extent;
  // A negative custom offset moves the first line by the stagger extent.
  int64_t firstMove = 0;
  if (!p.staggerHalfStep && p.staggerOffset < 0 && pattern > 0)
    firstMove = wrap ? WrapShift(extent, posStep, false, true) : extent;

  if (lines <= 0 || along <= 0) return 0;
  const int64_t product = int64_t{layout.rows} * layout.columns;
  int64_t labels = product;
  // Shifted lines count one position less here. Four rows of five make 20 - 2 = 18 labels, or 20 -
  // 3 = 17 when progressive, where only the first row counts as unshifted.
  if (pattern > 0 && !full && (p.staggerHalfStep || p.staggerOffset != 0)) {
    const int64_t across = rowWise ? layout.rows : layout.columns;
    labels = p.staggerProgressive ? product - across + 1 : product - across / 2;
  }
  pictures.maximumLabels(static_cast<int>(std::min<int64_t>(labels, INT_MAX)));
  pictures.maximumLines(lines);

  int64_t visited = 0;
  int64_t across = rowWise ? layout.firstV : layout.firstH;
  int64_t shift = 0;
  bool alternate = false;
  std::vector<int64_t> positions;
  for (int line = 0;; ++line) {
    int64_t n = along;
    const bool shifted = alternate || shift != 0;
    if ((pattern == 1 || pattern == 2) && full) {
      if (wrap) n += (shift != 0 ? 1 : 0) + (shift + posStep != extent ? 1 : 0);
    } else if (pattern > 0 && shifted) {
      // Five cells at a step of 100 run from 0 to 500. Shifted by 50 without wrapping, four fit,
      // at 50 to 350; with wrapping the shift becomes -50 and six start at -50 to 450. A line of
      // one position without wrapping comes to 0 and stays empty.
      n += wrap ? 1 : -1;
    }
    pictures.nextLine(static_cast<int>(n));
    positions.clear();
    if (n > 0) {
      int64_t position = alongStart + shift + (line == 0 ? firstMove : 0);
      const int64_t cap = std::max<int64_t>(n, along) + kFillLineSlack;
      // Positions are gathered before any is handled, because lastAlong depends on where the line
      // ends.
      for (int64_t k = 1;; ++k) {
        positions.push_back(position);
        const int64_t next =
            position + posStep + (GroupEnds(static_cast<int>(k), groupAlong) ? groupGapAlong : 0);
        // Full lines without wrapping end by count, since FitFill has already reserved the room
        // for their shift.
        if (pattern <= 2 && full && !wrap) {
          if (k >= along) break;
        } else {
          if (next >= alongEnd) break;
          // Without wrapping the next cell has to fit whole, or by its step if cells overlap; a
          // wrapped line may start a cell that runs over the edge.
          if ((pattern == 0 || !wrap) && alongEnd < next + std::min(cellAlong, posStep)) break;
        }
        if (k >= cap) break;
        position = next;
      }
    }
    for (size_t k = 0; k < positions.size(); ++k) {
      const FillPic* slot = pictures.getNextPicture();
      FillPosition here;
      const bool firstAlong = k == 0, lastAlong = k + 1 == positions.size();
      const bool firstLine = line == 0, lastLine = line + 1 == lines;
      if (rowWise) {
        here = {line, static_cast<int>(k), across, positions[k], firstLine, lastLine, firstAlong,
                lastAlong};
      } else {
        here = {static_cast<int>(k), line, positions[k], across, firstAlong, lastAlong, firstLine,
                lastLine};
      }
      ++visited;
      if (!handle(here, slot)) return visited;
    }
    // The end of the line: the shift of the next one.
    if (pattern == 3 || pattern == 4 || ((pattern == 1 || pattern == 2) && !p.staggerProgressive))
      alternate = !alternate;
    // Progressive lines in patterns 1 and 2 add the offset each time, as in 0, 50, 100, while the
    // other staggered ones alternate between two shifts.
    if (pattern == stairPattern && p.staggerProgressive)
      shift = a + shift;
    else if (pattern == 0 || p.staggerHalfStep || p.staggerOffset >= 0)
      shift = alternate ? a : 0;
    else
      shift = extent + (alternate ? a : 0);
    shift = WrapShift(shift, posStep, !full || wrap, wrap);
    if (line + 1 >= lines) break;
    across += lineStep + (GroupEnds(line + 1, groupLines) ? groupGapLines : 0);
    // The walk can end before the line count is reached. Across the lines it is measured against
    // the end of the whole area, not against the fitted end used along a line.
    if (across >= acrossTo) break;
    if ((pattern == 0 || !wrap) && acrossTo < across + std::min(cellAcross, lineStep)) break;
    if (wrap && pattern == roundPattern && acrossTo < across + lineStep) break;
  }
  return visited;
}

// Works in quarter turns. Two half turns of one pair cancel: with turnRows and turnColumns, row 1,
// column 1 keeps its turn while row 1, column 0 is turned over. The last line brings 3 + 2 back to
// 1 and negative rotations into 0 to 3.
int FillRotation(const FullSRParameters& p, const FillPic& slot, int row, int column) {
  const bool oddRow = row & 1, oddColumn = column & 1;
  int rotation = slot.rotation;
  if ((slot.flag1 && oddRow) != (slot.flag2 && oddColumn)) rotation += 2;
  if ((p.turnRows && oddRow) != (p.turnColumns && oddColumn)) rotation += 2;
  return ((rotation % 4) + 4) % 4;
}

FillClip FillClipBox(const FullSRParameters& p, const FillLayout& layout,
                     const FillPosition& position) {
  FillClip clip;
  const auto side = [&](int64_t start, int64_t cell, int64_t step, int index, int group,
                        int64_t groupGap, int64_t& low, int64_t& high) {
    // Overlapping cells are cut to one step each, so within a group each clip ends where the next
    // begins.
    if (step < cell) {
      low = start;
      high = start + step;
      return;
    }
    // Neighbours share the gap: cells of 200 at a step of 220 leave 20, so a bleed of 15 is held
    // to 10 on either side while 5 is kept whole. A negative bleed wins the minimum and pulls the
    // edge inside the cell.
    const int64_t base = step - cell;
    const int64_t before = base + (groupGap >= 0 && GroupEnds(index, group) ? groupGap : 0);
    const int64_t after = base + (GroupEnds(index + 1, group) ? groupGap : 0);
    low = start - std::min<int64_t>(before / 2, p.bleed);
    high = start + cell + std::min<int64_t>(groupGap >= 0 ? after / 2 : after, p.bleed);
  };
  side(position.v, layout.cellV, layout.rowStep, position.row, p.groupRows, p.groupGapV, clip.top,
       clip.bottom);
  side(position.h, layout.cellH, layout.columnStep, position.column, p.groupColumns, p.groupGapH,
       clip.left, clip.right);
  if (p.bleed >= 0) {
    // An outer edge gets the bleed on top of what the gap allowed. In the case of 15 above it
    // first reaches 25 out, and the limits below bring it back to 15 unless noAreaClip is set.
    if (position.firstRow) clip.top -= layout.cV + p.bleed;
    if (position.lastRow) clip.bottom += layout.cV + p.bleed;
    if (position.firstColumn) clip.left -= layout.cH + p.bleed;
    if (position.lastColumn) clip.right += layout.cH + p.bleed;
  } else if (p.staggerPattern == 3) {
    if (position.firstRow) clip.top += layout.cV;
    if (position.lastRow) clip.bottom -= layout.cV;
  } else if (p.staggerPattern == 4) {
    if (position.firstColumn) clip.left += layout.cH;
    if (position.lastColumn) clip.right -= layout.cH;
  }
  if (!p.noAreaClip) {
    clip.top = std::max(clip.top, layout.limitTop);
    clip.bottom = std::min(clip.bottom, layout.limitBottom);
    clip.left = std::max(clip.left, layout.limitLeft);
    clip.right = std::min(clip.right, layout.limitRight);
  }
  return clip;
}

}  // namespace StepRepeat

namespace {

// The info text of a picture: file name, 0x1E, width x height in the
// display unit, and 0x1E and the slot's name when it has one.
std::string FillInfoText(const jobstr* job, const FillPic& slot) {
  const auto length = [](int64_t distance) {
    std::string text = QorGen::distostr(static_cast<double>(distance));
    const size_t plus = text.find('+');
    text = plus == std::string::npos ? text.substr(text.find_first_not_of(' ')) : text.substr(plus + 1);
    return text + " " + QorGen::numunistr();
  };
  const int64_t sizeV = int64_t{slot.pictureRect.bottom} - slot.pictureRect.top;
  const int64_t sizeH = int64_t{slot.pictureRect.right} - slot.pictureRect.left;
  std::string text = picnam(job, slot.picture);
  text += '\x1E';
  text += length(sizeH) + " x " + length(sizeV);
  if (!slot.name.empty()) text += '\x1E' + slot.name;
  return text;
}

// Works on a copy of the text settings, because some are forced to 1 and the parameters serve all
// copies of the fill. If the text cannot be begun or ended, the fill goes on without it.
void AddFillInfo(jobstr* job, QorDB::Sequence* group, const FullSRParameters& p,
                 const FillPic& slot, int centreV, int centreH) {
  int32_t settings[50];
  std::copy(p.textSettings, p.textSettings + 50, settings);
  settings[0] = settings[6] = settings[8] = 1;
  QorDB::mattyp identity;
  QorDB::matone(identity);
  if (texbeg(nullptr, identity, centreV, centreH, 0, 0) != 0) return;
  texadd(settings, FillInfoText(job, slot).c_str());
  if (QorDB::Object* text = texend(job)) QorDB::addontop(group, text);
}

// A placed job file's own clipping path, placed where the placed paint
// puts the picture: the picture's origin goes to the paint's origin and the
// quarter turn of `rotation` turns it as it turns the picture. Null for other
// pictures and for a job file without clipping path.
QorDB::Object* OwnClippingPath(jobstr* job, int picture, int paint, int rotation) {
  // Has to run after pairot, because the paint's matrix supplies the target origin. Job pictures
  // are numbered from kJobPictureBase, which is taken off to address the placed file.
  if (picture <= 0 || !picisart(picture)) return nullptr;
  const QorDB::Object* own = artgetClippingPath(job, picture - kJobPictureBase);
  const paityp* placed = paipoi(job, static_cast<uint16_t>(paint));
  if (!own || !placed) return nullptr;
  double a = 1, b = 0, c = 0, d = 1;
  switch (rotation) {
    case 1: a = 0, b = 1, c = -1, d = 0; break;
    case 2: a = -1, b = 0, c = 0, d = -1; break;
    case 3: a = 0, b = -1, c = 1, d = 0; break;
    default: break;
  }
  int originV = 0, originH = 0;
  picorigin(job, picture, &originV, &originH);
  return TivaneCore::TransformGroup(own, originV, originH, placed->mat[0], placed->mat[1], a, b, c,
                                    d);
}

// A distortion of -100 would scale by (100 - 100) / 100 = 0, and anything lower would mirror the
// group.
bool MatrixFinite(const FullSRParameters& p) {
  return std::isfinite(p.m11) && std::isfinite(p.m12) && std::isfinite(p.m21) &&
         std::isfinite(p.m22) && std::isfinite(p.distortionV) && std::isfinite(p.distortionH) &&
         p.distortionV > -100 && p.distortionH > -100;
}

}  // namespace

// Takes over pictures in either case: the list goes to the creator, or is deleted here when the
// creator cannot be allocated. Parameters are copied one by one, so a new one that the creator
// should keep needs its own line.
crefil* newCrefil(jobstr* job, const QorSys::filref& file, FillPics* pictures,
                  const FullSRParameters& p) {
  crefil* creator = new (std::nothrow) crefil(job);
  if (!creator) {
    delete pictures;
    return nullptr;
  }
  crefil::Values& v = creator->values;
  v.A = p.rows;
  v.B = p.columns;
  v.vSize = p.areaV;
  v.hSize = p.areaH;
  v.box = p.boxKind;
  v.C = p.marginV;
  v.D = p.marginH;
  v.E = p.stepV;
  v.F = p.stepH;
  v.G = p.rotation;
  v.H = p.groupGapV;
  v.I = p.groupGapH;
  v.J = p.groupRows;
  v.K = p.groupColumns;
  v.L = p.gapV;
  v.M = p.gapH;
  v.N = p.staggerWrap;
  v.O = p.staggerPattern;
  v.P = p.staggerProgressive;
  v.Q = p.staggerFull;
  v.R = p.noAreaClip;
  v.S = p.staggerOffset;
  v.T = p.staggerHalfStep;
  v.U = p.fillArea;
  v.V = p.bleedFromFile;
  v.W = p.turnRows;
  v.X = p.turnColumns;
  v.Y = p.bleed;
  v.Z1 = p.cutMarks;
  v.Z2 = p.pictureInfo;
  creator->SetFile(file);
  creator->SetPictures(pictures);
  return creator;
}

void GetFillCounts(int& columns, int& rows) {
  columns = gFillColumns;
  rows = gFillRows;
}

// Returns null when job or pictures is missing, the values are refused, a copy falls outside the
// workspace, or the creator or the transformed group cannot be made. The pictures argument is
// walked and stays with the caller; the creator gets the list in reppics instead.
QorDB::Object* fillitWithPictures(jobstr* job, const QorSys::filref& file, int vFrom, int vTo,
                                  int hFrom, int hTo, int picture, FillPics* pictures,
                                  const FullSRParameters& p) {
  if (!job || !pictures) return nullptr;
  int cellV = 0, cellH = 0;
  picsizrot(job, picture, p.boxKind, p.rotation, cellV, cellH);
  int64_t cellV64 = int64_t{cellV} + 2 * int64_t{p.marginV};
  int64_t cellH64 = int64_t{cellH} + 2 * int64_t{p.marginH};
  // A picture without size, or one used up by negative margins, falls back to the list's base
  // picture and then to the step.
  if (cellV64 <= 0) cellV64 = pictures->getBasePictureHeight();
  if (cellH64 <= 0) cellH64 = pictures->getBasePictureWidth();
  if (cellV64 <= 0) cellV64 = p.stepV;
  if (cellH64 <= 0) cellH64 = p.stepH;

  int separation = 0;
  // A display position below 1 names no separation.
  if (p.singleSeparation > 0) separation = sepsoruse(job, p.singleSeparation - 1, false) + 1;

  StepRepeat::FillLayout layout;
  if (!MatrixFinite(p) ||
      !StepRepeat::FitFill(p, cellV64, cellH64, vFrom, vTo, hFrom, hTo, layout)) {
    StepRepeat::ShowInvalidValues();
    return nullptr;
  }

  // The creator takes the host's list (null for a plain repeat); from here
  // on it owns it, so the caller's pointer no longer does.
  FillPics* hostList = reppics;
  // Cleared only after the values have passed, so a refused fill leaves the list with the host.
  reppics = nullptr;
  crefil* creator = newCrefil(job, file, hostList, p);
  if (!creator) return nullptr;
  std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
  gFillRows = gFillColumns = 0;

  if (separation == 0) separation = paintGetSeparationForPlacedPicture(job, picture, p.separation != 0);
  const int borderTop = bortop(job), borderLeft = borlef(job);
  bool outside = false;
  StepRepeat::WalkFill(p, layout, *pictures, [&](const StepRepeat::FillPosition& at,
                                                 const FillPic* slot) {
    if (!slot) return true;  // a blank
    const int rotation = StepRepeat::FillRotation(p, *slot, at.row, at.column);
    StepRepeat::FillClip clip;
    if (p.bleedFromFile) {
      int top = 0, bottom = 0, left = 0, right = 0;
      picboxrot(job, picture, rotation, top, bottom, left, right);
      const IntRect& own = slot->clipRect;
      const int64_t ownV = int64_t{own.bottom} - own.top, ownH = int64_t{own.right} - own.left;
      const int64_t height = std::max<int64_t>(bottom, own.bottom) - std::min<int64_t>(top, own.top);
      const int64_t width = std::max<int64_t>(right, own.right) - std::min<int64_t>(left, own.left);
      // Centres the slot's own box on the step, then moves it back by half the gap. A box of 240
      // at a step of 220 with a gap of 20 starts at -10 - 10 = -20, the bleed around a cell of
      // 200. The bleed value and the layout's limits play no part in this branch.
      clip.top = at.v + (layout.rowStep - ownV) / 2;
      clip.left = at.h + (layout.columnStep - ownH) / 2;
      if (p.gapV / 2 >= 1 && p.staggerPattern != 3) clip.top -= p.gapV / 2;
      if (p.gapH / 2 >= 1 && p.staggerPattern != 4) clip.left -= p.gapH / 2;
      clip.bottom = clip.top + height;
      clip.right = clip.left + width;
    } else {
      clip = StepRepeat::FillClipBox(p, layout, at);
    }
    // A strongly negative bleed can turn the clip inside out; such a cell is left out and the walk
    // goes on.
    if (clip.top > clip.bottom || clip.left > clip.right) return true;
    if (!FitsInt(clip.top) || !FitsInt(clip.bottom) || !FitsInt(clip.left) ||
        !FitsInt(clip.right) ||
        !QorDB::areBoundsLegal(static_cast<int>(clip.top), static_cast<int>(clip.left),
                               static_cast<int>(clip.bottom), static_cast<int>(clip.right))) {
      // Returning false ends the walk, and outside tells this apart from a walk that ran to its
      // end.
      outside = true;
      return false;
    }
    // Cut marks for the cell (the step where the step is smaller), within
    // the fitted area.
    if (p.cutMarks) {
      const int64_t markV = at.v + layout.cV, markH = at.h + layout.cH;
      const int64_t sizeV = std::min(layout.cellV, layout.rowStep);
      const int64_t sizeH = std::min(layout.cellH, layout.columnStep);
      if (FitsInt(markV) && FitsInt(markH) && FitsInt(sizeV) && FitsInt(sizeH) &&
          FitsInt(layout.limitTop) && FitsInt(layout.limitBottom) && FitsInt(layout.limitLeft) &&
          FitsInt(layout.limitRight)) {
        if (QorDB::Sequence* marks = cutMark(
                job, static_cast<int>(layout.limitTop), static_cast<int>(layout.limitBottom),
                static_cast<int>(layout.limitLeft), static_cast<int>(layout.limitRight),
                static_cast<int>(markV), static_cast<int>(markH), static_cast<int>(sizeV),
                static_cast<int>(sizeH))) {
          QorDB::addontop(group.get(), marks);
        }
      }
    }
    QorDB::Path* path = patbox(job, static_cast<int>(clip.top), static_cast<int>(clip.bottom),
                               static_cast<int>(clip.left), static_cast<int>(clip.right));
    if (!path) return true;
    const int64_t boxV = int64_t{slot->pictureRect.bottom} - slot->pictureRect.top;
    const int64_t boxH = int64_t{slot->pictureRect.right} - slot->pictureRect.left;
    // Alignment 1 centres the slot's box in the cell, 2 puts it at the far end and other values at
    // the start: a box of 160 in a cell of 200 moves by 20, 40 or 0.
    const int alignV = pictures->getVerticalAlignment();
    const int alignH = pictures->getHorizontalAlignment();
    int64_t posV = alignV == 1 ? at.v + (layout.cellV - boxV) / 2
                   : alignV == 2 ? at.v + layout.cellV - boxV
                                 : at.v;
    int64_t posH = alignH == 1 ? at.h + (layout.cellH - boxH) / 2
                   : alignH == 2 ? at.h + layout.cellH - boxH
                                 : at.h;
    int originV = 0, originH = 0;
    picorigin(job, slot->picture, &originV, &originH);
    posV += originV + layout.cV - borderTop;
    posH += originH + layout.cH - borderLeft;
    if (!FitsInt(posV) || !FitsInt(posH)) {
      // The path is not in the group yet, so it has to be removed by hand.
      QorDB::objrem(path);
      outside = true;
      return false;
    }
    const int paint = pairot(job, slot->picture, p.boxKind, rotation, static_cast<int>(posV),
                             static_cast<int>(posH), separation, p.marginV, p.marginH);
    QorDB::Object* clipped = path;
    if (p.useClippingPath != 0) {
      // The box path is dropped only when a clipping path was found; otherwise it stays as the
      // clip.
      if (QorDB::Object* own = OwnClippingPath(job, slot->picture, paint, rotation)) {
        QorDB::objrem(path);
        clipped = own;
      }
    }
    clipped->setPaint(static_cast<uint16_t>(paint));
    QorDB::addontop(group.get(), clipped);
    if (p.pictureInfo)
      AddFillInfo(job, group.get(), p, *slot, static_cast<int>((clip.top + clip.bottom) / 2),
                  static_cast<int>((clip.left + clip.right) / 2));
    return true;
  });
  if (outside) {
    QorGen::ShowInfoMessage(
        TivaneCore::GetLocalizedUni16String("SR/REPETITION FALLS OUTSIDE WORKSPACE"), 3, 1);
    // The creator is not attached to an object yet, so it is deleted explicitly here and after a
    // failed grolintra.
    creator->Delete();
    return nullptr;
  }
  gFillRows = layout.rows;
  gFillColumns = layout.columns;

  // Distortion is a percentage on top of full size, so 5 gives 1.05. The vertical factor goes to
  // m11 and m21, the horizontal one to m12 and m22.
  const double sV = (100.0 + p.distortionV) / 100.0, sH = (100.0 + p.distortionH) / 100.0;
  const double a = p.m11 * sV, b = p.m12 * sH, c = p.m21 * sV, d = p.m22 * sH;
  QorDB::Object* result =
      grolintra(job, group.get(), vFrom, hFrom, 0, 0, a, b, c, d, true, false);
  if (!result) {
    creator->Delete();
    return nullptr;
  }
  // Records the same corner and matrix that grolintra applied, so the two calls must be changed
  // together.
  result->setCreatorTransformation(vFrom, hFrom, a, b, c, d);
  QorDB::setObjectCreator(result, creator);
  return result;
}

QorDB::Object* fillit(jobstr* job, const QorSys::filref& file, int vFrom, int vTo, int hFrom,
                      int hTo, int picture, const FullSRParameters& p) {
  int top = 0, bottom = 0, left = 0, right = 0;
  picboxdefault(job, picture, p.boxKind, 1.0, &top, &bottom, &left, &right);
  int fullTop = 0, fullBottom = 0, fullLeft = 0, fullRight = 0;
  picbox(job, picture, 1.0, &fullTop, &fullBottom, &fullLeft, &fullRight);
  // An odd quarter turn swaps the sides, so a box 300 high and 200 wide becomes 200 high and 300
  // wide.
  if (p.rotation & 1) {
    std::swap(top, left);
    std::swap(bottom, right);
    std::swap(fullTop, fullLeft);
    std::swap(fullBottom, fullRight);
  }
  int originV = 0, originH = 0;
  picorigin(job, picture, &originV, &originH);
  IntRect box;
  box.top = originV;
  box.left = originH;
  box.bottom = static_cast<int>(int64_t{originV} + bottom - top);
  box.right = static_cast<int>(int64_t{originH} + right - left);
  IntRect full;
  full.top = fullTop;
  full.bottom = fullBottom;
  full.left = fullLeft;
  full.right = fullRight;
  FillPics single(picture, p.rotation, false, false, box, full, p.boxKind);
  // A plain repeat: the creator gets no picture list.
  FillPics* hostList = reppics;
  // Otherwise the creator would take over a host list that does not belong to this repeat. The
  // pointer is put back afterwards even when the fill fails.
  reppics = nullptr;
  QorDB::Object* group = fillitWithPictures(job, file, vFrom, vTo, hFrom, hTo, picture, &single, p);
  reppics = hostList;
  return group;
}
