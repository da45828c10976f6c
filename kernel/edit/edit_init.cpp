#include "kernel/edit/edit_p.h"

void RulerInitialize() {
  // Pending: the rulers' job-event handler and the ruler and guide
  // preference entries.
}

void sizini() {
  // Pending: the job-event handler of the border and size module.
}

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
