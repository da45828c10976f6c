#include <appcore/status.h>

namespace TivaneCore {

Status::Status(double share, const QorSys::Uni16String& text) : mShare(share), mProgress(text) {}

Status::Status(bool) : mShare(1.0) {}

Status::~Status() = default;

void NotifyBusy() { QorSys::NotifyProgressBusy(); }

}  // namespace TivaneCore
