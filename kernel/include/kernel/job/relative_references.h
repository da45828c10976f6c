// File references stored relative to another file (usually the job file
// being written or read). Files of version 18 and below keep the references
// in the platform code page; later ones in UTF-8.
#pragma once

#include <kernel/kernel_export.h>

namespace QorSys {
class fil;
class filref;
}  // namespace QorSys

// Reads a reference relative to `base` into `out`; `absolute` (may be null)
// receives the absolute form as stored. Returns the result of the read.
KERNEL_API int filrearefrelTn(QorSys::fil* file, const QorSys::filref& base, QorSys::filref& out,
                              QorSys::filref* absolute, int version);
// Writes `ref` relative to `base` (the file being written); `flag` non-zero
// prefers the relative path on reading. Returns the result of the write.
KERNEL_API int filwrirefrelTn(QorSys::fil* file, const QorSys::filref& base,
                              const QorSys::filref& ref, int flag, int version);
