// Which separations the artwork of a job puts ink into.
//
// A usage vector has 64 entries indexed by separation slot. While collecting,
// an entry is 0 (nothing found), has bit 0 set (a paint's colour puts a
// painted value into the separation) or holds a placed picture's own code for
// the separation with bit 2 added. An entry whose value without bit 2 is 1
// counts as used and is not marked again.
//
// The usage code stored per slot by `updateSeparationUsage`: 0 not used (or a
// free slot), 1 used by the artwork, 2 used only inside opacity masks or only
// through a placed picture whose code has no bit 0; 4 is added when a placed
// picture contributed to the slot.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/kernel_export.h>

#include <cstdint>
#include <map>
#include <vector>

class jobstr;

// The enabled separations of a job in display order and the table's count,
// taken once for a walk instead of once per colour.
struct KERNEL_API SeparationSlots {
  void Load(const jobstr* job);
  int total = 0;  // the table's count (sepfrejob)
  int size = 0;   // entries of `slots`
  int8_t slots[64] = {};
};

// Collects the separations that the visited objects put ink into. Hidden
// objects are skipped through the flags given to the object visitor; layers,
// open paths and registration or cut marks by the rules of the visits.
class KERNEL_API VisitorSearchUsedSeparations : public TNObjectVisitor {
 public:
  // `usage` must hold 64 entries, cleared by the caller. An object is visited
  // when its properties masked with `flagsToCheck` equal `flagsWanted`.
  VisitorSearchUsedSeparations(jobstr* job, std::vector<int>& usage, bool markZero,
                               bool printingOnly, int flagsToCheck, int flagsWanted,
                               bool visitMasks);
  ~VisitorSearchUsedSeparations() override;
  VisitorSearchUsedSeparations(const VisitorSearchUsedSeparations&) = delete;
  VisitorSearchUsedSeparations& operator=(const VisitorSearchUsedSeparations&) = delete;

  bool VisitObject(QorDB::Object* object) override;
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitGroup(QorDB::Sequence* group) override;
  bool VisitLayer(QorDB::Layer* layer) override;
  bool VisitPath(QorDB::Path* path) override;
  bool VisitText(QorDB::Text* text) override;

  void SetSkipRegistration(bool skip) { mSkipRegistration = skip; }
  void SetSkipAllZero(bool skip) { mSkipAllZero = skip; }
  int GetFoundCount() const { return mFoundCount; }
  // False once every separation was found: no further opacity mask is
  // entered.
  bool IsActive() const { return mActive; }
  // Whether a visited object's paint carries an opacity mask (entered or
  // not).
  bool SawOpacityMask() const { return mSawOpacityMask; }

 protected:
  jobstr* GetJob() const { return mJob; }
  // Tests a paint into the usage; true when every separation is found.
  bool TestPaint(uint16_t paint);
  // Visits the objects of the opacity mask of the object's paint, with every
  // separation of the job enabled meanwhile.
  void VisitSoftMask(QorDB::Object* object);

 private:
  // Tests a paint, visiting a pattern paint's objects instead.
  void TestObjectPaint(uint16_t paint);
  void NoteOpacityMask(const QorDB::Object* object);

  // Bounds the nesting of patterns and opacity masks inside each other.
  static constexpr int kMaxNestingDepth = 16;

  jobstr* mJob;
  SeparationSlots mSlots;
  bool mActive = true;
  bool mSawOpacityMask = false;
  int mMaskDepth = 0;
  int mPatternDepth = 0;
  bool mMarkZero;
  bool mPrintingOnly;
  bool mVisitMasks;
  bool mSkipRegistration = true;
  bool mSkipAllZero = false;
  int mFoundCount = 0;
  std::vector<int>& mUsage;
};

// Collects the used separations per screen: screen number (0xFFFE for
// paints without screen) -> 64-entry usage vector. Outside opacity masks an
// entry is marked as `VisitorSearchUsedSeparations` marks it; a separation
// that only the objects of opacity masks mark gets 2. Each screen's vector
// counts its own found separations, so that a screen whose vector is
// complete does not stop the marking of another.
class KERNEL_API CalculateUsedSeparationsPerScreening : public SoftmaskVisitor {
 public:
  // An object is visited when its properties masked with `flagsToCheck`
  // equal `flagsWanted`. The map holds a cleared vector for every screen of
  // the job and for 0xFFFE.
  CalculateUsedSeparationsPerScreening(jobstr* job, int flagsToCheck, int flagsWanted);
  ~CalculateUsedSeparationsPerScreening() override;
  CalculateUsedSeparationsPerScreening(const CalculateUsedSeparationsPerScreening&) = delete;
  CalculateUsedSeparationsPerScreening& operator=(const CalculateUsedSeparationsPerScreening&) =
      delete;

  bool VisitGroup(QorDB::Sequence* group) override;
  bool VisitText(QorDB::Text* text) override;
  void ObjectOperations(QorDB::Object* object) override;

  // A value of 0 % counts as ink.
  void SetMarkZeroAsUsed(bool mark) {
    mMarkZeroAsUsed = mark;
    ++mChanges;
  }
  // The same walk also fills a second map in which a value of 0 % counts
  // as ink, as a visitor with SetMarkZeroAsUsed(true) would fill its own:
  // both answers for the price of one walk.
  void SetAlsoMarkZeroAsUsed(bool also);
  // The map, by value; the visitor's map is left empty.
  std::map<int, std::vector<int>> GetUsedSeparationsPerScreening();
  // The second map (SetAlsoMarkZeroAsUsed), by value; left empty.
  std::map<int, std::vector<int>> GetUsedSeparationsPerScreeningWithZeros();

 private:
  void AggregatePaint(uint16_t paint);
  // Tests the paint into one screen's vector; true when it was applied in
  // full (the search did not stop early).
  bool AggregateInto(uint16_t paint, bool markZero, std::vector<int>& entry, int& found);

  std::map<int, std::vector<int>> mUsed;
  std::map<int, std::vector<int>> mUsedWithZeros;
  bool mAlsoWithZeros = false;
  std::map<int, int> mFoundCountsWithZeros;
  bool mSkipRegistration = true;
  bool mSkipAllZero = false;
  bool mMarkZeroAsUsed = false;
  std::map<int, int> mFoundCounts;
  SeparationSlots mSlots;
  // The changes of the usage vectors so far, and by paint the count plus
  // one when the paint was last applied in full outside opacity masks.
  uint64_t mChanges = 0;
  std::vector<uint64_t> mAppliedAt;
};

// Recomputes and stores the usage code of every separation slot of the job,
// then brings the separation and screening parameters up to date.
KERNEL_API void updateSeparationUsage(jobstr* job);
// Clears the job's entries of `usage` (64 entries) and collects the
// separations used by the job's artwork into it.
KERNEL_API void sepsearch(jobstr* job, std::vector<int>& usage, int printingOnly, bool markZero,
                          bool visitMasks);
// The number of separations the artwork uses (opacity masks included); -1
// for a null job. `usage` (64 entries) receives the marks.
KERNEL_API int sepused(jobstr* job, std::vector<int>& usage);
// The slot of the k-th used separation in display order (from 0), -1 when
// there are fewer.
KERNEL_API int sepnex(const jobstr* job, const std::vector<int>& usage, int k);

namespace TivaneLib {
// Whether the objects of an opacity mask put ink into a separation that is
// not a process one; false for 10000 (no mask).
KERNEL_API bool SoftmaskContainsSpotColor(jobstr* job, unsigned short mask);
}  // namespace TivaneLib
