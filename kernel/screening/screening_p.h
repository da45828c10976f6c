// Screening internals used by the rest of the kernel.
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
// Builds the default screen record for a job (name, kind 0, clean curves,
// the job's device resolution).
std::unique_ptr<scrtyp> MakeDefaultScreen(const jobstr* job);
// Gives an empty list its default screen as screen 0; false when the job has
// no table.
bool EnsureDefaultScreen(jobstr* job);

// Selects family, shape and resolution of a kind-1 screen in `db`, and its
// ruling with `withRuling`; false when the database lacks one of them.
bool SelectVordo(TNScreensDB& db, const scrtyp& s, bool withRuling);

// The screening database's name of a dot shape that screening dictionaries
// name otherwise ("FMRound" gives "FM Round"); other names unchanged.
std::string DatabaseDotShapeName(const std::string& dictionaryName);

// Forgets the used-screen masks of the screening parameters when they were
// counted for `table`'s job (the table goes).
void ForgetUsedScreenMasks(const ScreenTable* table);

// The next name to try when a screen of the wanted name exists but cannot
// take the new settings (see `scrnew`).
std::string DeriveScreenName(const std::string& name, bool fileOrder);
