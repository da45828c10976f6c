#include <steprepeat/trim_and_bleed.h>

#include <steprepeat/bleed_selection.h>
#include <steprepeat/quarter_turns.h>

#include "steprepeat/owned_object_p.h"

#include <kernel/creator/spread_choke.h>
#include <kernel/edit/selection.h>
#include <kernel/edit/transform.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>

#include <appcore/edit_history.h>
#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

using StepRepeat::OwnedObject;

// The overlap distance left on a piece that replaced a larger one.
class OverlapDistance final : public QorDB::ObjectCreator {
 public:
  explicit OverlapDistance(int remaining) : ObjectCreator(0), mRemaining(remaining) {}
  ~OverlapDistance() override = default;
  QorDB::ObjectCreator* Clone() const override { return new OverlapDistance(mRemaining); }
  int remaining() const { return mRemaining; }

 private:
  int mRemaining;
};

// The pieces one check may ask about, replacements included: a resolver
// that keeps replacing ends there.
constexpr int kMaxPiecesPerCheck = 10000;
constexpr int kReplaceMinimum = 50;

// The spread (option 1) or choke (0) of a copy of the object pointer.
QorDB::Sequence* SpreadCopy(QorDB::Object* object, int option, int first, int second, int corner) {
  QorDB::Object* copy = object;
  return TivaneLib::SpreadChokeWrapper(&copy, option, first, second, corner, 0, 4.0, -1, false,
                                       false, 0, 0);
}

bool Near(const QorSys::tn_rectangle<int>& a, const QorSys::tn_rectangle<int>& b) {
  auto close = [](int x, int y) { return std::llabs(int64_t{x} - y) <= 1; };
  return close(a.top, b.top) && close(a.bottom, b.bottom) && close(a.left, b.left) &&
         close(a.right, b.right);
}

void Widen(QorSys::tn_rectangle<int>& box, const QorSys::tn_rectangle<int>& more) {
  box.top = std::min(box.top, more.top);
  box.left = std::min(box.left, more.left);
  box.bottom = std::max(box.bottom, more.bottom);
  box.right = std::max(box.right, more.right);
}

// The pairs (i, j), i < j, of the boxes taken (`taken[i]`) that meet,
// edges touching included, in the order of i and then j: a sweep over the
// boxes sorted by their left edges instead of a test of every pair.
std::vector<std::pair<std::size_t, std::size_t>> MeetingPairs(
    const std::vector<QorSys::tn_rectangle<int>>& boxes, const std::vector<bool>& taken) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (taken[i]) order.push_back(i);
  std::sort(order.begin(), order.end(),
            [&boxes](std::size_t a, std::size_t b) { return boxes[a].left < boxes[b].left; });
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const QorSys::tn_rectangle<int>& a = boxes[order[k]];
    for (std::size_t m = k + 1; m < order.size() && boxes[order[m]].left <= a.right; ++m)
      if (a.Intersects(boxes[order[m]]))
        pairs.emplace_back(std::min(order[k], order[m]), std::max(order[k], order[m]));
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// The pieces of an overlap that a trim has outdated: made from the grown
// outlines before one of them was trimmed, they may reach beyond what the
// outlines now grow to.
class StalePieces {
 public:
  // Every piece after `piece` in its group is outdated.
  void After(QorDB::Object* piece) {
    for (QorDB::Object* later = piece->getNext(); later; later = later->getNext())
      mPieces.insert(later);
    mOverlap.reset();
    mMeasured = false;
  }
  bool Holds(const QorDB::Object* piece) const { return mPieces.count(piece) != 0; }
  // Puts in the piece's place what of it lies within the overlap of the
  // outlines grown by the spread as they are now (carrying its overlap
  // distance), deletes the piece and returns the first piece put in its
  // place, or the piece that followed it when nothing is left.
  QorDB::Object* CutBack(QorDB::Object* piece, InteractiveTrimAndBleed::Outline& first,
                         InteractiveTrimAndBleed::Outline& second, int spread) {
    mPieces.erase(piece);
    if (!mMeasured) {
      mMeasured = true;
      QorDB::Sequence* one = first.getSpreadOutline(spread);
      QorDB::Sequence* other = second.getSpreadOutline(spread);
      if (one && other && QorDB::objrec(one).Intersects(QorDB::objrec(other)))
        mOverlap.reset(TivaneGeo::Intersect(one, other, true, false));
    }
    QorDB::Object* following = piece->getNext();
    QorDB::List* parent = piece->getParent();
    OwnedObject kept;
    if (mOverlap && QorDB::objrec(piece).Intersects(QorDB::objrec(mOverlap.get())))
      kept.reset(TivaneGeo::Intersect(piece, mOverlap.get(), true, false));
    QorDB::Object* firstKept = nullptr;
    if (kept && kept->asList() && parent) {
      const int carried = StepRepeat::OverlapDistanceOf(piece);
      QorDB::Object* anchor = piece;
      for (QorDB::Object* member = kept->asList()->getHeader(); member;) {
        QorDB::Object* next = member->getNext();
        member->extract();
        if (carried >= 0) QorDB::setObjectCreator(member, new OverlapDistance(carried));
        QorDB::objins(parent, anchor, member);
        if (!firstKept) firstKept = member;
        anchor = member;
        member = next;
      }
    }
    QorDB::objrem(piece);
    return firstKept ? firstKept : following;
  }

 private:
  std::set<const QorDB::Object*> mPieces;
  OwnedObject mOverlap;
  bool mMeasured = false;
};

void AddHistoryEntry(jobstr* job) {
  if (job && job->editHistory)
    job->editHistory->AddEntry(0, static_cast<const TivaneCore::BoundingBoxList*>(nullptr));
}

}  // namespace

namespace StepRepeat {

QorSys::tn_rectangle<int> RectangleInFrame(jobstr* job, QorDB::Object* object,
                                           QorDB::Object* frame) {
  if (!object) return {};
  if (!frame) return QorDB::objrec(object);
  double a = 0.0, b = 1.0;
  int v = 0, h = 0;
  objgetangcen(job, frame, 4, a, b, v, h);
  OwnedObject copy(grolintra(job, object, v, h, kWorkspaceCentre - v, kWorkspaceCentre - h, b, -a,
                             a, b, true, false));
  return copy ? QorDB::objrec(copy.get()) : QorDB::objrec(object);
}

int OverlapDistanceOf(const QorDB::Object* piece) {
  if (!piece) return -1;
  const auto* creator = dynamic_cast<const OverlapDistance*>(piece->getObjectCreator());
  return creator ? creator->remaining() : -1;
}

}  // namespace StepRepeat

// ---- Outline ----

InteractiveTrimAndBleed::Outline::Outline(jobstr& job, QorDB::Object* outline, int id)
    : mOutline(outline), mId(id), mJob(&job) {}

InteractiveTrimAndBleed::Outline::Outline(const Outline& other)
    : mOutline(other.mOutline), mId(other.mId), mJob(other.mJob) {}

InteractiveTrimAndBleed::Outline& InteractiveTrimAndBleed::Outline::operator=(
    const Outline& other) {
  if (this != &other) {
    DropSpread();
    mOutline = other.mOutline;
    mId = other.mId;
    mJob = other.mJob;
  }
  return *this;
}

InteractiveTrimAndBleed::Outline::~Outline() { DropSpread(); }

void InteractiveTrimAndBleed::Outline::DropSpread() const {
  if (mSpread) QorDB::objrem(mSpread);
  if (mPreviousSpread) QorDB::objrem(mPreviousSpread);
  mSpread = mPreviousSpread = nullptr;
  mSpreadDistance = mPreviousDistance = 0;
  mHasPrevious = false;
}

QorDB::Sequence* InteractiveTrimAndBleed::Outline::getSpreadOutline(int distance) const {
  if (mSpreadDistance == distance) return mSpread;
  if (mHasPrevious && mPreviousDistance == distance) {
    std::swap(mSpread, mPreviousSpread);
    std::swap(mSpreadDistance, mPreviousDistance);
    return mSpread;
  }
  if (mPreviousSpread) QorDB::objrem(mPreviousSpread);
  mPreviousSpread = mSpread;
  mPreviousDistance = mSpreadDistance;
  mHasPrevious = true;
  mSpread = nullptr;
  mSpreadDistance = distance;
  mSpread = SpreadCopy(mOutline, TivaneLib::kSpread, distance, 0, 4);
  return mSpread;
}

int InteractiveTrimAndBleed::Outline::getPicture() const {
  return mOutline ? paipicget(mJob, mOutline->getPaint()) : -1;
}

void InteractiveTrimAndBleed::Outline::trim(QorDB::Object* piece, int distance) {
  if (!piece || !mOutline) return;
  const int carried = StepRepeat::OverlapDistanceOf(piece);
  const int d = carried >= 0 ? carried : mSpreadDistance;
  const int amount = static_cast<int>(std::clamp<int64_t>(int64_t{2} * distance - d, 0, INT32_MAX));
  OwnedObject grown(SpreadCopy(piece, TivaneLib::kSpread, amount, amount, 4));
  if (!grown) return;
  QorDB::Object* difference = TivaneGeo::Subtract(mOutline, grown.get(), true, true);
  if (!difference) return;
  difference->setPaint(mOutline->getPaint(), true);
  difference->setProperties(QorDB::kPropSelected, true);
  QorDB::insert(mOutline, difference, true);
  QorDB::remove(mOutline, true);
  mOutline = difference;
  Regrow();
}

void InteractiveTrimAndBleed::Outline::Regrow() {
  // The spread in use is grown again from what is left, so that the pieces
  // asked about from now on lie within it; the other kept spread is
  // dropped and grown again when it is asked for.
  if (mPreviousSpread) QorDB::objrem(mPreviousSpread);
  mPreviousSpread = nullptr;
  mPreviousDistance = 0;
  mHasPrevious = false;
  if (mSpread) QorDB::objrem(mSpread);
  mSpread = mSpreadDistance > 0 ? SpreadCopy(mOutline, TivaneLib::kSpread, mSpreadDistance, 0, 4)
                                : nullptr;
}

// ---- Resolver ----

InteractiveTrimAndBleed::OverlapResolver::~OverlapResolver() = default;

// ---- Trim and bleed ----

InteractiveTrimAndBleed::InteractiveTrimAndBleed(jobstr& job, int distance)
    : mJob(&job), mDistance(distance), mResolver(std::make_shared<OverlapResolver*>(nullptr)) {}

InteractiveTrimAndBleed::InteractiveTrimAndBleed(const InteractiveTrimAndBleed& other) = default;
InteractiveTrimAndBleed& InteractiveTrimAndBleed::operator=(const InteractiveTrimAndBleed& other) =
    default;
InteractiveTrimAndBleed::~InteractiveTrimAndBleed() = default;

void InteractiveTrimAndBleed::setOverlapResolver(OverlapResolver* resolver) {
  OverlapResolver* previous = *mResolver;
  *mResolver = resolver;
  if (previous != resolver) delete previous;
}

InteractiveTrimAndBleed::OverlapResolver* InteractiveTrimAndBleed::getOverlapResolver() const {
  return *mResolver;
}

void InteractiveTrimAndBleed::addOutline(QorDB::Object* object) {
  if (!object) return;
  const int picture = paipicget(mJob, object->getPaint());
  const QorSys::tn_rectangle<int> own = StepRepeat::RectangleInFrame(mJob, object, object);
  for (std::size_t i = 0; i < mOutlines.size(); ++i) {
    if (mOutlines[i].getPicture() == picture && Near(mOwnRects[i], own)) {
      const int id = mOutlines[i].getOutlineID();
      mOutlines.emplace_back(*mJob, object, id);
      mOwnRects.push_back(own);
      return;
    }
  }
  mOutlines.emplace_back(*mJob, object, mNextId++);
  mOwnRects.push_back(own);
}

void InteractiveTrimAndBleed::findOutlines() {
  QorDB::SpatialTree* tree = jobGetSpahan(mJob);
  if (!tree) return;
  QorDB::ListScan scan(tree, 8u, 0x830000u, 0x10000u, 0, 0);
  while (QorDB::Object* object = scan.next())
    if (paifla(mJob, object->getPaint()) == kPaintPlaced) addOutline(object);
}

bool InteractiveTrimAndBleed::checkOutlines(Outline& first, Outline& second, int spread) {
  QorDB::Sequence* secondSpread = second.getSpreadOutline(spread);
  QorDB::Sequence* firstSpread = first.getSpreadOutline(spread);
  if (!firstSpread || !secondSpread) return true;
  if (!QorDB::objrec(firstSpread).Intersects(QorDB::objrec(secondSpread))) return true;
  OwnedObject result(TivaneGeo::Intersect(firstSpread, secondSpread, true, false));
  if (!result) return true;
  QorDB::List* group = result->asList();
  if (!group) return true;
  OverlapResolver* resolver = getOverlapResolver();
  // The pieces of the group made before the last trim of either outline:
  // each is cut back to the overlap of the outlines as they are now before
  // it is asked about, and dropped when nothing of it is left there.
  StalePieces stale;
  int asked = 0;
  QorDB::Object* piece = group->getHeader();
  while (piece && asked < kMaxPiecesPerCheck) {
    if (stale.Holds(piece)) {
      piece = stale.CutBack(piece, first, second, spread);
      continue;
    }
    const int action = resolver ? resolver->getAction(piece, first, second) : OverlapResolver::Skip;
    ++asked;
    switch (action) {
      case OverlapResolver::TrimFirst:
        first.trim(piece, mDistance);
        stale.After(piece);
        AddHistoryEntry(mJob);
        break;
      case OverlapResolver::TrimSecond:
        second.trim(piece, mDistance);
        stale.After(piece);
        AddHistoryEntry(mJob);
        break;
      case OverlapResolver::Replace:
        replaceOverlap(piece, spread, kReplaceMinimum);
        AddHistoryEntry(mJob);
        break;
      case OverlapResolver::ReplaceRepeatedly: {
        QorDB::Object* current = piece;
        while (current && asked < kMaxPiecesPerCheck &&
               replaceOverlap(current, spread, kReplaceMinimum) == 1) {
          current = current->getNext();
          ++asked;
        }
        AddHistoryEntry(mJob);
        break;
      }
      case OverlapResolver::Stop:
        return false;
      default:
        break;
    }
    piece = piece->getNext();
  }
  return true;
}

int InteractiveTrimAndBleed::replaceOverlap(QorDB::Object* piece, int distance, int minimum) {
  if (!piece) return 0;
  const int carried = StepRepeat::OverlapDistanceOf(piece);
  const int d = carried >= 0 ? carried : distance;
  if (d <= minimum) return 0;
  const int half = d / 2;
  OwnedObject shrunk(SpreadCopy(piece, TivaneLib::kChoke, half, 0, 0));
  if (!shrunk || !shrunk->asList()) return 0;
  QorDB::List* parent = piece->getParent();
  if (!parent) return 0;
  int count = 0;
  for (QorDB::Object* member = shrunk->asList()->getHeader(); member;) {
    QorDB::Object* next = member->getNext();
    member->extract();
    QorDB::setObjectCreator(member, new OverlapDistance(d - half));
    QorDB::objins(parent, piece, member);
    ++count;
    member = next;
  }
  return count;
}

void InteractiveTrimAndBleed::bleedOutlines(int distance) {
  DeselectAll(mJob);
  for (const Outline& outline : mOutlines) QorDB::select(outline.getOutline(), true);
  BleedSelection(*mJob, distance);
}

void InteractiveTrimAndBleed::execute() {
  if (mDistance < 5) return;
  findOutlines();
  if (mOutlines.empty()) return;
  const int firstSpread = mDistance / 2 - 2;
  const int secondSpread = static_cast<int>(std::trunc(mDistance * 0.95 - 2.0));
  const bool twoPasses = mDistance > 7;
  auto check = [&](std::size_t i, std::size_t j) {
    if (twoPasses && !checkOutlines(mOutlines[i], mOutlines[j], firstSpread)) return false;
    return checkOutlines(mOutlines[i], mOutlines[j], secondSpread);
  };
  // The first outline meets every other in turn: that grows each outline
  // at both distances, when its first pair comes up (a trim at the first
  // distance changes what it is grown to at the second, so not sooner).
  const std::size_t count = mOutlines.size();
  for (std::size_t j = 1; j < count; ++j)
    if (!check(0, j)) return;
  // The later pairs can only overlap where the boxes of their spreads
  // meet: a sweep over those boxes finds them, checked in index order.
  std::vector<QorSys::tn_rectangle<int>> boxes(count);
  std::vector<bool> grown(count, false);
  for (std::size_t i = 1; i < count; ++i) {
    QorDB::Sequence* first = twoPasses ? mOutlines[i].getSpreadOutline(firstSpread) : nullptr;
    QorDB::Sequence* second = mOutlines[i].getSpreadOutline(secondSpread);
    for (QorDB::Sequence* spread : {first, second}) {
      if (!spread) continue;
      if (grown[i])
        Widen(boxes[i], QorDB::objrec(spread));
      else
        boxes[i] = QorDB::objrec(spread);
      grown[i] = true;
    }
  }
  for (const auto& [i, j] : MeetingPairs(boxes, grown))
    if (!check(i, j)) return;
  bleedOutlines(mDistance);
}
