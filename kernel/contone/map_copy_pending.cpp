#include "kernel/contone/map_copy_pending_p.h"

short maptomap(jobstr* /*destination*/, const jobstr* /*source*/, int /*map*/,
               cliboatyp* /*context*/) {
  // Pending: copying a map's channels into the destination's contone file
  // comes with map access; until then no map can be copied.
  return -1;
}
