#include <kernel/contone/map_analysis.h>

#include <kernel/contone/map_store.h>

#include "kernel/contone/map_store_p.h"

#include <algorithm>

namespace TivaneLib {

int MappedPicture::GetWidth() const {
  const Map::List* list = mapStoreListOf(mapGetStore(&mJob), mMap);
  return list ? std::max(0, list->columns) : 0;
}

int MappedPicture::GetHeight() const {
  const Map::List* list = mapStoreListOf(mapGetStore(&mJob), mMap);
  return list ? std::max(0, list->rows) : 0;
}

bool MappedPicture::HasOpacityChannel() const { return maphasopa(&mJob, mMap); }

}  // namespace TivaneLib
