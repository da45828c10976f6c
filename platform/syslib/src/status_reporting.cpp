/*
 * Turns a running amount of work into a fraction from 0 to 1 and calls the OnProgressChanged hook
 * after each accepted change.
 */
#include <syslib/status_reporting.h>

#include <algorithm>
#include <cmath>

#include <syslib/numbers.h>
#include <syslib/progress.h>

namespace QorSys {

StatusReporting::~StatusReporting() = default;

void StatusReporting::ProgressInitialize(double total) {
  // A total above zero keeps the division in GetProgressFraction defined.
  mTotal = (std::isnan(total) || total <= 0.0) ? 1.0 : total;
  mDone = 0.0;
  mActive = true;
  OnProgressChanged();
}

void StatusReporting::ProgressUpdate(double done) {
  if (std::isnan(done)) return;
  mDone = std::clamp(done, 0.0, mTotal);
  OnProgressChanged();
}

void StatusReporting::ProgressFinalize() {
  mDone = mTotal;
  mActive = false;
  OnProgressChanged();
}

double StatusReporting::GetProgressFraction() const { return mDone / mTotal; }

// With total 8 and done 2, a scale of 100 gives 25.
int StatusReporting::GetProgressValue(int scale) const {
  return iround(GetProgressFraction() * scale);
}

bool StatusReporting::IsCanceled() const { return Progress::isCanceled(); }

void StatusReporting::OnProgressChanged() {}

}  // namespace QorSys
