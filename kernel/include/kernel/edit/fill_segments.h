// The scan-line fill helpers: the fill rectangle and object queues the
// filler reads, the numbering of a job's paths in stacking order, the
// segment source over the queues and the stack of objects the filler is
// inside of. Select by point and the job ripper fill through them.
#pragma once

#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;
struct envstr;
struct filsegtyp;
namespace QorDB {
class queryspa;
}

extern "C" {
// The fill rectangle.
KERNEL_API extern int filtop;
KERNEL_API extern int filbot;
KERNEL_API extern int fillef;
KERNEL_API extern int filrig;
// Steps used to fill gradations (24 at load; the host sets it).
KERNEL_API extern int fildegstep;
}
// The object queues: gradation and vignette bands, paths and compounds,
// texts (null for none or exhausted).
KERNEL_API extern QorDB::queryspa* fildegqp;
KERNEL_API extern QorDB::queryspa* filpatqp;
KERNEL_API extern QorDB::queryspa* filtexqp;

// The queue an edge came from, answered in `kind`.
inline constexpr int kFillQueueGradation = 0;
inline constexpr int kFillQueuePath = 1;
inline constexpr int kFillQueueText = 2;

// The line below the last: the top answered when every queue is empty.
inline constexpr int kFillQueuesEmpty = 10000001;

// Clears the paints' used marks and numbers the job's paths 1, 2, ... in
// stacking order: paths whose boxes meet the rectangle and whose flags
// masked by `mask` equal `target`, on layers whose flags masked by
// `layerMask` equal `layerTarget`; every member of a compound gets the
// compound's number; every other path 0. The paints of the numbered objects
// are marked used over their boxes. Answers the next free number.
KERNEL_API int filseqcalc(jobstr* job, int top, int bottom, int left, int right, int mask,
                          int target, int layerMask, int layerTarget);

// The next edge for the filler into `segment`, taken from the queue whose
// next object has the smallest box top (gradations before paths before
// texts on ties), `kind` naming the queue. Paths and texts whose number is
// 0, or that paint nothing and place no picture on `separation` (when not
// negative), and objects whose boxes miss the fill rectangle are passed
// over. Edges are clipped to the rectangle's sides (parity is kept). False
// after the last.
KERNEL_API bool FillGetSegmentClipped(const jobstr* job, int separation, envstr& environment,
                                      filsegtyp& segment, int& kind);

// The edges a segment source over the rectangle (top, left, bottom, right)
// takes of an object of its gradation queue, clipped as it clips them, into
// `out` (cleared first); false, with no edges, for an object whose box
// misses the rectangle, which the source passes over.
KERNEL_API bool FillGradationEdges(int top, int left, int bottom, int right,
                                   const QorDB::Object* object, std::vector<filsegtyp>& out);

// A queue of objects by box top that a segment source takes from.
class KERNEL_API FillObjectQueue {
 public:
  virtual ~FillObjectQueue() = default;
  // The box top of the next object when one starts at or above `limit`;
  // otherwise a line below `limit` that no object starts above
  // (kFillQueuesEmpty when none is left).
  virtual int Top(int limit) = 0;
  // Takes the next object (null when none is left).
  virtual QorDB::Object* Take() = 0;
};

// The segment source of one fill over its own queues and rectangle, read up
// to a line at a time (for Filler::StartFillerByLines): the edges of the
// objects whose boxes start at or above the line, with the choices and
// clipping of FillGetSegmentClipped. The queues must outlive it.
class KERNEL_API FillSegmentSource {
 public:
  FillSegmentSource(const jobstr* job, int separation, int top, int left, int bottom, int right,
                    FillObjectQueue* gradations, QorDB::queryspa* paths);
  ~FillSegmentSource();
  FillSegmentSource(const FillSegmentSource&) = delete;
  FillSegmentSource& operator=(const FillSegmentSource&) = delete;
  // The next edge into `segment` from the objects whose box tops lie at or
  // above `limit`, `kind` naming the queue; false when none is left there.
  bool Next(filsegtyp& segment, int& kind, int limit);

 private:
  struct State;
  std::unique_ptr<State> mState;
};

// The objects whose contour the filler is inside of, by sequence number
// (topmost last), at most 4095 besides the sentinel entry.
class KERNEL_API FillerObjectStack {
 public:
  static constexpr int kCapacity = 4096;

  FillerObjectStack();
  ~FillerObjectStack();
  FillerObjectStack(const FillerObjectStack&) = delete;
  FillerObjectStack& operator=(const FillerObjectStack&) = delete;

  // Empties the stack down to its sentinel entry {0, null}.
  void Reset();
  // Toggles the object of number `sequence` in or out (0 does nothing); a
  // full stack refuses with message 101.
  void UpdateObject(int sequence, QorDB::Object* object);
  // The topmost object (null when empty).
  QorDB::Object* GetObject() const;
  // The object `i` entries below the top; null past the sentinel.
  QorDB::Object* GetObject(int i) const;
  // Entries, the sentinel included.
  int Count() const { return mEnd; }

 private:
  struct Entry {
    int sequence;
    QorDB::Object* object;
  };
  std::unique_ptr<Entry[]> mEntries;
  int mEnd = 1;
};

KERNEL_API int fillGetNumberOfStepsForGradation();

// The paint an object is filled with: a compound member's is its compound's.
KERNEL_API uint16_t FillObjectPaint(const QorDB::Object* object);
