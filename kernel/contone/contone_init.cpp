#include "kernel/contone/contone_p.h"

#include <kernel/contone/display_queue.h>
#include <kernel/contone/tile_cache.h>

void ctdisini() { ctQueueClear(); }

void maplowini() {
  // Pending: the map store's job-event handler comes with map access.
  maplruTyp::instance().clear();
  mapmemupd();
}

void ctexi() {}
