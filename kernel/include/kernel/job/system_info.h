// Which program wrote a job's file (the writer information of the job file).
#pragma once

#include <kernel/kernel_export.h>

namespace TnLib {

class KERNEL_API SystemInfo {
 public:
  SystemInfo();
  ~SystemInfo();
  // Pending: the writer's version, build, platform and date, and the version
  // tests (IsOlderThan, IsMadeIn), come with the writer-information block.
};

}  // namespace TnLib
