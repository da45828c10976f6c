// Start-up and units of the object database.
#pragma once

#include <objectdb/objectdb_export.h>

namespace QorDB {

// Job coordinates are integers; by default one unit is one micrometre, so an
// inch is 25400 units and a job is a square of 10,000,000 units.
inline constexpr int kDefaultUnitsPerInch = 25400;

// Start-up: installs the process-wide default list stack when no stack is
// installed yet. Calling it again does nothing.
QORDB_API void objini();
// Units per inch of job coordinates.
QORDB_API int getppi();
// Chooses another resolution; meant to be called by the host (or a test)
// before any object is made. Throws std::invalid_argument unless ppi > 0.
QORDB_API void setppi(int ppi);

}  // namespace QorDB
