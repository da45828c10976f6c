// The separation table in the job file (the first part of block 0, and the
// content of a screens file), and the map from the separations of the file
// being read to the slots of the job.
//
// Layout (big-endian; "framed" sections start with an unsigned 16-bit count
// of the bytes after it, from version 18 or whenever the current layout is
// written; a reader goes on at a framed section's end):
//
//   header (framed)        int32 dot shape, int32 ruling (16.16)
//   int32 count n          0 to 64
//   n records (framed), one per output position i:
//     name                 NUL-terminated; UTF-8 (platform set before 20)
//     angle                int32 16.16; -1 no angle; negatives written + 360
//     C M Y K R G B        7 x uint8
//     opaque, position     2 x uint8 (read from version 8)
//     parameter id         int32 (framed layout, read from 18)
//     from version 20: real ink coverage / 1e6 (-1 not calculated),
//       uint8 technical, uint8 varnish, int32 box top, bottom (vertical
//       coordinates), left, right (horizontal), int32 usage, 3 reals L a b,
//       NUL-terminated printing method
//   process section (framed, from version 12): 4 x uint8, the output
//     position of cyan, magenta, yellow, black (255 none); framed layout:
//     int32 ink-coverage resolution
//
// Reals are the job file's fixed reals (`filwridou`). The reader parses the
// whole table before it changes the job: a damaged table (a count above 64,
// a record past its frame, a process byte not below the count) is reported
// through the file's error return point and leaves the job as it was.
#pragma once

#include <kernel/kernel_export.h>

#include <xmptoolkit/xmp_records.h>

#include <cstdint>
#include <vector>

class jobstr;
namespace QorSys {
class fil;
}

// Entry i is the job slot of the file's i-th separation, -1 for none;
// `sepmapnum` is the number of separations of the last file read (0 to 64).
extern "C" {
KERNEL_API extern int8_t sepmap[64];
KERNEL_API extern int sepmapnum;
}

// Read modes of `seprea`.
inline constexpr int kSeparationReadReplace = 0;
inline constexpr int kSeparationReadMerge = 1;
inline constexpr int kSeparationReadPreview = 2;
inline constexpr int kSeparationReadWithInkCoverage = 3;
inline constexpr int kSeparationReadMapOnly = 4;
inline constexpr int kSeparationReadMergeSettingAngles = 5;
inline constexpr int kSeparationReadMergeWithoutScreens = 6;

// Writes the separation table of `job` for `version` (20, or 14 to 19 with
// `old`).
KERNEL_API void sepwri(jobstr* job, QorSys::fil* file, bool old, int version, bool screensFlag);

// Reads the table of a file of `version` in `mode`; answers the number of
// named separations read (0 in mode 4). `dotGainPosition` and
// `dotGainEnd` frame the job's dot-gain curves (-1: none). `xmpInks`, the
// inks of the file's XMP packet (block 39) when there are any, give the ink
// books of the separations that match them.
KERNEL_API int seprea(jobstr* job, QorSys::fil* file, int mode, int version, long dotGainPosition,
                      long dotGainEnd, long blockEnd, bool alternativeScreens,
                      bool dropSoftMaskOnly, bool ignoreStoredUsage,
                      const std::vector<XMPlInk>* xmpInks = nullptr);

// The file-to-job map of the last merge read (64 entries, -1 skipped) and
// the usage byte read for each file separation.
KERNEL_API const int* getSeparationMapping();
KERNEL_API const uint8_t* getSeparationUsage();
