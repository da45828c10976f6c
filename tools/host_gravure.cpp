#include "tools/host_gravure.h"

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/output/gravure_tiff.h>
#include <kernel/separation/separation_list.h>

#include <sysio/fil.h>
#include <sysio/output_set.h>

#include "tools/host_failure_reason.h"
#include "tools/host_jobs.h"
#include "tools/host_render.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace TivaneHost {

namespace {

// The files of one export: NN-name.tif and NN-name.txt, or job.tif.
class GravureHostFiles final : public TivaneLib::TiffWriterFileInterface {
 public:
  explicit GravureHostFiles(std::filesystem::path folder) : mFolder(std::move(folder)) {}
  QorSys::FileSpec GetOutputFileSpec(jobstr* job, int separation, int number) override {
    const std::filesystem::path path = mFolder / Name(job, separation, number);
    images.push_back(path);
    return QorSys::FileSpec(path);
  }
  void OpenBlankRowFile(QorSys::fil* file, jobstr* job, int separation, int number) override {
    std::filesystem::path path = mFolder / Name(job, separation, number);
    path.replace_extension(".txt");
    if (QorSys::saveFile(file, nullptr, QorSys::FileSpec(path), QorSys::kFileTypeTemporary) == 0) {
      texts.push_back(path);
    }
  }
  void GetDescription(jobstr* job, int number, std::string& text) override {
    text = filnamcle(job);
    if (number > 0) text += " separation " + std::to_string(number);
  }
  void RenderFailed(jobstr*, const std::string& reason) override { renderFailure = reason; }

  std::vector<std::filesystem::path> images;
  std::vector<std::filesystem::path> texts;
  // Why the render of the export's lines ended early, empty when it did not.
  std::string renderFailure;

 private:
  static std::string Name(jobstr* job, int separation, int number) {
    if (number < 0) return "job.tif";
    return SeparationFileName(number, GetSeparationName(job, separation));
  }
  std::filesystem::path mFolder;
};

}  // namespace

int RunGravure(const std::filesystem::path& file, const std::filesystem::path& folder,
               const GravureRequest& request, std::ostream& out, std::ostream& log) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error)) {
    log << "tivane_host: cannot make " << folder.string() << "\n";
    return 1;
  }
  std::unique_ptr<jobstr, void (*)(jobstr*)> job(jobnew(false), [](jobstr* j) { jobClose(j); });
  if (!job) return 1;
  jobnewwin(job.get());
  if (const int opened = OpenJobFile(job.get(), file); opened != 0) {
    log << "tivane_host: " << file.string() << " cannot be opened (" << opened << ")\n";
    return 1;
  }
  const int metric = request.metric ? 1 : 0;
  const int64_t width =
      TivaneLib::gravurePixelWidth(job.get(), request.resolution, metric, nullptr);
  const int64_t height =
      TivaneLib::gravurePixelHeight(job.get(), request.resolution, metric, nullptr);
  const auto filter = TivaneLib::MakeGravureStripFilter(nullptr, request.compress, request.packBits,
                                                        1, request.resolution, request.metric);
  const char* strips = filter->GetCompression() == TivaneCore::kTiffCompressionPackBits ? "PackBits"
                       : filter->GetCompression() == TivaneCore::kTiffCompressionLZW
                           ? "LZW"
                           : "uncompressed";
  // The export rips placed job files as `rip` rips a job: a picture there
  // that the ripper does not read fails it, named with the way out, before
  // anything is written.
  if (const std::string refused = RefusedPlacedJobPicture(job.get()); !refused.empty()) {
    log << "tivane_host: the gravure export of " << file.string() << " failed: " << refused
        << "\n"
        << "tivane_host: " << UnrippablePictureWayOut(refused, PrintingCommand::kGravure) << "\n";
    return 1;
  }
  const bool combined = request.layout == GravureLayout::kCombined;
  // The cylinders knock out a placed picture that has no separated
  // previews: the export goes on, the user is told which and how to print it.
  // When such pictures are all the artwork prints, no separation is in use
  // and there is nothing to export (the combined image is white): the
  // pictures are the reason the export fails.
  std::ostringstream knockedOut;
  ReportPreviewPictures(job.get(), true, CompositePictures::kKnockedOut, "", knockedOut);
  const bool inkless =
      !knockedOut.str().empty() && !combined && !TivaneLib::gravureHasUsedSeparation(job.get());
  if (inkless) {
    log << "tivane_host: the gravure export of " << file.string()
        << " failed: no separation is in use, the placed pictures it prints are knocked out of "
           "every plate\n";
  }
  std::istringstream pictures(knockedOut.str());
  for (std::string line; std::getline(pictures, line);) {
    log << (inkless ? "tivane_host: " : "tivane_host: warning: ") << line << "\n";
  }
  if (inkless) return 1;
  GravureHostFiles files(folder);
  const bool interleaved = request.layout == GravureLayout::kInterleaved;
  const int result = TivaneLib::WriteGravureTiff(
      job.get(), files, request.resolution, 1, 0, metric, request.noise, request.compress ? 1 : 0,
      request.packBits ? 1 : 0, 0, request.oneBit ? 1 : 0, request.blankRows >= 0 ? 1 : 0,
      std::max(request.blankRows, 0), 0, interleaved ? 1 : 0, combined ? 1 : 0, false, nullptr,
      0x820000, 0, true);
  if (result != 0) {
    log << "tivane_host: the gravure export of " << file.string() << " failed";
    if (!files.renderFailure.empty()) log << ": " << files.renderFailure;
    log << "\n";
    for (const std::string& wayOut :
         {PlacedPageWayOut(files.renderFailure, PrintingCommand::kGravure),
          UnrippablePictureWayOut(files.renderFailure, PrintingCommand::kGravure)}) {
      if (!wayOut.empty()) log << "tivane_host: " << wayOut << "\n";
    }
    return 1;
  }
  out << "gravure " << width << " x " << height << " pixels at " << request.resolution
      << (request.metric ? " per cm" : " ppi") << ", " << strips << " strips\n";
  // The files this export wrote, waiting for the output set's commit (an
  // earlier file of that name that it did not write is not listed).
  const auto written = [](const std::filesystem::path& path) {
    return QorSys::OutputSet::Written(path.string());
  };
  for (const std::filesystem::path& image : files.images) {
    if (written(image)) out << "  " << image.string() << "\n";
  }
  for (const std::filesystem::path& text : files.texts) {
    if (written(text)) out << "  " << text.string() << "\n";
  }
  return 0;
}

}  // namespace TivaneHost
