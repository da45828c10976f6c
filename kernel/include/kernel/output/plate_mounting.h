// Plate-mounting files: the register marks of a job written for the two
// families of mounting machines, as a tab-separated macro file (".dhm",
// SaveMacroflex) or as a key=value file (SaveMountomatic), with visible hole
// markers added on a new layer "LAYER REGMARKS" as one step.
//
// The marks are the selected top-level objects of the job that print on a
// separation; every separation the artwork uses and the host's filter lets
// pass is written. The caller opens the file and closes it: results are 0
// when the file was written and the layer added; 1 when no mark was found
// ("No objects found?") or the user cancelled (the lines written so far stay
// in the file, no layer is added); a negative file error code when a write
// failed (the caller discards the file).
#pragma once

#include <kernel/kernel_export.h>

#include <objectdb/objectdb_fwd.h>

#include <cstdint>
#include <string>

class jobstr;

namespace QorSys {
class fil;
}

// Host filters: whether the separation of a slot is written.
class KERNEL_API MacroflexSeparationFilter {
 public:
  virtual ~MacroflexSeparationFilter();
  virtual bool IsSeparationWritten(int slot) = 0;
};

class KERNEL_API MountOMaticSeparationFilter {
 public:
  virtual ~MountOMaticSeparationFilter();
  virtual bool IsSeparationWritten(int slot) = 0;
};

KERNEL_API int SaveMacroflex(jobstr* job, QorSys::fil* file, MacroflexSeparationFilter* filter);
KERNEL_API int SaveMountomatic(jobstr* job, QorSys::fil* file, const std::string& jobNumber,
                               const std::string& cylinderWidth, const std::string& cylinderRepeat,
                               const std::string& shrink, MountOMaticSeparationFilter* filter);

// Whether a paint prints on the separation of `slot`: any paint that is not
// flat, or a flat paint neither all 0 % nor all transparent whose value on
// the slot is neither 0 nor transparent.
KERNEL_API bool paintPrintsOnSeparation(const jobstr* job, uint16_t paint, int slot);
// Whether an object is a register mark of the separation: a path or picture
// whose paint prints on it, a text with a paint code that does, a group
// with a child that is one.
KERNEL_API bool isRegisterMarkOf(const jobstr* job, const QorDB::Object* object, int slot);
// The separation name as the key=value file writes it: "PANTONE " becomes
// "PMS ", and a trailing " CVC" goes ("PANTONE 185 CVC" gives "PMS 185").
KERNEL_API std::string toMountomaticColorName(const std::string& name);
