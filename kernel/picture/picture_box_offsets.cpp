
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_records_services.h>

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
