// Extended screens in the job file: the screening parameter block of an
// extended screen (layouts "8.1", written and read, and "8.0", read), its
// database-dependent settings stored by name (the item list), the
// translation of the indices of older jobs through "Screen8.db", and the
// screen log that reports every name replaced on reading.
#pragma once

#include <kernel/kernel_export.h>

#include <screeningdb/screens_db.h>

#include <string>

class jobstr;
struct scrtyp;
namespace QorSys {
class fil;
}

// The host's receiver of the screen log.
class KERNEL_API ScreenLoggingInterface {
 public:
  virtual ~ScreenLoggingInterface();
  // The screen whose lines follow, with the version text of its settings.
  virtual void SetScreenName(const char* name, const char* version) = 0;
  // One line: a replaced value.
  virtual void AddString(const char* text) = 0;
};

// Installs (null: removes) the screen log; never owned.
KERNEL_API void SetScreenLoggingInterface(ScreenLoggingInterface* log);
KERNEL_API void ScreenLogSetScreenName(const std::string& name, const std::string& version);
KERNEL_API void ScreenLogAddString(const char* text);

// Writes the item list for the separation slots `separations` (file order;
// a negative entry writes three "Undefined"); true when no "Invalid" was
// written.
KERNEL_API bool WriteExtVDScreeningItems(UIScreensDB& db, jobstr* job, QorSys::fil* file,
                                         const ExtVordoScreening& settings, const int* separations,
                                         int count);
// Reads the item list into `settings`; 1 when any value was replaced.
KERNEL_API int ReadExtVDScreeningItems(UIScreensDB& db, jobstr* job, QorSys::fil* file,
                                       ExtVordoScreening& settings, const signed char* separations,
                                       int count);
// Translates the indices of settings made with the older database; true
// when every setting was found again.
KERNEL_API bool RecalculateOldScreeningIndices(UIScreensDB& db, jobstr* job,
                                               ExtVordoScreening& settings,
                                               const signed char* separations, int count);

// "SCREEN MISMATCH" as an error (true) or as information (false, the
// default).
KERNEL_API void setHaltOnScreeningError(bool halt);

// The screening parameter block after the kind byte 3 of an extended screen.
KERNEL_API void WriteAdvancedScreening(jobstr* job, const scrtyp& screen, QorSys::fil* file);
// Reads a block of layout "8.1" (`older` false, kind byte 3) or "8.0"
// (kind byte 2) ending at `end` into `screen`, which becomes extended.
KERNEL_API void ReadAdvancedScreening(jobstr* job, QorSys::fil* file, scrtyp& screen, long end,
                                      bool older);
