// The sample host's step-and-repeat commands: `repeat` places a file in rows
// and columns over a new job, `stations` numbers the placed pictures of a
// job in reading order, `bleed` trims and bleeds its placed pictures.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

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

// `layout`: a grid layout file, a generated grid or a picture list laid out
// in a job (or a new one when `job` is "new"), saved to `out`. Lengths in
// millimetres.
struct LayoutRequest {
  enum class Kind { kGrid, kGenerate, kPictures };
  Kind kind = Kind::kGrid;
  std::filesystem::path source;  // grid file or picture list
  int rows = 0, columns = 0;
  std::vector<std::string> files;
  double cellV = 0, cellH = 0;  // 0: from the first file
  int rotation = 0;             // degrees, a multiple of 90
  bool cutMarks = false;
  bool noNeighbourClip = false;
  bool rowsFirst = false;
  bool snake = false;
  unsigned reverse = 0;
  bool singleSeparation = false;
  std::string box = "TrimBox";
};

int RunLayout(const std::string& job, const std::filesystem::path& out,
              const LayoutRequest& request, std::ostream& log);

// `picture-list`: the placed pictures of a job file as a picture list in
// millimetres (reads the job only).
int RunPictureList(const std::filesystem::path& job, const std::filesystem::path& out,
                   bool longLines, bool withImages, std::ostream& log);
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
