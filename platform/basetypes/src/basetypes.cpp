/*
 * Answers the start-up call with a stored result and counts it; the remaining functions set, read
 * and reset these two values.
 */
#include <basetypes/basetypes.h>

namespace {
bool gInitResult = true;
int gInitCallCount = 0;
}  // namespace

extern "C" bool __ZR_INITIALIZATION_FUNCTION_basetypes__() {
  ++gInitCallCount;
  return gInitResult;
}

namespace ZRStandIn {

void SetBasetypesInitResult(bool result) { gInitResult = result; }
int BasetypesInitCallCount() { return gInitCallCount; }

void ResetBasetypesStandIn() {
  gInitResult = true;
  gInitCallCount = 0;
}

}  // namespace ZRStandIn
