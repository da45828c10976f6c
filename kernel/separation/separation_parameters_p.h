// Calls of the separation table into the separations' job parameters, edit
// log and colour conversions, which are built later.
#pragma once

#include <string>

class jobstr;

// Creates the separations' parameter groups of a new table.
void CreateSeparationParameterGroups(jobstr* job);
// Deletes the name and printing-method parameters of all 64 separation
// numbers (a reset table).
void DeleteAllSeparationNumberParameters(jobstr* job);
// Enables the name and printing-method parameters of every separation number.
void EnableAllSeparationParameters(jobstr* job);
// Refreshes the job parameters of the separation at a display position.
void RefreshSeparationParametersAt(jobstr* job, int position);
// Exchanges the parameters of two display positions after a swap.
void swapSeparationParameters(jobstr* job, int p, int q);
// Brings the separations' parameters in line with their usage ('suse').
void updateSeparationParameters(jobstr* job);
// Makes the next updateSeparationParameters treat every job as new.
void ForgetLastSeparationParameterJob();
// Records an added, renamed or deleted separation in the edit history.
void LogSeparationEdit(jobstr* job, const std::string& oldName, const std::string& newName);
// Recomputes a slot's display colour from its CMYK definition.
void SetDisplayColourFromCmyk(jobstr* job, int slot);
// The ink coverage of a slot in percent of its box; -1 when not known.
double getInkCoveragePercentage(const jobstr* job, int slot);

// The separation-changed notification of a display position: parameters
// refreshed, order change signalled, 'spar' for its slot, screening
// parameters refreshed.
void NotifySeparationChanged(jobstr* job, int position);
