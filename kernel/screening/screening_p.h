// Screening internals used by the rest of the kernel.
#pragma once

class jobstr;

// Pending: the job's screen table (screen entries with their dot-gain curves,
// the write-pass index and the update suspension) comes with screening; until
// then it holds only the separation angles of the default screen (screen 0),
// made on the first angle set.
struct ScreenTable {
  static constexpr float kNoAngle = -360.0F;
  float defaultAngles[64];
  ScreenTable();
};

// The angle of a separation slot in a screen; -360 when it has none.
float scrang(const jobstr* job, int screen, int slot);
// Gives the separation this angle in the job's default screen.
void scrdefsetang(jobstr* job, int slot, float angle);
// Sets the angles of all 64 slots in the default screen.
void scrdefset(jobstr* job, const float angles[64]);
// Rebuilds the screening job parameters; -1 for a null job or a job without
// screening state, else 0.
int updateScreeningsParameters(jobstr* job, int separation, bool rewriteAll, bool passOn,
                               bool force);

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
