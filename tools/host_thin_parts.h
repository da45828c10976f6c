// The sample host's `thin-parts` command: searches every object of a job for
// parts thinner than a width, prints them and optionally saves the job with
// their centre lines stroked into fixes.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

namespace TivaneHost {

struct ThinPartsRequest {
  double widthMm = 0.167;
  bool onlyBetween = false;
  std::optional<std::filesystem::path> fixOut;
};

// 0 when the search ran (and, with fixOut, the fixed job was saved and read
// back); 1 when the job cannot be opened or saving fails (nothing saved).
int RunThinParts(const std::filesystem::path& in, const ThinPartsRequest& request,
                 std::ostream& log);

}  // namespace TivaneHost
