// Select by point: the objects whose boxes hold the point are numbered in
// stacking order, the filler crosses their contours on the point's line,
// and the object stack keeps the ones whose contour encloses the point.

#include <kernel/edit/select_by_point.h>

#include <kernel/edit/fill_segments.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>

#include <appcore/filler.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/objectdb.h>
#include <objectdb/spatial_query.h>

namespace {

// kPaintsCompound tests objects exactly as kPaints does; the difference comes at the end of
// SelectAtPoint, where a hit inside a compound gives way to the compound.
enum class PointChoice { kPaints, kSelected, kPicture, kPaintsCompound };

constexpr int kPointMask = 0x8920000;
constexpr int kPointLayerMask = 0x8820000;

// The filler's rectangle and queues, put back to "none" on every exit.
class PointFill {
 public:
  // The filler works from global variables. Setting both corners to the same point limits it to
  // the single line and column asked for.
  PointFill(int v, int h) {
    filtop = filbot = v;
    fillef = filrig = h;
  }
  ~PointFill() {
    filpatqp = nullptr;
    fildegqp = nullptr;
    filtexqp = nullptr;
    filtop = fillef = -10000001;
    filbot = filrig = 10000001;
  }
  PointFill(const PointFill&) = delete;
  PointFill& operator=(const PointFill&) = delete;
};

bool Suits(const jobstr* job, const QorDB::Object* object, PointChoice choice, int v, int h) {
  const uint16_t paint = FillObjectPaint(object);
  switch (choice) {
    case PointChoice::kPaints:
    case PointChoice::kPaintsCompound:
      return !paiisalltra(job, paint, true);
    case PointChoice::kSelected:
      return object->hasProperties(QorDB::kPropSelected, true);
    case PointChoice::kPicture: {
      // The paint needs an entry from paimapget or paitifget. The point must then lie in the
      // bounding box, edges included.
      if (paimapget(job, paint) < 0 && paitifget(job, paint) < 0) return false;
      const QorSys::tn_rectangle<int> b = object->getBoundingBox();
      return b.top <= v && v <= b.bottom && b.left <= h && h <= b.right;
    }
  }
  return false;
}

QorDB::Object* Decide(const jobstr* job, const FillerObjectStack& stack, PointChoice choice, int v,
                      int h) {
  // The first object in stack order that suits the choice wins, so a less suitable object earlier
  // in the stack is passed over. For kSelected and kPicture, no match means a null result.
  for (int i = 0; i < stack.Count() - 1; ++i) {
    QorDB::Object* object = stack.GetObject(i);
    if (object && Suits(job, object, choice, v, h)) return object;
  }
  // Nothing paints here: the topmost covering object.
  if (choice == PointChoice::kPaints || choice == PointChoice::kPaintsCompound) {
    return stack.GetObject();
  }
  return nullptr;
}

QorDB::Object* SelectAtPoint(jobstr* job, int v, int h, PointChoice choice) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return nullptr;
  FillerObjectStack stack;
  stack.Reset();
  PointFill fill(v, h);
  // Runs after PointFill has set the rectangle and before the fill, which relies on the numbering
  // made here.
  filseqcalc(job, v, v, h, h, kPointMask, 0, kPointLayerMask, 0);
  const QorSys::tn_rectangle<int> point{v, h, v, h};
  QorDB::queryspa query(tree, QorDB::kQueryTopDown, 0, 0, &point);
  // The global points at a local query, and is null when the query finds nothing. PointFill's
  // destructor clears it, so it does not outlive this function.
  filpatqp = query.current() ? &query : nullptr;
  QorDB::Object* result = nullptr;
  Filler::FillContours(
      v,
      [job](envstr& env, filsegtyp& segment) {
        int kind = 0;
        return FillGetSegmentClipped(job, -1, env, segment, kind);
      },
      [&](envstr& env, int) {
        stack.Reset();
        // Stops at the first run that starts right of the point. With starts at 10, 40 and 70 and
        // `h` at 50, the first two update the stack and the third ends the loop. This relies on
        // the runs being ordered by start.
        for (const filacttyp* run = env.runs; run && run->start <= h; run = run->next) {
          stack.UpdateObject(run->band, const_cast<QorDB::Object*>(
                                            static_cast<const QorDB::Object*>(run->object)));
        }
        result = Decide(job, stack, choice, v, h);
        // Ends the fill after this line, as the point lies on one line only.
        return kFillerNoMoreLines;
      });
  if (result && (choice == PointChoice::kPicture || choice == PointChoice::kPaintsCompound)) {
    QorDB::List* parent = result->getParent();
    // Only the direct parent is looked at, so the answer rises by one level at most.
    if (parent && parent->hasProperties(QorDB::kPropCompound, true)) result = parent;
  }
  return result;
}

void Answer(jobstr* job, int v, int h, QorDB::Object** result, PointChoice choice) {
  // A null result pointer makes the call do nothing, whereas a null job still writes null, so the
  // caller's variable is set in that case.
  if (!result) return;
  *result = job ? SelectAtPoint(job, v, h, choice) : nullptr;
}

}  // namespace

void selarea(jobstr* job, int v, int h, QorDB::Object** result) {
  Answer(job, v, h, result, PointChoice::kPaints);
}
void selareasel(jobstr* job, int v, int h, QorDB::Object** result) {
  Answer(job, v, h, result, PointChoice::kSelected);
}
void selareact(jobstr* job, int v, int h, QorDB::Object** result) {
  Answer(job, v, h, result, PointChoice::kPicture);
}
void selareact2(jobstr* job, int v, int h, QorDB::Object** result) {
  Answer(job, v, h, result, PointChoice::kPaintsCompound);
}
