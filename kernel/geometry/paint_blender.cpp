// The paint blender: walks a paint-stack sequence bottom first, compositing
// each paint or transparency group onto the result so far with the blend
// arithmetic, deciding for every pair whether it combines analytically, is
// one of the two, or must be rasterised; a region it cannot combine is
// rendered by the handler from an object tree built from the sequence.

#include <kernel/geometry/paint_blender.h>

#include "kernel/geometry/blend_services_p.h"
#include "kernel/geometry/blender_paint_p.h"
#include "kernel/geometry/paint_combiners_p.h"

#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_data_copy.h>
#include <kernel/contone/map_store.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/geometry/color_engine.h>
#include <kernel/geometry/paint_handler.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_stack.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

using namespace TivaneBlend;

// Deeper nesting than this is no artwork the stack builders make: the
// region is rasterised instead of recursing on.
constexpr int kMaxGroupDepth = 64;
// RecurseMaskSection accepts this section paint without looking up its opacity and mode, and
// ExpandSoftMasks uses it to tell whether the masked object's soft mask sits on the group paint or
// on the first paint inside the group.
constexpr uint16_t kDefaultGroupPaint = 3;

// A begin marker is followed by its group paint, so a scan that meets one has to step over two
// entries; an end marker stands alone.
bool IsBegin(uint16_t e) { return e == kBlendGroupBegin || e == kBlendMaskBegin; }
bool IsEnd(uint16_t e) { return e == kBlendGroupEnd || e == kBlendMaskEnd; }

// Mask flags of a soft-mask pattern.
constexpr int kMaskHiddenOutside = 2;
// ExpandSoftMasks and InsertTransparencyGroup test and set the same bits as plain 4 and 2, so
// these values cannot be changed here alone.
constexpr int kMaskInverted = 4;
constexpr int kMaskAlpha = 8;

// Index of the end marker that closes the begin marker at `begin`; the
// sequence's size when it is not closed.
std::size_t MatchingEnd(const std::vector<uint16_t>& entries, std::size_t begin) {
  int depth = 0;
  for (std::size_t i = begin; i < entries.size(); ++i) {
    if (IsBegin(entries[i])) {
      ++depth;
      // Steps over the group paint, which is neither a marker nor content. For begin, paint,
      // begin, paint, x, end, end the depth runs 1, 2, 1, 0 and the result is index 6.
      ++i;
    } else if (IsEnd(entries[i]) && --depth == 0) {
      return i;
    }
  }
  return entries.size();
}

// What a mask section's group paint says of its mask.
enum class MaskKind {
  kNone,     // a soft-mask number without a pattern: drawn unmasked, as the render does
  kKnown,    // the flags of the soft mask it carries, or of blend mode 17 or 18
  kUnknown,  // nothing: the section cannot be drawn with its mask
};

// The mask of a mask section's group paint: the soft mask it carries, or
// for a paint in blend mode 17 or 18 without one, a luminosity mask,
// inverted under 18.
MaskKind MaskFlagsOf(jobstr* job, uint16_t groupPaint, int& flags) {
  // The flags are written only when the answer is kKnown; for the other two answers the caller's
  // value stays as it was.
  if (PaintIsFlag(groupPaint) || !paipoi(job, groupPaint)) return MaskKind::kUnknown;
  const uint16_t mask = paintGetMaskref(job, groupPaint);
  // Soft masks are pattern numbers in two ranges, those below kNoSoftMask and the temporary ones
  // from kTemporaryPatternBase up; the numbers between mean that the paint carries no mask.
  if (mask < kNoSoftMask || mask >= kTemporaryPatternBase) {
    if (!patpoi(job, mask)) return MaskKind::kNone;
    flags = maskGetFlags(job, mask);
    return MaskKind::kKnown;
  }
  const int mode = static_cast<int>(GetBlendMode(job, groupPaint));
  if (mode == kBlendSoftMask || mode == kBlendSoftMaskInverse) {
    // Gives 1 for the plain mode and 1 + 4 = 5 for the inverse one. The alpha bit stays clear, so
    // MaskValue takes the luminosity path, and so does the hidden-outside bit, so an empty mask
    // leaves the object visible.
    flags = 1 | (mode == kBlendSoftMaskInverse ? kMaskInverted : 0);
    return MaskKind::kKnown;
  }
  return MaskKind::kUnknown;
}

// When the source, or the paint it is blended against, is one of these kinds, CombinePaints
// settles the pair itself and never asks the handler to analyse it.
bool IsPictureKind(int kind) {
  return kind == kPaintPlaced || kind == kPaintPattern || kind == kPaintMapped;
}

bool Overprints(const TNBlenderPaint& p) {
  return p.hasRecord() && paiistra(p.getJob(), PaintOf(p));
}

// The empty backdrop: paint 4 at its opacity (25600 without a job).
TNBlenderPaint EmptyBackdrop(jobstr* job) { return TNBlenderPaint(job, kEmptyBackdrop, false); }

// An invalid paint counts as fully opaque when WalkPaintTree accumulates alpha.
unsigned short AlphaOrFull(const TNBlenderPaint& p) {
  return p.isValid() ? p.getAlpha() : static_cast<unsigned short>(kOpaque);
}

// Whether the map behind a mapped paint comes from a picture file of the
// newer image formats.
bool UsesNewImageFormat(jobstr* job, const TNBlenderPaint& p) {
  if (KindOf(p) != kPaintMapped) return false;
  return mapHasNewImageFormat(job, paimapget(job, PaintOf(p)));
}

// Keeps the temporary-paint mode raised while it lives unless released.
class TemporaryPaintMode {
 public:
  // Temporary paints are needed from the first rewriting of a sequence until the result is copied;
  // the destructor covers the ways out that do not pass through MakePaintPermanent.
  TemporaryPaintMode() { TemporaryPaints().Enable(true); }
  ~TemporaryPaintMode() {
    if (mRaised) TemporaryPaints().Enable(false);
  }
  TemporaryPaintMode(const TemporaryPaintMode&) = delete;
  TemporaryPaintMode& operator=(const TemporaryPaintMode&) = delete;
  // The mode was lowered elsewhere.
  void Released() { mRaised = false; }

 private:
  bool mRaised = true;
};

class TemporaryPatternMode {
 public:
  // RipPaintTree holds one of these while it builds the object tree and has it rendered, because
  // the mask patterns made for the tree must last until the handler is done.
  TemporaryPatternMode() { TemporaryPatterns().Enable(true); }
  ~TemporaryPatternMode() { TemporaryPatterns().Enable(false); }
  TemporaryPatternMode(const TemporaryPatternMode&) = delete;
  TemporaryPatternMode& operator=(const TemporaryPatternMode&) = delete;
};

// Copies the paint into the job's permanent table (lowering the temporary
// mode first); kinds that have no permanent form give paint 0.
uint16_t MakePaintPermanent(jobstr* job, int paint) {
  // Lowers the mode on this path too, since the caller has already given up lowering it itself.
  if (paint < 0 || !job) {
    TemporaryPaints().Enable(false);
    return 0;
  }
  // The record is copied by value while the temporary mode is still up, so the permanent paint
  // made below does not depend on the temporary one.
  const paityp record = *paipoi(job, static_cast<uint16_t>(paint));
  TemporaryPaints().Enable(false);
  switch (record.fla) {
    case kPaintFlat:
    case kPaintLinear:
    case kPaintCircular:
    case kPaintPlaced:
    case kPaintGradation:
    case kPaintMapped:
    case kPaintVirtual:
      return painewrec(job, record, true);
    default:
      return 0;
  }
}

// The 8-bit value of a separation a colour leaves unpainted.
constexpr uint8_t kNotPainted8 = 255;

// The separations the paints of a sequence paint: for every slot, whether
// some flat paint or vignette colour of the sequence gives it a value
// (anything but not painted); group paints do not count. False when a
// paint of another kind (a picture, a pattern, a multistep gradation) takes
// part: what such a paint leaves alone is not known here.
bool SeparationsPaintedBy(jobstr* job, const std::vector<uint16_t>& entries,
                          std::array<bool, 64>& painted) {
  painted.fill(false);
  // A slot once marked stays marked, so the result is the union over all colours seen. A value of
  // 0 also counts as painted; only kUnpainted does not.
  const auto mark = [&](uint16_t color) {
    const uint16_t* values = colsep16(job, color);
    for (std::size_t slot = 0; slot < painted.size(); ++slot) {
      if (values[slot] != kUnpainted) painted[slot] = true;
    }
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const uint16_t e = entries[i];
    if (IsBegin(e)) {
      ++i;  // the group paint
      continue;
    }
    if (PaintIsFlag(e)) continue;
    // A paint number without a record makes the whole answer unknown, just as a picture does, and
    // RipPaintTree then leaves the result's colours alone.
    const paityp* record = paipoi(job, e);
    if (!record) return false;
    switch (record->fla) {
      case kPaintEmpty:
        break;
      case kPaintFlat:
        mark(record->col);
        break;
      case kPaintLinear:
      case kPaintCircular:
        mark(record->col);
        mark(record->ref);
        break;
      default:
        return false;
    }
  }
  return true;
}

// The paint of a region over a placed file, made from the paints above the
// file alone: the separations none of those paints touches, and that the
// result leaves at 0, become not painted, so that the region overprints the
// placed file there instead of knocking its ink out. A flat, vignette or
// rasterised (mapped) result only; any other paint comes back as it is.
int OverprintPlacedFileBeneath(jobstr* job, int paint, const std::array<bool, 64>& painted) {
  // Paint 0 and numbers that do not fit a 16-bit paint reference are handed back untouched, so a
  // failed combination passes straight through.
  if (paint <= 0 || paint > 0xFFFF) return paint;
  const paityp* found = paipoi(job, static_cast<uint16_t>(paint));
  if (!found) return paint;
  paityp record = *found;
  if (record.fla == kPaintMapped) {
    // A rasterised region: a separation without a channel of the picture
    // that the picture's colours leave at 0 is not painted.
    const int map = record.ref;
    const uint8_t* channel = colsep(job, static_cast<uint16_t>(mapcol(job, map)));
    const uint8_t* mix = colsep(job, static_cast<uint16_t>(mapmix(job, map)));
    std::array<uint8_t, 64> channels{};
    std::array<uint8_t, 64> mixes{};
    bool changed = false;
    for (std::size_t slot = 0; slot < channels.size(); ++slot) {
      channels[slot] = channel[slot];
      mixes[slot] = mix[slot];
      // A slot is left alone when a paint of the sequence uses it or when the map has a channel
      // for it, as the picture itself then supplies the values there.
      if (painted[slot] || mapelenum(job, map, static_cast<int>(slot)) >= 0) continue;
      if (channel[slot] != 0 || mix[slot] != 0) continue;
      channels[slot] = kNotPainted8;
      mixes[slot] = kNotPainted8;
      changed = true;
    }
    if (!changed) return paint;
    // The changed colours go into a copy of the map, which the new paint record refers to; the
    // paint passed in keeps its own map.
    const int copy = mapdatcop(job, map, mixes.data(), channels.data());
    // A failed copy, or a map number too large for the record's 16-bit reference, falls back to
    // the paint as it was.
    if (copy < 0 || copy > 0xFFFF) return paint;
    record.ref = static_cast<uint16_t>(copy);
    return painewrec(job, record, true);
  }
  const bool vignette = record.fla == kPaintLinear || record.fla == kPaintCircular;
  if (record.fla != kPaintFlat && !vignette) return paint;
  // A vignette overprints a separation only where both its colours leave it.
  std::array<bool, 64> kept = painted;
  if (vignette) {
    const uint16_t* first = colsep16(job, record.col);
    const uint16_t* second = colsep16(job, record.ref);
    // For a vignette running from 0 to 50 % in a slot, the 0 end must stay a real 0. Turning only
    // that end into not painted would leave the two colours disagreeing about whether the
    // separation is painted at all.
    for (std::size_t slot = 0; slot < kept.size(); ++slot) {
      if (first[slot] != 0 || second[slot] != 0) kept[slot] = true;
    }
  }
  // Makes a new colour instead of editing the current one. With slot 2 not kept, a value of 0
  // there becomes kUnpainted, while a nonzero value stays even though no paint of the sequence was
  // seen to use it.
  const auto recolor = [&](uint16_t color) {
    std::array<uint16_t, 64> values{};
    const uint16_t* current = colsep16(job, color);
    std::copy(current, current + values.size(), values.begin());
    for (std::size_t slot = 0; slot < values.size(); ++slot) {
      if (!kept[slot] && values[slot] == 0) values[slot] = kUnpainted;
    }
    return colnew(job, values.data(), false);
  };
  record.col = recolor(record.col);
  if (vignette) record.ref = recolor(record.ref);
  return painewrec(job, record, true);
}

}  // namespace

PaintHandler::~PaintHandler() = default;

bool PaintHandler::ConvertNewImageFormatsToTIFF() { return false; }

TNBlender* TNBlender::cInstance = nullptr;

// Created on the first call and shared by all callers, so the handler, the engine and the
// placed-file flag are common state of every combination, nested ones included.
TNBlender& TNBlender::Instance() {
  if (!cInstance) cInstance = new TNBlender();
  return *cInstance;
}

TNBlender::~TNBlender() = default;

void TNBlender::SetHandler(PaintHandler* handler, std::shared_ptr<CM::Engine> engine) {
  mHandler = handler;
  mEngine = std::move(engine);
}

uint16_t TNBlender::CombinePaintTree(jobstr* job, const std::vector<uint16_t>& entries,
                                     const QorSys::tn_rectangle<int>& region, PaintHandler* handler,
                                     const std::shared_ptr<CM::Engine>& engine) {
  // ProcessPaintTree rewrites the sequence in place, so it gets a copy and the caller's entries
  // stay as they were.
  std::vector<uint16_t> copy = entries;
  // A combination started while another runs (an analysis from inside a
  // render) gives the outer one its handler and engine back.
  PaintHandler* const outerHandler = mHandler;
  std::shared_ptr<CM::Engine> outerEngine = mEngine;
  SetHandler(handler, engine);
  const uint16_t paint = ProcessPaintTree(job, copy, region);
  SetHandler(outerHandler, std::move(outerEngine));
  return paint;
}

uint16_t TNBlender::CombinePaintTree(const QorPaintStack& stack,
                                     const QorSys::tn_rectangle<int>& region,
                                     PaintHandler* handler) {
  // A stack brings no colour engine, so a group in the compatible mode hands an empty pointer to
  // applyColorManagement.
  return CombinePaintTree(stack.GetJob(), stack.GetPaints(), region, handler, {});
}

// Applies the same two rewritings as ProcessPaintTree, so the tree shows the sequence the
// combination would have walked. The shape is duplicated for each object and stays the caller's;
// the new tree is the caller's to delete.
QorDB::SpatialTree* TNBlender::GetObjectForPaintStack(jobstr* job,
                                                      const std::vector<uint16_t>& entries,
                                                      QorDB::Object* shape) {
  std::vector<uint16_t> copy = entries;
  ExpandSoftMasks(job, copy);
  IsolateOverprintBlends(job, copy);
  return CalculateObjectForPaintStack(job, copy, shape);
}

uint16_t TNBlender::ProcessPaintTree(jobstr* job, std::vector<uint16_t>& entries,
                                     const QorSys::tn_rectangle<int>& region) {
  // An empty sequence gives paint 0 before any mode is raised or state touched.
  if (entries.empty()) return 0;
  TemporaryPaintMode temporary;
  ExpandSoftMasks(job, entries);
  // Must follow ExpandSoftMasks: the group paints written here carry no soft mask, so a mask still
  // sitting on a wrapped paint would be missing from its group.
  IsolateOverprintBlends(job, entries);

  mPlacedFileRipped = false;
  TNBlenderPaint result = EmptyBackdrop(job);
  // Without a handler nothing can be combined, and RipPaintTree then returns 0 as well, so the
  // outcome is paint 0.
  bool failed = !mHandler || WalkPaintTree(job, entries, 0, entries.size(), result, 0) != 0;
  if (!failed && result.isValid()) {
    // The last step composites the whole result over the neutral paint in Normal mode and at full
    // alpha, so that the region ends as one opaque paint whatever opacity the walk left.
    result.setBlendMode(Normal);
    unsigned short alpha = kOpaque;
    if (CombinePaints(job, result, NeutralPaint(job), &alpha, result,
                      TNBlenderPaint::cDummyTNBlenderPaint, false, false) != 0) {
      failed = true;
    }
  } else {
    failed = true;
  }
  int paint = result.getPaintRef();
  // The rewritten sequence is rasterised, not the one passed in, so expanded soft masks and
  // isolated overprints reach the renderer in the same form as the walk saw them.
  if (failed) paint = RipPaintTree(job, entries, region);
  // MakePaintPermanent lowers the mode on each of its paths, so the guard must not do it again.
  temporary.Released();
  return MakePaintPermanent(job, paint);
}

// Composites the entries from first up to but not including last, starting from an empty backdrop.
// A return of 0 means the result holds one paint; -1 means that the range has no such form and the
// caller must give up, which in the end leads to rasterising.
int TNBlender::WalkPaintTree(jobstr* job, const std::vector<uint16_t>& entries, std::size_t first,
                             std::size_t last, TNBlenderPaint& result, int depth) {
  result = EmptyBackdrop(job);
  unsigned short alpha = 0;
  last = std::min(last, entries.size());
  for (std::size_t i = first; i < last; ++i) {
    const uint16_t e = entries[i];
    const TNBlenderPaint backdrop = result;
    // An end marker without its begin: no sequence the builders make.
    if (IsEnd(e)) return -1;
    if (IsBegin(e)) {
      const bool bottom = i == first;
      // RecursePaintTree moves i on to the group's end marker, and the loop's own step then passes
      // it.
      if (RecursePaintTree(job, entries, i, backdrop, result, depth) != 0) return -1;
      // A group at the bottom was already composited over the empty backdrop, so its result is
      // taken as it stands and only the accumulated alpha is started from it.
      if (bottom) {
        alpha = QorBlender::Union(0, AlphaOrFull(result));
        continue;
      }
      alpha = QorBlender::Union(alpha, AlphaOrFull(result));
      if (CombinePaints(job, result, backdrop, &alpha, result, NeutralPaint(job), false, false) !=
          0) {
        return -1;
      }
      continue;
    }
    TNBlenderPaint source(job);
    source.setPaintRef(e, false, kOpaque + 1, kOpaque + 1);
    alpha = i == first ? source.getAlpha() : QorBlender::Union(alpha, AlphaOrFull(source));
    // CombinePaints reads the group backdrop only when knockout is set, so a dummy is enough here.
    if (CombinePaints(job, source, backdrop, &alpha, result, TNBlenderPaint::cDummyTNBlenderPaint,
                      false, false) != 0) {
      return -1;
    }
  }
  return 0;
}

// Handles the layout mask begin, section paint, group begin, object paint, objects, group end,
// group begin, mask paint, mask content, group end, mask end. On success the position is left on
// the mask end, as RecursePaintTree leaves it on a group's end; any departure from the layout
// returns -1.
int TNBlender::RecurseMaskSection(jobstr* job, const std::vector<uint16_t>& entries,
                                  std::size_t& position, const TNBlenderPaint& backdrop,
                                  TNBlenderPaint& result, int depth) {
  const std::size_t n = entries.size();
  if (depth >= kMaxGroupDepth || position + 2 >= n) return -1;
  // The section's own paint: the stack builders write the default group
  // paint; any other transparency on it has no place in this walk.
  const uint16_t sectionPaint = entries[position + 1];
  if (PaintIsFlag(sectionPaint) ||
      (sectionPaint != kDefaultGroupPaint &&
       (paiopaget(job, sectionPaint) != kOpaque || GetBlendMode(job, sectionPaint) != Normal))) {
    return -1;
  }
  // The masked object's group, over the section's backdrop.
  std::size_t p = position + 2;
  if (entries[p] != kBlendGroupBegin) return -1;
  TNBlenderPaint object(job);
  if (RecursePaintTree(job, entries, p, backdrop, object, depth + 1) != 0) return -1;
  // RecursePaintTree also returns 0 when the sequence runs out inside the group, so the end marker
  // has to be checked here before stepping past it.
  if (p >= n || entries[p] != kBlendGroupEnd || !object.isValid()) return -1;
  // The mask's group, then the section's end.
  ++p;
  if (p + 1 >= n || entries[p] != kBlendGroupBegin) return -1;
  int flags = 0;
  const MaskKind kind = MaskFlagsOf(job, entries[p + 1], flags);
  if (kind == MaskKind::kUnknown) return -1;
  // The mask's group must be the last thing in the section: its end has to be followed directly by
  // the mask end, otherwise there is content this walk has no rule for.
  const std::size_t end = MatchingEnd(entries, p);
  if (end + 1 >= n || entries[end] != kBlendGroupEnd || entries[end + 1] != kBlendMaskEnd) {
    return -1;
  }
  // Stays at 1 for a mask number without a pattern, which leaves the object unmasked.
  double mask = 1.0;
  if (kind == MaskKind::kKnown && !MaskValue(job, entries, p + 2, end, flags, depth + 1, mask)) {
    return -1;
  }

  result = object;
  // A mask value of 0.5 turns an object alpha of 12800 into 6400; the colour is not changed.
  result.setAlpha(static_cast<unsigned short>(std::lround(object.getAlpha() * mask)));
  // Reads the object's group paint relative to the section's begin, so it has to come before the
  // position is moved on.
  const uint16_t objectPaint = entries[position + 3];
  if (!PaintIsFlag(objectPaint) && (paiextfla(job, objectPaint) & kPaintAlphaIsShape) != 0) {
    result.setShape(static_cast<unsigned short>(std::lround(object.getShape() * mask)));
  }
  // The position is changed only on success; the failing returns above leave it on the mask begin.
  position = end + 1;
  return 0;
}

bool TNBlender::MaskValue(jobstr* job, const std::vector<uint16_t>& entries, std::size_t first,
                          std::size_t last, int flags, int depth, double& value) {
  // The mask is worked out as one number from 0 to 1 for the whole region. False means that it
  // varies over the region or cannot be computed, and the section is then rasterised.
  const bool inverted = (flags & kMaskInverted) != 0;
  // Where the mask's group has no objects.
  const double outside = (flags & kMaskHiddenOutside) != 0 ? 0.0 : 1.0;
  // Looks for at least one paint that is neither a marker nor a group paint; groups holding
  // nothing count as no content.
  bool content = false;
  for (std::size_t i = first; i < last; ++i) {
    if (IsBegin(entries[i])) {
      ++i;
    } else if (!PaintIsFlag(entries[i])) {
      content = true;
    }
  }
  if (flags & kMaskAlpha) {
    // The outside value is returned as it is, without applying the inversion to it.
    if (!content) {
      value = outside;
      return true;
    }
    TNBlenderPaint group(job);
    if (WalkPaintTree(job, entries, first, last, group, depth) != 0 || !group.isValid()) {
      return false;
    }
    // A group alpha of 19200 out of 25600 gives 0.75, or 0.25 for an inverted mask.
    const double alpha = std::clamp(group.getAlpha() / double{kOpaque}, 0.0, 1.0);
    value = inverted ? 1.0 - alpha : alpha;
    return true;
  }
  // Luminosity: the content over a backdrop of all 0 % (white) or all
  // 100 % (black), chosen so that where there is no content the value,
  // inverted or not, is the outside value; every colour as its process
  // equivalent.
  std::vector<uint16_t> walk;
  walk.reserve(last - first + 1);
  // Paint 0 is the 0 % backdrop and paint 1 the 100 % one. For an outside value of 1 a plain mask
  // gets paint 0, whose luminosity is 1; an inverted mask gets paint 1, whose luminosity 0 is
  // turned into 1 at the end.
  const uint16_t backdrop = (outside > 0.5) != inverted ? 0 : 1;
  walk.push_back(paintAdjustSoftMask(job, backdrop, kMaskContent));
  for (std::size_t i = first; i < last; ++i) {
    const uint16_t e = entries[i];
    if (IsBegin(e)) {
      walk.push_back(e);
      // The group paint is copied unadjusted, because it is not a colour of the mask's content.
      if (i + 1 < last) walk.push_back(entries[++i]);
      continue;
    }
    walk.push_back(PaintIsFlag(e) ? e : paintAdjustSoftMask(job, e, kMaskContent));
  }
  TNBlenderPaint colour(job);
  // Only a flat result has a single luminosity. A vignette or gradation in the mask therefore
  // fails here and sends the region to rasterising.
  if (WalkPaintTree(job, walk, 0, walk.size(), colour, depth) != 0 || !colour.hasRecord() ||
      KindOf(colour) != kPaintFlat) {
    return false;
  }
  const uint16_t* v = paisep16(job, static_cast<uint16_t>(colour.getPaintRef()));
  if (!v) return false;
  double ink[4] = {};
  for (int i = 0; i < 4; ++i) {
    // A colour already converted to CMYK has its inks in slots 0 to 3; for any other the job is
    // asked where each process ink sits. A missing slot or an unpainted value counts as no ink.
    const int slot = colour.isConvertedToCMYK() ? i : sepgetcmyk(job, i);
    if (slot < 0 || slot >= 64 || v[slot] == kUnpainted) continue;
    ink[i] = std::clamp(v[slot] / double{kOpaque}, 0.0, 1.0);
  }
  // Full cyan alone gives a grey of 0.30 and a luminosity of 0.70. With 80 % black added only 0.2
  // is left, which is less than 0.30, so the result is held at 0 instead of going negative.
  const double grey = 0.30 * ink[0] + 0.59 * ink[1] + 0.11 * ink[2];
  const double luminosity = grey > 1.0 - ink[3] ? 0.0 : 1.0 - grey - ink[3];
  value = inverted ? 1.0 - luminosity : luminosity;
  return true;
}

// Enters with the position on a begin marker and leaves it on the matching end marker. The result
// then carries the group's colour, blend mode, alpha and shape, ready to serve as a source in the
// enclosing sequence.
int TNBlender::RecursePaintTree(jobstr* job, const std::vector<uint16_t>& entries,
                                std::size_t& position, const TNBlenderPaint& backdrop,
                                TNBlenderPaint& result, int depth) {
  if (depth >= kMaxGroupDepth || position + 1 >= entries.size()) return -1;
  if (entries[position] == kBlendMaskBegin) {
    return RecurseMaskSection(job, entries, position, backdrop, result, depth);
  }
  const uint16_t groupPaint = entries[position + 1];
  if (PaintIsFlag(groupPaint)) return -1;
  position += 2;
  // A group that itself carries a soft mask has no analytic form in this walk and is given up.
  if (paintGetMaskref(job, groupPaint) < kNoSoftMask) return -1;
  const paiextraflag flags = paiextfla(job, groupPaint);
  const bool isolated = (flags & kPaintIsolated) != 0;
  const bool knockout = (flags & kPaintKnockout) != 0;
  // An isolated group starts from nothing, with a starting alpha of 0. Any other group starts from
  // the backdrop's colour and alpha, and what the backdrop contributed has to be taken out again
  // at the group's end.
  const TNBlenderPaint groupBackdrop = isolated ? EmptyBackdrop(job) : backdrop;
  const unsigned short alpha0 = isolated ? 0 : backdrop.getAlpha();
  result = groupBackdrop;
  unsigned short groupAlpha = 0;
  unsigned short groupShape = 0;

  while (position < entries.size()) {
    const uint16_t e = entries[position];
    if (IsEnd(e)) {
      // Without this step the backdrop would count twice, once inside the group and again when the
      // group is composited onto it. It must precede the setting of mode, alpha and shape below,
      // because it overwrites the result.
      if (!isolated &&
          RemoveBackdropContribution(job, result, groupBackdrop, groupAlpha, result) != 0) {
        return -1;
      }
      const int mode = GetBlendMode(job, groupPaint);
      const uint16_t opacity = paiopaget(job, groupPaint);
      unsigned short alpha;
      if (e == kBlendMaskEnd) {
        alpha = static_cast<unsigned short>(uint32_t{result.getAlpha()} * groupAlpha / kOpaque);
      } else if (mode == kBlendCompatible) {
        result.applyColorManagement(mEngine);
        alpha = groupAlpha;
      } else {
        // The product is formed in 32 bits: 12800 * 12800 / 25600 is 6400, but the product itself
        // would not fit 16 bits.
        alpha = static_cast<unsigned short>(uint32_t{opacity} * groupAlpha / kOpaque);
      }
      if (flags & kPaintAlphaIsShape) {
        groupShape = static_cast<unsigned short>(uint32_t{opacity} * groupShape / kOpaque);
      }
      result.setBlendMode(static_cast<BlendMode>(mode));
      result.setAlpha(alpha);
      result.setShape(groupShape);
      return 0;
    }
    if (IsBegin(e)) {
      const TNBlenderPaint before = result;
      TNBlenderPaint nested(job);
      // In a knockout group each element is composited against the group's initial backdrop
      // instead of what its earlier siblings left, so the nested group gets that one as its
      // backdrop.
      if (RecursePaintTree(job, entries, position, knockout ? groupBackdrop : before, nested,
                           depth + 1) != 0) {
        return -1;
      }
      nested.calculateGroupShape(&groupShape);
      nested.calculateGroupAlpha(&groupAlpha, knockout);
      // The group's own alpha is tracked apart from that of the backdrop beneath it; their union
      // is the total alpha the compositing step needs.
      unsigned short a = QorBlender::Union(alpha0, groupAlpha);
      if (CombinePaints(job, nested, before, &a, result, groupBackdrop, knockout, false) != 0) {
        return -1;
      }
      if (position < entries.size()) ++position;  // past the nested group's end
      continue;
    }
    TNBlenderPaint source(job, e, false);
    // For a paint whose alpha is to be read as shape, the opacity also becomes the shape, which in
    // a knockout group decides how much of the earlier elements it replaces.
    if (source.hasRecord() && (paiextfla(job, e) & kPaintAlphaIsShape)) {
      source.setShape(paiopaget(job, e));
    }
    source.calculateGroupShape(&groupShape);
    source.calculateGroupAlpha(&groupAlpha, knockout);
    unsigned short a = QorBlender::Union(alpha0, groupAlpha);
    const TNBlenderPaint current = result;
    if (CombinePaints(job, source, current, &a, result, groupBackdrop, knockout, false) != 0) {
      return -1;
    }
    ++position;
  }
  // The sequence ended inside the group: the result stays as it is.
  return 0;
}

int TNBlender::RemoveBackdropContribution(jobstr* job, const TNBlenderPaint& groupResult,
                                          const TNBlenderPaint& groupBackdrop,
                                          unsigned short groupAlpha, TNBlenderPaint& out) {
  // With an empty group or a fully transparent backdrop there is nothing to take out, and the
  // output, which the caller passes as the group result itself, is left unchanged.
  if (groupAlpha == 0 || groupBackdrop.getAlpha() == 0) return 0;
  TNBlenderPaint copy = groupResult;
  // The removal runs as an ordinary combination in a special blend mode, with sameGeometry set:
  // the group result grew out of this backdrop, so vignettes and gradations of both may be
  // combined even where the handler would ask for rasterising.
  copy.setBlendMode(static_cast<BlendMode>(kBlendRemoveBackdrop));
  copy.setAlpha(groupAlpha);
  unsigned short alpha = out.getAlpha();
  return CombinePaints(job, copy, groupBackdrop, &alpha, out, NeutralPaint(job), false, true);
}

// The handler may replace the paint by another reference, and that one goes into the result. CMYK
// state and shape come from x, the alpha from the caller; an invalid reference turns into a
// failure.
int TNBlender::Take(jobstr* job, const TNBlenderPaint& x, unsigned short alpha,
                    TNBlenderPaint& result, bool picture) {
  const int paint = picture ? mHandler->handlePicturePaint(job, x.getPaintRef())
                            : mHandler->handlePaint(job, x.getPaintRef());
  result.setPaintRef(paint, x.isConvertedToCMYK(), x.getShape(), alpha);
  return result.isValid() ? 0 : -1;
}

// Tells whether the source may stand for the pair by itself, which holds only if nothing beneath
// can show through: full alpha and shape, no overprint, no soft mask and no mode that looks at the
// backdrop.
bool TNBlender::CanHandlePicturesAndPatterns(jobstr* job, const TNBlenderPaint& source) const {
  const int kind = KindOf(source);
  // A map with an opacity channel counts as see-through when the handler wants such channels
  // flattened.
  if (mHandler && mHandler->FlattenOpacityChannels() && kind == kPaintMapped &&
      maphasopa(job, paimapget(job, PaintOf(source)))) {
    return false;
  }
  if (Overprints(source)) return false;
  if (source.getSoftMaskRef() < kNoSoftMask) return false;
  if (source.isValid()) {
    const int mode = source.getBlendMode();
    if (mode != 0 && mode != kBlendRemoveBackdrop) return false;
  }
  return source.alphaIsFullOpaque() && source.shapeIsFullOpaque();
}

// Tries the cheap answers first: empty backdrop, transparent source, pictures, white or black
// masks. Only then does the handler classify the pair, and CombineAnalytic computes it if needed.
// The result is one paint and 0, or -1 when the pair cannot be expressed as one. The alpha is the
// total after compositing and may be set to 0 here.
int TNBlender::CombinePaints(jobstr* job, const TNBlenderPaint& sourceIn,
                             const TNBlenderPaint& backdropIn, unsigned short* alpha,
                             TNBlenderPaint& result, const TNBlenderPaint& groupBackdropIn,
                             bool knockout, bool sameGeometry) {
  if (!mHandler) return -1;
  // The result may alias an operand: work on copies.
  TNBlenderPaint s = sourceIn;
  const TNBlenderPaint b = backdropIn;
  const TNBlenderPaint g = groupBackdropIn;
  if (s.getSoftMaskRef() < kNoSoftMask || b.getSoftMaskRef() < kNoSoftMask) return -1;
  if (mHandler->ConvertNewImageFormatsToTIFF() && UsesNewImageFormat(job, s)) return -1;
  // What the source is blended against: the group's initial backdrop under knockout, the
  // accumulated result otherwise. The accumulated result is still needed later for sources of
  // partial shape.
  const TNBlenderPaint d = knockout ? g : b;

  const auto takeConverted = [&](TNBlenderPaint t, bool picture) {
    if (t.convertToCMYK() == cCannotConvert) return -1;
    return Take(job, t, *alpha, result, picture);
  };

  // With nothing beneath, the source is the answer whatever its blend mode, and its overprint is
  // dropped because there is no ink it could leave standing.
  if (b.hasRecord() && b.getPaintRef() == kEmptyBackdrop) {
    TNBlenderPaint t = s;
    t.removeOverprint();
    return takeConverted(t, false);
  }
  if (s.isFullyTransparent()) return takeConverted(d, false);
  // From here on the source is in its converted form, so the kinds and combiners below work on
  // that one.
  if (s.convertToCMYK() == cCannotConvert) return -1;

  const int sk = KindOf(s);
  const int dk = KindOf(d);
  const int bk = KindOf(b);
  const bool sourcePicture = IsPictureKind(sk);
  // False when the source is a picture too, so a pair of two pictures is handled by the source
  // branch.
  const bool backdropPicture = !sourcePicture && IsPictureKind(dk);

  // A white mask source changes nothing: the backdrop is taken with its own shape and alpha, not
  // with the accumulated alpha.
  const auto whiteMask = [&]() {
    TNBlenderPaint t = d;
    if (t.convertToCMYK() == cCannotConvert) return -1;
    result.setPaintRef(mHandler->handlePaint(job, t.getPaintRef()), t.isConvertedToCMYK(),
                       t.getShape(), t.getAlpha());
    return result.isValid() ? 0 : -1;
  };
  // A black mask source hides everything, so the caller's accumulated alpha is cleared along with
  // the result's.
  const auto blackMask = [&]() {
    *alpha = 0;
    result.setPaintRef(mHandler->handlePaint(job, s.getPaintRef()), s.isConvertedToCMYK(),
                       s.getShape(), 0);
    return result.isValid() ? 0 : -1;
  };

  if (sourcePicture) {
    const int mode = s.getBlendMode();
    const bool opaquePair = !knockout && s.getAlpha() == kOpaque && b.getAlpha() == kOpaque;
    const bool normalOverprint = mode == 0 && Overprints(s);
    // An opaque map over an opaque flat paint can stay a map in two cases, Darken and overprinting
    // Normal, where the flat colour is worked into the map and no rendering is needed.
    if (sk == kPaintMapped && dk == kPaintFlat && opaquePair &&
        (mode == Darken || normalOverprint)) {
      if (MapPaintsOpaqueSeparations(job, PaintOf(s))) return -1;
      const TNBlenderPaint t = mode == Darken ? CombineMapWithFlatDarken(job, s, b)
                                              : CombineMapWithFlatNormal(job, s, b);
      return Take(job, t, *alpha, result, true);
    }
    if (sk == kPaintMapped && dk == kPaintMapped && opaquePair && normalOverprint &&
        MapsCanBeMerged(job, PaintOf(s), PaintOf(b))) {
      if (MapPaintsOpaqueSeparations(job, PaintOf(s))) return -1;
      return Take(job, CombineMapWithMap(job, s, b), *alpha, result, true);
    }
    // An opaque, plain picture covers whatever is beneath it; anything less has to be rasterised.
    if (CanHandlePicturesAndPatterns(job, s)) return Take(job, s, *alpha, result, true);
    return -1;
  }
  if (backdropPicture) {
    const int mode = s.getBlendMode();
    // The same two cases with the flat paint on top of the map. Here the map is the backdrop, so
    // that is the one checked for opaque separations.
    if (sk == kPaintFlat && dk == kPaintMapped && !knockout && s.getAlpha() == kOpaque &&
        b.getAlpha() == kOpaque && (mode == Darken || (mode == 0 && Overprints(s)))) {
      if (MapPaintsOpaqueSeparations(job, PaintOf(b))) return -1;
      const TNBlenderPaint t = mode == Darken ? CombineMapWithFlatDarken(job, s, b)
                                              : CombineMapWithFlatNormal(job, s, b);
      return Take(job, t, *alpha, result, true);
    }
    // The source taken here is no picture, so it goes through the ordinary paint handler although
    // the backdrop is one.
    if (CanHandlePicturesAndPatterns(job, s)) return Take(job, s, *alpha, result, false);
    if (s.softmaskPaintIsWhite()) return whiteMask();
    if (s.softmaskPaintIsBlack()) return blackMask();
    return -1;
  }

  if (s.softmaskPaintIsWhite()) return whiteMask();
  if (s.softmaskPaintIsBlack()) return blackMask();

  PaintPair pair = sk == kPaintFlat && dk == kPaintFlat
                       ? mHandler->analyzeFlatPaints(job, s, d, knockout)
                       : mHandler->analyzeComplexPaintCombinations(job, s, d, knockout);
  // A combination with the same geometry is the removal of a backdrop, for which rasterising is
  // overruled; CombineAnalytic can still refuse it.
  if (pair == cRip && sameGeometry) pair = cCombine;
  switch (pair) {
    case cSourceOnly:
      return takeConverted(s, false);
    case cBackdropOnly:
      return takeConverted(d, false);
    case cRip:
      return -1;
    case cCombine:
      break;
    default:
      return 0;
  }
  return CombineAnalytic(job, s, b, alpha, result, g, knockout, sameGeometry, sk, dk, bk);
}

// Chooses the combiner by the kinds of source and backdrop. Outside knockout the accumulated
// backdrop is used alone. Under knockout a full shape replaces it by the neutral paint plus the
// group backdrop, while a partial shape needs both, as the earlier elements still show through in
// part.
int TNBlender::CombineAnalytic(jobstr* job, const TNBlenderPaint& s, const TNBlenderPaint& b,
                               unsigned short* alpha, TNBlenderPaint& r, const TNBlenderPaint& g,
                               bool knockout, bool sameGeometry, int sk, int dk, int bk) {
  const TNBlenderPaint p0 = NeutralPaint(job);
  const bool partialShape = knockout && s.getShape() < kOpaque;
  const bool fullShape = knockout && !partialShape;
  const bool sVignette = IsVignetteKind(sk);
  const bool dVignette = IsVignetteKind(dk);
  const int mode = s.getBlendMode();
  const bool derivedMode = mode == 0 || mode == kBlendRemoveBackdrop;
  const auto done = [&](const TNBlenderPaint& combined) {
    r = combined;
    return r.isValid() ? 0 : -1;
  };

  if (sk == kPaintFlat && dk == kPaintFlat) {
    // With partial shape three paints take part, so the accumulated backdrop's kind matters as
    // well as that of the group backdrop; a combination no combiner covers is refused.
    if (partialShape) {
      if (bk == kPaintFlat) return done(CombineFlatPaints(job, s, b, alpha, g, true));
      if (IsVignetteKind(bk)) return done(CombineFlatWithLincirWithFlat(job, s, b, alpha, g));
      if (bk == kPaintGradation) return done(CombineFlatWithDegWithFlat(job, s, b, alpha, g));
      return -1;
    }
    if (fullShape) return done(CombineFlatPaints(job, s, p0, alpha, g, true));
    return done(CombineFlatPaints(job, s, b, alpha, p0, false));
  }
  if (sk == kPaintFlat && dVignette) {
    if (partialShape) {
      return bk == kPaintFlat ? done(CombineFlatWithLincir(job, s, b, alpha, g, true)) : -1;
    }
    if (fullShape) return done(CombineFlatWithLincir(job, s, p0, alpha, g, true));
    return done(CombineFlatWithLincir(job, s, b, alpha, p0, false));
  }
  if (sk == kPaintFlat && dk == kPaintGradation) {
    if (partialShape) {
      return bk == kPaintFlat ? done(CombineFlatWithDeg(job, s, b, alpha, g, true)) : -1;
    }
    if (fullShape) return done(CombineFlatWithDeg(job, s, p0, alpha, g, true));
    return done(CombineFlatWithDeg(job, s, b, alpha, p0, false));
  }
  if (sVignette && dk == kPaintFlat) {
    if (partialShape) {
      return bk == kPaintFlat ? done(CombineLincirWithFlat(job, s, b, alpha, g, true)) : -1;
    }
    if (fullShape) return done(CombineLincirWithFlat(job, s, p0, alpha, g, true));
    return done(CombineLincirWithFlat(job, s, b, alpha, p0, false));
  }
  // Two vignettes give a single vignette only if they share their geometry, which is known here
  // solely when a backdrop is removed, and only for Normal or the removal mode.
  if (sVignette && dk == sk) {
    return sameGeometry && derivedMode ? done(CombineLincirWithLincir(job, s, b, alpha)) : -1;
  }
  if (sk == kPaintGradation && dk == kPaintFlat) {
    if (partialShape) {
      return bk == kPaintFlat ? done(CombineDegWithFlat(job, s, b, alpha, g, true)) : -1;
    }
    if (fullShape) return done(CombineDegWithFlat(job, s, p0, alpha, g, true));
    return done(CombineDegWithFlat(job, s, b, alpha, p0, false));
  }
  if (sk == kPaintGradation && dk == kPaintGradation) {
    return sameGeometry && derivedMode ? done(CombineDegWithDeg(job, s, b, alpha)) : -1;
  }
  // What is left, such as a vignette over a multistep gradation, has no single paint as its result
  // and goes to rasterising.
  return -1;
}

// ---- Sequence rewriting ----------------------------------------------------------------

void TNBlender::ExpandSoftMasks(jobstr* job, std::vector<uint16_t>& entries) {
  std::vector<uint16_t> out;
  // Copying starts only at the first paint that carries a soft mask; until then the entries are
  // merely read or adjusted in place, and a sequence without such paints is not rebuilt.
  bool rebuilding = false;
  int depth = 0;
  const std::size_t n = entries.size();
  for (std::size_t i = 0; i < n; ++i) {
    uint16_t e = entries[i];
    if (e == kBlendMaskBegin && i + 3 < n) {
      // The masked object's own soft mask is carried by the mask section.
      if (entries[i + 3] == kDefaultGroupPaint && i + 4 < n && !PaintIsFlag(entries[i + 4])) {
        entries[i + 4] = paintAdjustSoftMask(job, entries[i + 4], kNoSoftMask);
      } else if (!PaintIsFlag(entries[i + 3])) {
        entries[i + 3] = paintAdjustSoftMask(job, entries[i + 3], kNoSoftMask);
      }
    }
    if (IsBegin(e)) {
      // The marker and its group paint are copied as they are.
      if (rebuilding) {
        out.push_back(e);
        if (i + 1 < n) out.push_back(entries[i + 1]);
      }
      ++i;
      continue;
    }
    // Closes the two groups opened for an expanded soft mask before the mask end itself is
    // written. InsertTransparencyGroup recognises the mask by exactly this run of group end, group
    // end, mask end.
    if (e == kBlendMaskEnd && rebuilding) {
      out.push_back(kBlendGroupEnd);
      out.push_back(kBlendGroupEnd);
      if (depth > 0) --depth;
      out.push_back(e);
      continue;
    }
    if (PaintIsFlag(e)) {
      if (rebuilding) out.push_back(e);
      continue;
    }
    const uint16_t mask = paintGetMaskref(job, e);
    if (mask < kNoSoftMask) {
      if (!rebuilding) {
        // Everything before this entry was passed without copying, so it is caught up here in one
        // go.
        out.assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(i));
        rebuilding = true;
      }
      const pattyp* pattern = patpoi(job, mask);
      const int flags = pattern ? static_cast<int>(pattern->flags) : 0;
      const bool inverted = (flags & 4) != 0;
      const int mode = inverted ? kBlendSoftMaskInverse : kBlendSoftMask;
      // Picks paint 0 or 1 by the rule MaskValue uses for its backdrop: flags 1 and 7 give 0,
      // flags 3 and 5 give 1. InsertTransparencyGroup later recovers the hidden-outside bit from
      // this paint and the mode.
      const uint16_t fixed = static_cast<uint16_t>(((flags >> 2) & 1) ^ ((flags >> 1) & 1));
      const uint16_t empty = painewEmpty(job, 2, kOpaque, Normal, kNoSoftMask);
      out.push_back(painewEmpty(job, 2, kOpaque, static_cast<BlendMode>(mode), kNoSoftMask));
      out.push_back(paintAdjustSoftMask(job, fixed, kMaskContent));
      out.push_back(kBlendGroupBegin);
      out.push_back(empty);
      out.push_back(kBlendGroupBegin);
      out.push_back(empty);
      ++depth;
      continue;
    }
    if (rebuilding) out.push_back(depth != 0 ? paintAdjustSoftMask(job, e, kMaskContent) : e);
  }
  if (rebuilding) entries.swap(out);
}

void TNBlender::IsolateOverprintBlends(jobstr* job, std::vector<uint16_t>& entries) {
  std::vector<uint16_t> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const uint16_t e = entries[i];
    if (IsBegin(e)) {
      out.push_back(e);
      if (i + 1 < entries.size()) out.push_back(entries[++i]);
      continue;
    }
    // Only an overprinting paint in a mode other than Normal is wrapped; markers and all other
    // paints pass unchanged.
    if (PaintIsFlag(e) || !paiistra(job, e) || GetBlendMode(job, e) == Normal) {
      out.push_back(e);
      continue;
    }
    // One entry becomes four: a group begin, an empty paint with the original's flags, opacity and
    // mode, the paint stripped of its transparency, and a group end. The blending thus belongs to
    // the group, the overprint to the paint inside.
    out.push_back(kBlendGroupBegin);
    out.push_back(
        painewEmpty(job, paiextfla(job, e), paiopaget(job, e), GetBlendMode(job, e), kNoSoftMask));
    out.push_back(paintAdjustTransparency(job, e, 0));
    out.push_back(kBlendGroupEnd);
  }
  entries.swap(out);
}

bool TNBlender::DropPaintsUnderPlacedFile(jobstr* job, std::vector<uint16_t>& entries) {
  // Finds the topmost placed file, as later entries lie above earlier ones. Group paints are
  // skipped, since they are not drawn by themselves.
  std::ptrdiff_t last = -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const uint16_t e = entries[i];
    if (IsBegin(e)) {
      ++i;
      continue;
    }
    if (!PaintIsFlag(e) && paifla(job, e) == kPaintPlaced) last = static_cast<std::ptrdiff_t>(i);
  }
  if (last < 0) return false;
  std::vector<uint16_t> out;
  for (std::size_t i = 0; i <= static_cast<std::size_t>(last); ++i) {
    const uint16_t e = entries[i];
    // Below the placed file the paints go, but markers and their group paints stay, so groups
    // still open there keep their begin. With P the placed file, begin, g, A, P, B, end becomes
    // begin, g, B, end.
    if (!PaintIsFlag(e)) continue;
    out.push_back(e);
    if (IsBegin(e) && i + 1 < entries.size()) out.push_back(entries[++i]);
  }
  out.insert(out.end(), entries.begin() + last + 1, entries.end());
  // With nothing above the placed file, it alone remains, so the sequence never becomes empty.
  if (out.empty())
    out.push_back(paintAdjustTransparency(job, entries[static_cast<std::size_t>(last)], 0));
  entries.swap(out);
  return true;
}

// ---- Rasterising -------------------------------------------------------------------------

int TNBlender::RipPaintTree(jobstr* job, const std::vector<uint16_t>& entries,
                            const QorSys::tn_rectangle<int>& region) {
  if (entries.empty() || !mHandler) return 0;
  std::vector<uint16_t> paints = entries;
  if (DropPaintsUnderPlacedFile(job, paints)) {
    // Nothing lies above the placed file, so it is the answer and no rendering is needed.
    if (paints.size() == 1 && !PaintIsFlag(paints[0]) && paifla(job, paints[0]) == kPaintPlaced) {
      return paints[0];
    }
    const std::shared_ptr<CM::Engine> engine = mEngine;
    // The paints above a placed file are combined without the colour engine; it is put back below,
    // once the nested run has finished.
    mEngine.reset();
    // The placed file stays beneath the region (the flattener keeps it):
    // what the paints above it do not paint must not knock it out.
    std::array<bool, 64> painted{};
    // Has to be asked before ProcessPaintTree runs, because that call rewrites the sequence it is
    // given.
    const bool known = SeparationsPaintedBy(job, paints, painted);
    int paint = ProcessPaintTree(job, paints, region);
    if (known) paint = OverprintPlacedFileBeneath(job, paint, painted);
    mEngine = engine;
    // Set only after the nested ProcessPaintTree, which clears the flag when it starts.
    mPlacedFileRipped = true;
    return paint;
  }
  const double resolution =
      mHandler->GetRipResolution(job, paints.data(), static_cast<int>(paints.size()));
  // Written as a negation so that a resolution that is not a number is refused along with zero and
  // negative ones.
  if (!(resolution > 0.0)) return 0;
  // The box around the region grows by five pixels at the rendering resolution, rounded up. The
  // limit of 1000000 keeps a tiny resolution from producing a margin too large to convert.
  const double margin = std::ceil(5.0 * QorDB::getppi() / resolution);
  const int64_t grow = margin < 1e6 ? static_cast<int64_t>(margin) : 1000000;
  // The sums are formed in 64 bits and then clamped, so a region close to the limits of int does
  // not wrap around.
  const auto clampInt = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
  };
  const QorSys::tn_rectangle<int> grown{clampInt(region.top - grow), clampInt(region.left - grow),
                                        clampInt(region.bottom + grow),
                                        clampInt(region.right + grow)};
  QorDB::Path* box = patbox(job, grown);
  if (!box) return 0;
  int result = 0;
  {
    TemporaryPatternMode patterns;
    QorDB::SpatialTree* tree = CalculateObjectForPaintStack(job, paints, box);
    // The handler gets the region as asked for, while the objects in the tree cover the grown box.
    // Box and tree are both deleted right after, so the handler cannot keep the tree.
    result = mHandler->handlePaintStack(job, tree, region, resolution);
    QorDB::objrem(box);
    QorDB::spadel(tree);
  }
  return result;
}

QorDB::SpatialTree* TNBlender::CalculateObjectForPaintStack(jobstr* job,
                                                            const std::vector<uint16_t>& entries,
                                                            QorDB::Object* shape) {
  // Builds one object per paint in sequence order, so the bottom paint is inserted first; groups
  // become nested objects. The caller owns the tree.
  QorDB::SpatialTree* tree = QorDB::spanew();
  const std::size_t n = entries.size();
  for (std::size_t i = 0; i < n; ++i) {
    const uint16_t e = entries[i];
    if (IsBegin(e)) {
      const std::size_t consumed =
          e == kBlendMaskBegin
              ? InsertMaskSection(job, tree, entries.data() + i + 1, n - i - 1, shape, 0)
              : InsertTransparencyGroup(job, tree, entries.data() + i + 1, n - i - 1, shape, 0);
      // The insert calls count from the group paint and return the index of the end marker. For
      // begin at 0, g, x, end they return 2, so i becomes 3, the end marker, and the loop steps
      // past it.
      i += 1 + consumed;
      continue;
    }
    if (PaintIsFlag(e)) continue;
    // Each paint gets its own copy of the shape, which itself is never put into the tree.
    QorDB::Object* copy = QorDB::objdupall(shape);
    copy->setPaint(e);
    QorDB::objins(tree, copy);
  }
  return tree;
}

// Expects the entries to start at the group paint, just after the begin marker. Returns the index
// of the group's end marker, or the count if the group is not closed or is cut short.
std::size_t TNBlender::InsertTransparencyGroup(jobstr* job, QorDB::Object* parent,
                                               const uint16_t* entries, std::size_t count,
                                               QorDB::Object* shape, int depth) {
  QorDB::Sequence* group = QorDB::gronew();
  std::size_t i = 1;
  if (count > 0) {
    const uint16_t groupPaint = entries[0];
    const int mode = PaintIsFlag(groupPaint) ? 0 : static_cast<int>(GetBlendMode(job, groupPaint));
    if (mode == kBlendSoftMask || mode == kBlendSoftMaskInverse) {
      int flags = 1 + (mode == kBlendSoftMaskInverse ? 4 : 0);
      // Reverses the choice made in ExpandSoftMasks: a plain mask over 100 % or an inverted one
      // over 0 % means hidden outside, so the flags become 3 or 7 instead of 1 or 5.
      if (count > 1 && !PaintIsFlag(entries[1]) &&
          ((mode == kBlendSoftMask && paiisall100(job, entries[1])) ||
           (mode == kBlendSoftMaskInverse && paiisallzero(job, entries[1])))) {
        flags += 2;
      }
      if (count > 5 && entries[2] == kBlendGroupBegin && !PaintIsFlag(entries[5])) {
        group->setPaint(entries[5]);
        // The mask flags are parked in the paint record until the group's end is reached, where
        // they are read and cleared again.
        paipoi(job, entries[5])->use = static_cast<uint16_t>(flags);
        i = 6;
      }
    } else if (!PaintIsFlag(groupPaint)) {
      group->setPaint(groupPaint);
    }
  }
  while (i < count) {
    const uint16_t e = entries[i];
    if (e == kBlendGroupEnd || e == kBlendMaskEnd) {
      // A group end two entries before a mask end closes an expanded soft mask: the topmost object
      // is the mask, the first one the object it applies to.
      if (e == kBlendGroupEnd && i + 2 < count && entries[i + 2] == kBlendMaskEnd) {
        QorDB::Object* top = group->getTail();
        if (top) {
          paityp* record = paipoi(job, top->getPaint());
          const int flags = record ? record->use : 1;
          const uint16_t mask = masknew(job, top, flags);
          if (record) record->use = 0;
          // No mask came out of the content and outside it everything is hidden, so the whole
          // group is dropped and nothing is drawn.
          if (mask == kNoSoftMask && (flags & 2)) {
            QorDB::objrem(group);
            return i;
          }
          QorDB::Object* first = group->getHeader();
          if (first && first != top) {
            first->setPaint(paintAdjustSoftMask(job, first->getPaint(), mask));
          }
          // Without a mask the mask object is deleted. Otherwise it is only detached from the
          // group, since the mask now refers to it and it must not be drawn as artwork.
          if (mask == kNoSoftMask) {
            QorDB::objrem(top);
          } else {
            QorDB::objext(top);
          }
        }
      }
      QorDB::addontop(parent->asList(), group);
      return i;
    }
    if (IsBegin(e)) {
      if (depth + 1 >= kMaxGroupDepth) {
        // Nesting no builder makes: the rest stays in this group.
        i += 2;
        continue;
      }
      i += 1 + (e == kBlendMaskBegin
                    ? InsertMaskSection(job, group, entries + i + 1, count - i - 1, shape,
                                        depth + 1)
                    : InsertTransparencyGroup(job, group, entries + i + 1, count - i - 1, shape,
                                              depth + 1));
      ++i;
      continue;
    }
    if (!PaintIsFlag(e)) {
      QorDB::Object* copy = QorDB::objdupall(shape);
      copy->setPaint(e);
      QorDB::addontop(group, copy);
    }
    ++i;
  }
  // The entries ended before the group did; what was collected is still inserted, and the count
  // tells the caller that all entries are used up.
  QorDB::addontop(parent->asList(), group);
  return count;
}

std::size_t TNBlender::InsertMaskSection(jobstr* job, QorDB::Object* parent,
                                         const uint16_t* entries, std::size_t count,
                                         QorDB::Object* shape, int depth) {
  // Without the layout the stack builders make (the masked object's group,
  // the mask's group, the end), the section is an ordinary group.
  if (count < 3 || entries[1] != kBlendGroupBegin || depth + 2 >= kMaxGroupDepth) {
    return InsertTransparencyGroup(job, parent, entries, count, shape, depth);
  }
  QorDB::Sequence* section = QorDB::gronew();
  if (!PaintIsFlag(entries[0])) section->setPaint(entries[0]);
  std::size_t i = 1;
  // The index lands on the object group's end marker, because the call counts from that group's
  // paint.
  i += 1 + InsertTransparencyGroup(job, section, entries + i + 1, count - i - 1, shape, depth + 1);
  // The object is whatever the call above put on top of the section; it can be missing, as a group
  // may be dropped, and then no mask is built.
  QorDB::Object* object = section->getTail();
  ++i;  // past the object group's end
  if (object && i + 1 < count && entries[i] == kBlendGroupBegin) {
    const uint16_t maskPaint = entries[i + 1];
    // The mask's content is collected in a separate group that is never added to the section, so
    // it cannot appear as artwork.
    QorDB::Sequence* holder = QorDB::gronew();
    i += 1 + InsertTransparencyGroup(job, holder, entries + i + 1, count - i - 1, shape, depth + 1);
    ++i;  // past the mask group's end
    QorDB::Object* content = holder->getTail();
    int flags = 0;
    const MaskKind kind = MaskFlagsOf(job, maskPaint, flags);
    if (kind == MaskKind::kUnknown) {
      // A mask that says nothing of its kind cannot be applied: the object
      // is not drawn rather than drawn unmasked, and the loss is counted.
      QorDB::objrem(object);
      ++mMasksLost;
    } else if (kind == MaskKind::kNone) {
      // No mask to apply: the object is drawn as the render draws it.
    } else if (!content || !content->asList() || !content->asList()->getHeader()) {
      // No mask object over the region: the object is hidden there or
      // left as it is, as the mask's outside rule says.
      if (flags & kMaskHiddenOutside) QorDB::objrem(object);
    } else {
      // Detached first, so that deleting the holder below does not take the content with it.
      QorDB::objext(content);
      // The mask's content is composited on its own, opaque and in Normal;
      // the object's opacity is its group's.
      content->setPaint(painewEmpty(job, kPaintIsolated, kOpaque, Normal, kNoSoftMask));
      // The pattern takes the height and width of the content's box, computed in 64 bits and held
      // to at least 1, so that a degenerate box still gives a usable size.
      const auto box = QorDB::objrec(content);
      const auto extent = [](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, 1, INT_MAX));
      };
      const uint16_t mask =
          patnew(job, content, extent(int64_t{box.bottom} - box.top), 0, 0,
                 extent(int64_t{box.right} - box.left), flags);
      // Without a pattern the object is dropped, not shown unmasked. The content has to be deleted
      // here, because it no longer belongs to the holder.
      if (mask == kNoPattern) {
        QorDB::objrem(content);
        QorDB::objrem(object);
        ++mMasksLost;
      } else {
        object->setPaint(paintAdjustSoftMask(job, object->getPaint(), mask));
      }
    }
    QorDB::objrem(holder);
  }
  // Anything else up to the section's end stays in the section.
  while (i < count && entries[i] != kBlendMaskEnd) {
    const uint16_t e = entries[i];
    if (IsBegin(e)) {
      i += 1 + (e == kBlendMaskBegin
                    ? InsertMaskSection(job, section, entries + i + 1, count - i - 1, shape,
                                        depth + 1)
                    : InsertTransparencyGroup(job, section, entries + i + 1, count - i - 1,
                                              shape, depth + 1));
    } else if (!IsEnd(e) && !PaintIsFlag(e)) {
      QorDB::Object* copy = QorDB::objdupall(shape);
      copy->setPaint(e);
      QorDB::addontop(section, copy);
    }
    // Steps past a nested group's end marker as well as past a single entry.
    ++i;
  }
  QorDB::addontop(parent->asList(), section);
  // The index normally stands on the mask end, which the caller steps over; with an unclosed
  // section it can have run past the last entry and is cut back to the count.
  return std::min(i, count);
}
