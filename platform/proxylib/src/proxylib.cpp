/*
 * Keeps one result and one call counter for each start-up function in variables shared by the
 * whole process. Choosing a result leaves the counters alone, so tests that compare counts should
 * call ResetProxylibStandIn first to drop what earlier ones left.
 */
#include <proxylib/proxylib.h>

namespace {
bool gProxylibResult = true;
int gProxylibCallCount = 0;
bool gSvcclientResult = true;
int gSvcclientCallCount = 0;
}  // namespace

extern "C" bool __ZR_INITIALIZATION_FUNCTION_proxylib__() {
  ++gProxylibCallCount;
  return gProxylibResult;
}

extern "C" bool __ZR_INITIALIZATION_FUNCTION_svcclient__() {
  ++gSvcclientCallCount;
  return gSvcclientResult;
}

namespace ZRStandIn {

void SetProxylibInitResult(bool result) { gProxylibResult = result; }
int ProxylibInitCallCount() { return gProxylibCallCount; }
void SetSvcclientInitResult(bool result) { gSvcclientResult = result; }
int SvcclientInitCallCount() { return gSvcclientCallCount; }

void ResetProxylibStandIn() {
  gProxylibResult = true;
  gProxylibCallCount = 0;
  gSvcclientResult = true;
  gSvcclientCallCount = 0;
}

}  // namespace ZRStandIn
