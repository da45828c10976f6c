// The plates `tivane_host render` writes and the ink coverage report, read
// back for tests that compare placed pictures with and without the art.
#pragma once

#include "tests/tools/ink_plane.h"
#include "tools/host_inks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace TestSupport {

using InkPlates = std::map<std::string, InkPlane>;

// The plates a render wrote into `folder` (NN-Name.tif), by name.
inline InkPlates ReadRenderPlates(const std::filesystem::path& folder) {
  InkPlates plates;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (file.size() > 7 && file[2] == '-' && entry.path().extension() == ".tif") {
      plates[file.substr(3, file.size() - 7)] = ReadInkPlane(entry.path());
    }
  }
  return plates;
}

// The ink coverage report of a job at `resolution`: the area of each line
// ("NAME<tab>AREA ..."), square millimetres by name.
inline std::map<std::string, double> ReadInkCoverage(const std::filesystem::path& job,
                                                     int resolution) {
  TivaneHost::InkCoverageRequest request;
  request.resolution = resolution;
  std::ostringstream out;
  EXPECT_EQ(TivaneHost::RunInkCoverage(job, request, out), 0) << out.str();
  std::map<std::string, double> coverage;
  std::istringstream lines(out.str());
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    char* end = nullptr;
    const double area = std::strtod(line.c_str() + tab + 1, &end);
    if (end != line.c_str() + tab + 1) coverage[line.substr(0, tab)] = area;
  }
  return coverage;
}

}  // namespace TestSupport
