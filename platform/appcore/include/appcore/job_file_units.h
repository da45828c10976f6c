// Units of the job file being read or written.
//
// Coordinates and distances are stored in file units: the units per inch
// recorded in the job file's header. The database works in its own units
// (QorDB::getppi). The job-file reader sets the file's resolution from the
// header before it reads any block; the writer sets it to QorDB::getppi(), so
// writing never changes a coordinate. The path, named-property and other
// job-file helpers of this library scale through these calls.
//
// The resolution is process-wide state: one job file is read or written at a
// time, from one thread.
#pragma once

#include <appcore/appcore_export.h>

namespace TivaneCore {

// Sets the units per inch of the job file being read or written. A value of
// 0 or below (a damaged header) selects the default, the database's units
// per inch.
TIVANECORE_API void SetJobFileResolution(int fileUnitsPerInch);
// The resolution set last, or QorDB::getppi() when none was set (or the
// default was selected).
TIVANECORE_API int GetJobFileResolution();

// muldiv(value, QorDB::getppi(), file resolution); the value as it is when
// the two resolutions are equal. Results beyond the int range are clamped.
TIVANECORE_API int FileToDatabaseUnits(int value);
// muldiv(value, file resolution, QorDB::getppi()); the value as it is when
// the two resolutions are equal.
TIVANECORE_API int DatabaseToFileUnits(int value);

}  // namespace TivaneCore
