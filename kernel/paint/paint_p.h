// Paint module internals used by the rest of the kernel.
#pragma once

class jobstr;

// Start-up of the paint module (and through it separations, screens,
// pictures and patterns).
void paiini();

// Appends the seven fixed paints to the job's table.
void AppendFixedPaints(jobstr* job);
