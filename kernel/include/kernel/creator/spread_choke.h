// Spreading (growing), choking (shrinking) and stroking objects: the one
// outline primitive every stroke and spread goes through, and the job-level
// spread action on the selection.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>

class jobstr;

// Settings of spreads and chokes, set by the host: corner kind 0-4, cap
// 0-2, miter limit; and the host function that gives the paint of an
// outline of a density.
extern KERNEL_API int corner;
extern KERNEL_API int caps;
extern KERNEL_API double mitrat;
using SetDensityHandler = uint16_t (*)(jobstr* job, uint16_t paint, int density);
extern KERNEL_API SetDensityHandler gSetDensityHandler;

namespace TivaneLib {

// Options: 0 choke, 1 spread, 2 a band with a width on each side, 3 passed
// through.
inline constexpr int kChoke = 0;
inline constexpr int kSpread = 1;
inline constexpr int kBothSides = 2;

// Corner kinds 1-4 and caps 1-2 and options 1-3 are kept, anything else is 0.
KERNEL_API int convertToQorcorner(int value);
KERNEL_API int convertToSprCap(int value);
KERNEL_API int convertToSprOption(int value);

// Which engine draws an outline: the set-operation library for corner kind
// 3, and for a band of unequal widths on an open path (or a group holding
// one) or with both widths non-zero; the geometry stroker otherwise.
KERNEL_API bool SpreadUsesSetOperations(const QorDB::Object* object, int option, int first,
                                        int second, int cornerKind);
// The geometry stroker's numbering of an option (side), a corner kind
// (join) and a cap.
KERNEL_API int StrokerSideOf(int option);
KERNEL_API int StrokerJoinOf(int cornerKind);
KERNEL_API int StrokerCapOf(int cap);

// The outline of *object as a new sequence, or null: grown or shrunk by
// `first` (options 1 and 0) or a band of `first` on the left and `second`
// on the right of each path (option 2). *object is not changed.
KERNEL_API QorDB::Sequence* SpreadChokeWrapper(QorDB::Object** object, int option, int first,
                                               int second, int cornerKind, int cap, double limit,
                                               int orientation = -1, bool flag1 = false,
                                               bool flag2 = false, int paint1 = 0,
                                               int paint2 = 0);

// Gives every visited path and compound with a transparent paint the same
// colour without transparency; descends into compounds.
class KERNEL_API VisitorRemoveTransparency : public TNObjectVisitor {
 public:
  explicit VisitorRemoveTransparency(jobstr* job);
  bool VisitPath(QorDB::Path* path) override;
  bool VisitCompound(QorDB::Sequence* compound) override;

 private:
  void Clear(QorDB::Object* object);
  jobstr* mJob;
};

// For a stroke whose generator is not inside a tree being dropped: puts the
// generator (one more reference) on top of the current list.
KERNEL_API void addSpreadGeneratorOnTop(QorDB::Object* object);

}  // namespace TivaneLib

// The spread action of the selection: type 0 choke, 1 spread, 2 stroke
// with a stroke creator, 3 stroke with the sides exchanged and no creator,
// 4 a spread or choke with a stroke round it, grouped.
KERNEL_API void doSpreadAction(jobstr* job, int first, int second, int type, int spreadPaint,
                               int cornerKind, int density);
// Spreads (distance 0 or more) or chokes (negative) the selection by
// |distance| with that corner kind and miter limit.
KERNEL_API void SpreadObjects(jobstr* job, int distance, int cornerKind, int miterLimit);
