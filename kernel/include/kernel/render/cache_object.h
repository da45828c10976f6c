// The per-job store of large render buffers (the tile handler of paged
// picture data), shared by the renders of one job.
#pragma once

#include <kernel/render/ref_counted.h>

class jobstr;

namespace SC {

class KERNEL_API CacheObject : public ComStyleRefCounted {};

KERNEL_API SP<CacheObject> CacheObjectFactory(jobstr& job);

using CacheObjectFactoryFunction = SP<CacheObject> (*)(jobstr&);

}  // namespace SC

extern "C" KERNEL_API SC::CacheObjectFactoryFunction GetCacheObjectFactory();
