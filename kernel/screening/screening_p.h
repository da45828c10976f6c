// Screening internals used by the rest of the kernel.
#pragma once

class jobstr;
struct ScreenTable;

// Start-up of the screening database; runs once.
void screeningini();

// Frees a job's screen table (null: nothing).
void FreeScreenTable(ScreenTable* table);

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
