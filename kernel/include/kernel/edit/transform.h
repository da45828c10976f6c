// Geometric transformation of objects: moves, scales, rotations, mirrors and
// shears of the selected artwork of a job, with paints, masks and creators,
// and the small matrix helpers that classify and build transformations.
//
// A transformation is a reference point (refV, refH), an offset (dv, dh) and
// a matrix (a, b, c, d) acting as v' = a v + b h, h' = c v + d h; it maps a
// point p to M (p - ref) + ref + (dv, dh).
#pragma once

#include <kernel/edit/transform_options.h>
#include <kernel/kernel_export.h>

#include <objectdb/objectdb_fwd.h>

class jobstr;

namespace TivaneLib {

// The quarter turns: 2 (0, 1, -1, 0), 3 (-1, 0, 0, -1), 4 (0, -1, 1, 0).
enum RotationType : int {
  kNoQuarterTurn = 0,
  kQuarterTurnClockwise = 2,
  kHalfTurn = 3,
  kQuarterTurnCounterClockwise = 4,
};

}  // namespace TivaneLib

// Six doubles: the matrix (a, b, c, d) and an offset.
struct LayoutMatrix {
  double a = 1, b = 0, c = 0, d = 1;
  double offsetV = 0, offsetH = 0;
  friend bool operator==(const LayoutMatrix&, const LayoutMatrix&) = default;
};

// transformgro over the job's spatial tree: no target list, finalOnly
// false, deselect true, default options.
KERNEL_API void transform(jobstr* job, bool makeCopies, int steps, int refV, int refH, double dv,
                          double dh, double a, double b, double c, double d, int layerMask,
                          int layerTarget);
// Transforms the selected objects below `list`, on layers whose flags
// masked with layerMask equal layerTarget. With a target list the new
// objects go on top of it, else next to their sources. `steps` copies, each
// transformed once more than the previous (only the last with finalOnly);
// with makeCopies the sources stay (deselected when `deselect`), else they
// are removed. Steps below 1 change nothing.
KERNEL_API void transformgro(jobstr* job, QorDB::List* list, QorDB::Sequence* target,
                             bool finalOnly, bool deselect, bool makeCopies, int steps, int refV,
                             int refH, double dv, double dh, double a, double b, double c, double d,
                             const TransformOptions& options, int layerMask, int layerTarget);
// A new group holding the transformed selected members of `seq`; the
// deferred replacements are carried out.
KERNEL_API QorDB::Sequence* transformObject(jobstr* job, QorDB::Sequence* seq, int refV, int refH,
                                            double dv, double dh, double a, double b, double c,
                                            double d);
// A transformed, DETACHED copy of one object: a path as a path, a text as a
// text, a sequence as a new compound or group (members hidden by an
// undoable deletion left out). Null for null and for other objects. The
// copy carries the object's creator with the composed creator
// transformation.
KERNEL_API QorDB::Object* grolintra(jobstr* job, QorDB::Object* object, int refV, int refH, int dv,
                                    int dh, double a, double b, double c, double d, bool keepMasks,
                                    bool keepPaint);
// A new compound of the sequence's members mapped by p -> M (p - from) + to;
// no paint or creator work.
KERNEL_API QorDB::Sequence* seqlintra(QorDB::Sequence* seq, int fromV, int fromH, int toV, int toH,
                                      double a, double b, double c, double d);
// Adds mapped copies of the source's members on top of the list.
KERNEL_API void grotrf(jobstr* job, QorDB::Sequence* list, QorDB::Sequence* source, int fromV,
                       int fromH, int toV, int toH, double a, double b, double c, double d);
// Mirrors the selected objects about the vertical centre line of the
// border, and the horizontal ruler origin with them.
KERNEL_API void makeVerso(jobstr* job);
// The scales of the last fit as the job's scale parameters, in percent.
KERNEL_API void updateScalingParameters(jobstr& job, double verticalScale, double horizontalScale);

// 2 identity, 3 scale only, 4 both columns of unit length, 5 anything else.
KERNEL_API int GetTransformOperation(double a, double b, double c, double d);
KERNEL_API TivaneLib::RotationType getRotationType(double a, double b, double c, double d);
// The matrix of a turn by 0, 90, 180 or 270 degrees; other angles leave the
// four values alone.
KERNEL_API void GetRotationMatrix(int degrees, double& a, double& b, double& c, double& d);
// The matrix and offset of a layout: type 0, 2, 3 turn the artwork, any
// other keeps it; mirror flips it; the percentages enlarge it.
KERNEL_API LayoutMatrix getLayoutMatrix(int type, int mirror, double vPercent, double hPercent,
                                        double tv, double th);
