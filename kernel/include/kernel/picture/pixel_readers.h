// Reading the pixel rows of raster picture files: `pixreabeg` recognises the
// file's kind from its first bytes and opens a reader, `pixrea` delivers one
// row at a time, `pixreaend` ends and frees the reader.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/pixel_readers.h>

#include <string>

class jobstr;
namespace QorSys {
class fil;
class QorImageFileStreamFactory;
}  // namespace QorSys

// Opens a reader on `file` (open for reading; the picture starts at byte
// `offset`). The four outputs receive the resolution numerator (negative
// when the file gives none) and denominator, the rows and the pixels per
// row; they start as 1, 1, 0, 0. `mode` selects what rows hold (see
// appcore/pixel_readers.h); a mode of 0 or more also starts the row cache of
// that channel. Null when the file has no reader or the reader refuses it.
KERNEL_API TivaneCore::pixreatyp* pixreabeg(jobstr* job, QorSys::fil* file, int* numerator,
                                            int* denominator, int* rows, int* columns, int mode,
                                            unsigned int offset);
// Why the last `pixreabeg` gave no reader, when the reader told: "PATH:
// cannot be read: REASON" (REASON in the system's words when the file did
// not open); empty after a call that gave a reader or whose reader did not
// say.
KERNEL_API const std::string& pixreaLastRefusal();
// The next row: 1 without reading when the reader is null or the user
// cancelled, else the reader's answer (0 when no row was delivered). A null
// row skips one.
KERNEL_API int pixrea(unsigned char* row, int length, TivaneCore::pixreatyp* reader);
// Ends and deletes the reader; null is ignored.
KERNEL_API void pixreaend(TivaneCore::pixreatyp* reader);

// The library's one stream factory (made on first use).
KERNEL_API QorSys::QorImageFileStreamFactory& PictureStreamFactory();

// The kinds of file `pixreabeg` tells apart: 1 TIFF, 2 JPEG, 3 foreign
// raster, 4 Photoshop document, 5 DCS, 6 Photoshop EPS, 7 contone file; 0
// none. -1 when the first two bytes cannot be read.
KERNEL_API int PixelFileKind(QorSys::fil* file, unsigned int offset);
