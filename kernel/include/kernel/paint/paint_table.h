// The paint table of a job and paint numbers.
//
// Every artwork object names its paint by a 16-bit paint number. A job keeps
// its paints in a `PaintStore`: its gradations (`GradationList`) and its
// `PaintTable`, an ordered vector of `paityp` records that only ever grows.
// Numbers 0 to 6 and 10000 + i name table entries; 50000 + i names entry i of
// the process-wide temporary table while that table is active; 9996 to 9999
// are markers that never name a record. `painewrec` is the one road by which
// paints come into being: it finds an equal record or appends one.
//
// One calling thread: none of this is guarded.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/paint/gradations.h>
#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class jobstr;

// Paint kinds.
enum paiflag : int32_t {
  kPaintFlat = 0,
  kPaintLinear = 1,
  kPaintCircular = 2,
  kPaintPlaced = 3,
  kPaintPattern = 5,
  kPaintGradation = 6,
  kPaintMapped = 7,
  kPaintEmpty = 9,
  kPaintVirtual = 16,
};

// Extra flags of a paint.
using paiextraflag = uint32_t;
inline constexpr paiextraflag kPaintAlphaIsShape = 1;
inline constexpr paiextraflag kPaintIsolated = 2;
inline constexpr paiextraflag kPaintKnockout = 4;

// Blend modes, in the order of the PDF blend modes.
enum BlendMode : int32_t {
  Normal = 0,
  Multiply,
  Screen,
  Overlay,
  SoftLight,
  HardLight,
  ColorDodge,
  ColorBurn,
  Darken,
  Lighten,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
};

inline constexpr uint16_t kPaintNoScreen = 0xFFFE;
inline constexpr uint16_t kNoSoftMask = 10000;
inline constexpr uint16_t kOpaque = 25600;
inline constexpr int kFixedPaintCount = 7;
inline constexpr int kPaintNumberBase = 10000;
inline constexpr int kTemporaryPaintBase = 50000;
// 10000 + index must stay a 16-bit number.
inline constexpr int kMaxPaintCount = 65536 - kPaintNumberBase;
// The empty used area.
inline constexpr int kUsedAreaEmpty[4] = {10000000, -10000000, 10000000, -10000000};

// Tells the paint tables that a record in a table was written in place (a
// compared field: kind, colours, parameters, geometry, registration,
// opacity, blend mode, soft mask, screen). `painewrec` then finds equal
// records by a full search once and indexes the table again. The setters
// below call it; a caller that writes such a field through a `paipoi`
// pointer calls it too.
KERNEL_API void NotePaintRecordWritten();

// The paint record: plain data, copied by value for snapshots.
struct KERNEL_API paityp {
  paiflag fla = kPaintFlat;
  paiextraflag extfla = 0;
  uint16_t use = 0;
  uint16_t col = 0;
  uint16_t ref = 0;
  int32_t par1 = 0;
  int32_t par2 = 0;
  uint16_t scr = 0;
  uint16_t reg = 0;
  BlendMode blendmode = Normal;
  uint16_t opa = kOpaque;
  int32_t mat[6] = {};
  // (least top, greatest bottom, least left, greatest right) of the used
  // rectangles.
  int32_t userect[4] = {10000000, -10000000, 10000000, -10000000};
  uint16_t maskref = kNoSoftMask;

  // Host helpers: a paint number kept in the low 16 bits of the fifth and
  // the sixth geometry word.
  uint16_t GetSplitPaint() const { return static_cast<uint16_t>(mat[4] & 0xFFFF); }
  uint16_t GetOriginPaint() const { return static_cast<uint16_t>(mat[5] & 0xFFFF); }
  void SetSplitPaint(unsigned short paint) {
    mat[4] = static_cast<int32_t>(paint);
    NotePaintRecordWritten();
  }
  void SetOriginPaint(unsigned short paint) {
    mat[5] = static_cast<int32_t>(paint);
    NotePaintRecordWritten();
  }
};

// The first entry of each set of equal records (`PaintRecordsEqual`), by a
// hash of the compared fields. A hint only: `painewrec` checks the entry it
// names against the record on every hit and searches the table when the
// entry no longer matches.
struct PaintTableIndex {
  std::unordered_map<uint64_t, uint32_t> firstByKey;
  std::size_t indexed = 0;  // entries [0, indexed) are in the map
  uint64_t writesSeen = 0;  // NotePaintRecordWritten count when built
};

// The paint records of a job, in number order.
struct KERNEL_API PaintTable {
  std::vector<std::unique_ptr<paityp>> entries;
  PaintTableIndex index;
};

// The per-job paint state: gradations first, then the paint table.
struct KERNEL_API PaintStore {
  GradationList gradations;
  PaintTable table;
};

// A process-wide table of records made while an operation (the blender of
// transparency flattening) works with throw-away paints. Active while its
// counter is above 0.
template <class T>
class TempObjectContainer {
 public:
  virtual ~TempObjectContainer() = default;
  bool IsActive() const { return mCounter > 0; }
  int32_t Counter() const { return mCounter; }
  std::size_t Size() const { return mRecords.size(); }
  T* At(std::size_t index) const {
    return index < mRecords.size() ? mRecords[index].get() : nullptr;
  }
  // Appends a record; returns its index.
  std::size_t Append(std::unique_ptr<T> record) {
    mRecords.push_back(std::move(record));
    return mRecords.size() - 1;
  }
  // Raises or lowers the counter; dropping to 0 while more than 1000 records
  // are held clears the table.
  void Enable(bool on) {
    if (on) {
      ++mCounter;
    } else if (mCounter > 0 && --mCounter == 0 && mRecords.size() > 1000) {
      Clear();
    }
  }
  // Frees the records; the counter stays.
  virtual void Clear() { mRecords.clear(); }
  // Frees the records appended after the table held `size`: a user that
  // made throw-away records drops them again when it is done.
  void DropFrom(std::size_t size) {
    if (size < mRecords.size()) mRecords.resize(size);
  }
  // The index of a record, -1 when it is not held.
  long IndexOf(const T* record) const {
    for (std::size_t i = 0; i < mRecords.size(); ++i) {
      if (mRecords[i].get() == record) return static_cast<long>(i);
    }
    return -1;
  }

 protected:
  int32_t mCounter = 0;
  std::vector<std::unique_ptr<T>> mRecords;
};

// The temporary paint table.
KERNEL_API TempObjectContainer<paityp>& TemporaryPaints();

// The job's paint store, table and gradation list (null without a job or
// store).
KERNEL_API PaintStore* GetPaintStore(const jobstr* job);
KERNEL_API GradationList* GetGradationList(jobstr* job);
KERNEL_API const GradationList* GetGradationList(const jobstr* job);

// Calls `visit` with each record of the job's paint table: the paints its
// artwork can name (a number outside the table names one of them too).
// While temporary paints are active the artwork may name paints outside the
// table: then nothing is visited and the answer is false.
template <class Visit>
bool ForEachPaintRecord(const jobstr* job, Visit&& visit) {
  if (TemporaryPaints().IsActive()) return false;
  if (const PaintStore* store = GetPaintStore(job)) {
    for (const std::unique_ptr<paityp>& record : store->table.entries) {
      if (record) visit(static_cast<const paityp&>(*record));
    }
  }
  return true;
}

// The record a paint number names; invalid numbers trace and give entry 0
// (null only when the job has no table).
KERNEL_API paityp* paipoi(const jobstr* job, uint16_t paint);
// The number of a record (temporary table first), -1 when in neither table.
KERNEL_API int getPaintIndex(const jobstr* job, const paityp* record);

// Finds an equal record or appends one; the paint number (0 for a null job).
KERNEL_API uint16_t painewrec(jobstr* job, paiflag kind, paiextraflag extra, uint16_t color,
                              int par1, uint16_t ref, int par2, int m0, int m1, int m2, int m3,
                              int m4, int m5, uint16_t registration, uint16_t opacity,
                              BlendMode blend, uint16_t softMask, uint16_t screen,
                              bool useFixedNumber);
// The same with the fields of a record (used mark and area ignored).
KERNEL_API uint16_t painewrec(jobstr* job, const paityp& record, bool useFixedNumber);
// Appends without search: to the temporary table while it is active, else
// to the job's table. False when nothing could be appended.
KERNEL_API bool paiaddrec(jobstr* job, const paityp& record);
// True when two records are the same paint under the find-or-append rules.
KERNEL_API bool PaintRecordsEqual(const paityp& a, const paityp& b);

// Iterator over a job's table: 10000 + position, then -1.
class KERNEL_API PaintScan {
 public:
  explicit PaintScan(const jobstr* job = nullptr) { begin(job); }
  void begin(const jobstr* job) {
    mPosition = 0;
    mJob = job;
  }
  int next();

 private:
  uint16_t mPosition = 0;
  const jobstr* mJob = nullptr;
};

KERNEL_API bool PaintIsFlag(uint16_t paint);

// Used marks and areas.
KERNEL_API void paiusecle(jobstr* job);
KERNEL_API void paidelini(jobstr* job);
KERNEL_API void paiuseset(jobstr* job, uint16_t paint, const QorSys::tn_rectangle<int>& rect);
KERNEL_API void paiuseset(paityp* record, const QorSys::tn_rectangle<int>& rect);
KERNEL_API void paidegcle(jobstr* job);
KERNEL_API int GetUsedPictureCount(jobstr* job);
KERNEL_API int paidelnum(jobstr* job, uint16_t paint, int number);
KERNEL_API void paidelexi();

// Field accessors.
KERNEL_API paiflag paifla(const jobstr* job, uint16_t paint);
KERNEL_API paiflag paifla(const jobstr* job, const QorDB::Object* object);
KERNEL_API paiextraflag paiextfla(const jobstr* job, uint16_t paint);
KERNEL_API uint16_t paintGetScreen(const jobstr* job, uint16_t paint);
KERNEL_API uint16_t paintGetMaskref(const jobstr* job, uint16_t paint);
KERNEL_API BlendMode GetBlendMode(const jobstr* job, uint16_t paint);
KERNEL_API uint16_t paiopaget(const jobstr* job, uint16_t paint);
KERNEL_API int paintGetPageBox(const jobstr* job, const QorDB::Object* object);
KERNEL_API int paipicget(const jobstr* job, uint16_t paint);
KERNEL_API int paimapget(const jobstr* job, uint16_t paint);
// The picture number of a placed-file paint whose picture is a raster file
// (TIFF or another raster format), else -1.
KERNEL_API int paitifget(const jobstr* job, uint16_t paint);
KERNEL_API degtyp* paidegpoi(const jobstr* job, const paityp* record);
KERNEL_API bool paiisopa(const jobstr* job, uint16_t paint);
KERNEL_API bool paiisallzero(const jobstr* job, uint16_t paint);
KERNEL_API bool paiisall100(const jobstr* job, uint16_t paint);

namespace TivaneLib {
KERNEL_API bool PaintHasKnockoutProperty(const jobstr* job, uint16_t paint);
KERNEL_API bool PaintHasIsolatedProperty(const jobstr* job, uint16_t paint);
KERNEL_API bool PaintHasAlphaIsShapeProperty(const jobstr* job, uint16_t paint);
KERNEL_API bool PaintIsRegistration(const jobstr* job, int paint);
}  // namespace TivaneLib
