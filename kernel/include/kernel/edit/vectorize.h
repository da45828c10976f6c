// Vectorising one-bit line work: a Scitex Handshake LW file or a one-bit
// TIFF file becomes filled shapes of the job, traced along the pixel edges
// and cleaned by the general library's path cleaner.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;
namespace QorDB {
class List;
}
namespace QorSys {
class fil;
}

struct KERNEL_API VectorizeSettings {
  int32_t mode = 2;          // the cleaner's mode
  int32_t tolerance = 3;     // the cleaner's tolerance, in tenths of a pixel
  int32_t minimumSize = 20;  // shapes not larger in both height and width are dropped (job units)

  // Index 0 to 2 (closest to the pixels to smoothest): the preset's values at `resolution`
  // pixels per inch; the cleaner's unit scale becomes 3. Other indexes
  // change nothing.
  void UpdatePrecision(int resolution, int index);
  // Tells the cleaner the scan resolution; with unit scale 3 the tolerance
  // and minimum size follow it, and the preset `index` is applied again.
  void UpdateScanResolution(int resolution, int index);
};

// Vectorises the open file into the job: `lineWork` for a Handshake LW
// file (rows aligned to 1024 bytes with `align`; pixels of colour index
// `colour` are on), otherwise a one-bit TIFF file (black pixels are on).
// With `newLayer`, or when the job has no current layer, the job's border
// becomes the picture's size and the shapes go onto a new layer "LAYER
// VECTORIZED"; otherwise onto the current layer, flagged 0x90000.
// `resolution` receives the scan resolution (pixels per inch) and
// `shapes`, when given, the number of shapes made. 0 done (also when
// cancelled: what was traced stays), -1 a file of the wrong kind (with a
// warning), 1 a file without rows, -2 a damaged file (message 102 for a
// row that breaks the layout, 101 for a row of too many runs) or no memory.
KERNEL_API int vectorize(jobstr* job, QorSys::fil* file, VectorizeSettings& settings, bool newLayer,
                         int precision, float& resolution, bool lineWork, bool align, int colour,
                         int* shapes = nullptr);

// The row tracer on its own, for hosts that feed rows of their own. Rows are
// buffers of int32 run pairs (start, end exclusive, in job units) ended by
// 0x7FFFFFFF, at most kVectorizeRowBytes bytes.
inline constexpr int kVectorizeRowBytes = 100000;
// Where vecini's shapes go and the flags they get; a null list sends them
// nowhere (vecini then refuses).
KERNEL_API void VectorizeInto(QorDB::List* target, uint32_t flags);
// Allocates the two row buffers (the caller owns them until vecexi) and
// starts a trace keeping shapes larger than `minimumSize`; 0, or -1 without
// a target list or memory.
KERNEL_API int vecini(unsigned char** current, unsigned char** previous, int minimumSize);
// Traces the row line `v` between the previous row and the row `current`
// (state 0 the first row, 1 a further row, 2 after the last row: current
// is then ignored and every shape is closed). 0, or -1 after an error.
KERNEL_API int veclin(unsigned char* current, unsigned char* previous, int state, int v);
// Frees the row buffers and drops a trace still open.
KERNEL_API void vecexi(unsigned char* current, unsigned char* previous);
// The cleaner's parameters: mode, tolerance and the pixel size c / d.
KERNEL_API void vecsetpar(int mode, int tolerance, int c, int d);
