#include "kernel/contone/contone_p.h"

#include <kernel/contone/tile_cache.h>

void ctdisini() {
  // Pending: the two contone display queues come with the contone display
  // queue.
}

void maplowini() {
  // Pending: the map store's job-event handler comes with map access.
  maplruTyp::instance().clear();
  mapmemupd();
}

void ctexi() {}
