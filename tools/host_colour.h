// The sample host's colour commands.
#pragma once

#include <filesystem>
#include <ostream>

namespace TivaneHost {

struct ConvertColoursOptions {
  std::filesystem::path from;  // the job's CMYK profile
  std::filesystem::path to;    // the profile to convert to
  bool foldSpots = false;
};

// `tivane_host convert-colours FILE OUT --from A.icc --to B.icc
// [--fold-spots]`: opens FILE, converts the process values of its paints
// from profile A to profile B (folding spot inks into them when asked) and
// saves the result to OUT. 0 on success.
int RunConvertColours(const std::filesystem::path& in, const std::filesystem::path& out,
                      const ConvertColoursOptions& options, std::ostream& log);
// `tivane_host colour-book FILE`: reads FILE as a colour book, else as an
// ink table, and prints what it holds; a folder is read as the root of the
// colour library, whose ink books are printed with their inks' colours.
// Reads only. 0 when it reads.
int RunColourBook(const std::filesystem::path& file, std::ostream& log);

}  // namespace TivaneHost
