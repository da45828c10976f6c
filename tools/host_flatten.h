// The sample host's `flatten` command.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace TivaneHost {

struct FlattenRequest {
  // Undo the flattening before the save (the saved job is the original).
  bool undo = false;
  // Non-empty: flatten the objects a selection by this criterion (as
  // `select` takes it) chooses into one picture instead.
  std::string pictureCriterion;
};

// `tivane_host flatten IN OUT [--undo | --picture CRITERION]`: opens IN and
// flattens its transparency in place with the settings of interactive
// flattening (the rasterised regions' pictures are written beside OUT) as
// one undo step, prints the regions, how many were blended and how many
// rasterised; with --undo undoes the step. With --picture the objects the
// criterion selects become one picture at 150 ppi (undoable as well). Saves
// to OUT and opens OUT again. 0 on success; a job without transparency (or
// a selection of nothing) is saved unchanged and reported.
int RunFlatten(const std::filesystem::path& in, const std::filesystem::path& out,
               const FlattenRequest& request, std::ostream& log);

}  // namespace TivaneHost
