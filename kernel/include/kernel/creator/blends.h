// Stepped blends: runs of similar paths stacked one after the other, each a
// little shifted and recoloured, as older editors drew smooth colour
// transitions. The iterator finds them, the blends select their steps, and
// flattenBlends turns each into plain objects.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/paint/paint_table.h>

#include <cstdint>
#include <string>
#include <vector>

class jobstr;

namespace QorDB {
class Object;
}

class KERNEL_API Blend {
 public:
  explicit Blend(jobstr* job) : mJob(job) {}
  virtual ~Blend();

  const std::vector<QorDB::Object*>& GetSteps() const { return mSteps; }
  void AddStep(QorDB::Object* step) { mSteps.push_back(step); }
  jobstr* GetJob() const { return mJob; }

  // Selects exactly the steps (everything else of the job deselected).
  void SelectOnly() const;
  // Deselects every object of the job, then each step.
  void DeselectAllAndSteps() const;
  void Select() const;
  void Deselect() const;
  // Sets or clears the flag 0x800000 (not considered by selection).
  void SetHidden(bool on) const;

 private:
  std::vector<QorDB::Object*> mSteps;  // stacking order; not owned
  jobstr* mJob;
};

namespace TivaneLib {

// A ring buffer of blends; the blends it holds are not owned.
class KERNEL_API CyclicQueue {
 public:
  explicit CyclicQueue(int capacity) : mCapacity(capacity > 0 ? capacity : 1) {}
  virtual ~CyclicQueue();
  CyclicQueue(const CyclicQueue&) = delete;
  CyclicQueue& operator=(const CyclicQueue&) = delete;

  // Appends; when full, the oldest entry is replaced and handed back (the
  // caller deletes it), else null.
  Blend* Push(Blend* blend);
  // The oldest entry, null when empty.
  Blend* Pop();
  // Entry i counted from the oldest.
  Blend* At(int i) const;
  int Count() const { return mCount; }

 private:
  int mCapacity;
  int mCount = 0;
  int mHead = 0;
  std::vector<Blend*> mEntries;
};

}  // namespace TivaneLib

class KERNEL_API BlendIterator {
 public:
  // Detects the blends of the job.
  explicit BlendIterator(jobstr* job);
  virtual ~BlendIterator();
  BlendIterator(const BlendIterator&) = delete;
  BlendIterator& operator=(const BlendIterator&) = delete;

  // The next blend (owned by the iterator), null at the end.
  Blend* Next();
  bool AtEnd() const { return mCursor >= mBlends.size(); }
  std::size_t Count() const { return mBlends.size(); }

  // The tests of detection, for one object against a candidate.
  static bool PaintMatch(const jobstr* job, const Blend& blend, const QorDB::Object* object);
  static bool PositionMatch(const Blend& blend, const QorDB::Object* object);
  static bool IsValid(const jobstr* job, const Blend& blend);

 private:
  void Detect();
  void Flush(TivaneLib::CyclicQueue& queue);

  jobstr* mJob;
  std::vector<Blend*> mBlends;  // owned
  std::size_t mCursor = 0;
};

// Flattens every blend of the job; false when it has none.
KERNEL_API bool flattenBlends(jobstr* job, double resolution, int mode);
// The localised name of a blend mode.
KERNEL_API std::string GetBlendModeString(BlendMode mode);
