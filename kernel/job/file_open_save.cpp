#include <kernel/job/file_state.h>

#include <kernel/geometry/flatten_setup.h>
#include "kernel/job/job_model_blocks_p.h"
#include <kernel/parameters/server_parameters_services.h>
#include <kernel/contone/display_queue.h>
#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_access.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/text_creator.h>
#include <kernel/edit/texts.h>
#include <kernel/job/archive.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/job_file.h>
#include <kernel/job/job_file_format_services.h>
#include <kernel/job/job_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/notes.h>
#include <kernel/job/open_save_times.h>
#include <kernel/job/partial_reads.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/system_info.h>
#include <kernel/job/undo.h>
#include <kernel/output/job_version.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/paint/paint_visitors.h>
#include <kernel/picture/picture_record.h>
#include <kernel/parameters/parameters.h>
#include <kernel/parameters/server_checks.h>
#include <kernel/picture/picture_search.h>
#include <kernel/screening/screening_parameters.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_parameters.h>
#include <kernel/separation/separation_services.h>

#include <appcore/callback_manager.h>
#include <appcore/localization.h>
#include <appcore/reporters.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>
#include <syslib/datetime.h>
#include <syslib/text.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kJobParameter = 0x1000000;
constexpr int kJobNameParameter = 0x1010000;
constexpr int kCurrentWriteVersion = 20;
constexpr int kSaveHistoryId = 11111;

// The language test of older-version saves: asked once per process.
bool gLanguageTested = false;
bool gLanguageIsJapanese = false;

TextOutlineCheckInterface* gTextOutlineCheck = nullptr;
SaveOverDamagedQuestion gSaveOverDamaged = nullptr;

// Whether `target` is the file the job is bound to (the same file under any
// name, or the same name when the file is gone).
bool IsFileOf(const filstr& state, const QorSys::FileSpec& target) {
  if (state.fileRef.isEmpty()) return false;
  const std::filesystem::path bound(state.fileRef.getFullPathAsUtf8());
  std::error_code error;
  if (std::filesystem::equivalent(bound, target.GetPath(), error)) return true;
  const std::filesystem::path a = std::filesystem::weakly_canonical(bound, error);
  if (error) return bound == target.GetPath();
  const std::filesystem::path b = std::filesystem::weakly_canonical(target.GetPath(), error);
  return !error && a == b;
}

constexpr size_t kOpenSaveNameBufferSize = 256;
constexpr const char* kOpenSaveContoneNameFormat = "%s.ct";

std::string Localized(const char* key) { return TivaneCore::GetLocalizedUTF8String(key); }

// The system's reason for a failure in words; a code the file layer has no
// words for still says that it is a failure. A failed write says what the
// system said (a full disk, a file size limit, a read-only folder), which
// the layer's code alone does not tell apart.
std::string ReasonOf(int code, bool writing) {
  const std::string text =
      writing ? QorSys::GetFileErrorReason(code) : QorSys::GetFileErrorMessage(code);
  if (text.rfind("File error", 0) == 0)
    return "the operation failed (code " + std::to_string(code) + ")";
  return text + " (" + std::to_string(code) + ")";
}

// The file error report: which file could not be opened or saved (`lead`
// says what was tried) and the system's reason, not for the codes -2 and -3
// (the reader said why already); then the file is closed when one is given.
// `path` names the file; without it, the handle's file.
constexpr const char* kCannotSave = "Cannot save job file";
constexpr const char* kCannotSaveContone = "Cannot save contone file";
constexpr const char* kCannotOpen = "Cannot open job file";

void ReportFileError(QorSys::fil* file, int code, const char* lead, const std::string& path = {}) {
  // The reader said why it refused a file (not a job file, no list for its
  // objects); -3 is reported by whoever gave it.
  if (code != -2 && code != -3 && code != kReadNoListForObjects) {
    const bool writing = lead == kCannotSave || lead == kCannotSaveContone;
    const int shown =
        file && file->GetErrorCode() != QorSys::kFilErrNone ? file->GetErrorCode() : code;
    const std::string where = !path.empty() || !file ? path : file->GetPathAsUtf8();
    TivaneLib::JobFile::ShowJobFileMessage(4, 1, lead, where, ReasonOf(shown, writing));
  }
  if (file) file->Discard();
}

// Restores the process-wide write version when a save ends in any way.
class WriteVersionKeeper {
 public:
  WriteVersionKeeper() : mVersion(getWriteFileVersion()) {}
  ~WriteVersionKeeper() { SetWriteFileVersion(mVersion); }
  WriteVersionKeeper(const WriteVersionKeeper&) = delete;
  WriteVersionKeeper& operator=(const WriteVersionKeeper&) = delete;

 private:
  int mVersion;
};

// What a save changes of the job before or while it writes, so that a failed
// save can give it back: the whole file state, the job-name parameter and the
// job version counter (writing it starts a new modification period).
class JobBindingSnapshot {
 public:
  explicit JobBindingSnapshot(jobstr* job)
      : mJob(job),
        mState(*job->fileState),
        mJobName(GetParameterStringValue(job, kJobNameParameter)),
        mVersionCounter(job->versionCounter) {}
  void Restore() {
    *mJob->fileState = mState;
    mJob->versionCounter = mVersionCounter;
    SetParameterStringValue(mJob, kJobNameParameter, mJobName);
  }

 private:
  jobstr* mJob;
  filstr mState;
  std::string mJobName;
  int32_t mVersionCounter;
};

// The write version of an older-version choice; 0 leaves it as it is.
int OlderWriteVersion(int choice) {
  if (choice < 1 || choice > 3) return 0;
  if (!gLanguageTested) {
    gLanguageTested = true;
    const std::vector<std::string> languages =
        QorSys::LocalizationSupport::GetUserLanguagesVector();
    gLanguageIsJapanese = !languages.empty() && languages.front() == "ja";
  }
  switch (choice) {
    case 1:
      return gLanguageIsJapanese ? 19 : 18;
    case 2:
      return gLanguageIsJapanese ? 18 : 17;
    default:
      return 17;
  }
}

// The contone file of a save: written into a temporary file beside its
// target, and moved onto the target only once the job file is saved too, so
// that a failed save leaves the previous job file and its contone file as a
// pair.
struct PendingContoneFile {
  QorSys::FileSpec target;
  QorSys::filref temporary;
};

// Writes the contone file of a save when the job has one that is on line: 0
// or an error code of the file layer. A contone file that cannot be created
// or written ends the save with its error, since the job file would
// otherwise name contone data that is not there. `pending` gets the written
// file, also after a failure once the temporary file exists.
int SaveContoneBesideJob(jobstr* job, const QorSys::FileSpec& jobFile, PendingContoneFile* pending,
                         CompressorInterface* compressor, bool copy) {
  filstr& state = *job->fileState;
  const uint32_t ct = state.ctFlags;
  if ((ct & kContoneFlagOffLine) != 0 || (ct & (kContoneFlagHasFile | kContoneFlagWorkingCopy)) == 0) return 0;
  // A copy's contone file is named after the copy, where every reader of the
  // copy looks for it, and not after the job's own file.
  const std::filesystem::path base = compressor || copy
                                         ? jobFile.GetPath()
                                         : std::filesystem::path(state.fileRef.getFullPathAsUtf8());
  const QorSys::FileSpec target = ContoneFileBeside(base);
  // The queued contone work reaches the tile file before it is saved.
  ctqsync(true);
  // The job may be working in the target itself: it is never written in
  // place. The contone data goes into a new file beside it (the job switches
  // to that file), which replaces the target only after the job file is
  // saved; so no working copy is needed first.
  QorSys::fil file;
  QorSys::filerrrec record;
  // The target must be one that a save may replace: asked as saving asks,
  // without touching the file there.
  int code = QorSys::saveFile(&file, &record, target, QorSys::kFileTypeContone);
  if (code >= 0) {
    file.Discard();
    QorSys::filref near;
    near.convertFromFileSpec(target);
    const std::string name = target.GetPath().filename().string();
    code = QorSys::filsavtem(&file, &record, &near, QorSys::kFileTypeContone, name.c_str());
  }
  const std::string targetName = target.GetPath().string();
  if (code < 0) {
    ReportFileError(nullptr, code, kCannotSaveContone, targetName);
    return code;
  }
  QorSys::filref temporary;
  QorSys::filrefnew(&temporary, &file);
  code = file.Close();
  if (code != 0) {
    QorSys::fildel(temporary);
    ReportFileError(nullptr, code, kCannotSaveContone, targetName);
    return code;
  }
  pending->target = target;
  pending->temporary = temporary;
  state.ctFlags |= kContoneFlagLowResolution;
  int written = mapfilnex(job, temporary);
  if (written == 0) written = mapfilsav(job, filsavall != 0);
  if (written != 0) {
    // The contone store answers -1; its tile file's handle tells what it
    // met, else it is an I/O failure as far as the user can tell.
    const int met = mapfilerr(job);
    code = written < 0 && written != -1 ? written : (met < 0 ? met : QorSys::kFilErrIO);
    ReportFileError(nullptr, code, kCannotSaveContone, targetName);
    return code;
  }
  return 0;
}

// After the job file is saved: the written contone file takes its place
// beside it.
int CommitContoneFile(jobstr* job, const PendingContoneFile& pending, QorSys::FileSpec* ctSpecOut,
                      CompressorInterface* compressor) {
  QorSys::filref target;
  target.convertFromFileSpec(pending.target);
  QorSys::filref current;
  mapgetfilref(job, current);
  const bool inUse = current == pending.temporary;
  if (inUse) MapOnlyCloseFile(job);
  const int moved = QorSys::filreplace(pending.temporary, target);
  const std::string targetName = pending.target.GetPath().string();
  if (inUse && MapReopenFile(job, moved == 0 ? target : pending.temporary) != 0 && moved == 0) {
    ReportFileError(nullptr, QorSys::kFilErrIO, kCannotSaveContone, targetName);
    return QorSys::kFilErrIO;
  }
  if (moved != 0) {
    ReportFileError(nullptr, moved, kCannotSaveContone, targetName);
    return moved;
  }
  if (ctSpecOut) *ctSpecOut = pending.target;
  if (compressor) compressor->ContoneFileSaved(pending.target);
  return 0;
}

// After a copy was saved: the contone data went into the copy's contone
// file, which belongs to the copy alone. The job goes on in a working copy of
// its own (the files beside its own job file stay as they were); a previous
// working copy is dropped when the job closes.
int KeepJobOffTheCopy(jobstr* job, const PendingContoneFile& pending) {
  filstr& state = *job->fileState;
  QorSys::filref target;
  target.convertFromFileSpec(pending.target);
  QorSys::filref current;
  mapgetfilref(job, current);
  if (current != target) return 0;
  return MakeContoneWorkingCopy(job, &state.fileRef, true);
}

// After a failed save: a contone file written for it that the job now works
// in becomes the job's working copy (deleted when the job closes); one the
// job does not use is deleted. The contone file beside the previous job file
// was not touched.
void KeepOrDropPendingContone(jobstr* job, const PendingContoneFile& pending) {
  if (pending.temporary.isEmpty()) return;
  QorSys::filref current;
  mapgetfilref(job, current);
  if (current != pending.temporary) {
    QorSys::fildel(pending.temporary);
    return;
  }
  filstr& state = *job->fileState;
  // A previous working copy may still hold tiles not copied yet: it goes
  // when the job closes.
  if ((state.ctFlags & kContoneFlagWorkingCopy) != 0 && !state.ctRef.isEmpty()) {
    mapfiladdtodellist(job, state.ctRef);
  }
  mapfiladdtodellist(job, pending.temporary);
  state.ctRef = pending.temporary;
  state.ctFlags = (state.ctFlags & ~kContoneFlagSaved) | kContoneFlagWorkingCopy;
}

// After the whole save succeeded: the working copy of the contone file is no
// longer needed. Done only then, so that a failed save keeps it.
void FinishContoneSave(filstr& state) {
  if ((state.ctFlags & kContoneFlagOffLine) != 0) return;
  if ((state.ctFlags & kContoneFlagWorkingCopy) != 0) {
    QorSys::fildel(state.ctRef);
    state.ctRef.clear();
    state.ctFlags = (state.ctFlags & ~kContoneFlagWorkingCopy) | kContoneFlagHasFile | kContoneFlagSaved;
  } else if ((state.ctFlags & kContoneFlagHasFile) != 0) {
    state.ctFlags |= kContoneFlagSaved;
  }
}

// Removes the temporary files that killed saves of the job file `jobFile`
// left beside it (its own and its contone file's), those last written before
// the job file: a newer one may belong to a save still running. Files of
// other jobs are never touched: the names must be made from this job's.
// Returns how many were removed.
int RemoveStaleSaveFiles(const std::filesystem::path& jobFile) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_time_type saved = fs::last_write_time(jobFile, error);
  if (error) return 0;
  const std::string jobName = jobFile.filename().string();
  const std::string contoneName = ContoneFileBeside(jobFile).GetPath().filename().string();
  const fs::path folder = jobFile.has_parent_path() ? jobFile.parent_path() : fs::path(".");
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const bool ours = QorSys::IsSaveTemporaryName(name, jobName) ||
                      QorSys::IsSaveTemporaryName(name, contoneName) ||
                      QorSys::IsTemporaryNameFor(name, contoneName);
    if (!ours) continue;
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    const fs::file_time_type written = it->last_write_time(kind);
    if (!kind && written < saved) stale.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& path : stale) {
    if (fs::remove(path, error)) ++removed;
  }
  return removed;
}

void MakeTopmostPlainLayerCurrent(jobstr* job) {
  LayersController& layers = LayersController::Instance();
  for (int i = layers.GetLayersCount(job) - 1; i >= 0; --i) {
    QorDB::Layer* layer = layers.GetNthLayer(job, i);
    if (layer && !layer->hasProperties(QorDB::kPropHidden | QorDB::kPropLocked, true)) {
      layers.SetCurrentLayer(job, layer);
      return;
    }
  }
}

// One UTF-16 prefix of a UTF-8 text, back in UTF-8.
std::string Utf16Prefix(const QorSys::Uni16String& text, size_t units) {
  QorSys::Uni16String cut = text.substr(0, units);
  // Never end inside a surrogate pair.
  if (!cut.empty() && cut.back() >= 0xD800 && cut.back() <= 0xDBFF) cut.pop_back();
  return QorSys::Uni16ToUTF8String(cut);
}

void CopyOut(const std::string& text, char* buffer, size_t size) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// artfilrea; with `usageCount` it also gives the count of artwork parameter
// updates at which the separation usage was worked out.
int ReadWithSteps(jobstr* job, QorSys::fil* file, TivaneReadInfo& info, const ReadOptions& options,
                  ReadReport* report, uint32_t* usageCount);

}  // namespace

QorSys::FileSpec ContoneFileBeside(const std::filesystem::path& jobFile) {
  char name[kOpenSaveNameBufferSize] = {};
  FormatFileName(jobFile.filename().string().c_str(), name, kOpenSaveContoneNameFormat);
  return QorSys::FileSpec(jobFile.parent_path() / name);
}

uint8_t savesessionsinfoFlagDefault = 0;
int filsavall = 1;
uint32_t gExtraCADModelFlags = 0;

OpenTivaneFileCheckerInterface::~OpenTivaneFileCheckerInterface() = default;
CompressorInterface::~CompressorInterface() = default;
TextOutlineCheckInterface::~TextOutlineCheckInterface() = default;

filstr::filstr(jobstr* owner)
    : saveSessionsInfo(savesessionsinfoFlagDefault != 0 ? 1 : 0), job(owner) {}

bool filstr::SetDirty() {
  if (openFlags == 0) return false;
  if ((openFlags & (kOpenFlagModified | kOpenFlagChanged)) ==
      (kOpenFlagModified | kOpenFlagChanged)) {
    return false;
  }
  openFlags |= kOpenFlagModified | kOpenFlagChanged;
  return true;
}

void filstr::filmodprf() {
  if (openFlags != 0) openFlags |= kOpenFlagPreferences;
}

void filstr::filnamset(const char* name, bool wholeName) {
  if (name) {
    std::string next(name);
    if (wholeName) {
      baseNameLength = static_cast<int32_t>(next.size());
    } else {
      size_t common = 0;
      while (common < next.size() && common < mName.size() && next[common] == mName[common]) {
        ++common;
      }
      baseNameLength = static_cast<int32_t>(common);
    }
    mName = std::move(next);
  } else {
    mName = fileRef.isEmpty() ? Localized("JOB/UNTITLED") : fileRef.getNameAsUtf8();
    baseNameLength = static_cast<int32_t>(mName.size());
  }
  if (job) SetParameterStringValue(job, kJobNameParameter, mName);
}

int filstr::OpenFile(jobstr* job, const QorSys::FileSpec& fileSpec, const ReadOptions& options,
                     OpenTivaneFileCheckerInterface* checker) {
  if (!job || !job->fileState) return 1;
  using TivaneLib::JobFile::LastOpenSaveTimes;
  using TivaneLib::JobFile::OpenSavePart;
  TivaneLib::JobFile::OpenSaveTimes& times = LastOpenSaveTimes();
  times.open = times.openRead = times.openObjects = times.openUsage = times.openParameters = 0;
  const OpenSavePart part(times.open);
  filstr& state = *job->fileState;
  // The font list is loaded before the job is read (its result does not
  // stop the open: a job without texts needs no font).
  texfonini();
  QorSys::fil file;
  QorSys::filerrrec record;
  if (const int opened = QorSys::openFile(&file, &record, fileSpec); opened < 0) {
    ReportFileError(nullptr, opened, kCannotOpen, fileSpec.GetPath().string());
    return 1;
  }
  const bool readOnly = options.readOnly != 0 || fileSpec.IsLocked();
  const uint32_t flagsBefore = state.openFlags;
  const QorSys::filref refBefore = state.fileRef;
  const QorSys::filref originalBefore = state.originalRef;
  const bool damagedBefore = state.openedDamaged;
  const auto restoreBinding = [&state, flagsBefore, refBefore, originalBefore, damagedBefore] {
    state.openFlags = flagsBefore;
    state.fileRef = refBefore;
    state.originalRef = originalBefore;
    state.openedDamaged = damagedBefore;
  };
  state.fileRef.convertFromFileSpec(fileSpec);
  if (state.originalRef.isEmpty()) state.originalRef = state.fileRef;

  int result = 0;
  try {
    if (checker) {
      const int answer = checker->Check(&file, readOnly, options.checkerOption);
      if (answer != 0) {
        // A refusal changes nothing of the job.
        restoreBinding();
        file.Close();
        return answer;
      }
    }
    QorSys::filpos(&file, 0);
    TivaneReadInfo info;
    ReadReport report;
    // On a plain open the artwork follows its parameters once, in the update
    // of every parameter after the read: the values that the read, the
    // separation usage and the job's name set on the way change the
    // parameters only, instead of each walking the whole artwork.
    std::optional<TivaneLib::ImmediateParameterUpdates> heldUpdates;
    if (options.IsPlainOpen()) heldUpdates.emplace(0);
    uint32_t usageCount = 0;
    result = ReadWithSteps(job, &file, info, options, &report, &usageCount);
    file.Close();
    // The reader said what was lost; the job remembers it, so that the file
    // is not saved over without asking.
    if (result == 0 || result == 1) {
      state.openedDamaged = report.damage != ArtworkDamage::kNone;
      RemoveStaleSaveFiles(fileSpec.GetPath());
    }

    const uint32_t opened = readOnly ? (kOpenFlagFromFile | kOpenFlagReadOnly) : kOpenFlagFromFile;
    if (result == 0) {
      state.filnamset(nullptr, false);
      const bool linksRemoved = sepValidateQorLinks(job);
      heldUpdates.reset();
      {
        // The usage worked out after the read holds unless the update
        // changes the artwork or a separation: the walk is not made twice.
        const OpenSavePart parameters(times.openParameters);
        TivaneLib::UpdateReadJob(job, usageCount);
      }
      jobUpdateDatabase(job);
      if (state.openFlags != opened) state.openFlags = opened;
      if (checker) checker->Opened(job);
      if (info.picturesMapped) state.openFlags |= kOpenFlagModified;
      if (report.miterLimitsRepaired) {
        state.SetDirty();
        TivaneLib::JobFile::ShowJobFileMessage(
            2, 1, "Job file", fileSpec.GetPath().string(),
            TivaneLib::JobFile::JobFileText(
                "INVALID MITER LIMIT",
                "strokes with a miter limit output cannot use were drawn again with the limit 1"));
      }
      if (linksRemoved) {
        TivaneLib::JobFile::ShowJobFileMessage(
            2, 1, "Job file", fileSpec.GetPath().string(),
            TivaneLib::JobFile::JobFileText("INVALID QORLINK LINKS REMOVED",
                                            "links to separations the job does not have were "
                                            "removed"));
        filmod(job, 0, false);
      }
      if (notesCount(job) == 0) {
        // The notes file beside the job: the job file's path and the
        // localised extension.
        QorSys::filref notesFile;
        const std::string name =
            state.fileRef.getFullPathAsUtf8() + Localized("NOTES EXTENSION");
        if (notesFile.ConvertFromWindowsSpec(name) == 0 && notesFile != state.fileRef) {
          notesAutoLoad(job, notesFile);
        }
      }
      if (job->parameters && job->parameters->active) {
        TivaneLib::CreateKXParameters(job);
        TivaneLib::CreateKXProductParameters(job);
      }
      if (artque != 2) {
        // The workflow server's job record, then its inks and barcodes
        // against the job's.
        TivaneLib::UpdateKXJobParameters(job);
        TivaneLib::InksKXConsistencyChecker::Execute(job);
        TivaneLib::BarcodeKXCodeConsistencyChecker::Execute(job);
      }
      MakeTopmostPlainLayerCurrent(job);
      return 0;
    }
    if (heldUpdates) {
      // What was read follows its parameters as after a whole read.
      heldUpdates.reset();
      parupdjob(job);
    }
    if (result == 1) {
      // A read that stopped early (cancelled, or a list of an unknown kind)
      // keeps what it read, bound to the file.
      state.openFlags = opened;
      return result;
    }
    restoreBinding();
    return result;
  } catch (const QorSys::FileError& error) {
    // A damaged or unreadable file: the job is bound to what it was bound to
    // before, with its flags.
    restoreBinding();
    ReportFileError(&file, error.code(), kCannotOpen, fileSpec.GetPath().string());
    return 1;
  }
}

namespace {

// Warns about technical inks that knock out other inks or lie under a
// non-separable blend mode.
void CheckTechnicalInks(jobstr* job) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree || !TivaneLib::TechnicalSeparationInUse(job)) return;
  TivaneLib::CheckTechnicalSeparations check(job, 0x20000, 0, 0x20000, 0);
  QorDB::AcceptVisitor(check, tree);
  if (check.KnockoutFound()) {
    QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("TECHNICAL INKS NOT IN OVERPRINT"),
                            2, 1);
  }
  if (check.NonSeparableBlendModeFound()) {
    QorGen::ShowInfoMessage(
        TivaneCore::GetLocalizedUni16String("TECHNICAL INKS WITH NONSEPARABLE BLENDMODE"), 2, 1);
  }
}

// Moves the ruler origin of `job` by the top-left corner of the inserted
// file's page box of `boxKind`; the origin stays when the file's header
// cannot be read or has no such box. The file position is kept.
void ShiftRulerByInsertedBox(jobstr* job, QorSys::fil* file, int boxKind) {
  const long position = QorSys::filpos(file);
  PictureHeader header;
  header.setReadPreview(false);
  header.setReadNestedParameters(false);
  int result = 0;
  try {
    // Without a job the file's separations are passed over, not merged:
    // the read that follows maps them as its mode says.
    result = filreapresep(nullptr, file, 0, header);
  } catch (const QorSys::FileError& error) {
    result = error.code();
  }
  delete header.getClippingPath();
  if (result != 0) QorSys::ClearFileError(file);
  QorSys::filpos(file, position);
  const std::optional<PictureRect> box = header.getPageBox(boxKind);
  if (result != 0 || !box) return;
  rulset(job, TivaneLib::JobFile::ClampToInt(int64_t{rulv(job)} - static_cast<int>((*box)[0])),
         TivaneLib::JobFile::ClampToInt(int64_t{rulh(job)} - static_cast<int>((*box)[1])));
}

}  // namespace

int artfilrea(jobstr* job, QorSys::fil* file, TivaneReadInfo& info, const ReadOptions& options,
              ReadReport* report) {
  return ReadWithSteps(job, file, info, options, report, nullptr);
}

namespace {

int ReadWithSteps(jobstr* job, QorSys::fil* file, TivaneReadInfo& info, const ReadOptions& options,
                  ReadReport* report, uint32_t* usageCount) {
  if (artque == 0) SetPictureRootFolder(nullptr);
  const bool inserting = !options.IsPlainOpen();
  // An inserted file is placed by its box: the ruler origin moves to the
  // box's corner for the time of the read.
  const int savedRulerV = inserting ? rulv(job) : 0;
  const int savedRulerH = inserting ? rulh(job) : 0;
  if (inserting) ShiftRulerByInsertedBox(job, file, options.boxKind);
  // The file's own writer information replaces the job's; a read refused
  // before it touched the job gives it back.
  std::unique_ptr<TnLib::SystemInfo> writerBefore(job->systemInfo);
  job->systemInfo = nullptr;
  const auto refused = [&] {
    delete job->systemInfo;
    job->systemInfo = writerBefore.release();
  };
  int result = 0;
  try {
    result = ReadTivaneFile(job, file, info, options, report);
  } catch (const QorSys::FileError& error) {
    // A read that ended on an error still gives the ruler origin back.
    if (inserting) rulset(job, savedRulerV, savedRulerH);
    if (error.code() == kReadNoListForObjects) refused();
    throw;
  }
  if (inserting) rulset(job, savedRulerV, savedRulerH);
  if (result == kReadNoListForObjects) {
    refused();
    return result;
  }
  if (result == 0 && !inserting) UndoReset(job);
  using TivaneLib::JobFile::LastOpenSaveTimes;
  using TivaneLib::JobFile::OpenSavePart;
  {
    const OpenSavePart usage(LastOpenSaveTimes().openUsage);
    if (usageCount) *usageCount = TivaneLib::ArtworkParameterUpdates(job);
    updateSeparationUsage(job);
  }
  TivaneCore::CallBackManager::Instance().CallJobCallBack("SetBarcodeParameters", job);
  {
    const OpenSavePart parameters(LastOpenSaveTimes().openParameters);
    parupdnow(job);
  }
  // The file may refer to screening parameters its screens no longer match:
  // the presence is worked out afresh and, when stored, they are rebuilt.
  jobContainsScreeningParameters(job, kScreeningInfoCompute);
  if (jobContainsScreeningParameters(job, kScreeningInfoStored) != 0) {
    updateScreeningsParameters(job, -1, true, false, true);
  }
  // Variable texts are fitted to their boxes again.
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) {
    TivaneLib::FitTextVisitor fit(job);
    QorDB::AcceptVisitor(fit, tree);
  }
  CheckTechnicalInks(job);
  return result;
}

}  // namespace

int filwrite(jobstr* job, QorSys::fil* file, bool olderVersion,
             const SaveTivaneFileOptions& options) {
  // The scope marks the job modified; that mark is the save's own and must
  // not count a new job version, or every save of an unchanged job would
  // write a higher version than the one before.
  const int32_t versionCounter = job->versionCounter;
  TivaneLib::ProcessingMode scope(job, QorSys::Uni16String(), kSaveHistoryId, true);
  // Writing changes no paint of the artwork: the separation usage stays as
  // it was, without a walk over every object when the scope ends (the
  // flattened copy an older version writes is not the job's artwork).
  scope.EnableUsedSeparationsUpdate(false);
  if (job->versionCounter != versionCounter) {
    job->versionCounter = versionCounter;
    jobVersionUpdate(job);
  }
  scope.SetReporterID(job, TivaneCore::RegisterReporter(
                               TivaneCore::GetLocalizedUni16String("SAVE TIVANE FILE/REPORTER")));
  const int result =
      artwrite(job, file, olderVersion ? 1 : 0, filsavall, getWriteFileVersion(), options);
  return result;
}

int dosaveas(jobstr* job, int mode, const QorSys::FileSpec& fileSpec, QorSys::FileSpec* ctSpecOut,
             const SaveTivaneFileOptions& options, CompressorInterface* compressor) {
  if (!job || !job->fileState) return 0;
  TivaneLib::JobFile::OpenSaveTimes& times = TivaneLib::JobFile::LastOpenSaveTimes();
  times.save = times.saveWrite = times.saveObjects = times.saveXmp = times.saveDurable = 0;
  const TivaneLib::JobFile::OpenSavePart part(times.save);
  WriteVersionKeeper versionKeeper;
  filstr& state = *job->fileState;
  const uint32_t flags = state.openFlags;
  if (flags == 0) return 0;
  // Only mode 1 creates a target; any other mode would write into a handle
  // that was never opened.
  if (mode != 1) return QorSys::kFilErrParam;

  const bool bindJob = compressor == nullptr && options.saveCopy == 0;
  const std::string targetName = fileSpec.GetPath().string();
  if (state.openedDamaged && IsFileOf(state, fileSpec) &&
      !(gSaveOverDamaged && gSaveOverDamaged(job, fileSpec))) {
    // What was kept of a damaged file would replace the file itself: the
    // loss would become final. Saved under another name it goes ahead.
    TivaneLib::JobFile::ShowJobFileMessage(
        4, 1, kCannotSave, targetName,
        "the job was opened from this file while it was damaged and holds only what could be "
        "read; save it under another name");
    return QorSys::kFilErrDamagedJob;
  }
  JobBindingSnapshot snapshot(job);
  QorSys::fil file;
  QorSys::filerrrec record;
  const int created = QorSys::saveFile(&file, &record, fileSpec, QorSys::kFileTypeJob);
  if (created < 0) {
    ReportFileError(nullptr, created, kCannotSave, targetName);
    return created;
  }
  int result = 0;
  PendingContoneFile contone;
  try {
    if (bindJob) {
      QorSys::filref ref;
      const int bound = QorSys::filrefnew(&ref, &file);
      if (bound < 0) {
        ReportFileError(&file, bound, kCannotSave, targetName);
        return bound;
      }
      state.fileRef = ref;
      state.filnamset(nullptr, false);
    }
    bool older = false;
    if (options.olderVersion != 0) {
      const int version = OlderWriteVersion(options.olderVersion);
      if (version != 0) {
        SetWriteFileVersion(version);
        older = true;
      }
    }
    // An older version may need the artwork flattened: the save then writes a
    // flattened copy, and the job gets its own tree back afterwards.
    SpaSetter flattening(job, false);
    if (getWriteFileVersion() < kCurrentWriteVersion) {
      flattening.PrepareForOldTivaneFileOutput();
      if (QorDB::SpatialTree* flat = flattening.FlattenJobSpa()) {
        // The writer finds the copy's layers through the job's layer state.
        jobSetSpahan(job, flat);
        layrecalc(job, nullptr);
      }
    }
    struct TreeRestorer {
      jobstr* mJob;
      SpaSetter& mSetter;
      ~TreeRestorer() {
        if (jobGetSpahan(mJob) == mSetter.GetOriginalSpa()) return;
        QorDB::spadel(jobGetSpahan(mJob));
        jobSetSpahan(mJob, mSetter.GetOriginalSpa());
        laysetcur(mJob, mSetter.GetOriginalLayer());
        layrecalc(mJob, nullptr);
      }
    } restorer{job, flattening};
    const bool copy = compressor == nullptr && options.saveCopy != 0;
    result = SaveContoneBesideJob(job, fileSpec, &contone, compressor, copy);
    if (result != 0) {
      file.Discard();  // the contone file's error was reported
    } else {
      // The job file records the file its contone data went into: a save
      // stopped before that file takes its place is finished by the next
      // open, and the job never reads another save's contone file.
      struct SavedContoneName {
        explicit SavedContoneName(const QorSys::filref& temporary) {
          if (!temporary.isEmpty()) SetSavedContoneName(temporary.getNameAsUtf8());
        }
        ~SavedContoneName() { SetSavedContoneName({}); }
      } savedContoneName(contone.temporary);
      result = filwrite(job, &file, older, options);
      if (result == 0) {
        const TivaneLib::JobFile::OpenSavePart durable(times.saveDurable);
        result = file.Close();
        if (result != 0) ReportFileError(nullptr, result, kCannotSave, targetName);
      } else {
        ReportFileError(&file, result, kCannotSave, targetName);
      }
      if (result == 0 && !contone.temporary.isEmpty()) {
        result = CommitContoneFile(job, contone, ctSpecOut, compressor);
        // The copy is saved whole even when the job cannot leave its
        // contone file: the job then goes on in it.
        if (result == 0 && copy) KeepJobOffTheCopy(job, contone);
      }
    }
    flattening.RestoreColorSyncFlag();
  } catch (const QorSys::FileError& error) {
    result = error.code() != 0 ? error.code() : QorSys::kFilErrIO;
    ReportFileError(&file, result, kCannotSave, targetName);
  }
  if (result != 0) {
    snapshot.Restore();
    KeepOrDropPendingContone(job, contone);
    return result;
  }
  // A copy leaves the job's own contone files and its working copy alone.
  if (options.saveCopy == 0 || compressor != nullptr) FinishContoneSave(state);
  RemoveStaleSaveFiles(fileSpec.GetPath());
  if (bindJob) {
    // The job is now bound to a whole file of what it holds.
    state.openedDamaged = false;
    state.openFlags =
        (flags & ~(kOpenFlagModified | kOpenFlagNew | kOpenFlagReadOnly | kOpenFlagPreferences)) |
        kOpenFlagSaved;
  } else {
    // A copy or a compressed save leaves the flags as they were; the save's
    // own processing scope marked the job modified.
    state.openFlags = flags;
  }
  return 0;
}

void filmod(jobstr* job, int selector, bool force) {
  if (!job || !job->fileState) return;
  if (!force && JobVersionLock::isJobLocked(job)) return;
  filstr& state = *job->fileState;
  if (selector != 0) {
    state.filmodprf();
    return;
  }
  if (state.openFlags != 0) state.openFlags |= kOpenFlagModified | kOpenFlagChanged;
  if (jobIsActive(job) && job->versionCounter <= 0) {
    const int32_t magnitude = job->versionCounter < 0 ? -job->versionCounter : 0;
    job->versionCounter = magnitude == INT32_MAX ? INT32_MAX : magnitude + 1;
    jobVersionUpdate(job);
  }
}

void minorFileModification(jobstr* job, bool force) {
  if (!job || !job->fileState) return;
  if (!force && JobVersionLock::isJobLocked(job)) return;
  filstr& state = *job->fileState;
  if (state.openFlags != 0) state.openFlags |= kOpenFlagModified | kOpenFlagChanged;
}

bool IsNewJob(const jobstr* job) {
  return job && job->fileState && (job->fileState->openFlags & kOpenFlagNew) != 0;
}

void filnamset(jobstr* job, const char* name, bool wholeName) {
  if (job && job->fileState) job->fileState->filnamset(name, wholeName);
}

const char* filnam(const jobstr* job) {
  return job && job->fileState ? job->fileState->GetFileName().c_str() : nullptr;
}

std::string filnamsys(const jobstr* job) {
  if (!job || !job->fileState) return {};
  const filstr& state = *job->fileState;
  return state.fileRef.isEmpty() ? state.GetFileName() : state.fileRef.getFullPathAsUtf8();
}

std::string filnamcle(const jobstr* job) {
  if (!job || !job->fileState) return {};
  std::string name = job->fileState->GetBaseName();
  auto endsWith = [&name](const char* extension) {
    const size_t n = std::strlen(extension);
    return name.size() >= n && QorSys::strcomign(name.c_str() + name.size() - n, extension) == 0;
  };
  for (;;) {
    if (name.size() > 3 && endsWith(".qor")) {
      name.resize(name.size() - 4);
    } else if (name.size() >= 3 && endsWith(".tn")) {
      name.resize(name.size() - 3);
    } else {
      break;
    }
  }
  return name;
}

void filnamcon2(char* buffer, const char* name, const char* extension) {
  if (!buffer) return;
  const QorSys::Uni16String wideName = QorSys::UTF8ToUni16String(name ? name : "");
  std::string out;
  if (extension) {
    const QorSys::Uni16String wideExtension = QorSys::UTF8ToUni16String(extension);
    const size_t room = wideExtension.size() >= 63 ? 0 : 63 - wideExtension.size();
    out = Utf16Prefix(wideName, room) + "." + Utf16Prefix(wideExtension, 63);
  } else {
    out = Utf16Prefix(wideName, 63);
  }
  CopyOut(out, buffer, kOpenSaveNameBufferSize);
}

void filnamcon(const jobstr* job, const char* extension, char* buffer) {
  if (!buffer) return;
  if (!job) {
    buffer[0] = '\0';
    return;
  }
  filnamcon2(buffer, filnamcle(job).c_str(), extension);
}

void FormatFileName(const char* name, char* buffer, const char* format) {
  if (!buffer) return;
  if (!format) format = "%s";
  const QorSys::Uni16String wideName = QorSys::UTF8ToUni16String(name ? name : "");
  const long formatLength = static_cast<long>(std::strlen(format));
  std::string used = name ? name : "";
  if (static_cast<long>(wideName.size()) > 64 - formatLength) {
    const long keep = std::max(0L, 63 - formatLength);
    used = Utf16Prefix(wideName, static_cast<size_t>(keep)) + "\xE2\x80\xA6";
  }
  // The format is the caller's: it takes exactly one string.
  std::string out(kOpenSaveNameBufferSize, '\0');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(out.data(), out.size(), format, used.c_str());
#pragma GCC diagnostic pop
  CopyOut(out.c_str(), buffer, kOpenSaveNameBufferSize);
}

QorSys::filref* filrefroo(jobstr* job) {
  return job && job->fileState ? &job->fileState->fileRef : nullptr;
}

QorSys::filref* filrefori(jobstr* job) {
  return job && job->fileState ? &job->fileState->originalRef : nullptr;
}

QorSys::FileSpec GetJobFileSpec(const jobstr* job) {
  if (!job || !job->fileState) return {};
  return job->fileState->fileRef.convertToFileSpec();
}

int jobsetfilref(jobstr* job, QorSys::fil* file) {
  if (!job || !job->fileState) return 1;
  QorSys::filref ref;
  const int code = QorSys::filrefnew(&ref, file);
  if (code < 0) {
    ReportFileError(nullptr, code, "Cannot bind the job to file",
                    file ? file->GetPathAsUtf8() : "");
    return 1;
  }
  job->fileState->fileRef = ref;
  return 0;
}

namespace {

int ImportFile(jobstr* job, bool noExtraModelFlag, ImportFunction import, bool intoNewJob,
               const QorSys::FileSpec& fileSpec, const char* name, bool addToArchive, bool option,
               const char* text) {
  TivaneLib::ProcessingMode outer(true);
  // The font list loads with the first text record read (texfonini), so a
  // job without texts never scans the installed fonts.
  jobstr* importJob = nullptr;
  QorSys::fil file;
  QorSys::filerrrec record;
  auto closeImportJob = [&importJob]() {
    if (importJob && artque == 0) jobClose(importJob);
    importJob = nullptr;
  };
  if (!import) return 1;
  const int opened = QorSys::openFile(&file, &record, fileSpec);
  if (opened < 0) {
    ReportFileError(nullptr, opened, "Cannot import file", fileSpec.GetPath().string());
    return opened;
  }
  try {
    if (!job || intoNewJob) {
      importJob = jobopewin();
      if (!importJob) {
        file.Close();
        return 1;
      }
      job = importJob;
    } else {
      outer.SetUndo(job, GetActionString("IMPORT"), 0);
      // What is imported comes selected; nothing else is.
      QorDB::deselectAll(jobGetSpahan(job));
    }
    if (addToArchive && job->archive) {
      job->archive->addFile(fileSpec, ArchiveFile::ARCHIVE_IMPORTED);
    }
    filstr& state = *job->fileState;
    if (importJob) {
      const std::string base = name ? std::string(name) : fileSpec.GetNameAsUtf8();
      const std::string display = base + Localized("IMPORTED EXTENSION");
      state.filnamset(display.c_str(), true);
      state.openFlags = kOpenFlagFromFile | kOpenFlagNew;
    } else {
      state.openFlags |= kOpenFlagFromFile;
      if (state.openFlags != 0) state.openFlags |= kOpenFlagModified | kOpenFlagChanged;
    }
    TivaneLib::ProcessingMode inner(true);
    filimppartyp parameters;
    parameters.job = job;
    parameters.newJob = importJob ? 1 : 0;
    parameters.option = option ? 1 : 0;
    parameters.text = text ? text : "";
    parameters.extraModelFlags =
        noExtraModelFlag ? (gExtraCADModelFlags & ~1u) : gExtraCADModelFlags;
    const int answer = import(&file, &parameters);
    file.Close();
    if (answer != 0) {
      closeImportJob();
      return answer;
    }
    parupdsel(job);
    winupd(job);
    return 0;
  } catch (const QorSys::FileError& error) {
    ReportFileError(&file, error.code(), "Cannot import file", fileSpec.GetPath().string());
    closeImportJob();
    return error.code();
  }
}

}  // namespace

int filimp(jobstr* job, ImportFunction import, const QorSys::FileSpec& fileSpec, bool intoNewJob,
           bool addToArchive, bool option, bool noExtraModelFlag) {
  return ImportFile(job, noExtraModelFlag, import, intoNewJob, fileSpec, nullptr, addToArchive,
                    option, "");
}

int importPacifiedPS(jobstr* job, ImportFunction import, const QorSys::FileSpec& fileSpec,
                     bool intoNewJob, const char* name, bool addToArchive, const char* text) {
  return ImportFile(job, false, import, intoNewJob, fileSpec, name, addToArchive, false, text);
}

SaveOverDamagedQuestion SetSaveOverDamagedQuestion(SaveOverDamagedQuestion question) {
  return std::exchange(gSaveOverDamaged, question);
}

TextOutlineCheckInterface* GetTextOutlineCheckInterface() { return gTextOutlineCheck; }
void SetTextOutlineCheckInterface(TextOutlineCheckInterface* check) { gTextOutlineCheck = check; }

void filreaini() {
  QorGen::AddEventHandler([](const QorGen::Event& event) {
    jobstr* job = event.GetJob();
    if (!job) return;
    switch (event.GetID()) {
      case 0:
      case 26:
        parkey(job, kJobParameter, Localized("QORLINK/JOB"), "Job", 0);
        parkey(job, kJobNameParameter, Localized("QORLINK/JOBNAME"), "JobName", 0);
        break;
      case 3:
        // The pending contone work ends and the maps close (their contone
        // files with them) before a temporary contone file is deleted.
        ctqsync(true);
        mapjobclo(job);
        if (job->fileState && (job->fileState->ctFlags & 0x4) != 0 &&
            !job->fileState->ctRef.isEmpty()) {
          QorSys::fildel(job->fileState->ctRef);
        }
        break;
      default:
        break;
    }
  });
}
