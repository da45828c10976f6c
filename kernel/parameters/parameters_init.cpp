// Start-up of the parameter feature and the built-in parameters of a job.

#include "kernel/parameters/parameters_p.h"

#include "kernel/parameters/parameter_neighbours_p.h"
#include "kernel/parameters/parameter_numbers_p.h"
#include "kernel/parameters/server_parameters_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/parameters/certified_prefs.h>
#include <kernel/job/run_mode.h>
#include <kernel/parameters/parameters_blocks_services.h>

#include <appcore/localization.h>
#include <genlib/event.h>
#include <genlib/units.h>

namespace {

// parDate writes these three ids as plain literals, so a change here has to be made there too. The
// date parameter receives day and time joined by a space.
constexpr int32_t kDateParameter = 0x03000000;
constexpr int32_t kDayParameter = 0x03010000;
constexpr int32_t kTimeParameter = 0x03020000;
constexpr int32_t kUnitsParameter = 0x09000000;
constexpr int32_t kTransformParameter = 0x01080000;
constexpr int32_t kScaleVerticalParameter = 0x01080100;
constexpr int32_t kScaleHorizontalParameter = 0x01080200;

bool gInitialized = false;

void AddBuiltIn(jobstr* job, int32_t id, const char* messageKey, const char* name) {
  parkey(job, id, TivaneCore::GetLocalizedUTF8String(messageKey), name, 0);
}

void CreateBuiltInParameters(jobstr* job) {
  // From here on the setters below queue their ids instead of walking the artwork each time.
  // Nothing here ends the waiting: the queue is worked off later by parupdnow, through the refresh
  // step kQueuedParameterUpdates.
  parupdwai(job);
  AddBuiltIn(job, kDateParameter, "QORLINK/DATE", "Date");
  AddBuiltIn(job, kDayParameter, "QORLINK/DAY", "Day");
  AddBuiltIn(job, kTimeParameter, "QORLINK/TIME", "Time");
  AddBuiltIn(job, kUnitsParameter, "QORLINK/UNITS", "Units");
  // The setters return silently when the id has no node, so each value is set only after its
  // parameter was added; parDate likewise needs the three date parameters above.
  SetParameterStringValue(job, kUnitsParameter, TivaneLib::Parameters::CurrentUnitName());
  parDate(job, 1);
  parkey(job, kServerNodeId, "Kexel", "Kexel", 0);
  job->parameters->BuildPrintingMethodsUserIDs(job);
  AddBuiltIn(job, kTransformParameter, "QORLINK/TRANSFORM", "Transform");
  AddBuiltIn(job, kScaleVerticalParameter, "QORLINK/SCALE VERTICAL", "ScaleVertical");
  AddBuiltIn(job, kScaleHorizontalParameter, "QORLINK/SCALE HORIZONTAL", "ScaleHorizontal");
  // 100 percent, which parvalsca turns into the factor 1. The last argument queues the update even
  // when parupdimm is 0.
  SetParameterDoubleValue(job, kScaleVerticalParameter, 100, true);
  SetParameterDoubleValue(job, kScaleHorizontalParameter, 100, true);
}

}  // namespace

int parJobEvent(int eventId, jobstr* job) {
  if (!job || !job->parameters) return 0;
  switch (eventId) {
    case kJobEventCreated:
    case kJobEventCreatedFromJob:
      CreateBuiltInParameters(job);
      break;
    case kJobEventActivated:
      // With artque at 2 the server parameters are left as they are; the checks in
      // server_checks.cpp stay off for that value too.
      if (artque != 2) TivaneLib::UpdateKXJobParameters(job);
      break;
    default:
      break;
  }
  return 0;
}

void parUnitsChanged() {
  for (auto it = TivaneLib::JobIterator::Begin(); it != TivaneLib::JobIterator::End(); ++it) {
    // A job whose text already equals the new name is normally left alone by the setter, without
    // an artwork update.
    SetParameterStringValue(&*it, kUnitsParameter, TivaneLib::Parameters::CurrentUnitName());
  }
}

void QorLinkInitialize() {
  // A second run would register both handlers again, and every created job would then get its
  // built-in parameters set up twice.
  if (gInitialized) return;
  gInitialized = true;
  QorGen::gOnUnitChanged.connect(&parUnitsChanged);  // not kept: lives with the library
  QorGen::AddEventHandler(
      [](const QorGen::Event& event) { parJobEvent(event.GetID(), event.job()); });
  TivaneLib::JobFile::RegisterParameterPassHooks();
  TivaneLib::KXLinkInitialize();
}

void CertifiedPrefsInitialize() {
  CertifiedPrefs::Instance().Initialize();
  CertifiedSupportInitialize();
}

void CertifiedPrefsFinalize() { CertifiedPrefs::Instance().Finalize(); }
