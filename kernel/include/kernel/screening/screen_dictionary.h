// The screening dictionary of one separation of an extended Vordo screen:
// its settings as plain names and numbers for output (job tickets, PDF and
// XMP output), checked against the screening database.
#pragma once

#include <kernel/kernel_export.h>

#include <screeningdb/screens_db.h>

#include <vector>

class jobstr;

// Fills `dictionary` with the settings of separation `slot` of the extended
// screen `screening` (-2 stands for slot 0) through the dialog model
// `database`; true when every value was found in the screening database and
// the tables. Every value that can be filled is filled either way; another
// negative slot, or one past 63, gives false and loads nothing. The job's
// screens are not changed.
KERNEL_API bool GetScreenDictionaryValues(UIScreensDB& database, const jobstr* job, int slot,
                                          const ExtVordoScreening& screening,
                                          ScreeningDictionary& dictionary);

// The dictionary of separation `slot` of the job's screen `screen` through
// the process-wide dictionary cache (emptied first unless `keepCache`),
// keyed by the job's file name and slot + 256 x screen; only complete
// dictionaries are kept. False without a job, for a negative slot, or for a
// screen the job does not have or that is not extended.
KERNEL_API bool getScreenDictionaryValuesForPDF(const jobstr* job, int slot, int screen,
                                                ScreeningDictionary& dictionary, bool keepCache);

// The numbers of the current angle names of `database` (the text before the
// first "-"; a name that is no number gives 0).
KERNEL_API void GetScreenAngles(UIScreensDB& database, const ExtVordoScreening& settings,
                                std::vector<double>& angles);
