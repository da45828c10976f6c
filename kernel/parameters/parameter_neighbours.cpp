#include "kernel/parameters/parameter_neighbours_p.h"

#include <kernel/separation/separation_parameters.h>

namespace TivaneLib::Parameters {

namespace {
SeparationLinkOrderFunction gSeparationLinkOrder = nullptr;
}  // namespace

void SetSeparationLinkOrderFunction(SeparationLinkOrderFunction function) {
  gSeparationLinkOrder = function;
}

int SeparationLinkOrder(const jobstr* job, int slot) {
  // The separations install their answer at start-up; without them no
  // separation carries a link.
  return gSeparationLinkOrder ? gSeparationLinkOrder(job, slot) : -1;
}

void UpdateLinkedSeparations(jobstr* job, int id) { sepupdpar(job, id); }

}  // namespace TivaneLib::Parameters
