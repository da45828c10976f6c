// `tivane_host split`: one object of a job replaced by its regions over the
// artwork beneath it.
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

}  // namespace TivaneHost
