// A quick look at a job file without reading it into a job: the header and
// the list of blocks (tag, position, length). For hosts, tools and tests.
#pragma once

#include <kernel/kernel_export.h>

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The most blocks an outline lists; the walk goes on over the rest and
// counts them, so its memory does not grow with the file.
inline constexpr std::size_t kMaxOutlineBlocks = 4096;

struct JobFileOutline {
  bool isJobFile = false;  // the magic was found
  int version = 0;
  int32_t resolution = 0;
  int32_t storedHeight = 0;  // as stored (times 127 from version 11 on)
  int32_t storedWidth = 0;
  int32_t visibleArea[4] = {};       // top, bottom, left, right, from version 5 on
  std::vector<JobFileBlock> blocks;  // the first kMaxOutlineBlocks up to the end tag
  long blockCount = 0;               // all blocks walked, listed or not
  bool ended = false;                // the end tag was found
  bool damaged = false;              // a length points outside the file, or the file ends early
};

// Walks the header and the block framing of the file from its start. Never
// throws; a damaged file gives what was read so far with `damaged` set. The
// blocks of files before version 11 are not listed (they have no lengths).
// A file that ends without the end tag is damaged.
KERNEL_API JobFileOutline ReadJobFileOutline(QorSys::fil* file);

// The same walk, handing each block to `visit` instead of listing it (the
// outline's `blocks` stays empty); `visit` returns false to stop the walk.
KERNEL_API JobFileOutline WalkJobFileBlocks(QorSys::fil* file,
                                            const std::function<bool(const JobFileBlock&)>& visit);

}  // namespace TivaneLib
