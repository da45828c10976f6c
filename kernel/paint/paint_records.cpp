#include "kernel/paint/paint_records_p.h"

#include <kernel/paint/paint_table.h>

#include <sysio/fil.h>

// Pending: the paint record (kinds, colours, screens, pictures) comes with
// the paint records of the job file; until then a paint is stored as its
// bare 16-bit number.

void paintWrite(const jobstr*, QorSys::fil* file, uint16_t paint, const QorDB::Object*) {
  QorSys::FilWrite16(file, paint);
}

uint16_t paintRead(jobstr*, QorDB::List*, QorSys::fil* file, const ReadOptions&, bool* unmapped) {
  if (unmapped) *unmapped = false;
  return static_cast<uint16_t>(QorSys::FilRead16(file));
}

int paintKind(const jobstr* job, uint16_t paint) { return paifla(job, paint); }
