// Paint records in the job file: what the host sets around them.
#pragma once

#include <kernel/kernel_export.h>

// A process-wide switch the host sets around work on a job made of a single
// separation: value lists read from files then never fill the separations
// the file does not have with 100 %.
class KERNEL_API InsideSingleSepJob {
 public:
  // The one instance, made on first use and never freed.
  static InsideSingleSepJob& Instance();
  void set() { mInside = true; }
  void reset() { mInside = false; }
  bool query() const { return mInside; }

 private:
  InsideSingleSepJob() = default;
  bool mInside = false;
};
