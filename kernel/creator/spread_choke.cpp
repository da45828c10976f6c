#include <kernel/creator/spread_choke.h>

#include <kernel/geometry/set_operations.h>

#include <objectdb/object.h>

namespace TivaneLib {

// Pending: the spread and choke action's further options (the pair of
// distances of a band, progress, the paints of the result) come with the
// object creators; the offset itself is the stroker's.
QorDB::Sequence* SpreadChokeWrapper(QorDB::Object** object, int option, int distance,
                                    int /*secondDistance*/, int corner, int cap, double limit) {
  if (!object || !*object || distance < 0) return nullptr;
  const Offset::TSide side = option == kSpread ? Offset::kOutside : Offset::kInside;
  const uint16_t paint = (*object)->getPaint();
  QorDB::Object* source = *object;
  return TivaneGeo::Stroker::Instance().Execute(&source, side, distance, 0,
                                                static_cast<Offset::TJoin>(corner),
                                                static_cast<Offset::TCap>(cap), limit, paint,
                                                paint, true, false);
}

}  // namespace TivaneLib
