
#include <kernel/contone/contone_services.h>
#include <kernel/contone/display_queue.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/contone/tile_pool.h>

#include <genlib/event.h>

void ctdisini() { ctQueueClear(); }

void maplowini() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    QorGen::AddEventHandler(
        [](const QorGen::Event& event) { mapJobEvent(event.GetID(), event.GetJob()); });
  }
  // The constant tiles are process-wide: made once here, so that a job's
  // creation allocates only what its close gives back.
  if (!ConstTilesAllocated()) AllocConstTiles();
  maplruTyp::instance().clear();
  mapmemupd();
}

void ctexi() {}
