// Object walkers that look at the paints of a job's objects and, for some,
// change them. Each is built with the job and the object database's four
// selection masks, run with `QorDB::AcceptVisitor` (as a rule over the job's
// spatial tree) and then asked for its result.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/kernel_export.h>
#include <kernel/paint/paint_table.h>
#include <objectdb/objectdb_fwd.h>
#include <objectdb/visitor.h>

#include <cstdint>
#include <set>
#include <vector>

class jobstr;

// Hides (0x20000) the objects whose paint paints nothing, disabled
// separations included, until `RestoreHiddenObjects`.
class KERNEL_API HideInvisibleObjectsVisitor : public QorDB::ObjectVisitor {
 public:
  HideInvisibleObjectsVisitor(jobstr* job, int objMask, int objWanted, int groupMask,
                              int groupWanted);
  HideInvisibleObjectsVisitor(const HideInvisibleObjectsVisitor&) = default;
  ~HideInvisibleObjectsVisitor() override;
  bool VisitObject(QorDB::Object* object) override;
  void RestoreHiddenObjects();

 private:
  jobstr* mJob;
  std::vector<QorDB::Object*> mHidden;
  // Per paint number, once asked: 1 when the paint is wholly transparent,
  // 0 when not (the walk changes no paint).
  std::vector<int8_t> mTransparent;
};

// Finds the first object with a transparent paint; transparent groups are
// not entered.
class KERNEL_API FindPDFTransparenciesVisitor : public QorDB::ObjectVisitor {
 public:
  FindPDFTransparenciesVisitor(jobstr* job, int objMask, int objWanted, int groupMask,
                               int groupWanted);
  FindPDFTransparenciesVisitor(const FindPDFTransparenciesVisitor&) = default;
  ~FindPDFTransparenciesVisitor() override;
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitGroup(QorDB::Sequence* group) override;
  bool VisitPath(QorDB::Path* path) override;
  bool VisitText(QorDB::Text* text) override;
  bool FoundTransparencies() const { return mFound; }

 private:
  bool Test(int paint);
  jobstr* mJob;
  bool mGoOn = true;
  bool mFound = false;
};

// The filter of the used-paint walkers that takes every kind.
inline constexpr int kAnyPaintKind = 19;

class KERNEL_API GetUsedPaintsSoftMaskVisitor : public SoftmaskObjectsVisitor {
 public:
  GetUsedPaintsSoftMaskVisitor(jobstr* job, int objMask, int objWanted, paiflag filter);
  GetUsedPaintsSoftMaskVisitor(const GetUsedPaintsSoftMaskVisitor&) = default;
  ~GetUsedPaintsSoftMaskVisitor() override;
  void ObjectOperations(QorDB::Object* object) override;
  const std::set<int>& GetUsedPaintsSet() const { return mUsed; }

 private:
  paiflag mFilter;
  std::set<int> mUsed;
};

class KERNEL_API GetUsedPaintsVisitor : public SoftmaskVisitor {
 public:
  GetUsedPaintsVisitor(jobstr* job, int objMask, int objWanted,
                       GetUsedPaintsSoftMaskVisitor* child, int groupMask, int groupWanted,
                       paiflag filter);
  GetUsedPaintsVisitor(const GetUsedPaintsVisitor&) = default;
  ~GetUsedPaintsVisitor() override;
  void ObjectOperations(QorDB::Object* object) override;
  const std::set<int>& GetUsedPaintsSet() const { return mUsed; }

 private:
  paiflag mFilter;
  std::set<int> mUsed;
};

// Removes soft masks that hold only white, opaque objects from the paints
// that use them; counts the objects changed.
class KERNEL_API RemoveWhiteSoftmasksVisitor : public QorDB::ObjectVisitor {
 public:
  explicit RemoveWhiteSoftmasksVisitor(jobstr* job);
  RemoveWhiteSoftmasksVisitor(const RemoveWhiteSoftmasksVisitor&) = default;
  ~RemoveWhiteSoftmasksVisitor() override;
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitGroup(QorDB::Sequence* group) override;
  bool VisitPath(QorDB::Path* path) override;
  int GetCount() const { return mCount; }

 private:
  virtual void ObjectOperations(QorDB::Object* object);
  jobstr* mJob;
  int mCount = 0;
};

namespace TivaneLib {

// Compensates placed layered images with a transparent background that older
// writers drew without it: a screen-blended duplicate painted with the
// transparent-background channel goes on top of each such image. Files of
// 12.0 build 187 are only reported (`HasPSDWithTransparentBackground`).
class KERNEL_API FixPSDwithTransparentBackgroundVisitor : public QorDB::ObjectVisitor {
 public:
  FixPSDwithTransparentBackgroundVisitor(jobstr* job, int objMask, int objWanted);
  FixPSDwithTransparentBackgroundVisitor(const FixPSDwithTransparentBackgroundVisitor&) = default;
  ~FixPSDwithTransparentBackgroundVisitor() override;
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitPath(QorDB::Path* path) override;
  bool HasPSDWithTransparentBackground() const { return mFound; }

 private:
  void SetProcessingSoftmask(bool on) { mProcessingSoftmask = on; }
  bool AddCompensationObject(QorDB::Object* object);
  jobstr* mJob;
  bool mProcessingSoftmask = false;
  bool mFound = false;
};

// Whether a barcode group mixes paint-0 (or 10000) objects with others.
class KERNEL_API BarcodePaintInspector : public TNObjectVisitor {
 public:
  BarcodePaintInspector();
  BarcodePaintInspector(const BarcodePaintInspector&) = default;
  ~BarcodePaintInspector() override;
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitPath(QorDB::Path* path) override;
  bool BarcodeIsFixable() const { return mPlain && mOther; }

 private:
  void Inspect(const QorDB::Object* object);
  bool mPlain = false;
  bool mOther = false;
};

// Gives the objects of paint 0 the fixed twin, paint 6.
class KERNEL_API BarcodePaintFixer : public TNObjectVisitor {
 public:
  BarcodePaintFixer();
  BarcodePaintFixer(const BarcodePaintFixer&) = default;
  ~BarcodePaintFixer() override;
  bool VisitObject(QorDB::Object* object) override;
};

// Whether technical separations are painted, knocking out others, or under
// non-separable blend modes. Bit 0 painted, bit 1 with a knock-out, bit 2
// under a non-separable blend mode.
class KERNEL_API CheckTechnicalSeparations : public TNObjectVisitor {
 public:
  CheckTechnicalSeparations(jobstr* job, int objMask, int objWanted, int groupMask,
                            int groupWanted);
  CheckTechnicalSeparations(const CheckTechnicalSeparations&) = default;
  ~CheckTechnicalSeparations() override;
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitPath(QorDB::Path* path) override;
  bool KnockoutFound() const { return (mResult & 2) != 0; }
  bool NonSeparableBlendModeFound() const { return (mResult & 4) != 0; }
  int ResultCode() const { return mResult; }

 private:
  void Check(QorDB::Object* object);
  int CheckPaint(uint16_t paint);
  int CheckColor(uint16_t color) const;
  int CheckNonSeparableBlendMode(const QorDB::Object* object) const;
  jobstr* mJob;
  int mResult = 0;
};

}  // namespace TivaneLib
