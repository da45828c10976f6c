// The sample host's step-and-repeat commands: `repeat` places a file in rows
// and columns over a new job, `stations` numbers the placed pictures of a
// job in reading order, `bleed` trims and bleeds its placed pictures.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace TivaneHost {

// Lengths in millimetres.
struct RepeatRequest {
  int rows = 1;
  int columns = 1;
  double stepV = 0, stepH = 0;  // 0: cell + gap
  double gapV = 0, gapH = 0;
  double bleed = 0;
  int rotation = 0;  // degrees
  std::string pattern = "Rectangular";
  std::string box = "TrimBox";
};

int RunRepeat(const std::filesystem::path& in, const std::filesystem::path& out,
              const RepeatRequest& request, std::ostream& log);

struct StationsRequest {
  bool byColumns = false;
  int corner = 0;
  bool serpentine = false;
  std::string prefix;
};

int RunStations(const std::filesystem::path& in, const std::filesystem::path& out,
                const StationsRequest& request, std::ostream& log);

// Lengths in millimetres; trims top, left, right, bottom.
struct BleedRequest {
  double distance = 0;
  bool trim = false;
  double trimTop = 0, trimLeft = 0, trimRight = 0, trimBottom = 0;
  bool nested = false;       // trims and bleed from the first nested parameters
  bool interactive = false;  // overlaps decided by the automatic resolver
  bool removeHoles = false;
};

int RunBleed(const std::filesystem::path& in, const std::filesystem::path& out,
             const BleedRequest& request, std::ostream& log);

}  // namespace TivaneHost
