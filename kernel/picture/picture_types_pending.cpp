#include "kernel/picture/picture_types_pending_p.h"

void picini() {
  // Pending: the picture tables, the picture-type cache and the job-event
  // handler of placed pictures come with the placed-picture module.
}

void ResetPictureTypeCache() {
  // Pending: there is no picture-type cache before the placed-picture
  // module.
}

int pictopic(jobstr* /*destination*/, const jobstr* /*source*/, int picture) {
  // Pending: copying a picture file reference into another job comes with
  // the placed-picture module; until then no picture can be copied.
  return picture == 0xFFFF ? -1 : -2;
}

int picsepuse(const jobstr* /*job*/, int /*picture*/, int /*slot*/) {
  // Pending: the separations a picture paints come with the placed-picture
  // module; until then every picture is taken to paint every separation (code
  // 1), so that nothing is dropped from a placed picture on that ground.
  return 1;
}
