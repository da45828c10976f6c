// Copying the separations of one job into another: the separations of the
// source are found (by name) or added in the destination, and a map of 64
// entries gives for each source slot its destination slot (-1 none), so
// that colours copied between the jobs land in the right inks.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;

class KERNEL_API CopySeparationsEngine {
 public:
  CopySeparationsEngine() = default;
  CopySeparationsEngine(const CopySeparationsEngine&) = default;
  CopySeparationsEngine& operator=(const CopySeparationsEngine&) = default;

  // True (the default): missing separations are added to the destination;
  // false: only the ones it has are mapped.
  void SetAllowChangesToDestinationJob(bool allow) { mAllowChanges = allow; }
  // A source process separation makes its destination separation the process
  // separation of its colour even when the destination has one already.
  void SetAlwaysCopyCMYKFlag(bool always) { mAlwaysCopyCMYK = always; }
  // The source's usage bits are added to the destination's.
  void SetCopyInUseFlag(bool copy) { mCopyInUse = copy; }
  // The source's printing method is copied.
  void SetCopyPrintingMethod(bool copy) { mCopyPrintingMethod = copy; }

  // Fills `map` (64 entries: the destination slot of each source slot, -1
  // none) and changes the destination as configured. Free source slots are
  // passed over unless `includeFree`. Copying a job onto itself gives the
  // identity map.
  void CopySeparations(jobstr* destination, const jobstr* source, int map[64],
                       bool includeFree) const;
  // When `sourceSlot` is a process slot of the source, `destinationSlot`
  // becomes the destination's process slot of that colour, unless always-copy
  // is set and the destination has one already.
  void CheckCMYKFlag(const jobstr* source, int sourceSlot, jobstr* destination,
                     int destinationSlot) const;

 private:
  bool mAllowChanges = true;
  bool mAlwaysCopyCMYK = false;
  bool mCopyInUse = false;
  bool mCopyPrintingMethod = false;
};
