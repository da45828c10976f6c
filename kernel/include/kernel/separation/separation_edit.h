// Adding, renaming, deleting and reordering the separations of a job.
//
// Every operation keeps the invariants of the table (display order a
// permutation, position bytes, count), refreshes the separations' job
// parameters, records added, renamed and deleted separations in the job's
// edit history, and signals order changes through the separations
// controller (one 'seps' per outermost operation).
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <string>

class jobstr;

namespace TivaneLib {

// Adds a separation with a UTF-8 name and answers its slot; a name that
// exists already (ignoring case) answers the existing slot unchanged. -1
// when every slot is named ("SEPARATIONS/MAXED OUT" is shown).
KERNEL_API int AddSeparation(jobstr* job, const std::string& name, float angle, int c, int m, int y,
                             int k, int r, int g, int b, bool opaque, float l, float labA,
                             float labB, bool mapProcessNames, bool ignoreCase,
                             const std::string& inkBook);
// The same with the display colour computed from the CMYK definition.
KERNEL_API int AddSeparation(jobstr* job, const std::string& name, float angle, int c, int m, int y,
                             int k);

}  // namespace TivaneLib

// The adder of the job-file reader and of the copying engine: places a
// separation in a given slot/position; -1 when the table is full ("SEPARATION
// LIST FULL"). The caller rebuilds the display order.
KERNEL_API int AddSeparationAtPosition(jobstr* job, const std::string& name, float angle, int c,
                                       int m, int y, int k, int r, int g, int b, bool opaque,
                                       int position, int wanted, bool setAngleIfFound,
                                       bool technical, bool varnish, bool skipColourSync);

// Like AddSeparation, but the name may be in the platform character set or
// UTF-8.
KERNEL_API int sepnew(jobstr* job, const char* name, float angle, int c, int m, int y, int k, int r,
                      int g, int b, bool opaque, float l, float labA, float labB,
                      bool mapProcessNames, bool ignoreCase, const std::string& inkBook);
KERNEL_API int sepnew(jobstr* job, const char* name, float angle, int c, int m, int y, int k);
// Creates the missing process separation of `index` (0..3), or all four (-1).
KERNEL_API void sepnewcmyk(jobstr* job, int index, bool update);
// Creates every missing process separation.
KERNEL_API void sepsetcmyk(jobstr* job);
// Makes sure the job has at least `n` separations.
KERNEL_API void sepsetcou(jobstr* job, int n);
// Gives a job without separations the single separation "Linework".
KERNEL_API void sepsetbla(jobstr* job);
// Gives the free slot at a display position a temporary numeric name.
KERNEL_API void sepcretmp(jobstr* job, int position);
// Gives a CMYK definition to an existing separation (platform name) that has
// none.
KERNEL_API void sepupd(jobstr* job, const char* platformName, int c, int m, int y, int k);

// Gives every separation of `job` the spelling of the separation of `source`
// whose name equals it ignoring case.
KERNEL_API void SeparationCheckCase(jobstr* job, const jobstr* source);

// Deletes the separation in `slot`. Inside an undo step the deletion goes
// with that step; outside any step with the job's latest step, whose undo
// gives the separation back and whose redo deletes it again; with no step
// kept it is not recorded.
KERNEL_API void deleteSeparation(jobstr* job, int slot);
// Deletes every separation the artwork does not use; with keepProcess the
// process separations stay. Recorded as deleteSeparation is.
KERNEL_API void sepdelall(jobstr* job, bool keepProcess);

// Replaces the display entries below the count with `entries` (`count`
// values). Refused (false, nothing changed) unless the entries are a
// permutation of the slots at the display positions below the count.
KERNEL_API bool setSeparationOrder(jobstr* job, const int* entries, int count);
