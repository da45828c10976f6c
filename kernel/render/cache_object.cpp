/*
 * Ties a job to one TileHandler, created on the first request and shared by later ones, and
 * exposes the factory through a function pointer.
 */
#include <kernel/render/cache_object.h>

#include "kernel/render/render_objects_p.h"
#include "kernel/render/tile_handler_p.h"

namespace SC {

std::shared_ptr<TileHandler> CacheObjectImpl::GetTileHandler() {
  if (!mTileHandler) mTileHandler = std::make_shared<TileHandler>(mJob);
  return mTileHandler;
}

SP<CacheObject> CacheObjectFactory(jobstr& job) { return SP<CacheObject>(new CacheObjectImpl(job)); }

}  // namespace SC

SC::CacheObjectFactoryFunction GetCacheObjectFactory() { return &SC::CacheObjectFactory; }
