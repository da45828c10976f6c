// The registrations through which neighbouring parts of the kernel answer the
// parameter feature's questions: the separations install, at start-up, the
// function that orders the separations carrying parameter links.
#pragma once

class jobstr;

namespace TivaneLib::Parameters {

// The function that answers SeparationLinkOrder (null removes it).
using SeparationLinkOrderFunction = int (*)(const jobstr* job, int slot);
void SetSeparationLinkOrderFunction(SeparationLinkOrderFunction function);

}  // namespace TivaneLib::Parameters
