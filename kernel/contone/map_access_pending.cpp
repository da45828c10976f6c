/*
 * Keeps the job's current contone map number and passes a map's channels, or all maps after a
 * reduction change, to the store's own update calls.
 */
#include "kernel/contone/map_access_pending.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_store.h>

namespace {

template <typename Each>
void ForEachChannel(jobstr* job, int map, Each each) {
  mapstr* store = mapGetStore(job);
  if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return;
  // Starts at -2 so that the two negative slots are visited too. Elements numbered below 2 are
  // skipped.
  for (int slot = -2; slot < kMapSlotCount; ++slot) {
    const int element = mapelenum(job, map, slot);
    if (element >= 2) each(store, element);
  }
}

}  // namespace

void SetCurrentCTMap(jobstr* job, int map) {
  if (mapstr* store = mapGetStore(job)) store->currentContoneMap = map;
}

int GetCurrentCTMap(const jobstr* job) {
  const mapstr* store = mapGetStore(job);
  return store ? store->currentContoneMap : -1;
}

void mapundresmem(jobstr* job, int map) {
  ForEachChannel(job, map, [](mapstr* store, int element) { mapeleresmem(store, element); });
}

void mapundresscr(jobstr* job, int map) {
  ForEachChannel(job, map,
                 [](mapstr* store, int element) { mapeleresscr(store, element, false); });
}

void mapredupd(jobstr* job, int reduction) {
  // Set before the store check, so it changes even without maps, and before the loop, so maprgbdea
  // runs with the new value.
  mapscrred = reduction;
  mapstr* store = mapGetStore(job);
  if (!store) return;
  for (size_t m = 0; m < store->maps.size(); ++m) maprgbdea(store, static_cast<int>(m));
}
