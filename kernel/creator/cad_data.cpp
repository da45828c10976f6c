#include "kernel/creator/cad_data_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/undo.h>

#include <appcore/localization.h>
#include <genlib/message.h>

#include <boost/algorithm/string/predicate.hpp>

namespace TivaneLib {

CADData::~CADData() = default;

int CADData::GetFileType() const {
  const std::string extension = mPath.extension().string();
  if (boost::iequals(extension, ".bag")) return 1;
  if (boost::iequals(extension, ".dae") || boost::iequals(extension, ".zae")) return 2;
  return 0;
}

void CADData::MarkCADAsChanged(jobstr* job) {
  if (mChanged) return;
  mChanged = true;
  CADController::Instance().UpdateLink(job);
  QorGen::ShowInfoMessage(
      TivaneCore::GetLocalizedUni16String("CAD/CAD LINK INFORMATION OUT OF SYNC"),
      QorGen::kSeverityInformation, QorGen::kVolatilityVolatile);
  // Undo clears the mark of the job's link as it is then (the link may have
  // been replaced since), redo sets it again; both let the controller
  // update the job's link.
  auto mark = [job](bool changed) {
    if (CADData* link = job->GetCADData()) link->SetMarkedChanged(changed);
    CADController::Instance().UpdateLink(job);
  };
  AddExtraUndoOperation(
      job, [mark] { mark(false); }, [mark] { mark(true); });
}

CADController& CADController::Instance() {
  static CADController controller;
  return controller;
}

void CADController::Initialize() {}

void CADController::UpdateLink(jobstr* job) {
  if (!job) return;
  TivaneCore::JobEventParameter parameter(job);
  DispatchEvent(kLinkChanged, &parameter);
}

}  // namespace TivaneLib
