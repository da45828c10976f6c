// Contone internals used by the rest of the kernel.
#pragma once

// Creates the contone display queues.
void ctdisini();
// Start-up of the low-resolution maps.
void maplowini();
// Shutdown of the contone subsystem; does nothing.
void ctexi();
