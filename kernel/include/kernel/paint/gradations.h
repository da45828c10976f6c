// Multistep gradations: up to ten colour steps at offsets from the outline
// of a shape. A gradation paint names its record by its index in the job's
// `GradationList`; records are only ever appended and equal requests share a
// record.
#pragma once

#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

class jobstr;
struct paityp;
struct FontReplacementList;

namespace QorSys {
class fil;
}

inline constexpr int kGradationMaxSteps = 10;

// Offsets come from files: sums and differences of two are worked out in 64
// bits and kept within the int range.
inline int32_t GradationClamp(int64_t value) {
  return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN
                                                : (value > INT32_MAX ? INT32_MAX : value));
}
// The halfway midpoint of a segment: (to - from) >> 1.
inline int32_t GradationHalfway(int32_t from, int32_t to) {
  return GradationClamp((int64_t{to} - from) >> 1);
}

// Offset of the highlight of a circular gradation from its centre.
struct KERNEL_API deghiltyp {
  int32_t dv = 0;
  int32_t dh = 0;
  friend bool operator==(const deghiltyp&, const deghiltyp&) = default;
};

// Cached band shapes of one record: a sequence per separation slot and one
// for all separations together, built for one band-count key.
class KERNEL_API GradationSpreadCache {
 public:
  static constexpr int kAllSlot = 64;
  // Makes an empty sequence in the slot of `separation` (the "all" slot when
  // negative) and keeps `key`; slots must be below 64.
  GradationSpreadCache(int separation, int32_t key);
  ~GradationSpreadCache();
  GradationSpreadCache(const GradationSpreadCache&) = delete;
  GradationSpreadCache& operator=(const GradationSpreadCache&) = delete;
  QorDB::Sequence* Slot(int separation) const;
  QorDB::Sequence* Create(int separation);
  int32_t Key() const { return mKey; }

 private:
  std::array<QorDB::Sequence*, 65> mSlots{};
  int32_t mKey = 0;
};

// The gradation record.
struct KERNEL_API degtyp {
  QorDB::Object* shape = nullptr;   // owned by the list; may be shared by records
  QorDB::Object* extobj = nullptr;  // owned by the record
  uint16_t built = 0;
  int16_t cnt = 0;
  uint8_t midkind = 0;
  uint8_t shapekind = 0;
  int16_t interp = 0;
  int32_t pos[kGradationMaxSteps] = {};
  int32_t mid[kGradationMaxSteps] = {};
  uint16_t col[kGradationMaxSteps] = {};
  GradationSpreadCache* spread = nullptr;  // owned
  deghiltyp hil;
};

// Shape classes.
inline constexpr int kShapeGeneral = 0;
inline constexpr int kShapeLine = 1;
inline constexpr int kShapeEllipse = 2;
inline constexpr int kShapeEllipseHighlight = 3;

// The classification of a gradation's shape.
struct KERNEL_API GradationShape {
  GradationShape() = default;
  GradationShape(const QorDB::Object* shape, const deghiltyp* highlight);
  int32_t kind = kShapeGeneral;
  QorSys::TemplatePoint<int> e1{}, e2{};  // line axis
  QorSys::TemplatePoint<int> centre{};
  int32_t radiusV = 0;
  int32_t radiusH = 0;
  const deghiltyp* highlight = nullptr;
};

// The line test on one path: five points, no curve, the box collapsed to an
// axis. Fills the axis ends when it passes.
KERNEL_API bool GradationLineTest(const QorDB::Object* path, QorSys::TemplatePoint<int>& e1,
                                  QorSys::TemplatePoint<int>& e2);

// The gradations of a job.
class KERNEL_API GradationList {
 public:
  GradationList() = default;
  ~GradationList();
  // A copy owns copies of the records; shapes shared between records stay
  // shared in the copy. Caches are not copied.
  GradationList(const GradationList& other);
  GradationList& operator=(const GradationList& other);

  // The number of an equal or new record; -1 when none can be allocated.
  int insert(QorDB::Object* shape, int count, const int* positions, const int* midpoints,
             const uint16_t* colors, int takeShape, const deghiltyp* highlight, int interpolation);
  void flushcache();
  degtyp* newdeg();
  std::size_t size() const { return mRecords.size(); }
  degtyp* GetGradation(unsigned index) const {
    return index < mRecords.size() ? mRecords[index] : nullptr;
  }

 private:
  void FreeAll();
  std::vector<degtyp*> mRecords;
};

// Creation.
KERNEL_API int degins(jobstr* job, QorDB::Object* shape, int count, const int* positions,
                      const int* midpoints, const uint16_t* colors, int takeShape,
                      const deghiltyp* highlight, int interpolation);
KERNEL_API int degnew(jobstr* job, QorDB::Object* shape, int count, const int* positions,
                      const int* midpoints, const uint8_t (*values)[64], uint16_t sameOrder,
                      const deghiltyp* highlight, int interpolation);
KERNEL_API int psdegnew(jobstr* job, QorDB::Object* shape, int count, const int* positions,
                        const int* midpoints, const uint8_t (*values)[64], uint16_t sameOrder,
                        const deghiltyp* highlight, int interpolation);
// The highlight shortened to 0.99 of half the shape's width.
KERNEL_API deghiltyp LimitHighlight(const QorDB::Object* shape, const deghiltyp& highlight);

// Tests.
KERNEL_API bool degiscircular(const degtyp* record);
KERNEL_API bool degislinear(const degtyp* record);
KERNEL_API bool degishorizontal(const degtyp* record);
KERNEL_API bool degisvertical(const degtyp* record);
KERNEL_API bool degisalltra(const jobstr* job, uint16_t paint);

// Derivations.
KERNEL_API int degtodeg(jobstr* destination, const jobstr* source, const paityp* paint,
                        const int* separationMap);
KERNEL_API int degmerge(jobstr* job, const paityp* a, const paityp* b);
KERNEL_API int degsprout(jobstr* job, const degtyp* record);

// The gradation record of the job file.
KERNEL_API void degwriini();
KERNEL_API void degwriexi();
KERNEL_API void degwri(QorSys::fil* file, const degtyp* record, const jobstr* job, int older,
                       int targetVersion);
KERNEL_API void degreaini();
KERNEL_API void degreaexi();
KERNEL_API int degrea(jobstr* job, QorSys::fil* file, int fileVersion,
                      std::shared_ptr<FontReplacementList> fonts, bool onlyUsedSeparations);
