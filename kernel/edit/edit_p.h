// Editing internals used by the rest of the kernel.
#pragma once

// sizini and RulerInitialize (start-up of the boxes and the rulers).
#include <kernel/edit/boxes.h>

class jobstr;

void regini();
void texini();
void SetopInitialize();
// Re-lays the texts of top and tip sequences whose paths changed.
void texpatupd(jobstr* job);

// Applies the affine map with reference point (refV, refH), matrix rows
// (a, b) and (c, d) and offset (dv, dh) to the selected objects of the job
// whose layers match (flags & layerMask) == layerTarget; with makeCopies,
// `steps` transformed copies are made beside the originals.
void transform(jobstr* job, bool makeCopies, int steps, int refV, int refH, double dv, double dh,
               double a, double b, double c, double d, int layerMask, int layerTarget);
// Stores the scales of the last fit as the job's scale parameters, in percent.
void updateScalingParameters(jobstr& job, double verticalScale, double horizontalScale);
