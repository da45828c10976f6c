// The sample host's "info FILE": prints what the file-information dispatcher
// finds in a file, as a table a person reads at a glance.
#pragma once

#include <ostream>
#include <string>

// Prints the record of the file at `path` (UTF-8) to `out`. Returns 0 when a
// record was found and 1 when the file could not be read or its format is
// not one the library reads.
int RunFileInfo(const std::string& path, std::ostream& out);
