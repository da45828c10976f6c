// The preference registry and the preferences block of the job file.
//
// Subsystems register tables of preference rows (QorGen::PreferenceEntry)
// with prfset; each row with a callback owns one section of the preferences
// block. The job-file writer writes the block tag and calls
// WriteAllPreferences, which writes the rest; the reader reads tag and
// length and calls ReadAllPreferences at the content.
//
// Preferences block, after the tag (big-endian):
//
//   uint32 length of what follows (written by WriteAllPreferences)
//   per section:
//     int32 section id (the row's id, never 0)
//     uint16 marker 0xFFFF
//     uint32 section length L
//     L bytes of content
//   int32 0: end of the sections
//
// The marker, the length and the content of a section are written by the
// row's callback. When reading, the registry reads id, marker and length,
// hands the content to the callback of the first registered row with that id
// and goes on at the content's end whatever the callback consumed. Sections
// of ids no row knows (or whose row has no callback) are skipped by their
// length. The block ends at the end of the file or at the read limit in force (the end
// of the block). A marker other than 0xFFFF, a section that runs past the
// block's end, or a block that ends before its closing 0 is damage:
// QorSys::kFilErrDamagedJob goes through the file's error return point
// (QorSys::RaiseFileError); the sections read before stay.
//
// Not thread-safe: registration and the block calls run on the thread that
// uses the library.
#pragma once

#include <appcore/appcore_export.h>
#include <genlib/preference_entry.h>

#include <functional>
#include <vector>

class jobstr;

namespace QorSys {
class fil;
}

namespace TivaneCore {

// What the preference callbacks get: the job whose preferences are written or
// read (first member; may be null) and whether a user is there to answer
// questions.
struct prfpartyp {
  jobstr* job = nullptr;
  bool interactive = false;
};

// The preference set of a job's own preferences. Every registered row belongs
// to it; it is the only set this registry keeps.
inline constexpr int kJobPreferenceSet = 101;

// Marker that opens every section.
inline constexpr int kPreferenceSectionMarker = 0xFFFF;

// Registers `table`. Rows are taken in order up to the closing row (id 0),
// and at most `count` rows when `count` is above 0 (a bound for tables
// without closing row; callers pass a count at least as large as the
// table). The rows are copied; the table pointer identifies the registration:
// registering the same pointer again replaces its rows, job function and
// flags and keeps its place. `jobFunction` (may be empty) is called by
// Legacy::Preferences::BeforeSave and AfterLoad. `flags` is kept for the
// caller; it does not change what the registry does. A null table is ignored.
TIVANECORE_API void prfset(const QorGen::PreferenceEntry* table, int count,
                           std::function<void(jobstr*)> jobFunction, int flags);
// Removes the registration of `table`; unknown tables are ignored.
TIVANECORE_API void RemovePreferenceTable(const QorGen::PreferenceEntry* table);
// The number of tables registered.
TIVANECORE_API int GetPreferenceTableCount();

// Writes the preferences block at the file's position, from its length field
// on: the length placeholder (QorSys::filwripos), the sections of the
// preference sets named in `setIds`, the closing 0, and the length
// (QorSys::filwrilen). kJobPreferenceSet names the sections of every
// registered row with a callback, in registration order and table order;
// other ids name no sections; each set is written once however often it is
// named. A callback that writes nothing gets an empty section (marker and
// length 0), so that the block stays readable.
TIVANECORE_API void WriteAllPreferences(QorSys::fil* file, const prfpartyp& context,
                                        const std::vector<int>& setIds);
// Reads the sections from the file's position (the block content) up to the
// closing 0, as described at the top of this header.
TIVANECORE_API void ReadAllPreferences(QorSys::fil* file, prfpartyp& context);

namespace Legacy {

// Hooks of the job-file writer and reader around the preferences block.
class TIVANECORE_API Preferences {
 public:
  static Preferences& Instance();

  // Called before the preferences of `job` are written and after they were
  // read: both call the job function of every registered table that has one,
  // in registration order.
  void BeforeSave(jobstr* job);
  void AfterLoad(jobstr* job);

  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

 private:
  Preferences();
  ~Preferences();
};

}  // namespace Legacy
}  // namespace TivaneCore
