// Screening internals used by the rest of the kernel.
#pragma once

#include <kernel/screening/screening_dialog.h>
#include <kernel/screening/screens.h>

class jobstr;

// Module start of screening: registers the job-event handler (once).
// Recounts the screening parameters the job uses (selector -1 or -2); -1
// for a null job or another selector.
int jobContainsScreeningParameters(jobstr* job, int selector);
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

// Holds back updates of the screening parameters of a job while it lives.
class ScopedScreeningParameterUpdateSuspender {
 public:
  explicit ScopedScreeningParameterUpdateSuspender(jobstr* job);
  ~ScopedScreeningParameterUpdateSuspender();
  ScopedScreeningParameterUpdateSuspender(const ScopedScreeningParameterUpdateSuspender&) = delete;
  ScopedScreeningParameterUpdateSuspender& operator=(
      const ScopedScreeningParameterUpdateSuspender&) = delete;

 private:
  jobstr* mJob;
};

// The next name to try when a screen of the wanted name exists but cannot
// take the new settings (see `scrnew`).
std::string DeriveScreenName(const std::string& name, bool fileOrder);
