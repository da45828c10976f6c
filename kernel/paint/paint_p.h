// Paint module internals used by the rest of the kernel.
#pragma once

// Start-up of the paint module (and through it separations, screens,
// pictures and patterns).
void paiini();
