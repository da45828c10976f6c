// The screening job parameters: the screens the artwork of a job uses,
// mirrored into the job's parameter tree for text variables, job tickets and
// the workflow-server link.
//
// Root 0x06000000 counts the used screens ("(%d %s)"); group g (1 to 15) of
// the g-th used screen in screen-number order holds 0x06gg0000 (name),
// 0x06gg0100 family, 0x06gg0200 dot shape, 0x06gg0300 frequency, 0x06gg0400
// plate cell, 0x06gg0500 hybrid, 0x06gg0600 calibration, 0x06gg0700 the
// angle list and 0x06gg0701 + p the angle of the separation at display
// position p (0 to 63). Every id 0x0601xxxx has the link mirror 0x010Axxxx
// (and back) while the job has 0x06010000; every write goes to both.
//
// One calling thread: nothing here is guarded.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;

inline constexpr int32_t kScreeningRootParameter = 0x06000000;
inline constexpr int kScreeningParameterGroups = 15;

// What `jobContainsScreeningParameters` answers from.
enum RetrieveScreeningInfo : int32_t {
  kScreeningInfoStored = -2,   // the presence stored with the job
  kScreeningInfoCompute = -1,  // counted afresh from the artwork and separations
};

// Asked before the stored presence: true makes the job count as one whose
// artwork refers to the angle parameters. The default answers false; the
// host may install its own (null: the default).
using ScreeningParametersUpdateRequiredFunction = bool (*)(jobstr* job);
extern "C" {
KERNEL_API extern ScreeningParametersUpdateRequiredFunction gScreeningParametersUpdateRequired;
}

// Rebuilds the screening parameters of `screen` (-1: every used screen);
// `all` recounts the used screens and removes the groups of screens no
// longer used, `anglesOnly` leaves the other values, `force` writes even
// when nothing in the job refers to the parameters. -1 for a null job, a job
// without screen table or without screens (or a screen of an unknown kind),
// else 0. Nothing happens while an update is suspended or while a write of
// this update is being announced.
KERNEL_API int updateScreeningsParameters(jobstr* job, int screen, bool all, bool anglesOnly,
                                          bool force);

// 2 for the angle ids 0x06gg0701 to 0x06gg070F (gg 1 to 15) and 0x010A0701
// to 0x010A070F; 1 for other ids of 0x06000000 to 0x06FFFFFF and 0x010A0000
// to 0x010AFFFF; else 0.
KERNEL_API int parIDIsScreeningParID(int id);

// Whether the artwork or the separations of a job refer to screening
// parameters: 2 to an angle, 1 to another one, 0 to none; -1 without a job,
// for another `what` or when the artwork cannot be walked. Computing afresh
// stores a positive answer and clears the stored one otherwise.
KERNEL_API int jobContainsScreeningParameters(jobstr* job, RetrieveScreeningInfo what);

// 0 clears the stored presence, 1 and 2 store it; other values do nothing.
KERNEL_API void jobMarkScreeningParametersPresence(jobstr* job, int presence);

// Creates parameter `id` with the key "QORLINK/" + `keyWord` (localised),
// the display name `name` and the value "-", and the same for its mirror.
// Ids of 0x010A0000 to 0x010AFFFF are always hidden, others when `hidden`.
// Returns the mirror id, 0 when there is none.
KERNEL_API int insertScreeningParameterKey1(jobstr* job, int id, const char* keyWord,
                                            const char* name, bool hidden);

// Holds back updates of the screening parameters of a job while it lives;
// the end of the outermost one runs one forced full update.
class KERNEL_API ScopedScreeningParameterUpdateSuspender {
 public:
  explicit ScopedScreeningParameterUpdateSuspender(jobstr* job);
  ~ScopedScreeningParameterUpdateSuspender();
  ScopedScreeningParameterUpdateSuspender(const ScopedScreeningParameterUpdateSuspender&) = delete;
  ScopedScreeningParameterUpdateSuspender& operator=(
      const ScopedScreeningParameterUpdateSuspender&) = delete;

 private:
  jobstr* mJob;
};
