// The peak resident set size of this process, for the benchmarks and for the
// tests that share their scenes (nothing of Google Benchmark is pulled in).
#pragma once

#include <sys/resource.h>

namespace BenchRun {

// The peak resident set size of this process so far, in MB.
inline long PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace BenchRun
