/*
 * Recognises the type of a picture file from its first bytes and places files in a job as numbered
 * picture records. Both the type query and picget ask the foreign raster formats first and only
 * then judge the head; picget passes the file to the reader of the matching kind and adds that
 * kind's base to the index it gets back. The other functions build on this: they place another
 * page, copy a picture between jobs, find one already placed, or describe a number by its range.
 * The last one replaces an object's picture paint with a centred one.
 */
#include <kernel/paint/paint_pictures_services.h>
#include <kernel/picture/picture_records_services.h>
#include <kernel/picture/picture_types.h>

#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/job/file_state.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/pdf_pictures.h>
#include <kernel/picture/placed_job_files.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/raster_formats_services.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/object.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

namespace {

// The first bytes of a file; a byte the file does not have is -1 and
// matches nothing.
using PictureTypeHead = std::array<int, 4>;

// Four characters without a closing zero, so they are compared by count in
// PictureTypeHeadIsJobMagic and cannot be passed to PictureTypeHeadIs.
constexpr uint8_t kPictureTypeJobMagic[4] = {'Q', 'o', 'r', 'W'};

// Leaves the file at its start with its error cleared, so a short or unreadable file does not
// disturb the readers that follow. A file of two bytes gives those two and then -1, -1.
PictureTypeHead ReadPictureTypeHead(QorSys::fil* file) {
  PictureTypeHead head = {-1, -1, -1, -1};
  QorSys::filpos(file, 0);
  uint8_t bytes[4] = {};
  const long size = QorSys::filgeteof(file);
  // A negative size counts as an empty file, and the read never asks for more bytes than there
  // are.
  const long count = size < 0 ? 0 : (size < 4 ? size : 4);
  if (count > 0 && QorSys::filrea(file, bytes, count) == 0) {
    for (long i = 0; i < count; ++i) head[static_cast<size_t>(i)] = bytes[i];
  }
  QorSys::ClearFileError(file);
  QorSys::filpos(file, 0);
  return head;
}

// The text may have at most four characters, the size of the head. The cast matters for bytes
// above 127, which a signed char would turn negative and so never match.
bool PictureTypeHeadIs(const PictureTypeHead& head, const char* text) {
  for (size_t i = 0; text[i] != '\0'; ++i) {
    if (head[i] != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

bool PictureTypeHeadIsJobMagic(const PictureTypeHead& head) {
  for (size_t i = 0; i < 4; ++i) {
    if (head[i] != kPictureTypeJobMagic[i]) return false;
  }
  return true;
}

// Besides the plain "%!" this accepts 0xC5 0xD0, the start of an EPS file with a binary header in
// front of the PostScript.
bool PictureTypeHeadIsPostscript(const PictureTypeHead& head) {
  return PictureTypeHeadIs(head, "%!") || (head[0] == 0xC5 && head[1] == 0xD0);
}

// The PostScript family: DCS, Photoshop EPS or plain EPS.
TivanePictureType PostscriptPictureType(QorSys::fil* file) {
  const QorSys::FileSpec location = file->GetFileSpec();
  if (fileIsDCS(location) != 0) return kPictureTypeDcs;
  if (fileIsPhotoshopEPS(location) != 0) return kPictureTypePhotoshopEps;
  return kPictureTypeEps;
}

// Filled by GetPictureType for references and emptied only by ResetPictureTypeCache.
std::map<QorSys::filref, TivanePictureType>& PictureTypeCache() {
  static std::map<QorSys::filref, TivanePictureType> cache;
  return cache;
}

void ShowPictureTypeMessage(const char* key, int severity) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), severity, 1);
}

// The last record of the kind's table that places the file, as a picture
// number, or -1.
int FindPictureInTable(const jobstr* job, PictureKind kind, const QorSys::filref& ref) {
  const PictureList* table = job ? PictureTableOf(job, kind) : nullptr;
  const int index = table ? FindPictureRecordByRef(*table, ref) : -1;
  // The base may be added only to a real index; added to -1 it would give the last number of the
  // kind before.
  return index < 0 ? -1 : PictureBaseOf(kind) + index;
}

}  // namespace

// A foreign format that recognises the file wins over the head, even where the first bytes would
// also fit a type below. A file that is null or not open is unknown.
TivanePictureType GetPictureType(QorSys::fil* file) {
  if (!file || !file->IsOpen()) return kPictureTypeUnknown;
  const PictureTypeHead head = ReadPictureTypeHead(file);
  // No job is at hand here, so null is passed. The file is rewound on both paths, since the
  // recognition may have moved the position.
  if (formatget(nullptr, file) > 0) {
    QorSys::filpos(file, 0);
    return kPictureTypeForeignRaster;
  }
  QorSys::filpos(file, 0);
  switch (head[0]) {
    // "%!" leads to the PostScript family and "%PD" to PDF; the fourth byte is not looked at.
    case '%':
      if (head[1] == '!') return PostscriptPictureType(file);
      return head[1] == 'P' && head[2] == 'D' ? kPictureTypePdf : kPictureTypeUnknown;
    case 0xC5:
      return head[1] == 0xD0 ? PostscriptPictureType(file) : kPictureTypeUnknown;
    case '8':
      return PictureTypeHeadIs(head, "8BPS") ? kPictureTypePsd : kPictureTypeUnknown;
    case 'H':
      return head[1] == '1' ? kPictureTypeLp : kPictureTypeUnknown;
    // "II" and "MM" are the two byte orders of TIFF, while "I1" is the contone format.
    case 'I':
      if (head[1] == 'I') return kPictureTypeTiff;
      return head[1] == '1' ? kPictureTypeContone : kPictureTypeUnknown;
    case 'M':
      return head[1] == 'M' ? kPictureTypeTiff : kPictureTypeUnknown;
    // 0xFF 0xD8 is the marker that opens each JPEG file.
    case 0xFF:
      return head[1] == 0xD8 ? kPictureTypeJpeg : kPictureTypeUnknown;
    case 'd':
      return PictureTypeHeadIs(head, "den") ? kPictureTypeTivane : kPictureTypeUnknown;
    default:
      return PictureTypeHeadIsJobMagic(head) ? kPictureTypeTivane : kPictureTypeUnknown;
  }
}

// Opens a file at most once per reference. A file that cannot be opened is remembered as unknown
// too, so one that appears or changes later keeps its old answer until ResetPictureTypeCache is
// called.
TivanePictureType GetPictureType(const QorSys::filref& ref) {
  auto& cache = PictureTypeCache();
  const auto found = cache.find(ref);
  if (found != cache.end()) return found->second;
  TivanePictureType type = kPictureTypeUnknown;
  QorSys::fil file;
  if (!ref.isEmpty() && QorSys::filope(&file, nullptr, ref) == 0) {
    type = GetPictureType(&file);
    file.Close();
  }
  cache.emplace(ref, type);
  return type;
}

void ResetPictureTypeCache() { PictureTypeCache().clear(); }

// Has to list the same types that PostscriptPictureType can return.
bool pictureTypeIsPostscript(TivanePictureType type) {
  return type == kPictureTypeEps || type == kPictureTypeDcs || type == kPictureTypePhotoshopEps;
}

bool pictureTypeIsMappable(TivanePictureType type) {
  return type == kPictureTypeTiff || type == kPictureTypePsd || type == kPictureTypeDcs ||
         type == kPictureTypeContone || type == kPictureTypePhotoshopEps ||
         type == kPictureTypeJpeg;
}

bool pictureTypeIsVectorizable(TivanePictureType type) {
  return type == kPictureTypeTiff || type == kPictureTypeJpeg;
}

bool pictureTypeHasClippingPath(TivanePictureType type) {
  return type == kPictureTypeEps || type == kPictureTypeTiff || type == kPictureTypePsd ||
         type == kPictureTypeDcs || type == kPictureTypePhotoshopEps || type == kPictureTypeJpeg;
}

bool pictureTypeIsNewImageFormat(TivanePictureType type) {
  return type == kPictureTypePsd || type == kPictureTypeDcs || type == kPictureTypeContone ||
         type == kPictureTypePhotoshopEps;
}

// Types without a case, the unknown one among them, get the general "application/image".
const char* PictureTypeMimeLabel(TivanePictureType type) {
  switch (type) {
    case kPictureTypeEps: return "application/eps";
    case kPictureTypeTiff: return "application/tiff";
    case kPictureTypeForeignRaster: return "application/xfo";
    case kPictureTypePdf: return "application/pdf";
    case kPictureTypePsd: return "application/psd";
    case kPictureTypeDcs: return "application/dcs";
    case kPictureTypeContone: return "application/ct";
    case kPictureTypePhotoshopEps: return "application/Photoshop eps";
    case kPictureTypeLp: return "application/lp";
    case kPictureTypeJpeg: return "application/jpeg";
    case kPictureTypeTivane: return "application/Tivane file";
    default: return "application/image";
  }
}

// Returns the picture number, or a negative value on failure. Some readers' negative results are
// passed on as they are, so callers should test for below zero rather than for -1.
int picget(jobstr* job, QorSys::fil* file, bool forceNew, int page, int profileIndex,
           bool errorsAreErrors) {
  if (!job || !file || !file->IsOpen()) return -1;
  QorSys::filref ref;
  QorSys::filrefnew(&ref, file);
  // The job's own file is refused before any reader sees it. A job without a file reference cannot
  // match and skips the test.
  if (const QorSys::filref* own = filrefroo(job); own && !own->isEmpty() && *own == ref) {
    ShowPictureTypeMessage("CANNOT PLACE AN TIVANE PICTURE IN ITSELF", 4);
    return -1;
  }
  const QorGen::MessageBlockDelimiter block(15);
  // Read before the foreign formats are tried, so the later decisions do not depend on where those
  // leave the file.
  const PictureTypeHead head = ReadPictureTypeHead(file);

  if (formatget(job, file) > 0) {
    QorSys::filpos(file, 0);
    // Once a foreign format has claimed the file, a failure to read it is final and no other
    // reader is tried.
    const int index = xfoget(job, file);
    return index < 0 ? -1 : index + kForeignPictureBase;
  }
  QorSys::filpos(file, 0);

  // At most one of the three is set, and none for a file that is not PostScript. They decide
  // whether the raster reader gets the first try and whether epsget may follow.
  bool dcs = false;
  bool photoshopEps = false;
  bool eps = false;
  if (PictureTypeHeadIsPostscript(head)) {
    const QorSys::FileSpec location = file->GetFileSpec();
    if (fileIsDCS(location) > 0) {
      dcs = true;
    } else if (fileIsPhotoshopEPS(location) != 0) {
      photoshopEps = true;
    } else {
      eps = true;
    }
    QorSys::filpos(file, 0);
  }

  const bool raster = PictureTypeHeadIs(head, "II") || PictureTypeHeadIs(head, "MM") ||
                      (head[0] == 0xFF && head[1] == 0xD8) || PictureTypeHeadIs(head, "8BPS") ||
                      PictureTypeHeadIs(head, "I1");
  // DCS and Photoshop EPS files go to the raster reader first, as they may hold pixels it can use;
  // a plain EPS goes straight to epsget.
  if (raster || dcs || photoshopEps) {
    const int index = tffget(job, file, forceNew, profileIndex);
    if (index >= 0) {
      // The inks depend on the channel count and colour kind of the new record, so both are asked
      // for once it exists and while the index is still without its base.
      int channels = 0;
      tffChannelCount(job, index, &channels);
      int kind = -1;
      tffcol(job, index, &kind);
      GiveRasterPictureInks(job, kind, channels);
      return index + kRasterPictureBase;
    }
    // A true raster file has no second reader, so its failure is returned. The two EPS variants go
    // on to epsget, which needs the error cleared and the file back at its start.
    if (!dcs && !photoshopEps) return index;
    QorSys::ClearFileError(file);
    QorSys::filpos(file, 0);
  }
  // No base is added, because EPS pictures hold the lowest range, starting at 0.
  if (eps || dcs || photoshopEps) return epsget(job, file);
  if (PictureTypeHeadIs(head, "de") || PictureTypeHeadIsJobMagic(head)) {
    const int index = artget(job, file);
    return index < 0 ? index : index + kJobPictureBase;
  }
  if (PictureTypeHeadIs(head, "%PD")) {
    const int index = QorPDF::pdfget(job, file, page);
    return index < 0 ? index : index + kPdfPictureBase;
  }
  // The flag changes only the severity of the message; the result is -1 either way.
  ShowPictureTypeMessage("THIS PICTURE TYPE IS NOT SUPPORTED", errorsAreErrors ? 4 : 1);
  return -1;
}

// Tries the file first and falls back to the reference alone, also when the file opens but cannot
// be placed. The fallback asks for a known EPS, then a known PDF, and last artref, the only step
// that uses height and width.
int picget(jobstr* job, const QorSys::filref& ref, int height, int width, int page) {
  if (!job) return -1;
  int picture = -1;
  QorSys::fil file;
  if (!ref.isEmpty() && QorSys::filope(&file, nullptr, ref) == 0) {
    picture = picget(job, &file, false, page, -1, true);
    file.Close();
  }
  if (picture >= 0) return picture;
  picture = epsFind(job, ref);
  if (picture >= 0) return picture;
  picture = QorPDF::pdfFind(job, ref);
  if (picture >= 0) return picture + kPdfPictureBase;
  picture = artref(job, ref, height, width);
  return picture < 0 ? picture : picture + kJobPictureBase;
}

// A number that is unknown or not a PDF comes back unchanged, so callers need not check the kind
// first.
int picGetDifferentPage(jobstr* job, int picture, int page) {
  if (!job || pictureIsUnknown(picture) || !picispdf(picture)) return picture;
  // A PDF the job file being read has just placed takes its paint's page.
  if (const int claimed = picreaClaimPdfPage(job, picture, page); claimed >= 0) return claimed;
  const QorSys::filref* ref = picfilref(job, picture);
  if (!ref || ref->isEmpty()) return picture;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, *ref) != 0) {
    // A file found nowhere: the page gets a record of its own all the same,
    // so that the next save keeps it.
    if (pictureGetPage(job, picture) == std::max(page, 0)) return picture;
    const int index = QorPDF::addPdfFile(job, QorSys::filref(*ref), page);
    // When no record can be added the old number is returned, so the paint keeps the picture it
    // had.
    return index < 0 ? picture : index + kPdfPictureBase;
  }
  // Here the result is picget's own, so unlike on the paths above a file that opens but cannot be
  // placed gives a negative number.
  const int placed = picget(job, &file, false, page, -1, true);
  file.Close();
  return placed;
}

// Places the source picture's file anew in the destination, since a number means something only
// within its own job. An unknown number gives -1, and a missing reference or a file that cannot be
// opened gives -2.
int pictopic(jobstr* destination, const jobstr* source, int picture) {
  if (pictureIsUnknown(picture)) return -1;
  const QorSys::filref* ref = picfilref(source, picture);
  QorSys::fil file;
  if (!ref || ref->isEmpty() || QorSys::filope(&file, nullptr, *ref) != 0) return -2;
  const int placed = picget(destination, &file, false, 0, -1, true);
  file.Close();
  return placed;
}

// The kinds are asked in a fixed order and the first hit wins, so a file placed both as EPS and as
// PDF is reported as the EPS. tffFind gives a bare index that needs its base, while
// FindPictureInTable has already added it.
int picFind(const jobstr* job, const QorSys::filref& ref) {
  if (!job || ref.isEmpty()) return -1;
  const int eps = epsFind(job, ref);
  if (eps >= 0) return eps;
  const int raster = tffFind(job, ref);
  if (raster >= 0) return raster + kRasterPictureBase;
  for (const PictureKind kind : {PictureKind::kForeign, PictureKind::kPdf, PictureKind::kJob}) {
    const int found = FindPictureInTable(job, kind, ref);
    if (found >= 0) return found;
  }
  return -1;
}

// Relies on the bases rising in the order EPS, raster, foreign, PDF, job: each test only checks
// the upper end of its range.
void picgetinfo(const jobstr* job, int picture, std::string& text) {
  text.clear();
  if (picture < 0) return;
  if (picture < kRasterPictureBase) {
    text = "EPS";
  } else if (picture < kForeignPictureBase) {
    // The raster table holds several formats, but only JPEG is told apart; the rest are shown as
    // TIFF.
    text = picisjpeg(job, picture) ? "JPEG" : "TIFF";
  } else if (picture < kPdfPictureBase) {
    text = xfotypnam(xfoformat(job, picture - kForeignPictureBase));
  } else if (picture < kJobPictureBase) {
    text = "PDF";
  } else {
    text = "Tivane";
  }
}

std::string GetPictureTypeString(const jobstr* job, int picture, int paintKind) {
  if (picture < 0) return {};
  // This paint kind is described by how the picture is mapped, not by its file format. A negative
  // number has already given an empty string.
  if (paintKind == 7) {
    return TivaneCore::GetLocalizedUTF8String(mapisint(job, picture) ? "PICTURE/INTERNAL CONTONE"
                                                                      : "PICTURE/MAPPED");
  }
  std::string text;
  picgetinfo(job, picture, text);
  return text;
}

// Returns 0 without painting when the job or object is null or, for an object whose paint is
// already a placed picture, when the rotation is not 0 to 3.
int centerPicture(jobstr* job, QorDB::Object* object, int picture, int box, int rotation,
                  bool separationFlag) {
  if (!job || !object) return 0;
  const paityp* old = paipoi(job, object->getPaint());
  // Without a placed picture to take settings from, or without a creator to give the
  // transformation, a new paint is made and the rotation is not used.
  if (!old || old->fla != kPaintPlaced || !object->getObjectCreator()) {
    return painewpic(job, object, picture, box, 4, 0, separationFlag);
  }
  int t1 = 0;
  int t2 = 0;
  double m[4] = {1.0, 0.0, 0.0, 1.0};
  object->getCreatorTransformation(t1, t2, m);
  double a = m[0];
  double b = m[1];
  const double c = m[2];
  double d = m[3];
  // A negative determinant means that the object is mirrored. Negating b and d turns its sign
  // round, so the picture is not mirrored along: {1, 0, 0, -1} becomes the identity.
  if (a * d - b * c < 0) {
    b = -b;
    d = -d;
  }
  double p = 0;
  double q = 0;
  double r = 0;
  double s = 0;
  // Each step is a quarter turn of the two axes (p, q) and (r, s). From the identity, rotation 1
  // gives (0, -1) and (1, 0), and rotation 2 gives (-1, 0) and (0, -1).
  switch (rotation) {
    case 0: p = a; q = c; r = b; s = d; break;
    case 1: p = c; q = -a; r = d; s = -b; break;
    case 2: p = -a; q = -c; r = -b; s = -d; break;
    case 3: p = -c; q = a; r = -d; s = b; break;
    default: return 0;
  }
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  const int kind = picboxdefault(job, picture, box, 1.0, &top, &bottom, &left, &right);
  int ov = 0;
  int oh = 0;
  picorigin(job, picture, &ov, &oh);
  // The way from the centre of the box to the picture's origin, turned below into the object's
  // axes. A box of 200 by 100 with origin 0, 0 gives -100 and -50; rotation 1 of the identity
  // makes that a move of -50 and 100.
  const int dv = ov - (top + bottom) / 2;
  const int dh = oh - (left + right) / 2;
  const int moveV = QorSys::iround(dv * p + dh * r);
  const int moveH = QorSys::iround(dv * q + dh * s);
  // Three points carry position and axes as integers: the origin, then the origin plus 10000 units
  // along each axis. With t1, t2 at 500, 400, a move of -100, -50 and no rotation, they are (400,
  // 350), (10400, 350) and (400, 10350).
  const int frame[6] = {t1 + moveV,
                        t2 + moveH,
                        t1 + moveV + QorSys::iround(10000 * p),
                        t2 + moveH + QorSys::iround(10000 * q),
                        t1 + moveV + QorSys::iround(10000 * r),
                        t2 + moveH + QorSys::iround(10000 * s)};
  // The old paint's separation is kept; only when it is 0 and the flag is set is one derived from
  // the new picture.
  int separation = old->reg;
  if (separation == 0 && separationFlag) {
    separation = paintGetSeparationForPlacedPicture(job, picture, separationFlag);
  }
  uint16_t screen = old->scr;
  // The old screen is kept when the picture stays the same, and also for a new picture of any
  // other sort than these two.
  if (picture != old->ref && (picisart(picture) || picIsVordoEps(job, picture))) screen = 0xFFFE;
  return painewepsfpar(job, 0, static_cast<uint16_t>(picture), old->par2, colsep(job, 0), frame,
                       static_cast<uint16_t>(separation), old->opa, old->blendmode, old->maskref,
                       screen, kind);
}
