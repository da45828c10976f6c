#include "kernel/picture/picture_records_pending_p.h"

#include "kernel/picture/picture_references_p.h"

#include <kernel/picture/picture_queries.h>

#include <sysio/fil.h>

// Pending: the picture records of the job file (file references, picture
// data and previews of each kind) come with the records of placed pictures
// in the job file. Until then every picture record is written as the record
// of no picture (kind byte 0), and a record of any other kind cannot be
// read.

namespace {
constexpr int kRecordNoPicture = 0;
}  // namespace

void picwriini(QorSys::fil* file, int older, int flag, int version) {
  BeginReferenceWritePass(file, older != 0, flag, version);
}
void picwriexi() { EndReferenceWritePass(); }

bool picwri(const jobstr*, QorSys::fil* file, int) {
  QorSys::FilWrite8(file, kRecordNoPicture);
  return false;
}

void picreaini(QorSys::fil* file, int version, const ReadOptions&) {
  BeginReferenceReadPass(file, version);
}
void picreaexi() { EndReferenceReadPass(); }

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

int picGetDifferentPage(jobstr*, int picture, int) { return picture; }

int picboxoffset(const jobstr*, int, int boxKind, int* v, int* h) {
  *v = 0;
  *h = 0;
  return boxKind;
}

void picOlderJpegResolution(const jobstr* job, int picture, bool, int* x, int* y) {
  // Pending: the application core's view of JPEG resolutions comes with
  // placed JPEG pictures; until then an older program sees what we see.
  picres(job, picture, x, y);
}
