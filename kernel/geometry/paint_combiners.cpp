// The analytic combiners of the paint blender: the colours of a source and
// its backdrop composited separation by separation at every colour the
// result can have (one of a flat paint, the two ends of a vignette, each
// step of a multistep gradation), and the mapped-image combiners that
// rewrite a map's channel assignment instead of compositing pixels.

#include "kernel/geometry/paint_combiners_p.h"

#include "kernel/geometry/blend_services_p.h"
#include "kernel/geometry/blender_paint_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_rebuild.h>
#include <kernel/contone/map_store.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/geometry/paint_handler.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using namespace TivaneBlend;

// Gives null for an operand without a paint record, and the helpers below turn that null into zero
// colours or a step count of 0. The reference is narrowed to 16 bits only once hasRecord() has
// confirmed it names a paint.
const paityp* OperandRecord(const TNBlenderPaint& p) {
  return p.hasRecord() ? paipoi(p.getJob(), static_cast<uint16_t>(p.getPaintRef())) : nullptr;
}

// The one colour of a flat operand (zeros without a record).
Values16 FlatValues(const TNBlenderPaint& p) {
  const paityp* r = OperandRecord(p);
  return r ? ColourValues(p.getJob(), r->col) : Values16{};
}

// End `i` (0 or 1) of a vignette operand.
Values16 EndValues(const TNBlenderPaint& p, int i) {
  const paityp* r = OperandRecord(p);
  if (!r) return Values16{};
  // A vignette keeps its first end in `col` and its second in `ref`; an index other than 0 reads
  // the second end.
  return ColourValues(p.getJob(), i == 0 ? r->col : r->ref);
}

const degtyp* OperandGradation(const TNBlenderPaint& p) {
  const paityp* r = OperandRecord(p);
  return r ? paidegpoi(p.getJob(), r) : nullptr;
}

// The step count is clamped because callers use it to fill local arrays of kGradationMaxSteps
// rows; a larger `cnt` would write past them. A null gradation counts as 0 steps.
int GradationStepCount(const degtyp* g) {
  return g ? std::clamp<int>(g->cnt, 0, kGradationMaxSteps) : 0;
}

// Step `i` of a multistep operand; the last step beyond its count.
Values16 StepValues(const TNBlenderPaint& p, int i) {
  const degtyp* g = OperandGradation(p);
  const int n = GradationStepCount(g);
  // Also covers a null gradation, whose count is 0. Without this return the index below would
  // become -1.
  if (n == 0) return Values16{};
  // With 3 steps, index 5 reads min(5, 2) = 2, the last step. CombineDegWithDeg relies on this
  // when B has fewer steps than S.
  return ColourValues(p.getJob(), g->col[std::min(i, n - 1)]);
}

}  // namespace

// Composites one colour of 64 separation slots. Separable modes blend slot by slot. The other
// modes first mix four process values as one colour and then composite each slot with that mix,
// except that the soft mask modes return the backdrop and change only the alpha. All three inputs
// and the output must hold 64 entries, also when `cmyk` is set, since all of them are copied or
// cleared in full. `*alpha` must be set on entry because its value is passed into the blend.
void TNBlender::CompositeColorArrays(jobstr* job, const uint16_t* source, const uint16_t* backdrop,
                                     const uint16_t* groupBackdrop, unsigned short sourceAlpha,
                                     unsigned short backdropAlpha,
                                     unsigned short groupBackdropAlpha, unsigned short shape,
                                     uint16_t* output, unsigned short* alpha, int mode,
                                     bool knockout, bool cmyk) {
  // The inputs are copied first: an input may be the output.
  Values16 s{};
  Values16 b{};
  Values16 g{};
  std::copy(source, source + 64, s.begin());
  std::copy(backdrop, backdrop + 64, b.begin());
  std::copy(groupBackdrop, groupBackdrop + 64, g.begin());
  // The group backdrop, its alpha and the shape count only in a knockout; otherwise zeros are
  // passed, so callers may hand over any group backdrop when `knockout` is false.
  const auto separable = [&](int slot, bool spot) {
    return QorBlender::kBlendSeparation.Blend(mode, s[slot], b[slot], sourceAlpha, backdropAlpha,
                                              *alpha, spot, knockout ? g[slot] : uint16_t{0},
                                              knockout ? groupBackdropAlpha : uint16_t{0},
                                              knockout ? shape : uint16_t{0}, knockout);
  };
  if (!QorBlender::BlendSeparation::IsNonSeparable(mode)) {
    // Clearing has to come after the copies above, or an input that shares the output's memory
    // would be lost. Slots the loops below don't visit stay 0.
    std::fill(output, output + 64, uint16_t{0});
    // Converted operands hold their process values in slots 0 to 3, so the job's separation list
    // isn't consulted and slots 4 to 63 remain 0.
    if (cmyk) {
      CompositeCMYKArrays(s.data(), b.data(), g.data(), sourceAlpha, backdropAlpha,
                          groupBackdropAlpha, shape, output, alpha, mode, knockout);
      return;
    }
    for (int position = 0; position < 64; ++position) {
      // `position` runs through the job's order of separations while the arrays are indexed by
      // slot, so each position is translated first. Positions that yield no slot within 0 to 63
      // are skipped.
      const int slot = sepsoruse(job, position, false);
      if (slot < 0 || slot >= 64) continue;
      // A separation for which sepiscmyk returns -1 is none of the process colours and is blended
      // as a spot.
      output[slot] = separable(slot, sepiscmyk(job, slot) == -1);
    }
    return;
  }

  // Whole colours of four process values.
  const bool mask = mode == kBlendSoftMask || mode == kBlendSoftMaskInverse;
  int slots[4];
  uint16_t sc[4] = {};
  uint16_t bc[4] = {};
  uint16_t blended[4] = {};
  for (int i = 0; i < 4; ++i) {
    // Soft masks and converted operands have the process values in slots 0 to 3; otherwise the job
    // tells which slot holds each process colour.
    slots[i] = mask || cmyk ? i : sepgetcmyk(job, i);
    if (slots[i] < 0 || slots[i] >= 64) {
      // A process colour without a slot enters the mix as 0 on both sides, and -1 keeps its
      // blended value from being written back.
      slots[i] = -1;
      continue;
    }
    // The unpainted marker is no amount of colour, so it enters the mix as 0 rather than as a very
    // large value.
    sc[i] = s[slots[i]] == kUnpainted ? uint16_t{0} : s[slots[i]];
    // In a knockout the source is mixed with the group's backdrop instead of with what lies
    // directly below it.
    bc[i] = knockout ? g[slots[i]] : b[slots[i]];
  }
  QorBlender::kBlendHSL.BlendColors(mode, sc, bc, blended);
  if (mask) {
    // A soft mask leaves the backdrop's colour as it is; its only effect is on the alpha.
    std::copy(b.begin(), b.end(), output);
    // The first blended value is the mask's strength, scaled by both alphas where 25600 is full.
    // With 12800, a source alpha of 25600 and a backdrop alpha of 12800, the steps give 12800 and
    // then 6400. The 32-bit type holds the product of two 16-bit values.
    const uint32_t m = blended[0];
    *alpha = static_cast<unsigned short>((m * sourceAlpha / 25600) * backdropAlpha / 25600);
    return;
  }
  // Starting from the source gives each slot outside the four process colours its own source value
  // as the blended value. Unlike in the separable branch, slots the job doesn't use keep that
  // value instead of 0.
  std::copy(s.begin(), s.end(), output);
  for (int i = 0; i < 4; ++i) {
    if (slots[i] >= 0) output[slots[i]] = blended[i];
  }
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= 64) continue;
    // `output[slot]` is read as the blended colour and then replaced by the composited one, so the
    // process values must be written back before this loop.
    output[slot] = QorBlender::kBlendHSL.Blend(
        mode, s[slot], b[slot], output[slot], sourceAlpha, backdropAlpha, *alpha,
        knockout ? g[slot] : uint16_t{0}, knockout ? groupBackdropAlpha : uint16_t{0},
        knockout ? shape : uint16_t{0}, knockout);
  }
}

// Writes entries 0 to 3 only, so a caller that needs a full colour has to clear the rest itself.
// Each entry is read before it is written and no other entry is used, so the output may be one of
// the inputs.
void TNBlender::CompositeCMYKArrays(const uint16_t* source, const uint16_t* backdrop,
                                    const uint16_t* groupBackdrop, unsigned short sourceAlpha,
                                    unsigned short backdropAlpha, unsigned short groupBackdropAlpha,
                                    unsigned short shape, uint16_t* output, unsigned short* alpha,
                                    int mode, bool knockout) {
  for (int i = 0; i < 4; ++i) {
    output[i] = QorBlender::kBlendSeparation.Blend(
        mode, source[i], backdrop[i], sourceAlpha, backdropAlpha, *alpha, false,
        knockout ? groupBackdrop[i] : uint16_t{0}, knockout ? groupBackdropAlpha : uint16_t{0},
        knockout ? shape : uint16_t{0}, knockout);
  }
}

// Turns composited colours into a paint through the handler and wraps it with the resulting alpha.
// `kind` decides which arrays are read: `first` for a flat, `steps` for a gradation, `first` and
// `second` for the rest; the others may be null. The paint itself is requested as opaque, and the
// composited alpha travels only in the returned TNBlenderPaint.
TNBlenderPaint TNBlender::MakeResult(jobstr* job, const TNBlenderPaint& s, const TNBlenderPaint& b,
                                     unsigned short alpha, int kind, const uint16_t* first,
                                     const uint16_t* second, const uint16_t (*steps)[64],
                                     int stepCount, uint16_t geometryPaint) {
  const bool cmyk = s.isConvertedToCMYK() && b.isConvertedToCMYK();
  const int mode = s.getBlendMode();
  // The soft mask modes return B's colour unchanged, so B's screen goes with it; in the other
  // modes the source's screen is kept.
  const TNBlenderPaint& screenOf = mode == kBlendSoftMask || mode == kBlendSoftMaskInverse ? b : s;
  const uint16_t screen = screenOf.hasRecord()
                              ? paintGetScreen(job, static_cast<uint16_t>(screenOf.getPaintRef()))
                              : kPaintNoScreen;
  // Without a handler this value stands, and the result is built from it.
  int paint = kHandlerFailed;
  if (mHandler) {
    if (kind == kPaintFlat) {
      paint = mHandler->handleFlatPaint(job, first, kOpaque, screen);
    } else if (kind == kPaintGradation) {
      // The handler receives no step count, only the rows and the gradation of `geometryPaint`.
      // The steps must therefore have been counted on that same paint, as the callers do. Rows
      // beyond `stepCount` are 0.
      uint8_t rows[kGradationMaxSteps][64] = {};
      // The high byte is the whole percentage: 12800 >> 8 is 50, and 12900 >> 8 is 50 too, since
      // the fraction is dropped.
      for (int i = 0; i < std::min(stepCount, kGradationMaxSteps); ++i) {
        for (int slot = 0; slot < 64; ++slot)
          rows[i][slot] = static_cast<uint8_t>(steps[i][slot] >> 8);
      }
      const paityp* geometry = paipoi(job, geometryPaint);
      paint = mHandler->handleMultistepPaint(job, rows, kOpaque, geometryPaint,
                                             geometry ? paidegpoi(job, geometry) : nullptr, screen);
    } else {
      paint = mHandler->handleLincirPaint(job, first, second, kOpaque, geometryPaint, screen);
    }
  }
  TNBlenderPaint result(job);
  result.setPaintRef(paint, cmyk, kOpaque, alpha);
  // The result is marked as mask content only if both operands are. The adjustment returns a paint
  // number of its own, so the reference is set again with the same alpha.
  if (result.hasRecord() && s.getSoftMaskRef() == kMaskContent &&
      b.getSoftMaskRef() == kMaskContent) {
    const int marked =
        paintAdjustSoftMask(job, static_cast<uint16_t>(result.getPaintRef()), kMaskContent);
    result.setPaintRef(marked, cmyk, kOpaque, alpha);
  }
  return result;
}

namespace {

// Composites with S's alpha, B's alpha, G's alpha and S's shape.
void CompositeOperands(jobstr* job, const TNBlenderPaint& s, const TNBlenderPaint& b,
                       const TNBlenderPaint& g, const Values16& sv, const Values16& bv,
                       const Values16& gv, uint16_t* out, unsigned short* alpha, bool knockout) {
  // The colours count as converted only when both operands are; a single converted operand is
  // composited through the job's separation list.
  TNBlender::CompositeColorArrays(job, sv.data(), bv.data(), gv.data(), s.getAlpha(), b.getAlpha(),
                                  g.getAlpha(), s.getShape(), out, alpha, s.getBlendMode(),
                                  knockout, s.isConvertedToCMYK() && b.isConvertedToCMYK());
}

}  // namespace

// The simplest case: one composite gives the whole result. A flat has no geometry, so MakeResult
// gets 0 as the geometry paint and doesn't read it.
TNBlenderPaint TNBlender::CombineFlatPaints(jobstr* job, const TNBlenderPaint& s,
                                            const TNBlenderPaint& b, unsigned short* alpha,
                                            const TNBlenderPaint& g, bool knockout) {
  Values16 out{};
  CompositeOperands(job, s, b, g, FlatValues(s), FlatValues(b), FlatValues(g), out.data(), alpha,
                    knockout);
  return MakeResult(job, s, b, *alpha, kPaintFlat, out.data(), nullptr, nullptr, 0, 0);
}

// A flat source over a vignette. Without knockout the vignette is B; in a knockout it is G, B is
// read as a flat, and the result follows G's geometry.
TNBlenderPaint TNBlender::CombineFlatWithLincir(jobstr* job, const TNBlenderPaint& s,
                                                const TNBlenderPaint& b, unsigned short* alpha,
                                                const TNBlenderPaint& g, bool knockout) {
  Values16 ends[2] = {};
  unsigned short a = *alpha;
  for (int i = 0; i < 2; ++i) {
    // Each end starts from the caller's alpha, so the outcome of the first end can't feed into the
    // second. `*alpha` is written only after the loop and takes the value of the last end. The
    // other combiners with a loop do the same.
    a = *alpha;
    if (knockout) {
      CompositeOperands(job, s, b, g, FlatValues(s), FlatValues(b), EndValues(g, i), ends[i].data(),
                        &a, true);
    } else {
      CompositeOperands(job, s, b, g, FlatValues(s), EndValues(b, i), FlatValues(g), ends[i].data(),
                        &a, false);
    }
  }
  *alpha = a;
  const TNBlenderPaint& geometry = knockout ? g : b;
  // The kind is taken from the paint that supplies the geometry, so the result stays the same sort
  // of vignette as that paint.
  return MakeResult(job, s, b, *alpha, paifla(job, PaintOf(geometry)), ends[0].data(),
                    ends[1].data(), nullptr, 0, PaintOf(geometry));
}

// The multistep counterpart of CombineFlatWithLincir, with the same choice between B and G. Steps
// and geometry come from one paint, as MakeResult needs.
TNBlenderPaint TNBlender::CombineFlatWithDeg(jobstr* job, const TNBlenderPaint& s,
                                             const TNBlenderPaint& b, unsigned short* alpha,
                                             const TNBlenderPaint& g, bool knockout) {
  const TNBlenderPaint& geometry = knockout ? g : b;
  const int n = GradationStepCount(OperandGradation(geometry));
  uint16_t steps[kGradationMaxSteps][64] = {};
  unsigned short a = *alpha;
  // With no steps the loop doesn't run, `*alpha` keeps its value, and MakeResult is still called
  // with rows of zeros.
  for (int i = 0; i < n; ++i) {
    a = *alpha;
    if (knockout) {
      CompositeOperands(job, s, b, g, FlatValues(s), FlatValues(b), StepValues(g, i), steps[i], &a,
                        true);
    } else {
      CompositeOperands(job, s, b, g, FlatValues(s), StepValues(b, i), FlatValues(g), steps[i], &a,
                        false);
    }
  }
  *alpha = a;
  return MakeResult(job, s, b, *alpha, kPaintGradation, nullptr, nullptr, steps, n,
                    PaintOf(geometry));
}

// Here the source carries the vignette, so its geometry is used with and without knockout, and B
// and G are both read as flats.
TNBlenderPaint TNBlender::CombineLincirWithFlat(jobstr* job, const TNBlenderPaint& s,
                                                const TNBlenderPaint& b, unsigned short* alpha,
                                                const TNBlenderPaint& g, bool knockout) {
  Values16 ends[2] = {};
  unsigned short a = *alpha;
  for (int i = 0; i < 2; ++i) {
    a = *alpha;
    CompositeOperands(job, s, b, g, EndValues(s, i), FlatValues(b), FlatValues(g), ends[i].data(),
                      &a, knockout);
  }
  *alpha = a;
  return MakeResult(job, s, b, *alpha, paifla(job, PaintOf(s)), ends[0].data(), ends[1].data(),
                    nullptr, 0, PaintOf(s));
}

// The source sets the number of steps and the geometry; each step is composited with the same flat
// B and flat G.
TNBlenderPaint TNBlender::CombineDegWithFlat(jobstr* job, const TNBlenderPaint& s,
                                             const TNBlenderPaint& b, unsigned short* alpha,
                                             const TNBlenderPaint& g, bool knockout) {
  const int n = GradationStepCount(OperandGradation(s));
  uint16_t steps[kGradationMaxSteps][64] = {};
  unsigned short a = *alpha;
  for (int i = 0; i < n; ++i) {
    a = *alpha;
    CompositeOperands(job, s, b, g, StepValues(s, i), FlatValues(b), FlatValues(g), steps[i], &a,
                      knockout);
  }
  *alpha = a;
  return MakeResult(job, s, b, *alpha, kPaintGradation, nullptr, nullptr, steps, n, PaintOf(s));
}

// The knockout case in which the vignette is B and the group backdrop G is flat.
// CombineFlatWithLincir with knockout expects them the other way round. B's ends go in as the
// backdrop, and the result keeps B's geometry.
TNBlenderPaint TNBlender::CombineFlatWithLincirWithFlat(jobstr* job, const TNBlenderPaint& s,
                                                        const TNBlenderPaint& b,
                                                        unsigned short* alpha,
                                                        const TNBlenderPaint& g) {
  Values16 ends[2] = {};
  unsigned short a = *alpha;
  for (int i = 0; i < 2; ++i) {
    a = *alpha;
    CompositeOperands(job, s, b, g, FlatValues(s), EndValues(b, i), FlatValues(g), ends[i].data(),
                      &a, true);
  }
  *alpha = a;
  return MakeResult(job, s, b, *alpha, paifla(job, PaintOf(b)), ends[0].data(), ends[1].data(),
                    nullptr, 0, PaintOf(b));
}

// As CombineFlatWithLincirWithFlat, but with one composite for each step of B, whose gradation
// also shapes the result.
TNBlenderPaint TNBlender::CombineFlatWithDegWithFlat(jobstr* job, const TNBlenderPaint& s,
                                                     const TNBlenderPaint& b, unsigned short* alpha,
                                                     const TNBlenderPaint& g) {
  const int n = GradationStepCount(OperandGradation(b));
  uint16_t steps[kGradationMaxSteps][64] = {};
  unsigned short a = *alpha;
  for (int i = 0; i < n; ++i) {
    a = *alpha;
    CompositeOperands(job, s, b, g, FlatValues(s), StepValues(b, i), FlatValues(g), steps[i], &a,
                      true);
  }
  *alpha = a;
  return MakeResult(job, s, b, *alpha, kPaintGradation, nullptr, nullptr, steps, n, PaintOf(b));
}

// End 0 of S meets end 0 of B, and end 1 meets end 1. The result takes S's geometry, so this
// pairing fits only vignettes that run alike.
TNBlenderPaint TNBlender::CombineLincirWithLincir(jobstr* job, const TNBlenderPaint& s,
                                                  const TNBlenderPaint& b, unsigned short* alpha) {
  // Fills the group backdrop argument. Since knockout is false below, neither its colours nor its
  // alpha enter the composite.
  TNBlenderPaint neutral = NeutralPaint(job);
  neutral.setAlpha(b.getAlpha());
  Values16 ends[2] = {};
  unsigned short a = *alpha;
  for (int i = 0; i < 2; ++i) {
    a = *alpha;
    CompositeOperands(job, s, b, neutral, EndValues(s, i), EndValues(b, i), FlatValues(neutral),
                      ends[i].data(), &a, false);
  }
  *alpha = a;
  return MakeResult(job, s, b, *alpha, paifla(job, PaintOf(s)), ends[0].data(), ends[1].data(),
                    nullptr, 0, PaintOf(s));
}

// Steps are paired by index, and S decides how many there are. If S has 5 and B has 3, B
// contributes steps 0, 1, 2, 2, 2; if B has more, its surplus is ignored.
TNBlenderPaint TNBlender::CombineDegWithDeg(jobstr* job, const TNBlenderPaint& s,
                                            const TNBlenderPaint& b, unsigned short* alpha) {
  TNBlenderPaint neutral = NeutralPaint(job);
  neutral.setAlpha(b.getAlpha());
  const int n = GradationStepCount(OperandGradation(s));
  uint16_t steps[kGradationMaxSteps][64] = {};
  unsigned short a = *alpha;
  for (int i = 0; i < n; ++i) {
    a = *alpha;
    CompositeOperands(job, s, b, neutral, StepValues(s, i), StepValues(b, i), FlatValues(neutral),
                      steps[i], &a, false);
  }
  *alpha = a;
  return MakeResult(job, s, b, *alpha, kPaintGradation, nullptr, nullptr, steps, n, PaintOf(s));
}

// ---- Mapped images -----------------------------------------------------------------------

namespace {

// Gives -1 for an operand without a record; callers also treat any other negative number as no
// map.
int MapOf(const TNBlenderPaint& p) {
  return p.hasRecord() ? paimapget(p.getJob(), PaintOf(p)) : -1;
}

const uint8_t* Colour8(const jobstr* job, int colour) {
  return colsep(job, static_cast<uint16_t>(colour));
}

// The result of a map combiner: flag true when both operands were
// converted, alpha the paint's opacity, shape 25600.
TNBlenderPaint MapResult(jobstr* job, int paint, const TNBlenderPaint& p1,
                         const TNBlenderPaint& p2) {
  TNBlenderPaint result(job);
  result.setPaintRef(paint, p1.isConvertedToCMYK() && p2.isConvertedToCMYK(), kOpaque, kOpaque + 1);
  return result;
}

// The values are copied first because `mix` may point at a colour held by the same job that
// receives the new paint.
uint16_t FlatOfMix(jobstr* job, const uint8_t* mix, uint16_t screen) {
  uint8_t values[64];
  std::memcpy(values, mix, 64);
  return painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, screen, false);
}

// Places another map where `m` lies: the matrix and `extfla` are taken over, while opacity, blend
// mode and soft mask are set to opaque, Normal and none.
uint16_t MappedOn(jobstr* job, const paityp& m, int map, uint16_t screen) {
  return painewmap(job, m.extfla, static_cast<uint16_t>(map), m.mat, kOpaque, Normal, kNoSoftMask,
                   screen);
}

}  // namespace

// True when the map paints at least one opaque separation the job uses. The map must have an
// element for that separation, and its channel colour there must be neither 0 nor unpainted. A
// paint without a map gives false.
bool MapPaintsOpaqueSeparations(jobstr* job, uint16_t paint) {
  const int map = paimapget(job, paint);
  if (map < 0) return false;
  const uint16_t* channel = colsep16(job, static_cast<uint16_t>(mapcol(job, map)));
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= 64 || !separationIsOpaque(job, slot)) continue;
    if (mapelenum(job, map, slot) < 0) continue;
    if (channel[slot] != 0 && channel[slot] != kUnpainted) return true;
  }
  return false;
}

// Two maps can become one only if their pixels coincide and no separation is claimed twice: equal
// matrices, equal rows and columns, equal resolution and no overlapping channels. Both paints must
// have a record, since the records are read before the maps are checked.
bool MapsCanBeMerged(jobstr* job, uint16_t p1, uint16_t p2) {
  const paityp& a = *paipoi(job, p1);
  const paityp& b = *paipoi(job, p2);
  if (!std::equal(a.mat, a.mat + 6, b.mat)) return false;
  const int m1 = paimapget(job, p1);
  const int m2 = paimapget(job, p2);
  if (m1 < 0 || m2 < 0) return false;
  int rows1 = 0;
  int cols1 = 0;
  int rows2 = 0;
  int cols2 = 0;
  mapsiz(job, m1, &rows1, &cols1);
  mapsiz(job, m2, &rows2, &cols2);
  if (rows1 != rows2 || cols1 != cols2) return false;
  int n1 = 0;
  int d1 = 0;
  int n2 = 0;
  int d2 = 0;
  mapppi(job, m1, &n1, &d1);
  mapppi(job, m2, &n2, &d2);
  // Resolutions are compared as fractions by cross-multiplying: 300/1 equals 600/2 because 300 * 2
  // = 600 * 1. Doubles keep large products from overflowing an int.
  const bool sameRatio =
      (n1 == n2 && d1 == d2) || static_cast<double>(n1) * d2 == static_cast<double>(n2) * d1;
  if (!sameRatio) return false;
  return !mapChannelsOverlap(job, m1, m2);
}

namespace {

// The mapped and the flat operand of a map-with-flat combination (either
// may be the source P1), with the map's colours.
struct MapAndFlat {
  bool sourceIsMap = false;
  int map = -1;
  // Held by value, so it stays the same while the combiners add maps and paints to the job.
  paityp mapped;           // the mapped paint's record
  // This pointer and the two below refer to the job's data. The combiners finish reading them
  // before they call mapdatcop.
  const uint8_t* flat;     // the flat's 8-bit values
  const uint8_t* channel;  // the map's channel colour
  const uint8_t* mix;      // the map's mix colour
};

// Only P1's kind is tested; if it isn't mapped, P2 is taken to be. Callers must therefore pass one
// mapped and one flat operand, both with records.
MapAndFlat SplitMapAndFlat(jobstr* job, const TNBlenderPaint& p1, const TNBlenderPaint& p2) {
  MapAndFlat out;
  out.sourceIsMap = paifla(job, PaintOf(p1)) == kPaintMapped;
  const TNBlenderPaint& mp = out.sourceIsMap ? p1 : p2;
  out.map = MapOf(mp);
  out.mapped = *paipoi(job, PaintOf(mp));
  out.flat = paisep(job, PaintOf(out.sourceIsMap ? p2 : p1));
  out.channel = Colour8(job, mapcol(job, out.map));
  out.mix = Colour8(job, mapmix(job, out.map));
  return out;
}

}  // namespace

// Rewrites the map's colours instead of its pixels: in each separation either the map or the flat
// wins, depending on which is on top and whether it paints there.
TNBlenderPaint CombineMapWithFlatNormal(jobstr* job, const TNBlenderPaint& p1,
                                        const TNBlenderPaint& p2) {
  if (!job) return TNBlenderPaint::cDummyTNBlenderPaint;
  const MapAndFlat m = SplitMapAndFlat(job, p1, p2);
  uint8_t mix[64];
  uint8_t chan[64];
  for (int s = 0; s < 64; ++s) {
    // A map on top wins where its channel isn't 255; a flat on top gives way only where it is 255.
    // With the map on top, channel 255 and flat 40, the separation gets mix 40 and channel 0, a
    // constant value without image data.
    const bool mapWins = m.sourceIsMap ? m.channel[s] != 255 : m.flat[s] == 255;
    mix[s] = mapWins ? m.mix[s] : m.flat[s];
    chan[s] = mapWins ? m.channel[s] : 0;
  }
  const int copy = mapdatcop(job, m.map, mix, chan);
  // If no used separation keeps image data and maphasopa finds nothing in the copy either, the map
  // would show one constant colour, so a flat of the mix replaces it. A failed copy ends in the
  // same flat.
  bool keepsChannel = false;
  for (int position = 0; position < 64 && copy >= 0; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot >= 0 && slot < 64 && chan[slot] != 0 && chan[slot] != 255) keepsChannel = true;
  }
  // The flat takes P1's screen, but a remaining map keeps its own screen even when P1 is the flat.
  const int paint = copy < 0 || (!keepsChannel && !maphasopa(job, copy))
                        ? FlatOfMix(job, mix, paintGetScreen(job, PaintOf(p1)))
                        : MappedOn(job, m.mapped, copy, m.mapped.scr);
  return MapResult(job, paint, p1, p2);
}

// The channels stay as they are and only the mix colour changes, so a flat results only when the
// copy fails. A mix of 30 under a flat of 70 becomes 70. P1's screen is used in both cases.
TNBlenderPaint CombineMapWithFlatDarken(jobstr* job, const TNBlenderPaint& p1,
                                        const TNBlenderPaint& p2) {
  if (!job) return TNBlenderPaint::cDummyTNBlenderPaint;
  const MapAndFlat m = SplitMapAndFlat(job, p1, p2);
  uint8_t mix[64];
  uint8_t chan[64];
  std::memcpy(chan, m.channel, 64);
  // The darker value per separation; unpainted (255) counts as the largest.
  for (int s = 0; s < 64; ++s) mix[s] = std::max(m.mix[s], m.flat[s]);
  const int copy = mapdatcop(job, m.map, mix, chan);
  const uint16_t screen = paintGetScreen(job, PaintOf(p1));
  const int paint = copy < 0 ? FlatOfMix(job, mix, screen) : MappedOn(job, m.mapped, copy, screen);
  return MapResult(job, paint, p1, p2);
}

// Expects a pair that MapsCanBeMerged accepts: the merged map is placed with P1's matrix alone,
// which is right for P2 only if the two are equal. If merging fails, the result is a flat of P1's
// mix colour and P2 adds nothing.
TNBlenderPaint CombineMapWithMap(jobstr* job, const TNBlenderPaint& p1, const TNBlenderPaint& p2) {
  if (!job) return TNBlenderPaint::cDummyTNBlenderPaint;
  const int a = MapOf(p1);
  const int merged = mapmerge(job, a, MapOf(p2));
  const uint16_t screen = paintGetScreen(job, PaintOf(p1));
  const paityp m = *paipoi(job, PaintOf(p1));
  const int paint = merged < 0 ? FlatOfMix(job, Colour8(job, mapmix(job, a)), screen)
                               : MappedOn(job, m, merged, screen);
  return MapResult(job, paint, p1, p2);
}
