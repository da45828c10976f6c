#include "kernel/creator/shape_paths_p.h"

#include <objectdb/path.h>

#include <syslib/numbers.h>

namespace {

// The Bezier factor of a quarter circle.
constexpr double kQuarterArc = 0.5522847498307935;

struct Offset {
  int v;
  int h;
};

int K(int value) { return QorSys::iround(kQuarterArc * value); }

// One cubic from centre + s to centre + e, control points centre + s + k·e
// and centre + e + k·s.
void QuarterArc(QorDB::Path* path, int cv, int ch, Offset s, Offset e) {
  QorDB::patbez(path, cv + s.v + K(e.v), ch + s.h + K(e.h), cv + e.v + K(s.v), ch + e.h + K(s.h),
                cv + e.v, ch + e.h);
}

}  // namespace

QorDB::Path* createEllipsPath(int centreV, int centreH, int radiusV, int radiusH) {
  QorDB::Path* path = QorDB::patbeg(centreV, centreH - radiusH);
  QuarterArc(path, centreV, centreH, {0, -radiusH}, {-radiusV, 0});
  QuarterArc(path, centreV, centreH, {-radiusV, 0}, {0, radiusH});
  QuarterArc(path, centreV, centreH, {0, radiusH}, {radiusV, 0});
  QuarterArc(path, centreV, centreH, {radiusV, 0}, {0, -radiusH});
  return QorDB::patendclo(path);
}
