// Turning thin-part results into artwork: stroked centre lines as fixes next
// to the searched object, and found parts replaced by their suggested fixes.
#include <kernel/edit/thin_parts.h>

#include "kernel/edit/thin_parts_p.h"

#include <kernel/creator/creator.h>
#include <kernel/creator/strokes.h>
#include <kernel/creator/thin_part_creators.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>

#include <objectdb/objectdb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace TivaneLib {

namespace {

// The fixed paint that centre lines under a fix get.
constexpr uint16_t kCenterLinePaint = 2;
constexpr double kFixMiterLimit = 4.0;
// Stroke creator codes: round join and round cap.
constexpr int kStrokeRoundJoin = 1;
constexpr int kStrokeRoundCap = 1;

// The kind under which a copy is recorded as the replacement of its object:
// not 0, the shape is the same, so strokes follow the copy as they are.
constexpr int kSameShapeReplacement = 1;

int Clamped(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(value, 0.0, double(INT_MAX / 2)));
}

bool Hidden(const QorDB::Object* object) {
  return object->hasProperties(QorDB::kPropDeleted, true);
}

// The first object above `object` in its list that is not hidden.
QorDB::Object* NextShown(const QorDB::Object* object) {
  QorDB::Object* next = object->getNext();
  while (next && Hidden(next)) next = next->getNext();
  return next;
}

using CopiedPairs = std::vector<std::pair<QorDB::Object*, QorDB::Object*>>;

// Pairs every object of `original` that objdup copies (the shown members)
// with its object in `copy`, members before their list.
void PairCopies(QorDB::Object* original, QorDB::Object* copy, CopiedPairs& pairs) {
  if (original->isList() && copy->isList()) {
    QorDB::Object* from = original->asList()->getHeader();
    QorDB::Object* to = copy->asList()->getHeader();
    for (; from && to; from = from->getNext()) {
      if (Hidden(from)) continue;
      PairCopies(from, to, pairs);
      to = to->getNext();
    }
  }
  pairs.emplace_back(original, copy);
}

// A copy of the fix `old` that takes its place for the undo history: `old`
// stays where it is, hidden by an undoable deletion, and the copy is
// recorded as its replacement. The copy's strokes get creators of their own
// made from the copied centre lines; strokes elsewhere follow the copies
// when the replacements are carried out. Returned detached.
QorDB::Object* CopyInPlaceOf(jobstr* job, QorDB::Object* old) {
  QorDB::Object* copy = QorDB::objdup(old);
  if (!copy) return nullptr;
  CopiedPairs pairs;
  PairCopies(old, copy, pairs);
  for (const auto& [original, duplicate] : pairs) SeparateStrokeCreator(duplicate);
  if (QorDB::List* list = copy->asList()) {
    for (const auto& [original, duplicate] : pairs) {
      RelinkStrokeGenerators(list, original, duplicate);
    }
  }
  for (const auto& [original, duplicate] : pairs) {
    replaceparent(job, original, duplicate, kSameShapeReplacement, 0);
  }
  QorDB::remove(old, true);
  return copy;
}

}  // namespace

QorDB::Sequence* ThinPartObject::StrokeCenterLines(jobstr* job, QorDB::Object* centerLine,
                                                   double width) {
  if (!centerLine) return nullptr;
  const uint16_t outlinePaint = paintAdjustTransparency(job, centerLine->getPaint(), 0);
  const int side = Clamped(std::round(width));
  QorDB::Object* source = centerLine;
  QorDB::Sequence* outline = TivaneGeo::Stroker::Instance().Execute(
      &source, Offset::kBothSides, side, side, Offset::kJoinRound, Offset::kCapRound,
      kFixMiterLimit, 0, 0, true, false);
  if (!outline) return nullptr;
  outline->setPaint(outlinePaint, true);
  centerLine->setPaint(kCenterLinePaint, true);
  const int recorded = Clamped(std::trunc(width));
  outline->setCreatorTransformation(0, 0, 1.0, 0.0, 0.0, 1.0);
  auto* creator = new crestroke(job);
  creator->SetGenerator(centerLine);
  creator->SetSettings(recorded, recorded, kStrokeRoundJoin, kStrokeRoundCap, kFixMiterLimit);
  QorDB::updateObjectCreator(outline, creator);
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::objins(group, QorDB::objext(centerLine));
  QorDB::objins(group, outline);
  return group;
}

void ThinPartObject::InsertStrokedCenterLines(jobstr* job, double width) {
  QorDB::Object* parent = GetParentObject();
  QorDB::List* holder = parent ? parent->getParent() : nullptr;
  QorDB::Object* from = mOwned->centerLine ? mOwned->centerLine : mOwned->requested;
  if (!holder || !from) return;
  std::unique_ptr<QorDB::Object, void (*)(QorDB::Object*)> source(QorDB::objdupall(from),
                                                                  QorDB::objrem);
  QorDB::Object* fix = nullptr;
  if (HasThinPartCreator(source.get(), kCreatorThinPartFixes) && source->isList()) {
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::Object* member = source->asList()->getHeader();
    while (member) {
      QorDB::Object* next = member->getNext();
      if (QorDB::Sequence* stroked = StrokeCenterLines(job, member, width)) {
        MarkThinPart(job, stroked, kCreatorThinPartFix);
        QorDB::objins(group, stroked);
      }
      member = next;
    }
    if (!group->getHeader()) {
      QorDB::objrem(group);
      return;
    }
    MarkThinPart(job, group, kCreatorThinPartFixes);
    fix = group;
  } else {
    fix = StrokeCenterLines(job, source.get(), width);
    if (!fix) return;
    source.release();  // now the centre line inside the fix
    MarkThinPart(job, fix, kCreatorThinPartFix);
  }

  // Objects hidden by an undoable deletion (an undone fix, say) are passed
  // over: they are not part of the artwork.
  QorDB::Object* above = NextShown(parent);
  if (above && above->isList() && HasThinPartCreator(above, kCreatorThinPartFixes)) {
    QorDB::objins(above->asList(), fix);
  } else if (above && HasThinPartCreator(above, kCreatorThinPartFix)) {
    // The earlier fix joins the new group as a copy: taking it out of its
    // list would be out of reach of the undo, which would then take it
    // away with the group.
    QorDB::Sequence* group = QorDB::gronew();
    MarkThinPart(job, group, kCreatorThinPartFixes);
    if (QorDB::Object* earlier = CopyInPlaceOf(job, above)) QorDB::objins(group, earlier);
    QorDB::objins(group, fix);
    QorDB::objins(holder, parent, group);
  } else {
    QorDB::objins(holder, parent, fix);
  }
  QorDB::select(fix);
}

void ReplaceWithSuggestedFixes(jobstr* job) {
  if (!job || !job->GetCollection()) return;
  TivaneCore::Collection& collection = *job->GetCollection();
  const auto* info = dynamic_cast<const ThinPartCreationInfo*>(collection.GetCreationInfo().get());
  const bool centerLines = info && info->GetCenterLines();
  for (const auto& entry : collection.GetObjects(undlev(job))) {
    auto* result = dynamic_cast<ThinPartObject*>(entry.get());
    if (!result) continue;
    QorDB::Sequence* group = QorDB::gronew();
    if (centerLines && result->GetCenterLine())
      QorDB::objins(group, QorDB::objdupall(result->GetCenterLine()));
    if (result->GetSuggestedFix())
      QorDB::objins(group, QorDB::objdupall(result->GetSuggestedFix()));
    MarkThinPart(job, group, kCreatorThinPartSuggestedFix);
    QorDB::deselect(group);
    result->ReplaceRequestedThinPart(group);
  }
}

}  // namespace TivaneLib
