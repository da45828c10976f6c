#include "kernel/separation/separation_p.h"

#include <kernel/parameters/parameter_neighbours_services.h>
#include "kernel/separation/separation_parameters_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/separation/separations_controller.h>

#include <genlib/event.h>
#include <genlib/units.h>

#include <algorithm>

namespace {

// Resets a table: no process slots, every record the empty template, the
// display order the identity, the per-separation parameters gone, count 0.
void ResetSeparationList(jobstr* job, bool signal) {
  SeparationList* list = job->separations;
  std::fill(std::begin(list->processSlots), std::end(list->processSlots), -1);
  for (int i = 0; i < kSeparationSlotCount; ++i) {
    CopySeparationRecord(list->records[i], TivaneLib::SeparationTemplates::Empty());
    list->displayOrder[i] = static_cast<uint8_t>(i);
  }
  DeleteAllSeparationNumberParameters(job);
  list->count = 0;
  list->parameterUsageKnown = 0;
  MarkSeparationTableChanged(*list);
  if (signal && jobupdmen(job) != 0) {
    list->currentPosition = 0;
    ExecuteSeparationUpdateCallbacks(job);
  }
}

void OnSeparationJobEvent(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  if (!job) return;
  switch (event.GetID()) {
    case kJobEventCreated:
    case kJobEventCreatedFromJob:
      delete job->separations;
      job->separations = new SeparationList(job);
      CreateSeparationParameterGroups(job);
      ResetSeparationList(job, true);
      break;
    case kJobEventReverted:
      if (job->separations) ResetSeparationList(job, true);
      break;
    case kJobEventClosing:
      if (job->separations) {
        // The artwork of a job being closed goes with it: deleting the
        // separations' parameters must not walk it once per parameter to
        // update the objects that show them.
        const TivaneLib::ImmediateParameterUpdates off(0);
        ResetSeparationList(job, false);
        delete job->separations;
        job->separations = nullptr;
      }
      break;
    default:
      break;
  }
}

void UpdateAllSeparationParameters() {
  ForgetSeparationParameterUsage();
  for (auto it = TivaneLib::JobIterator::Begin(); it != TivaneLib::JobIterator::End(); ++it) {
    updateSeparationParameters(&*it);
  }
}

// The number among the used separations of the separation in `slot`, for
// separation-relative parameter ids.
int LinkOrderOfSlot(const jobstr* job, int slot) {
  return getSeparationQorlinkOrder(job, DisplayPositionOfSlot(job, slot));
}

}  // namespace

void sepini() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  QorGen::AddEventHandler(&OnSeparationJobEvent);
  // The separations' area parameters are texts in the display unit.
  QorGen::gOnUnitChanged.connect(&UpdateAllSeparationParameters);
  TivaneLib::Parameters::SetSeparationLinkOrderFunction(&LinkOrderOfSlot);
}
