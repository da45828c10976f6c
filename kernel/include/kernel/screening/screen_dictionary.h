// The screening dictionary of one separation of an extended Vordo screen.
#pragma once

#include <kernel/kernel_export.h>

#include <screeningdb/screens_db.h>

class jobstr;

// Fills `dictionary` with the settings of separation `slot` of the extended
// screen `screening`; false when no values exist for it.
KERNEL_API bool GetScreenDictionaryValues(UIScreensDB& database, const jobstr* job, int slot,
                                          const ExtVordoScreening& screening,
                                          ScreeningDictionary& dictionary);
