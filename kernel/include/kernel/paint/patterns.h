// Patterns and opacity masks: a group of artwork objects repeated over a
// lattice (a pattern paint), or rendered as the soft mask of a paint. Both
// live in the job's pattern table; numbers 10000 to 10002 mean none, and
// 20000 + i names entry i of the process-wide temporary table while it is
// active.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/paint/paint_table.h>
#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;
class cliboatyp;
struct ReadOptions;
struct FontReplacementList;

namespace QorSys {
class fil;
class drapix;
}  // namespace QorSys

using paimaskflag = uint32_t;

inline constexpr uint16_t kNoPattern = 10000;
inline constexpr int kTemporaryPatternBase = 20000;

// The pattern record.
struct KERNEL_API pattyp {
  pattyp() = default;
  ~pattyp();  // frees the pixel image only
  pattyp(const pattyp&) = delete;
  pattyp& operator=(const pattyp&) = delete;

  QorDB::Object* objs = nullptr;  // the group; owned by the table, may be shared
  int32_t rep1v = 0, rep1h = 0;
  int32_t rep2v = 0, rep2h = 0;
  paimaskflag flags = 0;
  QorSys::drapix* pix = nullptr;
};

// Frees every record, each shared group once.
KERNEL_API void FreePatternRecords(std::vector<std::unique_ptr<pattyp>>& records);

// The patterns of a job.
struct KERNEL_API PatternTable {
  ~PatternTable();
  std::vector<std::unique_ptr<pattyp>> entries;
};

// The temporary pattern table.
class KERNEL_API TempPatternContainer : public TempObjectContainer<pattyp> {
 public:
  ~TempPatternContainer() override;
  void Clear() override;
};
KERNEL_API TempPatternContainer& TemporaryPatterns();

KERNEL_API void patternini();
KERNEL_API pattyp* patpoi(const jobstr* job, uint16_t pattern);
KERNEL_API uint16_t patnew(jobstr* job, QorDB::Object* group, int rep1v, int rep1h, int rep2v,
                           int rep2h, int flags);
KERNEL_API uint16_t masknew(jobstr* job, QorDB::Object* group, int flags);
KERNEL_API uint16_t maslintra(const jobstr* job, uint16_t mask, int originV, int originH,
                              int offsetV, int offsetH, double a, double b, double c, double d);
KERNEL_API uint16_t maskAdjustFlags(jobstr* job, uint16_t mask, int flags);
KERNEL_API int maskGetFlags(const jobstr* job, uint16_t mask);
KERNEL_API QorDB::Object* maskGetObject(const jobstr* job, uint16_t mask);
KERNEL_API uint16_t pattopat(jobstr* destination, const jobstr* source, uint16_t pattern,
                             cliboatyp* context);
KERNEL_API uint16_t mastomas(jobstr* destination, const jobstr* source, uint16_t mask,
                             cliboatyp* context);
KERNEL_API uint16_t patsepone(jobstr* job, uint16_t pattern, int a, int b, int c);
KERNEL_API uint16_t patnewcol(jobstr* job, uint16_t pattern, uint16_t paint);
KERNEL_API bool separationUsedInPattern(const jobstr* job, uint16_t pattern, int slot);
KERNEL_API bool checkValidPattern(const jobstr* job, QorDB::Object* object);
KERNEL_API void EnableTemporaryPatternObjects(bool on);

// The pattern expander: emits copies of a pattern's group over a rectangle.
class KERNEL_API patexptyp {
 public:
  patexptyp(const pattyp* record, const paityp* paint, const QorSys::tn_rectangle<int>& rect);
  virtual ~patexptyp();
  patexptyp(const patexptyp&) = delete;
  patexptyp& operator=(const patexptyp&) = delete;
  // Emits one copy at the offset; non-zero stops the expansion.
  virtual int emit(int dv, int dh) = 0;
  // Walks the lattice cells that overlap the rectangle; the number of
  // copies emitted.
  long expandinrect();

  // At most this many lattice cells are visited: a tiny cell over a large
  // area would otherwise run unbounded.
  static constexpr long kMaxCells = 1000000;

 protected:
  QorSys::tn_rectangle<int> mRect{};
  QorDB::Object* mGroup = nullptr;  // the group transformed into the job (owned)
  long mUv = 0, mUh = 0, mVv = 0, mVh = 0;
};

// Emits translated copies into an output group.
class KERNEL_API patexpobjtyp : public patexptyp {
 public:
  patexpobjtyp(jobstr* job, const pattyp* record, const paityp* paint,
               const QorSys::tn_rectangle<int>& rect, QorDB::Sequence* output, bool postScript);
  int emit(int dv, int dh) override;

 private:
  jobstr* mJob;
  QorDB::Sequence* mOutput;
};

KERNEL_API QorDB::Sequence* patexpand(const jobstr* job, QorDB::Object* object,
                                      const QorSys::tn_rectangle<int>& rect);
KERNEL_API QorDB::Sequence* pspatexpand(const jobstr* job, QorDB::Object* object,
                                        const QorSys::tn_rectangle<int>& rect);

namespace TivaneLib {
KERNEL_API void ExpandPattern(jobstr* job, QorDB::List* list);
// Expands the selected pattern objects of the job; the number expanded.
KERNEL_API int ExpandSelectedPattern(jobstr* job);
}  // namespace TivaneLib

// The pattern record of the job file.
KERNEL_API void patwriini(int older, int targetVersion);
KERNEL_API void patwri(const jobstr* job, QorSys::fil* file, uint16_t pattern, int older,
                       int targetVersion);
KERNEL_API void patwriexi();
KERNEL_API void patreaini(int fileVersion);
KERNEL_API uint16_t ReadPattern(jobstr* job, QorSys::fil* file,
                                std::shared_ptr<FontReplacementList> fonts,
                                const ReadOptions& options);
KERNEL_API void patreaexi();
