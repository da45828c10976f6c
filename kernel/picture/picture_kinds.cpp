/*
 * Connects the general picture code to the four kinds of placed picture: EPS, raster, foreign
 * raster and PDF. Each kind has a branch class that overrides the base's neutral answers, mostly
 * by forwarding to that kind's own functions; the EPS class works out much of its geometry and its
 * separation previews itself. The data stays in the job's picture records, found by a table index,
 * so one branch object serves all jobs. The start-up functions at the end install the branch
 * object and then register the kind's picture table, and repeated calls do nothing.
 */
#include "kernel/picture/picture_kinds_p.h"

#include "kernel/picture/picture_tables_p.h"
#include "kernel/picture/xml_in_p.h"

#include <kernel/paint/paint_queries.h>
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/paimap_group_creator.h>
#include <kernel/picture/pdf_pictures.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/picture/raster_rip.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <syslib/text.h>
#include <xmllib/document.h>

#include <cmath>
#include <string>

// Builds the message from the localized text, the file's name without its folders and an optional
// reason. The name is put in before the reason is added, so a reason that happens to hold the
// placeholder is left as it is.
void ShowPictureFileMessage(const char* key, QorSys::fil* file, int severity,
                            const std::string& reason) {
  std::string text = TivaneCore::GetLocalizedUTF8String(key);
  const std::string path = file->GetPathAsUtf8();
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A text without the placeholder still names the file: "Cannot open" becomes "Cannot open:
  // a.eps", and with a reason "Cannot open: a.eps: damaged".
  if (QorSys::ReplaceAllSubstrings(text, "__FILENAME__", name) == 0) text += ": " + name;
  if (!reason.empty()) text += ": " + reason;
  QorGen::ShowInfoMessage(QorSys::UTF8ToUni16String(text), severity, 1);
}

// The kinds answer here only what does not need their readers; the rest is
// the base's neutral answer until each kind's reader is there.

namespace {

// The index counts within the kind, and the kind's base turns it into the job-wide record number.
// The cast is unchecked, so the record type asked for must be the one that kind's table holds.
template <class Record>
const Record* RecordAt(const jobstr* job, PictureKind kind, int index) {
  return static_cast<const Record*>(picGetRecord(job, PictureBaseOf(kind) + index));
}

// Points to units, rounded.
int EpsUnits(double points, double scale) {
  // The clamp comes before rounding so that the cast to int stays in range. At scale 1.0, 72
  // points give exactly one inch of units, and 36 points half of that.
  return static_cast<int>(std::lround(
      std::clamp(QorDB::getppi() * points * scale / 72.0, -2147483647.0, 2147483647.0)));
}

// Measures come from the record's bounding box, which is in points as left, bottom, right, top
// with the vertical axis pointing up. The page boxes use another order, top, left, bottom, right,
// so the indices of the two must not be mixed.
class EpsBranches final : public PictureBranches {
 public:
  EpsBranches() : PictureBranches(true) {}
  // Gives a writable record even from a const job, which the size setter and the separation cache
  // depend on. The result is null for a missing record as well as for one of another type, so
  // callers test it first.
  static epstyp* Record(const jobstr* job, int index) {
    // A table may hold base records (added by reference): only EPS records
    // answer as EPS records.
    return dynamic_cast<epstyp*>(
        const_cast<picturetyp*>(picGetRecord(job, PictureBaseOf(PictureKind::kEps) + index)));
  }
  // Both parts are zero, so a caller must check the denominator before dividing.
  void Resolution(const jobstr*, int, int* numerator, int* denominator) const override {
    *numerator = 0;
    *denominator = 0;
  }
  void Size(const jobstr* job, int index, double scale, int* height, int* width) const override {
    const epstyp* record = Record(job, index);
    if (!record) return PictureBranches::Size(job, index, scale, height, width);
    // A box of 10, 20, 110, 220 is 200 points high and 100 wide.
    const PictureRect& box = record->boundingBox;
    *height = EpsUnits(box[3] - box[1], scale);
    *width = EpsUnits(box[2] - box[0], scale);
  }
  void BoxSize(const jobstr* job, int index, int box, double scale, int* height,
               int* width) const override {
    const epstyp* record = Record(job, index);
    // Box 0 means the whole picture, so its size comes from the bounding box and not from a page
    // box slot.
    if (box == 0 || !record) return Size(job, index, scale, height, width);
    const PictureRect* slot = record->GetPageBox(box);  // top, left, bottom, right
    // A size of -1 by -1 tells the caller that the file has no such box, as distinct from a box
    // that is empty.
    if (!slot) {
      *height = -1;
      *width = -1;
      return;
    }
    *height = EpsUnits((*slot)[0] - (*slot)[2], scale);
    *width = EpsUnits((*slot)[3] - (*slot)[1], scale);
  }
  void PageBox(const jobstr* job, int index, int box, double scale, int* top, int* bottom,
               int* left, int* right) const override {
    const epstyp* record = Record(job, index);
    // Without an EPS record the four outputs keep whatever the caller put in them.
    if (!record) return;
    const PictureRect* slot = record->GetPageBox(box);
    if (!slot) {
      // A missing box 0 falls back to the base's picture box, while another missing box is
      // reported as -1 on all four sides.
      if (box == 0) return Box(job, index, scale, top, bottom, left, right);
      *top = *bottom = *left = *right = -1;
      return;
    }
    // Page boxes are measured upwards and the results downwards from the picture's top, so the
    // vertical values are subtracted from the height. With a height of 800, a box top of 780
    // becomes 20 and a box bottom of 30 becomes 770. The horizontal values need no such turn.
    const double height = record->boundingBox[3] - record->boundingBox[1];
    *top = EpsUnits(height - (*slot)[0], scale);
    *bottom = EpsUnits(height - (*slot)[2], scale);
    *left = EpsUnits((*slot)[1], scale);
    *right = EpsUnits((*slot)[3], scale);
  }
  int SeparationUse(const jobstr* job, int index, int separation) const override {
    const epstyp* record = Record(job, index);
    if (!record) return PictureBranches::SeparationUse(job, index, separation);
    return record->find(separation) ? 1 : 0;
  }
  // Null covers three cases alike: no EPS record, a record without job tickets, and tickets that
  // hold no document of this name.
  const Xml::Element* GetJobTicket(const jobstr* job, int index) const override {
    const epstyp* record = Record(job, index);
    if (!record || !record->jobTickets) return nullptr;
    const Xml::Document* document = record->jobTickets->FindDocument("kvs.job.ticket");
    return document ? document->GetRoot() : nullptr;
  }
  // Goes the opposite way to EpsUnits at scale 1.0, turning units back into points: at 144 units
  // an inch, a height of 288 is stored as 144 points. The bottom is put at 0 so that the top
  // equals the height. False means there was no EPS record to change.
  bool SetSizeIfNotFound(jobstr* job, int index, int height, int width) const override {
    epstyp* record = Record(job, index);
    if (!record) return false;
    const double ppi = QorDB::getppi();
    record->boundingBox[1] = 0.0;
    record->boundingBox[3] = height * 72.0 / ppi;
    record->boundingBox[2] = width * 72.0 / ppi;
    return true;
  }
  const NestedParameters* GetNestedParameters(const jobstr* job, int index) const override {
    return epsGetNestedParameters(const_cast<jobstr*>(job), index);
  }
  int RipPictureInMemory(jobstr* job, int index, const PictureRipArguments& rip) const override {
    return epsripmem(job, index, rip);
  }
  void Refetch(jobstr* job, int index) const override { epsRefetch(job, index); }
  void Invalidate(jobstr* job) const override { epsInvalidate(job); }
  // The preview pixel size in units: v down, h across.
  static void PixelSize(const epstyp& record, const QorSys::drapix& preview, double& v, double& h) {
    const double ppi = QorDB::getppi();
    const PictureRect& box = record.boundingBox;
    // The box is widened to whole points before it is shared out among the preview's pixels. From
    // 10.3 to 99.5 it counts as 10 to 100, so a preview 45 rows high has rows of 2 points each.
    v = ppi * (std::ceil(box[3]) - std::floor(box[1])) / preview.GetHeight() / 72.0;
    h = ppi * (std::ceil(box[2]) - std::floor(box[0])) / preview.GetWidth() / 72.0;
  }
  // Takes the bitmap to draw and the bitmap that sets the pixel size separately, so a separation
  // is laid out on the same grid as its composite. The factors k1 and k4 are multiplied by the
  // pixel height, k2 and k3 by the pixel width.
  static void Draw(jobstr* job, const epstyp& record, pixenv* environment, QorSys::drapix* preview,
                   const QorSys::drapix& sizing, int x0, int y0, double k1, double k2, double k3,
                   double k4, double k5, int ox, int oy) {
    double v = 0.0;
    double h = 0.0;
    PixelSize(record, sizing, v, h);
    pixdraini(environment, job, 0, preview, x0, y0, k1 * v, k3 * h, k4 * v, k2 * h, k5, k5, ox, oy,
              100);
  }
  void PixelsInit(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1, double k2,
                  double k3, double k4, double k5, int ox, int oy) const override {
    const epstyp* record = Record(job, index);
    // The full preview is preferred and the reduced one stands in for it. The separation drawing
    // below uses the full preview alone.
    QorSys::drapix* preview =
        record ? (record->preview ? record->preview : record->reducedPreview) : nullptr;
    if (!preview) {
      // The environment is still initialised, with no bitmap and an identity matrix, so the caller
      // gets a set-up environment when there is nothing to show.
      pixdraini(environment, job, 0, nullptr, 0, 0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0, 0, 100);
      return;
    }
    Draw(job, *record, environment, preview, *preview, x0, y0, k1, k2, k3, k4, k5, ox, oy);
  }
  void PixelsSeparation(jobstr* job, int index, pixenv* environment, int separation, int x0, int y0,
                        double k1, double k2, double k3, double k4, double k5, int ox,
                        int oy) const override {
    epstyp* record = Record(job, index);
    // The upper bound is checked because the number is used as an index into the record's
    // separation previews just below.
    if (!record || !record->find(separation) || separation >= kPictureSeparationCount) {
      return SetUpEmptyEnvironment(environment, job);
    }
    // Being a reference into the record, this keeps the converted plane there, and later draws of
    // the same separation skip the conversion.
    QorSys::drapix*& own = record->separationPreviews[static_cast<size_t>(separation)];
    const QorSys::drapix* composite = record->preview;
    if (!own && composite) {
      // A file carries no separation preview of its own
      // (QorSys::ReadPreviewFromPictResource has none above position 0): the
      // composite is converted.
      own = QorSys::drapix8all(composite->GetHeight(), composite->GetWidth());
      if (own) {
        const uint8_t* in = composite->GetPixels();
        uint8_t* out = own->GetPixels();
        const size_t count = static_cast<size_t>(composite->GetHeight()) * composite->GetWidth();
        // The composite has four bytes a pixel and the plane one. A pixel whose first byte is 255
        // becomes 0, and 0 is kept for those pixels: a grey of 0 is raised to 1, while a grey of
        // 128 stays 128.
        for (size_t i = 0; i < count; ++i, in += 4) {
          const int grey = in[0] == 255 ? 0 : rgbtogray(in[1], in[2], in[3]);
          out[i] = static_cast<uint8_t>(in[0] == 255 ? 0 : (grey == 0 ? 1 : grey));
        }
      }
    }
    // The composite is needed even when a separation plane is already there, because it gives the
    // pixel size. This also catches a plane that could not be allocated.
    if (!own || !composite) return SetUpEmptyEnvironment(environment, job);
    Draw(job, *record, environment, own, *composite, x0, y0, k1, k2, k3, k4, k5, ox, oy);
  }
  int Rip(jobstr*, int) const override { return 3; }
};

// Forwards to the raster functions, which look up the record themselves, so the indices pass
// through unchanged and no record is checked here.
class RasterBranches final : public PictureBranches {
 public:
  RasterBranches() : PictureBranches(false) {}
  void Size(const jobstr* job, int index, double scale, int* height, int* width) const override {
    tffsiz(job, index, scale, height, width);
  }
  void Origin(const jobstr* job, int index, int* v, int* h) const override {
    tfforigin(job, index, v, h);
  }
  void Resolution(const jobstr* job, int index, int* numerator, int* denominator) const override {
    tffres(job, index, numerator, denominator);
  }
  int SeparationUse(const jobstr* job, int index, int separation) const override {
    // The answer is reduced to 1 or 0, in line with the EPS branch.
    return tffsepuse(const_cast<jobstr*>(job), index, separation) ? 1 : 0;
  }
  int ColorKind(const jobstr* job, int index) const override {
    // Starting at 0 gives a defined answer even if the call below leaves the variable alone.
    int kind = 0;
    tffcol(job, index, &kind);
    return kind;
  }
  int Compression(const jobstr* job, int index) const override {
    return tffCompression(job, index);
  }
  int Creator(const jobstr* job, int index) const override { return tffCreator(job, index); }
  void PreviewSet(jobstr* job, int index, QorSys::drapix* preview) const override {
    tffPreviewSet(job, index, preview);
  }
  // Reports success without asking whether the index had a record, unlike the EPS branch.
  bool SetSizeIfNotFound(jobstr* job, int index, int height, int width) const override {
    tffSetSize(job, index, height, width);
    return true;
  }
  void Refetch(jobstr* job, int index) const override {
    tffRefetch(job, index, false, -1, true, true);
  }
  void PixelsInit(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1, double k2,
                  double k3, double k4, double k5, int ox, int oy) const override {
    tffpixini(job, index, environment, x0, y0, k1, k2, k3, k4, k5, ox, oy);
  }
  void PixelsSeparation(jobstr* job, int index, pixenv* environment, int separation, int x0, int y0,
                        double k1, double k2, double k3, double k4, double k5, int ox,
                        int oy) const override {
    tffpixsep(job, index, environment, separation, x0, y0, k1, k2, k3, k4, k5, ox, oy);
  }
  // The device window's rows and columns are oversampled rows and columns:
  // the oversampling is the rip's scale.
  int RipPicture(jobstr* job, int index, const PictureRipArguments& rip) const override {
    return RasterRip(job, index, 0, rip);
  }
  int RipPictureInMemory(jobstr* job, int index, const PictureRipArguments& rip) const override {
    return RasterRip(job, index, 1, rip);
  }

 private:
  // Both rip entries share this call and differ only in the mode, 0 for RipPicture and 1 for
  // RipPictureInMemory. The origin lives on the stack, so the pointer to it is good for the length
  // of the call and no longer.
  static int RasterRip(jobstr* job, int index, int mode, const PictureRipArguments& rip) {
    const RipOrigin origin{rip.v, rip.h};
    return tffrip(job, index, mode, rip.out, rip.environment, rip.separation, rip.vlo, rip.vhi,
                  rip.rows, rip.hlo, rip.hhi, rip.columns, rip.oversampling, rip.a, rip.b, rip.c,
                  rip.d, &origin);
  }
};

// Forwards most work to the foreign raster functions, but reads or changes the record directly for
// the resolution and the reduced preview.
class ForeignBranches final : public PictureBranches {
 public:
  ForeignBranches() : PictureBranches(false) {}
  void Size(const jobstr* job, int index, double scale, int* height, int* width) const override {
    xfosiz(job, index, scale, height, width);
  }
  void Box(const jobstr* job, int index, double scale, int* top, int* bottom, int* left,
           int* right) const override {
    xfobox(job, index, scale, top, bottom, left, right);
  }
  void PreviewSet(jobstr* job, int index, QorSys::drapix* preview) const override {
    xfotyp* record = const_cast<xfotyp*>(RecordAt<xfotyp>(job, PictureKind::kForeign, index));
    // With no record to take the preview, it is released here, so the caller must not use it after
    // this call.
    if (!record) return QorSys::drapixdea(preview);
    record->SetReducedPreview(preview);
  }
  bool SetSizeIfNotFound(jobstr* job, int index, int height, int width) const override {
    xfoSetSize(job, index, height, width);
    return true;
  }
  void Refetch(jobstr* job, int index) const override { xfoRefetch(job, index); }
  void PixelsInit(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1, double k2,
                  double k3, double k4, double k5, int ox, int oy) const override {
    xfopixini(job, index, environment, x0, y0, k1, k2, k3, k4, k5, ox, oy);
  }
  void PixelsSeparation(jobstr* job, int index, pixenv* environment, int separation, int x0, int y0,
                        double k1, double k2, double k3, double k4, double k5, int ox,
                        int oy) const override {
    xfopixsep(job, index, environment, separation, x0, y0, k1, k2, k3, k4, k5, ox, oy);
  }
  int RipPicture(jobstr* job, int index, const PictureRipArguments& rip) const override {
    return ForeignRip(job, index, 0, rip);
  }
  int RipPictureInMemory(jobstr* job, int index, const PictureRipArguments& rip) const override {
    return ForeignRip(job, index, 1, rip);
  }
  void Resolution(const jobstr* job, int index, int* numerator, int* denominator) const override {
    // A missing record gives 0 over 0, so the denominator needs a test before it is used.
    const xfotyp* record = RecordAt<xfotyp>(job, PictureKind::kForeign, index);
    *numerator = record ? record->resolutionNumerator : 0;
    *denominator = record ? record->resolutionDenominator : 0;
  }
  // Foreign raster pictures report no separation as used, process ones
  // included.
  int SeparationUse(const jobstr*, int, int) const override { return 0; }

 private:
  // Works as the raster version does, with mode 0 or 1 from the two rip entries and an origin that
  // lasts for this call.
  static int ForeignRip(jobstr* job, int index, int mode, const PictureRipArguments& rip) {
    const RipOrigin origin{rip.v, rip.h};
    return xforip(job, index, mode, rip.out, rip.environment, rip.separation, rip.vlo, rip.vhi,
                  rip.rows, rip.hlo, rip.hhi, rip.columns, rip.oversampling, rip.a, rip.b, rip.c,
                  rip.d, &origin);
  }
};

// Forwards geometry, drawing and separation questions to the PDF functions. The versions of size
// and box that take a box number call overloads of the same function, so the argument order
// decides which one runs.
class PdfBranches final : public PictureBranches {
 public:
  PdfBranches() : PictureBranches(true) {}
  void Size(const jobstr* job, int index, double scale, int* height, int* width) const override {
    QorPDF::pdfsiz(job, index, scale, height, width);
  }
  void BoxSize(const jobstr* job, int index, int box, double scale, int* height,
               int* width) const override {
    QorPDF::pdfsiz(job, index, box, scale, height, width);
  }
  void Box(const jobstr* job, int index, double scale, int* top, int* bottom, int* left,
           int* right) const override {
    QorPDF::pdfbox(job, index, scale, top, bottom, left, right);
  }
  void PageBox(const jobstr* job, int index, int box, double scale, int* top, int* bottom,
               int* left, int* right) const override {
    QorPDF::pdfbox(job, index, box, scale, top, bottom, left, right);
  }
  void Origin(const jobstr* job, int index, int* v, int* h) const override {
    QorPDF::pdforigin(job, index, v, h);
  }
  // The units per inch over 1 make one pixel equal to one unit, whichever PDF is asked about.
  void Resolution(const jobstr*, int, int* numerator, int* denominator) const override {
    *numerator = QorDB::getppi();
    *denominator = 1;
  }
  int SeparationUse(const jobstr* job, int index, int separation) const override {
    return QorPDF::pdfsepuse(job, index, separation);
  }
  bool HasSeparatedPreview(const jobstr* job, int index) const override {
    return QorPDF::pdfHasSeparatedPreview(job, index);
  }
  const NestedParameters* GetNestedParameters(const jobstr* job, int index) const override {
    return QorPDF::pdfGetNestedParameters(job, index);
  }
  int RotationType(const jobstr* job, int index) const override {
    return QorPDF::pdfGetRotationType(job, index);
  }
  bool SetSizeIfNotFound(jobstr* job, int index, int height, int width) const override {
    QorPDF::pdfSetSize(job, index, height, width);
    return true;
  }
  void Refetch(jobstr* job, int index) const override { QorPDF::pdfRefetch(job, index); }
  void PixelsInit(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1, double k2,
                  double k3, double k4, double k5, int ox, int oy) const override {
    QorPDF::pdfpixini(job, index, environment, x0, y0, k1, k2, k3, k4, k5, ox, oy);
  }
  void PixelsSeparation(jobstr* job, int index, pixenv* environment, int separation, int x0, int y0,
                        double k1, double k2, double k3, double k4, double k5, int ox,
                        int oy) const override {
    QorPDF::pdfpixsep(job, index, environment, separation, x0, y0, k1, k2, k3, k4, k5, ox, oy);
  }
  bool PixelsSeparationCoverage(jobstr* job, int index, int separation, const pixenv* ink,
                                pixenv* coverage) const override {
    return QorPDF::pdfpixsepcoverage(job, index, separation, ink, coverage);
  }
  // Both rip answers are fixed and look at neither the job nor the index.
  int Rip(jobstr*, int) const override { return 1; }
  int RipMemory(jobstr*, int) const override { return 1; }
  void Invalidate(jobstr* job) const override { MarkInvalid(job, PictureKind::kPdf); }

  // Flags the records and removes none, so indices into the table stay valid. A job without a
  // table for the kind is left alone.
  static void MarkInvalid(jobstr* job, PictureKind kind) {
    if (PictureList* table = PictureTableOf(job, kind)) {
      for (auto& record : table->records) record->invalid = true;
    }
  }
};

// The two statics exist once for each branch class, so the first call for a class decides its kind
// and later calls return at once. The branch object lasts until the program ends, which keeps the
// registered pointer valid.
template <class Branches>
void InitializeKind(PictureKind kind) {
  static const Branches branches;
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The branches are set before the table is registered, so a registered table already has its
  // kind's answers.
  SetPictureBranches(kind, &branches);
  RegisterPictureTable(kind);
}

}  // namespace

void epsini() { InitializeKind<EpsBranches>(PictureKind::kEps); }
void tffini() {
  // This needs a flag of its own, because the one in InitializeKind guards just the branches and
  // the table; without it a second call would register another creator.
  static bool prototypeRegistered = false;
  if (!prototypeRegistered) {
    prototypeRegistered = true;
    QorDB::registerCreator(new PaimapGroupCreator(nullptr));
  }
  InitializeKind<RasterBranches>(PictureKind::kRaster);
}
void xfoini() { InitializeKind<ForeignBranches>(PictureKind::kForeign); }
void pdfini() {
  // The PDF layer over qpdf needs no start-up of its own.
  InitializeKind<PdfBranches>(PictureKind::kPdf);
}
