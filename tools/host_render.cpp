#include "tools/host_render.h"

#include <kernel/edit/boxes.h>
#include <kernel/edit/used_pictures.h>
#include <kernel/job/job_opener.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/partial_reads.h>
#include <kernel/output/cip3.h>
#include <kernel/output/thumbnail_writer.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_record.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/densitometer.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/rgb_converter.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_list.h>

#include <imagelib/png_writer.h>
#include <imagelib/tiff_writer.h>
#include <objectdb/list.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/file_error.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <sysio/output_set.h>
#include <xmllib/utf8.h>

#include "tools/host_failure_reason.h"
#include "tools/host_files.h"
#include "tools/host_jobs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace TivaneHost {

namespace {

// The signal that interrupted the render, 0 while none has.
volatile std::sig_atomic_t gRenderSignal = 0;

extern "C" void NoteRenderSignal(int signal) { gRenderSignal = signal; }

// SIGINT and SIGTERM noted instead of ending the process while separations
// are written, so that the partial files can be removed; the old handlers
// come back at the end of the scope, and a noted signal is then raised
// again for them (the default ones end the process).
class RenderSignalScope {
 public:
  RenderSignalScope() {
    gRenderSignal = 0;
    mInterrupt = std::signal(SIGINT, NoteRenderSignal);
    mTerminate = std::signal(SIGTERM, NoteRenderSignal);
  }
  ~RenderSignalScope() {
    std::signal(SIGINT, mInterrupt == SIG_ERR ? SIG_DFL : mInterrupt);
    std::signal(SIGTERM, mTerminate == SIG_ERR ? SIG_DFL : mTerminate);
    if (gRenderSignal != 0) std::raise(gRenderSignal);
  }
  RenderSignalScope(const RenderSignalScope&) = delete;
  RenderSignalScope& operator=(const RenderSignalScope&) = delete;

 private:
  void (*mInterrupt)(int) = SIG_DFL;
  void (*mTerminate)(int) = SIG_DFL;
};

void CloseJob(jobstr* job) { jobClose(job); }

// A job opened for a render, its border rectangle and the pixel size of
// that rectangle.
struct RenderJob {
  std::unique_ptr<jobstr, void (*)(jobstr*)> job{nullptr, &CloseJob};
  QorSys::tn_rectangle<int> border{};
  int width = 0;
  int height = 0;
};

// Opens the job file and sizes its border at `resolution` (chosen when 0);
// false, with the reason in the log, when it does not open or the `what`
// would be beyond the int range.
bool OpenForRender(const std::filesystem::path& file, double& resolution, const char* what,
                   std::ostream& log, RenderJob& out) {
  out.job.reset(jobnew(false));
  jobstr* job = out.job.get();
  if (!job) return false;
  jobnewwin(job);
  const int opened = OpenJobFile(job, file);
  if (opened != 0) {
    log << "tivane_host: " << file.string() << " cannot be opened (" << opened << ")\n";
    return false;
  }
  borrec(job, out.border);
  const double widthUnits = std::max(1.0, double(out.border.right) - out.border.left);
  const double heightUnits = std::max(1.0, double(out.border.bottom) - out.border.top);
  if (!RenderSize(widthUnits, heightUnits, QorDB::getppi(), resolution, out.width, out.height)) {
    log << "tivane_host: at " << resolution << " ppi the " << what << " is beyond " << INT_MAX
        << " pixels a side\n";
    return false;
  }
  return true;
}

// The output folder, made when missing; false (said in `log`) when it
// cannot be.
bool MakeFolder(const std::filesystem::path& folder, std::ostream& log) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  std::filesystem::create_directories(folder, error);
  if (!error) return true;
  log << "tivane_host: cannot make " << folder.string() << ": " << error.message() << "\n";
  return false;
}

// The placed files of `job` (placed pictures of its artwork, soft masks
// included), each once: picture number and path.
std::vector<std::pair<int, std::string>> PlacedFiles(jobstr* job) {
  UsedPicturesSoftmaskObjectsVisitor masks(job, 0x20000, 0, 0x8820000, 0);
  UsedPicturesVisitor artwork(job, 0x20000, 0, &masks, 0x8820000, 0);
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) QorDB::AcceptVisitor(artwork, tree);
  std::vector<std::pair<int, std::string>> files;
  std::set<int> seen;
  for (const UsedPictureEntry& entry : masks.GetUsedPictures()) {
    const paityp* paint = paipoi(job, entry.paint);
    if (!paint || paint->fla != kPaintPlaced || !seen.insert(paint->ref).second) continue;
    files.emplace_back(paint->ref,
                       entry.file ? entry.file->getFullPathAsUtf8() : picnam(job, paint->ref));
  }
  return files;
}

// The colours of the placed raster picture `picture`, as its way to the
// plates goes.
PictureColours RasterColours(jobstr* job, int picture) {
  const tfftyp* record = getTiffInstance(job, picture - kRasterPictureBase);
  if (!record) return PictureColours::kProcess;
  // The readers deliver palette pictures as RGB: the record keeps one kind
  // for both.
  if (record->colourKind == 2) return PictureColours::kRgb;
  if (record->colourKind == 6) return PictureColours::kSeveralInks;
  return PictureColours::kProcess;
}

// The first placed file of the placed job file `picture` of `job` that
// `wanted` picks, also inside the job files it places in turn (which
// --rip-placed and gravure rip as they rip it); empty when it holds none or
// cannot be read. `jobs` ends with the path of each placed job down to the
// one that places the file; `opened`: the paths of the job files looked
// into.
std::string PlacedFileInJob(jobstr* job, int picture, const std::string& path,
                            const std::function<bool(jobstr*, int)>& wanted,
                            std::vector<std::string>& jobs, std::set<std::string>& opened) {
  // A job placed in itself, or one already looked into, is not read again.
  constexpr std::size_t kDeepest = 16;
  if (opened.size() >= kDeepest || !opened.insert(path).second) return {};
  JobOpener placed(job, picture - kJobPictureBase);
  if (!placed.IsOk()) return {};
  jobs.push_back(path);
  const std::vector<std::pair<int, std::string>> files = PlacedFiles(placed.GetJob());
  for (const auto& [inner, file] : files) {
    if (wanted(placed.GetJob(), inner)) return file;
  }
  for (const auto& [inner, file] : files) {
    if (!picisart(inner)) continue;
    if (std::string found = PlacedFileInJob(placed.GetJob(), inner, file, wanted, jobs, opened);
        !found.empty()) {
      return found;
    }
  }
  jobs.pop_back();
  return {};
}

// The first placed PDF that the placed job file `picture` of `job` holds
// (whose pages --rip-placed refuses), as `PlacedFileInJob` finds it.
std::string PlacedPdfInJob(jobstr* job, int picture, const std::string& path,
                           std::vector<std::string>& jobs, std::set<std::string>& opened) {
  return PlacedFileInJob(
      job, picture, path, [](jobstr*, int inner) { return picispdf(inner); }, jobs, opened);
}

// Whether the placed picture `picture` of `job` is a raster picture of
// `colours` that the placed-job rip does not print plate by plate: one that
// is found (a missing one is drawn in its default colour), placed, not
// mapped, and has no separated previews. The ripper refuses an RGB or
// palette picture and one of several inks, as `rip` does; it draws a grey or
// CMYK one from its screen preview.
bool UnmappedOfColours(jobstr* job, int picture, PictureColours colours) {
  if (picisart(picture) || picispdf(picture) || piciseps(picture)) return false;
  if (!picfound(job, picture) || picHasSeparatedPreview(job, picture)) return false;
  return RasterColours(job, picture) == colours;
}

// The first such picture inside the placed job file `picture` of `job`.
std::string UnmappedPictureInJob(jobstr* job, int picture, const std::string& path,
                                 PictureColours colours, std::vector<std::string>& jobs,
                                 std::set<std::string>& opened) {
  return PlacedFileInJob(
      job, picture, path,
      [colours](jobstr* inner, int placed) { return UnmappedOfColours(inner, placed, colours); },
      jobs, opened);
}

// What a refusal calls a picture of `colours`, as the ripper words it
// ("an RGB or palette picture"), and the picture it names ("the RGB or
// palette picture").
const char* RefusedColours(PictureColours colours) {
  return colours == PictureColours::kSeveralInks ? "a picture of several inks"
                                                 : "an RGB or palette picture";
}
const char* RefusedPicture(PictureColours colours) {
  return colours == PictureColours::kSeveralInks ? "the picture of several inks"
                                                 : "the RGB or palette picture";
}

// The picture kinds the ripper refuses, as `rip` refuses them.
constexpr PictureColours kRefusedColours[] = {PictureColours::kRgb, PictureColours::kSeveralInks};

// A grey or CMYK picture inside the placed job file `picture` of `job`,
// which the placed-job rip draws from its screen preview (`how`), with the
// way to its plates; empty when it holds none.
std::string PreviewPictureInJob(jobstr* job, int picture, const std::string& file,
                                const std::string& how) {
  std::vector<std::string> jobs;
  std::set<std::string> opened;
  const std::string cmyk =
      UnmappedPictureInJob(job, picture, file, PictureColours::kProcess, jobs, opened);
  if (cmyk.empty()) return {};
  return "it holds the grey or CMYK picture " + cmyk + ", which --rip-placed and the plate " +
         "exports do not rip: it is " + how + "; " +
         RasterPictureWay(PictureColours::kProcess, false, jobs);
}

// How a placed picture that does not print its own plates reaches them, or
// empty when it does print them. `file` is the picture's path.
std::string PreviewUse(jobstr* job, int picture, const std::string& file, bool ripPlaced,
                       CompositePictures use) {
  // A file that is not found is drawn in its default colour; the job's
  // own messages say so.
  if (!picfound(job, picture)) return {};
  const bool knockedOut = use == CompositePictures::kKnockedOut;
  // What the plates make of it where it has a composite preview.
  const std::string drawn = knockedOut ? "knocked out of every plate for want of separated previews"
                                       : "drawn from its screen preview, not plate by plate";
  // The placed-job rip draws a picture plate by plate only once it is
  // mapped: one left placed in the job is said, with the way.
  if (ripPlaced && picisart(picture)) return PreviewPictureInJob(job, picture, file, drawn);
  // --rip-placed and the plate exports rip placed PDFs as they rip placed
  // jobs: they refuse the page, naming it with the way to its plates.
  if (ripPlaced && picispdf(picture)) return {};
  if (picHasSeparatedPreview(job, picture)) return {};
  const bool preview = picPreview(job, picture) != nullptr;
  if (picisart(picture)) {
    const std::string how = preview ? drawn : std::string("drawn in grey for want of a preview");
    // --rip-placed refuses a PDF page inside the placed job: the job's own
    // separated previews print it.
    std::vector<std::string> jobs;
    std::set<std::string> opened;
    if (const std::string pdf = PlacedPdfInJob(job, picture, file, jobs, opened); !pdf.empty()) {
      return how + "; it holds the placed PDF " + pdf +
             ", which --rip-placed does not rip: " + SeparatedPreviewsWay(jobs);
    }
    // Nor does it rip an RGB or palette picture or one of several inks
    // inside the placed job: the picture is mapped there first (given
    // process inks, when it has none).
    for (const PictureColours colours : kRefusedColours) {
      jobs.clear();
      opened.clear();
      if (const std::string refused =
              UnmappedPictureInJob(job, picture, file, colours, jobs, opened);
          !refused.empty()) {
        return how + "; it holds " + RefusedPicture(colours) + " " + refused +
               ", which --rip-placed does not rip: " + RasterPictureWay(colours, false, jobs) +
               "; then render with --rip-placed 1 to rip it into its own plates";
      }
    }
    // A grey or CMYK picture left placed there is drawn from its screen
    // preview: mapped, it prints its own plates.
    if (const std::string cmyk = PreviewPictureInJob(
            job, picture, file, "drawn from its screen preview, not plate by plate");
        !cmyk.empty()) {
      return how + "; " + cmyk + "; then render with --rip-placed 1 to rip it into its own plates";
    }
    return how + "; render with --rip-placed 1 to rip it into its own plates";
  }
  const std::string leftOut = "left out for want of a preview";
  // A page of vector art (a PDF page of several inks without separation
  // previews, an EPS) reaches its plates as a separated TIFF, mapped: the
  // one way that every command which prints plates takes.
  if (picispdf(picture)) {
    return (preview ? drawn + (knockedOut ? ""
                                          : " (the PDF has several inks and no separation "
                                            "previews)")
                    : leftOut) +
           "; to print its own plates, " + PageTiffWay(file, {});
  }
  if (piciseps(picture)) {
    return (preview ? drawn : leftOut) + "; to print its own plates, " + PageTiffWay(file, {});
  }
  return (preview ? drawn : leftOut) + "; " + RasterPictureWay(RasterColours(job, picture), false);
}

}  // namespace

std::string RefusedPlacedJobPicture(jobstr* job) {
  for (const auto& [picture, file] : PlacedFiles(job)) {
    if (!picisart(picture)) continue;
    for (const PictureColours colours : kRefusedColours) {
      std::vector<std::string> jobs;
      std::set<std::string> opened;
      const std::string refused =
          UnmappedPictureInJob(job, picture, file, colours, jobs, opened);
      if (refused.empty()) continue;
      std::string reason;
      for (const std::string& placed : jobs) reason += "the placed job " + placed + ": ";
      return reason + refused + ": " + RefusedColours(colours) +
             ": the rip reads only grey and CMYK pictures";
    }
  }
  return {};
}

void ReportPreviewPictures(jobstr* job, bool ripPlaced, CompositePictures use, const char* lead,
                           std::ostream& log) {
  UsedPicturesSoftmaskObjectsVisitor masks(job, 0x20000, 0, 0x8820000, 0);
  UsedPicturesVisitor artwork(job, 0x20000, 0, &masks, 0x8820000, 0);
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) QorDB::AcceptVisitor(artwork, tree);
  std::set<int> said;
  for (const UsedPictureEntry& entry : masks.GetUsedPictures()) {
    const paityp* paint = paipoi(job, entry.paint);
    if (!paint || paint->fla != kPaintPlaced) continue;
    // A picture restricted to one separation prints its grey there from
    // its composite preview.
    if (use == CompositePictures::kKnockedOut && paint->reg != 0) continue;
    const int picture = paint->ref;
    if (!said.insert(picture).second) continue;
    const std::string file = entry.file ? entry.file->getFullPathAsUtf8() : picnam(job, picture);
    const std::string how = PreviewUse(job, picture, file, ripPlaced, use);
    if (how.empty()) continue;
    log << lead << "placed picture " << file << ": " << how << "\n";
  }
}

std::string RenderBudgetRefusal(int width, int height, std::size_t separations, bool withPreview) {
  const uint64_t pixels = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
  const uint64_t bytes = pixels * (separations + (withPreview ? 3 : 0));
  std::string why;
  if (std::max(width, height) > kRenderBudgetSide) {
    why = "a side of " + std::to_string(std::max(width, height)) + " pixels is beyond " +
          std::to_string(kRenderBudgetSide);
  } else if (bytes > kRenderBudgetBytes) {
    why = std::to_string(bytes) + " bytes of output are beyond " +
          std::to_string(kRenderBudgetBytes) + " (4 GiB)";
  } else {
    return {};
  }
  return "the render of " + std::to_string(width) + " x " + std::to_string(height) + " pixels in " +
         std::to_string(separations) + " separations is refused: " + why;
}

bool RenderSize(double widthUnits, double heightUnits, double unitsPerInch, double& resolution,
                int& width, int& height) {
  const double longer = std::max(widthUnits, heightUnits);
  const bool chosen = resolution > 0;
  if (!chosen) {
    resolution = kRenderResolution;
    if (longer / unitsPerInch * resolution > kRenderLongestSide) {
      resolution = kRenderLongestSide * unitsPerInch / longer;
    }
  }
  const auto pixels = [&](double units, int& out) {
    double size = std::max(1.0, std::ceil(units / unitsPerInch * resolution - 1e-9));
    if (!chosen) size = std::min<double>(size, kRenderLongestSide);
    if (!(size <= INT_MAX)) return false;
    out = static_cast<int>(size);
    return true;
  };
  return pixels(widthUnits, width) && pixels(heightUnits, height);
}

std::string SeparationFileStem(const std::string& name) {
  // Room for "NN-", a suffix such as "-dif.tif" and more within the 255
  // bytes a file name may hold.
  constexpr size_t kLongestStem = 200;
  std::string stem;
  for (size_t at = 0; at < name.size();) {
    uint32_t code = 0;
    const size_t length = Xml::Utf8SequenceAt(name, at, code);
    const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
    std::string_view piece = "_";
    if (length > 0 && !control && code != '/') piece = std::string_view(name).substr(at, length);
    at += length > 0 ? length : 1;
    if (piece == "." && stem.empty()) continue;
    if (stem.size() + piece.size() > kLongestStem) break;
    stem += piece;
  }
  return stem.empty() ? "separation" : stem;
}

std::string SeparationFileName(int position, const std::string& name) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d-", position);
  return number + SeparationFileStem(name) + ".tif";
}

int WriteSeparationTiffs(SC::ConverterStream& stream, const std::vector<RenderPlane>& planes,
                         const std::filesystem::path& folder, double resolution,
                         std::ostream& log) {
  const int width = stream.GetWidth();
  const int height = stream.GetHeight();
  const int pixelBytes = stream.GetPlanes();
  if (width <= 0 || height <= 0 || pixelBytes <= 0 ||
      int64_t{width} * pixelBytes > stream.GetPitch()) {
    log << "tivane_host: nothing to render (" << width << " x " << height << ")\n";
    return 1;
  }
  std::vector<std::unique_ptr<QorSys::TiffImageWriter>> writers;
  const auto abandon = [&] {
    for (auto& writer : writers) writer->Abandon();
  };
  for (const RenderPlane& plane : planes) {
    if (plane.channel < 0 || plane.channel >= pixelBytes) continue;
    auto writer = std::make_unique<QorSys::TiffImageWriter>();
    QorSys::TiffWriteSettings settings;
    settings.width = static_cast<uint32_t>(width);
    settings.height = static_cast<uint32_t>(height);
    settings.inkName = plane.inkName;
    settings.resolution = resolution;
    settings.software = "tivane_host";
    if (!writer->Open((folder / plane.fileName).string(), settings)) {
      // The message names the file.
      log << "tivane_host: " << writer->ErrorMessage() << "\n";
      abandon();
      return 1;
    }
    writers.push_back(std::move(writer));
  }
  std::vector<uint8_t> line(static_cast<std::size_t>(stream.GetPitch()));
  std::vector<uint8_t> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    if (gRenderSignal != 0) {
      log << "tivane_host: the render was interrupted after " << y << " of " << height
          << " lines; no separation was written\n";
      abandon();
      return 1;
    }
    if (!stream.GetLineInto(line.data())) {
      const std::string failure = stream.GetFailure();
      log << "tivane_host: the render ended after " << y << " of " << height << " lines"
          << (failure.empty() ? "" : ": ") << failure << "; no separation was written\n";
      for (const std::string& wayOut :
           {PlacedPageWayOut(failure, PrintingCommand::kRenderRipPlaced),
            UnrippablePictureWayOut(failure, PrintingCommand::kRenderRipPlaced)}) {
        if (!wayOut.empty()) log << "tivane_host: " << wayOut << "\n";
      }
      abandon();
      return 1;
    }
    std::size_t w = 0;
    for (const RenderPlane& plane : planes) {
      if (plane.channel < 0 || plane.channel >= pixelBytes) continue;
      for (int x = 0; x < width; ++x) {
        row[static_cast<std::size_t>(x)] =
            line[static_cast<std::size_t>(x) * pixelBytes + plane.channel];
      }
      if (!writers[w]->WriteRow(row.data())) {
        log << "tivane_host: " << (folder / plane.fileName).string() << ": "
            << writers[w]->ErrorMessage() << "\n";
        abandon();
        return 1;
      }
      ++w;
    }
  }
  std::size_t w = 0;
  for (const RenderPlane& plane : planes) {
    if (plane.channel < 0 || plane.channel >= pixelBytes) continue;
    if (!writers[w]->Finish()) {
      log << "tivane_host: " << (folder / plane.fileName).string() << ": "
          << writers[w]->ErrorMessage() << "\n";
      // The files finished before this one wait in the render's output
      // set, which drops them.
      abandon();
      return 1;
    }
    log << "  " << (folder / plane.fileName).string() << "\n";
    ++w;
  }
  return 0;
}

int WritePreviewPng(SC::ConverterStream& stream, const std::filesystem::path& path,
                    double resolution, std::ostream& log) {
  const int width = stream.GetWidth();
  const int height = stream.GetHeight();
  if (width <= 0 || height <= 0 || stream.GetPlanes() != 4) return 1;
  QorSys::PngImageWriter writer;
  QorSys::PngWriteSettings settings;
  settings.width = static_cast<uint32_t>(width);
  settings.height = static_cast<uint32_t>(height);
  settings.channels = 3;
  settings.resolution = resolution;
  if (!writer.Open(path.string(), settings)) {
    log << "tivane_host: " << writer.ErrorMessage() << "\n";
    return 1;
  }
  std::vector<uint8_t> line(static_cast<std::size_t>(stream.GetPitch()));
  std::vector<uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    if (gRenderSignal != 0) {
      log << "tivane_host: the preview was interrupted after " << y << " of " << height
          << " lines\n";
      writer.Abandon();
      return 1;
    }
    if (!stream.GetLineInto(line.data())) {
      const std::string failure = stream.GetFailure();
      log << "tivane_host: the preview ended after " << y << " of " << height << " lines"
          << (failure.empty() ? "" : ": ") << failure << "\n";
      writer.Abandon();
      return 1;
    }
    // Each pixel is (coverage, red, green, blue): keep the colour.
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      std::memcpy(&row[3 * x], &line[4 * x + 1], 3);
    }
    if (!writer.WriteRow(row.data())) {
      log << "tivane_host: " << path.string() << ": " << writer.ErrorMessage() << "\n";
      writer.Abandon();
      return 1;
    }
  }
  if (!writer.Finish()) {
    log << "tivane_host: " << path.string() << ": " << writer.ErrorMessage() << "\n";
    return 1;
  }
  log << "  " << path.string() << "\n";
  return 0;
}

int RunRender(const std::filesystem::path& file, const std::filesystem::path& folder,
              double resolution, std::ostream& log, std::ostream& progress, bool withPreview,
              int ripPlaced) {
  // The folder is made only for a job that opens: a failed render leaves
  // nothing behind.
  RenderJob opened;
  if (!OpenForRender(file, resolution, "render", log, opened)) return 1;
  // --rip-placed rips placed job files as `rip` rips a job: a picture there
  // that the ripper does not read fails the render, as it fails the rip,
  // before anything is written (the reason and the way out on standard
  // error, where `progress` goes).
  if (const std::string refused = ripPlaced > 0 ? RefusedPlacedJobPicture(opened.job.get()) : "";
      !refused.empty()) {
    log.flush();
    progress << "tivane_host: the render of " << file.string() << " with --rip-placed failed: "
             << refused << "; nothing is rendered\n"
             << "tivane_host: " << UnrippablePictureWayOut(refused, PrintingCommand::kRenderRipPlaced) << "\n";
    return 1;
  }
  if (!MakeFolder(folder, log)) return 1;
  // The separations and the preview replace an earlier render's files
  // together, once all of them are written.
  QorSys::OutputSet outputs(folder.string());
  jobstr* job = opened.job.get();
  const QorSys::tn_rectangle<int> border = opened.border;
  const int width = opened.width;
  const int height = opened.height;
  SC::SP<SC::SeparationTable> table =
      SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true);
  const int channels = table->GetChannelCount();
  if (channels <= 0) {
    log << "tivane_host: the job has no separation to render\n";
    return 1;
  }
  if (int64_t{width} * channels > INT_MAX) {
    log << "tivane_host: " << width << " pixels of " << channels
        << " separations are beyond the int range of a line\n";
    return 1;
  }
  std::vector<RenderPlane> planes;
  for (const SC::SeparationTable::ColorNode& node : table->Channels()) {
    if (node.separation < 0 || node.absent) continue;
    const std::string name = GetSeparationName(job, node.separation);
    planes.push_back(
        {node.index, SeparationFileName(static_cast<int>(planes.size()) + 1, name), name});
  }
  const std::string refusal = RenderBudgetRefusal(width, height, planes.size(), withPreview);
  if (!refusal.empty()) {
    log << "tivane_host: " << refusal << "\n";
    return 1;
  }
  log << "render " << file.string() << " at " << resolution << " ppi: " << width << " x " << height
      << " pixels, " << planes.size() << " separations\n";
  ReportPreviewPictures(job, ripPlaced > 0, CompositePictures::kDrawn, "  ", log);
  SC::ProgressCallback callback;
  int lastTenth = -1;  // the last tenth reported
  if (height > 1000) {
    callback = [&progress, &lastTenth](const unsigned& percent) {
      const int tenth = static_cast<int>(percent / 10);
      if (tenth == lastTenth) return;
      lastTenth = tenth;
      progress << "render: " << percent << "%\n" << std::flush;
    };
  }
  SC::SP<SC::Options> options = SC::OptionsRipFactory();
  if (ripPlaced > 0) {
    options->Set("RipPlacedTivane", 1);
    options->Set("OversamplingForPlacedTivane", ripPlaced);
  }
  SC::SP<SC::ScanConverter> stream = SC::ScanConverterFactory(
      SC::EnvironmentFactory(job, border, width, height), table, {0, 0, height, width},
      jobGetSpahan(job), options, SC::CacheObjectFactory(*job), callback, 1.0);
  const RenderSignalScope signals;
  const int written = WriteSeparationTiffs(*stream, planes, folder, resolution, log);
  // The engine reports the start of its last band, not its end: a finished
  // render says so.
  if (written == 0 && callback && lastTenth < 10) progress << "render: 100%\n" << std::flush;
  if (written != 0) return written;
  if (!withPreview) return CommitHostOutputs(outputs, log);
  SC::SP<SC::Options> previewOptions = SC::OptionsPreviewFactory();
  previewOptions->Set("UseAntiAliasing", 1);
  SC::SP<SC::ConverterStream> preview = SC::RgbConverterFactory(
      SC::EnvironmentFactory(job, border, width, height), table, {0, 0, height, width},
      jobGetSpahan(job), previewOptions, SC::CacheObjectFactory(*job));
  const int previewed = WritePreviewPng(*preview, folder / "preview.png", resolution, log);
  // A failed or interrupted render leaves none of its files and the earlier
  // ones as they were.
  if (previewed != 0) return previewed;
  return CommitHostOutputs(outputs, log);
}

int RunDensity(const std::filesystem::path& file, double resolution, std::ostream& out,
               std::ostream& log) {
  RenderJob opened;
  if (!OpenForRender(file, resolution, "area", log, opened)) return 1;
  jobstr* job = opened.job.get();
  const QorSys::tn_rectangle<int> border = opened.border;
  const int width = opened.width;
  const int height = opened.height;
  if (std::max(width, height) > kRenderBudgetSide) {
    log << "tivane_host: the measure of " << width << " x " << height
        << " pixels is refused: a side is beyond " << kRenderBudgetSide << " pixels\n";
    return 1;
  }
  SC::SP<SC::SeparationTable> table =
      SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true);
  const int channels = table->GetChannelCount();
  if (channels <= 0) {
    log << "tivane_host: the job has no separation to measure\n";
    return 1;
  }
  SC::SP<SC::DensitoMeter> meter = SC::DensitoMeterFactory(job, table, border, width, height);
  std::vector<uint8_t> reading(static_cast<std::size_t>(channels), 0);
  if (!meter->Measure(reading.data())) {
    log << "tivane_host: " << file.string() << ": the measure of " << width << " x " << height
        << " pixels did not complete\n";
    return 1;
  }
  out << "density " << file.string() << " at " << resolution << " ppi: " << width << " x " << height
      << " pixels\n";
  for (const SC::SeparationTable::ColorNode& node : table->Channels()) {
    if (node.separation < 0 || node.absent || node.index < 0 || node.index >= channels) continue;
    out << GetSeparationName(job, node.separation) << ": "
        << int(reading[static_cast<std::size_t>(node.index)]) << "\n";
  }
  return 0;
}

int RunPreviews(const std::filesystem::path& file, const std::filesystem::path& folder,
                std::ostream& out, std::ostream& errors) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  const std::unique_ptr<jobstr, void (*)(jobstr*)> closer(job, [](jobstr* j) { jobClose(j); });
  PictureHeader header;
  header.setReadPreview(true);
  int result = 0;
  {
    QorSys::fil input;
    QorSys::filerrrec record;
    result = QorSys::openFile(&input, &record, QorSys::FileSpec(file));
    if (result == 0) {
      try {
        result = filreapresep(job, &input, 1, header);
      } catch (const QorSys::FileError& failure) {
        result = failure.code();
      }
    }
  }
  const QorSys::DrapixPtr preview(header.getPreview());
  if (result != 0) {
    errors << "tivane_host: " << file.string() << ": the previews cannot be read (" << result
           << ")\n";
    return 1;
  }
  if (!preview) {
    errors << "tivane_host: " << file.string() << " has no composite preview\n";
    return 1;
  }
  // The folder is made only for a file whose previews could be read.
  if (!MakeFolder(folder, errors)) return 1;
  // The files replace an earlier run's together, and only when every
  // preview was written: what is printed is what is kept, so the report
  // waits for the end.
  QorSys::OutputSet outputs(folder.string());
  std::ostringstream report;
  const std::filesystem::path png = folder / "preview.png";
  {
    QorSys::PngImageWriter writer;
    QorSys::PngWriteSettings settings;
    settings.width = static_cast<uint32_t>(preview->GetWidth());
    settings.height = static_cast<uint32_t>(preview->GetHeight());
    settings.channels = 3;
    bool written = writer.Open(png.string(), settings);
    std::vector<uint8_t> row(static_cast<std::size_t>(preview->GetWidth()) * 3);
    for (int y = 0; written && y < preview->GetHeight(); ++y) {
      const uint8_t* pixels =
          preview->GetPixels() + static_cast<std::size_t>(y) * preview->GetWidth() * 4;
      for (std::size_t x = 0; x < static_cast<std::size_t>(preview->GetWidth()); ++x) {
        std::memcpy(&row[3 * x], pixels + 4 * x + 1, 3);
      }
      written = writer.WriteRow(row.data());
    }
    if (!written || !writer.Finish()) {
      errors << "tivane_host: " << png.string() << ": " << writer.ErrorMessage() << "\n";
      writer.Abandon();
      return 1;
    }
  }
  report << "preview " << preview->GetWidth() << " x " << preview->GetHeight() << "\n  "
         << png.string() << "\n";
  if (!header.hasSeparatedPreview()) {
    report << "no separated previews\n";
    if (const int committed = CommitHostOutputs(outputs, errors); committed != 0) return committed;
    out << report.str();
    return 0;
  }
  int mapping[64];
  for (int i = 0; i < 64; ++i) mapping[i] = header.getMappedSeparation(i);
  QorSys::filref reference;
  if (QorSys::filrefnew(&reference, file.string().c_str()) != 0) return 1;
  int written = 0;
  std::vector<std::string> missing;
  for (int position = 0; position < header.getSeparationCount() && position < 64; ++position) {
    const int slot = mapping[position];
    if (slot < 0 || slot > 63) continue;
    QorSys::drapix* raw = nullptr;
    int resolution = 0;
    const int read = filreapixsep(job, reference, slot, &raw, &resolution, mapping);
    const QorSys::DrapixPtr raster(raw);
    const std::string name = GetSeparationName(job, slot);
    if (read != 0 || !raster) {
      errors << "tivane_host: " << file.string() << " has no separated preview of " << name << "\n";
      missing.push_back(name);
      continue;
    }
    const std::filesystem::path tif = folder / SeparationFileName(position + 1, name);
    QorSys::TiffImageWriter writer;
    QorSys::TiffWriteSettings settings;
    settings.width = static_cast<uint32_t>(raster->GetWidth());
    settings.height = static_cast<uint32_t>(raster->GetHeight());
    settings.inkName = name;
    settings.resolution = resolution;
    settings.software = "tivane_host";
    bool ok = writer.Open(tif.string(), settings);
    for (int y = 0; ok && y < raster->GetHeight(); ++y) {
      ok = writer.WriteRow(raster->GetPixels() + static_cast<std::size_t>(y) *
                                                     static_cast<std::size_t>(raster->GetWidth()));
    }
    if (!ok || !writer.Finish()) {
      errors << "tivane_host: " << tif.string() << ": " << writer.ErrorMessage() << "\n";
      writer.Abandon();
      return 1;
    }
    report << "separation " << name << ": " << raster->GetWidth() << " x " << raster->GetHeight()
           << " at " << resolution << " ppi\n  " << tif.string() << "\n";
    ++written;
  }
  if (!missing.empty() || written == 0) {
    // The set is dropped: none of the files written is kept.
    errors << "tivane_host: " << file.string() << ": "
           << (missing.empty() ? std::string("it announces separated previews but holds none")
                               : std::to_string(missing.size()) + " of " +
                                     std::to_string(missing.size() + written) +
                                     " separated previews are missing")
           << "; no preview is kept, the earlier files in " << folder.string()
           << " are as they were\n";
    return 1;
  }
  if (const int committed = CommitHostOutputs(outputs, errors); committed != 0) return committed;
  out << report.str();
  return 0;
}

int RunThumbnail(const std::filesystem::path& file, const std::filesystem::path& out,
                 const ThumbnailRequest& request, std::ostream& log) {
  std::unique_ptr<jobstr, void (*)(jobstr*)> job(jobnew(false), &CloseJob);
  if (!job) return 1;
  jobnewwin(job.get());
  if (const int opened = OpenJobFile(job.get(), file); opened != 0) {
    log << "tivane_host: " << file.string() << " cannot be opened (" << opened << ")\n";
    return 1;
  }
  TivaneLib::ThumbnailWriter writer(
      job.get(), request.resolution, request.noise,
      static_cast<TivaneLib::ThumbnailWriter::Box::Type>(request.box));
  const auto compression = static_cast<TivaneLib::ThumbnailWriter::Compression::Type>(request.jpeg);
  const auto format = request.eps ? TivaneLib::ThumbnailWriter::Format::kEps
                                  : TivaneLib::ThumbnailWriter::Format::kImage;
  const int written = writer.Write(QorSys::FileSpec(out.string()), compression, format);
  if (written == -1) {
    log << "tivane_host: box " << request.box << " of " << file.string() << " at "
        << request.resolution << " ppi gives no thumbnail (" << writer.GetWidth() << " x "
        << writer.GetHeight() << " pixels)\n";
    return 1;
  }
  if (written != 0) {
    log << "tivane_host: cannot write " << out.string() << ": "
        << QorSys::GetFileErrorReason(written) << " (" << written << ")\n";
    return 1;
  }
  const char* quality = request.jpeg == 1 ? "99" : request.jpeg == 2 ? "75" : "50";
  std::string kind = request.jpeg == 0
                         ? (request.eps ? "EPS" : "LZW TIFF")
                         : std::string(request.eps ? "EPS JPEG" : "JPEG") + " quality " + quality;
  std::printf("thumbnail %d x %d, %s\n", writer.GetWidth(), writer.GetHeight(), kind.c_str());
  return 0;
}

int RunCip3(const std::filesystem::path& file, const std::filesystem::path& out, double resolution,
            int oversampling, bool cutData, std::ostream& log) {
  std::unique_ptr<jobstr, void (*)(jobstr*)> job(jobnew(false), &CloseJob);
  if (!job) return 1;
  jobnewwin(job.get());
  if (const int opened = OpenJobFile(job.get(), file); opened != 0) {
    log << "tivane_host: " << file.string() << " cannot be opened (" << opened << ")\n";
    return 1;
  }
  std::string failure;
  const int written = TivaneLib::cip3Output(job.get(), QorSys::FileSpec(out.string()), resolution,
                                            oversampling, cutData, &failure);
  if (written != 0 && !failure.empty()) {
    // Another file than the PPF failed (the previews' temporary file): that
    // one is named.
    log << "tivane_host: " << out.string() << " was not written: " << failure << "\n";
    return 1;
  }
  if (written != 0) {
    log << "tivane_host: cannot write " << out.string() << ": "
        << QorSys::GetFileErrorReason(written) << " (" << written << ")\n";
    return 1;
  }
  // The file waits for the output set's commit: its size is that of what
  // was written, not of an earlier file of that name (or of none).
  const long size = WrittenFileSize(out, log);
  if (size < 0) return 1;
  std::printf("cip3 %s, %ld bytes\n", out.string().c_str(), size);
  return 0;
}

}  // namespace TivaneHost
