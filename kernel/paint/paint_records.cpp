#include "kernel/paint/paint_records_p.h"

#include <sysio/fil.h>

// Pending: the paint record (kinds, colours, screens, pictures and the
// paint table of the job) comes with the paint records; until then a paint
// is stored as its bare 16-bit number and every paint is of kind 0.

void paintWrite(const jobstr*, QorSys::fil* file, uint16_t paint, const QorDB::Object*) {
  QorSys::FilWrite16(file, paint);
}

uint16_t paintRead(jobstr*, QorDB::List*, QorSys::fil* file, const ReadOptions&, bool* unmapped) {
  if (unmapped) *unmapped = false;
  return static_cast<uint16_t>(QorSys::FilRead16(file));
}

uint16_t paintAdjustFlag(jobstr*, uint16_t paint, int) {
  // Pending: no paint is empty yet, so every paint is already flat.
  return paint;
}

int paintKind(const jobstr*, uint16_t) {
  // Pending: paint kinds come with the paint table.
  return 0;
}
