// Value types of the workflow server: a stand-in. Its module start-up returns
// a result that tests (and a host without a server) can choose, and counts its
// calls.
#pragma once

#include <basetypes/basetypes_export.h>
#include <basetypes/zr_turl.h>

// Module start-up; true when the library is ready (by default).
extern "C" BASETYPES_API bool __ZR_INITIALIZATION_FUNCTION_basetypes__();

namespace ZRStandIn {

BASETYPES_API void SetBasetypesInitResult(bool result);
BASETYPES_API int BasetypesInitCallCount();
// Result true, count 0.
BASETYPES_API void ResetBasetypesStandIn();

}  // namespace ZRStandIn
