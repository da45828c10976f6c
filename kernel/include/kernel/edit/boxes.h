// Page boxes, the border, measurements of object lists, the ruler origin and
// the guides of a job.
//
// A job lives in a square of 10,000,000 by 10,000,000 job units with its
// artwork round the centre. It carries up to five page boxes (0 MediaBox,
// 1 CropBox, 2 BleedBox, 3 ArtBox, 4 TrimBox); the current one is the
// border, the rectangle the rest of the system treats as the page. The job
// file stores coordinates relative to the border's top-left corner. The
// point (5,000,000, 5,000,000) stands for an empty measurement.
#pragma once

#include <kernel/kernel_export.h>
#include <syslib/geometry.h>

#include <boost/signals2/signal.hpp>

#include <cstdint>

class jobstr;

namespace QorDB {
class List;
}
namespace QorSys {
class fil;
}
namespace TivaneCore {
struct prfpartyp;
}

inline constexpr int kJobSquare = 10000000;
inline constexpr int kJobCentre = 5000000;
inline constexpr int kBoxCount = 5;

// One page box of a job.
struct KERNEL_API jobboxtyp {
  QorSys::tn_rectangle<int> current{kJobCentre, kJobCentre, kJobCentre, kJobCentre};
  QorSys::tn_rectangle<int> previous{kJobCentre, kJobCentre, kJobCentre, kJobCentre};
  int32_t parameterBase = 0x1030000;  // 0x1030000 + 0x10000 x index
};

// The box slots of a job (jobstr::boxes). A record may sit in several slots;
// it is freed once. The border is jobstr::slots[jobstr::kSlotCurrentBox]
// (a jobboxtyp*), the current box index jobstr::currentBoxType, the border
// size jobstr::height and jobstr::width.
struct KERNEL_API BoxSet {
  jobboxtyp* slots[kBoxCount] = {};
};

// The ruler record of a job (jobstr::originalOrigin).
struct KERNEL_API rultyp {
  int32_t originV = kJobCentre;
  int32_t originH = kJobCentre;
  int32_t previousV = kJobCentre;
  int32_t previousH = kJobCentre;
  int32_t originalV = -1;  // -1: unset
  int32_t originalH = -1;
};

// Boxes.
KERNEL_API void setbox(jobstr* job, int index, const QorSys::tn_rectangle<int>& r,
                       bool withParameters, bool markModified, bool keepPrevious);
KERNEL_API void copybox(jobstr* job, int to, int from);
KERNEL_API bool getbox(jobstr* job, int index, QorSys::tn_rectangle<int>& r);
KERNEL_API bool getboxconst(const jobstr* job, int index, QorSys::tn_rectangle<int>& r);
KERNEL_API int getcurrentboxtype(const jobstr* job);
KERNEL_API int getdefaultboxtype(const jobstr* job, int index);
KERNEL_API void usebox(jobstr* job, int index, bool unused);
KERNEL_API int removeBox(jobstr* job, int index);

// The border (the current box).
KERNEL_API int bortop(const jobstr* job);
KERNEL_API int borlef(const jobstr* job);
KERNEL_API int borbot(const jobstr* job);
KERNEL_API int borrit(const jobstr* job);
KERNEL_API void borrec(const jobstr* job, QorSys::tn_rectangle<int>& r);
KERNEL_API void borset(jobstr* job, int height, int width);
KERNEL_API void bormod(jobstr* job, int va, int vb, int ha, int hb);
KERNEL_API void bormod(jobstr* job, const QorSys::tn_rectangle<int>& r);
KERNEL_API void borfit(jobstr* job, bool markModified);
KERNEL_API void sizfit(jobstr* job);
KERNEL_API void borundo(jobstr* job);
KERNEL_API void borparupd(jobstr* job, bool vertical, bool horizontal);
KERNEL_API int updateBorder(jobstr* job, int index, bool copyToOthers, int anchor, int height,
                            int width);
KERNEL_API void FitToBorder(jobstr* job, int index, int step, int maxPercent, bool withNotes,
                            bool uniform, double* verticalScale, double* horizontalScale);

// Measurements of object lists.
KERNEL_API void measureallgen(QorDB::List* list, QorSys::tn_rectangle<int>& r, uint32_t kinds,
                              uint32_t m1, uint32_t t1, uint32_t m2, uint32_t t2);
KERNEL_API void measureallgen(QorDB::List* list, QorSys::tn_rectangle<int>& r);
KERNEL_API void measureall(QorDB::List* list, QorSys::tn_rectangle<int>& r);
KERNEL_API void measureallvis(QorDB::List* list, QorSys::tn_rectangle<int>& r);
KERNEL_API int selmea(QorDB::List* list, QorSys::tn_rectangle<int>& r);
KERNEL_API int getBoxOfVisibleSelections(QorDB::List* list, QorSys::tn_rectangle<int>& r);

// The boxes block of the job file (tag 19); the container frames it.
KERNEL_API void writeboxes(QorSys::fil* file, const jobstr* job, int currentBox);
KERNEL_API void readboxes(QorSys::fil* file, jobstr* job, int blockEnd, int* currentBox,
                          bool withParameters);

// Ruler origin.
KERNEL_API void rulset(jobstr* job, int v, int h);
KERNEL_API void rulsettmp(jobstr* job, int v, int h);
KERNEL_API void rulsetupd(jobstr* job, int v, int h);
KERNEL_API int rulv(const jobstr* job);
KERNEL_API int rulh(const jobstr* job);
KERNEL_API void setOriginalOrigin(jobstr* job, int v, int h);
KERNEL_API void getOriginalOrigin(const jobstr* job, int& v, int& h);
KERNEL_API void initializeOriginalOrigin(jobstr* job);
KERNEL_API extern boost::signals2::signal<void()> gRulerChanged;

// Guides.
KERNEL_API char GetGuideFlags(const jobstr* job, int i);
KERNEL_API int GetGuidePosition(const jobstr* job, int i);
KERNEL_API int guiprf(QorSys::fil* file, int reading, int length, TivaneCore::prfpartyp& context);

// Start-up: the job-event handlers of the boxes and of the rulers, and the
// guides preference entry.
void sizini();
void RulerInitialize();
