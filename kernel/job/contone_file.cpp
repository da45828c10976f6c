#include <kernel/job/contone_link.h>

#include "kernel/job/job_model_blocks_p.h"

#include <kernel/contone/display_queue.h>
#include <kernel/contone/ict_file.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/relative_references.h>
#include <kernel/job/run_mode.h>
#include <kernel/picture/picture_search.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>
#include <syslib/text.h>

#include <filesystem>
#include <string>

namespace {

constexpr const char* kContoneNameFormat = "%s.ct";
constexpr int kFormatBytes = 256;
constexpr size_t kNameBufferSize = 256;

// After the stored reference, block 6 may name the file the save wrote the
// contone data into before moving it onto the name rule's file: the marker,
// then the name (NUL-terminated). Readers that do not know it stop at the
// reference (the container goes on at the block end).
constexpr int32_t kSavedContoneMarker = 0x6374736E;  // "ctsn"
// The name of the contone file the save being written wrote (empty: none).
std::string gSavedContoneName;

// What the last read could not find.
QorSys::filref gMissingContone;
std::string gMissingContoneMessage;

filstr* StateOf(const jobstr* job) { return job ? job->fileState : nullptr; }

// The name rule: the contone file's name for the file name `name`.
std::string ContoneName(const std::string& name) {
  char buffer[kNameBufferSize] = {};
  FormatFileName(name.c_str(), buffer, kContoneNameFormat);
  return buffer;
}

// `name` in the folder of `ref` (empty when `ref` is).
QorSys::filref InFolderOf(const QorSys::filref& ref, const std::string& name) {
  QorSys::filref out;
  if (ref.isEmpty() || name.empty()) return out;
  const std::filesystem::path folder = std::filesystem::path(ref.getFullPathAsUtf8()).parent_path();
  QorSys::filrefnew(&out, (folder / name).string().c_str());
  return out;
}

bool Opens(const QorSys::filref& ref) {
  if (ref.isEmpty()) return false;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) return false;
  file.Close();
  return true;
}

}  // namespace

void CreateCTError() {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("CANNOT CREATE TEMPORARY CT FILE"),
                          QorGen::kSeverityError, QorGen::kVolatilityVolatile);
}

void CreateCTError(const std::string& file, int code) {
  const std::string text = TivaneCore::GetLocalizedUTF8String("CANNOT CREATE TEMPORARY CT FILE") +
                           ": " + file + ": " +
                           QorSys::GetFileErrorReason(code != 0 ? code : QorSys::kFilErrIO);
  QorGen::ShowInfoMessage(QorSys::UTF8ToUni16String(text), QorGen::kSeverityError,
                          QorGen::kVolatilityVolatile);
}

std::string TemporaryContoneFile() {
  return "a temporary contone file in " + QorSys::TemporaryFolder();
}

int MakeContoneWorkingCopy(jobstr* job, const QorSys::filref* near, bool copyData) {
  filstr& state = *job->fileState;
  QorSys::fil file;
  QorSys::filerrrec record;
  int code = -1;
  if (near && !near->isEmpty()) {
    code = QorSys::filsavtem(&file, &record, near, QorSys::kFileTypeContone, "tivane.ct");
  }
  if (code != 0) {
    file.Discard();
    code = QorSys::filsavtem(&file, &record, nullptr, QorSys::kFileTypeContone, "tivane.ct");
  }
  QorSys::filref work;
  if (code != 0 || QorSys::filrefnew(&work, &file) != 0) {
    file.Discard();
    CreateCTError(TemporaryContoneFile(), code);
    return code != 0 ? code : QorSys::kFilErrIO;
  }
  code = mapfilemp(&file);
  const int closed = file.Close();
  if (code == 0) code = closed;
  if (code == 0) code = copyData ? mapfilnex(job, work) : mapfilnew(job, work);
  if (code != 0) {
    // The job goes on in the contone file it had.
    const std::string path = work.getFullPathAsUtf8();
    QorSys::fildel(work);
    CreateCTError(path, code < 0 ? code : QorSys::kFilErrIO);
    return code < 0 ? code : QorSys::kFilErrIO;
  }
  // A previous working copy may still hold tiles not copied yet: every copy
  // goes when the job closes.
  if ((state.ctFlags & kContoneFlagWorkingCopy) != 0) mapfiladdtodellist(job, state.ctRef);
  mapfiladdtodellist(job, work);
  state.ctRef = work;
  state.ctFlags |= kContoneFlagWorkingCopy;
  return 0;
}

bool filstr::filmodct() {
  if ((ctFlags & kContoneFlagOffLine) != 0) {
    QorGen::ShowInfoMessage(
        TivaneCore::GetLocalizedUni16String("OFF LINE .CT FILE CAN NOT BE CHANGED"),
        QorGen::kSeverityError, QorGen::kVolatilityVolatile);
    return false;
  }
  ::filmod(job, 0, false);
  if ((ctFlags & kContoneFlagWorkingCopy) != 0) return true;
  return MakeContoneWorkingCopy(job, nullptr, (ctFlags & kContoneFlagHasFile) != 0) == 0;
}

bool filmodct(jobstr* job) {
  filstr* state = StateOf(job);
  return !state || state->filmodct();
}

void ctfileoptimize(jobstr* job) {
  filstr* state = StateOf(job);
  if (!state) return;
  ::filmod(job, 0, false);
  MakeContoneWorkingCopy(job, &state->fileRef, true);
}

bool filhasct(const jobstr* job) {
  const filstr* state = StateOf(job);
  return state && (state->ctFlags & (kContoneFlagHasFile | kContoneFlagWorkingCopy)) != 0;
}

bool filhasctoff(const jobstr* job) {
  const filstr* state = StateOf(job);
  return state && (state->ctFlags & kContoneFlagOffLine) != 0;
}

bool filhasctlowrestil(const jobstr* job) {
  const filstr* state = StateOf(job);
  return state &&
         (state->ctFlags & (kContoneFlagWorkingCopy | kContoneFlagLowResolution)) != 0;
}

void filgetct(const jobstr* job, QorSys::filref& out, const QorSys::filref* base) {
  const filstr* state = StateOf(job);
  if (!state) {
    out.clear();
    return;
  }
  if (!state->ctRef.isEmpty() && !base) {
    out = state->ctRef;
    return;
  }
  out = InFolderOf(base ? *base : state->fileRef, ContoneName(filnam(job)));
}

QorSys::filref ContoneFileOf(const QorSys::filref& jobFile) {
  return InFolderOf(jobFile, ContoneName(jobFile.getNameAsUtf8()));
}

void filwrict(const jobstr* job, QorSys::fil* file, int olderVersion, int version) {
  if (!job) return;
  mapfilwri(job, file, olderVersion != 0, version);
  QorSys::filwristrnul(file, kContoneNameFormat);
  if (olderVersion != 0 && version < 17) return;
  // The contone file of the file being written is the name rule beside it,
  // stored relative to it. A copy's contone file is named after the copy,
  // where the save puts it and where every reader of the copy looks first.
  QorSys::filref written;
  if (QorSys::filrefnew(&written, file) != 0) return;
  filwrirefrelTn(file, written, ContoneFileOf(written), filsavall != 0 ? 1 : 0, version);
  if (!gSavedContoneName.empty()) {
    QorSys::FilWrite32(file, kSavedContoneMarker);
    QorSys::filwristrnul(file, gSavedContoneName.c_str());
  }
}

void SetSavedContoneName(const std::string& name) { gSavedContoneName = name; }

namespace {

// The name of the file its save wrote the contone data into, when block 6
// carries one after the reference; empty otherwise.
std::string ReadSavedContoneName(QorSys::fil* file, long blockEnd) {
  if (QorSys::filpos(static_cast<const QorSys::fil*>(file)) + 4 > blockEnd) return {};
  if (QorSys::FilRead32(file) != kSavedContoneMarker) return {};
  char name[kFormatBytes] = {};
  QorSys::filreastrnul(file, name, kFormatBytes);
  return name;
}

// A save writes the contone file under a temporary name beside the job file
// and moves it onto the name rule's file after the job file is in place. A
// save stopped between the two leaves the job file naming a contone file
// that is still under its temporary name, and the name rule's file of an
// earlier save: the move is finished here, so that the job never reads
// another save's contone data. Returns the file to read (the saved one where
// it is, when it cannot be moved), or an empty reference when nothing was
// left to finish.
QorSys::filref FinishStoppedSave(const QorSys::filref& reading, const std::string& name,
                                 const std::string& saved) {
  // Only a temporary of this very name rule, in the folder of the file read.
  if (saved.empty() || saved.find('/') != std::string::npos ||
      !QorSys::IsTemporaryNameFor(saved, name)) {
    return {};
  }
  const QorSys::filref written = InFolderOf(reading, saved);
  if (!Opens(written)) return {};
  const QorSys::filref target = InFolderOf(reading, name);
  return QorSys::filreplace(written, target) == 0 ? target : written;
}

}  // namespace

int filreact(jobstr* job, QorSys::fil* file, bool insert, int lowResolution, int interactive,
             long blockEnd) {
  if (!job) return 1;
  mapfilrea(job, file);
  char format[kFormatBytes] = {};
  QorSys::filreastrnul(file, format, kFormatBytes);  // not used
  filstr* state = job->fileState;
  QorSys::filref stored;
  std::string saved;
  if (state && QorSys::filpos(static_cast<const QorSys::fil*>(file)) < blockEnd) {
    QorSys::filref relative;
    filrearefrelTn(file, state->fileRef, relative, &stored, getReadFileVersion());
    saved = ReadSavedContoneName(file, blockEnd);
  }
  if (!state) {
    mapfiloff(job);
    return 0;
  }
  if (lowResolution != 0) state->ctFlags |= kContoneFlagLowResolution;

  QorSys::filref reading;
  QorSys::filrefnew(&reading, file);
  const std::string name = ContoneName(reading.isEmpty() ? std::string(filnam(job))
                                                         : reading.getNameAsUtf8());
  // The candidates, in order; the first one that opens is the contone file.
  // A save of the file read that was stopped before its contone file took
  // its place comes first: that file is the one this job file needs.
  const QorSys::filref besideJob = InFolderOf(state->fileRef, name);
  QorSys::filref found = FinishStoppedSave(reading, name, saved);
  if (found.isEmpty() && Opens(besideJob)) found = besideJob;
  const std::map<QorSys::filref, QorSys::filref>& replacements = GetImageReplacementMap();
  if (found.isEmpty() && !replacements.empty()) {
    const auto it = replacements.find(besideJob);
    const QorSys::filref replaced =
        it != replacements.end() ? it->second : InFolderOf(replacements.begin()->second, name);
    if (Opens(replaced)) {
      found = replaced;
      gMissingContone.clear();
      gMissingContoneMessage.clear();
    }
  }
  if (found.isEmpty()) {
    const QorSys::filref besideRead = InFolderOf(reading, name);
    if (Opens(besideRead)) found = besideRead;
  }
  if (found.isEmpty()) {
    const QorSys::filref inStoredFolder = InFolderOf(stored, name);
    if (Opens(inStoredFolder)) found = inStoredFolder;
  }
  if (found.isEmpty()) {
    QorSys::filref searched;
    if (SearchPicture(name, searched, stored, QorSys::kFileTypeContone, artque != 0) != 0 &&
        Opens(searched)) {
      found = searched;
    }
  }
  if (found.isEmpty() && interactive != 0) {
    QorSys::fil chosen;
    int type = QorSys::kFileTypeContone;
    if (FileSelector::Instance().BrowseForFile(name, chosen, &type, 1) >= 0) {
      QorSys::filrefnew(&found, &chosen);
      chosen.Close();
    }
  }

  if (found.isEmpty()) {
    state->ctFlags |= kContoneFlagOffLine;
    mapfiloff(job);
    gMissingContone = besideJob.isEmpty() ? InFolderOf(reading, name) : besideJob;
    std::string message = TivaneCore::GetLocalizedUTF8String("CONTONE FILE NOT FOUND");
    // A text without a place for the name (no translation) still names it.
    if (QorSys::ReplaceAllSubstrings(message, "%s", name) == 0) message += ": " + name;
    gMissingContoneMessage = message;
    return 0;
  }
  const bool low = (state->ctFlags & kContoneFlagLowResolution) != 0;
  if (insert) {
    // The found file's tiles go into the job's own contone file, once that
    // can take them; otherwise the inserted maps stay off line.
    if (!state->filmodct() || mapfilins(job, found, lowResolution != 0) != 0) mapfiloff(job);
    return 0;
  }
  if (mapfilope(job, found, low) == 0) {
    state->ctFlags |= kContoneFlagHasFile;
  } else {
    state->ctFlags |= kContoneFlagOffLine;
    mapfiloff(job);
  }
  return 0;
}

bool CTIsMissing() { return !gMissingContone.isEmpty(); }
QorSys::filref MissingCT() { return gMissingContone; }
std::string MissingCTMessage() { return gMissingContoneMessage; }

void ctreaini() {
  gMissingContone.clear();
  gMissingContoneMessage.clear();
}
