// The path cleaner's parameters: how traced staircase outlines are smoothed
// (cleaning mode, tolerance, and the size of a pixel in job units). They are
// process-wide: the last values set hold for every later cleaning.
#pragma once

#include <genlib/genlib_export.h>

namespace QorDB {
class Path;
}

namespace QorGen {

struct CleanParameters {
  int mode = 0;            // 0: outlines stay as traced
  int tolerance = 0;       // how far a cleaned outline may leave the traced one
  double pixelSize = 1.0;  // job units per pixel, above 0
};

// Sets the cleaner's parameters. A pixel size that is not above 0 (or not
// finite) throws std::invalid_argument and keeps the previous parameters.
GENLIB_API void cleanpar(int mode, int tolerance, double pixelSize);

// The parameters set last ({0, 0, 1.0} until the first cleanpar).
GENLIB_API CleanParameters GetCleanParameters();

// A cleaned copy of a traced closed outline of straight segments, as a new
// DETACHED closed path, or null when nothing of it is left or its box is not
// larger than `minimumSize` in either height or width. Mode 0 copies it as
// it is; any other mode drops the vertices that lie within the tolerance
// (in tenths of a pixel of the pixel size set) of the line through their
// kept neighbours (Douglas-Peucker), which turns pixel staircases into
// slanted edges. Curves of the path are taken by their end points. A null
// path gives null.
GENLIB_API QorDB::Path* clean(const QorDB::Path* path, int minimumSize);

// The scan resolution of the pictures being traced (pixels per inch), as
// the last numsca gave it (0 before).
GENLIB_API void numsca(int resolution);
GENLIB_API int GetScanResolution();
// The unit scale of the cleaner's values (3: they follow the scan
// resolution); 0 until scauni sets it.
GENLIB_API void scauni(int scale);
GENLIB_API int GetUnitScale();

}  // namespace QorGen
