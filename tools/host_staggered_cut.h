// The sample host's `staggered-cut` command: a cut line drawn over a
// repeated job becomes a staggered cut on its own layer, or the job's cut
// is edited and made again.
#pragma once

#include <filesystem>
#include <ostream>
#include <utility>
#include <vector>

namespace TivaneHost {

// Lengths in millimetres; points (v, h) from the border's top left corner.
struct StaggeredCutRequest {
  std::vector<std::pair<double, double>> line;
  bool edit = false;
  bool round = false;
  double roundRadius = 0;  // round corners when above 0
  bool nicks = false;
  double nickSize = 0;
  bool cutToEdge = false;
  bool blank = false;
  bool centre = false;
  bool gap = false;
  double gapSize = 0;
  bool repeat = false;
  double repeatLength = 0;
};

// 0 when the cut was made and OUT saved and read back; 1 otherwise
// (nothing is saved).
int RunStaggeredCut(const std::filesystem::path& in, const std::filesystem::path& out,
                    const StaggeredCutRequest& request, std::ostream& log);

}  // namespace TivaneHost
