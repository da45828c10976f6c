/*
 * Decides whether a paint, an object or a whole tree has to go through transparency flattening, by
 * a set of rules fixed at construction. PaintNeedsFlattening holds the rules,
 * ObjectNeedsFlattening applies them to an object's paint, and the visitor runs that test over a
 * tree and stops at the first hit. NeedsFlattenFromSettings turns the flattener settings into the
 * constructor's switches, so that its callers read the settings in the same way.
 */
#include <kernel/geometry/flattening_need.h>

#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/geometry/color_engine.h>
#include <kernel/paint/paint_queries.h>

#include <objectdb/flags.h>
#include <objectdb/objectdb.h>

namespace {

// Extra flags, soft mask, blend mode or opacity make a paint transparent.
bool IsTransparent(const paityp& r) {
  return r.extfla != 0 || r.maskref != kNoSoftMask || r.blendmode != Normal || r.opa != kOpaque;
}

constexpr uint32_t kTextOnPath = QorDB::kPropTop | QorDB::kPropTip;
constexpr uint32_t kPathKinds = QorDB::kPropPath | QorDB::kPropCompound;

}  // namespace

NeedsFlatten::NeedsFlatten(jobstr* job, bool overprint, FlattenBlendMode blendRule,
                           bool blackOverprint, bool opacityChannels, bool newImageFormats,
                           std::shared_ptr<CM::Engine> engine)
    : mJob(job),
      mOverprint(overprint),
      mBlendRule(blendRule),
      mBlackOverprint(blackOverprint),
      mOpacityChannels(opacityChannels),
      mNewImageFormats(newImageFormats),
      mEngine(std::move(engine)) {}

bool NeedsFlatten::PaintNeedsFlattening(const paityp& r, uint16_t paint) const {
  // The range test relies on the modes from Hue to Luminosity lying next to each other in the
  // enumeration.
  if (mBlendRule == cFlattenNonSeparableBlendModes && r.blendmode >= Hue &&
      r.blendmode <= Luminosity) {
    return true;
  }
  if (mBlendRule == cFlattenAllTransparency && IsTransparent(r)) return true;
  // A black overprint counts only when mBlackOverprint is set too. Without it such a paint is not
  // settled here but goes on to the rules below.
  if (mOverprint && paiistra(mJob, paint) &&
      (mBlackOverprint || !paintIsBlackOverprint(mJob, paint))) {
    return true;
  }
  if (mOpacityChannels && r.fla == kPaintMapped && maphasopa(mJob, r.ref)) return true;
  if (mNewImageFormats && r.fla == kPaintMapped && mapHasNewImageFormat(mJob, r.ref)) return true;
  // For types below 8 this block returns either way, so a rule added after it would not be reached
  // for them while an engine is set. A type without a converter needs nothing.
  if (mEngine && mEngine->GetConverterImpl() && r.fla < 8) {
    CM::PaintConverter* converter = mEngine->GetConverterImpl()->GetPaintConverter(r.fla);
    return converter && converter->ChangesPaint(mJob, r);
  }
  return false;
}

bool NeedsFlatten::ObjectNeedsFlattening(const QorDB::Object* object) const {
  if (!object) return false;
  const uint16_t paint = object->getPaint();
  return PaintNeedsFlattening(*paipoi(mJob, paint), paint);
}

NeedsFlattenVisitor::NeedsFlattenVisitor(jobstr* job, bool overprint, FlattenBlendMode blendRule,
                                         bool blackOverprint, bool opacityChannels,
                                         bool newImageFormats, std::shared_ptr<CM::Engine> engine,
                                         int32_t layerFlagsToCheck, int32_t layerFlagsWanted,
                                         int32_t objectFlagsToCheck, int32_t objectFlagsWanted)
    : NeedsFlattenVisitor(NeedsFlatten(job, overprint, blendRule, blackOverprint, opacityChannels,
                                       newImageFormats, std::move(engine)),
                          layerFlagsToCheck, layerFlagsWanted, objectFlagsToCheck,
                          objectFlagsWanted) {}

// The base class takes the object flags before the layer flags, the reverse of the parameter order
// here.
NeedsFlattenVisitor::NeedsFlattenVisitor(const NeedsFlatten& test, int32_t layerFlagsToCheck,
                                         int32_t layerFlagsWanted, int32_t objectFlagsToCheck,
                                         int32_t objectFlagsWanted)
    : TNObjectVisitor(
          static_cast<uint32_t>(objectFlagsToCheck), static_cast<uint32_t>(objectFlagsWanted),
          static_cast<uint32_t>(layerFlagsToCheck), static_cast<uint32_t>(layerFlagsWanted)),
      mTest(test) {}

NeedsFlattenVisitor::~NeedsFlattenVisitor() = default;

bool NeedsFlattenVisitor::VisitObject(QorDB::Object* object) {
  if (mFound) return false;
  // The text on a path is not tested itself; returning true lets the walk go on to what it
  // contains.
  if (object->hasProperties(kTextOnPath, true)) return true;
  const QorDB::List* root = QorDB::objroo(object);
  // A path or compound whose root is a text on a path is passed over, so its own paint cannot call
  // for flattening.
  if (object->hasProperties(kPathKinds, true) && root && root->hasProperties(kTextOnPath, true)) {
    return false;
  }
  mFound = mTest.ObjectNeedsFlattening(object);
  if (mFound) Stop();
  return !mFound;
}

bool NeedsFlattenVisitor::VisitList(QorDB::List* list) { return VisitObject(list); }

bool NeedsFlattenVisitor::VisitLayer(QorDB::Layer*) { return !mFound; }

bool NeedsFlattenVisitor::VisitSpa(QorDB::SpatialTree*) { return !mFound; }

NeedsFlatten NeedsFlattenFromSettings(jobstr* job, const BlendFlattenerSettings& settings,
                                      std::shared_ptr<CM::Engine> engine) {
  // Colour management turns the overprint rule on even when flattenOverprint is off. Black
  // overprints still depend on flattenBlackOverprint alone.
  return NeedsFlatten(job, settings.useColorManager || settings.flattenOverprint,
                      settings.flattenBlendMode, settings.flattenBlackOverprint,
                      settings.flattenOpacityChannels, settings.convertNewImageFormatsToTIFF,
                      std::move(engine));
}
