// Finding picture files that are not where a job names them: the
// replacements the user chose when relinking, and the search for a file by
// name.
#pragma once

#include <kernel/kernel_export.h>
#include <sysio/filref.h>

#include <map>
#include <string>

// The process-wide map from a missing picture file to the file that
// replaces it.
KERNEL_API std::map<QorSys::filref, QorSys::filref>& GetImageReplacementMap();
// Looks for a file called `name` of the file type `type` starting from
// `folder`; non-zero when one was found (`found` then names it).
KERNEL_API int SearchPicture(const std::string& name, QorSys::filref& found,
                             const QorSys::filref& folder, int type, bool quiet);
