// Replacing the picture of the objects the host marked (object property
// 0x10000000) by another file, inside soft masks too, and the test whether
// an object stays within the bleed of its new picture.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;
namespace QorDB {
class Object;
}
namespace QorSys {
class fil;
}

// The mark the host puts on the objects whose picture is to be replaced.
inline constexpr unsigned kReplacePictureMark = 0x10000000u;

// Places the open file (`placingFlag` and `placingValue` go to picget) and
// gives every marked object a placed-file paint of it (page box `box`,
// `paintFlag` to the paint maker). `keepMapping` keeps the colours and
// channels of a mapped raster picture; `bleedTest` tests the first object
// replaced. The last paint given inside a soft mask, else in the artwork;
// 0 when nothing was replaced or the file could not be placed.
KERNEL_API int replaceallpic(jobstr* job, QorSys::fil* file, bool placingFlag, int placingValue,
                             int box, bool paintFlag, bool keepMapping, bool bleedTest);
// Tells the user when the object does not fit inside the bleed box of the
// picture of its placed-file paint `paint`.
KERNEL_API void testbleed(const jobstr* job, QorDB::Object* object, int paint);
