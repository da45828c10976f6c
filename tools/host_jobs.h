// The sample host's main job: open a job file, print its summary, save it
// under a new name (optionally in an older version); and the generator of
// the sample job the project ships.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <objectdb/objectdb_fwd.h>
#include <sysio/drapix.h>

#include "tools/host_mapped.h"

class jobstr;

namespace TivaneHost {

// Calls `visit` for every object of `job`'s tree, depth first, layers
// included, with the number of lists the object is inside.
void VisitJobObjects(const jobstr* job,
                     const std::function<void(const QorDB::Object*, size_t)>& visit);

// What the host prints of an opened job.
struct JobSummary {
  std::uintmax_t fileSize = 0;
  int fileVersion = 0;
  int layers = 0;
  int objects = 0;          // every object below the layers, lists included
  int paints = 0;           // records of the paint table
  int separations = 0;      // named separations
  int usedSeparations = 0;  // separations with a non-zero usage code
  MapUsage maps;            // mapped objects, their maps and picture files
};

// Paint kinds the sample generator can give its paths.
enum class SamplePaint {
  kFlat,
  kFlat16,
  kTransparent,
  kLinear,
  kCircular,
  kMixed,
  kSoftMask,
  kKnockout,
  kPattern
};
// "flat", "flat16", "transparent", "linear", "circular", "mixed" (every
// kind but the soft mask in turn), "softmask" (each path 100 % of its
// separation under a luminosity soft mask: a rectangle over the path with a
// black vignette from 0 % at the left to 100 % at the right), "knockout"
// (each path a knockout group of two copies at 50 %, the second a third of
// its width to the right) or "pattern" (each path filled with a 2 mm square
// at 100 % repeated every 4 mm); false for an unknown name.
bool ParseSamplePaint(const std::string& name, SamplePaint& paint);
const char* SamplePaintName(SamplePaint paint);

// What the sample generator makes.
struct SampleJobOptions {
  int separations = 12;  // the four process inks, then spot inks
  int paths = 60;        // spread over the layers
  int layers = 3;
  SamplePaint paint = SamplePaint::kFlat;
  // Objects over maps of a CMYK-plus-alpha picture written beside the job
  // (half of them, rounded down, over an internal map); see host_mapped.h.
  int mapped = 0;
  // Texts and a box bound to user parameters (see host_parameters.h).
  bool parameters = false;
};

// The width and height of the sample page in job units: 254 mm.
int SampleJobSize();
// Fills an empty job with the sample: a square page of SampleJobSize,
// separations, layers and paths on a grid over the page whose paints use
// every separation.
void AddSampleJob(jobstr* job, const SampleJobOptions& options);

// The job-file version that `--version N` asks for, as the older-version
// choice of a save, which depends on whether the user's first language is
// Japanese: 20 gives 0 (the current version), 18 gives 1 (2 in Japanese), 19
// gives 1 in Japanese only, 17 gives 3; -1 for any version that cannot be
// written.
int OlderVersionChoice(int version, bool japanese);

// Opens the job file into `job` as the editor does; 0 or the open's code.
// The files it places are noted as files the command reads
// (`NoteFilesTheJobPlaces`).
int OpenJobFile(jobstr* job, const std::filesystem::path& path);
// Every job file the host reads, whichever way (opened as the editor does,
// read for what it holds, or for its header alone), is read through here
// once read: the files it places (pictures and jobs, also through a placed
// job; not its contone file nor itself) are files the command reads,
// whether or not it opens them. The open output set refuses an output
// whose name is a link to one of them, and one named by such a file's own
// name unless the run replaces `file`, the job placing it, too (a run over
// an earlier output replaces its pictures with it): a job that stays would
// place the output, and the placed artwork would be lost.
void NoteFilesTheJobPlaces(jobstr* job, const std::filesystem::path& file);
// A new job with its window and the file opened into it, as an editing
// command starts: writes "open PATH" and "  result N" to `log`; null (the
// job closed again) when the job cannot be made or the file does not open.
jobstr* OpenJobInWindow(const std::filesystem::path& path, std::ostream& log);
// Saves the job to `path` (bound to it afterwards) with the older-version
// choice; 0 or the save's code.
// The previews a save writes into the job file (none by default).
struct PreviewSaveRequest {
  int resolution = 0;  // pixels per inch; no previews when 0
  bool separated = false;
  bool oversampling = false;
};
// While it lives (and `on`), saved job files get their platform preview as
// FILE.png beside them.
class PlatformPreviewScope {
 public:
  PlatformPreviewScope(bool on, std::ostream& log);
  ~PlatformPreviewScope();
  PlatformPreviewScope(const PlatformPreviewScope&) = delete;
  PlatformPreviewScope& operator=(const PlatformPreviewScope&) = delete;

 private:
  bool mOn = false;
  QorSys::PictPreviewHook mPrevious = nullptr;
};
// Whether a job may be saved to `path`: a new name or a job file (through
// a link, the file it reaches). Anything else is left alone, said on
// standard error: "tivane_host: PATH exists and is not a job file; it is
// left alone"; through a symbolic link, after the run and only when the
// output set does not refuse the link as one at a file the command reads
// (`RefuseForKindAfterTheRun`).
bool MayReplaceJobOrSay(const std::filesystem::path& path);
// The code of a save to a name that is not a job file's.
inline constexpr int kNotAJobFile = -1000;
// Every job the host saves goes through it: refused (kNotAJobFile) over a
// file that is not a job file, and written through the output set
// (`OutputSetJoin`), which refuses a name that leads to a file the command
// reads.
int SaveJobFile(jobstr* job, const std::filesystem::path& path, int olderChoice,
                const PreviewSaveRequest& preview = {});
// Reads back what was written, as the next user of the file will, and
// prints its summary (and what `more` prints); 0 when it opens.
int Reopen(const std::filesystem::path& out, std::ostream& log,
           const std::function<void(jobstr*)>& more);
JobSummary SummarizeJob(jobstr* job, const std::filesystem::path& file);
void PrintSummary(const JobSummary& summary, std::ostream& out);

// `tivane_host open-save IN [OUT] [--version N]`: opens IN, prints its
// summary, saves it to OUT (default: IN's name with "-saved" before the
// extension, beside it), then opens OUT and prints its summary. 0 on success.
// With a preview resolution the save writes block 1 (and with `separated`
// the blocks 11) and the platform preview OUT.png (RGB, the coverage mask as
// alpha).
int RunOpenSave(const std::filesystem::path& in, const std::filesystem::path& out, int version,
                std::ostream& log, const PreviewSaveRequest& preview = {});
// `tivane_host make-sample OUT [--paths N] [--paint KIND] [--mapped N]`:
// writes the sample job to OUT (with --mapped, its picture beside it first).
// 0 on success.
int RunMakeSample(const std::filesystem::path& out, const SampleJobOptions& options,
                  std::ostream& log);
// What `tivane_host transform` does to everything in the job.
struct TransformRequest {
  enum class Kind { kMove, kRotate, kScale, kVerso };
  Kind kind = Kind::kMove;
  int moveV = 0;  // kMove
  int moveH = 0;
  int degrees = 90;  // kRotate: 90, 180 or 270
  double scale = 1;  // kScale
  int copies = 0;    // 0: transform in place; N: N stepped copies beside
};
// `tivane_host transform IN OUT (--move V,H | --rotate D | --scale S |
// --verso) [--copies N]`: opens IN, selects everything, transforms it about
// the centre of the artwork's box, prints that box before and after, saves
// to OUT and opens OUT again. 0 on success.
int RunTransform(const std::filesystem::path& in, const std::filesystem::path& out,
                 const TransformRequest& request, std::ostream& log);

// What `tivane_host stroke` does: a stroke of `width` (half on each side)
// round every path, dashed when `dash` is above 0.
struct StrokeRequest {
  int width = 0;
  int dash = 0;
  int gap = 0;
};
// `tivane_host stroke IN OUT --width W [--dash D,G]`: opens IN, strokes every
// path (the strokes keep the path as their generator), prints the strokes,
// saves to OUT and opens OUT again, printing its strokes and generators.
int RunStroke(const std::filesystem::path& in, const std::filesystem::path& out,
              const StrokeRequest& request, std::ostream& log);
// `tivane_host text IN OUT "TEXT" [--font NAME] [--size PT] [--paint N]`:
// opens IN, adds the text (UTF-8) at the centre of the artwork on the
// current layer in paint N (kTextPaintBlack: 100 % of the job's Black, the
// job refused when it has none; paint 1 is registration), prints every text of
// the job (its font, the compounds and paths of its outlines), saves to OUT,
// opens OUT again and prints them again. An empty font name takes the
// default font; a font that is not installed is replaced by the one
// fontconfig matches and reported. Not UTF-8, a control character or a
// character the font cannot draw is refused with its reason. 0 on success.
// With `stationNumber` the new text becomes the job's station-number text
// and the station's trim (top, left, right, bottom) and bleed, given in
// millimetres, are set for the save.
struct StationNumberRequest {
  bool stationNumber = false;
  bool trimGiven = false;
  double trim[4] = {};  // top, left, right, bottom
  bool bleedGiven = false;
  double bleed = 0;
};
// The paint that RunText takes for 100 % of the job's Black.
inline constexpr int kTextPaintBlack = -1;

int RunText(const std::filesystem::path& in, const std::filesystem::path& out,
            const std::string& text, const std::string& font, double sizePoints, int paint,
            std::ostream& log, const StationNumberRequest& station = {});

// The move that makes a turn by matrix (a b; c d) about the whole point
// below a box centre given in doubled coordinates (top + bottom,
// left + right) a turn about the centre itself; for quarter turns rounded
// so that four turns bring a box back exactly.
void QuarterTurnOffset(int64_t centreV2, int64_t centreH2, double a, double b, double c, double d,
                       double& dv, double& dh);

// The default output name of open-save.
std::filesystem::path DefaultSavedName(const std::filesystem::path& in);

}  // namespace TivaneHost
