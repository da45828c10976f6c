// Placed-file paints made for objects.
#pragma once

#include <cstdint>

class jobstr;
namespace QorDB {
class Object;
}

// A placed-file paint showing picture `picture` (page box `box`) on the
// object; 0 when none can be made.
uint16_t painewpic(jobstr* job, QorDB::Object* object, int picture, int box, int fit, int flags,
                   bool separationFlag);
