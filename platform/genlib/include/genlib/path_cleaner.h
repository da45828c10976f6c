// The path cleaner's parameters: how traced staircase outlines are smoothed
// (cleaning mode, tolerance, and the size of a pixel in job units). They are
// process-wide: the last values set hold for every later cleaning.
#pragma once

#include <genlib/genlib_export.h>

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

}  // namespace QorGen
