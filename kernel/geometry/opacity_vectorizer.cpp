// Cutting objects by the opaque and visible areas of their pictures'
// opacity channels and of their soft masks: what is fully opaque becomes an
// object without transparency, what is fully transparent goes, and only the
// rest keeps the opacity that needs flattening.

#include <kernel/geometry/opacity_vectorizer.h>

#include <kernel/contone/map_analysis.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/map_streams.h>
#include <kernel/geometry/prepass_vectorizer_p.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/status.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <syslib/progress.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace TivaneLib {

using TivaneGeo::Clip;
using TivaneGeo::Intersect;
using TivaneGeo::Subtract;
using TivaneGeo::Unite;

namespace {

constexpr uint16_t kFullOpacity = 25600;
constexpr uint16_t kUnpainted16 = 0xFF00;
constexpr uint8_t kUnpainted8 = 255;
// Soft-mask flags: the mask's pixels count inverted (4), the mask clips its
// content to its own objects (2).
constexpr int kMaskInverted = 4;
constexpr int kMaskClips = 2;

NeedsFlatten FixedTest(jobstr* job) {
  return NeedsFlatten(job, false, cFlattenAllTransparency, false, true, false, {});
}

bool OpaqueNormal(const paityp& r) { return r.opa == kFullOpacity && r.blendmode == Normal; }

// The paint of a picture cut to its opaque area: the same picture without
// its opacity channel (separations of opacity 0 left unpainted), or a flat
// of the map's mix colour when the map's own colour paints nothing. 0 when
// no such paint can be made.
uint16_t OpaquePicturePaint(jobstr* job, QorDB::Object* object, uint16_t paint) {
  const paityp* found = paipoi(job, paint);
  if (!found || found->fla != kPaintMapped) return 0;
  const paityp r = *found;  // the table may grow below
  const int map = r.ref;
  const uint16_t colour = static_cast<uint16_t>(mapcol(job, map));
  const uint16_t mix = static_cast<uint16_t>(mapmix(job, map));
  const uint16_t* alpha = colsep16(job, static_cast<uint16_t>(mapalp(job, map)));
  const auto shown = [&](int slot) { return alpha && alpha[slot] != 0; };
  uint16_t result = 0;
  if (colisalltransorzero(job, colour)) {
    const uint16_t* mixes = colsep16(job, mix);
    std::array<uint16_t, kMapSlotCount> values{};
    for (int slot = 0; slot < kMapSlotCount; ++slot) {
      values[static_cast<size_t>(slot)] = shown(slot) && mixes ? mixes[slot] : kUnpainted16;
    }
    result =
        painewflat16(job, r.extfla, values.data(), r.opa, r.blendmode, r.maskref, r.scr, false);
  } else {
    const uint8_t* colours = colsep(job, colour);
    const uint8_t* mixes = colsep(job, mix);
    if (!colours) return 0;
    std::array<uint8_t, kMapSlotCount> c{};
    std::array<uint8_t, kMapSlotCount> a{};
    std::array<uint8_t, kMapSlotCount> m{};
    std::array<int, kMapSlotCount> parameters{};
    const mapstr* store = mapGetStore(job);
    if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return 0;
    const int listIndex = store->maps[static_cast<size_t>(map)].list;
    if (listIndex < 0 || static_cast<size_t>(listIndex) >= store->lists.size()) return 0;
    const Map::List list = store->lists[static_cast<size_t>(listIndex)];
    mapdatbeg(job);
    for (int slot = 0; slot < kMapSlotCount; ++slot) {
      const size_t s = static_cast<size_t>(slot);
      c[s] = shown(slot) ? colours[slot] : kUnpainted8;
      a[s] = 100;
      m[s] = mixes ? mixes[slot] : 0;
      parameters[s] = mappicpar(job, map, slot);
      if (list.elements[s] >= 0) mapdatdo(job, list.elements[s], slot, list.inversion[s]);
    }
    const int copy = mapdatend(job, c.data(), a.data(), m.data(), parameters.data());
    if (copy < 0) return 0;
    result = painewmap(job, r.extfla, static_cast<uint16_t>(copy), r.mat, r.opa, r.blendmode,
                       r.maskref, r.scr);
  }
  if (result != 0) object->setPaint(result, true);
  return result;
}

// The paint without its soft mask; an opaque paint that is not empty also
// loses its group flags (nothing is left for them to do).
void StripSoftMask(jobstr* job, QorDB::Object* object, uint16_t paint) {
  uint16_t stripped = paintAdjustSoftMask(job, paint, kNoSoftMask);
  const paityp* r = paipoi(job, stripped);
  if (r && r->fla != kPaintEmpty && r->opa == kFullOpacity) {
    stripped = paintAdjustExtraflag(job, stripped, 0);
  }
  object->setPaint(stripped, !object->hasProperties(QorDB::kPropGroup, true));
}

// What a soft mask offers to cut by: its one picture and how its pixels
// fall. Gray type Color means nothing to cut.
struct SoftMaskAnalysis {
  MappedPicture::GrayType gray = MappedPicture::Color;
  QorDB::Object* maskObject = nullptr;
  uint16_t maskPaint = 0;
  int map = -1;
  int separation = -1;
};

SoftMaskAnalysis AnalyzeSoftMask(jobstr* job, uint16_t mask) {
  SoftMaskAnalysis result;
  const pattyp* record = patpoi(job, mask);
  if (!record || !record->objs || !record->objs->isList()) return result;
  QorDB::List* group = record->objs->asList();
  if (group->getCount() != 1) return result;
  QorDB::Object* only = group->getHeader();
  const paityp* paint = only ? paipoi(job, only->getPaint()) : nullptr;
  if (!paint || paint->fla != kPaintMapped) return result;
  const MappedPicture picture(*job, paint->ref);
  if (picture.HasOpacityChannel()) return result;
  std::vector<int> used(64, 0);
  {
    VisitorSearchUsedSeparations search(job, used, false, false, 0x820000, 0, false);
    QorDB::AcceptVisitor(search, record->objs);
  }
  int separation = -1;
  result.gray = picture.AnalizeGrayColors(&separation, &used);
  result.maskObject = only;
  result.maskPaint = only->getPaint();
  result.map = paint->ref;
  result.separation = separation;
  return result;
}

template <class Inverted, class Plain>
VectorizedRegion VectorizeBy(bool inverted, jobstr* job, uint16_t paint,
                             QorSys::QorImageStreamBase& stream, bool smoothing) {
  return inverted ? VectorizeRegion<Inverted>(job, paint, stream, smoothing)
                  : VectorizeRegion<Plain>(job, paint, stream, smoothing);
}

void RemoveIf(QorDB::Object* object) {
  if (object) QorDB::objrem(object);
}

bool IsGroup(const QorDB::Object* object) { return object->hasProperties(QorDB::kPropGroup, true); }

// The part of `working` inside `region`, with the working paint: a group
// keeps its members' paints, each member clipped to the region (the members
// of a group are no one shape). Null when nothing is left.
QorDB::Object* CutTo(jobstr* job, QorDB::Object* working, QorDB::Object* region) {
  if (IsGroup(working)) {
    QorDB::Object* copy = QorDB::objdupall(working);
    Clip(job, region, copy->asList(), false);
    bool any = false;
    for (QorDB::Object* o = copy->asList()->getHeader(); o && !any; o = o->getNext()) {
      any = !o->hasProperties(QorDB::kPropDeleted, true);
    }
    if (!any) {
      QorDB::objrem(copy);
      return nullptr;
    }
    return copy;
  }
  QorDB::Object* part = Intersect(working, region, true, false);
  if (part) part->setPaint(working->getPaint(), true);
  return part;
}

// Whether the nearest group around the object with the knockout flag
// exists.
bool InKnockoutGroup(jobstr* job, const QorDB::Object* object) {
  for (QorDB::List* root = QorDB::objroo(object); root; root = QorDB::objroo(root)) {
    if (!IsGroup(root)) continue;
    const paityp* g = paipoi(job, root->getPaint());
    if (g && (g->extfla & kPaintKnockout) != 0) return true;
  }
  return false;
}

}  // namespace

void VectorizeSoftMask(const NeedsFlatten& test, QorDB::Object* source, QorDB::Object* working,
                       const OpacityCallback& callback, bool smoothing, bool clipOpaque) {
  jobstr* job = test.GetJob();
  const uint16_t workingPaint = working->getPaint();
  const paityp* found = paipoi(job, workingPaint);
  if (test.GetBlendRule() == cFlattenNoBlendModes || !found || found->maskref == kNoSoftMask) {
    callback(source, working);
    return;
  }
  const paityp r = *found;
  const int maskFlags = maskGetFlags(job, r.maskref);
  const bool inverted = (maskFlags & kMaskInverted) != 0;
  const SoftMaskAnalysis mask = AnalyzeSoftMask(job, r.maskref);
  if (mask.gray == MappedPicture::Color) {
    callback(source, working);
    return;
  }
  const MappedPicture picture(*job, mask.map);
  VectorizedRegion opaque;
  VectorizedRegion visible;
  if (picture.IsEmpty()) {
    if (mask.gray != MappedPicture::Bilevel) {
      callback(source, working);
      return;
    }
    opaque.ok = true;
    int slots[kMapSlotCount];
    if (inverted != (mapmix(job, mask.map) == 0) && mapcha(job, mask.map, slots) > 0) {
      opaque.region = QorDB::objdupall(mask.maskObject);
    }
  } else {
    int separation = mask.separation;
    if (separation < 0) {
      const int black = sepgetcmyk(job, 3);
      separation = black >= 0 && sepiscmyk(job, black) == 3 ? black : sepsoruse(job, 0, true);
    }
    if (separation < 0) {
      callback(source, working);
      return;
    }
    const std::vector<int> separations{separation};
    if ((mask.gray == MappedPicture::Bilevel || clipOpaque) && OpaqueNormal(r)) {
      MappedPictureStream stream(*job, mask.map, separations, true);
      opaque = VectorizeBy<OpaqueDiscriminator<0>, OpaqueDiscriminator<1>>(
          inverted, job, mask.maskPaint, stream, smoothing);
    }
    if (mask.gray == MappedPicture::Gray) {
      {
        MappedPictureStream stream(*job, mask.map, separations, true);
        visible = VectorizeBy<NonZeroDiscriminator<0>, NonZeroDiscriminator<1>>(
            inverted, job, mask.maskPaint, stream, smoothing);
      }
      if (!visible.ok) {
        MappedPictureStream stream(*job, mask.map, separations, true);
        visible = ContentRectangle(job, mask.maskPaint, stream, inverted ? 0 : 255);
      }
      if (!visible.ok) {
        RemoveIf(opaque.region);
        opaque = {};
      }
    }
  }
  if (!opaque.ok && !visible.ok) {
    callback(source, working);
    return;
  }
  const bool skipKnockout = !visible.ok && mask.gray != MappedPicture::Bilevel;
  bool delivered = false;
  // In a knockout group the invisible rest of the object still knocks out
  // what lies under it: it stays as a copy of opacity 0.
  if (!skipKnockout && (r.extfla & kPaintAlphaIsShape) == 0 && InKnockoutGroup(job, source)) {
    QorDB::Object* cut = visible.region ? visible.region : opaque.region;
    QorDB::Object* rest =
        cut ? Subtract(mask.maskObject, cut, true, true) : QorDB::objdupgen(working, 0, 1);
    QorDB::Object* hidden = rest ? CutTo(job, working, rest) : nullptr;
    RemoveIf(rest);
    if (hidden) {
      uint16_t p = paintAdjustSoftMask(job, workingPaint, kNoSoftMask);
      p = paintAdjustOpacity(job, p, 0);
      hidden->setPaint(p, !IsGroup(hidden));
      callback(source, hidden);
      delivered = true;
    }
  }
  // The part under the mask's partly transparent pixels keeps the mask.
  if (visible.region) {
    QorDB::Object* part = CutTo(job, working, visible.region);
    QorDB::objrem(visible.region);
    visible.region = nullptr;
    if (part) {
      callback(source, part);
      delivered = true;
    }
  }
  // The part under the mask's opaque pixels (and, unless the mask clips its
  // content, outside the mask's picture, where the mask lets everything
  // through) needs no mask.
  QorDB::Object* shape = nullptr;
  if ((maskFlags & kMaskClips) != 0) {
    if (opaque.region) shape = Intersect(opaque.region, mask.maskObject, true, false);
  } else {
    QorDB::Object* outside = Subtract(working, mask.maskObject, true, false);
    if (outside && opaque.region) {
      shape = Unite(outside, opaque.region, true);
      QorDB::objrem(outside);
    } else if (outside) {
      shape = outside;
    } else if (opaque.region) {
      shape = QorDB::objdupall(opaque.region);
    }
  }
  RemoveIf(opaque.region);
  if (shape) {
    QorDB::Object* part = CutTo(job, working, shape);
    QorDB::objrem(shape);
    if (part) {
      StripSoftMask(job, part, workingPaint);
      callback(source, part);
      delivered = true;
    }
  }
  if (working != source) QorDB::objrem(working);
  if (!delivered) callback(source, nullptr);
}

void VectorizePictureOpacity(const NeedsFlatten& test, QorDB::Object* object,
                             const OpacityCallback& callback, bool smoothing, bool clipOpaque) {
  jobstr* job = test.GetJob();
  const uint16_t paint = object->getPaint();
  const paityp* found = paipoi(job, paint);
  if (!found || found->fla != kPaintMapped) {
    VectorizeSoftMask(test, object, object, callback, smoothing, clipOpaque);
    return;
  }
  const paityp r = *found;
  const int map = r.ref;
  const MappedPicture picture(*job, map);
  if (!picture.HasOpacityChannel()) {
    VectorizeSoftMask(test, object, object, callback, smoothing, clipOpaque);
    return;
  }
  MappedPicture::GrayType gray = picture.AnalizeUniformOpacityChannel();
  const auto groups = picture.GetSeparationListByEqualOpacity(false, nullptr);
  if (groups.size() != 1 || groups.begin()->first != kFullOpacity) gray = MappedPicture::Color;
  VectorizedRegion opaque;
  VectorizedRegion visible;
  try {
    if (clipOpaque && gray != MappedPicture::Color && OpaqueNormal(r)) {
      OpacityPictureStream stream(*job, map, kFullOpacity);
      opaque = VectorizeRegion<OpaqueDiscriminator<0>>(job, paint, stream, smoothing);
      if (!opaque.ok) gray = MappedPicture::Color;
    }
    if (gray != MappedPicture::Bilevel) {
      {
        OpacityPictureStream stream(*job, map, kFullOpacity);
        visible = VectorizeRegion<NonZeroDiscriminator<0>>(job, paint, stream, smoothing);
      }
      if (!visible.ok && gray == MappedPicture::Color) {
        OpacityPictureStream stream(*job, map, kFullOpacity);
        visible = ContentRectangle(job, paint, stream, 0);
      }
      if (!visible.ok && gray == MappedPicture::Gray) {
        RemoveIf(opaque.region);
        opaque = {};
      }
    }
  } catch (const std::logic_error&) {
    // The map lost its opacity channel underneath: nothing to cut by.
    RemoveIf(opaque.region);
    RemoveIf(visible.region);
    opaque = {};
    visible = {};
  }
  if (!opaque.ok && !visible.ok) {
    VectorizeSoftMask(test, object, object, callback, smoothing, clipOpaque);
    return;
  }
  bool delivered = false;
  if (visible.region) {
    QorDB::Object* part = Intersect(visible.region, object, true, false);
    QorDB::objrem(visible.region);
    if (part) {
      part->setPaint(paint, true);
      VectorizeSoftMask(test, object, part, callback, smoothing, clipOpaque);
      delivered = true;
    }
  }
  if (opaque.region) {
    QorDB::Object* part = Intersect(opaque.region, object, true, false);
    QorDB::objrem(opaque.region);
    if (part && OpaquePicturePaint(job, part, paint) != 0) {
      VectorizeSoftMask(test, object, part, callback, smoothing, clipOpaque);
      delivered = true;
    } else {
      RemoveIf(part);
    }
  }
  // Nothing of the picture shows.
  if (!delivered) callback(object, nullptr);
}

void VectorizeObjectOpacity(const NeedsFlatten& test, bool vectorize, QorDB::Object* object,
                            const OpacityCallback& callback, bool smoothing, bool clipOpaque) {
  if (!vectorize) {
    callback(object, object);
    return;
  }
  const paityp* r = paipoi(test.GetJob(), object->getPaint());
  if (r && r->fla == kPaintMapped && test.GetOpacityChannels()) {
    VectorizePictureOpacity(test, object, callback, smoothing, clipOpaque);
  } else {
    VectorizeSoftMask(test, object, object, callback, smoothing, clipOpaque);
  }
}

// ---- A whole tree in place ----

VectorizeOpacityVisitor::VectorizeOpacityVisitor(jobstr* job)
    : TNObjectVisitor(0x8020000, 0, 0x8020000, 0), mJob(job), mTest(FixedTest(job)) {}

VectorizeOpacityVisitor::~VectorizeOpacityVisitor() = default;

bool VectorizeOpacityVisitor::VisitGroup(QorDB::Sequence* group) {
  // A replaced group's members went with it into its pieces.
  return !Vectorize(group);
}

bool VectorizeOpacityVisitor::VisitCompound(QorDB::Sequence* compound) {
  Vectorize(compound);
  return false;
}

bool VectorizeOpacityVisitor::VisitPath(QorDB::Path* path) {
  Vectorize(path);
  return false;
}

bool VectorizeOpacityVisitor::Vectorize(QorDB::Object* object) {
  TivaneCore::NotifyBusy();
  mReplacing = nullptr;
  VectorizeObjectOpacity(
      mTest, true, object,
      [this](QorDB::Object* old, QorDB::Object* replacement) { AddObject(old, replacement); }, true,
      true);
  // The pieces went in after the object: it goes now. A fully transparent
  // object stays, so that the tree keeps what the job holds.
  const bool replaced = mReplacing != nullptr;
  if (replaced) {
    QorDB::remove(mReplacing, true);
    ++mReplaced;
  }
  mReplacing = nullptr;
  mLastPiece = nullptr;
  return replaced;
}

void VectorizeOpacityVisitor::AddObject(QorDB::Object* old, QorDB::Object* replacement) {
  if (!old || !replacement || replacement == old) return;
  // Each piece goes after the one before it, keeping the painting order.
  QorDB::Object* anchor = mLastPiece && mReplacing == old ? mLastPiece : old;
  QorDB::insert(anchor, replacement, true);
  mReplacing = old;
  mLastPiece = replacement;
}

// ---- One object ----

VectorizeOpacityForObject::VectorizeOpacityForObject() { QorSys::cancelLockProgressBar(); }

VectorizeOpacityForObject::~VectorizeOpacityForObject() {
  for (QorDB::Object* piece : mResult) QorDB::objrem(piece);
  QorSys::cancelUnlockProgressBar();
}

void VectorizeOpacityForObject::Execute(jobstr* job, QorDB::Object* object) {
  if (!job || !object) return;
  const NeedsFlatten test = FixedTest(job);
  const OpacityCallback callback = [this](QorDB::Object* old, QorDB::Object* replacement) {
    AddObject(old, replacement);
  };
  const paityp* r = paipoi(job, object->getPaint());
  if (r && r->fla == kPaintMapped) {
    VectorizePictureOpacity(test, object, callback, true, true);
  } else {
    VectorizeSoftMask(test, object, object, callback, true, true);
  }
}

void VectorizeOpacityForObject::AddObject(QorDB::Object* old, QorDB::Object* replacement) {
  if (replacement && replacement != old) mResult.push_back(replacement);
}

void VectorizeOpacityForObject::GetResult(std::vector<QorDB::Object*>& result) {
  result.insert(result.end(), mResult.begin(), mResult.end());
  mResult.clear();
}

}  // namespace TivaneLib
