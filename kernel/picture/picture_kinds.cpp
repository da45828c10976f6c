#include "kernel/picture/picture_kinds_p.h"

#include "kernel/picture/picture_tables_p.h"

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
  // Pending: sizes, origins, colour kinds, compression and previews of raster
  // files come with raster pictures.
  void Resolution(const jobstr* job, int index, int* numerator, int* denominator) const override {
    const tfftyp* record = RecordAt<tfftyp>(job, PictureKind::kRaster, index);
    *numerator = record ? record->resolutionNumerator : 0;
    *denominator = record ? record->resolutionDenominator : 0;
  }
  int Creator(const jobstr* job, int index) const override {
    const tfftyp* record = RecordAt<tfftyp>(job, PictureKind::kRaster, index);
    return record ? record->creator : 0;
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
  // Pending: the raster kind's `PaimapGroupCreator` prototype comes with
  // raster pictures.
  InitializeKind<RasterBranches>(PictureKind::kRaster);
}
void artini() { InitializeKind<JobBranches>(PictureKind::kJob); }
void xfoini() { InitializeKind<ForeignBranches>(PictureKind::kForeign); }
void pdfini() {
  // Pending: starting the outside PDF library comes with placed PDF
  // pictures and the PDF layer.
  InitializeKind<PdfBranches>(PictureKind::kPdf);
}
