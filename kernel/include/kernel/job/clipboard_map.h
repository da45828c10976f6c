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

// Gives `copy` the destination's paint for the source object's paint; paint
// 0 when the source object takes its paint from its compound or selected
// list. 2 when the paint could not be copied, else 0.
KERNEL_API int objCopyPaint(jobstr* destination, const jobstr* source, QorDB::Object* copy,
                            const QorDB::Object* sourceObject, cliboatyp* context);
// objCopyPaint, then a copy of the source object's creator with its
// transformation moved by (dv, dh); with `clippingPath`, a copied clipping
// path replaces the destination's own. The result of objCopyPaint.
KERNEL_API int objCopyPaintAndCreator(jobstr* destination, const jobstr* source,
                                      QorDB::Object* copy, const QorDB::Object* sourceObject,
                                      cliboatyp* context, int dv, int dh, bool clippingPath);
// A detached copy of the path moved by (dv, dh) with its paint and creator
// copied; null when it cannot be made.
KERNEL_API QorDB::Object* patdupnewjob(jobstr* destination, const jobstr* source,
                                       const QorDB::Path* path, cliboatyp* context, int dv, int dh,
                                       bool clippingPath);

// Copies every object of `from` into `into`, moved by the map's offsets,
// with paints and creators copied into the destination job: deleted objects
// and locked, hidden or deleted layers are left out, other layers are
// flattened, empty groups dropped. Bit 0 (1): something was copied; bit 1
// (2): a copy failed.
KERNEL_API int putClipBoardAlways(jobstr* destination, const jobstr* source, cliboatyp* context,
                                  const QorDB::List* from, QorDB::List* into);
// Fills a new job from the selected objects of `source`; 1 when anything was
// copied, else 0. Separations the destination's artwork does not use are
// removed, process separations kept.
KERNEL_API int CopySelectionsToJob(jobstr* destination, const jobstr* source);
// Pastes the objects of a clipboard job into the current layer of the
// destination as one undo step (nothing when that layer is missing, locked
// or hidden).
KERNEL_API void PasteObjects(jobstr* destination, const jobstr* clipboard, int mode);
