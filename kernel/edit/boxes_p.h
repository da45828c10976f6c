// Internals of the boxes module shared by its sources and tests.
#pragma once

#include <kernel/edit/boxes.h>
#include <kernel/parameters/parameters.h>

#include <syslib/geometry.h>

#include <cstdint>

class jobstr;

namespace TivaneLib::Boxes {

// Parameter ids of the boxes: the group of box i sits at
// kParameterBase + kParameterStride * i, its sizes below it.
inline constexpr int32_t kParameterBase = 0x1030000;
inline constexpr int32_t kParameterStride = 0x10000;
inline constexpr int32_t kVerticalSizeParameter = 0x100;
inline constexpr int32_t kHorizontalSizeParameter = 0x200;

// Edit-history ids of the border operations.
inline constexpr int kHistoryBorderChanged = 31;
inline constexpr int kHistoryFitToBorder = 24;

// The box that stands in for box `index` when it is not defined (0 for 0).
int FallbackOf(int index);
bool IsBoxIndex(int index);

// The border record of the job (null for a null job or one without border).
jobboxtyp* Border(const jobstr* job);
// The record in slot `index`, null when the slot is empty or the index is
// not a box index.
jobboxtyp* BoxAt(const jobstr* job, int index);

bool IsPoint(const QorSys::tn_rectangle<int>& r);
inline constexpr QorSys::tn_rectangle<int> kCentrePoint{kJobCentre, kJobCentre, kJobCentre,
                                                        kJobCentre};

// Sets the vertical and/or horizontal size parameters of a box record from
// its current rectangle.
void SetSizeParameters(jobstr* job, const jobboxtyp& box, bool vertical = true,
                       bool horizontal = true);
// Dispatches 'jbor' for the job through the job controller.
void DispatchBorderChanged(jobstr* job);
// Marks the job modified.
void MarkModified(jobstr* job);

// Arithmetic on coordinates taken from files and hosts: computed in 64 bits
// and brought back into the int32 range.
int32_t ClampToInt32(int64_t value);
// Two's-complement wrap, as the job file's 32-bit fields store differences.
int32_t WrapToInt32(int64_t value);

// The scales by which FitToBorder maps the selection onto the box (steps 3
// to 6 of the fit): box size over selection size per direction, with
// `uniform` the smaller of the two for both, rounded down to multiples of
// `step` percent (when step > 0 and the result is not 0) and limited to
// `maxPercent` percent (when maxPercent > 0). A direction in which the
// selection has no extent cannot be scaled: its scale is 1, or with
// `uniform` the other direction's scale.
struct FitScale {
  double vertical = 1.0;
  double horizontal = 1.0;
};
FitScale ComputeFitScale(const QorSys::tn_rectangle<int>& box,
                         const QorSys::tn_rectangle<int>& selection, int step, int maxPercent,
                         bool uniform);

// The centre of a rectangle, each half truncated toward zero.
struct Centre {
  int32_t v = 0;
  int32_t h = 0;
};
Centre CentreOf(const QorSys::tn_rectangle<int>& r);

// The guides preference section: the work of guiprf for a job (may be null).
int GuidesPreferenceSection(QorSys::fil* file, int reading, int length, jobstr* job);

// The most box entries a boxes block may hold: a writer stores each of the
// five boxes at most once, so a block with more is damaged.
inline constexpr int kMaxBoxEntries = kBoxCount;

}  // namespace TivaneLib::Boxes
