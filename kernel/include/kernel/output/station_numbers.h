// Station numbers of step-and-repeat sheets: the creator that marks a text
// as the sheet's station-number text, the trim and bleed of the single
// station, and job-file block 25 that carries both (with the sheet's flaps)
// into saved jobs and into jobs that place them.
//
// Block 25 (after the frame; big-endian int32; "distance": converted between
// job units and the file's resolution, wridis/readis):
//   object index of the station-number text (-1: none)
//   [text data, only for an index of 0 or more:
//     start v, start h (distances from the trim-box centre),
//     n, n text parameters, the font name NUL-terminated,
//     colour (parameter 0 again), 64 separation values in output order
//     when the colour is a flat paint (above 2), matrix m1..m4 (distances)]
//   bleed, trim top, trim left, trim right, trim bottom (plain integers)
//   flap records: kind (1 trim, 2 bleed), top, left, bottom, right
//     (distances from the trim-box centre)
//   0
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;
class PictureHeader;

namespace QorDB {
class Object;
}
namespace QorSys {
class fil;
}
namespace TivaneCore {
class ObjectFileIDMap;
}

// The bleed and the trim distances of the station last read from or to be
// written to a job file, in job units; the host sets them.
KERNEL_API extern int32_t snrBleed;
KERNEL_API extern int32_t snrTrimTop;
KERNEL_API extern int32_t snrTrimLeft;
KERNEL_API extern int32_t snrTrimRight;
KERNEL_API extern int32_t snrTrimBottom;

// Marks a text as the station-number text of its job. It carries no data of
// its own: its creator record stays empty, the data live in block 25.
class KERNEL_API StationNumbersInfo : public Creator {
 public:
  explicit StationNumbersInfo(jobstr* job);
  StationNumbersInfo(const StationNumbersInfo& other);
  StationNumbersInfo& operator=(const StationNumbersInfo& other);
  ~StationNumbersInfo() override;

  void Delete() override;
  StationNumbersInfo* Clone() const override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  // A clone that belongs to the clipboard's destination job.
  Creator* Copy(cliboatyp* context) override;
  void GetSize(int& v, int& h) const override;
  // The text regenerated for the changed parameter (TextParameterUpdate).
  QorDB::Object* ParameterUpdate(QorDB::Object* object, int parameter, bool keepLinks) override;

  // The station-number text of the job among the top-level objects that
  // the masks select (QorDB::ListScan with 32, m1, t1, m2, t2): the one
  // marked object, or null for none and for two or more.
  static QorDB::Object* getObjectFromJob(const jobstr* job, uint32_t m1, uint32_t t1, uint32_t m2,
                                         uint32_t t2);
};

// Registers the station-number creator's prototype (once, at start-up).
void jobInfoInit();

// True when the object carries a valid creator of exactly the station-number
// id.
KERNEL_API bool isStationNumberObject(const jobstr* job, const QorDB::Object* object);
// Marks `text` as the job's station-number text (the creator replaces any
// creator it had). False for a null object or one that is no text.
KERNEL_API bool setStationNumberObject(jobstr* job, QorDB::Object* text);

// Block 25's body. The writer always answers true.
KERNEL_API bool writeStationNumber(const jobstr* job, QorSys::fil* file,
                                   TivaneCore::ObjectFileIDMap* map);
// Marks the object the block names and, with `readTrimAndBleed`, reads the
// five globals and mirrors them into the job information. Reads stop at
// `blockEnd`; a block cut short leaves the globals as they were.
KERNEL_API bool readStationNumber(jobstr* job, QorSys::fil* file, long blockEnd,
                                  TivaneCore::ObjectFileIDMap* map, bool readTrimAndBleed);
// Removes the object the block names (an inserted file's station-number
// text).
KERNEL_API bool removeStationNumber(jobstr* job, QorSys::fil* file,
                                    TivaneCore::ObjectFileIDMap* map);
// Reads the block of a placed job file of `height` x `width` job units into
// the header's nested parameters; a flat colour becomes a paint of `job`
// through the header's separation mapping. The header keeps what it had
// when the block is cut short.
KERNEL_API bool readStationNumberHeader(jobstr* job, QorSys::fil* file, long blockEnd, int height,
                                        int width, PictureHeader& header);
