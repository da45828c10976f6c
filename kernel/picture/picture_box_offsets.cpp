// Where a placed picture's page boxes lie, as the paint records store it.
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_records_services.h>

#include <appcore/jpeg_handler.h>

// The offset is the box's top and left edge at scale 1.0 minus the picture's origin: a top of 30
// with an origin of 10 gives 20. The result is picboxdefault's own return value.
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

void picOlderJpegResolution(const jobstr* job, int picture, bool writtenByOld16, int* x, int* y) {
  // A picture that is not a JPEG, or a failed lookup, falls through to picres.
  const QorSys::filref* ref = picisjpeg(job, picture) ? picfilref(job, picture) : nullptr;
  if (ref && TivaneCore::GetJPEGResolutionAsSeenByOlderTivane(*ref, x, y, writtenByOld16)) return;
  picres(job, picture, x, y);
}
