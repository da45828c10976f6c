/*
 * Builds two variants of an existing paint by switching separations between 0 and not painted.
 * paisprout keeps the kind of paint and stops separations at 0 from painting; paisprins makes a
 * flat paint that writes 0 only where the source is 0 and leaves the rest unpainted. Both read the
 * record through paipoi, work on arrays of 64 values and get their result from the painew
 * functions.
 */
#include <kernel/paint/paint_spread.h>

#include "kernel/paint/paint_p.h"

#include <kernel/contone/map_data_copy.h>
#include <kernel/contone/map_store.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t kSpreadNotPainted = 255;
using Values = std::array<uint8_t, 64>;

Values ValuesOf(const jobstr* job, uint16_t color) { return ColorValues8(job, color); }

// 0 % becomes not painted.
void DropZeros(Values& v) {
  for (uint8_t& value : v) {
    if (value == 0) value = kSpreadNotPainted;
  }
}

bool AnyUnpainted(const Values& v) {
  return std::find(v.begin(), v.end(), kSpreadNotPainted) != v.end();
}

}  // namespace

// With darken set the zeros stay as they are and the new paint gets the Darken blend mode instead.
// An unhandled kind, or a gradation or map that yields no copy, gives back the paint passed in,
// and a missing record gives 0.
uint16_t paisprout(jobstr* job, uint16_t paint, bool darken) {
  const paityp* found = paipoi(job, paint);
  if (!found) return 0;
  const paityp p = *found;
  const BlendMode blend = darken ? Darken : p.blendmode;
  switch (p.fla) {
    case kPaintFlat: {
      Values v = ValuesOf(job, p.col);
      if (!darken) DropZeros(v);
      return painewflat(job, p.extfla, v.data(), p.opa, blend, p.maskref, p.scr, false);
    }
    case kPaintLinear:
    case kPaintCircular: {
      Values start = ValuesOf(job, p.col);
      Values end = ValuesOf(job, p.ref);
      if (!darken) {
        for (int s = 0; s < 64; ++s) {
          // Both ends must be 0 before a separation is dropped: a ramp from 0 to 60 still needs
          // its 0 end, while 0 to 0 becomes 255 to 255.
          if (start[s] == 0 && end[s] == 0) start[s] = end[s] = kSpreadNotPainted;
        }
      }
      return painewlincir(job, p.fla, p.extfla, start.data(), end.data(), p.mat[0], p.mat[1],
                          p.mat[2], p.mat[3], p.mat[4], p.mat[5], p.reg, p.opa, blend, p.maskref,
                          p.scr);
    }
    case kPaintGradation: {
      const int gradation = degsprout(job, paidegpoi(job, &p));
      if (gradation < 0) return paint;
      return painewdeg(job, p.extfla, static_cast<uint16_t>(gradation), p.mat, p.opa, blend,
                       p.maskref, p.scr);
    }
    case kPaintMapped: {
      Values color = ValuesOf(job, static_cast<uint16_t>(mapcol(job, p.ref)));
      if (!darken) DropZeros(color);
      // The mix values go in unchanged; only the colour of the map loses its zeros.
      const Values mix = ValuesOf(job, static_cast<uint16_t>(mapmix(job, p.ref)));
      const int map = mapdatcop(job, p.ref, mix.data(), color.data());
      if (map < 0) return paint;
      return painewmap(job, p.extfla, static_cast<uint16_t>(map), p.mat, p.opa, blend, p.maskref,
                       p.scr);
    }
    default:
      return paint;
  }
}

// Returns 0 when the source has no unpainted separation, judged for ramps and gradations by the
// first colour alone, and for kinds without a case below.
uint16_t paisprins(jobstr* job, uint16_t paint) {
  const paityp* found = paipoi(job, paint);
  if (!found) return 0;
  const paityp p = *found;
  Values out;
  out.fill(kSpreadNotPainted);
  switch (p.fla) {
    case kPaintFlat: {
      const Values v = ValuesOf(job, p.col);
      if (!AnyUnpainted(v)) return 0;
      // Source values 0, 40 and 255 give 0, 255 and 255.
      for (int s = 0; s < 64; ++s) out[s] = v[s] == 0 ? 0 : kSpreadNotPainted;
      break;
    }
    case kPaintGradation: {
      const degtyp* g = paidegpoi(job, &p);
      if (!g || g->cnt <= 0 || !AnyUnpainted(ValuesOf(job, g->col[0]))) return 0;
      for (int s = 0; s < 64; ++s) {
        bool allZero = true;
        for (int i = 0; i < std::min<int>(g->cnt, kGradationMaxSteps); ++i) {
          allZero = allZero && colsep(job, g->col[i])[s] == 0;
        }
        out[s] = allZero ? 0 : kSpreadNotPainted;
      }
      break;
    }
    case kPaintLinear:
    case kPaintCircular: {
      const Values start = ValuesOf(job, p.col);
      const Values end = ValuesOf(job, p.ref);
      if (!AnyUnpainted(start)) return 0;
      for (int s = 0; s < 64; ++s) out[s] = start[s] == 0 && end[s] == 0 ? 0 : kSpreadNotPainted;
      break;
    }
    default:
      return 0;
  }
  return painewflat(job, p.extfla, out.data(), p.opa, p.blendmode, p.maskref, p.scr, false);
}
