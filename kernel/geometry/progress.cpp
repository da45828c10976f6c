/*
 * Reports the ticks of a geometry operation to a host progress section and turns a cancel request
 * into an exception.
 */
#include <kernel/geometry/set_operations.h>

#include <syslib/progress.h>

namespace TivaneGeo {

const char* Progress::Cancelled::what() const noexcept { return "geometry operation cancelled"; }

Progress::Progress(const QorSys::Uni16String& text) : mText(text) {}
Progress::Progress(const Progress& other) = default;
Progress& Progress::operator=(const Progress& other) = default;
Progress::~Progress() = default;

// A second call starts a new section with its own tick total; copies made earlier keep sharing the
// old one.
void Progress::Init(int totalTicks) {
  mTotal = totalTicks;
  mProgress.reset();  // the old section ends before the new one opens
  mProgress = std::make_shared<QorSys::Progress>();
  if (!mText.empty()) mProgress->setString(mText);
}

void Progress::Tick() {
  // Ticks before Init or after End do nothing.
  if (!mProgress) return;
  if (mTotal > 0.0) mProgress->increment(1.0 / mTotal);
  if (mProgress->isCanceled()) throw Cancelled();
}

void Progress::IncrementTotalTicks() { mTotal += 1.0; }

void Progress::End() { mProgress.reset(); }

}  // namespace TivaneGeo
