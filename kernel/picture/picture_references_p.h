// The reference field of picture records and repetition creators: a 16-bit
// tag (0xFFFF empty, 0 a new reference follows, n >= 1 the n-th new
// reference of the file) and, after tag 0, the reference stored relative to
// the job file.
#pragma once

#include <sysio/filref.h>

namespace QorSys {
class fil;
}  // namespace QorSys

// A reference as read: resolved, and its stored relative alternative.
struct PictureReadReference {
  QorSys::filref ref;
  QorSys::filref alternative;
};

// The passes of one job file written or read (opened by `picwriini` and
// `picreaini`). Outside a pass the base is the file being written or read
// and the version the one being written (writing) or the current one
// (reading).
void BeginReferenceWritePass(QorSys::fil* file, bool older, int relativeFlag, int version);
void EndReferenceWritePass();
bool ReferenceWritePassOlder();
// The target version of the pass; -1 outside a pass.
int ReferenceWritePassVersion();
void BeginReferenceReadPass(QorSys::fil* file, int version);
void EndReferenceReadPass();
// The version of the file being read; -1 outside a pass.
int ReferenceReadPassVersion();
// The job file being read; empty outside a pass.
const QorSys::filref& ReferenceReadPassBase();

// Writes a reference field; a version of -1 is the version being written.
// True for a back-reference.
bool picwriref(QorSys::fil* file, const QorSys::filref& ref, bool older, int version);
// Reads a reference field into `ref` (and the stored relative alternative
// into `alternative` when given).
void picReadRef(QorSys::fil* file, QorSys::filref& ref, QorSys::filref* alternative);
// Passes the old location record of files before version 10: one byte, and
// when it is 1 a length and that many bytes (checked against what may be
// read).
void SkipOldPictureLocation(QorSys::fil* file);
