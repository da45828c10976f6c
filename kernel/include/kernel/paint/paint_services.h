// What the rest of the kernel calls of the paint module: its start.
#pragma once

// Start-up of the paint module (and through it separations, screens,
// pictures and patterns).
void paiini();
