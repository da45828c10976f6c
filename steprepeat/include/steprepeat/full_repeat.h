// The full repeat: one file placed over a job in rows and columns, either
// over the job the host has open (at the ruler origin) or into a new job
// whose border fits the repeat. Entry points return 0 on success, 1 on
// failure.
#pragma once

#include <steprepeat/repeat_settings.h>
#include <steprepeat/steprepeat_export.h>

#include <cstdint>

class jobstr;
namespace QorDB {
class Object;
}
namespace QorSys {
class filref;
class FileSpec;
}  // namespace QorSys

// From the dialog's settings: a repetition layer in `job`, then
// makeFullRepeat. A null job with newJob true repeats into a new job.
STEPREPEAT_API int MakeFullRepeat(jobstr* job, const QorSys::FileSpec& file,
                                  const RepeatSettings& settings, bool newJob, bool checkBleed);
// From a parameter record, inside one undo step. The record receives the
// extents and, when filling an area, the fitted counts.
STEPREPEAT_API int makeFullRepeat(jobstr* job, const QorSys::filref& file, bool newJob,
                                  FullSRParameters& parameters, bool checkBleed);
// The work: places the file, sizes the repeat, checks it and fills it. The
// four doubles are accepted and not used.
STEPREPEAT_API int repfuldo(jobstr* job, const QorSys::filref& file, QorDB::Object* replace,
                            int originV, int originH, double, double, double, double, int newJob,
                            FullSRParameters& parameters, bool checkBleed);

namespace StepRepeat {

// The extents of a repeat of a cell, in 64 bits.
struct RepeatExtent {
  int64_t areaV = 0, areaH = 0;
};
STEPREPEAT_API RepeatExtent ComputeRepeatExtent(const FullSRParameters& parameters,
                                                int64_t cellV, int64_t cellH);
// The cell of a picture of size sizeV x sizeH (already turned), widened by
// the margins (exchanged for an odd rotation); a size that is not positive
// takes the step.
STEPREPEAT_API void RepeatCell(const FullSRParameters& parameters, int sizeV, int sizeH,
                               int64_t& cellV, int64_t& cellH);
// Whether the values can be repeated: a placed picture, positive cells and
// extents that fit in an int also after the distortion, a distortion above
// -100 % and a finite matrix.
STEPREPEAT_API bool RepeatValuesValid(const FullSRParameters& parameters, int picture,
                                      int64_t cellV, int64_t cellH, const RepeatExtent& extent);
// Whether the requested bleed fits in the bleed box (tolerance 2): box and
// bleed box as top, bottom, left, right.
STEPREPEAT_API bool RepeatBleedFits(const FullSRParameters& parameters, const int box[4],
                                    const int bleedBox[4]);

}  // namespace StepRepeat
