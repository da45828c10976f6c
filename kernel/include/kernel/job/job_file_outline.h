// A quick look at a job file without reading it into a job: the header and
// the list of blocks (tag, position, length). For hosts, tools and tests.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <vector>

namespace QorSys {
class fil;
}

namespace TivaneLib {

struct JobFileBlock {
  int32_t tag = 0;
  long contentPosition = 0;
  long length = -1;  // -1 for files without block lengths
};

struct JobFileOutline {
  bool isJobFile = false;  // the magic was found
  int version = 0;
  int32_t resolution = 0;
  int32_t storedHeight = 0;  // as stored (times 127 from version 11 on)
  int32_t storedWidth = 0;
  int32_t visibleArea[4] = {};       // top, bottom, left, right, from version 5 on
  std::vector<JobFileBlock> blocks;  // up to the end tag, which is not listed
  bool ended = false;                // the end tag was found
  bool damaged = false;              // a length points outside the file, or the file ends early
};

// Walks the header and the block framing of the file from its start. Never
// throws; a damaged file gives what was read so far with `damaged` set. The
// blocks of files before version 11 are not listed (they have no lengths).
KERNEL_API JobFileOutline ReadJobFileOutline(QorSys::fil* file);

}  // namespace TivaneLib
