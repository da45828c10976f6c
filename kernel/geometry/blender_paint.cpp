// The operands of the paint blender: a job paint with its alpha, shape and
// process-conversion state, and the paint rewrites the blender needs
// (overprint removal, conversion of opacity-mask content to process values,
// colour management) and the darker-than tests of Darken.

#include <kernel/geometry/paint_blender.h>

#include "kernel/geometry/blend_services_p.h"
#include "kernel/geometry/blender_paint_p.h"

#include <kernel/contone/map_rebuild.h>
#include <kernel/contone/map_store.h>
#include <kernel/geometry/color_engine.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>

#include <algorithm>
#include <array>

namespace {

using namespace TivaneBlend;

// The marker 0xFF00 lies above full ink (25600), so it is matched exactly; the other values pass
// through unchanged. A slot that was left unpainted thereby becomes painted with no ink.
void ClearUnpainted(Values16& v) {
  for (uint16_t& x : v) {
    if (x == kUnpainted) x = 0;
  }
}

// The same paint with new colours (flat: first only; vignettes: both).
uint16_t SameWithColours(jobstr* job, const paityp& r, const uint16_t* first,
                         const uint16_t* second) {
  // A flat paint passes null for the second colour. Everything else, from the parameters and
  // matrix to the blend mode, mask reference and screen, is carried over from the old record.
  return PaintFromValues16(job, r.fla, r.extfla, first, r.par1, second, 0, r.par2, r.mat, r.reg,
                           r.opa, r.blendmode, r.maskref, r.scr, false);
}

// A copy of a multistep paint's gradation with new 8-bit step colours, and
// the paint on it; paint 0 when the gradation cannot be made.
uint16_t SameWithSteps(jobstr* job, const paityp& r, const degtyp& g, const uint8_t (*steps)[64]) {
  // The shape is duplicated so that the new gradation has an object of its own and does not share
  // the old one's.
  QorDB::Object* shape = g.shape ? QorDB::objdupall(g.shape) : nullptr;
  const int number = psdegnew(job, shape, g.cnt, g.pos, g.mid, steps, 1, &g.hil, g.interp);
  // The callers store this result straight into mPaint, so a failure leaves the operand on paint
  // 0, not on its old paint.
  if (number < 0) return 0;
  return painewdeg(job, r.extfla, static_cast<uint16_t>(number), r.mat, r.opa, r.blendmode,
                   r.maskref, r.scr);
}

uint16_t SameOnMap(jobstr* job, const paityp& r, int map) {
  return painewmap(job, r.extfla, static_cast<uint16_t>(map), r.mat, r.opa, r.blendmode, r.maskref,
                   r.scr);
}

// The process values of a 16-bit colour in slots 0-3, 0 elsewhere.
Values16 ProcessValues(const jobstr* job, const Values16& in) {
  // Full ink is 25600, that is 100 percent times 256. Clamping before the cast keeps a sum outside
  // the range from wrapping: 26000 becomes 25600, and a negative result becomes 0.
  int c = 0;
  int m = 0;
  int y = 0;
  int k = 0;
  sepcmyk(job, in.data(), false, c, m, y, k);
  Values16 out{};
  out[0] = static_cast<uint16_t>(std::clamp(c, 0, 25600));
  out[1] = static_cast<uint16_t>(std::clamp(m, 0, 25600));
  out[2] = static_cast<uint16_t>(std::clamp(y, 0, 25600));
  out[3] = static_cast<uint16_t>(std::clamp(k, 0, 25600));
  return out;
}

// The same for an 8-bit colour (percent).
std::array<uint8_t, 64> ProcessValues8(const jobstr* job, const uint8_t* in) {
  // Here the clamp is at 100 percent. Without it a sum of 300 would wrap to 44 in the 8-bit
  // result.
  int c = 0;
  int m = 0;
  int y = 0;
  int k = 0;
  sepcmyk(job, in, false, c, m, y, k);
  std::array<uint8_t, 64> out{};
  out[0] = static_cast<uint8_t>(std::clamp(c, 0, 100));
  out[1] = static_cast<uint8_t>(std::clamp(m, 0, 100));
  out[2] = static_cast<uint8_t>(std::clamp(y, 0, 100));
  out[3] = static_cast<uint8_t>(std::clamp(k, 0, 100));
  return out;
}

// The colours a paint takes in one slot, by kind: flat one value, vignettes
// both end colours, multistep every step.
struct SlotInkValues {
  int count = 0;
  uint16_t v[kGradationMaxSteps] = {};
};

// endsForOther makes an otherwise unhandled kind answer with the colours its col and ref numbers
// name; without it such a kind gives an empty list. A gradation whose record is not found also
// gives an empty list, and AllAtLeast is true for an empty list on either side.
SlotInkValues InkValuesOf(const jobstr* job, const paityp& r, int slot, bool endsForOther) {
  SlotInkValues out;
  if (r.fla == kPaintFlat) {
    out.v[out.count++] = colsep16(job, r.col)[slot];
  } else if (r.fla == kPaintGradation) {
    const degtyp* g = paidegpoi(job, &r);
    const int n = g ? std::clamp<int>(g->cnt, 0, kGradationMaxSteps) : 0;
    for (int i = 0; i < n; ++i) out.v[out.count++] = colsep16(job, g->col[i])[slot];
  } else if (IsVignetteKind(r.fla) || endsForOther) {
    out.v[out.count++] = colsep16(job, r.col)[slot];
    out.v[out.count++] = colsep16(job, r.ref)[slot];
  }
  return out;
}

// Each value is tested against each value of the other paint, because any two of them may meet at
// some point of the area. Inks of 50 and 80 against 40 and 60 fail, since 50 is below 60. Equal
// values pass.
bool AllAtLeast(const SlotInkValues& a, const SlotInkValues& b) {
  for (int i = 0; i < a.count; ++i) {
    for (int j = 0; j < b.count; ++j) {
      if (a.v[i] < b.v[j]) return false;
    }
  }
  return true;
}

}  // namespace

// An operand without a job, with full shape and full alpha, for places that need some operand to
// refer to.
const TNBlenderPaint TNBlenderPaint::cDummyTNBlenderPaint = [] {
  TNBlenderPaint p(nullptr);
  p.setShape(kOpaque);
  p.setAlpha(kOpaque);
  return p;
}();

TNBlenderPaint::TNBlenderPaint(jobstr* job) : mJob(job) {}

TNBlenderPaint::TNBlenderPaint(jobstr* job, int paint, bool converted)
    : mJob(job), mPaint(paint), mAlpha(kOpaque), mShape(kOpaque), mConverted(converted) {
  // The paint's own opacity can be read only when there is a record; otherwise the alpha stays at
  // kOpaque from the initialiser.
  if (hasRecord()) mAlpha = paiopaget(job, static_cast<uint16_t>(paint));
}

TNBlenderPaint::~TNBlenderPaint() = default;

bool TNBlenderPaint::operator==(const TNBlenderPaint& other) const {
  return mJob == other.mJob && mPaint == other.mPaint && mAlpha == other.mAlpha &&
         mShape == other.mShape && mConverted == other.mConverted;
}

// An alpha above kOpaque is a request, not a value: the opacity is then read from the paint
// itself. Values up to kOpaque are taken as given, and shape is cut to kOpaque. The paint number
// is stored first because the tests that follow concern the new paint.
int TNBlenderPaint::setPaintRef(int paint, bool converted, unsigned int shape, unsigned int alpha) {
  mPaint = paint;
  mConverted = converted;
  if (isInvalid()) {
    mAlpha = kOpaque;
  } else if (alpha > kOpaque) {
    mAlpha = hasRecord() ? paiopaget(mJob, static_cast<uint16_t>(paint)) : kOpaque;
  } else {
    mAlpha = static_cast<unsigned short>(alpha);
  }
  mShape = static_cast<unsigned short>(std::min<unsigned int>(shape, kOpaque));
  return 0;
}

int TNBlenderPaint::getBlendMode() const {
  return hasRecord() ? static_cast<int>(GetBlendMode(mJob, static_cast<uint16_t>(mPaint))) : 0;
}

// The mode belongs to the paint record, so the operand moves to the paint number that carries the
// new mode. Alpha, shape and the converted state stay as they were.
int TNBlenderPaint::setBlendMode(BlendMode mode) {
  if (hasRecord()) mPaint = paintAdjustBlendMode(mJob, static_cast<uint16_t>(mPaint), mode);
  return 0;
}

unsigned short TNBlenderPaint::getSoftMaskRef() const {
  return hasRecord() ? paintGetMaskref(mJob, static_cast<uint16_t>(mPaint)) : kNoSoftMask;
}

int TNBlenderPaint::setSoftmask(unsigned short softMask) {
  if (hasRecord()) mPaint = paintAdjustSoftMask(mJob, static_cast<uint16_t>(mPaint), softMask);
  return 0;
}

// Besides modes 12 to 15, the two soft-mask modes count as non-separable here, so a caller must
// not blend them slot by slot.
bool TNBlenderPaint::blendModeIsNonSeparable() const {
  if (!hasRecord()) return false;
  const int mode = getBlendMode();
  return (mode >= 12 && mode <= 15) || mode == kBlendSoftMask || mode == kBlendSoftMaskInverse;
}

namespace {

// 0 not a flat soft-mask paint, else its mode (17 or 18) with K full and
// C, M, Y, K all 0 reported.
struct MaskColour {
  int mode = 0;
  bool blackFull = false;
  bool allZero = false;
};

// Any operand that is not a flat paint in a soft-mask mode gives mode 0, which makes both the
// black and the white test answer false. blackFull looks at slot 3 alone, whatever slots 0 to 2
// hold.
MaskColour MaskColourOf(const TNBlenderPaint& p) {
  MaskColour out;
  if (!p.hasRecord()) return out;
  const int mode = p.getBlendMode();
  if (mode != kBlendSoftMask && mode != kBlendSoftMaskInverse) return out;
  const auto paint = static_cast<uint16_t>(p.getPaintRef());
  if (paifla(p.getJob(), paint) != kPaintFlat) return out;
  const uint16_t* v = paisep16(p.getJob(), paint);
  out.mode = mode;
  out.blackFull = v[3] == kOpaque;
  out.allZero = v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0;
  return out;
}

}  // namespace

// The inverse mode swaps the meaning of the colours: full K is black in the plain mode and white
// in the inverse one, and all zeros the other way round. A K of 12800 is neither black nor white
// in either mode.
bool TNBlenderPaint::softmaskPaintIsBlack() const {
  const MaskColour m = MaskColourOf(*this);
  if (m.mode == kBlendSoftMask) return m.blackFull;
  return m.mode == kBlendSoftMaskInverse && m.allZero;
}

bool TNBlenderPaint::softmaskPaintIsWhite() const {
  const MaskColour m = MaskColourOf(*this);
  if (m.mode == kBlendSoftMask) return m.allZero;
  return m.mode == kBlendSoftMaskInverse && m.blackFull;
}

// Updates the running alpha of a group in place with this element. An invalid operand sets it to
// kOpaque and answers 1, so callers can tell this from a normal accumulation.
int TNBlenderPaint::calculateGroupAlpha(unsigned short* groupAlpha, bool knockout) const {
  if (isInvalid()) {
    *groupAlpha = kOpaque;
    return 1;
  }
  // In a knockout group the element replaces what lies under its shape. With a group alpha of
  // 12800 and an element alpha of 6400, full shape gives 0 + 6400 = 6400, while a shape of 12800
  // keeps half of the old alpha: 6400 + 6400 = 12800.
  if (knockout) {
    *groupAlpha = static_cast<unsigned short>((kOpaque - mShape) * *groupAlpha / kOpaque + mAlpha);
  } else {
    *groupAlpha = QorBlender::Union(*groupAlpha, mAlpha);
  }
  return 0;
}

int TNBlenderPaint::calculateGroupShape(unsigned short* groupShape) const {
  *groupShape = QorBlender::Union(*groupShape, mShape);
  return 0;
}

int TNBlenderPaint::calculateResultAlpha(unsigned short a, unsigned short b, unsigned short* out) {
  *out = QorBlender::Union(a, b);
  return 0;
}

// Gives the paint zero ink wherever it left a separation unpainted, so that it no longer
// overprints there. Paints that do not overprint, and kinds without a case below, keep their
// number.
int TNBlenderPaint::removeOverprint() {
  if (!hasRecord()) return 0;
  const auto paint = static_cast<uint16_t>(mPaint);
  if (!paiistra(mJob, paint)) return 0;
  // A copy of the record, so the old paint's fields stay readable while the helpers add a new
  // paint to the job.
  const paityp r = *paipoi(mJob, paint);
  switch (r.fla) {
    case kPaintFlat: {
      Values16 v = ColourValues(mJob, r.col);
      ClearUnpainted(v);
      mPaint = SameWithColours(mJob, r, v.data(), nullptr);
      break;
    }
    case kPaintLinear:
    case kPaintCircular: {
      Values16 a = ColourValues(mJob, r.col);
      Values16 b = ColourValues(mJob, r.ref);
      ClearUnpainted(a);
      ClearUnpainted(b);
      mPaint = SameWithColours(mJob, r, a.data(), b.data());
      break;
    }
    case kPaintGradation: {
      const degtyp* g = paidegpoi(mJob, &r);
      if (!g) break;
      uint8_t steps[kGradationMaxSteps][64] = {};
      for (int i = 0; i < std::clamp<int>(g->cnt, 0, kGradationMaxSteps); ++i) {
        const uint16_t* v = colsep16(mJob, g->col[i]);
        for (int s = 0; s < 64; ++s) {
          // Steps are held in 8-bit percent, so the high byte is taken: 12800 becomes 50, and a
          // fraction is dropped. The marker has to be tested before the shift, which would turn it
          // into 255.
          steps[i][s] = v[s] == kUnpainted ? 0 : static_cast<uint8_t>(v[s] >> 8);
        }
      }
      mPaint = SameWithSteps(mJob, r, *g, steps);
      break;
    }
    case kPaintMapped: {
      const int map = r.ref;
      // Only the channel colour decides which separations a mapped picture leaves unpainted, so
      // the mix colour is passed on unchanged. The new colours go onto a copy of the map, and the
      // old map stays as it is for other paints that use it.
      const uint8_t* mix = colsep(mJob, static_cast<uint16_t>(mapmix(mJob, map)));
      const uint8_t* channels = colsep(mJob, static_cast<uint16_t>(mapcol(mJob, map)));
      uint8_t newChannels[64];
      for (int s = 0; s < 64; ++s) newChannels[s] = channels[s] == 255 ? 0 : channels[s];
      uint8_t mixCopy[64];
      std::copy(mix, mix + 64, mixCopy);
      const int copy = mapdatcop(mJob, map, mixCopy, newChannels);
      mPaint = copy < 0 ? 0 : SameOnMap(mJob, r, copy);
      break;
    }
    default:
      break;
  }
  return 0;
}

// Only paints whose mask reference is kMaskContent are converted, and mConverted keeps a second
// call from converting the result again. An invalid operand has no colours and counts as
// converted. When the answer is cCannotConvert, neither the paint nor the converted state has been
// changed.
ConvertToCMYK TNBlenderPaint::convertToCMYK() {
  if (isInvalid()) {
    mConverted = true;
    return cConverted;
  }
  if (getSoftMaskRef() != kMaskContent) return cNoConversion;
  if (mConverted) return cConverted;
  const auto paint = static_cast<uint16_t>(mPaint);
  const paityp r = *paipoi(mJob, paint);
  switch (r.fla) {
    case kPaintFlat: {
      Values16 v{};
      // Colour number 1 bypasses the process conversion and becomes full ink in all 64 slots, not
      // just in slots 0 to 3.
      if (r.col == 1) {
        v.fill(kOpaque);
      } else {
        v = ProcessValues(mJob, ColourValues(mJob, r.col));
      }
      mPaint = SameWithColours(mJob, r, v.data(), nullptr);
      break;
    }
    case kPaintLinear:
    case kPaintCircular: {
      const Values16 a = ProcessValues(mJob, ColourValues(mJob, r.col));
      const Values16 b = ProcessValues(mJob, ColourValues(mJob, r.ref));
      mPaint = SameWithColours(mJob, r, a.data(), b.data());
      break;
    }
    case kPaintGradation: {
      const degtyp* g = paidegpoi(mJob, &r);
      // This return comes before any change, so the operand still holds its old paint.
      if (!g) return cCannotConvert;
      uint8_t steps[kGradationMaxSteps][64] = {};
      for (int i = 0; i < std::clamp<int>(g->cnt, 0, kGradationMaxSteps); ++i) {
        const auto v = ProcessValues8(mJob, colsep(mJob, g->col[i]));
        std::copy(v.begin(), v.end(), steps[i]);
      }
      mPaint = SameWithSteps(mJob, r, *g, steps);
      break;
    }
    case kPaintMapped: {
      const int map = r.ref;
      const uint8_t* channels = colsep(mJob, static_cast<uint16_t>(mapcol(mJob, map)));
      // A map channel can only be moved to a process slot, not mixed into one. So one used
      // separation outside the process colours with a nonzero channel value, the unpainted 255
      // included, refuses the whole picture.
      for (int position = 0; position < 64; ++position) {
        const int slot = sepsoruse(mJob, position, false);
        if (slot < 0 || slot >= 64) continue;
        if (channels[slot] != 0 && sepiscmyk(mJob, slot) == -1) return cCannotConvert;
      }
      uint8_t newChannels[64] = {};
      // Moves each process channel from the slot the job gives it to slots 0 to 3. If the fourth
      // process colour sits in slot 5, channels[5] goes to newChannels[3]; a process colour the
      // job lacks gets 0.
      for (int j = 0; j < 4; ++j) {
        const int slot = sepgetcmyk(mJob, j);
        newChannels[j] = slot >= 0 && slot < 64 ? channels[slot] : 0;
      }
      auto mix = ProcessValues8(mJob, colsep(mJob, static_cast<uint16_t>(mapmix(mJob, map))));
      const int copy = mapdatcop(mJob, map, mix.data(), newChannels);
      mPaint = copy < 0 ? 0 : SameOnMap(mJob, r, copy);
      break;
    }
    default:
      return cCannotConvert;
  }
  mConverted = true;
  return cConverted;
}

// Answers 0 when the paint was replaced and 1 when it was left alone, be it for want of an engine,
// a record or a converter for this kind of paint, or because the conversion gave paint 0.
int TNBlenderPaint::applyColorManagement(std::shared_ptr<CM::Engine> engine) {
  if (!engine || !hasRecord() || !engine->GetConverterImpl() || !engine->GetConverterState()) {
    return 1;
  }
  const auto paint = static_cast<uint16_t>(mPaint);
  const paityp r = *paipoi(mJob, paint);
  CM::PaintConverter* converter = engine->GetConverterImpl()->GetPaintConverter(r.fla);
  if (!converter) return 1;
  const uint16_t converted = converter->Convert(mJob, *engine->GetConverterState(), paint, r);
  if (converted == 0) return 1;
  mPaint = converted;
  return 0;
}

// Darker here means at least as much ink in this slot, so equal paints are darker than each other.
// Both operands need a record, since paipoi's result is used without a test; DarkenComparable sees
// to that for the callers here.
bool TNBlenderPaint::separationIsDarkerThan(const TNBlenderPaint& other, int slot) const {
  const paityp& a = *paipoi(mJob, static_cast<uint16_t>(mPaint));
  const paityp& b = *paipoi(mJob, static_cast<uint16_t>(other.mPaint));
  const bool thisKnown = a.fla == kPaintFlat || IsVignetteKind(a.fla) || a.fla == kPaintGradation;
  if (!thisKnown) return false;
  if (IsVignetteKind(a.fla) && b.fla != kPaintFlat && b.fla != kPaintGradation) {
    // End by end; across ends too unless both share their first two points.
    const uint16_t a1 = colsep16(mJob, a.col)[slot];
    const uint16_t a2 = colsep16(mJob, a.ref)[slot];
    const uint16_t b1 = colsep16(mJob, b.col)[slot];
    const uint16_t b2 = colsep16(mJob, b.ref)[slot];
    if (a1 < b1 || a2 < b2) return false;
    // With the same start and end points the two vignettes run in step, so comparing matching ends
    // is enough: 80 to 40 is darker than 60 to 20. With different points any ends may meet, and 40
    // against 60 makes the answer false.
    if (std::equal(a.mat, a.mat + 4, b.mat)) return true;
    return a1 >= b2 && a2 >= b1;
  }
  // Any other kind of the other paint is read by its two colour numbers.
  return AllAtLeast(InkValuesOf(mJob, a, slot, false), InkValuesOf(mJob, b, slot, true));
}

namespace {

// Both valid, neither overprinting: the darker-than tests apply.
bool DarkenComparable(const TNBlenderPaint& a, const TNBlenderPaint& b) {
  // Both paint numbers are looked up in the first operand's job, so the two operands must belong
  // to the same job.
  if (!a.hasRecord() || !b.hasRecord()) return false;
  return !paiistra(a.getJob(), static_cast<uint16_t>(a.getPaintRef())) &&
         !paiistra(a.getJob(), static_cast<uint16_t>(b.getPaintRef()));
}

}  // namespace

// True only if this paint wins in each separation the job uses. Then Darken can keep this paint
// whole.
bool TNBlenderPaint::isDarkerThan(const TNBlenderPaint& other) const {
  if (!DarkenComparable(*this, other)) return false;
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(mJob, position, false);
    if (slot < 0 || slot >= 64) continue;
    if (!separationIsDarkerThan(other, slot)) return false;
  }
  return true;
}

// Weaker than isDarkerThan: the winner may change from one separation to the next. Cyan 80 over 20
// with magenta 10 under 60 is mixable, although neither paint is darker as a whole.
bool TNBlenderPaint::isDarkenMixable(const TNBlenderPaint& other) const {
  if (!DarkenComparable(*this, other)) return false;
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(mJob, position, false);
    if (slot < 0 || slot >= 64) continue;
    // Fails when neither paint wins over the whole area, such as a vignette from 80 to 20 against
    // a flat 40.
    if (!separationIsDarkerThan(other, slot) && !other.separationIsDarkerThan(*this, slot)) {
      return false;
    }
  }
  return true;
}
