// Start-up and units of the object database.
#pragma once

#include <objectdb/objectdb_export.h>
#include <syslib/geometry.h>

namespace QorDB {

// Job coordinates are integers; by default one unit is one micrometre, so an
// inch is 25400 units and a job is a square of 10,000,000 units.
inline constexpr int kDefaultUnitsPerInch = 25400;
// Every coordinate of a job lies within +-kJobLimit.
inline constexpr int kJobLimit = 10000000;

// Start-up: installs the process-wide default list stack when no stack is
// installed yet. Calling it again does nothing.
QORDB_API void objini();
// Units per inch of job coordinates.
QORDB_API int getppi();
// Chooses another resolution; meant to be called by the host (or a test)
// before any object is made. Throws std::invalid_argument unless ppi > 0.
QORDB_API void setppi(int ppi);

// Whether a box (top, left, bottom, right) may hold artwork: top <= bottom,
// left <= right and every coordinate within +-kJobLimit.
QORDB_API bool areBoundsLegal(const QorSys::tn_rectangle<int>& box);
QORDB_API bool areBoundsLegal(int top, int left, int bottom, int right);

}  // namespace QorDB
