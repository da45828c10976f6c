#include <appcore/status.h>

namespace TivaneCore {

Status::Status(double share, const QorSys::Uni16String& text)
    : mShare(share),
      mEnclosingDepth(QorSys::GetProgressDepth()),
      mEnclosing(QorSys::GetProgressSection(mEnclosingDepth)),
      mProgress(text) {}

Status::Status(bool) : mShare(1.0), mEnclosingDepth(0), mEnclosing(nullptr) {}

Status::~Status() {
  // The enclosing section advances only while it is still open where it
  // was: a section that ended first is not touched.
  if (mEnclosing && mShare > 0.0 && QorSys::GetProgressSection(mEnclosingDepth) == mEnclosing) {
    mEnclosing->increment(mShare);
  }
}

void NotifyBusy() { QorSys::NotifyProgressBusy(); }

}  // namespace TivaneCore
