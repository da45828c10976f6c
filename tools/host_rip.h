// `tivane_host pick` and `tivane_host rip`: the object under a point, and a
// job ripped per separation by the kernel's scan-line ripper.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace TivaneHost {

// Parses "V,H" in millimetres; false for anything else.
bool ParsePointMm(const std::string& text, double& v, double& h);

// `tivane_host pick FILE V,H`: opens FILE and prints, for each of the four
// select-by-point variants, "NAME: #N KIND, paint P" (N: the object's place
// in `tree` order, from 1) or "NAME: none". V,H in millimetres from the
// border's top-left corner. 0 on success, 1 when the file does not open.
int RunPick(const std::filesystem::path& in, double vMm, double hMm, std::ostream& log);

// What `tivane_host rip` does.
struct RipRequest {
  double resolution = 0;  // pixels per inch; 0: the render's default size
  int oversampling = 1;   // n: n x n samples a pixel
  int noise = 0;          // gradation noise, percent
};

// `tivane_host rip FILE OUTDIR [--resolution PPI] [--oversampling N]
// [--noise P]`: rips the job's border per separation with the kernel's
// scan-line ripper and writes OUTDIR/NN-name.tif (8-bit, min-is-white, ink
// = 255 - ripped value, 0 where nothing paints), printing per separation its
// rows and mean ink (%). A separation that fails removes its file. 0 on
// success, 1 on a failure.
int RunRip(const std::filesystem::path& in, const std::filesystem::path& folder,
           const RipRequest& request, std::ostream& log);

}  // namespace TivaneHost
