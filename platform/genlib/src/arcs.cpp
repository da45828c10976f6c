#include <genlib/arcs.h>

#include <cmath>
#include <numbers>

namespace QorGen {

CubicSegment arccub(double centreV, double centreH, double startV, double startH, double endV,
                    double endH) {
  // Angles are measured as atan2(v, h): a point at angle t and radius r is
  // (r sin t, r cos t) and its tangent, growing t, is (r cos t, -r sin t).
  const double from = std::atan2(startV, startH);
  const double to = std::atan2(endV, endH);
  double sweep = to - from;
  if (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
  if (sweep <= -std::numbers::pi) sweep += 2 * std::numbers::pi;
  const double k = 4.0 / 3.0 * std::tan(sweep / 4.0);
  // (startH, -startV) is the tangent of the start point scaled by its radius.
  CubicSegment s;
  s.v1 = centreV + startV + k * startH;
  s.h1 = centreH + startH - k * startV;
  s.v2 = centreV + endV - k * endH;
  s.h2 = centreH + endH + k * endV;
  s.v3 = centreV + endV;
  s.h3 = centreH + endH;
  return s;
}

}  // namespace QorGen
