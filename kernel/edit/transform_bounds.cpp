/*
 * Predicts whether repeating a transformation moves the bounding box of a list's objects past the
 * job limit. The box is measured once, then its corners are carried through the steps, and the
 * first corner found out of range ends the check.
 */
#include <kernel/edit/transform_bounds.h>

#include <kernel/edit/boxes.h>

#include <objectdb/units.h>
#include <syslib/geometry.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace TivaneLib {

bool TransformStaysInWorkspace(QorDB::List* list, int steps, int refV, int refH, double dv,
                               double dh, double a, double b, double c, double d) {
  if (!list || steps < 1) return true;
  QorSys::tn_rectangle<int> box;
  // With nothing measurable there is nothing to reject, so the answer is true. A box of zero
  // height or width still gets checked.
  if (selmea(list, box) != 0 || box.top > box.bottom || box.left > box.right) return true;
  // The four corners of the box, each step mapped once more; the objects
  // lie within the corners' hull, whose box is checked.
  std::array<std::array<double, 2>, 4> corners = {{{double(box.top), double(box.left)},
                                                   {double(box.top), double(box.right)},
                                                   {double(box.bottom), double(box.left)},
                                                   {double(box.bottom), double(box.right)}}};
  const double limit = QorDB::kJobLimit;
  for (int step = 0; step < steps; ++step) {
    for (auto& corner : corners) {
      const double rv = corner[0] - refV;
      const double rh = corner[1] - refH;
      // Steps compound while the reference point stays fixed: with refV 0, dv 10, a 2 and b 0, v =
      // 100 becomes 210, then 430.
      corner = {refV + dv + a * rv + b * rh, refH + dh + c * rv + d * rh};
      // NaN compares false with the limit, so it needs the finiteness test.
      if (!std::isfinite(corner[0]) || !std::isfinite(corner[1]) || std::fabs(corner[0]) > limit ||
          std::fabs(corner[1]) > limit) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace TivaneLib
