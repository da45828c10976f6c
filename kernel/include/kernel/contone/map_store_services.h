// Lookups in a job's map store for the rest of the kernel: map numbers
// come from files and callers, so every lookup checks them.
#pragma once

#include <kernel/contone/map_store.h>

// The channel list of map `map`; null for a null store, a map the store does
// not hold, or a map whose list number names no list.
const Map::List* mapStoreListOf(const mapstr* store, int map);
