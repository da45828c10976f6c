// The reference field of picture records and repetition creators: a 16-bit
// tag (0xFFFF empty, 0 a new reference follows, n >= 1 the n-th new
// reference of the file) and, after tag 0, the reference stored relative to
// the job file.
#pragma once

namespace QorSys {
class fil;
class filref;
}  // namespace QorSys

// The passes of one job file written or read (opened by `picwriini` and
// `picreaini`). Outside a pass the base is the file being written or read
// and the version the one being written (writing) or the current one
// (reading).
void BeginReferenceWritePass(QorSys::fil* file, bool older, int relativeFlag, int version);
void EndReferenceWritePass();
void BeginReferenceReadPass(QorSys::fil* file, int version);
void EndReferenceReadPass();

// Writes a reference field; a version of -1 is the version being written.
// True for a back-reference.
bool picwriref(QorSys::fil* file, const QorSys::filref& ref, bool older, int version);
// Reads a reference field into `ref` (and the stored relative alternative
// into `alternative` when given).
void picReadRef(QorSys::fil* file, QorSys::filref& ref, QorSys::filref* alternative);
