// Helpers shared by the contone output and its transfer objects.
#pragma once

#include <kernel/contone/contone_output.h>

#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>

// Removes a detached object and clears its pointer.
inline void ctRemove(QorDB::Object*& object) {
  if (object) QorDB::objrem(object);
  object = nullptr;
}

// Null, or a list without members.
inline bool ctEmpty(const QorDB::Object* object) {
  return !object || (object->isList() && !object->asList()->getHeader());
}

// Frees every tile and removes every outline of the four per-tile arrays.
inline void ctFreeArrays(uint8_t** channels, uint8_t** opacities, QorDB::Object** partial,
                         QorDB::Object** opaque) {
  for (int s = 0; s < kContoneSlots; ++s) {
    ctTileFree(channels[s]);
    ctTileFree(opacities[s]);
    ctRemove(partial[s]);
    ctRemove(opaque[s]);
  }
}
