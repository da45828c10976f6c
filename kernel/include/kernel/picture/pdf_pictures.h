// Placed PDF files: one record per file and page, read through the PDF
// document layer (page, boxes, rotation, thumbnail, the private separation
// previews of the system's own PDF files) and the file-information library
// (inks, station number, trim and bleed, XMP packet). The number of a PDF
// picture is 40000 plus the index of its record in the job's PDF table.
//
// Also here: importing the separations of a PDF file into a job without
// placing it, the ink types of a file's private piece information and the
// file's optional content applied to the job's layers.
#pragma once

#include <kernel/kernel_export.h>

#include <sysio/filref.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class jobstr;
class NestedParameters;
class PictureHeader;
class XMPlib;
namespace QorSys {
class drapix;
class fil;
}  // namespace QorSys

namespace QorPDF {

// Places page `page` of an open PDF file: the index of the record of that
// file and page (read again when it was marked invalid), or of a new record
// read from the file; -1 when the page cannot be read.
KERNEL_API short pdfget(jobstr* job, QorSys::fil* file, int page);
// Reads the record's page again; false when the file could not be opened or
// read, or the PDF layers reported an error while the page was read.
KERNEL_API bool pdfRefetch(jobstr* job, int index);
// Reads the page's geometry, rotation and previews into `header`; false when
// the file cannot be read as PDF.
KERNEL_API bool pdfReadHeader(QorSys::fil* file, int page, PictureHeader& header);

// The index of the last record with that file reference (any page), or a new
// record appended without reading; -1 when the job has no PDF table or it is
// full.
KERNEL_API short addPdfFile(jobstr* job, const QorSys::filref& ref);
// The index of the last record of that file and page (asked for or read),
// or a new record of that page appended without reading; -1 when the job has
// no PDF table or it is full.
KERNEL_API short addPdfFile(jobstr* job, const QorSys::filref& ref, int page);
// The index of the last record with that file reference, or -1.
KERNEL_API short pdfFind(const jobstr* job, const QorSys::filref& ref);

KERNEL_API void pdfsiz(const jobstr* job, int index, double scale, int* height, int* width);
KERNEL_API void pdfsiz(const jobstr* job, int index, int box, double scale, int* height,
                       int* width);
KERNEL_API void pdfSetSize(jobstr* job, int index, int height, int width);
KERNEL_API int pdfsepuse(const jobstr* job, int index, int separation);
KERNEL_API int pdfsepnex(const jobstr* job, int index, int position);
KERNEL_API void pdfbox(const jobstr* job, int index, double scale, int* top, int* bottom, int* left,
                       int* right);
KERNEL_API void pdfbox(const jobstr* job, int index, int box, double scale, int* top, int* bottom,
                       int* left, int* right);
KERNEL_API void pdforigin(const jobstr* job, int index, int* v, int* h);
KERNEL_API int pdfGetRotationType(const jobstr* job, int index);
KERNEL_API bool pdfHasSeparatedPreview(const jobstr* job, int index);
KERNEL_API const NestedParameters* pdfGetNestedParameters(const jobstr* job, int index);

// By picture number (40000 and above).
KERNEL_API bool pdfIsNormalized(const jobstr* job, int picture);
// The XMP packet of a file written natively by the system; null if none.
KERNEL_API std::shared_ptr<std::string> pdfGetXMPData(const jobstr* job, int picture);

// Marks every PDF record invalid: the next pdfget reads it again.
KERNEL_API void pdfInvalidate(jobstr* job);

// Algorithm of the host's and the importer's page reading: true when the
// catalog's piece information holds ink types (and they were applied).
KERNEL_API bool pdfImportSeparationFlagsFromPieceInfo(jobstr* job, QorSys::fil* file);
// Applies the optional-content groups of pages first to last to the job's
// layers of the same names (no layer is created).
KERNEL_API void pdfImportOptionalContent(jobstr* job, QorSys::fil* file, int firstPage,
                                         int lastPage);

}  // namespace QorPDF

namespace TivaneLib {

KERNEL_API bool PDFHasExternalLinks(const jobstr* job, int picture);
KERNEL_API void InvalidatePlacedPDFs(jobstr* job);
// Replaces the separation previews of a placed PDF picture by the given ones
// (indexed by job separation; taken over) and rebuilds its composite from
// them.
KERNEL_API void SetSeparatedPreviewForPDF(jobstr* job, int picture,
                                          const std::array<QorSys::drapix*, 64>& previews);
// Creates the separations of every page of the file in the job; false when
// the file cannot be read as PDF. `xmp` may be null.
KERNEL_API bool ImportSeparationsFromPDF(jobstr* job, QorSys::fil* file, XMPlib* xmp);

}  // namespace TivaneLib

struct pixenv;
namespace QorPDF {
// Drawing set-up of the composite and of one separation, with the arguments
// of picpixini and picpixsep.
KERNEL_API void pdfpixini(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1,
                          double k2, double k3, double k4, double k5, int ox, int oy);
KERNEL_API void pdfpixsep(jobstr* job, int index, pixenv* environment, int separation, int x0,
                          int y0, double k1, double k2, double k3, double k4, double k5, int ox,
                          int oy);
// A preview that pdfpixsep set up in `ink` from the page's rendering holds
// ink in every byte (0 a solid); this sets up `coverage` to draw, through
// the same placement, its coverage plane (255 where the page paints, 0
// where it is blank). False when the preview has none: its bytes of 0 are
// then the blank ones.
KERNEL_API bool pdfpixsepcoverage(jobstr* job, int index, int separation, const pixenv* ink,
                                  pixenv* coverage);
}  // namespace QorPDF
