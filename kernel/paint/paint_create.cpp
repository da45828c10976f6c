/*
 * Builds paint records from separation values, pictures, patterns and maps, and derives changed
 * paints from existing ones. The flat, vignette, gradation and map creators share one template,
 * which stores colours through colnew, turns a vignette with equal ends into a flat paint and gets
 * the paint number from painewrec. The pattern and placed-picture creators fill a record
 * themselves and so keep the registration value as given, which the template would reduce to 0 or
 * 1. The adjusters change and register a copy of a record, so callers must use the returned
 * number.
 */
#include <kernel/paint/paint_create.h>

#include <kernel/job/jobstr.h>
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include "kernel/paint/paint_p.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kZeroGeometry[6] = {};

using Values8 = std::array<uint8_t, 64>;
using Values16 = std::array<uint16_t, 64>;

// True when some enabled separation of the job is painted by the values.
template <class T>
bool PaintsAnEnabledSeparation(const jobstr* job, const T* values) {
  // Values are looked up by the slot sepsoruse returns, not by the loop position, and a slot
  // outside 0 to 63 is passed over. A value of 0 still counts as painted.
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot >= 0 && slot < 64 && values[slot] != PaintValueEncoding<T>::kNotPainted) return true;
  }
  return false;
}

// Shared body of the 8-bit and 16-bit entry points. The kind decides how the arguments are read:
// placed, pattern, gradation and mapped paints store `reference` in `ref`, while the two-colour
// kinds ignore it and put the number of their end colour there. `geometry` must point to six
// values, whatever the kind. A null job gives paint 0.
template <class T>
uint16_t Template(jobstr* job, paiflag kind, paiextraflag extra, const T* first, int par1,
                  const T* second, int reference, int par2, const int geometry[6],
                  uint16_t registration, uint16_t opacity, BlendMode blend, uint16_t softMask,
                  uint16_t screen, bool useFixedNumber) {
  using E = PaintValueEncoding<T>;
  if (!job) return 0;
  paityp r;
  r.fla = kind;
  r.extfla = extra;
  r.par1 = par1;
  r.par2 = par2;
  std::copy(geometry, geometry + 6, r.mat);
  r.opa = opacity;
  r.blendmode = blend;
  r.maskref = softMask;
  r.scr = screen;
  bool uniform = false;
  bool degenerated = false;
  switch (kind) {
    case kPaintEmpty:
      break;
    case kPaintPlaced:
    case kPaintPattern:
    case kPaintGradation:
    case kPaintMapped:
      r.ref = static_cast<uint16_t>(reference);
      // Of these four kinds the placed paint alone takes a colour here; `first` is ignored for the
      // rest. An unset value becomes 0, and a not-painted one is kept.
      if (kind == kPaintPlaced && first) {
        std::array<T, 64> copy;
        for (int i = 0; i < 64; ++i) copy[i] = first[i] == E::kUnset ? 0 : first[i];
        r.col = colnew(job, copy.data(), true);
      }
      break;
    default: {
      std::array<T, 64> copy;
      for (int i = 0; i < 64; ++i) copy[i] = first && first[i] != E::kUnset ? first[i] : 0;
      r.col = colnew(job, copy.data(), true);
      if (kind == kPaintFlat) {
        // Uniform means the same tint, from 1 to full, in all 64 slots, such as 50 throughout in 8
        // bits. It sets the registration flag below even when the caller passed 0. All 0 is not
        // uniform, and neither is all 255, since 255 is above 100.
        uniform = copy[0] >= 1 && copy[0] <= E::kFull &&
                  std::all_of(copy.begin(), copy.end(), [&](T v) { return v == copy[0]; });
        // The registration colour paints every separation, those the job
        // gets later too: it stays itself in a job without (enabled) inks.
        if (!uniform && !PaintsAnEnabledSeparation(job, copy.data())) r.col = 2;
        break;
      }
      std::array<T, 64> end;
      for (int i = 0; i < 64; ++i) {
        // The start colour decides which separations take part. Start 255 with end 40 gives end
        // 255, while start 40 with end 255 gives end 0, so both ends agree on what is not painted.
        if (copy[i] == E::kNotPainted) {
          end[i] = E::kNotPainted;
        } else {
          const T v = second ? second[i] : 0;
          end[i] = v == E::kNotPainted || v == E::kUnset ? 0 : v;
        }
      }
      // Found or added: the end colour must get the number of an equal start
      // colour, or a vignette of one colour would never become flat.
      r.ref = colnew(job, end.data(), true);
      // Both numbers come from colnew, so equal numbers stand for equal colours. The parameters
      // must match too: equal colours with par1 0 and par2 50 stay a vignette. A virtual paint
      // keeps its kind, because it needs both colours even when they are the same.
      if (r.col == r.ref && r.par1 == r.par2 && kind != kPaintVirtual) {
        r.fla = kPaintFlat;
        r.ref = 0;
        r.par2 = 0;
        // Cleared so that the record has the zero geometry that painewflat gives a flat paint.
        std::fill(r.mat, r.mat + 6, 0);
        degenerated = true;
      }
      break;
    }
  }
  // The flag is stored as 0 or 1, so a request of 7 becomes 1. A vignette turned flat gets 0 even
  // if registration was asked for.
  r.reg = !degenerated && (registration != 0 || uniform) ? 1 : 0;
  return painewrec(job, r, useFixedNumber);
}

// The record of a paint as a copy; false when there is none.
bool Record(const jobstr* job, uint16_t paint, paityp& out) {
  const paityp* r = paipoi(job, paint);
  if (!r) return false;
  out = *r;
  return true;
}

// Equal in every field but the used mark and area.
bool SameFields(const paityp& a, const paityp& b) {
  return a.fla == b.fla && a.extfla == b.extfla && a.col == b.col && a.ref == b.ref &&
         a.par1 == b.par1 && a.par2 == b.par2 && a.scr == b.scr && a.reg == b.reg &&
         a.blendmode == b.blendmode && a.opa == b.opa && std::equal(a.mat, a.mat + 6, b.mat) &&
         a.maskref == b.maskref;
}

// Runs `change` on a copy of the paint's record and registers it, unless
// `unchanged` says the new value is the old one.
template <class Unchanged, class Change>
uint16_t Adjust(jobstr* job, uint16_t paint, Unchanged unchanged, Change change) {
  paityp r;
  // A missing job or record gives back the number passed in, not 0, so adjusters can be chained
  // without testing each result.
  if (!job || !Record(job, paint, r)) return paint;
  if (unchanged(r)) return paint;
  change(r);
  return painewrec(job, r, true);
}

}  // namespace

uint16_t PaintFromValues(jobstr* job, paiflag kind, paiextraflag extra, const uint8_t* first,
                         int par1, const uint8_t* second, int reference, int par2,
                         const int geometry[6], uint16_t registration, uint16_t opacity,
                         BlendMode blend, uint16_t softMask, uint16_t screen, bool useFixedNumber) {
  return Template<uint8_t>(job, kind, extra, first, par1, second, reference, par2, geometry,
                           registration, opacity, blend, softMask, screen, useFixedNumber);
}

uint16_t PaintFromValues16(jobstr* job, paiflag kind, paiextraflag extra, const uint16_t* first,
                           int par1, const uint16_t* second, int reference, int par2,
                           const int geometry[6], uint16_t registration, uint16_t opacity,
                           BlendMode blend, uint16_t softMask, uint16_t screen,
                           bool useFixedNumber) {
  return Template<uint16_t>(job, kind, extra, first, par1, second, reference, par2, geometry,
                            registration, opacity, blend, softMask, screen, useFixedNumber);
}

// ---- Creators ----

uint16_t painewflat(jobstr* job, paiextraflag extra, const uint8_t values[64], uint16_t opacity,
                    BlendMode blend, uint16_t softMask, uint16_t screen, bool registration) {
  // Passing false for `registration` does not rule it out: 64 equal values from 1 to 100 still
  // produce a paint with the flag set.
  return PaintFromValues(job, kPaintFlat, extra, values, 0, nullptr, 0, 0, kZeroGeometry,
                         registration ? 1 : 0, opacity, blend, softMask, screen, true);
}

uint16_t painewflatpar(jobstr* job, paiextraflag extra, const uint8_t values[64], int parameter,
                       uint16_t opacity, BlendMode blend, uint16_t softMask, uint16_t screen,
                       bool registration) {
  return PaintFromValues(job, kPaintFlat, extra, values, parameter, nullptr, 0, 0, kZeroGeometry,
                         registration ? 1 : 0, opacity, blend, softMask, screen, true);
}

uint16_t painewflat16(jobstr* job, paiextraflag extra, const uint16_t values[64], uint16_t opacity,
                      BlendMode blend, uint16_t softMask, uint16_t screen, bool useFixedNumber) {
  return PaintFromValues16(job, kPaintFlat, extra, values, 0, nullptr, 0, 0, kZeroGeometry, 0,
                           opacity, blend, softMask, screen, useFixedNumber);
}

uint16_t painewflatpar16(jobstr* job, paiextraflag extra, const uint16_t values[64], int parameter,
                         uint16_t opacity, BlendMode blend, uint16_t softMask, uint16_t screen,
                         bool useFixedNumber, bool registration) {
  return PaintFromValues16(job, kPaintFlat, extra, values, parameter, nullptr, 0, 0, kZeroGeometry,
                           registration ? 1 : 0, opacity, blend, softMask, screen, useFixedNumber);
}

// Equal start and end colours give a flat paint and the six geometry numbers are dropped, so
// callers can't count on getting back the vignette kind they asked for.
uint16_t painewlincir(jobstr* job, paiflag kind, paiextraflag extra, const uint8_t start[64],
                      const uint8_t end[64], int m0, int m1, int m2, int m3, int m4, int m5,
                      uint16_t registration, uint16_t opacity, BlendMode blend, uint16_t softMask,
                      uint16_t screen) {
  const int m[6] = {m0, m1, m2, m3, m4, m5};
  return PaintFromValues(job, kind, extra, start, 0, end, 0, 0, m, registration, opacity, blend,
                         softMask, screen, true);
}

uint16_t painewlincir16(jobstr* job, paiflag kind, paiextraflag extra, const uint16_t start[64],
                        const uint16_t end[64], int m0, int m1, int m2, int m3, int m4, int m5,
                        uint16_t registration, uint16_t opacity, BlendMode blend, uint16_t softMask,
                        uint16_t screen) {
  const int m[6] = {m0, m1, m2, m3, m4, m5};
  return PaintFromValues16(job, kind, extra, start, 0, end, 0, 0, m, registration, opacity, blend,
                           softMask, screen, true);
}

// Takes four geometry numbers and stores the last two as 0. Different start and end parameters
// keep the vignette even when both colours are equal.
uint16_t painewlincirpar(jobstr* job, paiflag kind, paiextraflag extra, const uint8_t start[64],
                         int startParameter, const uint8_t end[64], int endParameter, int m0,
                         int m1, int m2, int m3, uint16_t registration, uint16_t opacity,
                         BlendMode blend, uint16_t softMask, uint16_t screen) {
  const int m[6] = {m0, m1, m2, m3, 0, 0};
  return PaintFromValues(job, kind, extra, start, startParameter, end, 0, endParameter, m,
                         registration, opacity, blend, softMask, screen, true);
}

uint16_t painewdeg(jobstr* job, paiextraflag extra, uint16_t gradation, const int geometry[6],
                   uint16_t opacity, BlendMode blend, uint16_t softMask, uint16_t screen) {
  return PaintFromValues(job, kPaintGradation, extra, nullptr, 0, nullptr, gradation, 0, geometry,
                         0, opacity, blend, softMask, screen, true);
}

uint16_t painewmap(jobstr* job, paiextraflag extra, uint16_t map, const int geometry[6],
                   uint16_t opacity, BlendMode blend, uint16_t softMask, uint16_t screen) {
  return PaintFromValues(job, kPaintMapped, extra, nullptr, 0, nullptr, map, 0, geometry, 0,
                         opacity, blend, softMask, screen, true);
}

uint16_t painewpat(jobstr* job, paiextraflag extra, uint16_t pattern, const int geometry[6],
                   uint16_t registration, uint16_t opacity, BlendMode blend, uint16_t softMask,
                   uint16_t screen) {
  // The registration of a pattern paint is kept as given, not as a flag.
  paityp r;
  r.fla = kPaintPattern;
  r.extfla = extra;
  r.ref = pattern;
  std::copy(geometry, geometry + 6, r.mat);
  r.reg = registration;
  r.opa = opacity;
  r.blendmode = blend;
  r.maskref = softMask;
  r.scr = screen;
  return painewrec(job, r, true);
}

uint16_t painewepsf(jobstr* job, paiextraflag extra, uint16_t picture, const int geometry[6],
                    uint16_t registration, uint16_t opacity, BlendMode blend, uint16_t softMask,
                    uint16_t screen, int pageBox) {
  paityp r;
  r.fla = kPaintPlaced;
  r.extfla = extra;
  r.ref = picture;
  r.par1 = pageBox;
  std::copy(geometry, geometry + 6, r.mat);
  r.reg = registration;
  r.opa = opacity;
  r.blendmode = blend;
  r.maskref = softMask;
  r.scr = screen;
  return painewrec(job, r, true);
}

uint16_t painewepsf(jobstr* job, paiextraflag extra, uint16_t picture, const uint8_t values[64],
                    const int geometry[6], uint16_t registration, uint16_t screen, int pageBox) {
  return painewepsfpar(job, extra, picture, 0, values, geometry, registration, kOpaque, Normal,
                       kNoSoftMask, screen, pageBox);
}

// `pageBox` goes into par1 and `parameter` into par2, although the arguments come in the opposite
// order.
uint16_t painewepsfpar(jobstr* job, paiextraflag extra, uint16_t picture, int parameter,
                       const uint8_t values[64], const int geometry[6], uint16_t registration,
                       uint16_t opacity, BlendMode blend, uint16_t softMask, uint16_t screen,
                       int pageBox) {
  if (!job) return 0;
  paityp r;
  r.fla = kPaintPlaced;
  r.extfla = extra;
  r.ref = picture;
  r.par1 = pageBox;
  r.par2 = parameter;
  // Without values the record keeps its initial colour number. With them 254 becomes 0 and 255
  // stays, so 254, 255, 30 is stored as 0, 255, 30.
  if (values) {
    Values8 copy;
    for (int i = 0; i < 64; ++i) copy[i] = values[i] == 254 ? 0 : values[i];
    r.col = colnew(job, copy.data(), true);
  }
  std::copy(geometry, geometry + 6, r.mat);
  r.reg = registration;
  r.opa = opacity;
  r.blendmode = blend;
  r.maskref = softMask;
  r.scr = screen;
  return painewrec(job, r, true);
}

uint16_t painewEmpty(jobstr* job, paiextraflag extra, uint16_t opacity, BlendMode blend,
                     uint16_t softMask) {
  return painewrec(job, kPaintEmpty, extra, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, opacity, blend,
                   softMask, kPaintNoScreen, true);
}

// Packs three colours into one record: the first goes into `col`, the second into `ref`, and the
// number of the third is passed as the opacity and lands in `opa`. For a paint made here `opa` is
// therefore not an opacity, and an adjuster that writes it replaces the third colour.
uint16_t paiNewVirtual(jobstr* job, const uint8_t first[64], const uint8_t second[64],
                       const uint8_t third[64]) {
  if (!job) return 0;
  Values8 copy;
  for (int i = 0; i < 64; ++i) copy[i] = third && third[i] != 254 ? third[i] : 0;
  const uint16_t thirdColor = colnew(job, copy.data(), true);
  // The second colour still follows the first: a separation not painted in the first is not
  // painted in the second.
  return PaintFromValues(job, kPaintVirtual, 0, first, 0, second, 0, 0, kZeroGeometry, 0,
                         thirdColor, Normal, kNoSoftMask, kPaintNoScreen, true);
}

// ---- Adjusters ----

uint16_t paintAdjustScreen(jobstr* job, uint16_t paint, uint16_t screen) {
  return Adjust(
      job, paint, [&](const paityp& r) { return r.scr == screen; },
      [&](paityp& r) { r.scr = screen; });
}

uint16_t paintAdjustMatrix(jobstr* job, uint16_t paint, int m0, int m1, int m2, int m3, int m4,
                           int m5) {
  const int m[6] = {m0, m1, m2, m3, m4, m5};
  return Adjust(
      job, paint, [&](const paityp& r) { return std::equal(m, m + 6, r.mat); },
      [&](paityp& r) { std::copy(m, m + 6, r.mat); });
}

uint16_t paintAdjustMatrix(jobstr* job, uint16_t paint, uint16_t other) {
  paityp o;
  // Without a record for `other` there is no geometry to take over, and the paint comes back
  // unchanged.
  if (!job || !Record(job, other, o)) return paint;
  return paintAdjustMatrix(job, paint, o.mat[0], o.mat[1], o.mat[2], o.mat[3], o.mat[4], o.mat[5]);
}

uint16_t paintAdjustBlendMode(jobstr* job, uint16_t paint, BlendMode blend) {
  return Adjust(
      job, paint, [&](const paityp& r) { return r.blendmode == blend; },
      [&](paityp& r) { r.blendmode = blend; });
}

uint16_t paintAdjustOpacity(jobstr* job, uint16_t paint, uint16_t opacity) {
  return Adjust(
      job, paint, [&](const paityp& r) { return r.opa == opacity; },
      [&](paityp& r) { r.opa = opacity; });
}

uint16_t paintAdjustBlendModeAndOpacity(jobstr* job, uint16_t paint, BlendMode blend,
                                        uint16_t opacity) {
  // Both fields change in one step; two separate calls could also register a paint with the new
  // blend mode and the old opacity.
  return Adjust(
      job, paint, [&](const paityp& r) { return r.blendmode == blend && r.opa == opacity; },
      [&](paityp& r) {
        r.blendmode = blend;
        r.opa = opacity;
      });
}

uint16_t paintAdjustSoftMask(jobstr* job, uint16_t paint, uint16_t softMask) {
  return Adjust(
      job, paint, [&](const paityp& r) { return r.maskref == softMask; },
      [&](paityp& r) { r.maskref = softMask; });
}

uint16_t paintAdjustFlag(jobstr* job, uint16_t paint, int kind) {
  // Only the kind changes; the colour, `ref` and parameters are carried over as they are. `ref` is
  // an end colour in a vignette but a picture number in a placed paint, so the old values must
  // make sense for the new kind.
  return Adjust(
      job, paint, [&](const paityp& r) { return r.fla == kind; },
      [&](paityp& r) { r.fla = static_cast<paiflag>(kind); });
}

uint16_t paintAdjustExtraflag(jobstr* job, uint16_t paint, paiextraflag extra) {
  return Adjust(
      job, paint, [&](const paityp& r) { return r.extfla == extra; },
      [&](paityp& r) { r.extfla = extra; });
}

uint16_t paintAdjustColor(jobstr* job, uint16_t paint, uint16_t color, uint16_t reference) {
  return Adjust(
      job, paint, [&](const paityp& r) { return r.col == color && r.ref == reference; },
      [&](paityp& r) {
        r.col = color;
        r.ref = reference;
      });
}

uint16_t paintAdjustRef(jobstr* job, uint16_t paint, uint16_t reference) {
  return Adjust(
      job, paint, [&](const paityp& r) { return r.ref == reference; },
      [&](paityp& r) { r.ref = reference; });
}

uint16_t paintAdjustRegistration(jobstr* job, uint16_t paint, uint16_t registration) {
  return Adjust(
      job, paint, [&](const paityp& r) { return r.reg == registration; },
      [&](paityp& r) { r.reg = registration; });
}

uint16_t paintAdjustParameters(jobstr* job, uint16_t paint, uint16_t reference, int par1,
                               int par2) {
  // There is no shortcut here: the record goes to painewrec even when the three values are the
  // same as before.
  return Adjust(
      job, paint, [](const paityp&) { return false; },
      [&](paityp& r) {
        r.ref = reference;
        r.par1 = par1;
        r.par2 = par2;
      });
}

uint16_t paintAdjustTransparency(jobstr* job, uint16_t paint, uint16_t other) {
  paityp o;
  if (!job || !Record(job, other, o)) return paint;
  // Takes the extra flag, opacity, blend mode and soft mask from `other`; kind, colour, geometry
  // and screen stay. The shortcut compares whole records, so paints that share their transparency
  // but differ in colour still pass through painewrec.
  return Adjust(
      job, paint, [&](const paityp& r) { return SameFields(r, o); },
      [&](paityp& r) {
        r.extfla = o.extfla;
        r.opa = o.opa;
        r.blendmode = o.blendmode;
        r.maskref = o.maskref;
      });
}

uint16_t paintAdjustStyle(jobstr* job, uint16_t paint, uint16_t other) {
  paityp o;
  if (!job || !Record(job, other, o)) return paint;
  // The counterpart of paintAdjustTransparency: opacity, blend mode, soft mask and screen stay,
  // and the rest comes from `other`. A half-opaque flat paint given the style of a placed picture
  // becomes that picture at half opacity. The extra flag is taken from `other` in both functions.
  return Adjust(
      job, paint, [&](const paityp& r) { return SameFields(r, o); },
      [&](paityp& r) {
        paityp style = o;
        style.opa = r.opa;
        style.blendmode = r.blendmode;
        style.maskref = r.maskref;
        style.scr = r.scr;
        r = style;
      });
}

uint16_t paintGet100PercentOfDarkestColor(jobstr* job) {
  // Slot 0 is the answer when no separation has a luminance below 100. The strict comparison keeps
  // the first of equals: luminances 60, 20 and 20, met in that order in slots 3, 5 and 7, select
  // slot 5.
  float darkest = 100.0F;
  int darkestSlot = 0;
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= 64) continue;
    const float luminance = TivaneLib::GetLuminance(job, slot);
    if (luminance < darkest) {
      darkest = luminance;
      darkestSlot = slot;
    }
  }
  Values16 values{};
  // 25600 is 100 percent in 16-bit values. The other 63 slots hold 0, which counts as painted, so
  // the template falls back to colour 2 just when the job has no enabled separation.
  values[darkestSlot] = 25600;
  return PaintFromValues16(job, kPaintFlat, 0, values.data(), 0, nullptr, 0, 0, kZeroGeometry, 0,
                           kOpaque, Normal, kNoSoftMask, kPaintNoScreen, false);
}

// Shared switch read by pairipink: when false, placed PDF files and EPS files other than those
// epsIsVordo accepts are replaced by a flat colour even if they have pixels.
bool paiRipUsePreview = true;

uint16_t pairipink(jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  if (!r || r->fla != kPaintPlaced) return paint;
  const int picture = r->ref;
  const bool eps = piciseps(picture) && !epsIsVordo(job, picture);
  // A picture without pixels goes on to the flat colour in any case. With pixels, a TIFF keeps its
  // paint whatever the switch says, while a PDF keeps it only when paiRipUsePreview is true.
  if (pichasseppix(job, picture) && (paiRipUsePreview || (!picispdf(picture) && !eps))) {
    return paint;
  }
  // Copied because painewflat can add a paint while the fields are still needed. Geometry, picture
  // number and parameters are not passed on.
  const paityp record = *r;
  return painewflat(job, record.extfla, colsep(job, record.col), record.opa, record.blendmode,
                    record.maskref, record.scr, false);
}
