// Walkers over a job's artwork that deal with the screens objects paint
// with: which screens are used on which separations, removing a screen from
// every object, whether a screen is used, renumbering the objects' screens
// after a screen was deleted and flagging the objects that use a screen.
#pragma once

#include <kernel/job/softmask_visitors.h>
#include <kernel/kernel_export.h>

#include <objectdb/visitor.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

class jobstr;
struct pattyp;

namespace TivaneLib {

// A screen in use on a separation: angle, ruling, dot-shape mnemonic and
// screen number.
using UsedScreening = std::tuple<double, double, std::string, uint16_t>;
// The used screens by separation slot.
using UsedScreeningList = std::multimap<int, UsedScreening>;

// Collects which screens the objects use on which separations. Objects
// without screen are collected under 0xFFFE.
class KERNEL_API GetUsedScreeningsVisitor : public SoftmaskVisitor {
 public:
  explicit GetUsedScreeningsVisitor(jobstr* job);
  GetUsedScreeningsVisitor(const GetUsedScreeningsVisitor& other) = default;
  GetUsedScreeningsVisitor& operator=(const GetUsedScreeningsVisitor&) = delete;
  ~GetUsedScreeningsVisitor() override;

  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitGroup(QorDB::Sequence* group) override;
  bool VisitPath(QorDB::Path* path) override;
  bool VisitText(QorDB::Text* text) override;
  void VisitSoftMask(QorDB::Object* owner, const pattyp& mask) override;
  void ObjectOperations(QorDB::Object* object) override;

  // Collects the separations painted at 0 % of every object, not only of
  // masking paints, into the masking table.
  void SetMarkZeroAsUsed(bool mark) { mMarkZeroAsUsed = mark; }
  // Descends into groups and opacity masks.
  void SetVisitSoftmasks(bool visit) { mVisitSoftmasks = visit; }
  // Collects the separations of the object's paint under its screen.
  void CheckPaint(QorDB::Object* object);

  // Separation slot -> (angle, ruling, mnemonic, screen), screens in
  // ascending order; a screen that repeats an earlier one (ruling,
  // mnemonic and angle) on a separation is left out there.
  UsedScreeningList GetUsedScreenings();
  // The same for the masking objects, without the slots the same screen
  // already paints without masking.
  UsedScreeningList GetUsedScreeningsOfMaskingObjects();
  // Replaces the content of `screens` with the used screen numbers in
  // ascending order.
  void GetSimpleListOfUsedScreens(std::vector<uint16_t>& screens) const;
  // An object places a file that brings its own job ticket or a normalised
  // PDF: its inks are not the job's to list.
  bool NoInksToAdd() const { return mNoInks; }
  bool ForceToDefaultIfUndefined() const { return !mNoInks; }

  using SeparationFlags = std::map<uint16_t, std::vector<int>>;
  const SeparationFlags& GetUsedSeparations() const { return mUsedSeparations; }
  const SeparationFlags& GetMaskingSeparations() const { return mMaskingSeparations; }

 private:
  void CheckPaintOf(QorDB::Object* object, uint16_t paint);
  bool PaintedByItsPaintAlone(QorDB::Object* object) const;
  void RemoveDuplicates(SeparationFlags& flags) const;
  UsedScreeningList ListOf(SeparationFlags& flags, bool includeDisabled, bool masking);

  SeparationFlags mUsedSeparations;
  SeparationFlags mMaskingSeparations;
  // The changes of the two tables so far, and by paint the count when the
  // separations of an object painted by the paint alone were last entered:
  // while the tables did not change since, the paint adds nothing to them.
  uint64_t mTableChanges = 0;
  std::unordered_map<uint16_t, uint64_t> mPaintEnteredAt;
  bool mNoInks = false;
  bool mMarkZeroAsUsed = false;
  bool mVisitSoftmasks = false;
};

// Takes the screen off the paint of every compound and path.
class KERNEL_API VisitorRemoveScreening : public QorDB::ObjectVisitor {
 public:
  explicit VisitorRemoveScreening(jobstr* job);
  ~VisitorRemoveScreening() override;
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitPath(QorDB::Path* path) override;

 private:
  jobstr* mJob;
};

// Finds whether objects paint with a screen; remembers the last other screen
// met.
class KERNEL_API VisitorSearchScreen : public QorDB::ObjectVisitor {
 public:
  VisitorSearchScreen(jobstr* job, int screen, int objMask, int objWanted, int groupMask,
                      int groupWanted);
  ~VisitorSearchScreen() override;
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitPath(QorDB::Path* path) override;
  bool VisitText(QorDB::Text* text) override;
  // The test of one object.
  void ProcessObject(QorDB::Object* object);
  bool ScreenIsUsed() const { return mFound; }
  // The last screen met other than the searched one, -1 when none.
  int ScreenInUse() const { return mOtherScreen; }

 private:
  void TestPaint(int paint);

  jobstr* mJob;
  int mScreen;
  bool mFound = false;
  int mOtherScreen = -1;
  // The paint tested last: testing it again at once changes nothing.
  int mLastPaint = -1;
};

// Renumbers the screens of the objects after screen `deletedScreen` was
// deleted: its objects lose their screen, the later screens move down one.
class KERNEL_API ResetScreenVisitor : public SoftmaskVisitor {
 public:
  ResetScreenVisitor(jobstr* job, int deletedScreen);
  ~ResetScreenVisitor() override;
  bool VisitList(QorDB::List* list) override;
  bool VisitText(QorDB::Text* text) override;
  void VisitSoftMask(QorDB::Object* owner, const pattyp& mask) override;
  void ObjectOperations(QorDB::Object* object) override;

 private:
  uint16_t Adjusted(uint16_t paint) const;

  int mDeletedScreen;
  bool mVisitMasks = true;
};

// Flags the objects whose paint has the screen.
class KERNEL_API MarkObjectsWithScreenVisitor : public SoftmaskVisitor {
 public:
  MarkObjectsWithScreenVisitor(jobstr* job, int screen, int flag, int objMask, int objWanted,
                               int groupMask, int groupWanted);
  ~MarkObjectsWithScreenVisitor() override;
  bool VisitList(QorDB::List* list) override;
  bool VisitText(QorDB::Text* text) override;
  void ObjectOperations(QorDB::Object* object) override;
  bool ObjectsMarked() const { return mMarked; }

 private:
  void Mark(QorDB::Object* object);

  int mScreen;
  int mFlag;
  bool mMarked = false;
};

// The dot-shape mnemonic of a screen (empty for 0xFFFE).
KERNEL_API std::string ScreenDotShapeMnemonic(const jobstr* job, uint16_t screen);

}  // namespace TivaneLib
