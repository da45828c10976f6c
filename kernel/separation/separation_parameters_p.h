// The separations' job parameters and edit log as the table and the edit
// operations call them.
#pragma once

#include <kernel/separation/separation_parameters.h>

#include <initializer_list>
#include <string>
#include <string_view>

class jobstr;

// Creates the separations' parameter groups of a new table.
void CreateSeparationParameterGroups(jobstr* job);
// Deletes the name and printing-method parameters of all 64 separation
// numbers (a reset table).
void DeleteAllSeparationNumberParameters(jobstr* job);
// Deletes the name and printing-method parameters of number n.
// Deletes the name and printing-method parameters of separation number n
// and updates the artwork that uses them, in one processing scope: one
// recount of the separation usage at its end, none when `recountUsage` is
// false (the caller recounts once for its whole operation).
void DeleteSeparationNumberParameters(jobstr* job, int n, bool recountUsage = true);
// Enables the name and printing-method parameters of every separation number.
void EnableAllSeparationParameters(jobstr* job);
void RefreshSeparationNameParameters(jobstr* job, int position);
void RefreshInkCoverageParameters(jobstr* job, int position, bool withTotal);
// Refreshes the job parameters of the separation at a display position.
void RefreshSeparationParametersAt(jobstr* job, int position);
void DeleteStaleSeparationParameters(jobstr* job);
// Exchanges the parameters of two display positions after a swap.
void swapSeparationParameters(jobstr* job, int p, int q);
// Makes the next updateSeparationParameters of every open job refresh all
// of its separations' parameters (a change of unit changes their texts).
void ForgetSeparationParameterUsage();
// A translated text with each "%s" replaced by the next argument ("%%" is
// "%"; other conversions are kept as text), cut to `maxBytes` bytes.
std::string FormatSeparationText(const std::string& format,
                                 std::initializer_list<std::string_view> arguments,
                                 size_t maxBytes);
// Records an added, renamed or deleted separation in the edit history.
void LogSeparationEdit(jobstr* job, const std::string& oldName, const std::string& newName);

// The separation-changed notification of a display position: parameters
// refreshed, order change signalled, 'spar' for its slot, screening
// parameters refreshed.
void NotifySeparationChanged(jobstr* job, int position);
