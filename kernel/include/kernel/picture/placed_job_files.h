// Job files placed into a job as pictures (picture numbers 50000 and above).
// The host keeps one record per placed file with what the file's header
// part says (size, boxes, separations and their usage, previews, nested
// parameters, job ticket, clipping path, XMP packet); the file itself is
// opened as a child job only to rip or outline it.
//
// Indexes are picture number - 50000. Sizes and boxes are answered in job
// units times the scale.
#pragma once

#include <kernel/kernel_export.h>

#include <memory>
#include <string>

class jobstr;
class arttyp;
struct PictureList;
namespace QorSys {
class fil;
class filref;
}  // namespace QorSys
namespace QorDB {
class Object;
}

// The job's table of placed job files (null for a null job or before the
// table was made).
KERNEL_API PictureList* getTivaneVector(const jobstr* job);
// The placed-job-file record at `index`; null when there is none or the
// table holds a record of another class there.
KERNEL_API arttyp* artGetRecord(const jobstr* job, int index);

// Finds or adds the record of an open job file and reads it when it is new
// (or invalid): its index, or -1 (the record stays in the table also when
// the file could not be read).
KERNEL_API int artget(jobstr* job, QorSys::fil* file);
// Finds or adds a record by reference without reading the file; -1 for a
// null job or the job's own file.
KERNEL_API int artref(jobstr* job, const QorSys::filref& ref, int height, int width);
// The index of the last record with an equal reference; -1 when none.
KERNEL_API int artFind(const jobstr* job, const QorSys::filref& ref);
// Reads a record again from its file; false when the file cannot be opened,
// is not a job file or its header cannot be read.
KERNEL_API bool artRefetch(jobstr* job, int index);
// Clears the text-checked flag of every record.
KERNEL_API void resetArttypTextchecking(jobstr* job);

KERNEL_API void artsiz(const jobstr* job, int index, double scale, int* height, int* width);
// Box 4 is the plain size; another box its page box, or -1, -1 when absent.
KERNEL_API void artsiz(const jobstr* job, int index, int box, double scale, int* height,
                       int* width);
// The visible box: top, bottom, left, right.
KERNEL_API void artbox(const jobstr* job, int index, double scale, int* top, int* bottom, int* left,
                       int* right);
// Page box `box`, or all four -1 when absent.
KERNEL_API void artbox(const jobstr* job, int index, int box, double scale, int* top, int* bottom,
                       int* left, int* right);
// The usage byte of the first file separation mapped onto `separation`; 0
// when none is.
KERNEL_API int artsepuse(const jobstr* job, int index, int separation);
KERNEL_API QorDB::Object* artgetClippingPath(const jobstr* job, int index);
// A shared copy of the placed file's XMP packet (null when none).
KERNEL_API std::shared_ptr<std::string> artGetXMPData(const jobstr* job, int index);
// The job-file version of the placed file (0 when unknown).
KERNEL_API int artGetFileVersion(const jobstr* job, int index);
// Whether the record was marked used (`picuseset`).
KERNEL_API bool artIsUsed(const jobstr* job, int index);

// A new detached object uniting all artwork of the placed job file, or
// null when the file cannot be opened or read. The current job is the same
// afterwards.
KERNEL_API QorDB::Object* artmas(jobstr* job, const QorSys::filref& ref);

// Reads the open job file into the (empty) job without building previews;
// the reader's result, or 1 in a non-interactive run when pictures of the
// placed file are missing.
KERNEL_API int readTivaneNoPreview(jobstr* job, QorSys::fil* file);

namespace TivaneLib {
// Marks every placed-job-file record invalid: the next `artget` of its file
// reads it again.
KERNEL_API void InvalidatePlacedTivaneFiles(jobstr* job);
}  // namespace TivaneLib
