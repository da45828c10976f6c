// Overlap resolvers that decide from remembered decisions: each outline id
// keeps rectangles (in its own frame) marked as places where it bleeds, is
// trimmed or where the overlap is left alone, seeded from the flaps of a
// nested file and grown by every answer that teachAction gives.
#pragma once

#include <steprepeat/steprepeat_export.h>
#include <steprepeat/trim_and_bleed.h>

#include <syslib/geometry.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class jobstr;
class NestedParameters;

class STEPREPEAT_API BasicOverlapResolver : public InteractiveTrimAndBleed::OverlapResolver {
 public:
  enum Decision {
    DecisionNone = 0,
    DecisionBleed = 1,
    DecisionTrim = 2,
    DecisionLeave = 4,
  };
  struct Entry {
    int decision = 0;
    QorSys::tn_rectangle<int> rect;
  };
  // The decision set of one outline id.
  struct STEPREPEAT_API Decisions {
    std::vector<Entry> entries;
    // The OR of the decisions whose rectangles meet `rect` (touching edges
    // count; an inverted rectangle meets nothing).
    int lookup(const QorSys::tn_rectangle<int>& rect) const;
  };

  BasicOverlapResolver(jobstr& job, bool seedFromFlaps);
  BasicOverlapResolver(const BasicOverlapResolver& other);
  BasicOverlapResolver& operator=(const BasicOverlapResolver& other);
  ~BasicOverlapResolver() override;

  Action getAction(QorDB::Object* piece, const InteractiveTrimAndBleed::Outline& first,
                   const InteractiveTrimAndBleed::Outline& second) override;

  void setDecision(QorDB::Object* piece, const InteractiveTrimAndBleed::Outline& outline,
                   Decision decision);
  Decision getDecision(QorDB::Object* piece, const InteractiveTrimAndBleed::Outline& outline);

  // The rule on the looked-up decisions of the first (a) and second (b)
  // outline: an action, or -1 when the rules leave it to teachAction.
  static int RuleAction(int a, int b);
  // The decision set seeded from a nested file's flaps: each flap's
  // rectangle moved to the workspace centre (clamped to the int range),
  // trim flaps DecisionTrim, others DecisionBleed.
  static Decisions SeedFromFlaps(NestedParameters& nested);

 protected:
  virtual std::pair<Action, bool> teachAction(QorDB::Object* piece,
                                              const InteractiveTrimAndBleed::Outline& first,
                                              const InteractiveTrimAndBleed::Outline& second);
  jobstr* job() const { return mJob; }

 private:
  Decisions& getDecisions(const InteractiveTrimAndBleed::Outline& outline);
  QorSys::tn_rectangle<int> PieceRect(QorDB::Object* piece,
                                      const InteractiveTrimAndBleed::Outline& outline) const;

  jobstr* mJob;
  bool mSeedFromFlaps;
  std::map<int, std::unique_ptr<Decisions>> mDecisions;
};

class STEPREPEAT_API AutomaticOverlapResolver : public BasicOverlapResolver {
 public:
  explicit AutomaticOverlapResolver(jobstr& job);
  AutomaticOverlapResolver(const AutomaticOverlapResolver&) = default;
  AutomaticOverlapResolver& operator=(const AutomaticOverlapResolver&) = default;
  ~AutomaticOverlapResolver() override;
  // True once an undecided piece met a bleed decision of either outline.
  bool hasConflict() const { return mConflict; }

 protected:
  std::pair<Action, bool> teachAction(QorDB::Object* piece,
                                      const InteractiveTrimAndBleed::Outline& first,
                                      const InteractiveTrimAndBleed::Outline& second) override;

 private:
  bool mConflict = false;
};
