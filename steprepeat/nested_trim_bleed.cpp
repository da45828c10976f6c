/*
 * Trims selected placed pictures by a rectangle measured in their unturned position, bleeds them,
 * and fills the holes in their outlines. calculate picks the trim and bleed values from the nested
 * parameters or from the constructor, then runs either the rectangular trim or the interactive one
 * with its overlap resolver. removeHoles is a separate operation that replaces an outline, or a
 * whole compound, by the area it encloses. Replacement follows one order: the new object is
 * inserted at the old one, which is removed afterwards.
 */
#include <steprepeat/nested_trim_bleed.h>

#include <steprepeat/bleed_selection.h>

#include "steprepeat/owned_object_p.h"

#include <kernel/creator/nested_parameters.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>

#include <appcore/transform_path.h>
#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using StepRepeat::OwnedObject;

// A placed-file, pattern or mapped-image paint in use.
bool IsPictureObject(const jobstr* job, const QorDB::Object* object) {
  const paiflag kind = paifla(job, object->getPaint());
  if (kind != kPaintPlaced && kind != kPaintPattern && kind != kPaintMapped) return false;
  return paieps(job, object->getPaint(), -1) >= 0;
}

// Completes the list before returning, because the callers insert and remove objects in the same
// tree while they walk through it.
std::vector<QorDB::Object*> SelectedPictures(jobstr* job, uint32_t m2) {
  std::vector<QorDB::Object*> objects;
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return objects;
  QorDB::ListScan scan(tree, 8u, 0x830000u, 0x10000u, m2, 0);
  while (QorDB::Object* object = scan.next())
    if (IsPictureObject(job, object)) objects.push_back(object);
  return objects;
}

// Whether an outline may hold curves: a path with a curve segment, or
// anything that is not a path.
bool MayHoldCurves(const QorDB::Object* object) {
  const QorDB::Path* path = object->isPath() ? object->asPath() : nullptr;
  if (!path) return true;
  for (const QorDB::PathSegment& segment : path->getSegments()) {
    if (segment.kind == QorDB::SegmentKind::kCurve) return true;
  }
  return false;
}

// The area a compound outline encloses: each member filled by itself
// (non-zero, whichever way it turns) and all of them united, in one pass of
// the planar mapper; what was a hole of the compound is filled, members
// apart stay apart. Curves are fitted again to the result only when a
// member has curves: straight contours come back straight. Null when the
// result is empty.
QorDB::Sequence* EnclosedArea(const QorDB::List* compound) {
  bool curved = false;
  for (const QorDB::Object* member = compound->getHeader(); member && !curved;
       member = member->getNext()) {
    curved = !member->hasProperties(QorDB::kPropDeleted, true) && MayHoldCurves(member);
  }
  GeoMapper::Input::TStack stack;
  CurveApprox::TData data(10.0, 2.0, false, curved);
  // The path elements hold raw pointers to these attributes. Separate allocations keep the
  // addresses valid while the vector grows, and the vector has to live until the output is done.
  std::vector<std::unique_ptr<GeoMapper::TNumericalAttribute>> attributes;
  for (const QorDB::Object* member = compound->getHeader(); member; member = member->getNext()) {
    if (member->hasProperties(QorDB::kPropDeleted, true)) continue;
    attributes.push_back(std::make_unique<GeoMapper::TNumericalAttribute>(
        static_cast<long>(attributes.size()), false));
    GeoMapper::Input::TPath* path = stack.NewPath();
    stack.GetRoot().CreateElement(path, attributes.back().get(), true);
    TivaneGeo::TivaneObjectToGeomapperObject(member, *path, &data, TivaneGeo::kMapperNonZero);
  }
  // Reached with nothing when the compound is empty or its members are all deleted.
  if (attributes.empty()) return nullptr;
  GeoMapper::TGraph graph(stack);
  CurveApprox::TIntersectionEngine intersections(data);
  graph.DoUserIntersections(intersections);
  TivaneGeo::TNonEmptyFillSelector selector;
  TivaneGeo::ContourEngine contours;
  {
    CurveApprox::TOutputEngine output(contours, data);
    GeoMapper::TGraph::TEnvelope envelope(graph, selector);
    envelope.Output(output, false);
  }
  QorDB::Sequence* result = contours.GetResult();
  // An empty sequence is released here, so a caller gets either null or a sequence with at least
  // one member.
  if (result && !result->getHeader()) {
    QorDB::objrem(result);
    return nullptr;
  }
  return result;
}

// Puts the area the compound encloses in its place, with `paint`, its
// creator and creator transformation, selected; the compound is left as it
// was when the area cannot be made.
bool FillCompound(QorDB::List* compound, uint16_t paint) {
  QorDB::Sequence* filled = EnclosedArea(compound);
  if (!filled) return false;
  filled->setPaint(paint, true);
  QorDB::updateObjectCreator(filled, QorDB::getValidObjectCreator(compound));
  int v = 0, h = 0;
  double matrix[4] = {1, 0, 0, 1};
  compound->getCreatorTransformation(v, h, matrix);
  filled->setCreatorTransformation(v, h, matrix[0], matrix[1], matrix[2], matrix[3]);
  filled->setProperties(QorDB::kPropSelected, true);
  // The compound marks the place for the insert and must still be in its list at this point; it
  // goes afterwards.
  QorDB::insert(compound, filled, true);
  QorDB::remove(compound, true);
  return true;
}

// Holds a 64-bit result at the int limits instead of letting it wrap: 2,147,483,600 + 100 becomes
// 2,147,483,647.
int Clamp(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

TrimAndBleed::TrimAndBleed(int interactive, int trimTop, int trimBottom, int trimLeft,
                           int trimRight, int bleed, int trimFromNested, int bleedFromNested)
    : mInteractive(interactive),
      mTrimTop(trimTop),
      mTrimBottom(trimBottom),
      mTrimLeft(trimLeft),
      mTrimRight(trimRight),
      mTrimFromNested(trimFromNested),
      mBleedFromNested(bleedFromNested),
      mBleed(bleed) {}

TrimAndBleed::~TrimAndBleed() = default;

// Returns false on each path, so the result does not tell whether anything changed. The trims
// serve the rectangular branch; the interactive one works with the bleed distance alone. With
// doTrim at 0 the trims stay zero and the rectangular branch just bleeds.
bool TrimAndBleed::calculate(jobstr* job, int doTrim, const NestedParameters* nested) {
  if (!job) return false;
  int32_t top = 0, left = 0, right = 0, bottom = 0;
  if (doTrim != 0) {
    if (nested && mTrimFromNested) {
      nested->getTrim(&top, &left, &right, &bottom);
    } else {
      top = mTrimTop;
      bottom = mTrimBottom;
      left = mTrimLeft;
      right = mTrimRight;
    }
  }
  // Chosen independently of the trims, so trims from the nested parameters can go with the bleed
  // given to the constructor, or the reverse.
  const int bleed = nested && mBleedFromNested ? nested->getBleed() : mBleed;
  if (mInteractive == 0) {
    RectangularTrim(job, top, bottom, left, right, bleed);
    return false;
  }
  InteractiveTrimAndBleed run(*job, bleed);
  run.setOverlapResolver(createOverlapResolver(job, nested));
  // The resolver made here is freed here, also when the run throws.
  struct Release {
    // Being declared after the run, this is destroyed before it, while the run can still take the
    // null resolver that makes it delete the current one. The run's own destructor does not delete
    // it.
    InteractiveTrimAndBleed& run;
    ~Release() { run.setOverlapResolver(nullptr); }
  } release{run};
  run.execute();
  return false;
}

// Measures each picture turned back upright, shrinks that box by the trims, turns the box to the
// picture's angle and intersects it with the picture where it lies. A picture for which any step
// gives nothing is left untrimmed, and the loop goes on with the next.
bool TrimAndBleed::RectangularTrim(jobstr* job, int top, int bottom, int left, int right,
                                   int bleed) {
  if (!job) return false;
  if (top != 0 || bottom != 0 || left != 0 || right != 0) {
    for (QorDB::Object* object : SelectedPictures(job, 0x8820000u)) {
      double a = 0.0, b = 1.0;
      int pv = 0, ph = 0;
      paigetangcen(job, object, a, b, pv, ph);
      int t = 0, bo = 0, l = 0, r = 0;
      QorDB::objrec(object, t, bo, l, r);
      // Centre of the box around the turned picture. It is both source and target point of the two
      // transformations, so the outline and the trim box turn about the same spot and do not
      // shift.
      const int cv = (bo - t) / 2 + t, ch = (r - l) / 2 + l;
      // The matrix here is the transpose of the one used for the box below, so one turn undoes the
      // other. This upright copy serves for measuring and is freed straight after.
      OwnedObject back(TivaneCore::TransformPath(object, cv, ch, cv, ch, b, -a, a, b));
      if (!back) continue;
      QorDB::objrec(back.get(), t, bo, l, r);
      back.reset();
      // A picture from 1000 to 5000 with a top trim of 100 and a bottom trim of 200 keeps 1100 to
      // 4800. The sums are 64-bit so that large trims cannot overflow before the comparison.
      const int64_t boxTop = int64_t{t} + top, boxBottom = int64_t{bo} - bottom;
      const int64_t boxLeft = int64_t{l} + left, boxRight = int64_t{r} - right;
      // Trims that meet or cross leave nothing of the picture.
      if (boxTop >= boxBottom || boxLeft >= boxRight) continue;
      OwnedObject box(
          patbox(job, Clamp(boxTop), Clamp(boxBottom), Clamp(boxLeft), Clamp(boxRight)));
      if (!box) continue;
      OwnedObject turned(TivaneCore::TransformPath(box.get(), cv, ch, cv, ch, b, a, -a, b));
      box.reset();
      if (!turned) continue;
      QorDB::Object* cut = TivaneGeo::Intersect(object, turned.get(), true, true);
      turned.reset();
      if (!cut) continue;
      cut->setPaint(object->getPaint(), false);
      // BleedSelection below is given no list of objects, so the cut piece has to carry the
      // selection on from the picture it replaces.
      cut->setProperties(QorDB::kPropSelected, true);
      QorDB::insert(object, cut, true);
      QorDB::remove(object, true);
    }
  }
  // Runs after the last trim, so the bleed starts from the trimmed edges. A bleed of zero or less
  // is skipped.
  if (bleed > 0) BleedSelection(*job, bleed);
  return false;
}

// The result is that of the last outline worked on: true when it was filled. With nothing selected
// it is false.
bool TrimAndBleed::removeHoles(jobstr* job) {
  if (!job) return false;
  bool result = false;
  // Compounds already treated, recognised by address; without this, each selected member would
  // have its compound filled again.
  std::vector<const QorDB::List*> compoundsDone;
  for (QorDB::Object* object : SelectedPictures(job, 0)) {
    // A member of a compound outline (a label and its holes) is filled with
    // its compound, once for all its members.
    if (QorDB::List* compound = object->getRoot();
        compound && compound->hasProperties(QorDB::kPropCompound, true)) {
      if (std::find(compoundsDone.begin(), compoundsDone.end(), compound) !=
          compoundsDone.end()) {
        continue;
      }
      compoundsDone.push_back(compound);
      result = FillCompound(compound, object->getPaint());
      continue;
    }
    // The winding is evaluated on a duplicate, so the picture in the job stays untouched until a
    // filled outline exists to replace it.
    OwnedObject duplicate(QorDB::objdup(object));
    if (!duplicate) {
      result = false;
      continue;
    }
    QorDB::Sequence* filled =
        TivaneGeo::EvaluateWinding(duplicate.get(), TivaneGeo::kWindingNonZero);
    duplicate.reset();
    result = filled != nullptr;
    if (!filled) continue;
    filled->setPaint(object->getPaint(), false);
    QorDB::updateObjectCreator(filled, QorDB::getValidObjectCreator(object));
    // The starting values are no shift and the identity matrix. The creator's transformation moves
    // along with the creator, so that the filled outline keeps the placement recorded for the
    // picture.
    int v = 0, h = 0;
    double matrix[4] = {1, 0, 0, 1};
    object->getCreatorTransformation(v, h, matrix);
    filled->setCreatorTransformation(v, h, matrix[0], matrix[1], matrix[2], matrix[3]);
    QorDB::List* root = object->getRoot();
    if (filled->hasProperties(QorDB::kPropCompound, true) && root &&
        root->hasProperties(QorDB::kPropCompound, true)) {
      OwnedObject emptied(filled);
      for (QorDB::Object* member = filled->getHeader(); member;) {
        QorDB::Object* next = member->getNext();
        member->extract();
        member->setPaint(object->getPaint(), false);
        QorDB::insert(object, member, true);
        member = next;
      }
    } else {
      QorDB::insert(object, filled, true);
    }
    QorDB::remove(object, true);
  }
  return result;
}
