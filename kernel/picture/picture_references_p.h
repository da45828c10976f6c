// The reference field of picture records and repetition creators: a 16-bit
// tag (0xFFFF empty, 0 a new reference follows, n >= 1 the n-th new
// reference of the file) and, after tag 0, the reference stored relative to
// the job file.
#pragma once

#include <kernel/picture/picture_references_services.h>

#include <sysio/filref.h>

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
// Passes the old location record of files before version 10: one byte, and
// when it is 1 a length and that many bytes (checked against what may be
// read).
void SkipOldPictureLocation(QorSys::fil* file);
