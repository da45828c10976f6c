
#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_references_p.h"
#include "kernel/picture/picture_tables_p.h"

#include <kernel/job/file_selector.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/partial_reads.h>
#include <kernel/job/run_mode.h>
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/pdf_pictures.h>
#include <kernel/picture/picture_records_services.h>
#include <kernel/picture/placed_job_files.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_search.h>
#include <kernel/picture/raster_pictures.h>

#include <appcore/color_profile.h>
#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/debug.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

// The kind byte of a picture record.
constexpr int kRecordNoPicture = 0;
constexpr int kRecordEps = 1;
constexpr int kRecordRaster = 2;
constexpr int kRecordJob = 3;
constexpr int kRecordForeign = 4;
constexpr int kRecordPdf = 5;

// The version from which a record of kind 0 ends at its kind byte and a
// reference field follows every other kind.
constexpr int kRecordReferenceVersion = 9;
// Targets older than these store a foreign raster as raster (14) and no PDF
// picture (below 17).
constexpr int kRecordForeignAsRasterVersion = 14;
constexpr int kRecordPdfVersion = 17;
constexpr int kRecordNoProfile = 0xFFFF;

struct PictureRecordReadPass {
  // What each stored reference became; a reference recorded again keeps its
  // last number.
  std::map<QorSys::filref, int> numbers;
  // The folder of the last picture found by searching.
  QorSys::filref lastFound;
  // PDF pictures this pass made (read at page 0, or unread when their file
  // was found nowhere) whose page no record has named yet: the record's
  // page field, read after it, goes to them (picreaClaimPdfPage) rather than
  // to a second picture of the file.
  std::set<int> pdfPagesOpen;
};

PictureRecordReadPass gPictureRecordRead;

bool PictureFileOpens(const QorSys::filref& ref) {
  if (ref.isEmpty()) return false;
  QorSys::fil file;
  return QorSys::filope(&file, nullptr, ref) == 0;
}

// Places the file when it opens (opened once): true when it opened, with
// `*picture` its number, or -1 when it cannot be placed.
bool PlaceWhenItOpens(jobstr* job, const QorSys::filref& ref, int* picture) {
  if (ref.isEmpty()) return false;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) return false;
  *picture = picget(job, &file, false, 0, -1, true);
  file.Close();
  return true;
}

// A reference to `name` beside (or in) `base`; empty when it cannot be made.
QorSys::filref PictureNameIn(const QorSys::filref& base, const std::string& name, int flag) {
  QorSys::filref ref;
  if (base.isEmpty() || name.empty()) return ref;
  QorSys::filrefnew(&ref, base, name.c_str(), flag);
  return ref;
}

// The stored name cleaned of trailing spaces and of "#"; empty when nothing
// had to change.
std::string CleanedPictureName(const std::string& name) {
  std::string cleaned = name;
  const size_t end = cleaned.find_last_not_of(' ');
  cleaned.erase(end == std::string::npos ? 0 : end + 1);
  std::replace(cleaned.begin(), cleaned.end(), '#', '_');
  return cleaned == name ? std::string() : cleaned;
}

// A picture record whose file was found nowhere.
int PictureWithoutFile(jobstr* job, int kind, const QorSys::filref& ref) {
  switch (kind) {
    case kRecordEps:
      return epsRead(job, ref);
    case kRecordRaster: {
      const int index = tffref(job, ref);
      return index < 0 ? index : index + kRasterPictureBase;
    }
    case kRecordForeign: {
      const int index = xforef(job, ref);
      return index < 0 ? index : index + kForeignPictureBase;
    }
    case kRecordPdf: {
      const int index = QorPDF::addPdfFile(job, ref);
      return index < 0 ? index : index + kPdfPictureBase;
    }
    case kRecordJob: {
      const int index = artref(job, ref, 0, 0);
      return index < 0 ? index : index + kJobPictureBase;
    }
    default:
      QorSys::debugstring("Unknown kind of picture paint");
      return -1;
  }
}

// One step of the search: the candidate, placed when it opens; `ref`
// becomes the candidate as `moveAlways` or success asks.
int TryPictureCandidate(jobstr* job, const QorSys::filref& candidate, QorSys::filref& ref,
                        bool moveAlways) {
  int picture = -1;
  if (!PlaceWhenItOpens(job, candidate, &picture)) return -1;
  if (moveAlways || picture >= 0) ref = candidate;
  return picture;
}

// The search of a stored reference, in order: where it was, the user's
// replacements, beside the job file, in the last folder a picture was found
// in, the search of the picture folders, the picture root folder, and the
// user. -1 when it was found nowhere.
int FindStoredPicture(jobstr* job, QorSys::filref& ref, const QorSys::filref& alternative,
                      const std::string& cleaned, bool interactive, bool* asked) {
  const std::string name = ref.getNameAsUtf8();
  const QorSys::filref cleanedRef = cleaned.empty() ? QorSys::filref() : PictureNameIn(ref, cleaned, 1);
  const QorSys::filref cleanedAlternative =
      cleaned.empty() ? QorSys::filref() : PictureNameIn(alternative, cleaned, 1);
  const bool quiet = artque != 0;

  int picture = -1;
  if (!PlaceWhenItOpens(job, ref, &picture) && !alternative.isEmpty()) {
    picture = TryPictureCandidate(job, alternative, ref, true);
    if (picture < 0 && !cleaned.empty()) picture = TryPictureCandidate(job, cleanedAlternative, ref, true);
  }
  if (picture >= 0) return picture;

  const std::map<QorSys::filref, QorSys::filref>& replacements = GetImageReplacementMap();
  QorSys::filref replaced;
  if (const auto it = replacements.find(ref); it != replacements.end()) {
    replaced = it->second;
  } else if (const auto other = replacements.find(alternative); other != replacements.end()) {
    replaced = other->second;
  } else if (!replacements.empty()) {
    replaced = PictureNameIn(replacements.begin()->second, name, 0);
  }
  picture = TryPictureCandidate(job, replaced, ref, false);
  if (picture >= 0) return picture;

  const QorSys::filref& jobFile = ReferenceReadPassBase();
  picture = TryPictureCandidate(job, PictureNameIn(jobFile, name, 1), ref, true);
  if (picture < 0 && !cleaned.empty()) {
    picture = TryPictureCandidate(job, PictureNameIn(jobFile, cleaned, 1), ref, false);
  }
  if (picture >= 0) return picture;

  QorSys::filref& lastFound = gPictureRecordRead.lastFound;
  if (!PictureFolderMappingActive() && !lastFound.isEmpty()) {
    picture = TryPictureCandidate(job, PictureNameIn(lastFound, name, 0), ref, true);
    if (picture < 0 && !cleaned.empty()) {
      picture = TryPictureCandidate(job, PictureNameIn(lastFound, cleaned, 0), ref, false);
    }
    if (picture >= 0) return picture;
  }

  QorSys::filref searched = ref;
  if (SearchPicture(name, searched, alternative, 0, quiet) == 1 &&
      PlaceWhenItOpens(job, searched, &picture)) {
    lastFound = searched;
    ref = searched;
  }
  if (picture < 0 && !cleaned.empty()) {
    searched = cleanedRef;
    if (SearchPicture(cleaned, searched, cleanedAlternative, 0, quiet) == 1 &&
        PlaceWhenItOpens(job, searched, &picture)) {
      lastFound = searched;
      ref = searched;
    }
  }
  if (picture >= 0) return picture;

  const QorSys::filref& root = GetPictureRootFolder();
  if (!root.isEmpty()) {
    for (const std::string* candidateName : {&name, &cleaned}) {
      if (candidateName->empty() || picture >= 0) continue;
      QorSys::filref inRoot = PictureNameIn(root, *candidateName, 1);
      if (!inRoot.isEmpty() && QorSys::filsea(&inRoot, 0, quiet ? 1 : 0) &&
          PlaceWhenItOpens(job, inRoot, &picture)) {
        lastFound = inRoot;
        ref = inRoot;
      }
    }
    if (picture >= 0) return picture;
  }

  if (interactive) {
    QorSys::filref chosen = ref;
    picture = FileSelector::Instance().BrowseForPicture(job, name, chosen);
    if (picture >= 0) {
      if (asked) *asked = true;
      lastFound = chosen;
      ref = chosen;
    }
  }
  return picture;
}

}  // namespace

void picwriini(QorSys::fil* file, int older, int flag, int version) {
  BeginReferenceWritePass(file, older != 0, flag, version);
}

void picwriexi() { EndReferenceWritePass(); }

bool picwri(const jobstr* job, QorSys::fil* file, int picture) {
  if (pictureIsUnknown(picture)) {
    QorSys::FilWrite8(file, kRecordNoPicture);
    return false;
  }
  const bool older = ReferenceWritePassOlder();
  const int version = ReferenceWritePassVersion();
  int kind = kRecordJob;
  if (picture < kRasterPictureBase) {
    kind = kRecordEps;
  } else if (picture < kForeignPictureBase) {
    kind = kRecordRaster;
  } else if (picture < kPdfPictureBase) {
    kind = older && version == kRecordForeignAsRasterVersion ? kRecordRaster : kRecordForeign;
  } else if (picture < kJobPictureBase) {
    if (older && version < kRecordPdfVersion) return false;
    kind = kRecordPdf;
  }
  QorSys::FilWrite8(file, kind);
  const QorSys::filref* ref = picfilref(job, picture);
  return picwriref(file, ref ? *ref : QorSys::filref(), older, version);
}

void picreaini(QorSys::fil* file, int version, const ReadOptions& options) {
  picreaini();
  BeginReferenceReadPass(file, version);
  if (options.keepMissingPictures == 0) ClearMissingPictures();
}

void picreaini() {
  gPictureRecordRead = {};
  SetXMPExternalPictures({});
}

void picreaexi() {
  gPictureRecordRead = {};
  EndReferenceReadPass();
  SetXMPExternalPictures({});
}

int picreaget(const QorSys::filref& ref) {
  const auto found = gPictureRecordRead.numbers.find(ref);
  return found == gPictureRecordRead.numbers.end() ? -1 : found->second;
}

void picreaset(const QorSys::filref& ref, int picture) {
  gPictureRecordRead.numbers[ref] = picture;
}

int picRead(jobstr* job, QorSys::fil* file, bool* asked) {
  return picRead(job, file, artque == 0, asked);
}

int picRead(jobstr* job, QorSys::fil* file, bool interactive, bool* asked) {
  if (asked) *asked = false;
  const int kind = QorSys::FilRead8(file);
  int version = ReferenceReadPassVersion();
  if (version < 0) version = getWriteFileVersion();
  if (kind == kRecordNoPicture) return kNoPicture;

  QorSys::filref ref;
  QorSys::filref alternative;
  if (version >= kRecordReferenceVersion) {
    picReadRef(file, ref, &alternative);
  } else {
    SkipOldPictureLocation(file);
  }
  if (kind < kRecordEps || kind > kRecordPdf) {
    QorSys::debugstring("Unknown kind of picture paint");
    return kPictureRecordUnreadable;
  }
  if (!job) return kNoPicture;

  const std::string cleaned = CleanedPictureName(ref.getNameAsUtf8());
  // An empty reference (files before version 9) names no file: records of
  // different kinds must not share the number the first one became.
  if (const int known = ref.isEmpty() ? -1 : picreaget(ref); known >= 0) return known;
  if (!cleaned.empty()) {
    const int known = picreaget(PictureNameIn(ref, cleaned, 1));
    if (known >= 0) return known;
  }

  const QorSys::filref stored = ref;
  const PictureList* pdfs = PictureTableOf(job, PictureKind::kPdf);
  const int pdfsBefore = pdfs ? static_cast<int>(pdfs->records.size()) : 0;
  int picture = FindStoredPicture(job, ref, alternative, cleaned, interactive, asked);
  if (picture >= 0 && gMakeImageNamesSMBCompatible != 0) {
    picture = picMakeNameSMBCompatible(job, picture, ref);
  }
  if (picture < 0) {
    if (interactive) AddMissingPicture(stored);
    picture = PictureWithoutFile(job, kind, stored);
  }
  if (!stored.isEmpty()) picreaset(stored, picture);
  if (picture >= 0 && picispdf(picture) && picture - kPdfPictureBase >= pdfsBefore) {
    gPictureRecordRead.pdfPagesOpen.insert(picture);
  }
  return picture;
}

int picreaClaimPdfPage(jobstr* job, int picture, int page) {
  if (gPictureRecordRead.pdfPagesOpen.erase(picture) == 0) return -1;
  auto* record = dynamic_cast<QorPDF::pdftyp*>(picGetRecord(job, picture));
  if (!record) return -1;
  page = std::max(page, 0);
  if (record->pageWanted == page || record->pageRequested == page) return picture;
  record->pageWanted = page;
  record->pageRequested = page;
  // A file found nowhere keeps the page for when it is found (and for the
  // next save); a file found is read again at that page.
  if (PictureFileOpens(record->fileRef)) QorPDF::pdfRefetch(job, picture - kPdfPictureBase);
  return picture;
}

void picwricolsyn(const jobstr*, QorSys::fil* file) { QorSys::FilWrite16(file, kRecordNoProfile); }

void picreacolsyn(jobstr* job, QorSys::fil* file, int) {
  const int index = QorSys::FilRead16(file);
  // A job without a profile set has no profile to compare with.
  if (index == kRecordNoProfile || !job || !job->colorProfiles || artque == 0) return;
  if (job->colorProfiles->GetProfileWithFileIndex(index) != nullptr) {
    QorGen::ShowInfoMessage(
        TivaneCore::GetLocalizedUni16String("CM/NOT ALL PICTURES IN WORKING SPACE PROFILE"), 4, 1);
  }
}

void picPreviewWrite(const jobstr* job, QorSys::fil* file, int picture) {
  // The unknown picture, and a picture without one, store the empty preview.
  filWriteThumbnail(file, pictureIsUnknown(picture) ? nullptr : picPreview(job, picture));
}

bool picPreviewRead(jobstr* job, QorSys::fil* file, int picture, bool discard) {
  const long at = QorSys::filpos(static_cast<const QorSys::fil*>(file));
  const int32_t rows = QorSys::FilRead32(file);
  const int32_t columns = QorSys::FilRead32(file);
  if (rows < 0 || columns < 0) return false;
  // A count of 0 is no preview; writers before the stored previews wrote
  // rows or columns 0 with nothing after them.
  if (rows == 0 || columns == 0) return true;
  // Three bytes a pixel, within what may be read; the count is checked
  // against the bytes left before it is multiplied out, since rows x columns
  // x 3 can pass 64 bits. A preview that does not fit is not understood
  // (the thumbnail reader would report the file damaged).
  const long eof = QorSys::filgeteof(file);
  const long limit = QorSys::filreadlimit(file);
  const int64_t room = int64_t{limit < eof ? limit : eof} - (at + 8);
  if (room < 0 || rows > room / 3 / columns) return false;
  QorSys::filpos(file, at);
  QorSys::drapix* preview = filReadThumbnail(file);
  if (!preview) return true;
  if (discard) {
    QorSys::drapixdea(preview);
  } else {
    picPreviewSet(job, preview, picture);
  }
  return true;
}
