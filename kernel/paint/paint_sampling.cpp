/*
 * Samples a paint on a grid: for a grid point (a, b) it gives the paint's value in one separation
 * slot, or a mixed RGB colour. The caller makes a sampler with paigetsvhini, asks for values with
 * the other calls and gives it back to paigetsvhexi. For linear, circular and mapped paints the
 * set-up folds the grid and the paint geometry into six coefficients, so a sample needs only U and
 * V. Gradations go to the deggetsvh functions and mapped values to the mapsvh functions. The paint
 * is looked up again at each sample, so it must stay the one the sampler was made for.
 */
#include <kernel/paint/paint_sampling.h>

#include "kernel/paint/paint_p.h"

#include <kernel/contone/map_sampling.h>
#include <kernel/contone/map_store.h>
#include <kernel/edit/transform_options.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/gradation_bands.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include <syslib/numbers.h>

#include <array>
#include <cmath>
#include <new>

namespace {

// Marks a separation that the colour leaves out. It is a marker and not an amount, so flat
// sampling returns it before any scaling.
constexpr int kNotPainted = PaintValueEncoding<uint8_t>::kNotPainted;
// Smallest determinant that InitMapped will invert. Its matrix counts 10000 units as 1, so axes
// scaled to 0.001 by 0.001 come to about this limit.
constexpr double kDegenerate = 1e-6;

bool SamplingValidSlot(int slot) { return slot >= 0 && slot < 64; }

// ua and ub are the change of u for one step of a and of b, and uc is its value at grid point (0,
// 0). For a gradation uc holds a row number instead, so U must not be used there.
double U(const paisvhtyp& s, int a, int b) { return s.ua * a + s.uc + s.ub * b; }
double V(const paisvhtyp& s, int a, int b) { return s.va * a + s.vc + s.vb * b; }

// Works for rising and falling pairs, as the signed difference is rounded before it is added: 20
// to 80 at 0.25 gives 35, 80 to 20 gives 65.
int Interpolate(int start, int end, double t) {
  return start + QorSys::iround((end - start) * t);
}

// Beyond either end the paint goes on with that end's value. The clamp also keeps the result
// between start and end.
int LinearValue(int start, int end, double u) {
  if (u <= 0.0) return start;
  if (u >= 1.0) return end;
  return Interpolate(start, end, u);
}

// The start value lies on the circle and outside it, the end value at the centre, hence the
// swapped arguments. With start 20 and end 80, a radius of 0.5 gives 50.
int CircularValue(int start, int end, double u, double v) {
  const double r = std::sqrt(u * u + v * v);
  if (r >= 1.0) return start;
  return Interpolate(end, start, r);
}

// Keeps the values of all slots as well as the pair for the one slot, because paigetsvhrgb mixes
// every separation. An invalid slot therefore still leaves a sampler that can be used for RGB.
void KeepVignetteValues(const jobstr* job, const paityp& r, int slot, paisvhtyp& s) {
  s.startValues = colsep(job, r.col);
  s.endValues = colsep(job, r.ref);
  if (SamplingValidSlot(slot)) {
    s.startValue = s.startValues[slot];
    s.endValue = s.endValues[slot];
  }
}

// Projects the grid onto the line from the first point (u = 0) to the second (u = 1). With points
// (0, 0) and (100, 0), c = 25, e = 10 and the other steps 0, uc is 0.25 and ua 0.1, so a = 5 gives
// u = 0.75.
void InitLinear(const paityp& r, double c, double d, double e, double f, double g, double h,
                paisvhtyp& s) {
  const double dFirst = static_cast<double>(r.mat[2]) - r.mat[0];
  const double dSecond = static_cast<double>(r.mat[3]) - r.mat[1];
  const double length2 = dFirst * dFirst + dSecond * dSecond;
  // Coincident points: u stays 0, every sample takes the start value.
  if (length2 == 0.0) return;
  s.uc = ((d - r.mat[1]) * dSecond + (c - r.mat[0]) * dFirst) / length2;
  s.ua = (dFirst * e + dSecond * h) / length2;
  s.ub = (dSecond * f + dFirst * g) / length2;
}

// The two points are the ends of a diameter. Scaling by 2 / length puts the circle at radius 1:
// for points (0, 0) and (200, 0) the centre is (100, 0), and c = 150 gives uc = 0.5.
void InitCircular(const paityp& r, double c, double d, double e, double f, double g, double h,
                  paisvhtyp& s) {
  const double length = std::hypot(static_cast<double>(r.mat[2]) - r.mat[0],
                                   static_cast<double>(r.mat[3]) - r.mat[1]);
  if (length == 0.0) {
    // Coincident points: every sample lies on the circle, at the start value.
    s.uc = 1.0;
    return;
  }
  const double k = 2.0 / length;
  // The sum is taken in 64 bits so that two large coordinates can't overflow; the shift drops the
  // half of an odd sum.
  const double centreFirst = static_cast<double>((int64_t{r.mat[0]} + r.mat[2]) >> 1);
  const double centreSecond = static_cast<double>((int64_t{r.mat[1]} + r.mat[3]) >> 1);
  s.ua = k * e;
  s.uc = (c - centreFirst) * k;
  s.ub = k * g;
  s.va = k * h;
  s.vc = (d - centreSecond) * k;
  s.vb = k * f;
}

// The inverse of the paint geometry applied to the grid: (u, v) are the
// image's own coordinates, taken at the centre of each grid cell.
void InitMapped(const paityp& r, double c, double d, double e, double f, double g, double h,
                paisvhtyp& s) {
  const double a11 = (static_cast<double>(r.mat[2]) - r.mat[0]) / 10000.0;
  const double a21 = (static_cast<double>(r.mat[3]) - r.mat[1]) / 10000.0;
  const double a12 = (static_cast<double>(r.mat[4]) - r.mat[0]) / 10000.0;
  const double a22 = (static_cast<double>(r.mat[5]) - r.mat[1]) / 10000.0;
  const double delta = a11 * a22 - a12 * a21;
  if (std::fabs(delta) < kDegenerate) return;
  const double i11 = a22 / delta;
  const double i12 = -a12 / delta;
  const double i21 = -a21 / delta;
  const double i22 = a11 / delta;
  const double x = c - r.mat[0];
  const double y = d - r.mat[1];
  s.ua = i11 * e + i12 * h;
  s.ub = i11 * g + i12 * f;
  // Half a step of a and half a step of b move the sample from the cell's corner to its centre.
  // With an identity geometry and e = f = 10, g = h = 0, cell (0, 0) is read at (c + 5, d + 5).
  s.uc = i11 * x + i12 * y + (s.ua + s.ub) / 2.0;
  s.va = i21 * e + i22 * h;
  s.vb = i21 * g + i22 * f;
  s.vc = i21 * x + i22 * y + (s.va + s.vb) / 2.0;
}

}  // namespace

// The grid point (a, b) lies at (c + e·a + g·b, d + h·a + f·b). Returns null when the paint isn't
// found, memory runs out or a gradation can't be set up. Otherwise the caller owns the sampler and
// must end it with paigetsvhexi.
paisvhtyp* paigetsvhini(jobstr* job, uint16_t paint, int slot, int flag, double c, double d,
                        double e, double f, double g, double h) {
  const paityp* r = paipoi(job, paint);
  if (!r) return nullptr;
  auto* s = new (std::nothrow) paisvhtyp;
  if (!s) return nullptr;
  switch (r->fla) {
    case kPaintFlat:
      if (SamplingValidSlot(slot)) s->startValue = colsep(job, r->col)[slot];
      break;
    case kPaintLinear:
      KeepVignetteValues(job, *r, slot, *s);
      InitLinear(*r, c, d, e, f, g, h, *s);
      break;
    case kPaintCircular:
      KeepVignetteValues(job, *r, slot, *s);
      InitCircular(*r, c, d, e, f, g, h, *s);
      break;
    case kPaintGradation: {
      // The grid must have an inverse to bring the paint into it.
      const double det = e * f - g * h;
      if (det == 0.0) {
        delete s;
        return nullptr;
      }
      // The paint in grid coordinates scaled by 10 around 5000000, turned so
      // that grid rows (b) are the filler's lines: grid point (a, b) lies at
      // (5000000 + 10·b, 5000000 + 10·a).
      const double k = 10.0 / det;
      // The grid origin is cut to whole units here, so a gradation loses any fraction of c and d.
      const int ci = static_cast<int>(c);
      const int di = static_cast<int>(d);
      // The factors are the inverse of the grid steps times 10: -k·h and k·e yield the row b as
      // first coordinate, k·f and -k·g yield a as second.
      const uint16_t inGrid = pailintra(job, paint, ci, di, 5000000 - ci, 5000000 - di, -k * h,
                                        k * e, k * f, -k * g, TransformOptions(true));
      // Row -1 differs from any row counted from 0, so the first sample is seen as a change of
      // row.
      s->uc = -1.0;
      if (!deggetsvhini(job, s, inGrid, slot, flag)) {
        delete s;
        return nullptr;
      }
      break;
    }
    case kPaintMapped:
      InitMapped(*r, c, d, e, f, g, h, *s);
      break;
    default:
      break;
  }
  return s;
}

// The gradation part is released first, while the sampler that holds it still exists. This runs
// for samplers of every paint kind.
void paigetsvhexi(jobstr* /*job*/, paisvhtyp* sampler, uint16_t /*paint*/) {
  if (!sampler) return;
  deggetsvhexi(sampler);
  delete sampler;
}

// Flat, linear and circular paints use the values stored for the slot given to paigetsvhini and
// ignore `slot` here, so both calls must name the same one. Sampling a gradation changes the
// sampler.
int paigetsvhint(const jobstr* job, paisvhtyp* sampler, uint16_t paint, int slot, int a, int b) {
  const paityp* r = paipoi(job, paint);
  if (!r || !sampler) return 0;
  paisvhtyp& s = *sampler;
  switch (r->fla) {
    case kPaintFlat:
      return s.startValue == kNotPainted ? kNotPainted : SampleScale(s.startValue);
    case kPaintLinear:
      return SampleScale(LinearValue(s.startValue, s.endValue, U(s, a, b)));
    case kPaintCircular:
      return SampleScale(CircularValue(s.startValue, s.endValue, U(s, a, b), V(s, a, b)));
    case kPaintGradation:
      s.uc = b;  // the row; the gradation sampler moves its filler when it changes
      return deggetsvh(job, sampler, slot, a);
    case kPaintMapped:
      return mapsvhint(job, r->ref, slot, U(s, a, b), V(s, a, b));
    default:
      return 0;
  }
}

int paigetsvh(const jobstr* job, paisvhtyp* sampler, uint16_t paint, int slot, int a, int b) {
  const paityp* r = paipoi(job, paint);
  if (!r || !sampler) return 0;
  switch (r->fla) {
    case kPaintFlat:
      // Multiplies by 2.55 in integers, rounding halves up: 50 gives 128 and 100 gives 255. The
      // slot is the one passed in, not the one stored in the sampler.
      return SamplingValidSlot(slot) ? (colsep(job, r->col)[slot] * 51 + 10) / 20 : 0;
    case kPaintLinear:
    case kPaintCircular:
      return paigetsvhint(job, sampler, paint, slot, a, b);
    case kPaintMapped:
      return mapsvh(job, r->ref, slot, U(*sampler, a, b), V(*sampler, a, b));
    default:
      return 0;
  }
}

int paigetsvhopa(const jobstr* job, paisvhtyp* sampler, uint16_t paint, int /*slot*/, int a,
                 int b) {
  const paityp* r = paipoi(job, paint);
  // Only a mapped paint is asked for a value of its own; anything else, a missing paint or sampler
  // included, answers 255.
  if (!r || !sampler || r->fla != kPaintMapped) return 255;
  return mapsvhopa(job, r->ref, U(*sampler, a, b), V(*sampler, a, b));
}

// Needs no sampler. For linear and circular paints the start colour alone decides, for a gradation
// its first colour.
bool paigetsvhtrans(const jobstr* job, uint16_t paint, int slot) {
  const paityp* r = paipoi(job, paint);
  if (!r || !SamplingValidSlot(slot)) return false;
  switch (r->fla) {
    case kPaintFlat:
    case kPaintLinear:
    case kPaintCircular:
      return colsep(job, r->col)[slot] == kNotPainted;
    case kPaintGradation: {
      const degtyp* g = paidegpoi(job, r);
      return g && g->cnt > 0 && colsep(job, g->col[0])[slot] == kNotPainted;
    }
    case kPaintMapped:
      return colsep(job, static_cast<uint16_t>(mapcol(job, r->ref)))[slot] == kNotPainted;
    default:
      return false;
  }
}

// Leaves red, green and blue untouched unless the paint is linear and the sampler holds both value
// tables, so the caller should set them beforehand.
void paigetsvhrgb(const jobstr* job, paisvhtyp* sampler, uint16_t paint, int a, int b, int& red,
                  int& green, int& blue) {
  const paityp* r = paipoi(job, paint);
  if (!r || !sampler || r->fla != kPaintLinear || !sampler->startValues || !sampler->endValues) {
    return;
  }
  const int count = job && job->separations ? job->separations->count : 0;
  std::array<uint8_t, 64> values;
  // Slots past the job's separation count stay marked as not painted when the table goes to
  // seprgb.
  values.fill(kNotPainted);
  const double u = U(*sampler, a, b);
  for (int slot = 0; slot < count && slot < 64; ++slot) {
    values[slot] = static_cast<uint8_t>(
        LinearValue(sampler->startValues[slot], sampler->endValues[slot], u));
  }
  seprgb(job, values.data(), red, green, blue);
}
