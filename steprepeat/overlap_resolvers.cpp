/*
 * Decides what happens where two outlines of a step and repeat overlap on a piece. Each outline ID
 * has a list of rectangles with decision bits, which getDecisions makes on first use and, when
 * flap seeding is on, fills from the flaps of the nested file. getAction combines the bits that
 * the piece meets in both outlines and lets RuleAction settle the case. If no rule fits,
 * teachAction answers, and an answer to be remembered is stored for both outlines, so later pieces
 * meeting the same area take it into account.
 */
#include <steprepeat/overlap_resolvers.h>

#include <kernel/creator/nested_parameters.h>
#include <kernel/picture/picture_queries.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// The sum is formed in 64 bits and then clamped, so a flap near the int limits stays at the limit
// instead of overflowing.
int MovedToCentre(int32_t value) {
  return static_cast<int>(
      std::clamp<int64_t>(int64_t{value} + StepRepeat::kWorkspaceCentre, INT32_MIN, INT32_MAX));
}

bool Meets(const QorSys::tn_rectangle<int>& entry, const QorSys::tn_rectangle<int>& piece) {
  // An inverted rectangle covers nothing.
  if (entry.top > entry.bottom || entry.left > entry.right) return false;
  if (piece.top > piece.bottom || piece.left > piece.right) return false;
  // Edges count as part of a rectangle: one from 0 to 10 meets another from 10 to 20.
  return entry.top <= piece.bottom && entry.bottom >= piece.top && entry.left <= piece.right &&
         entry.right >= piece.left;
}

}  // namespace

// ORs the bits of all entries that meet the rectangle, so the result can be a combination that no
// single entry holds; 0 means nothing was decided there.
int BasicOverlapResolver::Decisions::lookup(const QorSys::tn_rectangle<int>& rect) const {
  int result = 0;
  for (const Entry& entry : entries)
    if (Meets(entry.rect, rect)) result |= entry.decision;
  return result;
}

BasicOverlapResolver::BasicOverlapResolver(jobstr& job, bool seedFromFlaps)
    : mJob(&job), mSeedFromFlaps(seedFromFlaps) {}

// Copies every decision set, so that decisions added to one resolver later do not show up in the
// other.
BasicOverlapResolver::BasicOverlapResolver(const BasicOverlapResolver& other)
    : OverlapResolver(other), mJob(other.mJob), mSeedFromFlaps(other.mSeedFromFlaps) {
  for (const auto& [id, set] : other.mDecisions)
    mDecisions.emplace(id, std::make_unique<Decisions>(*set));
}

BasicOverlapResolver& BasicOverlapResolver::operator=(const BasicOverlapResolver& other) {
  if (this != &other) {
    // Copy first, then swap: if an allocation throws, this object still has its old decisions;
    // otherwise they go with the local copy.
    BasicOverlapResolver copy(other);
    mJob = copy.mJob;
    mSeedFromFlaps = copy.mSeedFromFlaps;
    mDecisions.swap(copy.mDecisions);
  }
  return *this;
}

BasicOverlapResolver::~BasicOverlapResolver() = default;

BasicOverlapResolver::Decisions BasicOverlapResolver::SeedFromFlaps(NestedParameters& nested) {
  Decisions set;
  const int count = nested.getFlapCount();
  for (int i = 0; i < count; ++i) {
    const NestedParameters::Flap flap = nested.getFlap(i);
    Entry entry;
    // All four edges get the workspace centre offset, as lookup compares them with the rectangles
    // that PieceRect returns. The order is top, left, bottom, right.
    entry.rect = {MovedToCentre(flap.rect.top), MovedToCentre(flap.rect.left),
                  MovedToCentre(flap.rect.bottom), MovedToCentre(flap.rect.right)};
    // Flaps of any type other than kTrimFlap count as bleed.
    entry.decision = flap.type == NestedParameters::kTrimFlap ? DecisionTrim : DecisionBleed;
    set.entries.push_back(entry);
  }
  return set;
}

BasicOverlapResolver::Decisions& BasicOverlapResolver::getDecisions(
    const InteractiveTrimAndBleed::Outline& outline) {
  auto found = mDecisions.find(outline.getOutlineID());
  if (found != mDecisions.end()) return *found->second;
  auto set = std::make_unique<Decisions>();
  if (mSeedFromFlaps) {
    if (const NestedParameters* nested = picGetNestedParameters(mJob, outline.getPicture())) {
      // The flaps of a file are derived on first use: seed from a copy.
      NestedParameters copy = *nested;
      *set = SeedFromFlaps(copy);
    }
  }
  // The set is stored even when no nested parameters were found, so seeding is tried once per
  // outline ID. The sets live on the heap, so a returned reference outlasts later additions to the
  // map.
  return *mDecisions.emplace(outline.getOutlineID(), std::move(set)).first->second;
}

QorSys::tn_rectangle<int> BasicOverlapResolver::PieceRect(
    QorDB::Object* piece, const InteractiveTrimAndBleed::Outline& outline) const {
  return StepRepeat::RectangleInFrame(mJob, piece, outline.getOutline());
}

void BasicOverlapResolver::setDecision(QorDB::Object* piece,
                                       const InteractiveTrimAndBleed::Outline& outline,
                                       Decision decision) {
  // Entries are added, not replaced: an earlier decision on the same area stays and is ORed with
  // this one in lookup.
  Entry entry;
  entry.decision = decision;
  entry.rect = PieceRect(piece, outline);
  getDecisions(outline).entries.push_back(entry);
}

BasicOverlapResolver::Decision BasicOverlapResolver::getDecision(
    QorDB::Object* piece, const InteractiveTrimAndBleed::Outline& outline) {
  return static_cast<Decision>(getDecisions(outline).lookup(PieceRect(piece, outline)));
}

// Turns the two bit sets into an action, or -1 if no rule fits. The order of the tests matters,
// since the contradictions must be caught before the plain cases. With a = 5 and b = 2 the result
// is Replace; a = 2 and b = 0 gives TrimFirst; a = 0 and b = 0 gives -1.
int BasicOverlapResolver::RuleAction(int a, int b) {
  const bool aBleedTrim = (a & 3) == 3, bBleedTrim = (b & 3) == 3;
  const bool aBleedLeave = (a & 5) == 5, bBleedLeave = (b & 5) == 5;
  if ((aBleedTrim && b != DecisionTrim) || (aBleedLeave && (b == 2 || b == 6)) ||
      (bBleedTrim && a != DecisionTrim) || (bBleedLeave && (a == 2 || a == 6)))
    return Replace;
  // Both sides are decided and neither bleeds, so there is nothing to extend over the other; this
  // holds for two trims as well.
  if (a != 0 && b != 0 && !(a & DecisionBleed) && !(b & DecisionBleed)) return Skip;
  if ((a == 2 && (b == 0 || (b & DecisionBleed))) || (a == 6 && !(b & DecisionTrim) && b != 4))
    return TrimFirst;
  // The mirror of the test above with a and b exchanged; keep the two in step.
  if ((b == 2 && (a == 0 || (a & DecisionBleed))) || (b == 6 && !(a & DecisionTrim) && a != 4))
    return TrimSecond;
  return -1;
}

InteractiveTrimAndBleed::OverlapResolver::Action BasicOverlapResolver::getAction(
    QorDB::Object* piece, const InteractiveTrimAndBleed::Outline& first,
    const InteractiveTrimAndBleed::Outline& second) {
  const int a = getDecision(piece, first);
  const int b = getDecision(piece, second);
  const int ruled = RuleAction(a, b);
  if (ruled >= 0) return static_cast<Action>(ruled);
  const auto [action, remember] = teachAction(piece, first, second);
  if (remember) {
    // The decisions are stored as a pair, one for each outline, so that RuleAction can find them
    // for the next piece in this area. Other actions leave nothing behind.
    switch (action) {
      case TrimFirst:
        setDecision(piece, first, DecisionTrim);
        setDecision(piece, second, DecisionBleed);
        break;
      case TrimSecond:
        setDecision(piece, first, DecisionBleed);
        setDecision(piece, second, DecisionTrim);
        break;
      case Skip:
        setDecision(piece, first, DecisionLeave);
        setDecision(piece, second, DecisionLeave);
        break;
      default:
        break;
    }
  }
  return action;
}

// The fallback is to skip without remembering, so the question comes up again for the next piece.
std::pair<InteractiveTrimAndBleed::OverlapResolver::Action, bool> BasicOverlapResolver::teachAction(
    QorDB::Object*, const InteractiveTrimAndBleed::Outline&,
    const InteractiveTrimAndBleed::Outline&) {
  return {Skip, false};
}

AutomaticOverlapResolver::AutomaticOverlapResolver(jobstr& job) : BasicOverlapResolver(job, true) {}

AutomaticOverlapResolver::~AutomaticOverlapResolver() = default;

std::pair<InteractiveTrimAndBleed::OverlapResolver::Action, bool>
AutomaticOverlapResolver::teachAction(QorDB::Object* piece,
                                      const InteractiveTrimAndBleed::Outline& first,
                                      const InteractiveTrimAndBleed::Outline& second) {
  // getAction comes here only after RuleAction found no rule, so a bleed bit on either side marks
  // an unsettled overlap, for example bleed against an undecided outline. The flag is only raised
  // here; the action remains the Skip of the base class.
  if ((getDecision(piece, first) & DecisionBleed) || (getDecision(piece, second) & DecisionBleed))
    mConflict = true;
  return BasicOverlapResolver::teachAction(piece, first, second);
}
