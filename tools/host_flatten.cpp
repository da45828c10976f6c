#include "tools/host_flatten.h"

#include "tools/host_files.h"
#include "tools/host_jobs.h"
#include "tools/host_marks.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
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
#include <kernel/paint/paint_table.h>

#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/named_properties.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>
#include <sysio/output_set.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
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

// What a flatten keeps in the job it saves of each region picture it wrote,
// as a named property of the objects that picture paints: the job file it
// was written for, the picture's file name, its size and a digest of its
// bytes. A later flatten over that job takes a picture beside it for one of
// its own only when all of them still hold, so that neither a file of the
// user's named like a region picture, nor a picture the user has since
// written over, nor the pictures of a job copied or moved elsewhere are
// ever replaced or removed.
constexpr const char* kRegionPictureKey = "TivaneHost//Flatten/RegionPicture";

struct RegionPictureRecord {
  std::string job;   // the job file the picture was written for
  std::string name;  // the picture's file name beside it
  std::uintmax_t size = 0;
  std::string digest;  // of the picture's bytes, as `PictureDigest` gives it
};

std::string RecordText(const RegionPictureRecord& record) {
  return record.job + "\n" + record.name + "\n" + std::to_string(record.size) + "\n" +
         record.digest;
}

// The record of `text`; false when it is not one (the job's name may hold
// line breaks, the other fields cannot).
bool ParseRecord(const std::string& text, RegionPictureRecord& record) {
  const std::size_t third = text.rfind('\n');
  if (third == std::string::npos || third == 0) return false;
  const std::size_t second = text.rfind('\n', third - 1);
  if (second == std::string::npos || second == 0) return false;
  const std::size_t first = text.rfind('\n', second - 1);
  if (first == std::string::npos) return false;
  const std::string size = text.substr(second + 1, third - second - 1);
  if (size.empty() || size.size() > 19 ||
      !std::all_of(size.begin(), size.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  record.job = text.substr(0, first);
  record.name = text.substr(first + 1, second - first - 1);
  record.size = std::stoull(size);
  record.digest = text.substr(third + 1);
  return !record.job.empty() && !record.name.empty() && !record.digest.empty();
}

// A digest of the bytes of the file at `path` (two 64-bit FNV-1a sums, of
// the bytes and of the bytes with their positions), with its size; false
// when it cannot be read.
bool PictureDigest(const std::string& path, std::uintmax_t& size, std::string& digest) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::uint64_t plain = 14695981039346656037ULL;
  std::uint64_t placed = 14695981039346656037ULL;
  std::uintmax_t count = 0;
  std::vector<char> buffer(1 << 16);
  while (file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = file.gcount();
    for (std::streamsize i = 0; i < got; ++i) {
      const auto byte = static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)]);
      plain = (plain ^ byte) * 1099511628211ULL;
      placed = (placed ^ (byte ^ (count & 0xFF))) * 1099511628211ULL;
      placed ^= placed >> 29;
      ++count;
    }
  }
  if (file.bad()) return false;
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(plain),
                static_cast<unsigned long long>(placed));
  size = count;
  digest = text;
  return true;
}

// The job file `out` names as a record holds it: its folder as the system
// names it (through linked folders, "." and ".."), then its own name.
std::string RecordedJobName(const std::filesystem::path& out) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(out, error);
  std::filesystem::path folder = std::filesystem::weakly_canonical(full.parent_path(), error);
  if (error) folder = full.parent_path();
  return (folder / full.filename()).string();
}

// Calls `visit` for every object of the job, lists and their members alike.
template <typename Visit>
void ForEachObject(jobstr* job, Visit visit) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return;
  std::vector<QorDB::Object*> pending;
  for (QorDB::Object* o = tree->getHeader(); o; o = o->getNext()) pending.push_back(o);
  while (!pending.empty()) {
    QorDB::Object* object = pending.back();
    pending.pop_back();
    visit(object);
    if (QorDB::List* list = object->asList()) {
      for (QorDB::Object* m = list->getHeader(); m; m = m->getNext()) pending.push_back(m);
    }
  }
}

// The picture files the object's paint maps, when it is a mapped picture.
std::vector<std::string> MappedFilesOf(const jobstr* job, const QorDB::Object* object) {
  std::vector<std::string> files;
  const paityp* paint = paipoi(job, object->getPaint());
  if (!paint || paint->fla != kPaintMapped) return files;
  const int map = paint->ref;
  for (int slot = -2; slot < kMapSlotCount; ++slot) {
    const int element = mapelenum(job, map, slot);
    if (element < 0 || mapeleisint(job, element)) continue;
    const QorSys::filref* ref = mapfilref(job, element);
    if (!ref || ref->isEmpty()) continue;
    std::string file = ref->getFullPathAsUtf8();
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  return files;
}

// Writes the records of the region pictures this run wrote (those of the
// job that the output set holds) into the job, for the job file `out`; the
// records the job brought along (of pictures an earlier flatten wrote for
// it or another job) go, as they tell nothing of this file. 0, or 1 (said
// on stderr with the system's reason) when a written picture cannot be read
// back.
int RecordRegionPictures(jobstr* job, const std::filesystem::path& out) {
  const std::string jobName = RecordedJobName(out);
  std::vector<std::pair<std::string, std::string>> written;  // path, record text
  for (const std::string& path : PicturesOf(job)) {
    if (!QorSys::OutputSet::Holds(path)) continue;
    RegionPictureRecord record;
    record.job = jobName;
    record.name = std::filesystem::path(path).filename().string();
    const std::string staged = QorSys::OutputSet::StagedReadPath(path);
    errno = 0;
    if (!PictureDigest(staged.empty() ? path : staged, record.size, record.digest)) {
      std::cerr << "tivane_host: cannot read back " << path << ": "
                << std::strerror(errno != 0 ? errno : EIO) << "\n";
      return 1;
    }
    written.emplace_back(path, RecordText(record));
  }
  ForEachObject(job, [&](QorDB::Object* object) {
    if (object->hasNamedProperties()) object->namedProperties().remove(kRegionPictureKey);
    if (written.empty()) return;
    for (const std::string& file : MappedFilesOf(job, object)) {
      const auto found = std::find_if(written.begin(), written.end(),
                                      [&](const auto& w) { return w.first == file; });
      if (found == written.end()) continue;
      object->namedProperties().set(kRegionPictureKey, found->second);
      break;
    }
  });
  return 0;
}

// What a flatten reads of the job file at `out` before it is replaced: the
// pictures it names and the records of the region pictures a flatten wrote
// for it. Nothing when there is no job there or it cannot be read.
struct EarlierOutput {
  std::vector<std::string> pictures;
  std::vector<RegionPictureRecord> records;
};

EarlierOutput ReadEarlierOutput(const std::filesystem::path& out) {
  EarlierOutput earlier;
  std::error_code error;
  if (!std::filesystem::is_regular_file(out, error)) return earlier;
  jobstr* job = jobnew(false);
  if (!job) return earlier;
  if (OpenJobFile(job, out) == 0) {
    earlier.pictures = PicturesOf(job);
    ForEachObject(job, [&](const QorDB::Object* object) {
      if (!object->hasNamedProperties()) return;
      const std::string* text = object->namedProperties().getString(kRegionPictureKey);
      RegionPictureRecord record;
      if (text && ParseRecord(*text, record)) earlier.records.push_back(std::move(record));
    });
  }
  jobClose(job);
  return earlier;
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

// Of the pictures the earlier OUT names, those a flatten wrote for it, as
// its records tell: beside it, recorded for the job file of OUT's name in
// that folder, and with the size and bytes they were written with. A
// picture the job being flattened places is the user's and never one of
// them; so is any picture a record does not vouch for (a file of the
// user's named like a region picture, one written over since, the
// pictures of a job that was copied or moved to where OUT is).
std::vector<std::string> EarlierRegionPictures(const EarlierOutput& earlier,
                                               const std::filesystem::path& out,
                                               const std::vector<std::string>& placed) {
  std::vector<std::string> pictures;
  if (earlier.records.empty()) return pictures;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(out, error).parent_path();
  const std::pair<dev_t, ino_t> folderId = FileId(folder.string());
  if (folderId == std::pair<dev_t, ino_t>{0, 0}) return pictures;
  const std::string jobName = RecordedJobName(out);
  const std::vector<std::pair<dev_t, ino_t>> placedIds = FileIds(placed);
  for (const std::string& path : earlier.pictures) {
    const std::filesystem::path picture(path);
    if (FileId(picture.parent_path().string()) != folderId) continue;
    if (AmongIds(path, placedIds)) continue;
    const std::string name = picture.filename().string();
    const auto record = std::find_if(
        earlier.records.begin(), earlier.records.end(),
        [&](const RegionPictureRecord& r) { return r.job == jobName && r.name == name; });
    if (record == earlier.records.end()) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    std::uintmax_t size = 0;
    std::string digest;
    if (!PictureDigest(path, size, digest) || size != record->size || digest != record->digest) {
      continue;
    }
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

// 2 when the open output set refused an output of the run (a name it
// writes is a link to a file the work reads: a picture or a job the job
// places), said on stderr as the other commands say it: nothing of the run
// is kept. Otherwise `result`. Inside the host's own set, the host says it.
int RefusedOr(int result, const QorSys::OutputSet& outputs) {
  const std::string refused = QorSys::OutputSet::Refusal();
  if (refused.empty()) return result;
  if (outputs.Commits()) std::cerr << "tivane_host: flatten: " << refused << "\n";
  return 2;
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
  const EarlierOutput earlier = ReadEarlierOutput(out);
  jobstr* job = jobnew(false);
  if (!job) return 1;
  jobnewwin(job);
  log << "open " << in.string() << "\n";
  int result = OpenJobFile(job, in);
  log << "  result " << result << "\n";
  if (result == 0) {
    const std::vector<std::string> replaced = EarlierRegionPictures(earlier, out, PicturesOf(job));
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
    if (result == 0) result = RecordRegionPictures(job, out);
    if (result == 0) {
      result = SaveJobFile(job, out, 0);
      log << "save as " << out.string() << "\n  result " << result << "\n";
    }
    if (result == 0) result = WithdrawEarlierPictures(job, replaced, log);
    if (result == 0) result = WithdrawUndonePictures(undone, log);
  }
  jobClose(job);
  if (result != 0) return RefusedOr(1, outputs);
  // The job is read back where the set holds it, before anything is in
  // place; what it holds is reported once it is in place, of the file as
  // committed.
  jobstr* check = jobnew(false);
  if (!check) return 1;
  result = OpenJobFile(check, out);
  if (result != 0) {
    log << "open " << out.string() << "\n  result " << result << "\n";
    result = RefusedOr(1, outputs);
  } else if (result = RefusedOr(0, outputs); result == 0) {
    result = CommitHostOutputs(outputs, log);
    if (result == 0) {
      log << "open " << out.string() << "\n  result 0\n";
      PrintSummary(SummarizeJob(check, out), log);
    }
  }
  jobClose(check);
  return result == 0 || result == 2 ? result : 1;
}

}  // namespace TivaneHost
