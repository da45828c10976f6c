// Proxies of the workflow server: a stand-in. It exports the module start-up
// of the proxies and that of the service client; each returns a result that
// tests (and a host without a server) can choose, and counts its calls.
#pragma once

#include <proxylib/proxylib_export.h>

// Module start-up of the proxies; true when ready (by default).
extern "C" PROXYLIB_API bool __ZR_INITIALIZATION_FUNCTION_proxylib__();
// Module start-up of the service client; true when ready (by default).
extern "C" PROXYLIB_API bool __ZR_INITIALIZATION_FUNCTION_svcclient__();

namespace ZRStandIn {

PROXYLIB_API void SetProxylibInitResult(bool result);
PROXYLIB_API int ProxylibInitCallCount();
PROXYLIB_API void SetSvcclientInitResult(bool result);
PROXYLIB_API int SvcclientInitCallCount();
// Both results true, both counts 0.
PROXYLIB_API void ResetProxylibStandIn();

}  // namespace ZRStandIn
