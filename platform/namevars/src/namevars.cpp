/*
 * Start-up counts each call and answers a settable result; both live in unsynchronised
 * process-wide variables, so they carry over until reset.
 */
#include <namevars/namevars.h>

namespace {
bool gInitResult = true;
int gInitCallCount = 0;
}  // namespace

extern "C" bool __ZR_INITIALIZATION_FUNCTION_namevars__() {
  ++gInitCallCount;
  return gInitResult;
}

namespace ZRStandIn {

void SetNamevarsInitResult(bool result) { gInitResult = result; }
int NamevarsInitCallCount() { return gInitCallCount; }

void ResetNamevarsStandIn() {
  gInitResult = true;
  gInitCallCount = 0;
}

}  // namespace ZRStandIn
