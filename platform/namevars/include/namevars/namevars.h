// Text variables of the workflow server: a stand-in. Its module start-up
// returns a result that tests (and a host without a server) can choose, and
// counts its calls.
#pragma once

#include <namevars/namevars_export.h>

// Module start-up; true when the library is ready (by default).
extern "C" NAMEVARS_API bool __ZR_INITIALIZATION_FUNCTION_namevars__();

namespace ZRStandIn {

NAMEVARS_API void SetNamevarsInitResult(bool result);
NAMEVARS_API int NamevarsInitCallCount();
// Result true, count 0.
NAMEVARS_API void ResetNamevarsStandIn();

}  // namespace ZRStandIn
