/*
 * Answers questions about paints: which separations a paint marks, whether it is clear, white,
 * masking, transparent or invisible, how its matrix turns and scales, and whether it can go out as
 * a shading or a soft-mask image. A query looks up the paint's record, switches on its fla, and
 * reduces the paint to rows of values, one per separation slot, from colsep or colsep16. In those
 * rows 0 and kNotPainted differ: 0 is painted with no ink, while kNotPainted leaves the separation
 * alone. The colour tests feed the paint tests, and these feed the object tests, which also climb
 * through parent groups. The picture index that paieps returns has to be filled in by
 * GetUsedPictureCount beforehand.
 */
#include <kernel/paint/paint_queries.h>

#include "kernel/paint/paint_p.h"
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_records_services.h>
#include <kernel/picture/picture_types.h>

#include <kernel/contone/map_psd_queries.h>
#include <kernel/contone/map_store.h>
#include <kernel/creator/creator.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/gradation_bands.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <syslib/debug.h>
#include <setoplib/setop_model.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using Enc8 = PaintValueEncoding<uint8_t>;
using Enc16 = PaintValueEncoding<uint16_t>;

// The colour tests below answer for these three colour numbers directly, without reading their
// separation rows.
constexpr uint16_t kColorZero = 0;
constexpr uint16_t kColorFull = 1;
constexpr uint16_t kColorUnpainted = 2;
// A paint number, not a colour number; it equals kColorUnpainted in value, but the two count in
// different ranges.
constexpr uint16_t kPaintUnpainted = 2;
constexpr uint16_t kPaintInvisible = 5;
constexpr uint32_t kQueryScanKinds = 0x80000008;
constexpr uint32_t kScanHidden = QorDB::kPropDeleted;
constexpr uint32_t kMaskScanHidden = 0x820000;
constexpr int kQuerySlotCount = 64;

bool QueryValidSlot(int slot) { return slot >= 0 && slot < kQuerySlotCount; }

// Calls `f` with each separation slot in use until it answers true.
template <class F>
bool AnySlotInUse(const jobstr* job, bool includeDisabled, F f) {
  // A negative answer skips just that position, so the loop runs through all 64 rather than
  // stopping at the first gap.
  for (int position = 0; position < kQuerySlotCount; ++position) {
    const int slot = sepsoruse(job, position, includeDisabled);
    if (slot < 0) continue;
    if (QueryValidSlot(slot) && f(slot)) return true;
  }
  return false;
}

// Looks for a counterexample: some slot where f fails. With no separation in use there is none, so
// the answer is true, and a colour then counts as unpainted everywhere.
template <class F>
bool EverySlotInUse(const jobstr* job, bool includeDisabled, F f) {
  return !AnySlotInUse(job, includeDisabled, [&](int slot) { return !f(slot); });
}

// Treats a gradation without steps like a missing one, so callers that get a pointer may read
// col[0] without a further check.
const degtyp* GradationOf(const jobstr* job, const paityp& record) {
  const degtyp* g = paidegpoi(job, &record);
  return g && g->cnt > 0 ? g : nullptr;
}

// Caps the loop bound at kGradationMaxSteps, however large the stored count is.
int StepCount(const degtyp& g) { return std::min<int>(g.cnt, kGradationMaxSteps); }

bool ColorUnpaintedEverywhere(const jobstr* job, uint16_t color, bool includeDisabled) {
  const uint8_t* v = colsep(job, color);
  return EverySlotInUse(job, includeDisabled, [&](int s) { return v[s] == Enc8::kNotPainted; });
}

bool ColorZeroOrUnpaintedEverywhere(const jobstr* job, uint16_t color) {
  const uint8_t* v = colsep(job, color);
  return EverySlotInUse(job, false,
                        [&](int s) { return v[s] == 0 || v[s] == Enc8::kNotPainted; });
}

bool IsVignette(paiflag kind) { return kind == kPaintLinear || kind == kPaintCircular; }

// Stricter than the negation of paintHasTransparency, because any extfla bit also disqualifies the
// paint here.
bool HasNoTransparency(const paityp& r) {
  return r.opa == kOpaque && r.blendmode == Normal && r.maskref == kNoSoftMask && r.extfla == 0;
}

// Masking tally over the separations in use: whether some separation is
// painted with 0 and another is left unpainted, or all are 0.
struct MaskingTally {
  bool zero = false;
  bool unpainted = false;
  bool painted = false;  // a value other than 0 and not painted
  // With values 0, unpainted and 40 the first test already answers true, as the painted 40 does
  // not matter there. With 0 in every separation the paint masks only if it has a screen; with 0
  // and 40 it does not mask.
  bool Masks(uint16_t screen) const {
    if (zero && unpainted) return true;
    return zero && !unpainted && !painted && screen != kPaintNoScreen;
  }
};

template <class Classify>
MaskingTally Tally(const jobstr* job, Classify classify) {
  MaskingTally t;
  // The callback returns false each time so that AnySlotInUse does not stop early and each
  // separation in use is tallied.
  AnySlotInUse(job, false, [&](int s) {
    const int v = classify(s);  // 0 zero, 1 unpainted, 2 painted
    (v == 0 ? t.zero : v == 1 ? t.unpainted : t.painted) = true;
    return false;
  });
  return t;
}

int ClassifyValue(uint8_t v) { return v == 0 ? 0 : v == Enc8::kNotPainted ? 1 : 2; }

// Whether `color` paints every slot among the first `count` that `reference`
// paints (every slot when there is no reference colour).
bool ColorCovers(const jobstr* job, uint16_t color, const uint8_t* reference, int count) {
  const uint8_t* v = colsep(job, color);
  for (int s = 0; s < count && s < kQuerySlotCount; ++s) {
    // A value of 0 counts as painted on both sides: it makes a slot wanted in the reference, and
    // it satisfies the demand in the colour.
    const bool wanted = !reference || reference[s] != Enc8::kNotPainted;
    if (wanted && v[s] == Enc8::kNotPainted) return false;
  }
  return true;
}

// Gives 0 for a missing job or separation list; ColorCovers then has no slot to test and answers
// true. The clamp keeps the result within the 64 entries of a row.
int SlotsInUse(const jobstr* job) {
  return job && job->separations ? std::clamp(job->separations->count, 0, kQuerySlotCount) : 0;
}

// Matrix points are stored so that a distance of 10000 is a factor of 1.0: from 5000 to 15000
// gives 1.0. The conversion to double comes before the subtraction, which could otherwise overflow
// int32.
double Axis(int32_t to, int32_t from) { return (static_cast<double>(to) - from) / 10000.0; }

}  // namespace

bool PlacedPictureUsesSeparation(const jobstr* job, int picture, int slot) {
  return picsepuse(job, picture, slot) != 0;
}

// Gives one value for one slot. Placed, pattern and mapped paints have no single colour here and
// come back as kNotPainted, as do an unknown paint and a slot out of range.
int paisep(const jobstr* job, uint16_t paint, int slot) {
  const paityp* r = paipoi(job, paint);
  if (!r || !QueryValidSlot(slot)) return Enc8::kNotPainted;
  switch (r->fla) {
    case kPaintFlat:
      return colsep(job, r->col)[slot];
    case kPaintLinear:
    case kPaintCircular:
    case kPaintGradation:
      return degcolsep(job, r, slot);
    default:
      return Enc8::kNotPainted;
  }
}

int paisep16(const jobstr* job, uint16_t paint, int slot) {
  const paityp* r = paipoi(job, paint);
  if (!r || !QueryValidSlot(slot)) return Enc16::kNotPainted;
  switch (r->fla) {
    case kPaintFlat:
      return colsep16(job, r->col)[slot];
    case kPaintLinear:
    case kPaintCircular:
    case kPaintGradation:
      // The gradation module answers in 8 bits; callers take it as it is.
      return degcolsep(job, r, slot);
    default:
      return Enc16::kNotPainted;
  }
}

// Returns the whole row, which exists only for a flat paint. Other paints are logged and get the
// row of colour 0, so the caller still has something to index, but that row says nothing about the
// paint.
const uint8_t* paisep(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  if (r && r->fla == kPaintFlat) return colsep(job, r->col);
  QorSys::debug("paisep: not a flat paint");
  return colsep(job, kColorZero);
}

const uint16_t* paisep16(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  if (r && r->fla == kPaintFlat) return colsep16(job, r->col);
  QorSys::debug("paisep: not a flat paint");
  return colsep16(job, kColorZero);
}

// Used means that ink is laid down, so both kNotPainted and 0 count as unused. Compare paiistra,
// which looks for kNotPainted alone.
bool paintSeparationIsUsed(const jobstr* job, uint16_t paint, int slot) {
  if (!job || !QueryValidSlot(slot)) return false;
  const paityp* r = paipoi(job, paint);
  if (!r) return false;
  auto used16 = [&](uint16_t color) {
    const uint16_t v = colsep16(job, color)[slot];
    return v != Enc16::kNotPainted && v != 0;
  };
  switch (r->fla) {
    case kPaintFlat:
      return used16(r->col);
    case kPaintLinear:
    case kPaintCircular: {
      const uint16_t start = colsep16(job, r->col)[slot];
      if (start == Enc16::kNotPainted) return false;
      if (start != 0) return true;
      return colsep16(job, r->ref)[slot] != 0;
    }
    case kPaintPlaced:
      return PlacedPictureUsesSeparation(job, r->ref, slot);
    // One step with ink in this slot is enough; steps that paint 0 or leave the slot alone do not
    // count.
    case kPaintGradation: {
      const degtyp* g = GradationOf(job, *r);
      if (!g) return false;
      for (int i = 0; i < StepCount(*g); ++i) {
        const uint8_t v = colsep(job, g->col[i])[slot];
        if (v != Enc8::kNotPainted && v != 0) return true;
      }
      return false;
    }
    case kPaintMapped:
      return used16(static_cast<uint16_t>(mapcol(job, r->ref)));
    default:
      return false;
  }
}

// Tests the paints of the pattern's objects one by one. An object that itself has a pattern paint
// counts as not using the slot, because paintSeparationIsUsed has no case for patterns, so nested
// patterns are not followed.
bool patternPaintSeparationIsUsed(const jobstr* job, uint16_t paint, int slot) {
  const paityp* r = paipoi(job, paint);
  if (!r || r->fla != kPaintPattern) return false;
  const pattyp* pattern = patpoi(job, r->ref);
  if (!pattern || !pattern->objs) return false;
  // A pattern may hold a single object instead of a list, and that object's own paint then
  // decides.
  if (!pattern->objs->isList()) return paintSeparationIsUsed(job, pattern->objs->getPaint(), slot);
  QorDB::ListScan scan(pattern->objs->asList(), kQueryScanKinds, kScanHidden, 0);
  while (const QorDB::Object* o = scan.next()) {
    if (paintSeparationIsUsed(job, o->getPaint(), slot)) return true;
  }
  return false;
}

// Returns the output index of the picture or pattern behind a paint, or -1 if there is none for
// this slot. A negative slot asks regardless of separation and skips both separation tests.
int paieps(const jobstr* job, uint16_t paint, int slot) {
  const paityp* r = paipoi(job, paint);
  if (!r) return -1;
  if (r->fla != kPaintPlaced && r->fla != kPaintPattern && r->fla != kPaintMapped) return -1;
  if (slot >= 0) {
    if (r->fla == kPaintMapped && QueryValidSlot(slot) &&
        colsep(job, static_cast<uint16_t>(mapcol(job, r->ref)))[slot] == Enc8::kNotPainted) {
      return -1;
    }
    // reg holds a slot number plus one, with 0 for a picture not tied to one separation: reg 3
    // lets slot 2 through and rejects the others.
    if (r->fla == kPaintPlaced && r->reg != 0 && r->reg != slot + 1) return -1;
  }
  // The output index `GetUsedPictureCount` wrote into the used mark.
  return r->use;
}

// The number may name either a colour or a paint, told apart by kPaintNumberBase: values from 0 up
// to just below it are colours. Among paints only a linear or circular one can answer true, and
// both its end colours must be exactly 0 in the slot.
bool paisepwhi(const jobstr* job, int number, int slot) {
  if (!QueryValidSlot(slot)) return false;
  if (number >= 0 && number < kPaintNumberBase) {
    return colsep16(job, static_cast<uint16_t>(number))[slot] == 0;
  }
  const paityp* r = paipoi(job, static_cast<uint16_t>(number));
  if (!r || !IsVignette(r->fla)) return false;
  return colsep16(job, r->col)[slot] == 0 && colsep16(job, r->ref)[slot] == 0;
}

// Mixes two rows slot by slot: where one side is unpainted the other's value stands, and where
// both paint the smaller wins, so 40 and 70 give 40. The array out must be separate from a and b,
// since it is cleared before they are read. Slots not in use stay 0.
void sepmix(const jobstr* job, uint8_t out[64], const uint8_t a[64], const uint8_t b[64]) {
  std::fill(out, out + kQuerySlotCount, uint8_t{0});
  AnySlotInUse(job, false, [&](int s) {
    if (a[s] == Enc8::kNotPainted && b[s] != 0) {
      out[s] = b[s];
    } else if (b[s] == Enc8::kNotPainted && a[s] != 0) {
      out[s] = a[s];
    } else {
      out[s] = std::min(a[s], b[s]);
    }
    return false;
  });
}

// Sorts a placed picture into 3 for art, 2 for an EPS where epssci answers 0, 1 for any other EPS,
// and 0 for the rest. The art test comes first, so it wins if both kinds should apply.
int paiisscieps(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  if (!r || r->fla != kPaintPlaced) return 0;
  if (pictureIsUnknown(r->ref)) return 0;
  if (picisart(r->ref)) return 3;
  if (piciseps(r->ref)) return epssci(job, r->ref) == 0 ? 2 : 1;
  return 0;
}

// Finds the one separation an art picture uses and returns its slot plus one, the same form as reg
// in the paint record: use of slot 4 alone gives 5. No separation, or a second one, gives 0.
int paintGetSeparationForPlacedPicture(const jobstr* job, int picture, bool flag) {
  if (!flag || !picisart(picture)) return 0;
  int found = -1;
  for (int slot = 0; slot < kQuerySlotCount; ++slot) {
    if (!PlacedPictureUsesSeparation(job, picture, slot)) continue;
    if (found >= 0) return 0;
    found = slot;
  }
  // If no slot was found this is -1 + 1, which is the 0 that stands for no single separation.
  return found + 1;
}

int paisepget(const jobstr* job, const QorDB::Object* object) {
  if (!object) return 0;
  const paityp* r = paipoi(job, object->getPaint());
  return r && r->fla == kPaintPlaced ? r->reg : 0;
}

// True if the colour leaves every separation in use unpainted. With includeDisabled the disabled
// separations have to be unpainted as well, which can only make the test harder to pass.
bool colisalltrans(const jobstr* job, uint16_t color, bool includeDisabled) {
  if (color == kColorZero || color == kColorFull) return false;
  if (color == kColorUnpainted) return true;
  return ColorUnpaintedEverywhere(job, color, includeDisabled);
}

bool colisalltransorzero(const jobstr* job, uint16_t color) {
  if (color == kColorZero || color == kColorUnpainted) return true;
  if (color == kColorFull) return false;
  return ColorZeroOrUnpaintedEverywhere(job, color);
}

// True as soon as one separation in use is unpainted, where colisalltrans needs them all. With no
// separation in use, an ordinary colour gives false here but true there.
bool colistra(const jobstr* job, uint16_t color) {
  if (color == kColorZero || color == kColorFull) return false;
  if (color == kColorUnpainted) return true;
  const uint8_t* v = colsep(job, color);
  return AnySlotInUse(job, false, [&](int s) { return v[s] == Enc8::kNotPainted; });
}

// Only flat and mapped paints can be clear by this test; vignettes and gradations answer false,
// and ObjectIsInvisible checks their colours itself.
bool paiisalltra(const jobstr* job, uint16_t paint, bool includeDisabled) {
  const paityp* r = paipoi(job, paint);
  if (!r) return false;
  if (r->fla == kPaintFlat) return colisalltrans(job, r->col, includeDisabled);
  if (r->fla == kPaintMapped) {
    const uint16_t color = static_cast<uint16_t>(mapcol(job, r->ref));
    // The second test also accepts separations painted with 0, and it looks at enabled separations
    // only, whatever includeDisabled says.
    const bool clear = colisalltrans(job, color, includeDisabled) || colisalltransorzero(job, color);
    // A map with opacity is not clear even if its colour is, because the opacity can still have an
    // effect.
    return clear && !maphasopa(job, r->ref);
  }
  return false;
}

bool paiisalltraorzero(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r && r->fla == kPaintFlat && colisalltransorzero(job, r->col);
}

// For a vignette only the start colour is examined, while a gradation counts if any of its steps
// leaves a separation unpainted.
bool paiistra(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  if (!r) return false;
  switch (r->fla) {
    case kPaintFlat:
    case kPaintLinear:
    case kPaintCircular:
      return colistra(job, r->col);
    case kPaintGradation: {
      const degtyp* g = GradationOf(job, *r);
      if (!g) return false;
      for (int i = 0; i < StepCount(*g); ++i) {
        if (colistra(job, g->col[i])) return true;
      }
      return false;
    }
    case kPaintMapped:
      return colistra(job, static_cast<uint16_t>(mapcol(job, r->ref)));
    default:
      return false;
  }
}

// The version for a single slot. Unlike the one above it takes only the first step of a gradation,
// and it has no answer but false for mapped paints.
bool paiistra(const jobstr* job, uint16_t paint, int slot) {
  const paityp* r = paipoi(job, paint);
  if (!r || !QueryValidSlot(slot)) return false;
  uint16_t color;
  if (r->fla == kPaintFlat || IsVignette(r->fla)) {
    color = r->col;
  } else if (const degtyp* g = r->fla == kPaintGradation ? GradationOf(job, *r) : nullptr) {
    color = g->col[0];
  } else {
    return false;
  }
  return colsep16(job, color)[slot] == Enc16::kNotPainted;
}

// Ignores extfla, so a paint whose only special feature is a knockout flag is not transparent by
// this test. InsideKnockoutGroup depends on that and checks extfla separately.
bool paintHasTransparency(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  if (!r) return false;
  return r->blendmode != Normal || r->opa != kOpaque || r->maskref != kNoSoftMask;
}

bool paintHasBlendmodeOrOverprint(const jobstr* job, uint16_t paint) {
  return paiistra(job, paint) || GetBlendMode(job, paint) != Normal;
}

// The range test relies on the nonseparable modes lying next to each other in the enumeration,
// from Hue to Luminosity; a mode inserted between them would be caught too.
bool paintHasNonseparableBlendmode(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r && r->fla != kPaintEmpty && r->blendmode >= Hue && r->blendmode <= Luminosity;
}

// Another range test on the order of the enumeration, starting at Difference and ending with
// Luminosity.
bool paintHasNonWhitePreservingBlendmode(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r && r->blendmode >= Difference && r->blendmode <= Luminosity;
}

// Demands full black with every other separation in use left unpainted. A 0 in another separation
// fails the test, since that would knock out what lies below instead of overprinting it.
bool paintIsBlackOverprint(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  if (!r || r->fla != kPaintFlat) return false;
  // Index 3 asks for black, counting from cyan as 0; the answer is not a valid slot if the job has
  // no such separation.
  const int black = sepgetcmyk(job, 3);
  if (!QueryValidSlot(black)) return false;
  const uint8_t* v = colsep(job, r->col);
  if (v[black] != Enc8::kFull) return false;
  return EverySlotInUse(job, false,
                        [&](int s) { return s == black || v[s] == Enc8::kNotPainted; });
}

// White here means that no separation in use gets ink, so a colour that is unpainted throughout
// also passes. A vignette needs this at both ends, and other kinds of paint are not white.
bool paintIsWhite(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  if (!r) return false;
  if (r->fla == kPaintFlat) {
    return r->col == kColorZero || (r->col != kColorFull && colisalltransorzero(job, r->col));
  }
  if (IsVignette(r->fla)) {
    const bool start = r->col != kColorFull && colisalltransorzero(job, r->col);
    const bool end = r->ref == kColorZero || (r->ref != kColorFull && colisalltransorzero(job, r->ref));
    return start && end;
  }
  return false;
}

bool paintIsMasking(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  if (!r) return false;
  MaskingTally t;
  switch (r->fla) {
    case kPaintFlat: {
      const uint8_t* v = colsep(job, r->col);
      t = Tally(job, [&](int s) { return ClassifyValue(v[s]); });
      break;
    }
    case kPaintLinear:
    case kPaintCircular: {
      const uint8_t* a = colsep(job, r->col);
      const uint8_t* b = colsep(job, r->ref);
      // A separation counts as zero only if both ends paint 0 there. If one end paints 0 and the
      // other leaves it unpainted, it falls under painted.
      t = Tally(job, [&](int s) {
        if (a[s] == Enc8::kNotPainted && b[s] == Enc8::kNotPainted) return 1;
        if (a[s] != 0 || b[s] != 0 || a[s] != b[s]) return 2;
        return 0;
      });
      break;
    }
    case kPaintGradation: {
      const degtyp* g = GradationOf(job, *r);
      if (!g) return false;
      // A separation is unpainted when every step leaves it, zero when every
      // step paints 0 there, and painted otherwise.
      t = Tally(job, [&](int s) {
        bool allUnpainted = true;
        bool allZero = true;
        for (int i = 0; i < StepCount(*g); ++i) {
          const uint8_t v = colsep(job, g->col[i])[s];
          allUnpainted = allUnpainted && v == Enc8::kNotPainted;
          allZero = allZero && v == 0;
        }
        return allUnpainted ? 1 : allZero ? 0 : 2;
      });
      break;
    }
    case kPaintMapped: {
      const uint8_t* v = colsep(job, static_cast<uint16_t>(mapcol(job, r->ref)));
      const uint8_t* mix = colsep(job, static_cast<uint16_t>(mapmix(job, r->ref)));
      // The mix row overrides the map's colour wherever it is not 0. Mix 0 with colour 30
      // classifies 30, mix 30 with colour 0 classifies 30, and an unpainted mix makes the
      // separation unpainted whatever the colour holds.
      t = Tally(job, [&](int s) { return ClassifyValue(mix[s] == 0 ? v[s] : mix[s]); });
      break;
    }
    default:
      return false;
  }
  return t.Masks(r->scr);
}

// Answers 1 if the object's own paint covers every separation that the given paint marks, and
// neither the object nor a group around it has transparency; otherwise 0.
int paimas(const jobstr* job, uint16_t paint, const QorDB::Object* object) {
  if (!object) return 0;
  for (const QorDB::Object* o = object; o && !o->hasProperties(QorDB::kPropLayer, true);
       o = o->getParent()) {
    // The object itself is examined whatever its kind, but among its ancestors only groups are;
    // the climb ends at the layer.
    if (o != object && !o->hasProperties(QorDB::kPropGroup, true)) continue;
    const paityp* r = paipoi(job, o->getPaint());
    if (r && !HasNoTransparency(*r)) return 0;
  }
  const paityp* own = paipoi(job, object->getPaint());
  const paityp* n = paipoi(job, paint);
  if (!own || !n) return 0;
  // Only a flat paint offers a row to compare with. For other kinds the reference is null, and the
  // object must then paint every one of the counted slots.
  const uint8_t* reference = n->fla == kPaintFlat ? colsep(job, n->col) : nullptr;
  const int count = SlotsInUse(job);
  switch (own->fla) {
    case kPaintFlat:
    case kPaintLinear:
    case kPaintCircular:
      return ColorCovers(job, own->col, reference, count) ? 1 : 0;
    case kPaintGradation: {
      const degtyp* g = GradationOf(job, *own);
      if (!g) return 0;
      // Each step must cover by itself, since a single step with a gap would let the paint below
      // show through there.
      for (int i = 0; i < StepCount(*g); ++i) {
        if (!ColorCovers(job, g->col[i], reference, count)) return 0;
      }
      return 1;
    }
    case kPaintMapped:
      if (maphasopa(job, own->ref)) return 0;
      return ColorCovers(job, static_cast<uint16_t>(mapcol(job, own->ref)), reference, count) ? 1
                                                                                              : 0;
    default:
      return 0;
  }
}

namespace TivaneLib {

// Unlike InsideKnockoutGroup, this climbs through every ancestor below the layer, group or not,
// beginning with the object itself.
bool ObjectIsNonWhitePreservingBlended(const jobstr* job, const QorDB::Object* object) {
  for (const QorDB::Object* o = object; o && !o->hasProperties(QorDB::kPropLayer, true);
       o = o->getParent()) {
    if (paintHasNonWhitePreservingBlendmode(job, o->getPaint())) return true;
  }
  return false;
}

// Compares blend mode, opacity and soft mask but not extfla. Negative numbers mean no paint, and
// they are rejected before the cast to 16 bits could turn them into valid ones.
bool PaintsHaveEqualTransparency(const jobstr* job, int first, int second) {
  if (!job || first < 0 || second < 0) return false;
  const paityp* a = paipoi(job, static_cast<uint16_t>(first));
  const paityp* b = paipoi(job, static_cast<uint16_t>(second));
  if (!a || !b) return false;
  return a->blendmode == b->blendmode && a->opa == b->opa && a->maskref == b->maskref;
}

// The six matrix values must match exactly, origin included, so two paints that differ only in
// position are not equal.
bool PaintsHaveEqualMatrix(const jobstr* job, int first, int second) {
  if (!job || first < 0 || second < 0) return false;
  const paityp* a = paipoi(job, static_cast<uint16_t>(first));
  const paityp* b = paipoi(job, static_cast<uint16_t>(second));
  if (!a || !b) return false;
  return std::equal(a->mat, a->mat + 6, b->mat);
}

// Climbs from the given parent through directly enclosing groups. The knockout bit is tested
// first, so a knockout group counts even if it is transparent too. A group with any other flag or
// with transparency ends the search, and knockout groups further out are not considered.
bool InsideKnockoutGroup(const jobstr* job, const QorDB::Object* parent) {
  for (const QorDB::Object* o = parent; o && o->hasProperties(QorDB::kPropGroup, true);
       o = o->getParent()) {
    const paityp* r = paipoi(job, o->getPaint());
    if (!r) return false;
    if (r->extfla & kPaintKnockout) return true;
    if (r->extfla != 0 || paintHasTransparency(job, o->getPaint())) return false;
  }
  return false;
}

// A mapped paint is invisible if no enabled separation gets ink. A separation painted with 0
// counts as visible only if the map has opacity and its alpha colour has ink there.
bool MappedPaintIsInvisible(const jobstr* job, int map, bool checkDisabled) {
  if (!job || map < 0) return false;
  const uint8_t* v = colsep(job, static_cast<uint16_t>(mapcol(job, map)));
  const bool opacity = maphasopa(job, map);
  const uint8_t* alpha = colsep(job, static_cast<uint16_t>(mapalp(job, map)));
  const bool visible = AnySlotInUse(job, false, [&](int s) {
    if (v[s] != 0 && v[s] != Enc8::kNotPainted) return true;
    return v[s] == 0 && opacity && alpha[s] != 0 && alpha[s] != Enc8::kNotPainted;
  });
  if (visible) return false;
  // If a disabled separation has ink while an enabled one is painted with 0, the paint still
  // counts as visible: the 0 knocks out the enabled separation.
  if (checkDisabled && !opacity) {
    bool disabledPainted = false;
    bool enabledZero = false;
    for (int position = 0; position < kQuerySlotCount; ++position) {
      const int s = sepsoruse(job, position, true);
      if (!QueryValidSlot(s)) continue;
      // A slot is enabled if the same position yields it even when disabled separations are left
      // out.
      const bool enabled = sepsoruse(job, position, false) == s;
      if (!enabled && v[s] > 0 && v[s] != Enc8::kNotPainted) disabledPainted = true;
      if (enabled && v[s] == 0) enabledZero = true;
    }
    if (disabledPainted && enabledZero) return false;
  }
  return true;
}

// Decides in stages: the paint must first be clear in its separations, then a mapped paint must
// pass its own test, and last an enclosing knockout group can make the object count after all. A
// negative paint stands for the object's own.
bool ObjectIsInvisible(const jobstr* job, const QorDB::Object* object, int paint,
                       bool includeDisabled) {
  if (!job || !object) return false;
  const uint16_t number = static_cast<uint16_t>(paint < 0 ? object->getPaint() : paint);
  const paityp* r = paipoi(job, number);
  if (!r) return false;
  bool unpainted = false;
  switch (r->fla) {
    case kPaintFlat:
    case kPaintMapped:
      unpainted = paiisalltra(job, number, includeDisabled);
      break;
    case kPaintLinear:
    case kPaintCircular:
      unpainted = colisalltrans(job, r->col, includeDisabled) &&
                  colisalltrans(job, r->ref, includeDisabled);
      break;
    case kPaintGradation: {
      const degtyp* g = GradationOf(job, *r);
      // Starts at true only if there is a gradation with steps, so that one without steps is not
      // taken for clear.
      unpainted = g != nullptr;
      for (int i = 0; g && i < StepCount(*g); ++i) {
        unpainted = unpainted && colisalltrans(job, g->col[i], includeDisabled);
      }
      break;
    }
    default:
      break;
  }
  if (number != kPaintUnpainted && !unpainted) return false;
  if (r->fla == kPaintMapped && !MappedPaintIsInvisible(job, r->ref, true)) return false;
  const bool noEffect = r->extfla == kPaintAlphaIsShape && r->opa == 0 && r->blendmode == Normal &&
                        r->maskref == kNoSoftMask;
  // Both cases skip the group search below, but they are reached only by a paint that has already
  // passed as unpainted.
  if (number == kPaintInvisible || noEffect) return true;
  // Inside a knockout group even an unpainted object removes what the group has drawn beneath it,
  // so it must not be dropped. The flag field has to equal kPaintKnockout here, with no other bit
  // set.
  for (const QorDB::Object* o = object->getParent(); o && o->hasProperties(QorDB::kPropGroup, true);
       o = o->getParent()) {
    const paityp* group = paipoi(job, o->getPaint());
    if (group && group->extfla == kPaintKnockout) return false;
  }
  return true;
}

}  // namespace TivaneLib

// Splits the matrix into origin, angle, shear and two scales. The six values are three points,
// each vertical then horizontal: the origin, the end of the first axis and the end of the second.
// For 0, 0, 10000, 0, 0, 10000 the angle and shear are 0 and both scales are 1.
void paintGetMatrixParameters(const paityp& record, PaintMatrixParameters& out) {
  const int32_t* m = record.mat;
  out.originFirst = m[0];
  out.originSecond = m[1];
  const double d1v = static_cast<double>(m[2]) - m[0];
  const double d1h = static_cast<double>(m[3]) - m[1];
  const double d2v = static_cast<double>(m[4]) - m[0];
  const double d2h = static_cast<double>(m[5]) - m[1];
  out.angle = std::atan2(d2v, d2h);
  double shear = -std::atan2(d1h, d1v) - out.angle;
  // Each arctangent lies between -π and π, so their difference is off by at most one full turn,
  // and a single correction is enough.
  if (shear > 3.14159265) shear -= 6.2831853;
  if (shear <= -3.14159265) shear += 6.2831853;
  out.shear = shear;
  out.scale = std::hypot(d2v, d2h) / 10000.0;
  // The cross product of the axes is the area they span. Divided by 1e8, which is 10000 squared,
  // and by the first scale, it leaves the extent at right angles to the second axis, negative for
  // a mirrored matrix. A zero scale is caught before the division.
  out.secondScale = out.scale == 0.0 ? 0.0 : (d1v * d2h - d2v * d1h) / 1e8 / out.scale;
}

// Returns the second axis, vertical part in a and horizontal part in b, along with the origin.
// Without a paint record the four outputs stay untouched, so callers must set them beforehand.
void paigetangpos(const jobstr* job, const QorDB::Object* object, double& a, double& b,
                  int& first, int& second) {
  const paityp* r = object ? paipoi(job, object->getPaint()) : nullptr;
  if (!r) return;
  a = Axis(r->mat[4], r->mat[0]);
  b = Axis(r->mat[5], r->mat[1]);
  first = r->mat[0];
  second = r->mat[1];
}

// Like paigetangpos, but with the centre of the placed picture instead of its origin; here too the
// outputs stay untouched without a paint record.
void paigetangcen(const jobstr* job, const QorDB::Object* object, double& a, double& b,
                  int& first, int& second) {
  const paityp* r = object ? paipoi(job, object->getPaint()) : nullptr;
  if (!r) return;
  a = Axis(r->mat[4], r->mat[0]);
  b = Axis(r->mat[5], r->mat[1]);
  int w = 0;
  int h = 0;
  if (r->fla == kPaintPlaced) picsiz(job, r->ref, 1.0, &w, &h);
  // Paints other than placed pictures, and pictures without a size, use the centre of the object's
  // bounding box. The sum is formed in 64 bits so that large coordinates cannot overflow.
  if (w == 0 && h == 0) {
    const QorSys::tn_rectangle<int> box = object->getBoundingBox();
    first = static_cast<int>((int64_t{box.top} + box.bottom) / 2);
    second = static_cast<int>((int64_t{box.left} + box.right) / 2);
    return;
  }
  // Adds half the picture's diagonal to the origin. The first axis is taken as the second turned
  // by a quarter, (b, -a), so mat[2] and mat[3] play no part. With a 0, b 1, w 200 and h 100 the
  // centre lies 100 and 50 from the origin.
  first = r->mat[0] + QorSys::iround((w * b + h * a) / 2.0);
  second = r->mat[1] + QorSys::iround((h * b - w * a) / 2.0);
}

double paipicang(const jobstr* job, const QorDB::Object* object) {
  const paityp* r = object ? paipoi(job, object->getPaint()) : nullptr;
  if (!r) return 0.0;
  return std::atan2(static_cast<double>(r->mat[4]) - r->mat[0],
                    static_cast<double>(r->mat[5]) - r->mat[1]);
}

// Measures the rotation once from each axis; without shear the two agree. With axes (10000, 0) and
// (0, 10000) both are 0, while a first axis of (10000, 100) gives about -0.01, well beyond the
// tolerance of 0.001 radians.
bool paintIsSheared(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  if (!r) return false;
  const double first = -std::atan2(static_cast<double>(r->mat[3]) - r->mat[1],
                                   static_cast<double>(r->mat[2]) - r->mat[0]);
  const double second = std::atan2(static_cast<double>(r->mat[4]) - r->mat[0],
                                    static_cast<double>(r->mat[5]) - r->mat[1]);
  return std::fabs(first - second) > 0.001;
}

// Builds the linear part only, with identity for an object without a paint record. The origin is
// left out, so a caller that maps points has to apply mat[0] and mat[1] itself, as
// multistepIsConvertibleToShading does.
QorDB::mattyp paiGetMatrix(const jobstr* job, const QorDB::Object* object) {
  QorDB::mattyp m;
  QorDB::matone(m);
  const paityp* r = object ? paipoi(job, object->getPaint()) : nullptr;
  if (!r) return m;
  QorDB::matset(m, Axis(r->mat[2], r->mat[0]), Axis(r->mat[4], r->mat[0]),
                Axis(r->mat[3], r->mat[1]), Axis(r->mat[5], r->mat[1]));
  return m;
}

// Weighs the inks in whole percent and adds black in full; a higher result is darker. Cyan 100
// with black 50 gives (5000 + 3000) / 100 = 80. The cap is needed because full colour inks reach
// 255 before any black is added.
int cmyktogray(int c, int m, int y, int k) {
  return std::min(255, (k * 100 + m * 59 + c * 30 + y * 11) / 100);
}

// The weights add up to 100, so components of at most 255 cannot exceed 255 and no cap is needed.
int rgbtogray(int r, int g, int b) { return (g * 59 + r * 30 + b * 11) / 100; }

// Returns -1 for a paint that is not flat, which cannot be confused with a grey value.
int paitogray(const jobstr* job, uint16_t paint) {
  const paityp* record = paipoi(job, paint);
  if (!record || record->fla != kPaintFlat) return -1;
  int r = 0;
  int g = 0;
  int b = 0;
  seprgb(job, colsep(job, record->col), r, g, b);
  return rgbtogray(r, g, b);
}

// A soft mask refers to a pattern record, whose content is either one object or a list. For a list
// the scan picks the first member that passes its filter, and an empty one yields null.
QorDB::Object* paintGetFirstSoftmaskObjectFromRef(const jobstr* job, uint16_t mask) {
  if (mask == kNoSoftMask) return nullptr;
  const pattyp* record = patpoi(job, mask);
  if (!record || !record->objs) return nullptr;
  QorDB::List* list = record->objs->asList();
  if (!list) return record->objs;
  QorDB::ListScan scan(list, kQueryScanKinds, kMaskScanHidden, 0);
  return scan.next();
}

QorDB::Object* paintGetFirstSoftmaskObject(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r ? paintGetFirstSoftmaskObjectFromRef(job, r->maskref) : nullptr;
}

namespace {

// Whether every element the map uses is external.
bool MapIsExternal(const jobstr* job, int map) {
  bool any = false;
  // Starts at -1, one before the first separation slot, so the element stored there is checked as
  // well; FirstElementOf begins at 0 and leaves it out.
  for (int slot = -1; slot < kMapSlotCount; ++slot) {
    const int element = mapelenum(job, map, slot);
    if (element < 0) continue;
    if (mapeleisint(job, element)) return false;
    any = true;
  }
  // Stays false for a map without elements, which therefore does not pass as external.
  return any;
}

int FirstElementOf(const jobstr* job, int map) {
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    const int element = mapelenum(job, map, slot);
    if (element >= 0) return element;
  }
  return -1;
}

}  // namespace

// Pending: whether the painted map's first element has a change not yet
// written; the element rows keep no such state (their edits go straight
// into copy-on-write tiles), so none is taken to have one.
bool softmaskHasCompatibleAlphaChannel(const jobstr* job, int map, uint16_t mask,
                                       int* channelType, int* element) {
  // Accepts a mask only if it amounts to an alpha channel in the same file as the painted map: one
  // mapped object, without transparency, in full black alone, whose black element is a
  // transparency channel.
  const pattyp* record = patpoi(job, mask);
  if (!record || !record->objs || map < 0) return false;
  const QorDB::Object* only = record->objs;
  if (const QorDB::List* list = only->asList()) {
    if (list->getCount() != 1) return false;
    only = list->getHeader();
  }
  // Checks the single object and then its parents up to the pattern's top object, where the climb
  // ends, so transparency on the enclosing list also disqualifies the mask.
  for (const QorDB::Object* o = only; o; o = o == record->objs ? nullptr : o->getParent()) {
    if (paintHasTransparency(job, o->getPaint())) return false;
  }
  const paityp* maskPaint = paipoi(job, only->getPaint());
  if (!maskPaint || maskPaint->fla != kPaintMapped) return false;
  const int maskMap = maskPaint->ref;
  if (!MapIsExternal(job, map) || !MapIsExternal(job, maskMap)) return false;
  const int black = sepgetcmyk(job, 3);
  if (!QueryValidSlot(black)) return false;
  const uint8_t* v = colsep(job, static_cast<uint16_t>(mapcol(job, maskMap)));
  // Goes over all 64 slots and not just those in use, so a value in an unused slot also rules the
  // mask out.
  for (int s = 0; s < kQuerySlotCount; ++s) {
    if (s == black ? v[s] != Enc8::kFull : v[s] != Enc8::kNotPainted) return false;
  }
  const int alpha = mapelenum(job, maskMap, black);
  if (alpha < 0 || !mapElenumIsTransparency(job, alpha)) return false;
  const int file = mapFileOfElement(job, FirstElementOf(job, map));
  if (file < 0 || mapFileOfElement(job, alpha) != file) return false;
  // Both outputs are optional, and they are written only once every test has passed.
  if (channelType) *channelType = mapGetStore(job)->elements[static_cast<size_t>(alpha)].channelType;
  if (element) *element = alpha;
  return true;
}

namespace {

// Maps every point of the paths below `object` (in place): p -> origin +
// m·(p - origin) + shift.
void MapPoints(QorDB::Object* object, const QorDB::mattyp& m, int originV, int originH,
               int shiftV, int shiftH) {
  // Rounds once per coordinate, after matrix and shift are both applied, so the two steps do not
  // add up their rounding errors.
  auto map = [&](QorDB::PathPoint& p) {
    const double dv = static_cast<double>(p.v) - originV;
    const double dh = static_cast<double>(p.h) - originH;
    p.v = QorSys::iround(originV + m.a * dv + m.b * dh + shiftV);
    p.h = QorSys::iround(originH + m.c * dv + m.d * dh + shiftH);
  };
  if (QorDB::Path* path = object->asPath()) {
    std::vector<QorDB::PathSegment> segments = path->getSegments();
    for (QorDB::PathSegment& segment : segments) {
      // A curve segment carries three points and every other kind one; mapping more would touch
      // entries that hold no point.
      const int count = segment.kind == QorDB::SegmentKind::kCurve ? 3 : 1;
      for (int i = 0; i < count; ++i) map(segment.points[i]);
    }
    path->setSegments(std::move(segments), path->isClosed());
    return;
  }
  if (QorDB::List* list = object->asList()) {
    for (QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
      MapPoints(member, m, originV, originH, shiftV, shiftH);
    }
  }
}

}  // namespace

// Decides whether a stepped gradation can be written as a smooth shading: a line shape must be
// horizontal or vertical and fit the object, and an ellipse must be a circle with suitable
// positions. Other shapes are refused.
bool multistepIsConvertibleToShading(jobstr* job, uint16_t paint, const QorDB::Object* object) {
  if (!job || !object) return false;
  const paityp* r = paipoi(job, paint);
  const degtyp* g = r ? GradationOf(job, *r) : nullptr;
  if (!g || !g->shape) return false;
  const QorSys::tn_rectangle<int> s = g->shape->getBoundingBox();
  const GradationShape kind(g->shape, g->shapekind != 0 ? &g->hil : nullptr);
  if (kind.kind == kShapeLine) {
    if (g->midkind != 1) return false;
    QorDB::mattyp inverse;
    // A matrix that cannot be inverted, such as one with a zero axis, offers no way back into the
    // gradation's own space.
    if (!QorDB::matinv(inverse, paiGetMatrix(job, object))) return false;
    QorDB::Object* copy = QorDB::objdup(object);
    if (!copy) return false;
    // Undoes the paint matrix on a duplicate, leaving the caller's object as it is, and moves the
    // paint's origin to the top left of the shape. With an identity matrix, origin 1000 and shape
    // top 200, a point at 1500 lands on 700.
    MapPoints(copy, inverse, r->mat[0], r->mat[1], s.top - r->mat[0], s.left - r->mat[1]);
    const QorSys::tn_rectangle<int> t = copy->getBoundingBox();
    QorDB::objrem(copy);
    if (degishorizontal(g)) {
      // The object has to begin within 40 units of the shape's right edge and may reach at most 39
      // units past the shape at the top and bottom.
      return std::abs(s.right - t.left) <= 40 && t.top - s.top >= -39 && t.bottom - s.bottom < 40;
    }
    if (degisvertical(g)) {
      return std::abs(s.bottom - t.top) <= 40 && t.left - s.left >= -39 && t.right - s.right < 40;
    }
    return false;
  }
  if (kind.kind == kShapeEllipse || kind.kind == kShapeEllipseHighlight) {
    // Width and height may differ by 5 units at most, so only ellipses that are practically
    // circles pass.
    if (std::abs((s.right - s.left) - (s.bottom - s.top)) > 5) return false;
    const int first = g->pos[0];
    const int last = g->pos[std::max(0, g->cnt - 1)];
    // The first position must not be above 0, and if it is below 0 the last must not be above 0.
    // Positions 0 to 500 pass, while -100 to 200 is refused because it crosses zero.
    return first <= 0 && !((first < 0 && last > 0) || (first > 0 && last < 0));
  }
  return false;
}

// Tells whether a mapped paint and its soft mask can go out as one image with an alpha channel.
// For this the mask must cover the same area as the image part of the object and share its matrix
// exactly.
bool CanOutputAsSoftmaskImage(jobstr* job, QorDB::Object* object, const paityp& record,
                              int* channelType) {
  if (!job || !object || record.fla != kPaintMapped) return false;
  // The channel type is written here already, so it may be set even though a later test makes the
  // answer false.
  if (!softmaskHasCompatibleAlphaChannel(job, record.ref, record.maskref, channelType, nullptr)) {
    return false;
  }
  if (isPaimapGroup(object)) return false;
  const QorDB::Object* maskObject = paintGetFirstSoftmaskObjectFromRef(job, record.maskref);
  if (!maskObject) return false;
  QorDB::Object* inside = TivaneGeo::IntersectWithImageBoundingBox(job, object);
  if (!inside) return false;
  bool same;
  if (QorDB::patisbox(maskObject)) {
    const QorSys::tn_rectangle<int> a = maskObject->getBoundingBox();
    const QorSys::tn_rectangle<int> b = inside->getBoundingBox();
    // Adds up how far the four edges lie apart and allows 10 units in total, so edges off by 3, 3,
    // 2 and 2 still match. The 64-bit differences cannot overflow.
    const int64_t difference = std::llabs(int64_t{a.top} - b.top) +
                               std::llabs(int64_t{a.left} - b.left) +
                               std::llabs(int64_t{a.bottom} - b.bottom) +
                               std::llabs(int64_t{a.right} - b.right);
    same = difference <= 10;
  } else {
    same = QorSetop::CSetopModel::Instance().Equal(maskObject, inside, 5);
  }
  // The intersection may be the object itself or a new one, and only a new one belongs to this
  // function and is removed. It has to live until the comparison above is done.
  if (inside != object) QorDB::objrem(inside);
  return same && TivaneLib::PaintsHaveEqualMatrix(job, object->getPaint(), maskObject->getPaint());
}
