#include "kernel/picture/picture_records_pending_p.h"

#include <sysio/fil.h>

// Pending: the picture tables (EPS, raster, foreign raster, PDF and placed
// job files), their file references and picture data come with the
// placed-picture module. Until then a job holds no picture: every picture
// record is written as the record of no picture (kind byte 0), and a record
// of any other kind cannot be read.

namespace {
constexpr int kRecordNoPicture = 0;
}  // namespace

bool pictureIsUnknown(int picture) { return (picture & 0xFFFF) == 0xFFFF; }

bool picisart(int picture) { return picture >= 50000 && !pictureIsUnknown(picture); }

bool picisjpeg(const jobstr*, int) { return false; }

void picwriini(QorSys::fil*, int, int, int) {}
void picwriexi() {}

bool picwri(const jobstr*, QorSys::fil* file, int) {
  QorSys::FilWrite8(file, kRecordNoPicture);
  return false;
}

void picreaini(QorSys::fil*, int, const ReadOptions&) {}
void picreaexi() {}

int picRead(jobstr*, QorSys::fil* file, bool* unmapped) {
  if (unmapped) *unmapped = false;
  const int kind = QorSys::FilRead8(file);
  return kind == kRecordNoPicture ? kNoPicture : kPictureRecordUnreadable;
}

void picwricolsyn(const jobstr*, QorSys::fil* file) { QorSys::FilWrite16(file, 0xFFFF); }

void picreacolsyn(jobstr*, QorSys::fil* file, int) {
  // Pending: a profile other than the working space raises
  // "CM/NOT ALL PICTURES IN WORKING SPACE PROFILE" once pictures carry
  // profiles.
  QorSys::FilRead16(file);
}

void picPreviewWrite(const jobstr*, QorSys::fil* file, int) {
  QorSys::FilWrite32(file, 0);
  QorSys::FilWrite32(file, 0);
}

bool picPreviewRead(jobstr*, QorSys::fil* file, int, bool) {
  const int32_t width = QorSys::FilRead32(file);
  const int32_t height = QorSys::FilRead32(file);
  return width == 0 && height == 0;
}

int pictureGetPage(const jobstr*, int) { return 0; }
int picGetDifferentPage(jobstr*, int picture, int) { return picture; }

void picsiz(const jobstr*, int, double, int* width, int* height) {
  *width = 0;
  *height = 0;
}

int picboxoffset(const jobstr*, int, int boxKind, int* v, int* h) {
  *v = 0;
  *h = 0;
  return boxKind;
}

bool picSetSizeIfNotFound(jobstr*, int, int, int) { return false; }

void picres(const jobstr*, int, int* x, int* y) {
  *x = 0;
  *y = 0;
}

void picOlderJpegResolution(const jobstr* job, int picture, bool, int* x, int* y) {
  // Pending: the application core's view of JPEG resolutions comes with
  // placed JPEG pictures; until then an older program sees what we see.
  picres(job, picture, x, y);
}
