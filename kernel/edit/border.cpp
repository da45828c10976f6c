// The border of a job (its current box): reading it, setting it from a size,
// from coordinates or from the artwork, undoing the last change, resizing it
// about an anchor, and fitting the selection onto a box.

#include <kernel/edit/boxes.h>

#include "kernel/edit/boxes_p.h"

#include <kernel/edit/edit_services.h>
#include <kernel/job/job_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>

#include <appcore/edit_history.h>
#include <appcore/localization.h>
#include <objectdb/list.h>
#include <syslib/debug.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace TivaneLib::Boxes {

namespace {

// Selection masks of the fit's transformation: selected objects on layers
// that are neither hidden nor locked nor deleted.
constexpr int kFitLayerMask = 0x8820000;

// A scale rounded down to a multiple of `step` percent; the scale stays as
// it is when that multiple is 0.
double QuantizeScale(double scale, int step) {
  // With step 40, a scale of 1.5 gives 150 / 40 = 3 and so 1.2, while 0.3 gives 30 / 40 = 0 and
  // stays 0.3, because a scale of 0 would collapse the selection. The division needs a step above
  // 0, which ComputeFitScale checks before calling.
  const int percent = QorSys::iround(scale * 100.0);  // clamped to the int range
  const int quantized = step * (percent / step);
  return quantized == 0 ? scale : quantized / 100.0;
}

}  // namespace

Centre CentreOf(const QorSys::tn_rectangle<int>& r) {
  // Halves of 64-bit sums fit 32 bits; division truncates toward zero.
  return Centre{static_cast<int32_t>((int64_t{r.top} + r.bottom) / 2),
                static_cast<int32_t>((int64_t{r.left} + r.right) / 2)};
}

// Works in a fixed order: raw ratios, one common scale if uniform, rounding down to the step, then
// the upper limit. A box 200 high and 300 wide over a selection of 100 by 100 gives 2.0 and 3.0.
// Uniform makes both 2.0, step 30 lowers them to 1.8, and a maximum of 150 percent ends at 1.5. A
// step or maximum of 0 or less switches that stage off.
FitScale ComputeFitScale(const QorSys::tn_rectangle<int>& box,
                         const QorSys::tn_rectangle<int>& selection, int step, int maxPercent,
                         bool uniform) {
  // The differences are taken in 64 bits because the edges of a rectangle can lie further apart
  // than an int can hold.
  const double boxHeight = static_cast<double>(int64_t{box.bottom} - box.top);
  const double boxWidth = static_cast<double>(int64_t{box.right} - box.left);
  const double selectionHeight = static_cast<double>(int64_t{selection.bottom} - selection.top);
  const double selectionWidth = static_cast<double>(int64_t{selection.right} - selection.left);
  const bool hasHeight = selectionHeight > 0;
  const bool hasWidth = selectionWidth > 0;

  FitScale scale;
  if (hasHeight) scale.vertical = boxHeight / selectionHeight;
  if (hasWidth) scale.horizontal = boxWidth / selectionWidth;
  if (uniform) {
    double both = 1.0;
    // The smaller ratio keeps the selection inside the box in both directions. A direction without
    // extent has no ratio of its own and must not take part, so a flat horizontal line is scaled
    // by its width alone.
    if (hasHeight && hasWidth) {
      both = std::min(scale.horizontal, scale.vertical);
    } else if (hasHeight) {
      both = scale.vertical;
    } else if (hasWidth) {
      both = scale.horizontal;
    }
    scale.vertical = scale.horizontal = both;
  }
  if (step > 0) {
    scale.vertical = QuantizeScale(scale.vertical, step);
    scale.horizontal = QuantizeScale(scale.horizontal, step);
  }
  // The limit comes last and wins over the step, so the result need not be a multiple of it: 1.7
  // with step 20 becomes 1.6, and a maximum of 150 percent then makes it 1.5.
  if (maxPercent > 0) {
    const double limit = maxPercent / 100.0;
    scale.vertical = std::min(scale.vertical, limit);
    scale.horizontal = std::min(scale.horizontal, limit);
  }
  return scale;
}

}  // namespace TivaneLib::Boxes

using namespace TivaneLib::Boxes;

// A job without border answers the centre of the job square.
int bortop(const jobstr* job) {
  const jobboxtyp* border = Border(job);
  return border ? border->current.top : kJobCentre;
}

int borlef(const jobstr* job) {
  const jobboxtyp* border = Border(job);
  return border ? border->current.left : kJobCentre;
}

int borbot(const jobstr* job) {
  const jobboxtyp* border = Border(job);
  return border ? border->current.bottom : kJobCentre;
}

int borrit(const jobstr* job) {
  const jobboxtyp* border = Border(job);
  return border ? border->current.right : kJobCentre;
}

// Without a border the rectangle keeps what the caller put in it, unlike the single-edge readers,
// which answer the centre.
void borrec(const jobstr* job, QorSys::tn_rectangle<int>& r) {
  if (const jobboxtyp* border = Border(job)) r = border->current;
}

// Centres the new size in the job square. An odd remainder goes to the bottom or right margin: in
// a square of 100, a height of 31 would run from 34 to 65. The previous rectangle is set to the
// new one, so a borundo straight afterwards changes nothing.
void borset(jobstr* job, int height, int width) {
  jobboxtyp* border = Border(job);
  if (!border) return;
  job->height = height;
  job->width = width;
  // Sizes come from job files too: any int32 must give a defined rectangle.
  const int64_t top = (int64_t{kJobSquare} - height) / 2;
  const int64_t left = (int64_t{kJobSquare} - width) / 2;
  border->current = {ClampToInt32(top), ClampToInt32(left), ClampToInt32(top + height),
                     ClampToInt32(left + width)};
  SetSizeParameters(job, *border);
  if (border == BoxAt(job, 0)) DispatchBorderChanged(job);
  border->previous = border->current;
  MarkModified(job);
  rulset(job, border->current.top, border->current.left);
  if (jobIsActive(job)) DispatchBorderChanged(job);
}

// Takes two vertical and two horizontal coordinates in either order and sorts each pair, so 50 and
// 20 become top 20 and bottom 50. The previous rectangle is left alone, so borundo returns to
// whatever an earlier call stored there.
void bormod(jobstr* job, int va, int vb, int ha, int hb) {
  jobboxtyp* border = Border(job);
  if (!border) return;
  border->current = {std::min(va, vb), std::min(ha, hb), std::max(va, vb), std::max(ha, hb)};
  SetSizeParameters(job, *border);
  if (jobIsActive(job)) DispatchBorderChanged(job);
}

// Stores the rectangle as given, without sorting its edges. The old border is saved only while the
// previous rectangle is still a point. Starting there from a border A, calls with B and then C
// leave C current and A previous, so borundo skips the steps between.
void bormod(jobstr* job, const QorSys::tn_rectangle<int>& r) {
  jobboxtyp* border = Border(job);
  if (!border) return;
  if (IsPoint(border->previous)) border->previous = border->current;
  border->current = r;
  SetSizeParameters(job, *border);
  if (jobIsActive(job)) DispatchBorderChanged(job);
}

// Sets the border to the measured extent of the artwork and makes that the previous rectangle too,
// so there is no step back. The border event is sent even when the job is not active.
void borfit(jobstr* job, bool markModified) {
  jobboxtyp* border = Border(job);
  if (!border) return;
  measureall(jobGetSpahan(job), border->current);
  SetSizeParameters(job, *border);
  border->previous = border->current;
  if (markModified) MarkModified(job);
  rulset(job, border->current.top, border->current.left);
  DispatchBorderChanged(job);
}

void sizfit(jobstr* job) {
  jobboxtyp* border = Border(job);
  if (!border) return;
  // Saved before measuring, because measureallvis writes straight into the current rectangle. This
  // is what lets borundo bring the old border back, in contrast to borfit.
  border->previous = border->current;
  MarkModified(job);
  measureallvis(jobGetSpahan(job), border->current);
  SetSizeParameters(job, *border);
  if (jobIsActive(job)) DispatchBorderChanged(job);
  if (job->editHistory) job->editHistory->AddEntry(kHistoryBorderChanged);
}

// Swaps the two rectangles, so a second call restores what the first one undid. It updates the
// size parameters but neither marks the job modified nor sends the border event itself.
void borundo(jobstr* job) {
  jobboxtyp* border = Border(job);
  if (!border) return;
  std::swap(border->current, border->previous);
  SetSizeParameters(job, *border);
}

void borparupd(jobstr* job, bool vertical, bool horizontal) {
  if (const jobboxtyp* border = Border(job)) SetSizeParameters(job, *border, vertical, horizontal);
}

// Resizes box `index` while the anchor bits say what stays in place: 4 the vertical centre, 8 the
// bottom, neither the top; 1 the horizontal centre, 2 the right, neither the left. The centre bit
// wins if both of a pair are set. The result is 0 in each case, so it does not tell whether
// anything changed.
int updateBorder(jobstr* job, int index, bool copyToOthers, int anchor, int height, int width) {
  if (!job || !IsBoxIndex(index)) return 0;
  usebox(job, index, false);
  jobboxtyp* border = Border(job);
  if (!border) return 0;
  border->previous = border->current;
  MarkModified(job);

  QorSys::tn_rectangle<int>& r = border->current;
  int64_t top = r.top;
  if (anchor & 4) {
    // With top 100, bottom 200 and a new height of 50 the correction is (100 - 200 + 50) / 2 =
    // -25, so the top moves to 125 and the bottom to 175, still centred on 150.
    top -= (int64_t{r.top} - r.bottom + height) / 2;  // the new height about the old centre
  } else if (anchor & 8) {
    top = int64_t{r.bottom} - height;  // the bottom stays
  }
  int64_t left = r.left;
  if (anchor & 1) {
    left -= (int64_t{r.left} - r.right + width) / 2;
  } else if (anchor & 2) {
    left = int64_t{r.right} - width;
  }
  r = {ClampToInt32(top), ClampToInt32(left), ClampToInt32(top + height),
       ClampToInt32(left + width)};
  SetSizeParameters(job, *border);

  if (artque != 0) rulset(job, r.top, r.left);
  // Empty slots get a record of their own here. The border stays on `index`, because setbox moves
  // it only when it writes the current box.
  if (copyToOthers) {
    const QorSys::tn_rectangle<int> rect = r;
    for (int other = 0; other < kBoxCount; ++other) {
      if (other != index) setbox(job, other, rect, true, true, true);
    }
  }
  if (job->editHistory) job->editHistory->AddEntry(kHistoryBorderChanged);
  return 0;
}

// The two output scales are optional and are written only when a fit takes place. On each early
// return they keep their old values, so a caller should preset them.
void FitToBorder(jobstr* job, int index, int step, int maxPercent, bool withNotes, bool uniform,
                 double* verticalScale, double* horizontalScale) {
  QorSys::tn_rectangle<int> box;
  if (!getbox(job, index, box) || box.IsEmpty()) {
    QorSys::debug("Border not set");
    return;
  }
  QorSys::tn_rectangle<int> selection;
  if (selmea(jobGetSpahan(job), selection) != 0) return;  // nothing selected

  const Centre boxCentre = CentreOf(box);
  const Centre selectionCentre = CentreOf(selection);
  const int64_t dv = int64_t{boxCentre.v} - selectionCentre.v;
  const int64_t dh = int64_t{boxCentre.h} - selectionCentre.h;
  const FitScale scale = ComputeFitScale(box, selection, step, maxPercent, uniform);
  // Equal extents divide to exactly 1.0, so the exact comparison is enough to avoid a history
  // entry for a fit that would change nothing.
  if (dv == 0 && dh == 0 && scale.vertical == 1.0 && scale.horizontal == 1.0) return;

  TivaneLib::ProcessingMode scope(job, GetActionString("FIT TO BORDER"), kHistoryFitToBorder, true);
  // The selection is scaled about its centre and moved onto the box's centre.
  transform(job, false, 1, selectionCentre.v, selectionCentre.h, static_cast<double>(dv),
            static_cast<double>(dh), scale.vertical, 0, 0, scale.horizontal, kFitLayerMask, 0);
  // Notes get the same centre, offset and scales as the objects, which keeps both aligned.
  if (withNotes) {
    TransformNotes(job, selectionCentre.v, selectionCentre.h, static_cast<double>(dv),
                   static_cast<double>(dh), scale.vertical, 0, 0, scale.horizontal);
  }
  if (verticalScale) *verticalScale = scale.vertical;
  if (horizontalScale) *horizontalScale = scale.horizontal;
  updateScalingParameters(*job, scale.vertical, scale.horizontal);
  AddActionToHistoryList(job, kHistoryFitToBorder);
  jobUpdateDatabase(job);
}
