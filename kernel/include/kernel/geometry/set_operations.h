// Path geometry of the kernel: boolean operations on job path objects, the
// comparison of two paths, clipping a list of objects, re-evaluating a path
// under a winding rule, the contour engine that writes mapper output back as
// job paths, and the stroker.
//
// Job points (v, h) go to the planar mapper as x = h, y = -v and come back
// as v = -y, h = x; nothing is scaled.
#pragma once

#include <adtlib/contour_engine.h>
#include <curvefit/curve_approx.h>
#include <geomaplib/geo_mapper.h>
#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>
#include <offsetlib/offset.h>
#include <syslib/geometry.h>
#include <syslib/uni16.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

class jobstr;

namespace QorSys {
class Progress;
}

namespace TivaneGeo {

enum CompareResult : int {
  kCompareUndetermined = -1,
  kCompareDisjoint = 0,
  kCompareOverlapping = 1,
  kCompareFirstContainsSecond = 2,
  kCompareSecondContainsFirst = 3,
};

// 0 fills non-zero; any other value even-odd.
enum WindingRule : int {
  kWindingNonZero = 0,
  kWindingEvenOdd = 1,
};

// Winding codes given to the mapper.
inline constexpr int kMapperEvenOdd = GeoMapper::kWindingEvenOdd;  // every job object
inline constexpr int kMapperNonZero = GeoMapper::kWindingNonZero;

// Property bits this module tests and sets.
inline constexpr uint32_t kOutputMark = 0x10000000;
inline constexpr uint32_t kOpenPathBit = 0x100000;

// Converts a job point to the mapper and back.
inline ADT::TPoint ToMapper(int c1, int c2) {
  return {static_cast<double>(c2), -static_cast<double>(c1)};
}
KERNEL_API void FromMapper(const ADT::TPoint& p, int& c1, int& c2);

// ---- Fill selectors ----

// Picks regions by the attributes of the operation's input vector.
template <int N>
class SetopFillSelector : public GeoMapper::TFillSelector {
 public:
  explicit SetopFillSelector(const std::vector<const GeoMapper::TNumericalAttribute*>* attributes)
      : mAttributes(attributes) {}
  bool SelectsAnyCoverage() const override { return N == 0; }
  const GeoMapper::TElementAttribute* SelectsAlone() const override {
    if constexpr (N == 3 || N == 4) {
      if (mAttributes && !mAttributes->empty())
        return N == 3 ? mAttributes->back() : mAttributes->front();
    }
    return nullptr;
  }
  bool SelectFill(const GeoMapper::TFill& fill) const override {
    const std::size_t covered = fill.AttributeCount();
    const std::size_t total = mAttributes ? mAttributes->size() : 0;
    if constexpr (N == 0) {
      return covered > 0;
    } else if constexpr (N == 1) {
      return covered > 0 && covered == total;
    } else if constexpr (N == 2) {
      return covered > 0 && covered < total;
    } else if constexpr (N == 3) {
      return covered == 1 && total > 0 && fill.AttributeAtIndex(0) == mAttributes->back();
    } else {
      static_assert(N == 4, "SetopFillSelector is defined for 0 to 4");
      return covered == 1 && total > 0 && fill.AttributeAtIndex(0) == mAttributes->front();
    }
  }

 private:
  const std::vector<const GeoMapper::TNumericalAttribute*>* mAttributes;
};

// At least one attribute covers the region.
class KERNEL_API TNonEmptyFillSelector : public GeoMapper::TFillSelector {
 public:
  bool SelectFill(const GeoMapper::TFill& fill) const override;
  bool SelectsAnyCoverage() const override { return true; }
};

// More than one attribute covers the region.
class KERNEL_API TMyIntersectionFillSelector : public GeoMapper::TFillSelector {
 public:
  bool SelectFill(const GeoMapper::TFill& fill) const override;
};

// ---- Contour engine ----

// Writes mapper contours as job paths into a result compound (or group).
class KERNEL_API ContourEngine : public ADT::TIntPointContourEngine,
                                 public ADT::TVectorContourEngine {
 public:
  ContourEngine();
  ContourEngine(const ContourEngine& other);
  ContourEngine& operator=(const ContourEngine& other);
  // The result is not freed: GetResult hands it to the caller. A path still
  // under construction is freed.
  ~ContourEngine() override;

  void OpenEnd() override;
  void Close() override;

  void MarkOutput() { mMark = true; }
  void UnmarkOutput() { mMark = false; }
  // Replaces the (still empty) result compound by a new empty group.
  void ResultIsGroup();
  QorDB::Sequence* GetResult() const { return mResult; }

 protected:
  void MoveToIntPoint(const ADT::TIntPoint& p) override;
  void LineToIntPoint(const ADT::TIntPoint& p) override;
  void CurveToIntPoint(const ADT::TIntPoint& c1, const ADT::TIntPoint& c2,
                       const ADT::TIntPoint& p) override;

 private:
  void Finish(bool closed);
  QorDB::Sequence* mResult;
  QorDB::Path* mPath = nullptr;
  bool mMark = false;
};

// ---- Progress ----

class KERNEL_API Progress : public GeoMapper::TProgressInterface {
 public:
  class KERNEL_API Cancelled : public std::exception {
   public:
    const char* what() const noexcept override;
  };

  explicit Progress(const QorSys::Uni16String& text);
  Progress(const Progress& other);
  Progress& operator=(const Progress& other);
  ~Progress() override;

  void Init(int totalTicks) override;
  void Tick() override;
  void IncrementTotalTicks() override;
  void End() override;

  double GetTotalTicks() const { return mTotal; }

 private:
  std::shared_ptr<QorSys::Progress> mProgress;
  QorSys::Uni16String mText;
  double mTotal = 0.0;
};

// ---- Object conversion ----

KERNEL_API void TivaneObjectToGeomapperObject(const QorDB::Object* object,
                                              GeoMapper::Input::TPath& path,
                                              CurveApprox::TData* data,
                                              GeoMapper::Input::TPath::TWindingRule rule);
KERNEL_API void TivaneObjectToGeomapperObject(const QorDB::Object* object,
                                              ADT::TContourEngine& engine, bool closeSinglePoints);

// Adds the flattened outline of one path as a closed contour (no curve
// data), without ending the mapper path.
KERNEL_API void AddPathPoints(const QorDB::Object* path, ADT::TContourEngine& engine);

KERNEL_API void AddRegionsToObject(const GeoMapper::TGraph::TRegion* const* regions, unsigned count,
                                   QorDB::Object** target);
KERNEL_API QorDB::Object* CreateObjectFromEnvelope(const GeoMapper::TGraph::TEnvelope& envelope,
                                                   int offset2, int offset1);
KERNEL_API QorSys::tn_rectangle<int> GetBBoxForRegion(const GeoMapper::TGraph::TRegion& region);

// ---- Set operations ----

KERNEL_API QorDB::Sequence* Unite(QorDB::Object* a, QorDB::Object* b, bool removeEmpty);
KERNEL_API QorDB::Sequence* Unite(const std::vector<QorDB::Object*>& objects, bool removeEmpty,
                                  double progressShare);
KERNEL_API QorDB::Sequence* Exclude(QorDB::Object* a, QorDB::Object* b, bool removeEmpty);
KERNEL_API QorDB::Object* Subtract(QorDB::Object* a, QorDB::Object* b, bool removeEmpty,
                                   bool unwrapSingle);
KERNEL_API QorDB::Object* Intersect(QorDB::Object* a, QorDB::Object* b, bool removeEmpty,
                                    bool unwrapSingle);
KERNEL_API QorDB::Sequence* FrontMinusBack(QorDB::Object* front, QorDB::Object* back,
                                           bool removeEmpty);
KERNEL_API QorDB::Sequence* BackMinusFront(QorDB::Object* back, QorDB::Object* front,
                                           bool removeEmpty);
KERNEL_API CompareResult CheckCompare(QorDB::Object* first, QorDB::Object* second,
                                      CompareResult expected);
KERNEL_API void Clip(jobstr* job, QorDB::Object* clip, QorDB::List* list, bool onlySelected);
KERNEL_API QorDB::Sequence* EvaluateWinding(QorDB::Object* object, WindingRule rule);
KERNEL_API QorDB::Object* IntersectWithImageBoundingBox(jobstr* job, QorDB::Object* object);

// ---- Stroker ----

class KERNEL_API Stroker {
 public:
  static Stroker& Instance();
  // Strokes or offsets *object; see the set-operation module notes. Null on
  // cancel (the object unchanged) and, with removeEmpty, for an empty result.
  QorDB::Sequence* Execute(QorDB::Object** object, Offset::TSide side, int distance,
                           int secondDistance, Offset::TJoin join, Offset::TCap cap,
                           double miterLimit, uint16_t paint, uint16_t currentPaint,
                           bool removeEmpty, bool withProgress);

 private:
  Stroker() = default;
};

}  // namespace TivaneGeo
