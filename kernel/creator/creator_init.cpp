#include "kernel/creator/creator_p.h"

void creini() {
  // Pending: the arrow-head creator prototype (id 0x1070100).
}

void AlignInitialize() {
  // Pending: the position creator prototype (id 0x1080000).
}

void boxini() {
  // Pending: the parametric shape creator prototypes (ids 0x1010100 to 0x1010600).
}

void SpreadInitialize() {
  // Pending: the stroke and dash creator prototypes (0x1050100, 0x1050200).
}

void CutCreatorsInitialize() {
  // Pending: the staggered-cut and clipping-path creators.
}

int replaceall(jobstr* /*job*/) {
  // Pending: replacements are recorded by creators; none exist yet.
  return 0;
}
