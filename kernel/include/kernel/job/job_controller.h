// Job-level notifications with four-character codes, and the scope of an
// action that cannot be undone.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/event_dispatcher.h>

#include <cstdint>

class jobstr;

namespace TivaneLib {

// The singleton dispatcher of job-level events. Every dispatch carries a
// TivaneCore::JobEventParameter holding the job.
class KERNEL_API JobController : public TivaneCore::EventDispatcher,
                                 public TivaneCore::EventReceiver {
 public:
  static JobController& Instance();
  ~JobController() override;

  static constexpr uint32_t kNonUndoableActionStarted = TivaneCore::FourCharCode("nuas");
  static constexpr uint32_t kNonUndoableActionPerformed = TivaneCore::FourCharCode("nuap");
  static constexpr uint32_t kParameterValueChanged = TivaneCore::FourCharCode("parv");
  static constexpr uint32_t kParameterAdded = TivaneCore::FourCharCode("parn");
  static constexpr uint32_t kParameterDeleted = TivaneCore::FourCharCode("parx");
  static constexpr uint32_t kDoCommitJob = TivaneCore::FourCharCode("jcom");
  static constexpr uint32_t kJobPrepareToSaveToDisk = TivaneCore::FourCharCode("prsv");
  static constexpr uint32_t kJobSavedToDisk = TivaneCore::FourCharCode("jsav");
  static constexpr uint32_t kDoUpdatePicturesJob = TivaneCore::FourCharCode("jupi");
  static constexpr uint32_t kBorderChanged = TivaneCore::FourCharCode("jbor");
  static constexpr uint32_t kDirtyStateChanged = TivaneCore::FourCharCode("jdir");
  static constexpr uint32_t kNameChanged = TivaneCore::FourCharCode("jnam");
  static constexpr uint32_t kInkCoverageChanged = TivaneCore::FourCharCode("jink");

  // Dispatches `code` with a JobEventParameter for `job`.
  void DispatchJobEvent(uint32_t code, jobstr* job);

 private:
  JobController();
};

}  // namespace TivaneLib
