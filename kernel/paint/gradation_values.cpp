/*
 * Works out the value of one separation at a paint's current place, held in `use` as 0..10000 from
 * start to end. degupdpai sets that place from a step number, and degcolsep reads it, mixing two
 * colours for a linear or circular paint or finding the segment of a gradation.
 */
#include <kernel/paint/gradation_bands.h>

#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>

#include <syslib/numbers.h>

namespace {

constexpr int kPositionRange = 10000;

int VignetteValue(const jobstr* job, const paityp& paint, int separation) {
  const int c0 = colsep(job, paint.col)[separation];
  const int c1 = colsep(job, paint.ref)[separation];
  // With values 0 and 200 and a `use` of 2500 the result is 50.
  return c0 + QorSys::iround(static_cast<double>(c1 - c0) * paint.use / kPositionRange);
}

int GradationValue(const jobstr* job, const degtyp& g, int t, int separation) {
  const int last = g.cnt - 1;
  if (last <= 0) return colsep(job, g.col[0])[separation];
  // Positions are expected to fall from first to last; without such a range, the nearer end colour
  // is taken.
  if (g.pos[0] <= g.pos[last]) {
    return colsep(job, g.col[t < kPositionRange / 2 ? 0 : last])[separation];
  }
  const int x = QorSys::iround(static_cast<double>(t) * (static_cast<double>(g.pos[last]) - g.pos[0]) /
                               kPositionRange) +
                g.pos[0];
  int i = 0;
  while (i < last - 1 && x <= g.pos[i + 1]) ++i;
  const int c0 = colsep(job, g.col[i])[separation];
  const int c1 = colsep(job, g.col[i + 1])[separation];
  const double from = g.pos[i];
  const double to = g.pos[i + 1];
  if (g.midkind != 2) {
    if (to == from) return c0;
    return c0 + QorSys::iround((c1 - c0) * (x - from) / (to - from));
  }
  // Each side of the midpoint covers half the difference. With positions 100 to 0, mid -50 and
  // values 0 to 200, x = 75 gives 50 and x = 25 gives 150.
  const int half = (c1 - c0) >> 1;
  const double middle = from + g.mid[i];
  if (x > middle) {
    if (g.mid[i] == 0) return c0;
    return c0 + QorSys::iround(half * (x - from) / g.mid[i]);
  }
  if (to == middle) return c1;
  return c1 - QorSys::iround(half * (to - x) / (to - middle));
}

}  // namespace

int degcolsep(const jobstr* job, const paityp* paint, int separation) {
  if (!paint || separation < 0 || separation >= 64) return 255;
  switch (paint->fla) {
    case kPaintLinear:
    case kPaintCircular:
      return VignetteValue(job, *paint, separation);
    case kPaintGradation: {
      const degtyp* g = paidegpoi(job, paint);
      if (!g || g->cnt <= 0) return 255;
      return GradationValue(job, *g, paint->use, separation);
    }
    default:
      return 255;
  }
}

void degupdpai(paityp* paint, int step, int total) {
  if (!paint || total == 0) return;
  const int here = QorSys::muldiv(step, kPositionRange, total);
  // A step that lands on the place already set uses the step before: step 2 of 4 is 5000, but
  // becomes 2500 if `use` was 5000.
  const int next = here == paint->use ? step - 1 : step;
  paint->use = static_cast<uint16_t>(QorSys::muldiv(next, kPositionRange, total));
}
