// The page boxes of a job: the five box slots, the current box and the
// job-event handler that makes and frees them.

#include <kernel/edit/boxes.h>

#include "kernel/edit/boxes_p.h"
#include <kernel/job/job_controller.h>
#include <kernel/job/job_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/parameters/parameters_services.h>

#include <appcore/localization.h>
#include <genlib/event.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

namespace TivaneLib::Boxes {

namespace {

struct BoxName {
  int fallback;
  const char* internalName;
  const char* keyWord;
};

// Per box index: the box that stands in for it, and the names of its
// parameter group.
constexpr BoxName kBoxNames[kBoxCount] = {
    {0, "MediaBox", "MEDIA BOX"}, {0, "CropBox", "CROP BOX"}, {1, "BleedBox", "BLEED BOX"},
    {1, "ArtBox", "ART BOX"},     {1, "TrimBox", "TRIM BOX"},
};

std::string Localized(const std::string& key) {
  return TivaneCore::GetLocalizedUTF8String(key.c_str());
}

// The group and the two size parameters of box `index`.
void CreateBoxParameters(jobstr* job, int index) {
  const int32_t base = kParameterBase + kParameterStride * index;
  parkey(job, base, Localized(std::string("QORLINK/") + kBoxNames[index].keyWord),
         kBoxNames[index].internalName, 0);
  parkey(job, base + kVerticalSizeParameter, Localized("QORLINK/BOX VERTICAL"), "Vertical", 0);
  parkey(job, base + kHorizontalSizeParameter, Localized("QORLINK/BOX HORIZONTAL"), "Horizontal",
         0);
}

bool IsReferenced(const jobstr* job, const jobboxtyp* box) {
  if (Border(job) == box) return true;
  return std::find(std::begin(job->boxes->slots), std::end(job->boxes->slots), box) !=
         std::end(job->boxes->slots);
}

// Frees `box` unless a slot or the border still holds it.
void ReleaseIfUnreferenced(jobstr* job, jobboxtyp* box) {
  if (box && !IsReferenced(job, box)) delete box;
}

// getbox and usebox keep the current slot in step with the border first.
void StoreBorderInCurrentSlot(jobstr* job) {
  jobboxtyp* border = Border(job);
  if (border && IsBoxIndex(job->currentBoxType)) job->boxes->slots[job->currentBoxType] = border;
}

// Frees every box record once (a record may sit in several slots and be the
// border too), then the slot set; the job has no boxes and no border after.
void FreeBoxes(jobstr* job) {
  if (job->boxes) {
    jobboxtyp* freed[kBoxCount + 1] = {};
    int count = 0;
    auto freeOnce = [&](jobboxtyp* box) {
      if (!box || std::find(freed, freed + count, box) != freed + count) return;
      freed[count++] = box;
      delete box;
    };
    for (jobboxtyp*& slot : job->boxes->slots) {
      freeOnce(slot);
      slot = nullptr;
    }
    freeOnce(Border(job));
    delete job->boxes;
    job->boxes = nullptr;
  }
  // The border is always a record of the slot set; without one it is gone.
  job->slots[jobstr::kSlotCurrentBox] = nullptr;
}

// A fresh slot set whose box 0 is the centre point and the border.
void MakeInitialBoxes(jobstr* job, bool withParameters) {
  FreeBoxes(job);
  auto boxes = std::make_unique<BoxSet>();
  auto media = std::make_unique<jobboxtyp>();
  media->parameterBase = kParameterBase;
  boxes->slots[0] = media.release();
  job->boxes = boxes.release();
  job->currentBoxType = 0;
  job->slots[jobstr::kSlotCurrentBox] = job->boxes->slots[0];
  if (withParameters) {
    CreateBoxParameters(job, 0);
    parkey(job, kJobVersionParameter, Localized("QORLINK/JOB VERSION"), "JobVersion", 0);
  }
}

void OnBoxesJobEvent(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  if (!job) return;
  switch (event.GetID()) {
    case kJobEventCreated:
      MakeInitialBoxes(job, true);
      break;
    case kJobEventClosing:
      FreeBoxes(job);
      break;
    case kJobEventReverted:
      MakeInitialBoxes(job, false);
      break;
    default:
      break;
  }
}

}  // namespace

int FallbackOf(int index) { return IsBoxIndex(index) ? kBoxNames[index].fallback : 0; }

bool IsBoxIndex(int index) { return index >= 0 && index < kBoxCount; }

jobboxtyp* Border(const jobstr* job) {
  return job ? static_cast<jobboxtyp*>(job->slots[jobstr::kSlotCurrentBox]) : nullptr;
}

jobboxtyp* BoxAt(const jobstr* job, int index) {
  if (!job || !job->boxes || !IsBoxIndex(index)) return nullptr;
  return job->boxes->slots[index];
}

bool IsPoint(const QorSys::tn_rectangle<int>& r) { return r.top == r.bottom && r.left == r.right; }

void SetSizeParameters(jobstr* job, const jobboxtyp& box, bool vertical, bool horizontal) {
  const QorSys::tn_rectangle<int>& r = box.current;
  if (vertical) {
    SetParameterDistanceValue(job, box.parameterBase + kVerticalSizeParameter,
                              ClampToInt32(int64_t{r.bottom} - r.top));
  }
  if (horizontal) {
    SetParameterDistanceValue(job, box.parameterBase + kHorizontalSizeParameter,
                              ClampToInt32(int64_t{r.right} - r.left));
  }
}

void DispatchBorderChanged(jobstr* job) {
  TivaneLib::JobController::Instance().DispatchJobEvent(TivaneLib::JobController::kBorderChanged,
                                                        job);
}

void MarkModified(jobstr* job) { filmod(job, 0, false); }

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t WrapToInt32(int64_t value) {
  // Conversion to a signed type is modular from C++20 on.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

}  // namespace TivaneLib::Boxes

using namespace TivaneLib::Boxes;

void setbox(jobstr* job, int index, const QorSys::tn_rectangle<int>& r, bool withParameters,
            bool markModified, bool keepPrevious) {
  if (!job || !job->boxes || !IsBoxIndex(index)) return;
  const QorSys::tn_rectangle<int> rect = r;  // r may be a box of this job
  jobboxtyp* box = job->boxes->slots[index];
  if (box) {
    const QorSys::tn_rectangle<int> current = box->current;
    if (markModified && rect != current) MarkModified(job);
    if (keepPrevious) {
      // A point is no rectangle to go back to: the older one stays.
      if (!IsPoint(current)) box->previous = current;
    } else if (box->previous == rect || IsPoint(box->previous)) {
      box->previous = current;
    }
    box->current = rect;
    if (!withParameters) return;
    SetSizeParameters(job, *box);
  } else {
    auto fresh = std::make_unique<jobboxtyp>();
    fresh->parameterBase = kParameterBase + kParameterStride * index;
    if (withParameters) CreateBoxParameters(job, index);
    fresh->current = rect;
    fresh->previous = keepPrevious ? rect : kCentrePoint;
    if (withParameters) SetSizeParameters(job, *fresh);
    box = fresh.release();  // the slot owns it from here; freed on job event 3
    job->boxes->slots[index] = box;
    if (markModified) MarkModified(job);
    if (!withParameters) return;
  }
  if (index == job->currentBoxType) job->slots[jobstr::kSlotCurrentBox] = box;
  if (jobIsActive(job)) DispatchBorderChanged(job);
}

void copybox(jobstr* job, int to, int from) {
  const jobboxtyp* source = BoxAt(job, from);
  if (!source || to == from) return;
  const QorSys::tn_rectangle<int> rect = source->current;
  setbox(job, to, rect, true, true, true);
}

bool getbox(jobstr* job, int index, QorSys::tn_rectangle<int>& r) {
  if (!job || !job->boxes) return false;
  StoreBorderInCurrentSlot(job);
  return getboxconst(job, index, r);
}

bool getboxconst(const jobstr* job, int index, QorSys::tn_rectangle<int>& r) {
  const jobboxtyp* box = BoxAt(job, index);
  if (!box) return false;
  r = box->current;
  return true;
}

int getcurrentboxtype(const jobstr* job) { return job ? job->currentBoxType : 0; }

int getdefaultboxtype(const jobstr* job, int index) {
  if (!job || !IsBoxIndex(index)) return 0;
  while (index != 0 && !BoxAt(job, index)) index = FallbackOf(index);
  return index;
}

void usebox(jobstr* job, int index, bool /*unused*/) {
  if (!job || !job->boxes || !IsBoxIndex(index)) return;
  StoreBorderInCurrentSlot(job);
  if (!BoxAt(job, index)) {
    int standIn = index;
    do {
      standIn = FallbackOf(standIn);
    } while (standIn != 0 && !BoxAt(job, standIn));
    if (const jobboxtyp* source = BoxAt(job, standIn); source && standIn != index) {
      const QorSys::tn_rectangle<int> rect = source->current;
      setbox(job, index, rect, true, true, true);
    }
  }
  job->currentBoxType = index;
  job->slots[jobstr::kSlotCurrentBox] = BoxAt(job, index);
}

int removeBox(jobstr* job, int index) {
  if (!job || !job->boxes || index == 0) return 0;
  if (!IsBoxIndex(index)) return getcurrentboxtype(job);
  int standIn = FallbackOf(index);
  while (!BoxAt(job, standIn) && standIn != 0) standIn = FallbackOf(standIn);
  jobboxtyp* removed = job->boxes->slots[index];
  job->boxes->slots[index] = nullptr;
  job->currentBoxType = standIn;
  job->slots[jobstr::kSlotCurrentBox] = BoxAt(job, standIn);
  ReleaseIfUnreferenced(job, removed);
  return standIn;
}

void sizini() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  QorGen::AddEventHandler(&OnBoxesJobEvent);
}
