// The sample host's `flatten` command.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace TivaneHost {

// `tivane_host flatten IN OUT`: opens IN, flattens its transparency with the
// settings of interactive flattening (the rasterised regions' pictures are
// written beside OUT), prints the regions, how many were blended and how
// many rasterised, saves to OUT and opens OUT again. 0 on success; a job
// without transparency is saved unchanged and reported.
int RunFlatten(const std::filesystem::path& in, const std::filesystem::path& out,
               std::ostream& log);

}  // namespace TivaneHost
