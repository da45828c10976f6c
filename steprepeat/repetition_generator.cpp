/*
 * Lays out repetition definitions in a job, each as a block of rows and columns of one picture.
 * Make first places the files and settles where each block goes, writing the picture number to
 * unsaved and the position to values; GeneratorLayout relies on both. That second step sets border
 * and job name where wanted, trims bleeds with LimitByNeighbours and adds a clipped path per cell
 * to one group under a TabularCreator. Definitions are handled in array order, since a block may
 * be positioned relative to those before it.
 */
#include <steprepeat/repetition_generator.h>

#include <steprepeat/quarter_turns.h>
#include "steprepeat/repeat_placement_p.h"

#include <kernel/creator/repetition_creators.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/marks.h>
#include <kernel/edit/selection.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>

#include <appcore/localization.h>
#include <objectdb/creator.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>

namespace {

constexpr int kGeneratorHistoryId = 21;
constexpr size_t kRepetitionNamesLimit = 250;

bool GeneratorFitsInt(int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

// Returned in 64 bits so that rows times columns, and the products with the steps, cannot overflow
// an int.
int64_t Rows(const repdeftyp& d) { return d.values[RepetitionField::kRows]; }
int64_t Columns(const repdeftyp& d) { return d.values[RepetitionField::kColumns]; }

// The cell and bleed offsets of a definition's picture, turned.
StepRepeat::RepetitionBlock DefinitionCell(const jobstr* job, const repdeftyp& d) {
  // Holds the picture number stored by Make, so a definition that Make skipped must not come here.
  const int picture = d.unsaved;
  const int rotation = d.values[RepetitionField::kRotation];
  StepRepeat::RepetitionBlock block;
  int sizeV = 0, sizeH = 0;
  picsizrot(job, picture, d.box, rotation, sizeV, sizeH);
  block.cellV = sizeV;
  block.cellH = sizeH;
  int fullTop = 0, fullBottom = 0, fullLeft = 0, fullRight = 0;
  picboxrot(job, picture, rotation, fullTop, fullBottom, fullLeft, fullRight);
  // The bleed is what the full box holds beyond the box of the definition's
  // kind inside the file's default box.
  int kindTop = 0, kindBottom = 0, kindLeft = 0, kindRight = 0;
  picboxrot(job, picture, d.box, rotation, kindTop, kindBottom, kindLeft, kindRight);
  // Both ends are measured from the start of the cell. A cell of 200 whose full box runs from -30
  // to 230 gets -30 and 230; a full box smaller than the cell gives 0 and 200, so these offsets
  // never cut into the cell.
  block.beforeV = std::min<int64_t>(int64_t{fullTop} - kindTop, 0);
  block.afterV = std::max<int64_t>(int64_t{fullBottom} - kindTop, block.cellV);
  block.beforeH = std::min<int64_t>(int64_t{fullLeft} - kindLeft, 0);
  block.afterH = std::max<int64_t>(int64_t{fullRight} - kindLeft, block.cellH);
  return block;
}

// Gives a block its share of a gap in proportion to the bleeds: with a gap of 20 and bleeds of 30
// and 20, the 30 shrinks to 12 and the 20 to 8. The division cuts towards zero, so the two shares
// never exceed the gap. A gap that holds both bleeds leaves them whole.
int64_t ScaleOverhang(int64_t overhang, int64_t gap, int64_t total) {
  if (total <= 0 || gap >= total) return overhang;
  return overhang * gap / total;
}


// The definitions are borrowed, and the indexes in placed refer to them. The count has already
// been clamped by Make.
struct GeneratorLayoutInput {
  repdeftyp* definitions;
  int count;
  bool newJob, keepBorder, ignoreNeighbours, singleSeparation, cutMarks;
};

// An inner edge between two copies of one block: at the cell's edge when
// they touch or overlap, halfway when their bleeds would meet, else at the
// bleed.
int64_t GeneratorInnerEdge(int64_t cellEdge, int64_t gap, int64_t bleeds, int64_t full,
                           int64_t direction) {
  // For a cell ending at 200, a gap of 20 and bleeds of 50 together, the lower edge comes to 210.
  // The next copy starts at 220, and its upper edge, with direction -1, comes to 210 as well.
  if (gap <= 0) return cellEdge;
  if (gap < bleeds) return cellEdge + direction * (gap / 2);
  return full;
}

// Steps 4 to 6 of a layout: the job's border and name, then one clipped copy
// per cell of every placed definition under a tabular creator.
int GeneratorLayout(jobstr* job, const GeneratorLayoutInput& in, const std::vector<int>& placed,
                    int64_t boxTop, int64_t boxBottom, int64_t boxLeft, int64_t boxRight) {
  // The positions in the definitions do not include these ruler offsets, so they are added to the
  // box, the clips, the pictures and the marks alike.
  const int rulerV = rulv(job), rulerH = rulh(job);
  if (in.newJob || !in.keepBorder) {
    // A box that does not fit an int leaves the border as it is, while the naming and the copies
    // still go ahead.
    if (GeneratorFitsInt(boxBottom - boxTop) && GeneratorFitsInt(boxRight - boxLeft) &&
        GeneratorFitsInt(boxTop + rulerV) && GeneratorFitsInt(boxBottom + rulerV) &&
        GeneratorFitsInt(boxLeft + rulerH) && GeneratorFitsInt(boxRight + rulerH)) {
      borset(job, static_cast<int>(boxBottom - boxTop), static_cast<int>(boxRight - boxLeft));
      QorSys::tn_rectangle<int> box;
      box.top = static_cast<int>(boxTop + rulerV);
      box.bottom = static_cast<int>(boxBottom + rulerV);
      box.left = static_cast<int>(boxLeft + rulerH);
      box.right = static_cast<int>(boxRight + rulerH);
      setbox(job, 0, box, true, true, true);
    }
    const std::string format = TivaneCore::GetLocalizedUTF8String("SR/S&R OF %s");
    setRepetitionFileNames(job, in.definitions, in.count, format.empty() ? "%s" : format.c_str());
    if (in.newJob) {
      parupdnow(job);
      jobnewwin(job);
    }
  }

  std::vector<StepRepeat::RepetitionBlock> blocks;
  for (int i : placed) {
    const repdeftyp& d = in.definitions[i];
    StepRepeat::RepetitionBlock block = DefinitionCell(job, d);
    const int64_t v = d.values[RepetitionField::kV], h = d.values[RepetitionField::kH];
    // A negative step lays the copies upwards or to the left, so the first cell need not be the
    // top one: from 100, three rows at -50 make the block start at 0.
    const int64_t lastV = v + (Rows(d) - 1) * d.values[RepetitionField::kStepV];
    const int64_t lastH = h + (Columns(d) - 1) * d.values[RepetitionField::kStepH];
    block.top = std::min(v, lastV);
    block.bottom = std::max(v, lastV) + block.cellV;
    block.left = std::min(h, lastH);
    block.right = std::max(h, lastH) + block.cellH;
    blocks.push_back(block);
  }

  const int firstBox = in.definitions[0].box;
  // Read after the border has been set above, since that can move these edges.
  const int borderTop = bortop(job), borderLeft = borlef(job);
  std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
  for (size_t b = 0; b < blocks.size(); ++b) {
    const repdeftyp& d = in.definitions[placed[b]];
    // The limits are worked out from the untouched blocks, so two neighbours split their gap by
    // the same total whichever comes first.
    const StepRepeat::RepetitionBlock block =
        in.ignoreNeighbours ? blocks[b] : StepRepeat::LimitByNeighbours(blocks, b);
    const int picture = d.unsaved;
    const int rotation = d.values[RepetitionField::kRotation];
    int firstTop = 0, firstBottom = 0, firstLeft = 0, firstRight = 0;
    // Paints use the box kind of the first definition, while cells are sized by each definition's
    // own. The difference between the two box starts goes into the position: with 0 for the first
    // and 20 for the own box, the picture moves by -20 and its own box begins at the cell.
    picboxrot(job, picture, firstBox, rotation, firstTop, firstBottom, firstLeft, firstRight);
    int ownTop = 0, ownBottom = 0, ownLeft = 0, ownRight = 0;
    picboxrot(job, picture, d.box, rotation, ownTop, ownBottom, ownLeft, ownRight);
    const int separation = paintGetSeparationForPlacedPicture(
        job, picture, artque != 0 ? in.singleSeparation : false);
    const int64_t stepV = d.values[RepetitionField::kStepV];
    const int64_t stepH = d.values[RepetitionField::kStepH];
    const int64_t gapV = stepV - block.cellV, gapH = stepH - block.cellH;
    // Adds the bleed below one copy to that above the next, the two that meet in an inner gap:
    // offsets of -30 and 230 at a cell of 200 make 60.
    const int64_t bleedsV = -block.beforeV + (block.afterV - block.cellV);
    const int64_t bleedsH = -block.beforeH + (block.afterH - block.cellH);
    for (int64_t j = 0; j < Rows(d); ++j) {
      for (int64_t k = 0; k < Columns(d); ++k) {
        const int64_t cv = d.values[RepetitionField::kV] + j * stepV;
        const int64_t ch = d.values[RepetitionField::kH] + k * stepH;
        int64_t top = cv + block.beforeV, bottom = cv + block.afterV;
        int64_t left = ch + block.beforeH, right = ch + block.afterH;
        // Only edges between copies of this block are handled here; its outer edges were already
        // limited against other blocks. Ignoring neighbours keeps the full bleeds, so clips may
        // overlap.
        if (!in.ignoreNeighbours) {
          if (j > 0) top = GeneratorInnerEdge(cv, gapV, bleedsV, top, -1);
          if (j + 1 < Rows(d)) bottom = GeneratorInnerEdge(cv + block.cellV, gapV, bleedsV, bottom, 1);
          if (k > 0) left = GeneratorInnerEdge(ch, gapH, bleedsH, left, -1);
          if (k + 1 < Columns(d)) right = GeneratorInnerEdge(ch + block.cellH, gapH, bleedsH, right, 1);
        }
        top += rulerV;
        bottom += rulerV;
        left += rulerH;
        right += rulerH;
        const int64_t posV = cv + (firstTop - ownTop) + rulerV - borderTop;
        const int64_t posH = ch + (firstLeft - ownLeft) + rulerH - borderLeft;
        // A copy out of range is skipped by itself, and the rest are still laid out.
        if (!GeneratorFitsInt(top) || !GeneratorFitsInt(bottom) || !GeneratorFitsInt(left) ||
            !GeneratorFitsInt(right) || !GeneratorFitsInt(posV) || !GeneratorFitsInt(posH) ||
            !QorDB::areBoundsLegal(static_cast<int>(top), static_cast<int>(left),
                                   static_cast<int>(bottom), static_cast<int>(right)))
          continue;
        QorDB::Path* path = patbox(job, static_cast<int>(top), static_cast<int>(bottom),
                                   static_cast<int>(left), static_cast<int>(right));
        if (!path) continue;
        const int paint = pairot(job, picture, firstBox, rotation, static_cast<int>(posV),
                                 static_cast<int>(posH), separation, 0, 0);
        path->setPaint(static_cast<uint16_t>(paint));
        QorDB::addontop(group.get(), path);
        // Cut marks from the border's four edges to the copy's corner.
        const int64_t cornerV = cv + rulerV, cornerH = ch + rulerH;
        if (in.cutMarks && GeneratorFitsInt(cornerV) && GeneratorFitsInt(cornerH) &&
            GeneratorFitsInt(block.cellV) && GeneratorFitsInt(block.cellH)) {
          if (QorDB::Sequence* marks =
                  cutMark(job, bortop(job), borbot(job), borlef(job), borrit(job),
                          static_cast<int>(cornerV), static_cast<int>(cornerH),
                          static_cast<int>(block.cellV), static_cast<int>(block.cellH))) {
            QorDB::addontop(group.get(), marks);
          }
        }
      }
    }
  }
  // The group passes to the layer through release. An empty group, or one for which no layer can
  // be had, is freed by its holder.
  if (group->getCount() > 0) {
    if (!laycur(job)) StepRepeat::MakeRepetitionLayer(job);
    if (QorDB::Layer* layer = laycur(job)) {
      QorDB::setObjectCreator(group.get(), new TabularCreator(job, in.definitions, in.count));
      QorDB::addontop(layer, group.release());
    }
  }
  AddActionToHistoryList(job, kGeneratorHistoryId);
  return 0;
}

}  // namespace

namespace StepRepeat {

// A repeat of the name just added is left out, so A, A, B, A gives A, B, A. Definitions without a
// name or without cells are passed over. A name that would bring the list to 250 characters or
// more is replaced by dots and ends it, so the list stays within 249 + 5 = 254.
std::string RepetitionFileNames(const repdeftyp* definitions, int count) {
  std::string list;
  std::string last;
  count = std::clamp(count, 0, kRepetitionSlots);
  for (int i = 0; definitions && i < count; ++i) {
    const repdeftyp& d = definitions[i];
    if (d.name.empty() || Rows(d) * Columns(d) == 0) continue;
    if (!list.empty() && d.name == last) continue;
    const size_t next = list.empty() ? d.name.size() : list.size() + 2 + d.name.size();
    if (next >= kRepetitionNamesLimit) {
      list += ", ...";
      break;
    }
    if (!list.empty()) list += ", ";
    list += d.name;
    last = d.name;
  }
  return list;
}

// Finds the nearest block on each of the four sides and cuts the bleed towards it to a share of
// the gap. A gap of -1 stands for no neighbour, and that side keeps its bleed. The result is a
// changed copy.
RepetitionBlock LimitByNeighbours(const std::vector<RepetitionBlock>& blocks, size_t index) {
  RepetitionBlock self = blocks[index];
  int64_t gapAbove = -1, totalAbove = 0, gapBelow = -1, totalBelow = 0;
  int64_t gapLeft = -1, totalLeft = 0, gapRight = -1, totalRight = 0;
  const auto consider = [](int64_t gap, int64_t total, int64_t& bestGap, int64_t& bestTotal) {
    if (bestGap < 0 || gap < bestGap) {
      bestGap = gap;
      bestTotal = total;
    }
  };
  for (size_t j = 0; j < blocks.size(); ++j) {
    if (j == index) continue;
    const RepetitionBlock& other = blocks[j];
    const bool overlapH = other.left < self.right && other.right > self.left;
    const bool overlapV = other.top < self.bottom && other.bottom > self.top;
    // A neighbour above has to overlap in width and may reach up to 2 units into this block, in
    // which case the gap counts as 0. The total adds the neighbour's downward bleed to this
    // block's upward one.
    if (overlapH && other.bottom <= self.top + 2)
      consider(std::max<int64_t>(self.top - other.bottom, 0),
               (other.afterV - other.cellV) - self.beforeV, gapAbove, totalAbove);
    if (overlapH && other.top >= self.bottom - 2)
      consider(std::max<int64_t>(other.top - self.bottom, 0),
               -other.beforeV + (self.afterV - self.cellV), gapBelow, totalBelow);
    if (overlapV && other.right <= self.left + 2)
      consider(std::max<int64_t>(self.left - other.right, 0),
               (other.afterH - other.cellH) - self.beforeH, gapLeft, totalLeft);
    if (overlapV && other.left >= self.right - 2)
      consider(std::max<int64_t>(other.left - self.right, 0),
               -other.beforeH + (self.afterH - self.cellH), gapRight, totalRight);
  }
  if (gapAbove >= 0) self.beforeV = ScaleOverhang(self.beforeV, gapAbove, totalAbove);
  // The after offsets include the cell, so only the part beyond it is scaled: 230 at a cell of
  // 200, with a gap of 20 for a total of 50, becomes 212.
  if (gapBelow >= 0)
    self.afterV = self.cellV + ScaleOverhang(self.afterV - self.cellV, gapBelow, totalBelow);
  if (gapLeft >= 0) self.beforeH = ScaleOverhang(self.beforeH, gapLeft, totalLeft);
  if (gapRight >= 0)
    self.afterH = self.cellH + ScaleOverhang(self.afterH - self.cellH, gapRight, totalRight);
  self.beforeV = std::min<int64_t>(self.beforeV, 0);
  self.beforeH = std::min<int64_t>(self.beforeH, 0);
  self.afterV = std::max(self.afterV, self.cellV);
  self.afterH = std::max(self.afterH, self.cellH);
  return self;
}

}  // namespace StepRepeat

// Keeps the pointer without copying the array, which therefore has to stay alive until Make is
// done; Make also writes into it.
RepetitionGenerator::RepetitionGenerator(repdeftyp* definitions, int count, bool newJob,
                                         bool keepBorder, bool ignoreNeighbours,
                                         bool placeTivaneInSingleSeparation)
    : mDefinitions(definitions),
      mCount(count),
      mNewJob(newJob),
      mKeepBorder(keepBorder),
      mIgnoreNeighbours(ignoreNeighbours),
      mPlaceTivaneInSingleSeparation(placeTivaneInSingleSeparation) {}

RepetitionGenerator::~RepetitionGenerator() = default;

// True ends the first pass at the missing file, though blocks placed before it are still laid out.
// False would skip just that definition.
bool RepetitionGenerator::StopOnMissingFile(const std::string&) { return true; }

// Returns 0 once the layout has run, and 1 when an argument is missing or nothing could be placed.
int RepetitionGenerator::Make(jobstr* job, bool cutMarks) {
  if (!job || !mDefinitions) return 1;
  const int count = std::clamp(mCount, 0, kRepetitionSlots);
  int result = 1;
  {
    // The surrounding braces end this scope before AbortNewJob can run.
    TivaneLib::ProcessingMode scope(job, GetActionString("GENERATE"), kGeneratorHistoryId, true);
    if (mNewJob) {
      StepRepeat::MakeRepetitionLayer(job);
    } else {
      scope.SetUndo(job, GetActionString("STEP & REPEAT"), kGeneratorHistoryId);
      DeselectAll(job);
    }

    // First pass: place the files and position the blocks.
    std::vector<int> placed;
    // The box starts inside out so that the first block sets all four edges; if none is placed, it
    // stays that way and fails the test after the loop.
    int64_t boxTop = std::numeric_limits<int64_t>::max(), boxLeft = boxTop;
    int64_t boxBottom = std::numeric_limits<int64_t>::min(), boxRight = boxBottom;
    int64_t bottomSoFar = 0, rightSoFar = 0, lastV = 0, lastH = 0;
    for (int i = 0; i < count; ++i) {
      repdeftyp& d = mDefinitions[i];
      if (d.name.empty() || Rows(d) * Columns(d) < 1) {
        d.unsaved = -1;
        continue;
      }
      QorSys::fil handle;
      // Opened just to see that it can be, and closed again before PlaceRepeatFile works from the
      // same file reference.
      if (QorSys::filope(&handle, nullptr, d.file) != 0) {
        if (artque != 0) {
          d.unsaved = -1;
          continue;
        }
        if (StopOnMissingFile(d.name)) break;
        d.unsaved = -1;
        continue;
      }
      handle.Close();
      d.unsaved = StepRepeat::PlaceRepeatFile(job, d.file, true);
      if (d.unsaved < 0) continue;
      const int mode = d.extra[RepetitionField::kMode];
      int64_t v = d.extra[RepetitionField::kGivenV], h = d.extra[RepetitionField::kGivenH];
      // Mode 1 puts a block below and mode 2 to the right; other modes take the given position as
      // it is. After a block at 0, 0 that is 500 high and 400 wide, a given 20 puts a mode 1 block
      // 520 down, or a mode 2 block 420 across.
      if (mode == 1) {
        v += bottomSoFar;
        h += lastH;
      } else if (mode == 2) {
        v += lastV;
        h += rightSoFar;
      }
      int sizeV = 0, sizeH = 0;
      picsizrot(job, d.unsaved, d.box, d.values[RepetitionField::kRotation], sizeV, sizeH);
      const int64_t lastRowV = v + (Rows(d) - 1) * d.values[RepetitionField::kStepV];
      const int64_t lastColumnH = h + (Columns(d) - 1) * d.values[RepetitionField::kStepH];
      const int64_t top = std::min(v, lastRowV), bottom = std::max(v, lastRowV) + sizeV;
      const int64_t left = std::min(h, lastColumnH), right = std::max(h, lastColumnH) + sizeH;
      // A block out of range is dropped before it touches the box or the running positions, so
      // later blocks are placed as if it were absent.
      if (!GeneratorFitsInt(top) || !GeneratorFitsInt(bottom) || !GeneratorFitsInt(left) ||
          !GeneratorFitsInt(right)) {
        d.unsaved = -1;
        continue;
      }
      // The settled position goes to values while the given one in extra stays untouched, so
      // another run starts from the same input.
      d.values[RepetitionField::kV] = static_cast<int32_t>(v);
      d.values[RepetitionField::kH] = static_cast<int32_t>(h);
      boxTop = std::min(boxTop, top);
      boxBottom = std::max(boxBottom, bottom);
      boxLeft = std::min(boxLeft, left);
      boxRight = std::max(boxRight, right);
      // Mode 1 blocks extend the current column and leave its start in lastV and lastH. If a block
      // 600 wide follows below one of 400, the next mode 2 block is measured from 600 across and
      // level with the first.
      if (mode == 1) {
        bottomSoFar = std::max(bottomSoFar, bottom);
        rightSoFar = std::max(rightSoFar, right);
      } else {
        lastV = v;
        lastH = h;
        bottomSoFar = bottom;
        rightSoFar = right;
      }
      placed.push_back(i);
    }
    if (placed.empty() || boxBottom <= boxTop || boxRight <= boxLeft) {
      scope.EnableUsedSeparationsUpdate(false);
    } else {
      GeneratorLayoutInput input{mDefinitions, count,  mNewJob,    mKeepBorder, mIgnoreNeighbours,
                                 mPlaceTivaneInSingleSeparation, cutMarks};
      result = GeneratorLayout(job, input, placed, boxTop, boxBottom, boxLeft, boxRight);
    }
  }
  // Only a new job is given up; an existing one stays open when nothing could be laid out.
  if (result == 1 && mNewJob) AbortNewJob(job, true);
  return result;
}

void setRepetitionFileNames(jobstr* job, const repdeftyp* definitions, int count,
                            const char* format) {
  if (!job) return;
  // The joined names go through the format, and a null format leaves them as they are.
  const std::string list = StepRepeat::RepetitionFileNames(definitions, count);
  char name[256] = {};
  FormatFileName(list.c_str(), name, format ? format : "%s");
  filnamset(job, name, true);
}
