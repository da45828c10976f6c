// `tivane_host render`: renders a job's border rectangle into one TIFF per
// separation (ink bytes) in an output folder.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

class jobstr;

namespace SC {
class ConverterStream;
}

namespace TivaneHost {

// The default resolution of `render`, in pixels per inch, and the longest
// side it keeps to when no resolution is given.
inline constexpr double kRenderResolution = 150.0;
inline constexpr int kRenderLongestSide = 4000;

// The pixel size of a rectangle of `widthUnits` x `heightUnits` job units at
// `resolution` ppi (rounded up, at least 1). Without a resolution (0 or
// less) the default is taken and lowered so that the longer side stays
// within kRenderLongestSide; `resolution` is then set to the one used.
// False when a side goes beyond the int range.
bool RenderSize(double widthUnits, double heightUnits, double unitsPerInch, double& resolution,
                int& width, int& height);

// A separation name (UTF-8) as it stands in the names of the files of its
// plate: the letters kept as they are (file names are UTF-8), each "/",
// control character (NUL included) and byte that is no UTF-8 turned into
// '_', leading dots dropped, so that the name stays inside the output
// folder; at most 200 bytes, cut between characters; "separation" when
// nothing is left. Every command that names files after separations
// (render, rip, gravure, previews, compare) takes its names from here.
std::string SeparationFileStem(const std::string& name);

// "NN-stem.tif" for the separation at `position` (from 1).
std::string SeparationFileName(int position, const std::string& name);

// What the plates of a command make of a placed picture without separated
// previews.
enum class CompositePictures {
  kDrawn,       // drawn from its composite preview, turned into inks (render)
  kKnockedOut,  // knocked out: its area prints no ink on any plate (gravure, engrave)
};

// Names on `log`, once per placed picture, in a line "LEADplaced picture
// FILE: WHAT; WAY", each picture the plates do not print plate by plate,
// with the way to its own plates, in the wording the ripping commands share
// (`RasterPictureWay`, `PageTiffWay`): the way named is one this command
// then prints plate by plate. `ripPlaced`: placed job files and placed
// PDFs go through the placed-job ripper (a PDF page it refuses fails the
// command, named with its way); a placed job file is named only for a grey
// or CMYK picture left placed in it, which that ripper does not print
// plate by plate either, with the way that maps it there.
void ReportPreviewPictures(jobstr* job, bool ripPlaced, CompositePictures use, const char* lead,
                           std::ostream& log);

// Why a command that rips placed job files (`render --rip-placed`,
// `gravure`) refuses `job`, as `rip` refuses it: a placed job file of its
// artwork holds, itself or in a job file it places, an RGB or palette
// picture or a picture of several inks, which the ripper does not read ("the
// placed job JOB: PATH: an RGB or palette picture: the rip reads only grey
// and CMYK pictures", "...: a picture of several inks: ...", a lead for
// each placed job, outermost first; `UnrippablePictureWayOut` gives the way
// out). Empty when it holds none.
std::string RefusedPlacedJobPicture(jobstr* job);

// One separation of the stream: its byte in each pixel and its file name.
struct RenderPlane {
  int channel = 0;
  std::string fileName;
  std::string inkName;
};

// Writes each plane of `stream` (GetPitch bytes a line, GetPlanes bytes a
// pixel) as a TIFF into `folder`, line by line. A stream that ends before
// its height, or a file that cannot be written, fails with a message on
// `log` and leaves none of the TIFFs of this call behind (earlier files of
// those names are kept). 0 on success.
int WriteSeparationTiffs(SC::ConverterStream& stream, const std::vector<RenderPlane>& planes,
                         const std::filesystem::path& folder, double resolution, std::ostream& log);

// Writes the red, green and blue of an RGB preview stream (four bytes a
// pixel: coverage, red, green, blue) as a PNG at `path`; nothing is left
// when the stream ends early. 0 on success.
int WritePreviewPng(SC::ConverterStream& stream, const std::filesystem::path& path,
                    double resolution, std::ostream& log);

// The most a render may write: all its separations and the preview
// together, and the longest side of its pixels.
inline constexpr uint64_t kRenderBudgetBytes = uint64_t{4} << 30;
inline constexpr int kRenderBudgetSide = 100000;

// Why a render of `width` x `height` pixels in `separations` one-byte
// separations (and an RGB preview with `withPreview`) is refused, naming its
// size; empty when it keeps to the budget.
std::string RenderBudgetRefusal(int width, int height, std::size_t separations, bool withPreview);

// `tivane_host render FILE OUTDIR [--resolution PPI] [--no-preview]`: renders the job's
// border rectangle with the rip options; past 1,000 lines the render's
// progress goes to `progress`, one line per tenth; then, with
// `withPreview`, "preview.png" from the anti-aliased RGB preview. 0 on
// success. A render beyond the budget is refused before anything is
// written; one interrupted (SIGINT, SIGTERM) removes what it has written and
// then hands the signal on to the handler in place before it.
// With `ripPlaced` above 0 placed job files are ripped at that oversampling
// instead of drawn from their previews; one that holds a picture the ripper
// does not read (`RefusedPlacedJobPicture`) fails the render before anything
// is written, the reason and the way out going to `progress` (standard
// error).
int RunRender(const std::filesystem::path& file, const std::filesystem::path& folder,
              double resolution, std::ostream& log, std::ostream& progress, bool withPreview = true,
              int ripPlaced = 0);

// `tivane_host density FILE [--resolution PPI]`: renders the job's border
// rectangle through the densitometer (the preview options, at the render
// command's pixel size) and prints per separation its name and its mean ink
// byte 0..255 over the area. 0 on success.
int RunDensity(const std::filesystem::path& file, double resolution, std::ostream& out,
               std::ostream& log);

// `tivane_host previews FILE DIR`: reads the previews a job file carries,
// as placing it does: block 1 into DIR/preview.png and each block 11 into
// DIR/NN-NAME.tif (8-bit min-is-white, as `render` writes them). The files
// replace an earlier run's together, only when the file has a composite
// preview and every separated preview it announces could be written: then
// `out` lists them and the result is 0. Otherwise none is kept, the earlier
// files stay as they were, and `errors` says why ("tivane_host: FILE has no
// separated preview of NAME", "...: N of M separated previews are missing;
// no preview is kept, ...").
int RunPreviews(const std::filesystem::path& file, const std::filesystem::path& folder,
                std::ostream& out, std::ostream& errors);

// What `tivane_host thumbnail` writes.
struct ThumbnailRequest {
  int box = 0;          // the job box, 0 to 4
  int resolution = 72;  // pixels per inch
  int noise = 0;        // gradation noise, %
  int jpeg = 0;         // 0 none, else the writer's JPEG compression 1 to 3
  bool eps = false;
};

// `tivane_host thumbnail FILE OUT [--box N] [--resolution PPI] [--noise P]
// [--jpeg 1|2|3] [--eps]`: renders the box into the library's thumbnail and
// writes OUT as an LZW TIFF, a JPEG or an EPS; prints "thumbnail W x H,
// FORMAT". 0 on success.
int RunThumbnail(const std::filesystem::path& file, const std::filesystem::path& out,
                 const ThumbnailRequest& request, std::ostream& log);

// `tivane_host cip3 JOB OUT.ppf [--resolution R] [--oversampling N]
// [--cut-data]`: writes the job's CIP3 PPF file (previews at R ppi, default
// 50.8) and prints its size. 0 on success.
int RunCip3(const std::filesystem::path& file, const std::filesystem::path& out, double resolution,
            int oversampling, bool cutData, std::ostream& log);

}  // namespace TivaneHost
