// Status sections of the application core: a stack object that shows a
// long operation in the host's progress display for as long as it lives,
// over a progress section of the system layer.
#pragma once

#include <appcore/appcore_export.h>

#include <syslib/progress.h>
#include <syslib/uni16.h>

namespace TivaneCore {

// A status is shown as a nested section with its text. One made with a share
// stands for that share of the section open around it: when the status
// ends, that section advances by the share (a status opened and closed at
// once advances the host's display by its share).
class TIVANECORE_API Status {
 public:
  // A status worth `share` (0 to 1) of the enclosing one, with a text.
  Status(double share, const QorSys::Uni16String& text);
  // A status of its own, advancing no enclosing section (the flag is kept
  // for the callers that pass it).
  explicit Status(bool own);
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  double GetShare() const { return mShare; }
  QorSys::Progress& GetProgress() { return mProgress; }

 private:
  double mShare;
  // The section open around the status when it began, and its depth.
  int mEnclosingDepth;
  QorSys::Progress* mEnclosing;
  QorSys::Progress mProgress;
};

// Tells the host the program is busy with a step of work that has no share
// of its own (the progress listener's `OnBusy`), so that it stays responsive
// through long walks.
TIVANECORE_API void NotifyBusy();

}  // namespace TivaneCore
