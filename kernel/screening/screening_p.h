// Screening internals shared by the screening sources.
#pragma once

#include <kernel/screening/screening_services.h>

#include <kernel/screening/screening_dialog.h>
#include <kernel/screening/screening_parameters.h>
#include <kernel/screening/screens.h>

#include <string>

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
