// The sample host's colour commands.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace TivaneHost {

struct ConvertColoursOptions {
  std::filesystem::path from;  // the job's CMYK profile
  std::filesystem::path to;    // the profile to convert to
  bool foldSpots = false;
  bool pictures = true;    // raster pictures converted too (written beside OUT)
  bool keepBlack = false;  // 100 % black alone stays as it is; tints convert
  // The colours neither black nor of a single ink: 0 every one converts, 1
  // those of solid inks only (every ink 0 or 100 %) stay, 2 all stay.
  int otherColours = 0;
};

// The names of the other-colour modes, in mode order, as --other-colours
// takes them.
inline constexpr const char* kOtherColourModes[] = {"convert", "keep-solid", "keep"};

// `tivane_host convert-colours FILE OUT --from A.icc --to B.icc
// [--fold-spots] [--pictures none|convert] [--keep-black]
// [--other-colours convert|keep-solid|keep]`: opens FILE, converts the
// process values of its paints and the pixels of its raster pictures from
// profile A to profile B (folding spot inks into them when asked) and saves
// the result to OUT. A paint that paints no process ink, and the
// registration colour, are left as they are. 0 on success; a profile that
// cannot be used is named with the reason, and OUT is then not written.
// Why the file cannot serve as a CMYK profile ("not found", "not an ICC
// profile", "not CMYK (...)"); empty when it can.
std::string CmykProfileFault(const std::filesystem::path& profile);
int RunConvertColours(const std::filesystem::path& in, const std::filesystem::path& out,
                      const ConvertColoursOptions& options, std::ostream& log);
// `tivane_host colour-book FILE`: reads FILE as a colour book, else as an
// ink table, and prints what it holds; a folder is read as the root of the
// colour library, whose ink books are printed with their inks' colours.
// Reads only. 0 when it reads.
int RunColourBook(const std::filesystem::path& file, std::ostream& log);

}  // namespace TivaneHost
