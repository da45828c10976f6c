// One row of a preference table. Subsystems keep their preferences in a
// static table of rows and hand it to the application core's preference
// registry (TivaneCore::prfset), which calls each row's callback when the
// preferences of a job are written to or read from a job file.
//
// A table ends with a closing row whose id is 0. Tables are aggregate
// initialised, so the order of the fields is part of the interface:
//
//   static const QorGen::PreferenceEntry kTable[] = {
//       {2509, 1025, &guiprf, nullptr},
//       {0, 5, nullptr, nullptr},
//   };
#pragma once

#include <cstdint>

namespace QorSys {
class fil;
}
namespace TivaneCore {
struct prfpartyp;
}

namespace QorGen {

// Writes (reading == 0) or reads (reading != 0) one preference section.
// Writing: the callback writes its whole section at the file's position,
// starting with the marker uint16 0xFFFF and a uint32 length of what follows;
// `length` is 0. Reading: the file stands at the section content (after the
// marker and the length) and `length` is the content length; the registry
// goes on after the content whatever the callback consumed. The result is 0
// on success; the registry does not act on it.
using PreferenceCallback = int (*)(QorSys::fil* file, int reading, int length,
                                   TivaneCore::prfpartyp& context);

struct PreferenceEntry {
  int32_t id;                   // the section's number in the file; 0 closes the table
  int32_t value;                // kept for the subsystem that owns the row
  PreferenceCallback callback;  // null: the row has no section in the file
  void* data;                   // not owned; kept for the subsystem that owns the row
};

}  // namespace QorGen
