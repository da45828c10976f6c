// `tivane_host split`: one object of a job replaced by its regions over the
// artwork beneath it. `tivane_host compare`: two jobs compared into
// difference TIFFs, a log and a difference job.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace TivaneHost {

// `tivane_host split FILE OUT [--object N] [--separation NAME]`: replaces
// object N (its place in `tree` order, from 1; 0 the topmost object) by its
// regions over the objects beneath it, each keeping the object's paint,
// prints "region K: over paint P, A mm2" per region and saves OUT. With a
// separation only the objects that paint on it count. 0 on success, 1 on a
// failure (a file that does not open or save, no such object or
// separation).
int RunSplit(const std::filesystem::path& in, const std::filesystem::path& out, int object,
             const std::string& separation, std::ostream& log);

// What `compare` does besides its defaults.
struct CompareRequest {
  int mode = 0;  // 0 a TIFF a pair, 1 one CMYK XOR TIFF, 2 one 1-bit TIFF, 3 a log
  int resolution = 300;
  int box = 0;
  int verticalAlignment = 2;
  int horizontalAlignment = 2;
  bool keepMatching = false;  // keep the TIFFs of pairs without differences
  bool noJob = false;         // no difference job
};

// `tivane_host compare JOB1 JOB2 DIR [--mode M] [--resolution PPI] [--box K]
// [--align V,H] [--keep-matching] [--no-job]`: pairs the separations of the
// two jobs by name and compares them; writes DIR/NN-NAME-dif.tif (mode 0),
// DIR/difference.tif (modes 1 and 2) or DIR/difference.log (mode 3) and the
// difference job DIR/NAME_dif.job, printing each file written. The same file
// twice compares one job with itself. 0 after a comparison, 1 when a job
// does not open, the comparison was refused or failed, or the difference
// job does not save.
int RunCompare(const std::filesystem::path& first, const std::filesystem::path& second,
               const std::filesystem::path& folder, const CompareRequest& request,
               std::ostream& log);

}  // namespace TivaneHost
