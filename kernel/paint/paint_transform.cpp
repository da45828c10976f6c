// Transforming paints, copying them into other jobs and deriving
// single-separation paints.

#include <kernel/contone/map_copy_services.h>
#include <kernel/paint/paint_create.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_rebuild.h>
#include <kernel/edit/texts.h>
#include <kernel/edit/transform_options.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/patterns.h>
#include <kernel/parameters/parameters.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include "kernel/paint/paint_derive_p.h"
#include "kernel/paint/paint_p.h"
#include <kernel/picture/picture_types.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/object_properties.h>
#include <objectdb/objectdb.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>

namespace {

// Conversion flags gathered over many derivations; they stay set until paiseterr is called with 0,
// so one operation over many paints can report once at its end.
int gConversionErrors = 0;

using Values8 = std::array<uint8_t, 64>;
using Values16 = std::array<uint16_t, 64>;

// Returned by value, so that a derivation can edit the 64 values in place without touching the
// registered colour.
Values8 Seps8(const jobstr* job, uint16_t color) { return ColorValues8(job, color); }

// The 16-bit counterpart of Seps8: the 64 values are copied out from behind the pointer that
// colsep16 gives, so edits stay local until a new colour is registered.
Values16 Seps16(const jobstr* job, uint16_t color) {
  Values16 v;
  const uint16_t* from = colsep16(job, color);
  std::copy(from, from + 64, v.begin());
  return v;
}

// Held in doubles, so that chained geometry is rounded once at the end and not at every step.
struct PaintPoint {
  double v = 0;
  double h = 0;
};

// An affine mapping about the origin (a, b): the point is taken relative to it, multiplied by the
// matrix e f / g h, put back and then displaced by (c, d). With a = 100, b = 0, c = 10, d = 0 and
// the matrix 2 0 / 0 1, the point (150, 20) becomes (100 + 10 + 50 * 2, 0 + 0 + 20) = (210, 20).
struct Affine {
  int a, b, c, d;
  double e, f, g, h;
  PaintPoint operator()(PaintPoint p) const {
    const double x = p.v - a;
    const double y = p.h - b;
    return {a + c + x * e + y * f, b + d + x * g + y * h};
  }
  // Both input coordinates are read before the first output is written, so in and out may be the
  // same array.
  void Map(const int* in, int* out) const {
    const PaintPoint p = (*this)(PaintPoint{static_cast<double>(in[0]), static_cast<double>(in[1])});
    out[0] = QorSys::iround(p.v);
    out[1] = QorSys::iround(p.h);
  }
};

// Lengths and distances below this are taken as zero, both when choosing a second stripe point and
// when testing for a collapsed stripe.
constexpr double kTolerance = 0.1;
// A far coordinate at which stripe points and axis starts are pinned. kK2 replaces it where the
// midpoint itself lies at kK, as the two points would otherwise coincide.
constexpr double kK = 5000000.0;
constexpr double kK2 = 5001000.0;

// A second point on the perpendicular bisector of p and q (the stripe
// through their midpoint), away from the midpoint.
PaintPoint BisectorPoint(PaintPoint p, PaintPoint q) {
  const PaintPoint m{(p.v + q.v) / 2, (p.h + q.h) / 2};
  PaintPoint n;
  // The result n satisfies (n - m) . (q - p) = 0. One coordinate of n is fixed and the other
  // solved by dividing by the larger of the two differences, which keeps the quotient at most 1 in
  // size. For p = (0, 0) and q = (100, 0) the midpoint is (50, 0), n.h becomes 5000000 and n.v
  // stays 50: the stripe is the line v = 50.
  if (std::fabs(q.h - p.h) < std::fabs(q.v - p.v)) {
    n.h = std::fabs(m.h - kK) < kTolerance ? kK2 : kK;
    n.v = q.v == p.v ? p.v : m.v - (n.h - m.h) * (q.h - p.h) / (q.v - p.v);
  } else {
    n.v = std::fabs(m.v - kK) < kTolerance ? kK2 : kK;
    n.h = q.h == p.h ? p.h : m.h - (n.v - m.v) * (q.v - p.v) / (q.h - p.h);
  }
  return n;
}

// The linear-vignette transformation: keeps the stripes perpendicular to
// the axis. False when the transformation collapses the stripes.
bool TransformLinearAxis(const paityp& r, const Affine& t, int out[4]) {
  const PaintPoint p{static_cast<double>(r.mat[0]), static_cast<double>(r.mat[1])};
  const PaintPoint q{static_cast<double>(r.mat[2]), static_cast<double>(r.mat[3])};
  // Equal end points define no axis and so no stripe direction; the caller then maps the two
  // points directly.
  if (p.v == q.v && p.h == q.h) return false;
  const PaintPoint m{(p.v + q.v) / 2, (p.h + q.h) / 2};
  const PaintPoint n = BisectorPoint(p, q);
  // Mapping only p and q would not do: under shear or uneven scaling the mapped axis is no longer
  // perpendicular to the mapped stripes. So two points of the middle stripe are mapped, and a new
  // axis is built at right angles to it. For p = (0, 0), q = (100, 0) and a shear that adds h to
  // v, the middle stripe turns to 45 degrees and the ends lie 35.36 from it, giving an axis of
  // length 71 after rounding.
  const PaintPoint m2 = t(m), n2 = t(n), p2 = t(p), q2 = t(q);
  // The transformed stripe through m2 and n2.
  const double sv = n2.v - m2.v, sh = n2.h - m2.h;
  const double length = std::hypot(sv, sh);
  // Without this test the division by length below would produce an unusable normal.
  if (length < kTolerance) return false;
  // Unit normal of the stripe and the distance of p2 from it.
  double nv = -sh / length, nh = sv / length;
  const double distance = (p2.v - m2.v) * nv + (p2.h - m2.h) * nh;
  // The first end lies on the middle stripe, so the new axis would have no length.
  if (std::fabs(distance) < kTolerance) return false;
  // Orient the normal from the side of q2 towards the side of p2.
  const double qSide = (q2.v - m2.v) * nv + (q2.h - m2.h) * nh;
  // An affine mapping keeps midpoints, so p2 and q2 lie on opposite sides of the stripe at equal
  // distances. After this step the normal points towards p2, which keeps the start colour at the
  // start of the new axis.
  if (distance < qSide) {
    nv = -nv;
    nh = -nh;
  }
  const double d = std::fabs(distance);
  // Any point of the middle stripe serves as a base, because moving the axis along the stripes
  // changes no colour.
  const PaintPoint centre{(m2.v + n2.v) / 2, (m2.h + n2.h) / 2};
  PaintPoint start{centre.v + d * nv, centre.h + d * nh};
  // The axis runs from start along -n; slide the start along the stripe.
  const double tv = sv / length, th = sh / length;
  // The coordinate along which the stripe runs more is the one pinned to kK, so the divisor is not
  // small. Axes that differ only by a slide along the stripe thereby get the same start before
  // rounding.
  if (std::fabs(nh) > std::fabs(nv)) {
    // The axis runs more along the second coordinate: first coordinate K.
    if (std::fabs(tv) > 1e-12) {
      const double s = (kK - start.v) / tv;
      start = {kK, start.h + s * th};
    }
  } else if (std::fabs(th) > 1e-12) {
    const double s = (kK - start.h) / th;
    start = {start.v + s * tv, kK};
  }
  // The end is computed from the rounded start and the rounded length, so the rounding of the
  // start shifts the axis as a whole and does not tilt it.
  const int sv0 = QorSys::iround(start.v);
  const int sh0 = QorSys::iround(start.h);
  const int axis = QorSys::iround(2 * d);
  out[0] = sv0;
  out[1] = sh0;
  out[2] = QorSys::iround(sv0 - axis * nv);
  out[3] = QorSys::iround(sh0 - axis * nh);
  return true;
}

// The separation at a display position, -1 when none.
int SlotAtPosition(const jobstr* job, int position) {
  // Positions from a move request can be out of range, so they are rejected before the lookup.
  if (position < 0 || position >= 64) return -1;
  return sepsoruse(job, position, true);
}

// Edits the 64 values in place, in one of three modes chosen by value: 0 to 255 sets a tint, 256
// and above moves the slot's tint to display position value - 256, and a negative value converts
// the slot into process colour. Problems are added to errors and earlier flags are kept.
template <class T>
void Derive(jobstr* job, T* values, int slot, int value, bool flag, int& errors) {
  using W = PaintValueEncoding<T>;
  if (slot < 0 || slot >= 64) return;
  // 255 stands for "not painted" and is stored as the encoding's own marker; the other values are
  // scaled to the encoding.
  if (value >= 0 && value <= 255) {
    // Set mode.
    const T v = value == 255 ? W::kNotPainted : static_cast<T>(value * W::kScale);
    for (int i = 0; i < 64; ++i) {
      // With flag set just the slot is written; without it all the others are written and the slot
      // keeps its tint. For slot 5, value 255 and flag false, the 63 other slots become not
      // painted and slot 5 is left alone.
      if ((i == slot) == flag) values[i] = v;
    }
    return;
  }
  if (value >= 256) {
    // Move mode.
    const int destination = SlotAtPosition(job, value - 256);
    // A missing destination, or a move onto itself, leaves the values as they are. The second case
    // matters because the source is set to 0 below.
    if (destination < 0 || destination >= 64 || destination == slot) return;
    const T from = values[slot];
    const T to = values[destination];
    // A painted source ends at 0, which is still a painted value and not the same as not painted.
    // A source that is not painted has nothing to move, and the destination stays untouched.
    if (from != W::kNotPainted) values[slot] = 0;
    if (from == W::kNotPainted) return;
    if (to == W::kNotPainted) {
      values[destination] = from;
      return;
    }
    // Tints are not added: the larger one wins. Moving 30 percent onto 50 leaves 50 and is
    // reported, since the smaller tint is lost; when either tint is full the result is full and
    // nothing is reported.
    const T result = std::max(from, to);
    if (to > 0 && result != W::kFull) errors |= kConversionDestinationHadValue;
    values[destination] = result;
    return;
  }
  // Conversion into process colour.
  for (int i = 0; i < 4; ++i) {
    // A negative index means that the job lacks this process separation. It is created first, and
    // the indices are read again afterwards; they are still range-checked in case one is
    // unavailable.
    if (sepgetcmyk(job, i) < 0) sepnewcmyk(job, i, false);
  }
  int process[4];
  for (int i = 0; i < 4; ++i) process[i] = sepgetcmyk(job, i);
  const T own = values[slot];
  if (own == W::kNotPainted) return;
  // The process equivalent of the separation together with the process
  // values already there.
  T mix[64];
  // Just the slot and the process separations enter the mix. Other separations are marked not
  // painted, so their ink is not converted along with it.
  std::fill(mix, mix + 64, W::kNotPainted);
  mix[slot] = own;
  for (int i = 0; i < 4; ++i) {
    if (process[i] >= 0 && process[i] < 64 && process[i] != slot)
      mix[process[i]] = values[process[i]];
  }
  int cmyk[4] = {};
  sepcmyk(job, mix, false, cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
  // Cleared before the results are written: when the slot is itself a process separation, the loop
  // below gives it its new value, which a later clearing would wipe out.
  values[slot] = 0;
  for (int i = 0; i < 4; ++i) {
    const int p = process[i];
    // A zero component leaves its process value alone, so a separation that was not painted goes
    // on overprinting.
    if (p < 0 || p >= 64 || cmyk[i] == 0) continue;
    // Here a process separation changes from not painted to painted, which ends its overprint; the
    // user is told through the flag.
    if (values[p] == W::kNotPainted) errors |= kConversionOverprintLost;
    values[p] = static_cast<T>(std::clamp(cmyk[i], 0, int{W::kFull}));
  }
}

// The process slot that the separation converts into when it is itself one.
bool IsOwnProcessEquivalent(const jobstr* job, int slot) {
  // The slot has to be in range already, since a negative one could equal the negative index of a
  // missing process separation.
  for (int i = 0; i < 4; ++i) {
    if (sepgetcmyk(job, i) == slot) return true;
  }
  return false;
}

// The single-separation derivation of a mapped image. Converting into
// process colour spreads the separation's channel over its process
// equivalent; setting values changes the map's colour values (a map with no
// channel left becomes the flat paint of those values); moving moves the
// colour value of a separation without channel (a channel is not moved:
// reported as not converted).
uint16_t MappedSeparationDerive(jobstr* job, uint16_t paint, const paityp& r, int slot, int value,
                                bool flag, int& errors) {
  const int map = r.ref;
  if (slot < 0 || slot >= 64) return paint;
  // colours is the working copy that gets derived, while mixes is read just to be handed on
  // unchanged to the new map.
  Values8 colours = Seps8(job, static_cast<uint16_t>(mapcol(job, map)));
  const Values8 mixes = Seps8(job, static_cast<uint16_t>(mapmix(job, map)));
  int next = -1;
  if (value < 0) {
    // A process separation needs no conversion, so the paint is returned as it is and nothing is
    // reported.
    if (IsOwnProcessEquivalent(job, slot)) return paint;
    // The process separations must exist before the targets are filled in, because targets is
    // indexed by their slots.
    for (int i = 0; i < 4; ++i) {
      if (sepgetcmyk(job, i) < 0) sepnewcmyk(job, i, false);
    }
    int cmyk[4] = {};
    // This overload takes the separation itself, not a set of values. An equivalent of 0, 80, 100,
    // 0 puts 80 and 100 at the second and third process slots and leaves the rest of targets at 0.
    sepcmyk(job, slot, cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
    uint8_t targets[64] = {};
    for (int i = 0; i < 4; ++i) {
      const int p = sepgetcmyk(job, i);
      if (p >= 0 && p < 64) targets[p] = static_cast<uint8_t>(std::clamp(cmyk[i], 0, 100));
    }
    next = mapdatseptocmyk(job, map, slot, targets);
    if (next < 0) {
      errors |= kConversionMapFailed;
      return paint;
    }
  } else {
    // Only a move is refused here; setting a value goes ahead because it changes the map's colour
    // values and not its channels.
    if (value >= 256 && mapelenum(job, map, slot) >= 2) {
      errors |= kConversionMapFailed;
      return paint;
    }
    SeparationDerive8(job, colours.data(), slot, value, flag, errors);
    next = mapdatcop(job, map, mixes.data(), colours.data());
    // Unlike a failed conversion above, a negative result here is no error: the flat paint takes
    // over the opacity, blend mode, mask and screen of the mapped one.
    if (next < 0) {
      return painewflat(job, r.extfla, colours.data(), r.opa, r.blendmode, r.maskref, r.scr, false);
    }
  }
  return painewmap(job, r.extfla, static_cast<uint16_t>(next), r.mat, r.opa, r.blendmode, r.maskref,
                   r.scr);
}

}  // namespace

// The 8-bit entry to Derive, used for gradient ends, gradation steps and map colours. Flags are
// added to errors, so the caller must initialise it.
void SeparationDerive8(jobstr* job, uint8_t values[64], int slot, int value, bool flag,
                       int& errors) {
  Derive<uint8_t>(job, values, slot, value, flag, errors);
}

// The 16-bit entry to Derive; flat paints use it so that their stored tints are not reduced to 8
// bits.
void SeparationDerive16(jobstr* job, uint16_t values[64], int slot, int value, bool flag,
                        int& errors) {
  Derive<uint16_t>(job, values, slot, value, flag, errors);
}

// Adds flags, or clears them all when given 0, and in both cases returns the state from before the
// call. An operation can therefore call it with 0 at its start, and at its end pass the value that
// a second call with 0 returns to ShowPaintConversionError.
int paiseterr(int flags) {
  const int previous = gConversionErrors;
  if (flags == 0) {
    gConversionErrors = 0;
  } else {
    gConversionErrors |= flags;
  }
  return previous;
}

void ShowPaintConversionError(int flags) {
  // At most one message appears, the first match in the order below, even if several flags are
  // set; with none of these flags there is no message.
  const char* key = nullptr;
  if (flags & kConversionDestinationHadValue) {
    key = "SOME OBJECT ALREADY HAD A VALUIE FOR THE DESTINATION SEPARATION";
  } else if (flags & kConversionOverprintLost) {
    key = "SOME OVERPRINTS WERE LOST. PLEASE CHECK";
  } else if (flags & kConversionPlacedFailed) {
    key = "SOME PLACED ART COULD NOT BE CONVERTED";
  } else if (flags & kConversionMapFailed) {
    key = "SOME MAPPED IMAGE COULD NOT BE CONVERTED";
  }
  if (key) QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), 3, 1);
}

// ---- Transformation ----

uint16_t pailintra(jobstr* job, uint16_t paint, int a, int b, int c, int d, double e, double f,
                   double g, double h, const TransformOptions& options) {
  // Returns the number of a paint with the mapped geometry; the given paint is not changed, and a
  // paint without a record comes back as it is.
  const paityp* found = paipoi(job, paint);
  if (!job || !found) return paint;
  // Copied by value, because masks, colours and paints are created below while the fields are
  // still being read.
  const paityp r = *found;
  const Affine t{a, b, c, d, e, f, g, h};
  uint16_t mask = r.maskref;
  // The soft mask follows the same mapping as the paint unless the options keep it in place.
  if (!options.KeepSoftMasks() && mask != kNoSoftMask) {
    mask = maslintra(job, mask, a, b, c, d, e, f, g, h);
  }
  int m[6] = {};
  switch (r.fla) {
    case kPaintFlat:
    case kPaintEmpty:
      // These kinds have no geometry, so just the mask can differ.
      return paintAdjustSoftMask(job, paint, mask);
    case kPaintLinear:
      // The rebuilt axis keeps the stripes true under shear. With exact vignettes, or when the
      // axis cannot be rebuilt, the two end points are mapped directly like those of a circular
      // vignette.
      if (!options.ExactLinearVignettes()) {
        int axis[4];
        if (TransformLinearAxis(r, t, axis)) {
          const Values8 start = Seps8(job, r.col);
          const Values8 end = Seps8(job, r.ref);
          return painewlincirpar(job, r.fla, r.extfla, start.data(), r.par1, end.data(), r.par2,
                                 axis[0], axis[1], axis[2], axis[3], r.reg, r.opa, r.blendmode,
                                 mask, r.scr);
        }
      }
      [[fallthrough]];
    case kPaintCircular: {
      t.Map(&r.mat[0], &m[0]);
      t.Map(&r.mat[2], &m[2]);
      const Values8 start = Seps8(job, r.col);
      const Values8 end = Seps8(job, r.ref);
      return painewlincirpar(job, r.fla, r.extfla, start.data(), r.par1, end.data(), r.par2, m[0],
                             m[1], m[2], m[3], r.reg, r.opa, r.blendmode, mask, r.scr);
    }
    case kPaintPattern:
    case kPaintGradation:
    case kPaintPlaced:
    case kPaintMapped: {
      // Flipping alters this working copy, so the formulas below can go on reading the original
      // points from r.mat.
      int32_t points[6];
      std::copy(r.mat, r.mat + 6, points);
      if (options.FlipPictures() && (r.fla == kPaintPlaced || r.fla == kPaintMapped)) {
        // Flipped within the picture along its second axis: the offset is
        // the third point minus the first, scaled by the picture's (or the
        // map's) width.
        int height = 0;
        int width = 0;
        if (r.fla == kPaintPlaced) {
          picsiz(job, r.ref, 1.0, &height, &width);
        } else {
          mapsiz(job, r.ref, 1.0, &height, &width);
        }
        // For a first point at 0, a third at 10000 and a width of 3000, the offset is 3000: the
        // first point moves to 3000 and the third to -7000. The picture still covers 0 to 3000 but
        // runs the other way. The loop's c hides the parameter c, which t has already taken.
        for (int c = 0; c < 2; ++c) {
          const int across = r.mat[4 + c] - r.mat[c];
          const int offset = QorSys::muldiv(across, width, 10000);
          points[c] = r.mat[c] + offset;
          points[2 + c] = r.mat[2 + c] + offset;
          points[4 + c] = r.mat[c] + offset - across;
        }
      }
      // Mapped after the flip, so the flip happens in the picture's own space, whatever rotation
      // or scaling t holds.
      for (int i = 0; i < 3; ++i) t.Map(&points[2 * i], &m[2 * i]);
      if (r.fla == kPaintPattern) {
        return painewpat(job, r.extfla, r.ref, m, r.reg, r.opa, r.blendmode, mask, r.scr);
      }
      if (r.fla == kPaintGradation) {
        return painewdeg(job, r.extfla, r.ref, m, r.opa, r.blendmode, mask, r.scr);
      }
      if (r.fla == kPaintMapped) {
        return painewmap(job, r.extfla, r.ref, m, r.opa, r.blendmode, mask, r.scr);
      }
      const Values8 values = Seps8(job, r.col);
      return painewepsfpar(job, r.extfla, r.ref, r.par2, values.data(), m, r.reg, r.opa,
                           r.blendmode, mask, r.scr, r.par1);
    }
    default:
      return 0;
  }
}

// ---- Copying into another job ----

int paitopai(jobstr* destination, const jobstr* source, uint16_t paint, cliboatyp* context,
             uint16_t* out) {
  if (!out) return 0;
  // Fixed paints keep their number across jobs, so they are passed through before either job is
  // looked at.
  if (paint < kFixedPaintCount) {
    *out = paint;
    return 0;
  }
  const int dv = context ? context->offsetV : 0;
  const int dh = context ? context->offsetH : 0;
  // Inside one job no colours, screens or pictures need copying. The paint is displaced with an
  // identity matrix and (dv, dh) as the displacement.
  if (destination == source) {
    // Masks stay and linear vignettes are exact: a copy in place keeps its
    // paint; placed images are not flipped.
    *out = pailintra(destination, paint, 0, 0, dv, dh, 1.0, 0.0, 0.0, 1.0,
                     TransformOptions(false, false, true, true, false, true, true));
    return 0;
  }
  const paityp* found = paipoi(source, paint);
  if (!destination || !found) {
    *out = 0;
    return 0;
  }
  const paityp r = *found;
  int noMap[64];
  // Stands in when the context brings no separation mapping: -1 in each entry means that no target
  // is prescribed.
  std::fill(noMap, noMap + 64, -1);
  const int* map =
      context && context->GetSeparationMapping() ? context->GetSeparationMapping() : noMap;
  // The markers for "no screen" and "no mask" are kept as they are; just real references are
  // copied into the destination.
  const uint16_t screen =
      r.scr == kPaintNoScreen ? kPaintNoScreen : ScreenToScreen(destination, source, r.scr, map);
  const uint16_t mask =
      r.maskref == kNoSoftMask ? kNoSoftMask : mastomas(destination, source, r.maskref, context);
  // Starting from the source record carries over what does not depend on the job, such as opacity
  // and blend mode. Numbers that refer to colours, parameters, pictures or patterns have to be
  // replaced in the cases below.
  paityp n = r;
  n.scr = screen;
  n.maskref = mask;
  // The offset is added to all three points here; kinds that use fewer points clear the rest in
  // their case.
  for (int i = 0; i < 3; ++i) {
    n.mat[2 * i] = r.mat[2 * i] + dv;
    n.mat[2 * i + 1] = r.mat[2 * i + 1] + dh;
  }
  switch (r.fla) {
    case kPaintFlat:
      // A flat paint with a nonzero reg gets its 64 values registered slot by slot, without the
      // separation mapping.
      if (r.reg != 0) {
        n.col = colnew(destination, colsep16(source, r.col), true);
      } else {
        n.col = coltocol(destination, source, r.col, map);
      }
      n.par1 = partopar(source, destination, r.par1);
      // A flat paint has no geometry, and without this the offset added above would stay in its
      // record.
      std::fill(n.mat, n.mat + 6, 0);
      break;
    case kPaintLinear:
    case kPaintCircular:
      n.col = coltocol(destination, source, r.col, map);
      n.ref = coltocol(destination, source, r.ref, map);
      n.par1 = partopar(source, destination, r.par1);
      n.par2 = partopar(source, destination, r.par2);
      n.mat[4] = n.mat[5] = 0;
      n.reg = 0;
      break;
    case kPaintPlaced: {
      const int picture = pictopic(destination, source, r.ref);
      // Two negative results differ: -1 still gives a paint, whose picture reference is 0xFFFF,
      // while anything lower gives paint 0 and the return value 1.
      if (picture < -1) {
        *out = 0;
        return 1;
      }
      n.ref = picture == -1 ? 0xFFFF : static_cast<uint16_t>(picture);
      n.col = coltocol(destination, source, r.col, map);
      n.par2 = partopar(source, destination, r.par2);
      n.par1 = 0;
      break;
    }
    case kPaintPattern:
      n.ref = pattopat(destination, source, r.ref, context);
      break;
    case kPaintGradation: {
      const int gradation = degtodeg(destination, source, &r, map);
      // A gradation that cannot be copied gives paint 0 but still returns 0; just pictures and
      // maps return 1.
      if (gradation < 0) {
        *out = 0;
        return 0;
      }
      n.ref = static_cast<uint16_t>(gradation);
      n.reg = 0;
      break;
    }
    case kPaintMapped: {
      const short copied = maptomap(destination, source, r.ref, context);
      if (copied < 0) {
        // The map could not be copied: like a picture that cannot be.
        *out = 0;
        return 1;
      }
      n.ref = static_cast<uint16_t>(copied);
      n.reg = 0;
      break;
    }
    case kPaintEmpty:
      *out = painewEmpty(destination, r.extfla, r.opa, r.blendmode, mask);
      return 0;
    default:
      return 0;
  }
  *out = painewrec(destination, n, true);
  return 0;
}

// ---- Single-separation derivations ----

uint16_t paisepone(jobstr* job, uint16_t paint, int slot) {
  // Isolates one separation: 255 without flag marks all the other slots as not painted, and the
  // slot keeps its tints.
  return paiseponeval(job, paint, slot, 255, false);
}

// Applies the modes of Derive to the colours of a paint, kind by kind, and returns the number of
// the resulting paint. Kinds whose content cannot be edited, such as placed pictures, come back
// unchanged or with the conversion reported.
uint16_t paiseponeval(jobstr* job, uint16_t paint, int slot, int value, bool flag) {
  const paityp* found = paipoi(job, paint);
  if (!job || !found) return 0;
  const paityp r = *found;
  int errors = 0;
  uint16_t result = 0;
  switch (r.fla) {
    case kPaintFlat: {
      if (flag && r.reg != 0) return paint;
      Values16 values = Seps16(job, r.col);
      SeparationDerive16(job, values.data(), slot, value, flag, errors);
      result =
          painewflat16(job, r.extfla, values.data(), r.opa, r.blendmode, r.maskref, r.scr, false);
      break;
    }
    case kPaintLinear:
    case kPaintCircular: {
      // The two ends are derived separately, so a separation can be kept at one end and be absent
      // at the other; flags from both collect in errors.
      Values8 start = Seps8(job, r.col);
      Values8 end = Seps8(job, r.ref);
      SeparationDerive8(job, start.data(), slot, value, flag, errors);
      SeparationDerive8(job, end.data(), slot, value, flag, errors);
      result = PaintFromValues(job, r.fla, r.extfla, start.data(), 0, end.data(), 0, 0, r.mat,
                               r.reg, r.opa, r.blendmode, r.maskref, r.scr, true);
      break;
    }
    case kPaintPlaced: {
      const bool uses = slot >= 0 && slot < 64 && picsepuse(job, r.ref, slot);
      // The inks inside a placed picture cannot be moved or converted. The paint stays as it is,
      // and a failure is reported just when the picture really uses the slot.
      if (value >= 256) {
        if (uses) errors |= kConversionPlacedFailed;
        result = paint;
      } else if (value < 0) {
        if (uses && !IsOwnProcessEquivalent(job, slot)) errors |= kConversionPlacedFailed;
        result = paint;
      } else if (flag) {
        result = paint;
      } else if ((r.reg == 0 || r.reg == slot + 1) && uses) {
        Values8 values;
        values.fill(static_cast<uint8_t>(value));
        values[slot] = Seps8(job, r.col)[slot];
        result = painewepsf(job, r.extfla, r.ref, values.data(), r.mat,
                            static_cast<uint16_t>(slot + 1), r.scr, r.par1);
      } else {
        // Nothing of the picture shows in this separation, so the result is the fixed paint 2,
        // which IsTransparentPaint counts as transparent.
        result = 2;
      }
      break;
    }
    case kPaintPattern: {
      // The pattern's own contents are derived into another pattern; its placement stays the same.
      const uint16_t pattern = patsepone(job, r.ref, slot, value, flag ? 1 : 0);
      result =
          painewpat(job, r.extfla, pattern, r.mat, r.reg, r.opa, r.blendmode, r.maskref, r.scr);
      break;
    }
    case kPaintGradation: {
      const degtyp* g = paidegpoi(job, &r);
      if (!g) return paint;
      // The step count must stay within kGradationMaxSteps, the size of this array.
      uint16_t colors[kGradationMaxSteps] = {};
      for (int i = 0; i < g->cnt; ++i) {
        Values8 values = Seps8(job, g->col[i]);
        SeparationDerive8(job, values.data(), slot, value, flag, errors);
        colors[i] = colnew(job, values.data(), true);
      }
      // Shape, positions and midpoints are carried over, so the derived gradation differs just in
      // its step colours.
      const int gradation =
          degins(job, g->shape, g->cnt, g->pos, g->mid, colors, 0, &g->hil, g->interp);
      if (gradation < 0) return paint;
      paityp n = r;
      n.ref = static_cast<uint16_t>(gradation);
      n.reg = 0;
      result = painewrec(job, n, true);
      break;
    }
    case kPaintMapped:
      result = MappedSeparationDerive(job, paint, r, slot, value, flag, errors);
      break;
    default:
      result = 0;
      break;
  }
  // The test is needed: calling paiseterr with 0 would clear the flags gathered from earlier
  // paints.
  if (errors) paiseterr(errors);
  return result;
}

namespace {

void SeparationDeleteIn(jobstr* job, QorDB::List* list, int slot, int value) {
  QorDB::queryseq members(list);
  while (QorDB::Object* o = members.quenex()) {
    if (o->hasProperties(QorDB::kPropHidden | QorDB::kPropDeleted, true)) continue;
    if (!PaintIsDerived(o)) {
      QorDB::List* inner = o->asList();
      // Replacing members can invalidate the creator of their container. A creator that was valid
      // before is made valid again afterwards, while one that was already invalid stays so.
      const bool validBefore = o->getObjectCreator() && !o->isCreatorInvalidated();
      // A container that is not derived as a whole stays in the list, and just its members are
      // replaced.
      SeparationDeleteIn(job, inner, slot, value);
      if (validBefore && o->isCreatorInvalidated()) o->setCreatorInvalidated(false);
      continue;
    }
    if (QorDB::Text* text = o->asText()) {
      // A copy whose paint runs keep the slot with the others at the value.
      if (QorDB::Text* copy = texsepdel(job, text, slot, value)) {
        // Inserted directly before the original, so the copy takes over its place in the stacking
        // order.
        QorDB::insertbefore(o, copy);
        QorDB::remove(o, true);
      }
      continue;
    }
    // The object is replaced by a derived copy (a compound with its members)
    // and removed undoably: undo shows the original again.
    std::unique_ptr<QorDB::Object> copy(QorDB::objdup(o));
    if (!copy) continue;
    // With flag set just the given slot changes, so the other separations of each paint keep their
    // tints. A value of 255 takes the slot out of the colours altogether.
    DeriveTreePaints(copy.get(),
                     [&](uint16_t paint) { return paiseponeval(job, paint, slot, value, true); });
    // Ownership passes to the list here; until then the unique_ptr would delete the copy.
    QorDB::insertbefore(o, copy.release());
    QorDB::remove(o, true);
  }
  members.queend();
}

}  // namespace

// Covers the whole object tree of the job; without a tree nothing happens. For objects other than
// text, value keeps its meaning from Derive, so it can also move or convert the separation.
void paisepdel(jobstr* job, int slot, int value) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (tree) SeparationDeleteIn(job, tree, slot, value);
}

// ---- Mapping through a paint geometry ----

void paipoitra(int& x, int& y, int a, int b, int c, int d, int e, int f, int g, int h) {
  // Differences and sums in 64 bits: geometry may come from files.
  auto clamp = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  // The point is taken relative to (a, b) and placed in a frame with its origin at (c, d), whose
  // axes reach (e, f) and (g, h) at 10000 units. With a = b = 0, the origin (100, 200) and the
  // axis ends (10100, 200) and (100, 10200), the point (50, 70) becomes (150, 270). dx and dy are
  // both taken before x is overwritten.
  const int dx = clamp(int64_t{x} - a);
  const int dy = clamp(int64_t{y} - b);
  x = clamp(c +
            int64_t{QorSys::muldiv(dx, clamp(int64_t{e} - c), dy, clamp(int64_t{g} - c), 10000)});
  y = clamp(d +
            int64_t{QorSys::muldiv(dx, clamp(int64_t{f} - d), dy, clamp(int64_t{h} - d), 10000)});
}

// Returns a new path, not in any list, that the caller owns; a null path gives null.
QorDB::Path* paipattra(const QorDB::Path* path, int a, int b, int c, int d, int e, int f, int g,
                       int h) {
  if (!path) return nullptr;
  std::vector<QorDB::PathSegment> segments = path->getSegments();
  for (QorDB::PathSegment& s : segments) {
    // A curve segment carries three points to map, other kinds one.
    const int n = s.kind == QorDB::SegmentKind::kCurve ? 3 : 1;
    for (int i = 0; i < n; ++i) paipoitra(s.points[i].v, s.points[i].h, a, b, c, d, e, f, g, h);
  }
  auto copy = std::make_unique<QorDB::Path>();
  copy->setSegments(std::move(segments), path->isClosed());
  copy->setPaint(path->getPaint());
  if (path->hasProperties(QorDB::kPropOpenPath, true)) {
    copy->setProperties(QorDB::kPropOpenPath, true);
  }
  // The mapped path keeps the marks and named properties of the path; its
  // creator would rebuild the unmapped shape.
  QorDB::copyObjectProperties(copy.get(), path, QorDB::CopiedCreator::kLeave);
  return copy.release();
}

// Maps a group or compound member by member, calling paiobjtra, which returns here for nested
// lists. The caller owns the result.
QorDB::Object* paigrotra(const QorDB::Object* group, int a, int b, int c, int d, int e, int f,
                         int g, int h) {
  if (!group) return nullptr;
  const QorDB::List* list = group->asList();
  if (!list) return paiobjtra(group, a, b, c, d, e, f, g, h);
  // A compound stays a compound, so that its members go on acting as one shape.
  std::unique_ptr<QorDB::Sequence> copy(
      group->hasProperties(QorDB::kPropCompound, true) ? QorDB::comnew() : QorDB::gronew());
  copy->setPaint(group->getPaint());
  for (const QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
    // Deleted members are left out of the copy, so undoing their deletion affects just the
    // original.
    if (m->hasProperties(QorDB::kPropDeleted, true)) continue;
    if (QorDB::Object* mapped = paiobjtra(m, a, b, c, d, e, f, g, h)) {
      QorDB::objins(copy.get(), mapped);
    }
  }
  QorDB::copyObjectProperties(copy.get(), group, QorDB::CopiedCreator::kLeave);
  return copy.release();
}

// Chooses the mapping by kind. Objects that are neither paths nor lists are duplicated at their
// old coordinates, without the mapping.
QorDB::Object* paiobjtra(const QorDB::Object* object, int a, int b, int c, int d, int e, int f,
                         int g, int h) {
  if (!object) return nullptr;
  if (const QorDB::Path* path = object->asPath()) return paipattra(path, a, b, c, d, e, f, g, h);
  if (object->isList()) return paigrotra(object, a, b, c, d, e, f, g, h);
  return QorDB::objdup(object);
}
