#include "kernel/edit/edit_p.h"

void regini() {
  // Pending: the repetition and registration-mark creator prototypes.
}

void texini() {
  // Pending: text duplication, the text-outline creator, the font list, the
  // text job-event handler and font loading.
}

void SetopInitialize() {
  // Pending: handing the job adapter to the set-operation engine.
}

void texpatupd(jobstr* /*job*/) {
  // Pending: texts along paths come with the text module.
}

void transform(jobstr* /*job*/, bool /*makeCopies*/, int /*steps*/, int /*refV*/, int /*refH*/,
               double /*dv*/, double /*dh*/, double /*a*/, double /*b*/, double /*c*/, double /*d*/,
               int /*layerMask*/, int /*layerTarget*/) {
  // Pending: the transformation module; until then the artwork stays where
  // it is.
}

void updateScalingParameters(jobstr& /*job*/, double /*verticalScale*/,
                             double /*horizontalScale*/) {
  // Pending: the transformation module sets the scale parameters 0x1080100
  // and 0x1080200.
}
