/*
 * Builds another map in the same job on the channels of an existing one, with the caller's colours
 * and mixes but the alphas and parameters of the original.
 */
#include <kernel/contone/map_data_copy.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/separation/colors.h>

#include <algorithm>
#include <array>

int mapdatcop(jobstr* job, int map, const uint8_t mixes[64], const uint8_t colors[64]) {
  const mapstr* store = mapGetStore(job);
  if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return -1;
  const Map::Data& data = store->maps[static_cast<size_t>(map)];
  if (data.list < 0 || static_cast<size_t>(data.list) >= store->lists.size()) return -1;
  const Map::List list = store->lists[static_cast<size_t>(data.list)];
  // Channels are bound between mapdatbeg and mapdatend; the latter returns the result.
  mapdatbeg(job);
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (list.elements[slot] >= 0) mapdatdo(job, list.elements[slot], slot, list.inversion[slot]);
  }
  // Slot -1 marks the opacity channel, as in maptomap.
  if (list.opacityElement >= 0) mapdatdo(job, list.opacityElement, -1, list.opacityInversion);
  std::array<int, kMapSlotCount> parameters{};
  // With no parameter set found, all slots keep parameter 0.
  if (const int* ids = mapparsep(job, data.parameterSet)) {
    std::copy(ids, ids + kMapSlotCount, parameters.begin());
  }
  return mapdatend(job, colors, colsep(job, data.alphaColor), mixes, parameters.data());
}
