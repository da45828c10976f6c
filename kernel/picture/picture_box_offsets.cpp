// Where a placed picture's page boxes lie, as the paint records store it.
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_records_services.h>

int picboxoffset(const jobstr* job, int picture, int boxKind, int* v, int* h) {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  const int used = picboxdefault(job, picture, boxKind, 1.0, &top, &bottom, &left, &right);
  int ov = 0;
  int oh = 0;
  picorigin(job, picture, &ov, &oh);
  *v = top - ov;
  *h = left - oh;
  return used;
}

void picOlderJpegResolution(const jobstr* job, int picture, bool, int* x, int* y) {
  // Pending: the application core's view of JPEG resolutions comes with
  // placed JPEG pictures; until then an older program sees what we see.
  picres(job, picture, x, y);
}
