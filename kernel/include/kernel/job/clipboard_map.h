// The clipboard map: what a copy of objects between two jobs carries from
// start to end (the offset between the ruler origins, the mapping of
// separation slots and of contone-map channels).
#pragma once

#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

#include <memory>
#include <vector>

class jobstr;

class KERNEL_API cliboatyp {
 public:
  cliboatyp(jobstr* destination, const jobstr* source);
  virtual ~cliboatyp();
  cliboatyp(const cliboatyp&) = delete;
  cliboatyp& operator=(const cliboatyp&) = delete;

  // The destination's slot for a source slot: a negative slot unchanged,
  // -1 for a slot past 63 or when the copy has no separation map.
  int GetDestinationSeparation(int slot) const;
  const int* GetSeparationMapping() const { return mSeparationMap.get(); }
  int GetDestinationChannel(int channel);
  void AddChannelMapping(int channel, int destinationChannel);

  int offsetV = 0;
  int offsetH = 0;
  jobstr* destination = nullptr;
  const jobstr* source = nullptr;

 private:
  std::unique_ptr<int[]> mSeparationMap;
  std::vector<int> mChannelMap;
};

// Copies every object of `from` into `into`, moved by the map's offsets,
// with the paints copied into the destination job; 0 when all were copied.
KERNEL_API int putClipBoardAlways(jobstr* destination, const jobstr* source, cliboatyp* context,
                                  const QorDB::List* from, QorDB::List* into);
