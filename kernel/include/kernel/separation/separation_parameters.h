// The separations' job parameters, their links to parameters, and their
// stored ink-coverage values.
//
// For every used separation the job's parameter tree holds its name, its
// printing method and its ink coverage:
//   0x2000000                 group "Separations"
//   0x2010000                 group "SeparationNames"
//   (0x20101 + n) << 8        name of the separation numbered n
//   0x2020000                 group "PrintingMethods"
//   (0x20201 + n) << 8        printing method of the separation numbered n
//   0x1090000                 group "InkCoverage"
//   (0x10901 + p) << 8        ink-coverage percentage of display position p
//   0x109fe00, 0x109fe01 + p  group "Percentages", the same percentage
//   0x109ff00, 0x109ff01 + p  group "Surfaces", the covered area
//   0x109ffff                 area of the coverage box ("TotalSurface")
// A separation's number n counts the enabled, used separations before it.
#pragma once

#include <kernel/kernel_export.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <string>

class jobstr;

// Parameter ids of separation number n / display position p.
KERNEL_API int SeparationNameParameterID(int n);
KERNEL_API int SeparationPrintingMethodParameterID(int n);
KERNEL_API int InkCoverageParameterID(int p);
KERNEL_API int InkCoveragePercentageParameterID(int p);
KERNEL_API int InkCoverageSurfaceParameterID(int p);
inline constexpr int kInkCoverageTotalSurfaceID = 0x109ffff;
// "  1".."  9", "10".."64" for display position p (name and printing
// method), "   1".."   9", "10".. for the ink coverage.
KERNEL_API std::string SeparationNumberText(int p);
KERNEL_API std::string InkCoverageNumberText(int p);

// The number of the separation at display position p among the used,
// enabled separations; -1 when it has none.
KERNEL_API int getSeparationQorlinkOrder(const jobstr* job, int position);
// The display position of the separation a name parameter id names; -1.
KERNEL_API int getSeparationFromParameter(const jobstr* job, int id);

// Links of separations to parameters.
KERNEL_API void SeparationSetQorLinkParameter(jobstr* job, int slot, int id);
KERNEL_API void sepupdpar(jobstr* job, int id);
KERNEL_API bool sepValidateQorLinks(jobstr* job);
KERNEL_API bool sepUnlinkAllParameters(jobstr* job);
KERNEL_API bool sepContainsParametersInRange(const jobstr* job, int lo, int hi);
KERNEL_API void DisableSeparationParameters(jobstr* job);

// Brings the separations' parameters in line with their usage; sends 'suse'
// when some position was refreshed.
KERNEL_API void updateSeparationParameters(jobstr* job);
KERNEL_API void SetUpdateSeparationParameters(jobstr* job, bool value);

// Stored ink coverage (square job units, -1 not calculated) and its box.
KERNEL_API void sepSetInkCover(jobstr* job, int slot, float coverage,
                               const QorSys::tn_rectangle<int>& box);
KERNEL_API float sepGetInkCover(const jobstr* job, int slot);
// Percent of the box (the job's border when the box is empty), one decimal;
// -1 when not calculated or the area is 0.
KERNEL_API double getInkCoveragePercentage(const jobstr* job, int slot);
KERNEL_API bool matchInkCoverageBox(jobstr* job, int slot, int boxType);
KERNEL_API double getInkSurface(const jobstr* job);
