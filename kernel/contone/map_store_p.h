// Lookups in a job's map store shared inside the kernel: map numbers and
// list numbers come from files and callers, so every lookup checks them.
#pragma once

#include <kernel/contone/map_store_services.h>

#include <kernel/contone/map_store.h>

// Whether `store` (which may be null) holds map `map`.
bool mapStoreHasMap(const mapstr* store, int map);

// Registers `channelCount` placeholder channels for picture file `ref`,
// which cannot be opened or read: they keep the channels numbered (and
// written to job files) until the file comes back. The file's number.
int mapfilplaceholder(jobstr* job, const QorSys::filref& ref, int channelCount);
