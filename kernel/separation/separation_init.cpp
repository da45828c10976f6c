#include "kernel/separation/separation_p.h"

colsyngui& colsyngui::instance() {
  // Pending: the colour-management settings (working spaces, rendering
  // intents, links) come with colour management.
  static colsyngui settings;
  return settings;
}

int JobColorSyncData::colsynuseupd(jobstr* /*job*/) {
  // Pending: display colours through colour management.
  return 0;
}

void ripinkini() {
  // Pending: the ink-coverage job-event handler.
}

void updateSeparationUsage(jobstr* /*job*/) {
  // Pending: the separation usage of the artwork.
}
