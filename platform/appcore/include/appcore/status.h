// Status sections of the application core: a stack object that shows a
// long operation in the host's progress display for as long as it lives,
// over a progress section of the system layer.
#pragma once

#include <appcore/appcore_export.h>

#include <syslib/progress.h>
#include <syslib/uni16.h>

namespace TivaneCore {

// Pending: the share of the enclosing section a status stands for is kept
// but does not yet advance that section; the status is shown as a nested
// section with its text.
class TIVANECORE_API Status {
 public:
  // A status worth `share` (0 to 1) of the enclosing one, with a text.
  Status(double share, const QorSys::Uni16String& text);
  // A status of its own (the flag is kept for the callers that pass it).
  explicit Status(bool own);
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  double GetShare() const { return mShare; }
  QorSys::Progress& GetProgress() { return mProgress; }

 private:
  double mShare;
  QorSys::Progress mProgress;
};

// Tells the host the program is busy with a step of work that has no share
// of its own (the progress listener's `OnBusy`), so that it stays responsive
// through long walks.
TIVANECORE_API void NotifyBusy();

}  // namespace TivaneCore
