#include "kernel/contone/contone_pending.h"

#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>

#include <syslib/debug.h>

namespace {
int gContoneCacheSize = 512;
}

int mapGetContoneCacheSize() { return gContoneCacheSize; }

void StoreContoneCacheSize(int megabytes) { gContoneCacheSize = megabytes < 1 ? 0 : megabytes; }

void mapSetContoneCacheSize(int megabytes) {
  const int before = gContoneCacheSize;
  StoreContoneCacheSize(megabytes);
  if (gContoneCacheSize != before) mapmemupd();
}

ContoneManager& ContoneManager::Instance() {
  static ContoneManager manager;
  return manager;
}

bool ctHiresQueueIsEmpty() { return true; }

bool maptilsample(mapstr* store, int element, int position, int tableSet,
                  unsigned char* destination) {
  if (!ctHiresQueueIsEmpty() || !destination) return false;
  if (store && element >= 0 && static_cast<size_t>(element) < store->elements.size() &&
      store->elements[static_cast<size_t>(element)].reduction == 1) {
    QorSys::debugstring("maptilsample: me->red is 1!");
    return false;
  }
  return false;
}
