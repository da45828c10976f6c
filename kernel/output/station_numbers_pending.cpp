#include <kernel/output/station_numbers.h>

int32_t snrBleed = 0;
int32_t snrTrimTop = 0;
int32_t snrTrimLeft = 0;
int32_t snrTrimRight = 0;
int32_t snrTrimBottom = 0;

// Pending: no text is marked as the station number until the
// station-number creator exists.
QorDB::Object* StationNumbersInfo::getObjectFromJob(const jobstr* /*job*/, uint32_t /*m1*/,
                                                    uint32_t /*t1*/, uint32_t /*m2*/,
                                                    uint32_t /*t2*/) {
  return nullptr;
}
