// Placed-file paints fitted to objects: a picture placed into a shape is
// centred in the shape's bounding box; a picture replacing another keeps the
// old paint's axes (its scale, turn and shear) and takes the old picture's
// centre.
//
// A paint's geometry maps a picture point p (measured from the picture's
// content origin) to first point + p.v x second axis / 10000 + p.h x third
// axis / 10000, the axes being the second and third points less the first.

#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_pictures_services.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/contone/map_access.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/colors.h>

#include <objectdb/object.h>
#include <syslib/numbers.h>

#include <cstdint>
#include <optional>

namespace {

struct FitPoint {
  double v = 0;
  double h = 0;
};

// The centre of a picture's box of kind `box`, from its content origin in
// the picture's own units; the kind used.
int FitBoxCentre(const jobstr* job, int picture, int box, FitPoint& centre) {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  const int used = picboxdefault(job, picture, box, 1.0, &top, &bottom, &left, &right);
  int ov = 0;
  int oh = 0;
  picorigin(job, picture, &ov, &oh);
  centre.v = (static_cast<double>(top) + bottom) / 2.0 - ov;
  centre.h = (static_cast<double>(left) + right) / 2.0 - oh;
  return used;
}

// Where geometry `mat` puts picture point `p`.
FitPoint FitThrough(const int32_t mat[6], const FitPoint& p) {
  const double v = mat[0] + (p.v * (static_cast<double>(mat[2]) - mat[0]) +
                             p.h * (static_cast<double>(mat[4]) - mat[0])) /
                                10000.0;
  const double h = mat[1] + (p.v * (static_cast<double>(mat[3]) - mat[1]) +
                             p.h * (static_cast<double>(mat[5]) - mat[1])) /
                                10000.0;
  return {v, h};
}

bool FitPictureUsable(int picture) { return picture >= 0 && !pictureIsUnknown(picture); }

// The picture of placed or mapped paint `old` replaced by `picture`: the
// axes kept, the new box (kind `box`) centred where the old box (kind
// `previousBox`) or `rectangle` had its centre.
uint16_t FitReplacedPicture(jobstr* job, const paityp& old, int picture, int box, int previousBox,
                        const std::optional<FitPoint>& rectangle, int par2, bool separationFlag) {
  FitPoint target;
  if (rectangle) {
    target = *rectangle;
  } else if (old.fla == kPaintMapped) {
    int rows = 0;
    int columns = 0;
    mapsiz(job, old.ref, 1.0, &rows, &columns);
    target = FitThrough(old.mat, {rows / 2.0, columns / 2.0});
  } else {
    FitPoint oldCentre;
    FitBoxCentre(job, old.ref, previousBox, oldCentre);
    target = FitThrough(old.mat, oldCentre);
  }
  FitPoint newCentre;
  const int used = FitBoxCentre(job, picture, box, newCentre);
  // The new first point: the target less the new centre along the old axes.
  const int32_t axes[6] = {0, 0, old.mat[2] - old.mat[0], old.mat[3] - old.mat[1],
                           old.mat[4] - old.mat[0], old.mat[5] - old.mat[1]};
  const FitPoint offset = FitThrough(axes, newCentre);
  const int v = QorSys::iround(target.v - offset.v);
  const int h = QorSys::iround(target.h - offset.h);
  const int frame[6] = {v, h, v + axes[2], h + axes[3], v + axes[4], h + axes[5]};
  int registration = 0;
  if (old.fla == kPaintPlaced) {
    registration = old.reg;
    if (registration == 0 && separationFlag) {
      registration = paintGetSeparationForPlacedPicture(job, picture, true);
    }
  } else if (separationFlag) {
    registration = paintGetSeparationForPlacedPicture(job, picture, true);
  }
  return painewepsfpar(job, old.extfla, static_cast<uint16_t>(picture), par2, colsep(job, 0), frame,
                       static_cast<uint16_t>(registration), old.opa, old.blendmode, old.maskref,
                       old.scr, old.fla == kPaintMapped ? box : used);
}

}  // namespace

uint16_t painewpic(jobstr* job, QorDB::Object* object, int picture, int box, int previousBox,
                   int useObjectBox, bool separationFlag) {
  if (!job || !object || !FitPictureUsable(picture)) return 0;
  const paityp* current = paipoi(job, object->getPaint());
  if (!current) return 0;
  const paityp old = *current;
  const QorSys::tn_rectangle<int> bounds = object->getBoundingBox();
  const FitPoint middle{(static_cast<double>(bounds.top) + bounds.bottom) / 2.0,
                      (static_cast<double>(bounds.left) + bounds.right) / 2.0};
  if (old.fla == kPaintPlaced || old.fla == kPaintMapped) {
    const std::optional<FitPoint> rectangle =
        useObjectBox != 0 ? std::optional<FitPoint>(middle) : std::nullopt;
    return FitReplacedPicture(job, old, picture, box, previousBox, rectangle,
                          old.fla == kPaintPlaced ? old.par2 : 0, separationFlag);
  }
  FitPoint centre;
  const int used = FitBoxCentre(job, picture, box, centre);
  const int v = QorSys::iround(middle.v - centre.v);
  const int h = QorSys::iround(middle.h - centre.h);
  // The identity geometry: axes of 10000 units along each coordinate.
  const int frame[6] = {v, h, v + 10000, h, v, h + 10000};
  const int registration =
      separationFlag ? paintGetSeparationForPlacedPicture(job, picture, true) : 0;
  // Job files and screened EPS files bring their own screens.
  uint16_t screen = old.scr;
  if ((picisart(picture) || picIsVordoEps(job, picture)) &&
      !(old.fla == kPaintPlaced && old.ref == picture)) {
    screen = kNoScreen;
  }
  return painewepsf(job, old.extfla, static_cast<uint16_t>(picture), frame,
                    static_cast<uint16_t>(registration), old.opa, old.blendmode, old.maskref,
                    screen, used);
}

uint16_t painewpic(jobstr* job, uint16_t paint, uint16_t picture, int par2) {
  if (!job || !FitPictureUsable(picture)) return 0;
  const paityp* current = paipoi(job, paint);
  if (!current || (current->fla != kPaintPlaced && current->fla != kPaintMapped)) return 0;
  const paityp old = *current;
  return FitReplacedPicture(job, old, picture, picrepbox, 4, std::nullopt, par2, false);
}
