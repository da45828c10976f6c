/*
 * Makes spread, choked and stroked outlines of the selected objects. doSpreadAction gathers the
 * selection, works out the paints for each object, has SpreadChokeWrapper build the outline and
 * puts it before or after the source, or into a transparency group with a copy of it.
 * SpreadChokeWrapper picks one of two engines, the set operations or the stroker, and translates
 * option, corner and cap codes for it. Corner, cap and miter limit travel in global variables, so
 * they must be set before the action starts, as SpreadObjects does for corner and limit.
 */
#include <kernel/creator/spread_choke.h>

#include <kernel/creator/creator.h>
#include <kernel/creator/strokes.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_spread.h>

#include <objectdb/objectdb.h>
#include <setoplib/spread.h>

#include <cstdlib>
#include <memory>
#include <vector>

// Shared settings of the spread action. Whatever a caller sets here stays in force for later
// actions. Type 4 takes its spread corner from the argument of doSpreadAction instead, but still
// uses caps and mitrat.
int corner = 0;
int caps = 0;
double mitrat = 4.0;
// While this is null, a density leaves the stroke in the paint of its source.
SetDensityHandler gSetDensityHandler = nullptr;

namespace TivaneLib {

namespace {


// A path answers for itself; a group is searched to any depth and answers true at the first open
// path. Lists that are not groups are not searched and count as closed.
bool HoldsOpenPath(const QorDB::Object* object) {
  if (!object) return false;
  if (object->isPath()) return object->hasProperties(QorDB::kPropOpenPath, true);
  if (!object->hasProperties(QorDB::kPropGroup, true) || !object->isList()) return false;
  for (const QorDB::Object* member = object->asList()->getHeader(); member;
       member = member->getNext())
    if (HoldsOpenPath(member)) return true;
  return false;
}

}  // namespace

// These three turn a code outside the engine's range into 0, so the casts to its enums never see a
// stray number: corner 7 becomes 0, corner 4 stays 4.
int convertToQorcorner(int value) { return value >= 1 && value <= 4 ? value : 0; }
int convertToSprCap(int value) { return value >= 1 && value <= 2 ? value : 0; }
int convertToSprOption(int value) { return value >= 1 && value <= 3 ? value : 0; }

// Corner kind 3 goes to the set operations in every case. Otherwise they are needed for two-sided
// outlines of unequal widths, when the object holds an open path or neither width is 0. So 10/10
// goes to the stroker, 10/5 to the set operations, and 10/0 to the stroker for closed paths but to
// the set operations for open ones.
bool SpreadUsesSetOperations(const QorDB::Object* object, int option, int first, int second,
                             int cornerKind) {
  if (cornerKind == 3) return true;
  if (option != kBothSides || first == second) return false;
  return HoldsOpenPath(object) || (first != 0 && second != 0);
}

int StrokerSideOf(int option) {
  switch (option) {
    case kChoke:
      return Offset::kInside;
    case kSpread:
      return Offset::kOutside;
    default:
      return Offset::kBothSides;
  }
}

// Kind 3 has no case of its own because SpreadChokeWrapper sends it to the other engine before
// this is asked. It would come out pointed, like 0 and unknown kinds.
int StrokerJoinOf(int cornerKind) {
  switch (cornerKind) {
    case 1:
      return Offset::kJoinRound;
    case 2:
      return Offset::kJoinBevel;
    case 4:
      return Offset::kJoinMiter;
    default:
      return Offset::kJoinPointed;
  }
}

int StrokerCapOf(int cap) {
  switch (cap) {
    case 1:
      return Offset::kCapRound;
    case 2:
      return Offset::kCapSquare;
    default:
      return Offset::kCapButt;
  }
}

// The object is passed by address because an engine may put another object in its place; callers
// must look at the pointer again afterwards. Null means there is no outline. Orientation and the
// two flags reach the set operations alone; the stroker branch does not use them.
QorDB::Sequence* SpreadChokeWrapper(QorDB::Object** object, int option, int first, int second,
                                    int cornerKind, int cap, double limit, int orientation,
                                    bool flag1, bool flag2, int paint1, int paint2) {
  if (!object || !*object) return nullptr;
  if (SpreadUsesSetOperations(*object, option, first, second, cornerKind)) {
    QorSetop::CSpread spread;
    return spread.SpreadChoke(
        object, static_cast<uint16_t>(paint1), static_cast<uint16_t>(paint2),
        static_cast<QorSetop::sproption>(convertToSprOption(option)), first, second,
        static_cast<QorSetop::artcorner>(convertToQorcorner(cornerKind)),
        static_cast<QorSetop::sprcap>(convertToSprCap(cap)), limit, orientation, flag1, flag2,
        nullptr);
  }
  return TivaneGeo::Stroker::Instance().Execute(
      object, static_cast<Offset::TSide>(StrokerSideOf(option)), first, second,
      static_cast<Offset::TJoin>(StrokerJoinOf(cornerKind)),
      static_cast<Offset::TCap>(StrokerCapOf(cap)), limit, static_cast<uint16_t>(paint1),
      static_cast<uint16_t>(paint2), true, false);
}

// ---- Transparency -----------------------------------------------------------------

VisitorRemoveTransparency::VisitorRemoveTransparency(jobstr* job) : mJob(job) {}

// Paints without transparency are left alone, so no adjusted paint is asked for where nothing
// would change.
void VisitorRemoveTransparency::Clear(QorDB::Object* object) {
  const uint16_t paint = object->getPaint();
  if (paintHasTransparency(mJob, paint))
    object->setPaint(paintAdjustTransparency(mJob, paint, 0), false);
}

bool VisitorRemoveTransparency::VisitPath(QorDB::Path* path) {
  Clear(path);
  return false;
}

bool VisitorRemoveTransparency::VisitCompound(QorDB::Sequence* compound) {
  Clear(compound);
  return true;
}

// Does nothing for an object without a stroke creator or whose creator has no generator.
void addSpreadGeneratorOnTop(QorDB::Object* object) {
  const crestroke* creator = GetStrokeCreator(object);
  if (!creator || !creator->GetGenerator()) return;
  QorDB::Object* generator = creator->GetGenerator();
  // A generator inside a tree marked as going (not a layer, which carries
  // the same bit in this database) stays where it is.
  for (const QorDB::Object* above = generator; above; above = above->getParent())
    if (above->hasProperties(QorDB::kPropLayer, true) && !above->isLayer()) return;
  // The creator goes on holding the generator, so it gets one more reference before the tree holds
  // it too.
  QorDB::objrefinc(generator);
  QorDB::addontop(generator);
}

}  // namespace TivaneLib

// ---- The spread action ------------------------------------------------------------

namespace {

using TivaneLib::SpreadChokeWrapper;

constexpr int kHistorySpreadStroke = 57;
constexpr int kHistorySpread = 27;
constexpr uint16_t kFixedPaintTransparencyGroup = 3;
// The kind under which a copy of the same shape that stands in for a source
// (repainted, or put into the transparency group) is recorded as its
// replacement: not 0, the shape is the same, so strokes follow it as it is.
constexpr int kSameShapeReplacement = 1;

// `copy` stands in for `source` from now on: a stroke among them gets a
// creator of its own (the hidden source keeps its own for the undo), and
// the strokes made from the source follow the copy.
void StandsInFor(jobstr* job, QorDB::Object* source, QorDB::Object* copy) {
  SeparateStrokeCreator(copy);
  replaceparent(job, source, copy, kSameShapeReplacement, 0);
}

struct SpreadPaints {
  uint16_t result = 0;  // the outline's paint
  uint16_t other = 0;   // the engine's first paint
  uint16_t source = 0;
};

// Types 0 and 1 split the paint into an outer and an inner one: type 1 draws the outline in the
// outer paint and passes the inner one to the engine, type 0 the other way round. Other types use
// the source's paint for all three. spreadPaint affects the outer paint, and just when it is 1.
SpreadPaints PaintsOf(jobstr* job, uint16_t paint, int type, int spreadPaint) {
  SpreadPaints p{paint, paint, paint};
  if (type == 0 || type == 1) {
    const uint16_t outer = paisprout(job, paint, spreadPaint == 1);
    const uint16_t inner = paisprins(job, paint);
    p.result = type == 1 ? outer : inner;
    p.other = type == 1 ? inner : outer;
  }
  return p;
}

// Type 4: the (spread or choked) area of the source with a stroke round it,
// as a new group; null when an outline is missing.
QorDB::Sequence* SpreadAndStroke(jobstr* job, QorDB::Object* source, int first, int second,
                                 int cornerKind, int density, uint16_t paint) {
  // Each object sits in a pointer that frees it through objrem, so any return before the end
  // cleans up. What has been inserted belongs to the group and goes with it, for instance the
  // spread when the stroke then fails.
  std::unique_ptr<QorDB::Object, void (*)(QorDB::Object*)> group(QorDB::gronew(), QorDB::objrem);
  std::unique_ptr<QorDB::Object, void (*)(QorDB::Object*)> duplicate(QorDB::objdupall(source),
                                                                     QorDB::objrem);
  // The area is computed from a duplicate, so the source stays as it is. The area is a separate
  // object, which is why the duplicate can be freed at once.
  std::unique_ptr<QorDB::Object, void (*)(QorDB::Object*)> area(
      TivaneGeo::EvaluateWinding(duplicate.get(), TivaneGeo::kWindingEvenOdd), QorDB::objrem);
  duplicate.reset();
  if (!area) return nullptr;
  QorDB::Object* areaObject = area.get();
  QorDB::Object* stroked = areaObject;
  if (first != 0 || second != 0) {
    // The first distance wins: 5 and 3 spread by 5, while 0 and 3 choke by 3.
    const int option = first != 0 ? TivaneLib::kSpread : TivaneLib::kChoke;
    QorDB::Sequence* spread = SpreadChokeWrapper(&areaObject, option, first != 0 ? first : second,
                                                 strwidr, cornerKind, caps, mitrat);
    if (!spread) return nullptr;
    spread->setPaint(paint, true);
    QorDB::objins(group->asList(), spread);
    stroked = spread;
  }
  // The stroke goes round the spread or choked shape if there is one, and otherwise round the
  // plain area. A density alone is enough to ask for it, even with both widths 0.
  if (strwidl != 0 || strwidr != 0 || density != 0) {
    QorDB::Sequence* stroke = SpreadChokeWrapper(&stroked, TivaneLib::kBothSides, strwidl, strwidr,
                                                 strcorner, strcaps, strmitratio);
    if (!stroke) return nullptr;
    uint16_t strokePaint = paint;
    if (density != 0 && gSetDensityHandler) strokePaint = gSetDensityHandler(job, paint, density);
    stroke->setPaint(strokePaint, true);
    QorDB::objins(group->asList(), stroke);
  }
  return group.release()->asSequence();
}

}  // namespace

// Types 0 and 1 make an outline at the first distance, 2 a stroke that remembers its source, 3 a
// plain stroke without such a creator, and 4 a group of area and stroke that replaces the source.
// An object that yields no outline is deselected but stays in place, and the loop goes on with the
// next.
void doSpreadAction(jobstr* job, int first, int second, int type, int spreadPaint, int cornerKind,
                    int density) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!job || !tree) return;
  const bool stroking = type == 2 || type == 3;
  const int history = stroking ? kHistorySpreadStroke : kHistorySpread;
  TivaneLib::ProcessingMode scope(job, GetActionString(stroking ? "STROKE" : "SPREAD"), history,
                                  true);
  // The selection is gathered before any work, since the loop below inserts objects into the tree
  // being scanned and changes their properties. Types 0 and 1 leave open paths out.
  std::vector<QorDB::Object*> selected;
  const uint32_t leaveOut = type == 0 || type == 1 ? QorDB::kPropOpenPath : 0;
  QorDB::ListScan scan(tree, 0x80000008, 0x830000 | leaveOut, 0x10000, 0x8820000, 0);
  while (QorDB::Object* object = scan.nexgro()) selected.push_back(object);
  for (QorDB::Object* source : selected) {
    // Read before the engine runs: the engine may put a repainted copy in the source's place, and
    // the later steps still need the original paint.
    const SpreadPaints paints = PaintsOf(job, source->getPaint(), type, spreadPaint);
    source->setProperties(QorDB::kPropNewlyShown, true);
    QorDB::deselect(source);
    QorDB::Object* object = source;
    QorDB::Sequence* result = nullptr;
    if (type == 4) {
      result = SpreadAndStroke(job, source, first, second, cornerKind, density, paints.source);
    } else if (type == 3) {
      // The two widths change places compared with type 2, so the sides of the stroke are
      // exchanged.
      result = SpreadChokeWrapper(&object, TivaneLib::kBothSides, strwidr, strwidl, ::corner,
                                  ::caps, mitrat, -1, false, false, paints.other, paints.source);
      if (result) result->setPaint(paints.result, true);
    } else if (type == 2) {
      result = SpreadChokeWrapper(&object, TivaneLib::kBothSides, strwidl, strwidr, ::corner,
                                  ::caps, mitrat, -1, false, false, paints.other, paints.source);
      if (result) {
        result->setPaint(paints.source, true);
        // The outline already lies where it belongs, so its creator starts from the identity.
        result->setCreatorTransformation(0, 0, 1.0, 0.0, 0.0, 1.0);
        auto* creator = new crestroke(job);
        creator->SetGenerator(source);
        creator->SetSettings(strwidl, strwidr, strcorner, strcaps, strmitratio);
        QorDB::updateObjectCreator(result, creator);
      }
    } else {
      const int option = TivaneLib::convertToSprOption(type);
      result = SpreadChokeWrapper(&object, option, first, strwidr, ::corner, ::caps, mitrat, -1,
                                  false, false, paints.other, paints.source);
      if (result) result->setPaint(paints.result, true);
    }
    if (!result) continue;
    // The stroker may have put a repainted copy in the source's place.
    if (object != source) StandsInFor(job, source, object);
    source = object;
    // With a transparent paint, source and outline would show through each other where they
    // overlap. Copies of both therefore go into a group, lose their own transparency, and the
    // group carries it once for the pair.
    if (paintHasTransparency(job, paints.source)) {
      QorDB::Sequence* group = QorDB::gronew();
      QorDB::Object* sourceCopy = QorDB::objdupall(source);
      QorDB::Object* resultCopy = QorDB::objdupall(result);
      // List order decides what lies over what. Type 0 places the outline before the source and
      // the other types after it, the same order as in the branches without a group below.
      if (type == 0) {
        QorDB::objins(group, resultCopy);
        QorDB::objins(group, sourceCopy);
      } else {
        QorDB::objins(group, sourceCopy);
        QorDB::objins(group, resultCopy);
      }
      TivaneLib::VisitorRemoveTransparency visitor(job);
      QorDB::AcceptVisitor(visitor, group);
      group->setPaint(paintAdjustTransparency(job, kFixedPaintTransparencyGroup, paints.source),
                      false);
      QorDB::insert(source, group);
      // The source is marked, not freed, so that it stays available to the undo. The outline
      // itself can be freed, as the group holds a copy of it.
      source->setProperties(QorDB::kPropDeleted, true);
      StandsInFor(job, source, sourceCopy);
      QorDB::objrem(result);
    } else if (type == 0 && source->getPrevious()) {
      // Inserting after the previous object puts the outline directly before the source. The first
      // object of a list has no previous one and needs insertbefore.
      QorDB::insert(source->getPrevious(), result);
    } else if (type == 0) {
      QorDB::insertbefore(source, result);
    } else {
      QorDB::insert(source, result);
    }
    // The type 4 group takes the place of the source, which therefore leaves the tree.
    if (type == 4) QorDB::remove(source, true);
  }
  AddActionToHistoryList(job, history);
  winupd(job);
}

// The sign of the distance picks the type and its size the amount: -20 becomes type 0 with 20, and
// 20 becomes type 1 with 20. A distance of 0 counts as type 1. The cap setting is left as it was.
void SpreadObjects(jobstr* job, int distance, int cornerKind, int miterLimit) {
  ::corner = cornerKind;
  ::mitrat = static_cast<double>(miterLimit);
  doSpreadAction(job, std::abs(distance), std::abs(distance), distance >= 0 ? 1 : 0, 0,
                 cornerKind, 0);
}
