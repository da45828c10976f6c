// Adding, renaming, deleting and reordering separations: the steps the
// controller and the process-ink creation run on a job's table.
#pragma once

#include <string>

class jobstr;

// Table maintenance.
void RecountSeparations(jobstr* job);
void TakePositionsFromDisplayOrder(jobstr* job);
void RefillFreeDisplayPositions(jobstr* job);
void SwapDisplayPositions(jobstr* job, int p, int q);
// The lowest free slot; -1 when every slot is named.
int FindFreeSlot(jobstr* job);

// Ordering.
void MoveSeparation(jobstr* job, int from, int to);
void ReverseSeparations(jobstr* job);

// Renaming.
bool SeparationNameExists(jobstr* job, const std::string& name, bool report);
void RenameSeparationAtPosition(jobstr* job, const std::string& name, int position, bool notify);

// Adding.
void AddProcessSeparation(jobstr* job, int index);
void sepnewcmyk(jobstr* job, int index, bool update);

// Deleting.
void deleteSeparation(jobstr* job, int slot);
void DeleteSeparationAtPosition(jobstr* job, int position);
void FreeSeparationSlot(jobstr* job, int slot);
void sepdelall(jobstr* job, bool keepProcess);

namespace TivaneLib {

// Adds a separation (or answers the slot of the one with that name); -1 when
// the table is full.
int AddSeparation(jobstr* job, const std::string& name, float angle, int c, int m, int y, int k,
                  int r, int g, int b, bool opaque, float l, float labA, float labB,
                  bool mapProcessNames, bool ignoreCase, const std::string& inkBook);
int AddSeparation(jobstr* job, const std::string& name, float angle, int c, int m, int y, int k);

}  // namespace TivaneLib
