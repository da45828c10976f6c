#include "tools/host_flatten.h"

#include "tools/host_files.h"
#include "tools/host_jobs.h"
#include "tools/host_marks.h"

#include <kernel/edit/selection.h>
#include <kernel/geometry/flatten_picture.h>
#include <kernel/geometry/flatten_setup.h>
#include <kernel/geometry/flattening_need.h>
#include <kernel/geometry/flattening_visitors.h>
#include <kernel/geometry/geo_flattener.h>
#include <kernel/job/archive.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>

#include <objectdb/list_scan.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/output_set.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace TivaneHost {

namespace {

// The selected objects `flatten` takes.
int SelectedObjects(jobstr* job) {
  int count = 0;
  QorDB::ListScan scan(jobGetSpahan(job), 0x80000028, 0x930000, 0x10000, 0x8820000, 0);
  while (scan.nexgro()) ++count;
  return count;
}

// Flattens the transparency of the job in place; 0, or 1 when soft masks
// could not be kept (the job is then not to be saved).
int FlattenTransparency(jobstr* job, std::ostream& log) {
  SpaSetter setup(job, false);
  setup.PrepareForInteractiveFlattening(interactiveFlatteningSettings);
  const int level = undlev(job);
  doFlattenJob(job, setup);
  const TivaneGeo::FlattenStatistics s = TivaneGeo::LastFlattenStatistics();
  if (s.stopped) {
    // A region that could not be made leaves the job as it was: saving it
    // would pass the transparency on unflattened.
    log << "tivane_host: the transparency could not be flattened: "
        << (s.failure.empty() ? "the flattening was cancelled" : s.failure)
        << "; the job is not saved\n";
    return 1;
  }
  if (undlev(job) == level) {
    log << "flatten: nothing to flatten\n";
  } else {
    log << "flatten at " << setup.GetSettings().resolution << " ppi\n  regions " << s.regions
        << "\n  objects kept " << s.kept << "\n  objects made " << s.outputs << "\n  blended "
        << s.blended << "\n  rasterised " << s.rasterised << "\n";
  }
  if (s.masksLost > 0) {
    log << "tivane_host: " << s.masksLost
        << " soft mask(s) could not be kept by the flattening; the job is not saved\n";
    return 1;
  }
  return 0;
}

// Flattens the objects the criterion selects into one picture; 0, or 1 when
// the picture could not be made.
int FlattenIntoPicture(jobstr* job, const SelectorOptions& options, const std::string& criterion,
                       std::ostream& log) {
  DeselectAll(job);
  MakeSelection(job, Selector::kSelect, options);
  const int selected = SelectedObjects(job);
  log << criterion << ": " << selected << " objects selected\n";
  int result = 1;
  {
    TivaneLib::ProcessingMode scope(job, GetActionString("FLATTEN"), 5, true);
    result = flatten(job, 0, 150.0, 0, 1, 0, 0, true, 0, false);
  }
  DeselectAll(job);
  if (result == 1) {
    log << "flatten: nothing to flatten into a picture\n";
    return 0;
  }
  if (result != 0) {
    log << "flatten: the picture could not be made; the objects stay as they were\n";
    return 1;
  }
  log << "flattened " << selected << " objects into one picture at 150 ppi or finer\n";
  return 0;
}

// The full paths of the pictures `job` names.
std::vector<std::string> PicturesOf(jobstr* job) {
  std::vector<std::string> paths;
  const Archive pictures(job, ArchiveFile::ARCHIVE_PICTURE, 0, 0);
  for (int i = 0; i < pictures.getFileCount(); ++i) {
    const std::string path = pictures.getFileAt(i)->getRef().getFullPathAsUtf8();
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

// The pictures the job file at `out` names, read before it is replaced;
// none when there is no job there or it cannot be read.
std::vector<std::string> EarlierPictures(const std::filesystem::path& out) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(out, error)) return {};
  jobstr* earlier = jobnew(false);
  if (!earlier) return {};
  std::vector<std::string> paths;
  if (OpenJobFile(earlier, out) == 0) paths = PicturesOf(earlier);
  jobClose(earlier);
  return paths;
}

// The device and inode of the file at `path`, {0, 0} when there is none.
std::pair<dev_t, ino_t> FileId(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {0, 0};
  return {info.st_dev, info.st_ino};
}

std::vector<std::pair<dev_t, ino_t>> FileIds(const std::vector<std::string>& paths) {
  std::vector<std::pair<dev_t, ino_t>> ids;
  for (const std::string& path : paths) ids.push_back(FileId(path));
  return ids;
}

bool AmongIds(const std::string& path, const std::vector<std::pair<dev_t, ino_t>>& ids) {
  const std::pair<dev_t, ino_t> id = FileId(path);
  return id != std::pair<dev_t, ino_t>{0, 0} && std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Whether `name` is one the flattening gives a region picture: a name, the
// delimiter, a running number and ".tif" or ".jpg".
bool RegionPictureName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != "tif" && extension != "jpg") return false;
  const std::size_t delimiter = name.rfind('_', dot);
  if (delimiter == std::string::npos || delimiter == 0 || delimiter + 1 == dot) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(delimiter) + 1,
                     name.begin() + static_cast<std::ptrdiff_t>(dot),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Of the pictures the earlier OUT names, those its flattening made: beside
// it and named as region pictures are. A picture the job being flattened
// places is the user's, whatever its name, and never one of them.
std::vector<std::string> EarlierRegionPictures(const std::vector<std::string>& earlier,
                                               const std::filesystem::path& folder,
                                               const std::vector<std::string>& placed) {
  std::vector<std::string> pictures;
  const std::pair<dev_t, ino_t> folderId = FileId(folder.string());
  if (folderId == std::pair<dev_t, ino_t>{0, 0}) return pictures;
  const std::vector<std::pair<dev_t, ino_t>> placedIds = FileIds(placed);
  for (const std::string& path : earlier) {
    const std::filesystem::path picture(path);
    if (!RegionPictureName(picture.filename().string())) continue;
    if (FileId(picture.parent_path().string()) != folderId) continue;
    if (AmongIds(path, placedIds)) continue;
    pictures.push_back(path);
  }
  return pictures;
}

// Deletes, when the output set commits, the earlier output's region
// pictures that the new job does not name: left, they would lie beside the
// job named by none. A picture the new job still names stays. 0, or 1 with
// the file and the system's reason.
int WithdrawEarlierPictures(jobstr* job, const std::vector<std::string>& earlier,
                            std::ostream& log) {
  if (earlier.empty()) return 0;
  const std::vector<std::pair<dev_t, ino_t>> named = FileIds(PicturesOf(job));
  for (const std::string& path : earlier) {
    if (FileId(path) == std::pair<dev_t, ino_t>{0, 0} || AmongIds(path, named)) continue;
    QorSys::filref ref;
    if (QorSys::filrefnew(&ref, path.c_str()) != 0) continue;
    if (const int code = QorSys::fildel(ref); code != 0) {
      log << "tivane_host: cannot remove " << path << ": " << QorSys::GetFileErrorReason(code)
          << "\n";
      return 1;
    }
  }
  return 0;
}

// The region pictures this run wrote for a flattening it has undone: those
// of `flattened` (what the flattened job named) that the job no longer
// names and that the output set holds as written by this run.
std::vector<std::string> UndonePictures(jobstr* job, const std::vector<std::string>& flattened) {
  const std::vector<std::string> named = PicturesOf(job);
  std::vector<std::string> undone;
  for (const std::string& path : flattened) {
    if (std::find(named.begin(), named.end(), path) != named.end()) continue;
    if (QorSys::OutputSet::Written(path)) undone.push_back(path);
  }
  return undone;
}

// Takes the pictures of an undone flattening out of the output set, so that
// none lies beside the job named by none. 0, or 1 with the file and the
// system's reason.
int WithdrawUndonePictures(const std::vector<std::string>& undone, std::ostream& log) {
  for (const std::string& path : undone) {
    QorSys::filref ref;
    if (QorSys::filrefnew(&ref, path.c_str()) != 0) continue;
    if (const int code = QorSys::fildel(ref); code != 0) {
      log << "tivane_host: cannot remove " << path << ": " << QorSys::GetFileErrorReason(code)
          << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int RunFlatten(const std::filesystem::path& in, const std::filesystem::path& out,
               const FlattenRequest& request, std::ostream& log) {
  std::error_code error;
  if (std::filesystem::equivalent(in, out, error)) {
    log << "tivane_host: " << out.string() << " is the file being opened; give another name\n";
    return 2;
  }
  SelectorOptions options;
  if (!request.pictureCriterion.empty() &&
      !SelectionCriterion(request.pictureCriterion, options, log)) {
    return 2;
  }
  // The pictures of the rasterised regions are written beside the job and
  // get their names only together with it: the output set holds them until
  // the job is saved and read back, so a run that fails or is killed leaves
  // no picture that no job names and the earlier job with its pictures as
  // they were. A run over an earlier job replaces its region pictures under
  // the names a run into an empty folder gives, and those the new job does
  // not name go with the earlier job.
  const std::filesystem::path folder = std::filesystem::absolute(out, error).parent_path();
  QorSys::OutputSet outputs(folder.string());
  const std::vector<std::string> earlier = EarlierPictures(out);
  jobstr* job = jobnew(false);
  if (!job) return 1;
  jobnewwin(job);
  log << "open " << in.string() << "\n";
  int result = OpenJobFile(job, in);
  log << "  result " << result << "\n";
  if (result == 0) {
    const std::vector<std::string> replaced =
        EarlierRegionPictures(earlier, folder, PicturesOf(job));
    FileSelector& files = FileSelector::Instance();
    files.setFolderName(folder.string());
    files.setReplacedFiles(replaced);
    const int level = undlev(job);
    result = request.pictureCriterion.empty()
                 ? FlattenTransparency(job, log)
                 : FlattenIntoPicture(job, options, request.pictureCriterion, log);
    files.setReplacedFiles({});
    files.setFolderName({});
    std::vector<std::string> undone;
    if (result == 0 && request.undo && undlev(job) != level) {
      const std::vector<std::string> flattened = PicturesOf(job);
      UndoOperation(job);
      log << "undo: the job is as it was opened\n";
      undone = UndonePictures(job, flattened);
    }
    if (result == 0) {
      result = SaveJobFile(job, out, 0);
      log << "save as " << out.string() << "\n  result " << result << "\n";
    }
    if (result == 0) result = WithdrawEarlierPictures(job, replaced, log);
    if (result == 0) result = WithdrawUndonePictures(undone, log);
  }
  jobClose(job);
  if (result != 0) return 1;
  // The job is read back where the set holds it, before anything is in
  // place; what it holds is reported once it is in place, of the file as
  // committed.
  jobstr* check = jobnew(false);
  if (!check) return 1;
  result = OpenJobFile(check, out);
  if (result != 0) {
    log << "open " << out.string() << "\n  result " << result << "\n";
  } else {
    result = CommitHostOutputs(outputs, log);
    if (result == 0) {
      log << "open " << out.string() << "\n  result 0\n";
      PrintSummary(SummarizeJob(check, out), log);
    }
  }
  jobClose(check);
  return result == 0 ? 0 : 1;
}

}  // namespace TivaneHost
