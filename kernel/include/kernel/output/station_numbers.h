// Station numbers of step-and-repeat sheets: the trim and bleed of the
// single station and the station-number text of a job.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;

namespace QorDB {
class Object;
}

// The bleed and the trim distances of the station last read from or to be
// written to a job file, in job units; the host sets them.
KERNEL_API extern int32_t snrBleed;
KERNEL_API extern int32_t snrTrimTop;
KERNEL_API extern int32_t snrTrimLeft;
KERNEL_API extern int32_t snrTrimRight;
KERNEL_API extern int32_t snrTrimBottom;

// Pending: the station-number creator (its marking of the text, copies,
// block 25) comes with station numbers; this holds the lookup the job
// information needs.
class KERNEL_API StationNumbersInfo {
 public:
  // The station-number text object of the job that the masks select, or
  // null.
  static QorDB::Object* getObjectFromJob(const jobstr* job, uint32_t m1, uint32_t t1, uint32_t m2,
                                         uint32_t t2);
};
