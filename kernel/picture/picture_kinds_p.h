// The record classes of the five kinds of placed pictures and their
// initialisers. Each kind extends `picturetyp` with what its reader keeps.
#pragma once

#include <kernel/picture/picture_record.h>
#include <kernel/picture/raster_pictures.h>

// Placed EPS and PostScript files.
class epstyp : public picturetyp {
 public:
  // Pending: the DSC fields, fonts, page boxes in the EPS order and the kind
  // flags come with placed EPS pictures.
  bool vordoEps = false;
  bool dcs = false;
};

// Foreign raster files.
class xfotyp : public picturetyp {
 public:
  // Pending: the foreign readers' header comes with foreign raster
  // pictures.
  int resolutionNumerator = 0;
  int resolutionDenominator = 0;
};

namespace QorPDF {
// Placed PDF files.
class pdftyp : public picturetyp {
 public:
  // Pending: the page, its boxes, optional content and separation previews
  // come with placed PDF pictures.
};
}  // namespace QorPDF

// Placed job files.
class arttyp : public picturetyp {
 public:
  // Pending: the placed job's header, separations, nested parameters and job
  // ticket come with placed job files.
};

// Initialisers of the kinds: each registers its branches and the job-event
// handler of its table.
void epsini();
void tffini();
void artini();
void xfoini();
void pdfini();
