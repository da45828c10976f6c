// Dot-gain curves: for each separation slot, which printed dot percentage a
// dot percentage on film produces.
//
// Values are tenths of a percent (0 to 1000); kDotEmpty marks an empty point.
// A curve holds at most kDotPoints points, unsorted; a point is defined when
// both its values are set. A common set uses curve 0 for every separation.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <memory>
#include <string>

class jobstr;
namespace QorSys {
class fil;
class filref;
}  // namespace QorSys

inline constexpr int kDotCurves = 64;
inline constexpr int kDotPoints = 20;
inline constexpr int32_t kDotEmpty = INT32_MIN;

struct dotjob {
  bool common = true;
  int32_t film[kDotCurves][kDotPoints];
  int32_t printed[kDotCurves][kDotPoints];
  int32_t keepHundred[kDotCurves];
  int32_t keepZero[kDotCurves];
  std::string names[kDotCurves];
  bool changed[kDotCurves];
};

// The first line of the text format.
extern "C" KERNEL_API const char* const gDotGainIdent;

KERNEL_API std::unique_ptr<dotjob> CreateDotJob();
KERNEL_API void CleanDotJob(dotjob* set);
KERNEL_API void dotnul(dotjob* set, int separation);
KERNEL_API void CopyDotJob(const dotjob* source, dotjob* target);
// Defined points of one curve.
KERNEL_API int DotgainPointCount(const dotjob* set, int curve);
KERNEL_API bool HasDotgain(const dotjob* set, int separation);
KERNEL_API bool DotgainEqual(const dotjob* a, const dotjob* b, int count);
KERNEL_API void DotgainMix(dotjob* target, const dotjob* source, int count);
// Makes a non-null set the job's active dot gain.
KERNEL_API void DotgainActivate(jobstr* job, dotjob* set);
KERNEL_API dotjob* DotgainActive(const jobstr* job);

// The job-file dot-gain list (version 11 and later) and its older form. The
// readers take the file-to-job separation map of the file being read.
KERNEL_API void DotgainWrite(const jobstr* job, const dotjob* set, QorSys::fil* file);
KERNEL_API void DotgainRead(dotjob* set, QorSys::fil* file);
KERNEL_API void DotgainReadOld(dotjob* set, QorSys::fil* file);

// The 256-entry transfer table of a curve: 1, or 0 without a usable point.
KERNEL_API int dotmake(const dotjob* set, double table[256], int separation);
KERNEL_API bool Dotgain2PDF(const dotjob* set, int separation, double* table);

// Dot-gain files: 0 on success, 1 on failure.
KERNEL_API int dotgainLoadFile(jobstr* job, dotjob* set, const QorSys::filref& file,
                               int separation);
KERNEL_API bool IsDotGainFile(QorSys::fil* file);
KERNEL_API int dotLoadFile(QorSys::fil* file, int* count, int32_t* keepZero, int32_t* keepHundred,
                           int32_t* film, int32_t* printed, std::string* name, bool* changed);
KERNEL_API int loadAllCurves(QorSys::fil* file, jobstr* job, dotjob* set, int separation);
KERNEL_API void rememberDotGainFile(QorSys::fil* file, std::string* name, bool* changed);
