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

void CreateServerParameters(jobstr* /*job*/) {
  // Pending: the fixed server parameters come with the workflow-server link.
}

std::string CurrentServerParameterKey(const jobstr* /*job*/, const std::string& fileKey) {
  // Pending: server parameters come with the workflow-server link; until
  // then a "_KX_" key stays as the file has it.
  return fileKey;
}

void ImportServerJobRecord(jobstr* /*job*/) {
  // Pending: importing the server job record comes with the workflow-server
  // link.
}

void InitializeServerParameters() {
  // Pending: KXLinkInitialize comes with the workflow-server link.
}

}  // namespace TivaneLib::Parameters
