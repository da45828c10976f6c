// Status reporting of the system layer: a progress counter that long-running
// readers (file-information extractors, preview generators, engines) are
// handed by their caller. The reader counts in its own units (bytes, rows);
// the caller derives its own display from the fraction, usually by
// overriding OnProgressChanged.
#pragma once

#include <syslib/syslib_export.h>

namespace QorSys {

class SYSLIB_API StatusReporting {
 public:
  StatusReporting() = default;
  virtual ~StatusReporting();
  StatusReporting(const StatusReporting&) = delete;
  StatusReporting& operator=(const StatusReporting&) = delete;

  // Starts counting towards `total` units (a total of 0 or below, or NaN,
  // counts as 1) at 0 done.
  virtual void ProgressInitialize(double total);
  // `done` units are finished; clamped into 0..total, NaN is ignored.
  virtual void ProgressUpdate(double done);
  // All units are finished.
  virtual void ProgressFinalize();

  // Done as a fraction of the total, 0 to 1 (0 before ProgressInitialize).
  double GetProgressFraction() const;
  // The fraction scaled to 0..scale and rounded (GetProgressValue(1000) is
  // per mille).
  int GetProgressValue(int scale) const;
  // True between ProgressInitialize and ProgressFinalize.
  bool IsActive() const { return mActive; }
  // True when the running operation is to stop (Progress::isCanceled).
  virtual bool IsCanceled() const;

 protected:
  // Called after every change of the fraction.
  virtual void OnProgressChanged();

 private:
  double mTotal = 1.0;
  double mDone = 0.0;
  bool mActive = false;
};

}  // namespace QorSys
