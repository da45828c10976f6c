// Picture numbers: an int whose range gives the kind of placed picture and
// whose value minus the range base is the index of the record in the job's
// table of that kind. Any number whose low 16 bits are all ones (65535, -1)
// is the unknown picture, which has no record. Numbers are stored in 16 bits
// wherever they are persisted.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;

// The unknown picture as it is stored.
inline constexpr int kUnknownPicture = 0xFFFF;

// The first number of each kind.
inline constexpr int kEpsPictureBase = 0;
inline constexpr int kRasterPictureBase = 10000;
inline constexpr int kForeignPictureBase = 30000;
inline constexpr int kPdfPictureBase = 40000;
inline constexpr int kJobPictureBase = 50000;

// The kinds of placed pictures, in the order of their tables.
enum class PictureKind : int {
  kEps = 0,      // EPS and PostScript files: 0 to 9999
  kRaster = 1,   // raster files: 10000 to 29999
  kForeign = 2,  // foreign raster files: 30000 to 39999
  kPdf = 3,      // PDF files: 40000 to 49999
  kJob = 4,      // placed job files: 50000 and above
};
inline constexpr int kPictureKindCount = 5;

// The kind of a number that is not the unknown picture (negative numbers are
// EPS numbers, as the predicates below answer).
KERNEL_API PictureKind PictureKindOf(int picture);
// The first number of a kind.
KERNEL_API int PictureBaseOf(PictureKind kind);
// How many records a kind's table may hold: numbers of one kind never reach
// into the next range, and placed job files stop below the unknown number.
KERNEL_API int PictureCapacityOf(PictureKind kind);

// Kind predicates; no job needed.
KERNEL_API bool picistif(int picture);
KERNEL_API bool picisxfo(int picture);
KERNEL_API bool picispdf(int picture);
KERNEL_API bool piciseps(int picture);
KERNEL_API bool picisart(int picture);
KERNEL_API bool pictureIsUnknown(int picture);
KERNEL_API bool picisvectorformat(int picture);
// The index of a foreign raster number in its table.
KERNEL_API int picnumxfo(int picture);

// With a job: false for numbers of 10000 and above, otherwise the EPS
// record's answer.
KERNEL_API bool picIsVordoEps(const jobstr* job, int picture);
KERNEL_API bool picIsDcs(const jobstr* job, int picture);
