// Drawing picture pixels into previews: a pixel environment (`pixenv`) is set
// up once per picture and separation with `pixdraini`; `pixdrarun` then maps
// the centre of every device pixel of a run back into the source through the
// inverse placement matrix and copies, converts or composites the source
// pixel into the caller's run buffer; `pixdraexi` ends a drawing pass.
//
// 32-bit pixels are four bytes: transparency first (0 opaque, 255 fully
// transparent), then red, green, blue (255 white).
//
// Pixel kinds:
//   0  8-bit map into an 8-bit run (a source byte 0 leaves the run alone)
//   1  contone map element (8-bit tiles of 256 x 256) into an 8-bit run
//   2  contone map display tiles (32-bit, 128 x 128) into a 32-bit run
//   3  32-bit map composited over a 32-bit run
//   4  32-bit map: one process ink (mode 1 cyan .. 4 black) into an 8-bit run
//   5  32-bit map tinted with the separation's display colour, composited
//   6  8-bit map repeated in both directions, as kind 0
//   7  8-bit map repeated in both directions into a 32-bit run
//   8  8-bit map at a buffer the caller placed in the environment, as kind 0
//   9  a paint of the job overprinted on a 32-bit run
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;
struct paisvhtyp;
namespace QorSys {
class drapix;
}

// A plain record owned by the caller; nothing in it is freed here. Callers
// write the fields after `mode` directly after `pixdraini` where their kind
// needs them.
struct KERNEL_API pixenv {
  QorSys::drapix* source = nullptr;  // null for kinds 1 and 2 and for an empty environment
  int16_t orientation = 0;           // 0 general, 1 to 4 axis-aligned
  // Pixel-map kinds: address of the source pixels; contone kinds: the map
  // element to read (an element number).
  intptr_t base = 0;
  intptr_t maskElement = 0;                         // contone kinds: mask element, 0 for none
  int stride = 0;                                   // row stride of the source in pixels
  double a11 = 1, a12 = 0, a21 = 0, a22 = 1;        // inverse placement matrix
  double rowStep = 0, columnStep = 0;               // source move per run pixel
  double rowOrigin = 0, columnOrigin = 0;           // device origin
  double rowSize = 1, columnSize = 1;               // device pixel size h, l
  int rowStepFraction = 0, columnStepFraction = 0;  // fractions x 1e8
  int pointerStep = 0;     // integer row step x stride + integer column step
  int rowPointerStep = 0;  // integer row step x stride
  int columnPointerStep = 0;
  double rows = 0, columns = 0;  // source size
  int rowCount = 0, columnCount = 0;
  int percentage = 0;      // 0 to 100; negative: inverted; 255: nothing drawn
  int maskPercentage = 0;  // negative: inverted mask
  int mode = 0;            // kind 4: process ink 1 to 4; kind 9: 1 overprint
  int number = 0;          // kind 9: paint number (16-bit); kind 2: map number
  int minimum = 0;         // kind 1: minimum percentage
  int remap = 0;           // the run uses 0 for empty pixels
  jobstr* job = nullptr;
  uint8_t displayColor[3] = {0, 0, 0};  // kind 5
  int16_t kind = 0;
  paisvhtyp* paintSampler = nullptr;  // kind 9
};

// First and last run index (inclusive) that the source covers; empty when
// last is below first.
struct PixSegment {
  int first = 0;
  int last = -1;
};

// Sets up drawing: device row = d x source row + e x source column, device
// column = f x source row + g x source column, the picture at (x0 - ox,
// y0 - oy), device pixels of h x l units. A singular matrix uses the factor
// 100000 instead of its inverse. Returns 1.
KERNEL_API int pixdraini(pixenv* environment, jobstr* job, int kind, QorSys::drapix* source, int x0,
                         int y0, double d, double e, double f, double g, double h, double l, int ox,
                         int oy, int percentage);
// Draws positions 0 to n - 1 of a run at device row r from column c; the
// covered positions are reported in `segment`.
KERNEL_API void pixdrarun(pixenv* environment, int r, int c, int n, void* run,
                          unsigned char* counts, PixSegment* segment);
KERNEL_API void pixdrarun(pixenv* environment, int r, int c, int n, void* run, PixSegment* segment);
// Sets up `beside` to draw `plane`, a map of the size and depth of the
// source of `environment` (kinds 0 and 3), exactly where that source is
// drawn: a plane that goes with the source, such as its coverage. Returns 1,
// or 0 (and `beside` empty) when the plane does not match the source.
KERNEL_API int pixdrabeside(const pixenv* environment, QorSys::drapix* plane, pixenv* beside);
// Ends a drawing pass: frees the shared scratch buffer of the remap.
KERNEL_API void pixdraexi(pixenv* environment);
// A thumbnail of about 4096 pixels in the map's proportions (caller frees it
// with `QorSys::drapixdea`); null for a null or empty map.
KERNEL_API QorSys::drapix* pixtopre(QorSys::drapix* source);
// Copies a scaled rectangle (nearest neighbour, 32-bit pixels); only the
// part inside both maps is touched.
KERNEL_API void drapixbitblt(QorSys::drapix* source, int sourceRow, int sourceColumn,
                             int sourceRows, int sourceColumns, QorSys::drapix* destination,
                             int destinationRow, int destinationColumn, int destinationRows,
                             int destinationColumns);
