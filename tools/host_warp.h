// The sample host's `warp` command: a warp file's grids applied to every
// object of a job, the results on the layer "LAYER WARP".
#pragma once

#include <kernel/edit/grid_warp.h>

#include <filesystem>
#include <ostream>

namespace TivaneHost {

struct WarpRequest {
  std::filesystem::path grid;  // the warp file
  unsigned int type = 0;       // loading type 0, 1 or 2
  GridwarpSettings settings;
  bool counter = false;  // counter orientation (gricounter)
};

// 0 when the job was warped and OUT saved; 1 otherwise (a warp file that is
// not read leaves OUT unwritten).
int RunWarp(const std::filesystem::path& in, const std::filesystem::path& out,
            const WarpRequest& request, std::ostream& log);

}  // namespace TivaneHost
