#include "kernel/picture/picture_types_pending_p.h"

void ResetPictureTypeCache() {
  // Pending: there is no picture-type cache before the placed-picture
  // module.
}

int pictopic(jobstr* /*destination*/, const jobstr* /*source*/, int picture) {
  // Pending: copying a picture file reference into another job comes with
  // the placed-picture module; until then no picture can be copied.
  return picture == 0xFFFF ? -1 : -2;
}
