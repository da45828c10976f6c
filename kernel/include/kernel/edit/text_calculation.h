// The text calculation cursor: a one-at-a-time front over the application
// core's text layout that describes a text by its parameters at the first
// character, its start, its base matrix and its size. Callers open it on a
// text (texcalini), ask, and close it (texcalexi); a second texcalini
// replaces the text being described.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;

namespace QorDB {
class Path;
class textyp;
}  // namespace QorDB

// The number of text parameters texcalpars answers.
KERNEL_API int TextParameterCount();
// Starts the cursor on `stream` (the text's stream; `path` the path of a
// text along a path, or null) with the fonts of `job` (may be null). 0 on
// success; -1 for a stream without any character (the parameters are then
// those in force at its end).
KERNEL_API int texcalini(const jobstr* job, const QorDB::textyp& stream, const QorDB::Path* path);
// The TextParameterCount() parameters in force at the first character
// (defaults while no cursor is open).
KERNEL_API const int32_t* texcalpars();
// The start of the text: the origin of its stream header (job units).
KERNEL_API void texcalletvh(int& v, int& h);
// The base matrix of the text (its header's a, b, c, d) times the units per
// inch.
KERNEL_API void texcalbasematppi(double& m1, double& m2, double& m3, double& m4);
// The size at the first character in job units: the fitted size when one is
// set, else the size.
KERNEL_API int texcalSize();
// Ends the cursor.
KERNEL_API void texcalexi();
