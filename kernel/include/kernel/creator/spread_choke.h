// Spreading (growing) and choking (shrinking) the area of an object.
#pragma once

#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

namespace TivaneLib {

inline constexpr int kChoke = 0;
inline constexpr int kSpread = 1;

// A new sequence with the area of *object grown (kSpread) or shrunk (kChoke)
// by `distance`, with the corner style (0 round, 1 and 3 pointed, 2
// bevelled), the cap style and the miter limit of the offset engine; null
// when nothing is left or the styles are unknown. *object is not changed.
KERNEL_API QorDB::Sequence* SpreadChokeWrapper(QorDB::Object** object, int option, int distance,
                                               int secondDistance, int corner, int cap,
                                               double limit);

}  // namespace TivaneLib
