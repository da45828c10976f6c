#include "kernel/separation/separation_pending_p.h"

#include "kernel/screening/screening_p.h"
#include "kernel/separation/separation_p.h"

#include <kernel/edit/boxes.h>
#include <kernel/separation/separations_controller.h>

#include <cmath>

void CreateSeparationParameterGroups(jobstr* /*job*/) {
  // Pending: the groups "Separations", "SeparationNames", "PrintingMethods"
  // and the ink-coverage groups come with the separation job parameters.
}

void DeleteAllSeparationNumberParameters(jobstr* /*job*/) {
  // Pending: comes with the separation job parameters.
}

void EnableAllSeparationParameters(jobstr* /*job*/) {
  // Pending: comes with the separation job parameters.
}

void RefreshSeparationParametersAt(jobstr* /*job*/, int /*position*/) {
  // Pending: the name, printing-method and ink-coverage parameters come with
  // the separation job parameters.
}

void swapSeparationParameters(jobstr* /*job*/, int /*p*/, int /*q*/) {
  // Pending: comes with the separation job parameters.
}

void updateSeparationParameters(jobstr* /*job*/) {
  // Pending: the usage cache, the parameter refresh and 'suse' come with the
  // separation job parameters.
}

void ForgetLastSeparationParameterJob() {
  // Pending: the last job seen and its usage cache come with the separation
  // job parameters.
}

void LogSeparationEdit(jobstr* /*job*/, const std::string& /*oldName*/,
                       const std::string& /*newName*/) {
  // Pending: the "EDITLOG/..." entries come with the separation edit log.
}

void SetDisplayColourFromCmyk(jobstr* job, int slot) {
  // Pending: the display colour through the separation colour conversions;
  // until then a plain subtractive mix of the CMYK percentages.
  SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return;
  const double k = 1.0 - record->k / 100.0;
  auto channel = [k](uint8_t percent) {
    return static_cast<uint8_t>(std::lround(255.0 * (1.0 - percent / 100.0) * k));
  };
  record->r = channel(record->c);
  record->g = channel(record->m);
  record->b = channel(record->y);
}

double getInkCoveragePercentage(const jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return -1.0;
  QorSys::tn_rectangle<int> box = record->coverageBox;
  if (box.IsEmpty()) borrec(job, box);
  const double area = static_cast<double>(box.Width()) * static_cast<double>(box.Height());
  if (area == 0.0 || record->inkCoverage < 0.0F) return -1.0;
  return std::floor(record->inkCoverage * 100.0 / area * 10.0 + 0.5) / 10.0;
}

void NotifySeparationChanged(jobstr* job, int position) {
  RefreshSeparationParametersAt(job, position);
  ExecuteSeparationUpdateCallbacks(job);
  SendSeparationEvent(TivaneLib::kSeparationChanged, job, sepsor(job, position));
  updateScreeningsParameters(job, -1, false, true, false);
}
