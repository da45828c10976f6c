/*
 * Merges the separations of one job into another and fills a map from source slots to the
 * destination slots that stand for them, with -1 where there is none. With mAllowChanges set, each
 * record taken over goes through AddSeparationAtPosition; without it, only separations that the
 * destination already has by name are mapped. Usage and the optional printing method come last for
 * each record, because they write to the slot the map ends up with.
 */
#include <kernel/separation/copy_separations.h>

#include "kernel/separation/separation_edit_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <algorithm>

void CopySeparationsEngine::CopySeparations(jobstr* destination, const jobstr* source, int map[64],
                                            bool includeFree) const {
  if (!map) return;
  if (destination == source) {
    for (int i = 0; i < kSeparationSlotCount; ++i) map[i] = i;
    return;
  }
  // The early return below leaves every entry at -1, so a caller can test the map even when
  // nothing was copied.
  std::fill(map, map + kSeparationSlotCount, -1);
  if (!destination || !source || !destination->separations || !source->separations) return;
  SeparationList& to = *destination->separations;
  const SeparationList& from = *source->separations;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(destination);
  int existing = to.count;
  for (int i = 0; i < kSeparationSlotCount; ++i) {
    const SeparationRecord& record = from.records[i];
    if (record.IsFree() && !includeFree) continue;
    // Added separations come after the destination's own, in the source's
    // order.
    const int position =
        record.position == kNoSeparationPosition ? kNoSeparationPosition : record.position + existing;
    const int found = TivaneLib::FindSeparation(destination, record.name);
    if (found >= 0) {
      // A separation the destination already has needs no new place, so later records move up by
      // one. With 4 existing, a record at position 1 goes to 5, but to 4 once one match has been
      // found.
      existing = std::max(0, existing - 1);
      if (!mAllowChanges) map[i] = found;
    }
    const int process = sepiscmyk(source, i);
    if (mAlwaysCopyCMYK && process >= 0 && map[i] >= 0) {
      sepSetCMYKFlag(destination, map[i], process, false);
    }
    if (mAllowChanges) {
      map[i] = AddSeparationAtPosition(destination, record.name, -360.0F, record.c, record.m,
                                       record.y, record.k, record.r, record.g, record.b,
                                       record.opaque != 0, position, position, false,
                                       record.technical != 0, record.varnish != 0, false);
      const int slot = map[i];
      if (slot >= 0) {
        // Unless mAlwaysCopyCMYK is set, a process colour that the destination has already
        // assigned stays with its slot.
        if (process >= 0 && (mAlwaysCopyCMYK || sepgetcmyk(destination, process) < 0)) {
          sepSetCMYKFlag(destination, slot, process, false);
        }
        TivaneLib::sepSetInkBook(destination, slot, record.inkBook);
        SetSeparationPrintingMethod(destination, slot, record.printingMethod, false);
        // Lab is written straight into the record, so the table has to be marked as changed here.
        SeparationRecord& target = to.records[slot];
        target.labL = record.labL;
        target.labA = record.labA;
        target.labB = record.labB;
        MarkSeparationTableChanged(to);
      }
    }
    const int slot = map[i];
    if (slot < 0 || slot >= kSeparationSlotCount) continue;
    if (mCopyInUse) {
      // Usage bits are merged, so those the destination slot already had stay set.
      to.records[slot].usage |= record.usage;
      MarkSeparationTableChanged(to);
    }
    if (mCopyPrintingMethod) {
      SetSeparationPrintingMethod(destination, slot, record.printingMethod, false);
    }
  }
  if (!includeFree) RecountSeparations(destination);
  if (jobIsActive(destination) && jobupdmen(destination) != 0) updseps(destination);
}

void CopySeparationsEngine::CheckCMYKFlag(const jobstr* source, int sourceSlot,
                                          jobstr* destination, int destinationSlot) const {
  const int process = sepiscmyk(source, sourceSlot);
  if (process < 0) return;
  if (mAlwaysCopyCMYK && sepgetcmyk(destination, process) >= 0) return;
  sepSetCMYKFlag(destination, destinationSlot, process, false);
}
