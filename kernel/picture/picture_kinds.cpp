#include "kernel/picture/picture_kinds_p.h"

#include "kernel/picture/picture_tables_p.h"

#include <kernel/picture/paimap_group_creator.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/raster_rip.h>

#include <objectdb/creator.h>
#include <objectdb/units.h>

// The kinds answer here only what does not need their readers; the rest is
// the base's neutral answer until each kind's reader is there.

namespace {

template <class Record>
const Record* RecordAt(const jobstr* job, PictureKind kind, int index) {
  return static_cast<const Record*>(picGetRecord(job, PictureBaseOf(kind) + index));
}

class EpsBranches final : public PictureBranches {
 public:
  EpsBranches() : PictureBranches(true) {}
  // Pending: sizes, boxes, separation use, previews and ripping of EPS files
  // come with placed EPS pictures.
  void Resolution(const jobstr*, int, int* numerator, int* denominator) const override {
    *numerator = 0;
    *denominator = 0;
  }
  int Rip(jobstr*, int) const override { return 3; }
};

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
    return tffsepuse(const_cast<jobstr*>(job), index, separation) ? 1 : 0;
  }
  int ColorKind(const jobstr* job, int index) const override {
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
  bool SetSizeIfNotFound(jobstr* job, int index, int height, int width) const override {
    tffSetSize(job, index, height, width);
    return true;
  }
  void Refetch(jobstr* job, int index) const override {
    tffRefetch(job, index, false, -1, true, true);
  }
  void PixelsInit(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1,
                  double k2, double k3, double k4, double k5, int ox, int oy) const override {
    tffpixini(job, index, environment, x0, y0, k1, k2, k3, k4, k5, ox, oy);
  }
  void PixelsSeparation(jobstr* job, int index, pixenv* environment, int separation, int x0,
                        int y0, double k1, double k2, double k3, double k4, double k5, int ox,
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
  static int RasterRip(jobstr* job, int index, int mode, const PictureRipArguments& rip) {
    return tffrip(job, index, mode, rip.out, rip.environment, rip.separation, rip.vlo, rip.vhi,
                  rip.rows, rip.hlo, rip.hhi, rip.columns, rip.oversampling, rip.a, rip.b, rip.c,
                  rip.d);
  }
};

class ForeignBranches final : public PictureBranches {
 public:
  ForeignBranches() : PictureBranches(false) {}
  // Pending: sizes and previews of foreign raster files come with foreign
  // raster pictures (whose `formatget` answers 0 until a later change).
  void Resolution(const jobstr* job, int index, int* numerator, int* denominator) const override {
    const xfotyp* record = RecordAt<xfotyp>(job, PictureKind::kForeign, index);
    *numerator = record ? record->resolutionNumerator : 0;
    *denominator = record ? record->resolutionDenominator : 0;
  }
  // Foreign raster pictures report no separation as used, process ones
  // included.
  int SeparationUse(const jobstr*, int, int) const override { return 0; }
};

class PdfBranches final : public PictureBranches {
 public:
  PdfBranches() : PictureBranches(true) {}
  // Pending: sizes, boxes, origins, rotation, separation use and previews of
  // PDF files come with placed PDF pictures.
  void Resolution(const jobstr*, int, int* numerator, int* denominator) const override {
    *numerator = QorDB::getppi();
    *denominator = 1;
  }
  int Rip(jobstr*, int) const override { return 1; }
  int RipMemory(jobstr*, int) const override { return 1; }
  void Invalidate(jobstr* job) const override { MarkInvalid(job, PictureKind::kPdf); }

  static void MarkInvalid(jobstr* job, PictureKind kind) {
    if (PictureList* table = PictureTableOf(job, kind)) {
      for (auto& record : table->records) record->invalid = true;
    }
  }
};

class JobBranches final : public PictureBranches {
 public:
  JobBranches() : PictureBranches(true) {}
  // Pending: sizes, boxes, separation use, nested parameters, job tickets,
  // previews and ripping of placed job files come with placed job files.
  void Resolution(const jobstr*, int, int* numerator, int* denominator) const override {
    *numerator = QorDB::getppi();
    *denominator = 1;
  }
  void Invalidate(jobstr* job) const override { PdfBranches::MarkInvalid(job, PictureKind::kJob); }
};

template <class Branches>
void InitializeKind(PictureKind kind) {
  static const Branches branches;
  static bool registered = false;
  if (registered) return;
  registered = true;
  SetPictureBranches(kind, &branches);
  RegisterPictureTable(kind);
}

}  // namespace

void epsini() { InitializeKind<EpsBranches>(PictureKind::kEps); }
void tffini() {
  static bool prototypeRegistered = false;
  if (!prototypeRegistered) {
    prototypeRegistered = true;
    QorDB::registerCreator(new PaimapGroupCreator(nullptr));
  }
  InitializeKind<RasterBranches>(PictureKind::kRaster);
}
void artini() { InitializeKind<JobBranches>(PictureKind::kJob); }
void xfoini() { InitializeKind<ForeignBranches>(PictureKind::kForeign); }
void pdfini() {
  // Pending: starting the outside PDF library comes with placed PDF
  // pictures and the PDF layer.
  InitializeKind<PdfBranches>(PictureKind::kPdf);
}
