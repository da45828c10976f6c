// The screening dictionary of one separation of an extended Vordo screen:
// its settings as plain names and numbers for output (job tickets, PDF and
// XMP output), checked against the screening database.
#pragma once

#include <kernel/kernel_export.h>

#include <screeningdb/screens_db.h>

class jobstr;

// Fills `dictionary` with the settings of separation `slot` of the extended
// screen `screening` (-2 stands for slot 0); true when the family, dot shape
// and (but for FM screens) ruling are entries of the screening database.
// Every value that can be filled is filled either way; another negative
// slot, or one past 63, gives false and leaves the dictionary alone.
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
