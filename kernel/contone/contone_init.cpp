#include "kernel/contone/contone_p.h"

void ctdisini() {
  // Pending: the two contone display queues come with the contone subsystem.
}

void maplowini() {
  // Pending: the map module's job-event handler, the low-resolution tile list
  // and the contone memory size come with the contone subsystem.
}

void ctexi() {}
