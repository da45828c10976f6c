// Adding, renaming, deleting and reordering separations: the steps the
// controller, the job-file reader and the process-ink creation run on a job's
// table.
#pragma once

#include <kernel/separation/separation_edit.h>

#include <string>

class jobstr;

// Table maintenance.
void RecountSeparations(jobstr* job);
void TakePositionsFromDisplayOrder(jobstr* job);
void RefillFreeDisplayPositions(jobstr* job);
void SwapDisplayPositions(jobstr* job, int p, int q);
// Orders the display entries by the position bytes of their slots; with
// `skipFree` the free slots (position byte 254) stay where they are.
void SortDisplayOrderByPosition(jobstr* job, bool skipFree);
// The lowest free slot; -1 when every slot is named.
int FindFreeSlot(jobstr* job);

// Ordering.
void MoveSeparation(jobstr* job, int from, int to);
void ReverseSeparations(jobstr* job);

// Renaming.
bool SeparationNameExists(jobstr* job, const std::string& name, bool report);
void RenameSeparationAtPosition(jobstr* job, const std::string& name, int position, bool notify);

// Adding.
// False when the table has no free slot for it (the message was shown).
bool AddProcessSeparation(jobstr* job, int index);

// Deleting.
void DeleteSeparationAtPosition(jobstr* job, int position);
void FreeSeparationSlot(jobstr* job, int slot);
