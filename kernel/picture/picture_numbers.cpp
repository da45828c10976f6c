/*
 * Maps a picture number to its kind and back, since each kind owns a contiguous range of numbers
 * starting at its base. Most helpers use the number alone; the two EPS flag queries at the end
 * also look the record up in the job.
 */
#include <kernel/picture/picture_numbers.h>

#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"

namespace {

// Both tables are indexed by the PictureKind value, so their entries must stay in the order of
// that enum.
constexpr int kBases[kPictureKindCount] = {kEpsPictureBase, kRasterPictureBase, kForeignPictureBase,
                                           kPdfPictureBase, kJobPictureBase};
// Placed job files stop below the unknown number 65535: 50000 + 15535 is the
// first number they cannot have.
constexpr int kCapacities[kPictureKindCount] = {10000, 20000, 10000, 10000,
                                                kUnknownPicture - kJobPictureBase};

// A number without a record gives null here too, because dynamic_cast passes null through.
const epstyp* EpsRecord(const jobstr* job, int picture) {
  if (picture >= kRasterPictureBase) return nullptr;
  return dynamic_cast<const epstyp*>(picGetRecord(job, picture));
}

}  // namespace

// Sorts by upper limits only and does not test that the number is valid: the unknown number 65535
// comes out as kJob.
PictureKind PictureKindOf(int picture) {
  if (picture < kRasterPictureBase) return PictureKind::kEps;
  if (picture < kForeignPictureBase) return PictureKind::kRaster;
  if (picture < kPdfPictureBase) return PictureKind::kForeign;
  if (picture < kJobPictureBase) return PictureKind::kPdf;
  return PictureKind::kJob;
}

int PictureBaseOf(PictureKind kind) { return kBases[static_cast<int>(kind)]; }
int PictureCapacityOf(PictureKind kind) { return kCapacities[static_cast<int>(kind)]; }

// Only the low 16 bits count, so -1 is unknown just as 65535 is.
bool pictureIsUnknown(int picture) { return (picture & 0xFFFF) == 0xFFFF; }
bool picistif(int picture) {
  return picture >= kRasterPictureBase && picture < kForeignPictureBase;
}
bool picisxfo(int picture) { return picture >= kForeignPictureBase && picture < kPdfPictureBase; }
bool picispdf(int picture) { return picture >= kPdfPictureBase && picture < kJobPictureBase; }
bool piciseps(int picture) { return picture < kRasterPictureBase; }
bool picisart(int picture) { return picture >= kJobPictureBase && !pictureIsUnknown(picture); }
bool picisvectorformat(int picture) {
  return piciseps(picture) || picispdf(picture) || picisart(picture);
}
int picnumxfo(int picture) { return picture - kForeignPictureBase; }

bool picIsVordoEps(const jobstr* job, int picture) {
  const epstyp* record = EpsRecord(job, picture);
  return record && (record->kindFlags & epstyp::kDrevRip) != 0;
}

bool picIsDcs(const jobstr* job, int picture) {
  const epstyp* record = EpsRecord(job, picture);
  return record && (record->kindFlags & epstyp::kDcs) != 0;
}
