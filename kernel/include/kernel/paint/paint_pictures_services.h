// Placed-file paints made for objects.
#pragma once

#include <cstdint>

class jobstr;
namespace QorDB {
class Object;
}

// A placed-file paint showing picture `picture` (page box `box`) on the
// object; 0 when none can be made. An object whose paint is a placed file or
// a mapped image keeps that paint's axes: the new box is centred where the
// old picture's box of kind `previousBox` had its centre (the object's
// bounding box when `useObjectBox` is not 0). Any other object gets the box
// centred in its bounding box at 100 %, unturned. With `separationFlag` a
// job file using one separation is limited to it.
uint16_t painewpic(jobstr* job, QorDB::Object* object, int picture, int box, int previousBox,
                   int useObjectBox, bool separationFlag);
// The placed-file paint that shows `picture` instead of the picture (or
// mapped image) of `paint`, with `par2`: box `picrepbox` centred where the
// old box of kind 4 was. 0 for a paint of another kind.
uint16_t painewpic(jobstr* job, uint16_t paint, uint16_t picture, int par2);
