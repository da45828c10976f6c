// Placing a repeated file as a picture record of a job.
#pragma once

class jobstr;
namespace QorSys {
class filref;
}

namespace StepRepeat {

// The picture number of the file placed in the job (any kind of picture
// file); -1 when it cannot be opened or placed. `errorsAreErrors` reports an
// unsupported file as an error instead of a warning.
int PlaceRepeatFile(jobstr* job, const QorSys::filref& file, bool errorsAreErrors);
// The layer named "LAYER REPETITION", made current (the font list loaded
// first).
void MakeRepetitionLayer(jobstr* job);

}  // namespace StepRepeat
