// The reference field of picture records and repetition creators, as the
// records of other folders read and write it: a 16-bit tag and, after tag
// 0, the reference stored relative to the job file.
#pragma once

#include <sysio/filref.h>

namespace QorSys {
class fil;
}  // namespace QorSys

// The job file being read; empty outside a pass.
const QorSys::filref& ReferenceReadPassBase();

// Writes a reference field; a version of -1 is the version being written.
// True for a back-reference.
bool picwriref(QorSys::fil* file, const QorSys::filref& ref, bool older, int version);
// Reads a reference field into `ref` (and the stored relative alternative
// into `alternative` when given).
void picReadRef(QorSys::fil* file, QorSys::filref& ref, QorSys::filref* alternative);
