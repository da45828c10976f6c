// Ink coverage and the separate action from the sample host.
#pragma once

#include <filesystem>
#include <ostream>

namespace TivaneHost {

struct InkCoverageRequest {
  int resolution = 75;            // pixels per inch
  int box = 0;                    // 1..5 the job's box K - 1, else the border
  std::filesystem::path pdf;      // the PDF report, when not empty
  std::filesystem::path saveJob;  // the job with its stored coverage, when not empty
};

// Calculates the ink coverage of a job file and prints the text report.
int RunInkCoverage(const std::filesystem::path& file, const InkCoverageRequest& request,
                   std::ostream& out);

struct SeparateRequest {
  bool wholeJob = false;
  int perRow = 0;
  int gapV = 0;
  int gapH = 0;
};

// Selects everything (or takes the whole job), separates, prints the grid
// and saves to `out`.
int RunSeparate(const std::filesystem::path& in, const std::filesystem::path& out,
                const SeparateRequest& request, std::ostream& log);

}  // namespace TivaneHost
