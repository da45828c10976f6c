// The host's marks and selection commands.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

class SelectorOptions;

namespace TivaneHost {

// `tivane_host marks IN OUT [--crop] [--centred] [--no-text]`: opens IN,
// puts printer's marks round its border (four registration targets and the
// text line; crop marks with --crop; targets at the edge middles with
// --centred; no text line with --no-text), prints what was made and saves
// to OUT. 0 on success.
int RunMarks(const std::filesystem::path& in, const std::filesystem::path& out, bool crop,
             bool centred, bool text, std::ostream& log);

// `tivane_host select IN CRITERION` (reads only): counts the objects that a
// selection by the criterion selects: open-paths, strokes, blends,
// opacity=N (at most N of 25600), name=TEXT (names containing TEXT),
// font=PATTERN, transparency, screen=PATTERN (screen names; empty: no
// screen), text-size=MODE,POINTS (texts by size mode 0 to 6 against POINTS).
// 2 for an unknown criterion.
int RunSelect(const std::filesystem::path& in, const std::string& criterion, std::ostream& log);

// Sets the options of a selection by `criterion` (as `select` takes it);
// false, with the criteria listed on `log`, for an unknown one.
bool SelectionCriterion(const std::string& criterion, SelectorOptions& options, std::ostream& log);

}  // namespace TivaneHost
