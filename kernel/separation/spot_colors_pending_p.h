// What the paint module needs of the used-separations module.
#pragma once

#include <objectdb/objectdb_fwd.h>

class jobstr;

namespace TivaneLib {
// True when an object of the opacity mask's group paints a separation that
// is not a process separation.
bool SoftmaskContainsSpotColor(const jobstr* job, const QorDB::Object* group);
}  // namespace TivaneLib
