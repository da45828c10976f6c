#include <kernel/picture/picture_queries.h>

#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/separation/separation_list.h>

#include <appcore/file_info.h>
#include <objectdb/units.h>
#include <syslib/text.h>

namespace {

// The record, its kind's branches and its index, for a number that has a
// record; `record` is null for the unknown number and for an index outside
// its table, which then answer the neutral values.
struct Target {
  // Test the target before using the other members: without a record, branches stays null and kind
  // keeps its kEps default, which then says nothing about the picture.
  const picturetyp* record = nullptr;
  const PictureBranches* branches = nullptr;
  int index = 0;
  PictureKind kind = PictureKind::kEps;
  explicit operator bool() const { return record != nullptr; }
};

// The record is looked up before the kind, because PictureKindOf names a kind for any number, even
// one that has no record. For foreign picture 30005 the base 30000 is taken off and the branches
// receive index 5.
Target Find(const jobstr* job, int picture) {
  Target target;
  target.record = picGetRecord(job, picture);
  if (!target.record) return target;
  target.kind = PictureKindOf(picture);
  target.branches = &PictureBranchesOf(target.kind);
  target.index = picture - PictureBaseOf(target.kind);
  return target;
}

// Shared by all drawings of pictures without a record; null until picini has allocated it.
QorSys::drapix* gGreyPixel = nullptr;
QorSys::FileSpec gColorManagementFolder;

}  // namespace

void picsiz(const jobstr* job, int picture, double scale, int* height, int* width) {
  *height = 0;
  *width = 0;
  if (const Target t = Find(job, picture)) t.branches->Size(job, t.index, scale, height, width);
}

void picsiz(const jobstr* job, int picture, int box, double scale, int* height, int* width) {
  *height = 0;
  *width = 0;
  if (const Target t = Find(job, picture)) {
    t.branches->BoxSize(job, t.index, box, scale, height, width);
  }
}

// Returns the box whose size was delivered, which may differ from the one asked for. A height of
// -1 marks a box the picture lacks, and the next candidate then comes from PageBoxFallback. When
// the chain ends without a size, the plain picture size is used and 0 returned. Without a record
// the requested box comes back with a size of 0 by 0.
int picsizdefault(const jobstr* job, int picture, int box, double scale, int* height, int* width) {
  *height = 0;
  *width = 0;
  if (!Find(job, picture)) return box;
  int kind = box;
  for (;;) {
    picsiz(job, picture, kind, scale, height, width);
    if (*height != -1) return kind;
    // Box 0 ends the chain, and a value outside the known kinds is never handed to
    // PageBoxFallback.
    if (kind == 0 || kind < 0 || kind >= kPageBoxKindCount) break;
    kind = PageBoxFallback(kind);
  }
  picsiz(job, picture, scale, height, width);
  return 0;
}

void picbox(const jobstr* job, int picture, double scale, int* top, int* bottom, int* left,
            int* right) {
  *top = *bottom = *left = *right = 0;
  if (const Target t = Find(job, picture)) {
    t.branches->Box(job, t.index, scale, top, bottom, left, right);
  }
}

void picbox(const jobstr* job, int picture, int box, double scale, int* top, int* bottom, int* left,
            int* right) {
  *top = *bottom = *left = *right = 0;
  if (const Target t = Find(job, picture)) {
    t.branches->PageBox(job, t.index, box, scale, top, bottom, left, right);
  }
}

// Follows the same fallback chain as picsizdefault, but delivers edges instead of a size.
int picboxdefault(const jobstr* job, int picture, int box, double scale, int* top, int* bottom,
                  int* left, int* right) {
  *top = *bottom = *left = *right = 0;
  if (!Find(job, picture)) return box;
  int kind = box;
  for (;;) {
    picbox(job, picture, kind, scale, top, bottom, left, right);
    if (*top != -1) return kind;
    // A box counts as absent only when all four edges are -1, as a single -1 can be a real
    // coordinate: top -1 with bottom 500 is returned as it stands.
    const bool absent = *bottom == -1 && *left == -1 && *right == -1;
    if (!absent) return kind;
    if (kind == 0 || kind < 0 || kind >= kPageBoxKindCount) break;
    kind = PageBoxFallback(kind);
  }
  // No box was found, so one is built from the plain size with its corner at the origin: height
  // 800 and width 600 give top 0, bottom 800, left 0, right 600.
  int height = 0;
  int width = 0;
  picsiz(job, picture, scale, &height, &width);
  *top = 0;
  *bottom = height;
  *left = 0;
  *right = width;
  return 0;
}

void getPictureBoundingBoxForJDF(const jobstr* job, int /*unused*/, int picture, double scale,
                                 int* top, int* bottom, int* left, int* right) {
  // Placed job files report page box 4 or its fallback; the other kinds report their plain box.
  if (picisart(picture)) {
    picboxdefault(job, picture, 4, scale, top, bottom, left, right);
    return;
  }
  picbox(job, picture, scale, top, bottom, left, right);
}

void picorigin(const jobstr* job, int picture, int* v, int* h) {
  *v = 0;
  *h = 0;
  const Target t = Find(job, picture);
  if (!t) return;
  if (t.kind == PictureKind::kJob) {
    int bottom = 0;
    int right = 0;
    // For a placed job file the origin is the top and left edge of the box that picboxdefault
    // settles on, at scale 1; the bottom and right edges are dropped.
    picboxdefault(job, picture, 4, 1.0, v, &bottom, h, &right);
    return;
  }
  t.branches->Origin(job, t.index, v, h);
}

void picGetOriginalOrigin(const jobstr* job, int picture, int* v, int* h) {
  const picturetyp* record = picGetRecord(job, picture);
  *v = record ? record->originalOriginV : 0;
  *h = record ? record->originalOriginH : 0;
}

// Without a record the result is 0 / 0, so check the denominator before dividing by it.
void picres(const jobstr* job, int picture, int* numerator, int* denominator) {
  *numerator = 0;
  *denominator = 0;
  if (const Target t = Find(job, picture)) {
    t.branches->Resolution(job, t.index, numerator, denominator);
  }
}

int picsepuse(const jobstr* job, int picture, int separation) {
  const Target t = Find(job, picture);
  return t ? t.branches->SeparationUse(job, t.index, separation) : 0;
}

int picrepbox = 0;

// Says only that the picture has a record. Ask picHasSeparatedPreview whether its kind really
// holds a separated preview.
int pichasseppix(const jobstr* job, int picture) { return Find(job, picture) ? 1 : 0; }

bool picHasSeparatedPreview(const jobstr* job, int picture) {
  const Target t = Find(job, picture);
  if (!t) return false;
  // An EPS picture without the kDrevRip flag is answered here, and its branch is not consulted.
  if (t.kind == PictureKind::kEps && !picIsVordoEps(job, picture)) return false;
  return t.branches->HasSeparatedPreview(job, t.index);
}

const NestedParameters* picGetNestedParameters(const jobstr* job, int picture) {
  const Target t = Find(job, picture);
  return t ? t.branches->GetNestedParameters(job, t.index) : nullptr;
}

const Xml::Element* picGetJobTicket(const jobstr* job, int picture) {
  const Target t = Find(job, picture);
  return t ? t.branches->GetJobTicket(job, t.index) : nullptr;
}

int picGetRotationType(const jobstr* job, int picture) {
  const Target t = Find(job, picture);
  return t ? t.branches->RotationType(job, t.index) : 0;
}

// The kind is returned and also stored in colour, which may be null. -1000 stands for a picture
// without a record.
int piccol(const jobstr* job, int picture, int* colour) {
  const Target t = Find(job, picture);
  const int kind = t ? t.branches->ColorKind(job, t.index) : -1000;
  if (colour) *colour = kind;
  return kind;
}

int picCompression(const jobstr* job, int picture) {
  const Target t = Find(job, picture);
  return t ? t.branches->Compression(job, t.index) : -1;
}

int picCreator(const jobstr* job, int picture) {
  const Target t = Find(job, picture);
  return t ? t.branches->Creator(job, t.index) : 0;
}

int picGetCurrentBox(const jobstr* job, int picture, int* box) {
  const Target t = Find(job, picture);
  const int current = t ? t.branches->CurrentBox(job, t.index) : 0;
  if (box) *box = current;
  return current;
}

int pictureGetPage(const jobstr* job, int picture) {
  if (picture < 0) return 0;
  const picturetyp* record = picGetRecord(job, picture);
  return record ? record->pageWanted : 0;
}

std::string picnam(const jobstr* job, int picture) {
  const picturetyp* record = picGetRecord(job, picture);
  return record ? record->fileRef.getNameAsUtf8() : std::string();
}

// The pointer leads into the record itself, so it must not be used after the record is gone.
const QorSys::filref* picfilref(const jobstr* job, int picture) {
  const picturetyp* record = picGetRecord(job, picture);
  return record ? &record->fileRef : nullptr;
}

bool picfound(const jobstr* job, int picture) {
  // The query takes a const job yet caches its answer in the record, hence the cast. In
  // fileExists, -1 means not asked yet, 0 missing and 1 present.
  picturetyp* record = const_cast<picturetyp*>(picGetRecord(job, picture));
  if (!record) return false;
  // Asked once per record: the answer is kept for the record's life.
  if (record->fileExists == -1) record->fileExists = QorSys::filexist(record->fileRef) ? 1 : 0;
  return record->fileExists == 1;
}

QorSys::drapix* picPreview(const jobstr* job, int picture) {
  const picturetyp* record = picGetRecord(job, picture);
  return record ? record->reducedPreview : nullptr;
}

// The caller gives the preview away in either case: without a record it is freed here at once, so
// it must not be touched after the call.
void picPreviewSet(jobstr* job, QorSys::drapix* preview, int picture) {
  const Target t = Find(job, picture);
  if (!t) {
    QorSys::drapixdea(preview);
    return;
  }
  t.branches->PreviewSet(job, t.index, preview);
}

void picsetdefaultcolor(jobstr* job, int picture, uint8_t red, uint8_t green, uint8_t blue) {
  if (picturetyp* record = picGetRecord(job, picture)) record->setdefaultcolor(red, green, blue);
}

void picgetdefaultcolor(const jobstr* job, int picture, uint8_t* red, uint8_t* green,
                        uint8_t* blue) {
  if (const picturetyp* record = picGetRecord(job, picture)) {
    record->getdefaultcolor(red, green, blue);
    return;
  }
  *red = *green = *blue = 255;
}

bool picSetSizeIfNotFound(jobstr* job, int picture, int height, int width) {
  const Target t = Find(job, picture);
  // A picture whose file was found keeps its own size. The test uses the answer cached by
  // picfound, so a file that disappears after the first query still counts as found.
  if (!t || picfound(job, picture)) return false;
  return t.branches->SetSizeIfNotFound(job, t.index, height, width);
}

void picuseset(jobstr* job, int picture) {
  if (const Target t = Find(job, picture)) t.branches->UseSet(job, t.index);
}

void picRefetch(jobstr* job, int picture) {
  if (const Target t = Find(job, picture)) t.branches->Refetch(job, t.index);
}

void picpixini(jobstr* job, int picture, pixenv* environment, int x0, int y0, double k1, double k2,
               double k3, double k4, double k5, int ox, int oy) {
  if (const Target t = Find(job, picture)) {
    t.branches->PixelsInit(job, t.index, environment, x0, y0, k1, k2, k3, k4, k5, ox, oy);
    return;
  }
  // The unknown picture: the shared grey pixel, one point in size.
  const double unit = static_cast<double>(QorDB::getppi()) / 72.0;
  // The four matrix factors are converted from points to object units, while k5 and the offsets
  // pass unchanged. If getppi returned 720, unit would be 10 and the pixel would cover 10 object
  // units at factor 1. Note that the factors are handed over in the order k1, k3, k4, k2.
  pixdraini(environment, job, 0, picpixgrey(), x0, y0, k1 * unit, k3 * unit, k4 * unit, k2 * unit,
            k5, k5, ox, oy, 100);
}

void picpixsep(jobstr* job, int picture, pixenv* environment, int separation, int x0, int y0,
               double k1, double k2, double k3, double k4, double k5, int ox, int oy) {
  if (const Target t = Find(job, picture)) {
    t.branches->PixelsSeparation(job, t.index, environment, separation, x0, y0, k1, k2, k3, k4, k5,
                                 ox, oy);
    return;
  }
  // The environment is set up even without a record, so the caller does not go on with an
  // uninitialised one.
  SetUpEmptyEnvironment(environment, job);
}

bool picpixsepcoverage(jobstr* job, int picture, int separation, const pixenv* ink,
                       pixenv* coverage) {
  // Without a record the result is false and coverage is left as the caller passed it.
  const Target t = Find(job, picture);
  return t && t.branches->PixelsSeparationCoverage(job, t.index, separation, ink, coverage);
}

int picrip(jobstr* job, int picture, const PictureRipArguments& rip) {
  const Target t = Find(job, picture);
  return t ? t.branches->RipPicture(job, t.index, rip) : 0;
}

int picripmem(jobstr* job, int picture, const PictureRipArguments& rip) {
  const Target t = Find(job, picture);
  return t ? t.branches->RipPictureInMemory(job, t.index, rip) : 0;
}

bool picisjpeg(const jobstr* job, int picture) {
  const picturetyp* record = picGetRecord(job, picture);
  return record && TivaneCore::FileInfo::fileIsJPEG(record->fileRef);
}

bool picrefisjpeg(const jobstr* job, int picture) {
  // The number range is tested first, so a JPEG file placed under another kind's number gives
  // false and its file is not examined.
  return picistif(picture) && picisjpeg(job, picture);
}

// A placed paint gives the name of its picture. A mapped paint gives the first name that is not
// empty among its map elements. Other paints, and the unknown picture, give an empty string.
std::string GetPictureName(const jobstr* job, int paint) {
  const paityp* record = paipoi(job, static_cast<uint16_t>(paint));
  if (!record) return {};
  if (record->fla == kPaintPlaced) {
    return pictureIsUnknown(record->ref) ? std::string() : picnam(job, record->ref);
  }
  if (record->fla != kPaintMapped) return {};
  const mapstr* store = mapGetStore(job);
  if (!store) return {};
  const auto nameOf = [&](int slot) -> std::string {
    const int element = mapelenum(job, record->ref, slot);
    // The element number indexes the store's vector below, so a negative or too large one has to
    // be turned away first.
    if (element < 0 || static_cast<size_t>(element) >= store->elements.size()) return {};
    // An internal copy keeps the picture file it was made from; an external
    // channel is read from the file the store lists for it.
    const QorSys::filref* file = mapeleisint(job, element)
                                     ? &store->elements[static_cast<size_t>(element)].file
                                     : mapfilref(job, element);
    return file ? file->getNameAsUtf8() : std::string();
  };
  // Slot -1 is tried before the separations. With 6 job separations and a larger kMapSlotCount the
  // order is -1, then 0 to 5, stopping at the first name found.
  if (std::string name = nameOf(-1); !name.empty()) return name;
  for (int slot = 0; slot < sepfrejob(job) && slot < kMapSlotCount; ++slot) {
    if (std::string name = nameOf(slot); !name.empty()) return name;
  }
  return {};
}

namespace TivaneLib {
// Reaches the three kinds that picisvectorformat accepts; raster and foreign pictures are left as
// they are.
void InvalidatePlacedPictures(jobstr* job) {
  PictureBranchesOf(PictureKind::kPdf).Invalidate(job);
  PictureBranchesOf(PictureKind::kJob).Invalidate(job);
  PictureBranchesOf(PictureKind::kEps).Invalidate(job);
}
}  // namespace TivaneLib

// These switches are static and so apply to every comparator at once. Changing one during a sort,
// or while an ordered container uses the comparator, would change the order under it.
bool ComparePictureProperties::compareXPosition = false;
bool ComparePictureProperties::compareYPosition = false;
bool ComparePictureProperties::compareFullPath = false;

// The enabled keys are compared in turn, and a later one counts only when the earlier ones tie.
// With both position switches on, v 10, h 50 sorts before v 10, h 70, because v ties and h
// decides. With all switches off no two pictures are ordered. Paths are compared without regard to
// case, so names differing only in case rank as equal.
bool ComparePictureProperties::operator()(const PictureProperties& first,
                                          const PictureProperties& second) const {
  if (compareXPosition && first.v != second.v) return first.v < second.v;
  if (compareYPosition && first.h != second.h) return first.h < second.h;
  if (compareFullPath) {
    if (!first.file || !second.file) {
      // Without a file reference on both sides no order is decided by the
      // path; answering false keeps the ordering strict.
      return false;
    }
    return QorSys::utf8CompareNoCase(first.file->getFullPathAsUtf8(),
                                     second.file->getFullPathAsUtf8()) < 0;
  }
  return false;
}

void SetColorManagementFolder(const QorSys::FileSpec& folder) { gColorManagementFolder = folder; }
QorSys::FileSpec GetColorManagementFolder() { return gColorManagementFolder; }

// Hands out the shared pixel itself, so callers must not free it: picini would see the old pointer
// still set and not make a new one.
QorSys::drapix* picpixgrey() { return gGreyPixel; }

void picini() {
  // The guard keeps a repeated call from allocating a second pixel. If the allocation failed, a
  // later call tries again.
  if (!gGreyPixel) {
    gGreyPixel = QorSys::drapixall(1, 1);
    if (gGreyPixel) {
      uint8_t* bytes = QorSys::drabuf(gGreyPixel);
      bytes[0] = 0;
      // Three equal values of 128 give a neutral mid grey.
      bytes[1] = bytes[2] = bytes[3] = 128;
      QorSys::drabufend(gGreyPixel);
    }
  }
  // The initialisers stand outside the guard, so they run on each call and even when the grey
  // pixel could not be allocated.
  epsini();
  tffini();
  artini();
  xfoini();
  pdfini();
}
