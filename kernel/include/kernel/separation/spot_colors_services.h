// What the paint module asks of the used separations about opacity masks.
#pragma once

#include <objectdb/objectdb_fwd.h>

class jobstr;

namespace TivaneLib {
// True when the objects of an opacity mask's group put ink into a separation
// that is not a process separation (the group's form of
// SoftmaskContainsSpotColor in <kernel/separation/separation_usage.h>).
bool SoftmaskContainsSpotColor(const jobstr* job, const QorDB::Object* group);
}  // namespace TivaneLib
