// What the rest of the kernel calls of screening: its start and the job's
// screen table.
#pragma once

#include <kernel/screening/screening_dialog.h>
#include <kernel/screening/screening_parameters.h>
#include <kernel/screening/screens.h>
#include <string>

class jobstr;

// Module start of screening: registers the job-event handler (once).
void scrini();

// Frees a job's screen table (null: nothing).
void FreeScreenTable(ScreenTable* table);

// The job's table, null without job or table.
ScreenTable* GetScreenTable(const jobstr* job);
