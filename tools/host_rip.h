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

}  // namespace TivaneHost
