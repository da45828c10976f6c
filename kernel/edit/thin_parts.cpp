/*
 * Finds the places of selected paths and compounds that count as thin for a set distance, and
 * records them as results that own their shapes. Calculate counts the work, then sends a visitor
 * through the same tree; for a path or compound the visitor calls ComputeThinShapes, which draws
 * centre lines from a skeleton and bands around them. When fixes are calculated, pieces can gather
 * in one open group that is closed at the end of the object or of the text around it; otherwise a
 * piece becomes a result of its own. The centre-line mark on paths is what tells centre lines from
 * bands between these steps.
 */
#include <kernel/edit/thin_parts.h>

#include "kernel/edit/thin_parts_p.h"

#include <kernel/creator/creator.h>
#include <kernel/creator/thin_part_creators.h>
#include <kernel/geometry/geo_mapper_bridge.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>

#include <adtlib/contour_engine.h>
#include <geomaplib/geo_mapper.h>
#include <objectdb/objectdb.h>
#include <offsetlib/offset.h>
#include <rodlib/skeleton.h>
#include <syslib/progress.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

namespace TivaneLib {

namespace {

// Properties of the roots of texts whose sequence collects them.
constexpr uint32_t kPropTextSequenceRoot = QorDB::kPropTip | QorDB::kPropTop;

using ObjectPtr = std::unique_ptr<QorDB::Object, void (*)(QorDB::Object*)>;
// Null is allowed and gives an empty holder, since a unique_ptr runs its deleter for non-null
// pointers only.
ObjectPtr Own(QorDB::Object* object) { return ObjectPtr(object, QorDB::objrem); }

// The paths directly below a list (or the object itself when it is one).
std::vector<QorDB::Object*> PathsOf(QorDB::Object* object) {
  // The pointers are gathered before they are used, so a caller may take the paths out of their
  // list while going through them, as SearchOne does.
  std::vector<QorDB::Object*> paths;
  if (!object) return paths;
  if (object->isPath()) {
    paths.push_back(object);
  } else if (object->isList()) {
    for (QorDB::Object* member = object->asList()->getHeader(); member; member = member->getNext())
      if (member->isPath()) paths.push_back(member);
  }
  return paths;
}

// A compound of full duplicates of the paths whose centre-line mark is as
// asked; null when there are none.
QorDB::Object* DuplicatePaths(QorDB::Object* source, bool marked, bool clearMark) {
  QorDB::Sequence* compound = QorDB::comnew();
  for (QorDB::Object* path : PathsOf(source)) {
    if (path->hasProperties(kPropCenterLineMark, true) != marked) continue;
    // The mark goes from the source path itself, before it is copied, so afterwards the source no
    // longer counts as a centre line either.
    if (clearMark) path->setProperties(kPropCenterLineMark, false);
    QorDB::objins(compound, QorDB::objdupall(path));
  }
  if (compound->getHeader()) return compound;
  QorDB::objrem(compound);
  return nullptr;
}

// Writes the cluster's centre line as an open area into a mapper path: the
// band of half the width on both sides.
void AddBand(const ADT::TIntContourClusterEngine& clusters, std::size_t cluster, double halfWidth,
             GeoMapper::Input::TPath& band) {
  // The engine writes into the band, and the cluster is sent through it. The distance applies to
  // each side: a skeleton width of 10 arrives here as 5 and gives a band 10 wide.
  Offset::TEngine offset(band, true);
  offset.SetCap(Offset::kCapRound);
  offset.SetJoin(Offset::kJoinRound, -1);
  offset.SetDistance(halfWidth);
  offset.SetSide(Offset::kBothSides);
  clusters.OutputCluster(cluster, offset);
  // The outline of a bent line can overlap itself; with the nonzero rule, overlaps running the
  // same way stay filled.
  band.SetWindingRule(GeoMapper::kWindingNonZero);
  band.End();
}

}  // namespace

// ---- Settings ---------------------------------------------------------------------

void ThinPartSettings::SetValue(const std::string& key, int value) {
  // The two keys handled here are known to this overload only: given as a double they would be
  // ignored. Other keys go on as doubles, so whole numbers work for them too.
  if (key == "cap")
    mCap = value;
  else if (key == "onlybetweenthicknesses")
    mOnlyBetween = value != 0;
  else
    SetValue(key, static_cast<double>(value));
}

// An unknown key changes nothing and is not reported.
void ThinPartSettings::SetValue(const std::string& key, double value) {
  if (key == "upscale")
    mUpscale = value;
  else if (key == "maxbezierdeviation")
    mMaxBezierDeviation = value;
  else if (key == "thindistance")
    mThinDistance = value;
  else if (key == "anglelimit")
    mAngleLimit = value;
  else if (key == "mindistance")
    mMinDistance = value;
  else if (key == "skeletonwidth")
    mSkeletonWidth = value;
}

// ---- Results ----------------------------------------------------------------------

ThinPartObject::ThinPartObject() : mOwned(std::make_shared<Owned>()) {}

ThinPartObject::ThinPartObject(QorDB::Object* parent, QorDB::Object* suggestedFix,
                               QorDB::Object* centerLine, QorDB::Object* requestedThinPart)
    : TivaneCore::CollectionObject(parent), mOwned(std::make_shared<Owned>()) {
  // From here on the three objects belong to the result, so they must not also sit in a list that
  // frees them.
  mOwned->suggestedFix = suggestedFix;
  mOwned->centerLine = centerLine;
  mOwned->requested = requestedThinPart;
}

// Copies share one Owned, so an object replaced through one copy is replaced for the others as
// well.
ThinPartObject::ThinPartObject(const ThinPartObject& other) = default;
ThinPartObject& ThinPartObject::operator=(const ThinPartObject& other) = default;
ThinPartObject::~ThinPartObject() = default;

QorDB::Object* ThinPartObject::GetObject() const { return mOwned->requested; }
// The reference is to the owning pointer itself. Whoever overwrites it must free or take over the
// old object; the new one is freed with the result.
QorDB::Object*& ThinPartObject::GetSuggestedFix() { return mOwned->suggestedFix; }
QorDB::Object*& ThinPartObject::GetCenterLine() { return mOwned->centerLine; }
QorDB::Object*& ThinPartObject::GetRequestedThinPart() { return mOwned->requested; }

void ThinPartObject::ReplaceRequestedThinPart(QorDB::Object* object) {
  // Without this test, passing the object already held would free it and then keep the dangling
  // pointer.
  if (object == mOwned->requested) return;
  QorDB::objrem(mOwned->requested);
  mOwned->requested = object;
}

// ---- The thin shapes of one object -------------------------------------------------

QorDB::Sequence* ComputeThinShapes(QorDB::Object* object, const ThinPartSettings& settings,
                                   bool withCenterLine, bool unclippedBand, bool withBand,
                                   bool markCenterLine) {
  if (!object || !(object->isPath() || object->hasProperties(QorDB::kPropCompound, true)))
    return nullptr;
  const double thin = settings.GetThinDistance();
  // A distance that is NaN, infinite, zero or negative gives no search, so the integer conversion
  // below gets a positive, finite value.
  if (!std::isfinite(thin) || thin <= 0) return nullptr;

  TivaneGeo::StackHolder holder(settings.GetJob());
  TivaneGeo::TivaneToGeoMapper mapper(holder, 0, 0, 0, 0);
  QorDB::AcceptVisitor(mapper, object);
  GeoMapper::TGraph graph(holder.GetStack());
  TivaneGeo::TNonEmptyFillSelector covered;
  GeoMapper::TGraph::TEnvelope area(graph, covered);

  // The skeleton works with distances from the centre line to the edge, hence half the thickness.
  // A distance of 5 gives 2.5, and the whole-number argument is rounded up to 3 and capped at
  // INT_MAX.
  const double half = thin / 2;
  ROD::TEnvironment environment(half, static_cast<int>(std::min(std::ceil(half), double(INT_MAX))),
                                1, 2.0);
  environment.SetSkeletonAngleLimit(settings.GetAngleLimit());
  environment.SetOnlyBetweenThickParts(settings.GetOnlyBetweenThicknesses());
  ROD::TInputEngine input(1);
  area.Output(input, false);
  ROD::TGraph skeleton(environment, input);
  ADT::TIntContourClusterEngine clusters;
  skeleton.Output(clusters, ROD::kOutputOpenPolylines);
  // The clusters are completed before the loop below counts and outputs them.
  clusters.Finalize();

  // Held by an owner while it is filled: if a geometry layer throws, which Search catches, the
  // pieces made so far are freed.
  ObjectPtr result = Own(QorDB::gronew());
  for (std::size_t i = 0; i < clusters.GetClusterCount(); ++i) {
    TivaneGeo::ContourEngine contours;
    // The piece is fetched while still empty; the output calls below fill it through the contour
    // engine.
    ObjectPtr piece = Own(contours.GetResult());
    if (withBand) {
      // The stack receives the addresses of both attributes, so they are declared before it and
      // outlive it.
      GeoMapper::TTransparentElementAttribute bandAttribute;
      GeoMapper::TOpaqueElementAttribute objectAttribute;
      GeoMapper::Input::TStack stack;
      GeoMapper::Input::TPath* band = stack.NewPath();
      stack.GetRoot().CreateElement(band, &bandAttribute, true);
      AddBand(clusters, i, settings.GetSkeletonWidth() / 2, *band);
      // The clipped band is the intersection with the object's own area. In a straight strip 4
      // wide with a skeleton width of 10, the clipped band is 4 wide and the unclipped one 10,
      // reaching 3 beyond each edge.
      if (!unclippedBand) {
        GeoMapper::Input::TPath* own = stack.NewPath();
        stack.GetRoot().CreateElement(own, &objectAttribute, true);
        area.Output(*own, false);
        own->SetWindingRule(GeoMapper::kWindingNonZero);
        own->End();
      }
      GeoMapper::TGraph bandGraph(stack);
      TivaneGeo::TMyIntersectionFillSelector both;
      GeoMapper::TGraph::TEnvelope envelope(
          bandGraph, unclippedBand ? static_cast<const GeoMapper::TFillSelector&>(covered) : both);
      envelope.Output(contours, false);
    }
    if (withCenterLine) {
      // Marking is on just while the centre line is written, so the band paths written before it
      // stay unmarked and DuplicatePaths can separate the two.
      if (markCenterLine) contours.MarkOutput();
      clusters.OutputCluster(i, contours);
      contours.UnmarkOutput();
    }
    if (piece->asList()->getHeader()) QorDB::objins(result->asList(), piece.release());
  }
  // An object with no thin place gives an empty group; null means that the object or the distance
  // was not accepted.
  return result.release()->asSequence();
}

// ---- The search -------------------------------------------------------------------

namespace {

// Lets selected objects through and searches them in one of three modes: calculated fixes (centre
// lines only), suggested fixes (unclipped bands), or plain finds with a separate fix beside them.
// Calculated fixes take precedence when both flags are set.
class ThinPartVisitor : public TNObjectVisitor {
 public:
  ThinPartVisitor(jobstr* job, const ThinPartSettings& settings, ThinParts::ResultList& result,
                  bool showCenterLine, bool suggestFixes, bool calculateFixes, int count,
                  QorSys::Progress& progress)
      : TNObjectVisitor(QorDB::kPropSelected | QorDB::kPropDeleted | QorDB::kPropOpenPath,
                        QorDB::kPropSelected, 0x8820000, 0),
        mJob(job),
        mSettings(settings),
        mResult(result),
        mShowCenterLine(showCenterLine),
        mSuggestFixes(suggestFixes),
        mCalculateFixes(calculateFixes),
        mStep(count > 0 ? 1.0 / count : 0.0),
        mProgress(progress) {}
  // Frees a fixes group that was never closed and so never became part of a result.
  ~ThinPartVisitor() override { QorDB::objrem(mFixes); }

  bool VisitPath(QorDB::Path* path) override {
    Search(path);
    return false;
  }
  bool VisitCompound(QorDB::Sequence* compound) override {
    if (compound->hasProperties(QorDB::kPropSelected, true) &&
        !compound->hasProperties(QorDB::kPropDeleted | QorDB::kPropOpenPath, true))
      Search(compound);
    return false;  // handled as a whole
  }
  bool VisitGroup(QorDB::Sequence* group) override {
    // Groups made by earlier fixes are not entered, so their strokes are not searched for thin
    // parts again.
    return !HasThinPartCreator(group, kCreatorThinPartFixes) &&
           !HasThinPartCreator(group, kCreatorThinPartFix);
  }
  bool VisitText(QorDB::Text* text) override {
    Collect(text);
    return true;
  }
  void EndVisitText(QorDB::Text* text) override { EndCollect(text); }
  bool VisitTup(QorDB::Sequence* sequence) override {
    Collect(sequence);
    return true;
  }
  void EndVisitTup(QorDB::Sequence* sequence) override { EndCollect(sequence); }
  QorDB::Object* VectorizeText(QorDB::Text* text) override {
    QorDB::Object* outlines = TNObjectVisitor::VectorizeText(text);
    // This visitor passes over unselected objects, so the new outlines have to be selected to be
    // searched.
    QorDB::select(outlines);
    if (outlines && outlines->isList()) QorDB::selectAll(outlines->asList());
    return outlines;
  }

 private:
  void Collect(QorDB::Object* object) {
    // The first object to open a collection keeps it: a text inside a sequence being collected
    // adds to that sequence.
    if (mCollected) return;
    mCollected = object;
    if (mCalculateFixes) {
      // A group still open is recorded first; overwriting the pointer would lose it.
      CloseFixes(nullptr);
      mFixes = QorDB::gronew();
    }
  }
  void EndCollect(QorDB::Object* object) {
    // The end of a nested object does not close the collection of the outer one.
    if (object != mCollected) return;
    const QorDB::Object* root = QorDB::objroo(object);
    if (root && root != object && root->hasProperties(kPropTextSequenceRoot, true)) return;
    CloseFixes(object);
    mCollected = nullptr;
  }

  QorDB::Object* Parent(QorDB::Object* searched) const {
    if (mCollected) return mCollected;
    // Pieces of an expanded pattern live in a temporary group that SearchPattern frees, so the
    // result names the patterned object instead.
    return mPatternSource ? mPatternSource : searched;
  }

  void Record(QorDB::Object* parent, QorDB::Object* fix, QorDB::Object* centerLine,
              QorDB::Object* requested) {
    mResult.push_back(std::make_shared<ThinPartObject>(parent, fix, centerLine, requested));
  }

  // Ends the open fixes group: nothing for an empty one, its single member
  // alone, or the whole group marked as a group of fixes.
  void CloseFixes(QorDB::Object* parent) {
    QorDB::Sequence* group = mFixes;
    // Cleared before the group is handed on, so the destructor cannot free what a result now owns.
    mFixes = nullptr;
    if (!group) return;
    QorDB::Object* first = group->getHeader();
    if (!first) {
      QorDB::objrem(group);
    } else if (!first->getNext()) {
      // Taken out first, because freeing the group would free its member with it.
      QorDB::objext(first);
      QorDB::objrem(group);
      MarkThinPart(mJob, first, kCreatorThinPartFix);
      Record(parent, nullptr, nullptr, first);
    } else {
      MarkThinPart(mJob, group, kCreatorThinPartFixes);
      Record(parent, nullptr, nullptr, group);
    }
  }

  void Search(QorDB::Object* object) {
    // After a cancel the walk runs on without searching; results already recorded stay.
    if (QorSys::Progress::isCanceled()) return;
    // Counted before the checks below, so skipped objects move the progress too.
    mProgress.increment(mStep);
    if (HasThinPartCreator(object, kCreatorThinPartFix) ||
        object->hasProperties(QorDB::kPropOverprint, true))
      return;
    try {
      if (paifla(mJob, object->getPaint()) == kPaintPattern) {
        SearchPattern(object);
        return;
      }
      SearchOne(object);
    } catch (const std::exception&) {
      // An outline the geometry layers refuse gives no result.
    }
  }

  // The object with its pattern expanded, searched piece by piece in a
  // temporary group that goes again whatever happens.
  void SearchPattern(QorDB::Object* object) {
    ObjectPtr group = Own(QorDB::gronew());
    QorDB::objins(group->asList(), QorDB::objdupall(object));
    ExpandPattern(mJob, group->asList());
    QorDB::selectAll(group->asList());
    // With a pattern inside a pattern the outermost object stays the source, and the earlier value
    // is put back after the inner walk.
    QorDB::Object* source = mPatternSource;
    if (!source) mPatternSource = object;
    QorDB::AcceptVisitor(*this, group.get());
    mPatternSource = source;
  }

  void SearchOne(QorDB::Object* object) {
    const uint16_t paint = object->getPaint();
    // Calculated fixes need the centre lines alone, so no band is made. For suggested fixes the
    // band is unclipped and is itself the fix; otherwise it is clipped to show the thin part
    // within the object.
    ObjectPtr a =
        Own(ComputeThinShapes(object, mSettings, true, mSuggestFixes, !mCalculateFixes, true));
    if (!a) return;
    ObjectPtr b = Own(nullptr);
    // In the plain mode a second run makes the unclipped bands, without centre lines, that serve
    // as suggested fixes.
    if (!mSuggestFixes && !mCalculateFixes)
      b = Own(ComputeThinShapes(object, mSettings, false, true, true, false));
    QorDB::deselectAll(a->asList());
    QorDB::deselect(a.get());
    if (b) {
      QorDB::deselectAll(b->asList());
      QorDB::deselect(b.get());
    }
    // Three pieces of one object share a group; a single piece is recorded directly, unless a text
    // around it already has a group open.
    if (mCalculateFixes && a->asList()->getCount() > 1 && !mFixes) mFixes = QorDB::gronew();

    QorDB::Object* second = b ? b->asList()->getHeader() : nullptr;
    // Each round takes the first piece out, so the loop ends when the list is empty and the owner
    // of the list does not free pieces handed on.
    while (QorDB::Object* m = a->asList()->getHeader()) {
      QorDB::objext(m);
      QorDB::Object* fix = nullptr;
      QorDB::Object* centerLine = nullptr;
      if (mCalculateFixes) {
        // The centre lines move into a compound of their own, without the mark; the emptied piece
        // is then freed and the compound takes its place.
        QorDB::Sequence* compound = QorDB::comnew();
        for (QorDB::Object* path : PathsOf(m)) {
          QorDB::objext(path);
          path->setProperties(kPropCenterLineMark, false);
          QorDB::objins(compound, path);
        }
        QorDB::objrem(m);
        compound->setPaint(paint, true);
        MarkThinPart(mJob, compound, kCreatorThinPartFix);
        m = compound;
      } else {
        // The fix is copied before the centre line: the call below may clear marks in the piece,
        // and then the centre line would pass for part of the fix.
        if (mSuggestFixes)
          fix = DuplicatePaths(m, false, false);
        else if (second)
          fix = QorDB::objdupall(second);
        centerLine = DuplicatePaths(m, true, mShowCenterLine);
        if (centerLine) centerLine->setPaint(paint, true);
        MarkThinPart(mJob, m, mSuggestFixes ? kCreatorThinPartSuggestedFix : kCreatorThinPart);
        m->setPaint(paint, true);
      }
      // Pieces of the two runs are paired by position; once the second list runs out, the
      // remaining pieces get no fix.
      if (second) second = second->getNext();
      if (mFixes) {
        QorDB::objins(mFixes, m);
        QorDB::objrem(fix);
        QorDB::objrem(centerLine);
      } else {
        Record(Parent(object), fix, centerLine, m);
      }
    }
    // Inside a text or sequence the group stays open for the next outline and is closed by
    // EndCollect.
    if (!mCollected) CloseFixes(Parent(object));
  }

  jobstr* mJob;
  const ThinPartSettings& mSettings;
  ThinParts::ResultList& mResult;
  bool mShowCenterLine;
  bool mSuggestFixes;
  bool mCalculateFixes;
  // The share of progress for one searched object: a count of 4 gives 0.25, and a count of 0 gives
  // 0 instead of a division by zero.
  double mStep;
  QorSys::Progress& mProgress;
  // The open group of calculated fixes, owned here until CloseFixes passes it to a result; null
  // while none is open.
  QorDB::Sequence* mFixes = nullptr;
  // The text or sequence whose results are being gathered; not owned, and null outside of one.
  QorDB::Object* mCollected = nullptr;
  // The object whose expanded pattern is being searched; not owned.
  QorDB::Object* mPatternSource = nullptr;
};

}  // namespace

ThinParts::ThinParts(jobstr* job, QorSys::Progress& progress) : mJob(job), mProgress(progress) {}
ThinParts::ThinParts(const ThinParts& other) = default;
ThinParts::~ThinParts() = default;

void ThinParts::Calculate() {
  QorDB::SpatialTree* tree = jobGetSpahan(mJob);
  if (!tree) return;
  ThinPartSettings settings(mJob);
  settings.SetValue("thindistance", mDistance);
  // The band is as wide as the thin distance, so a suggested fix brings a thin place up to the
  // limit: a distance of 10 gives 5 on each side of the centre line.
  settings.SetValue("skeletonwidth", mDistance);
  // Passed as an int on purpose of the overload: the double version does not know this key.
  settings.SetValue("onlybetweenthicknesses", mOnlyBetween ? 1 : 0);
  settings.SetValue("anglelimit", 45.0);
  settings.SetValue("upscale", 1.0);
  VisitorPathCounter counter(mJob, QorDB::kPropSelected | QorDB::kPropDeleted, QorDB::kPropSelected,
                             true);
  // The visitor searches the pieces of patterns one by one, so the count has to include them for
  // the progress steps to add up.
  counter.SetExpandPatterns(true);
  QorDB::AcceptVisitor(counter, tree);
  // The visitor keeps references to the settings and the result list, so both must outlive it. The
  // list is not emptied here: a second call adds to the first one's results.
  ThinPartVisitor visitor(mJob, settings, mResult, mShowCenterLine, mSuggestFixes, mCalculateFixes,
                          counter.GetCount(), mProgress);
  QorDB::AcceptVisitor(visitor, tree);
}

}  // namespace TivaneLib
