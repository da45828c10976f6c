// Placing a repeated file as a picture record of a job.
#pragma once

class jobstr;
namespace QorSys {
class filref;
}

namespace StepRepeat {

// The picture number of the file placed in the job; -1 when it cannot be
// placed.
int PlaceRepeatFile(jobstr* job, const QorSys::filref& file);
// The layer named "LAYER REPETITION", made current (the font list loaded
// first).
void MakeRepetitionLayer(jobstr* job);

}  // namespace StepRepeat
