// Placed EPS and PostScript files: records read from the files' comments,
// DOS EPS header and embedded documents. The number of an EPS picture is the
// index of its record in the job's EPS table.
#pragma once

#include <kernel/kernel_export.h>

#include <sysio/filref.h>

#include <cstdint>
#include <memory>

class jobstr;
class NestedParameters;
struct PictureRipArguments;
class XmlIn;
namespace QorSys {
class drapix;
class fil;
}  // namespace QorSys

// Places an open file: the index of the record for its reference (read again
// when it was marked invalid), or of a new record read from the file; -1 when
// the file cannot be read as an EPS file.
KERNEL_API int epsget(jobstr* job, QorSys::fil* file);
// The index of the last record with that file reference, or -1.
KERNEL_API int epsFind(const jobstr* job, const QorSys::filref& ref);
// The record for the reference, or a new one added without reading the
// file; -1 when the job has no EPS table or it is full.
KERNEL_API int epsRead(jobstr* job, const QorSys::filref& ref);
// Reads the record's file again; false when it could not be read.
KERNEL_API bool epsRefetch(jobstr* job, int index);
// Marks every EPS record invalid: the next epsget reads it again.
KERNEL_API void epsInvalidate(jobstr* job);

// 0, 0, width, height in points.
KERNEL_API void epsboubox(const jobstr* job, int index, double* x0, double* y0, double* x1,
                          double* y1);
// The lower-left corner of the bounding box as the file states it.
KERNEL_API void epsoffset(const jobstr* job, int index, double* x, double* y);
KERNEL_API int epssci(const jobstr* job, int picture);
// The EPS kind's preview switch (on at start): while it is off (a job file
// read without previews), EPS records are read without composite previews.
KERNEL_API bool GetEpsPreviewSwitch();
KERNEL_API void SetEpsPreviewSwitch(bool on);
KERNEL_API bool epsIsVordo(const jobstr* job, int picture);
KERNEL_API bool epsIsDcs(const jobstr* job, int picture);
KERNEL_API void epsfPSReset(jobstr* job);

// 1 when the file starts with the DOS EPS header, else 0 (the file is
// rewound first).
KERNEL_API int epsdosfil(QorSys::fil* file);
// The little-endian 32-bit value at the file's position.
KERNEL_API uint32_t epsgetibmlong(QorSys::fil* file);

// The header reading for the composite without a record: the bounding box
// (0, 0, width, height), the origin and, for each output given, the preview,
// kind flags, 64 separations, embedded documents, rows and columns of the
// "ImageData" comment. Negative when the comments cannot be read.
KERNEL_API int epsreaheapre(jobstr* job, QorSys::fil* file, QorSys::drapix** preview,
                            double* x0, double* y0, double* x1, double* y1, uint32_t* kindFlags,
                            int* separations, double* originX, double* originY,
                            std::unique_ptr<XmlIn>* documents, int* rows, int* columns);

// The nested parameters of the file's "kvs.job.info" document, built on the
// first call; null without that document.
KERNEL_API const NestedParameters* epsGetNestedParameters(jobstr* job, int index);
// Sets up the low-resolution rip of the preview (the composite, or the grey
// pixel without one) into `rip.environment`.
KERNEL_API int epsripmem(jobstr* job, int index, const PictureRipArguments& rip);
