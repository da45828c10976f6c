/*
 * Searches the objects of an opacity mask for paint in a separation that sepiscmyk does not count
 * as a process one. The search walks nested lists depth first and stops at the first hit.
 */
#include "kernel/separation/spot_colors_pending_p.h"

#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>

namespace TivaneLib {

namespace {

bool ColorHasSpot(const jobstr* job, uint16_t color) {
  const uint8_t* values = colsep(job, color);
  for (int slot = 0; slot < 64; ++slot) {
    // Values 255 and 0 put no ink in a slot, so such slots are skipped; a 50 in a slot where
    // sepiscmyk is negative answers true.
    if (values[slot] != 255 && values[slot] != 0 && sepiscmyk(job, slot) < 0) return true;
  }
  return false;
}

bool ObjectHasSpot(const jobstr* job, const QorDB::Object* object) {
  // A deleted list is skipped together with its members.
  if (object->hasProperties(QorDB::kPropDeleted, true)) return false;
  if (const paityp* paint = paipoi(job, object->getPaint())) {
    if ((paint->fla == kPaintFlat || paint->fla == kPaintLinear || paint->fla == kPaintCircular) &&
        ColorHasSpot(job, paint->col)) {
      return true;
    }
    // The second colour, ref, is read only for vignettes; a flat paint is judged by col alone.
    if ((paint->fla == kPaintLinear || paint->fla == kPaintCircular) &&
        ColorHasSpot(job, paint->ref)) {
      return true;
    }
  }
  if (const QorDB::List* list = object->asList()) {
    for (const QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
      if (ObjectHasSpot(job, m)) return true;
    }
  }
  return false;
}

}  // namespace

bool SoftmaskContainsSpotColor(const jobstr* job, const QorDB::Object* group) {
  // Pending: the used-separations module also looks into gradations,
  // pictures and maps of the mask; until it comes, flat paints and
  // vignettes are looked at.
  if (!job || !group) return false;
  const QorDB::List* list = group->asList();
  // An object that is no list is tested itself.
  if (!list) return ObjectHasSpot(job, group);
  for (const QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
    if (ObjectHasSpot(job, m)) return true;
  }
  return false;
}

}  // namespace TivaneLib
