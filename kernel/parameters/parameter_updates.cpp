// The queue of artwork updates and the value setters that feed it.

#include <kernel/job/job_refresh_services.h>
#include <kernel/job/job_services.h>
#include <kernel/parameters/parameter_updates.h>

#include "kernel/parameters/parameter_neighbours_p.h"

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/parameters/parameters.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <syslib/datetime.h>
#include <syslib/text.h>

#include <new>
#include <string>
#include <string_view>

extern "C" {
KERNEL_API int parupdimm = 1;
}

namespace {

enum UpdateState : int32_t {
  kIdle = 0,
  kWaiting = 1,
  kUpdating = 2,
  kWaitingInUpdate = 3,
};

parstr* ActiveRoot(const jobstr* job) {
  parstr* root = job ? job->parameters : nullptr;
  return root && root->active ? root : nullptr;
}

// A processing scope for one artwork update; with `undo` it records an
// undo step "MODIFY PARAMETERS". With `usageCount` the separation usage is
// recounted when the scope ends only if an update since that count changed
// the artwork or a separation.
void RunInScope(jobstr* job, bool undo, int id, bool selectedOnly, QorDB::Layer* layer,
                const uint32_t* usageCount = nullptr) {
  TivaneLib::ProcessingMode scope(job, false);
  if (undo) scope.SetUndo(job, GetActionString("MODIFY PARAMETERS"), 0);
  parupddo(job, id, selectedOnly, layer);
  if (usageCount) {
    scope.EnableUsedSeparationsUpdate(TivaneLib::ArtworkParameterUpdates(job) != *usageCount);
  }
}

// Whether the update of `id` lets a separation follow its parameter: a
// separation is linked to `id` (to any parameter for id 0). Answered for
// every separation of the list, as the update goes over them.
bool SeparationFollows(const jobstr* job, int id) {
  const SeparationList* list = job->separations;
  if (!list) return false;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    const int link = list->records[list->displayOrder[p]].parameterId;
    if (id == 0 ? link != 0 : link == id) return true;
  }
  return false;
}

}  // namespace

void parupdwai(jobstr* job) {
  parstr* root = ActiveRoot(job);
  if (!root) return;
  if (root->updateState == kIdle) {
    root->updateState = kWaiting;
    root->pendingIds.clear();
  } else if (root->updateState == kUpdating) {
    root->updateState = kWaitingInUpdate;
  }
}

void parupdnow(jobstr* job) {
  parstr* root = ActiveRoot(job);
  if (!root) return;
  const int32_t previous = root->updateState;
  root->updateState = kUpdating;
  if (previous == kWaitingInUpdate) return;
  // Updates may queue further ids: the length is read again for every entry.
  for (size_t i = 0; i < root->pendingIds.size(); ++i) {
    const int id = root->pendingIds[i];
    root->pendingIds[i] = 0;
    parupddo(job, id, false, nullptr);
    root = job->parameters;
  }
  root->pendingIds.clear();
  root->updateState = kIdle;
}

void parupddo(jobstr* job, int id, bool selectedOnly, QorDB::Layer* layer) {
  parstr* root = ActiveRoot(job);
  if (!root) return;
  if (root->updateState == kWaiting || root->updateState == kWaitingInUpdate) {
    root->pendingIds.push_back(id);
    return;
  }
  parupdwai(job);
  bool separations = false;
  if (!selectedOnly) {
    separations = SeparationFollows(job, id);
    TivaneLib::Parameters::UpdateLinkedSeparations(job, id);
  }
  bool changed = false;
  bool outOfMemory = false;
  try {
    changed = TivaneLib::Parameters::UpdateArtworkObjects(job, id, selectedOnly, layer);
  } catch (const std::bad_alloc&) {
    // Handed on once the update state is back, so that the caller (a job
    // being created, for one) can give up cleanly.
    outOfMemory = true;
  } catch (...) {
    // A cancel (or any other failure) ends the walk; what was replaced stays.
  }
  if (changed || separations || outOfMemory) {
    // An update cut short may have replaced objects already.
    if (parstr* current = ActiveRoot(job)) ++current->artworkUpdates;
  }
  if (changed) {
    if (jobupdmen(job) != 0) {
      winupd(job);
    } else {
      jobUpdateDatabase(job);
    }
  }
  parupdnow(job);
  if (outOfMemory) throw std::bad_alloc();
}

void parupd(jobstr* job, int id, bool selectedOnly, bool undo, QorDB::Layer* layer) {
  if (!ActiveRoot(job)) return;
  RunInScope(job, undo, id, selectedOnly, layer);
}

namespace {

void UpdateAll(jobstr* job, bool selectedOnly) {
  if (!ActiveRoot(job)) return;
  parDate(job, 0);
  if (!ActiveRoot(job)) return;
  RunInScope(job, false, 0, selectedOnly, nullptr);
}

}  // namespace

void parupdsel(jobstr* job) { UpdateAll(job, true); }

void parupdjob(jobstr* job) { UpdateAll(job, false); }

namespace TivaneLib {

uint32_t ArtworkParameterUpdates(const jobstr* job) {
  const parstr* root = ActiveRoot(job);
  return root ? root->artworkUpdates : 0;
}

void UpdateReadJob(jobstr* job, uint32_t countBeforeUsage) {
  if (!ActiveRoot(job)) return;
  parDate(job, 0);
  if (!ActiveRoot(job)) return;
  RunInScope(job, false, 0, false, nullptr, &countBeforeUsage);
}

}  // namespace TivaneLib

void SetParameterDoubleValue(jobstr* job, int id, double value, bool update) {
  partyp* node = parpoi(job, id);
  if (!node) return;
  node->SetDouble(value);
  if (parupdimm || update) parupddo(job, id, false, nullptr);
}

void SetParameterDistanceValue(jobstr* job, int id, int distance) {
  partyp* node = parpoi(job, id);
  if (!node) return;
  node->SetDistance(distance);
  if (parupdimm) parupddo(job, id, false, nullptr);
}

void SetParameterStringValue(jobstr* job, int id, const std::string& value) {
  if (!job) return;
  id = RewriteSeparationRelativeID(job, id);
  partyp* node = parpoi(job, id);
  if (!node) return;
  // A text value ends at its first NUL, as the stored stream does.
  const std::string_view text(value.c_str());
  if (!text.empty() && text == node->GetStringValue() && !node->IsKexelParameter()) return;
  node->SetStringValue(text);
  if (parupdimm) parupddo(job, id, false, nullptr);
}

void parDate(jobstr* job, int immediate) {
  if (!ActiveRoot(job)) return;
  // Without a full save the files a job makes must not carry the clock's
  // time: the date parameters then show the zero date-time.
  const QorSys::DateTime now = filsavall != 0 ? QorSys::DateTime::Now() : QorSys::DateTime();
  const std::string day = QorSys::Uni16ToUTF8String(QorSys::Locale::GetString(now.GetDate(), 0));
  const std::string time = QorSys::Uni16ToUTF8String(QorSys::Locale::GetString(now.GetTime(), 0));
  const TivaneLib::ImmediateParameterUpdates scope(immediate);
  SetParameterStringValue(job, 0x03010000, day);
  SetParameterStringValue(job, 0x03020000, time);
  SetParameterStringValue(job, 0x03000000, day + " " + time);
}

namespace TivaneLib {

ScopedQorLinkUpdateSuspender::ScopedQorLinkUpdateSuspender(jobstr* job) : mJob(job) {
  parupdwai(mJob);
}

ScopedQorLinkUpdateSuspender::~ScopedQorLinkUpdateSuspender() { parupdnow(mJob); }

}  // namespace TivaneLib

namespace {

// The job model's refreshes bring the artwork bound to parameters up to date
// through these: a new job works its queue off, pasting and unlocking layers
// update the whole job, undo the job version, and undo and redo tell the
// parameter links that the artwork changed ('FtTx').
using TivaneLib::JobModel::RefreshStep;
using TivaneLib::JobModel::SetRefreshStep;
[[maybe_unused]] const bool gParameterStepsInstalled =
    SetRefreshStep(RefreshStep::kQueuedParameterUpdates,
                   [](jobstr* job) {
                     parupdnow(job);
                     return 0;
                   }) &&
    SetRefreshStep(RefreshStep::kJobParameterUpdate,
                   [](jobstr* job) {
                     parupdjob(job);
                     return 0;
                   }) &&
    SetRefreshStep(RefreshStep::kJobVersionUpdate,
                   [](jobstr* job) {
                     parupd(job, kJobVersionParameter, false, false, nullptr);
                     return 0;
                   }) &&
    SetRefreshStep(RefreshStep::kArtworkToggled, [](jobstr* job) {
      TivaneCore::JobEventParameter parameter(job);
      TivaneLib::QorLinkController::Instance().DispatchEvent(TivaneCore::FourCharCode("FtTx"),
                                                             &parameter);
      return 0;
    });

}  // namespace
