// Circular arcs as cubic Bezier segments.
#pragma once

#include <genlib/genlib_export.h>

namespace QorGen {

// One cubic Bezier segment: two control points and the end point, (v, h)
// each, vertical first.
struct CubicSegment {
  double v1 = 0, h1 = 0;
  double v2 = 0, h2 = 0;
  double v3 = 0, h3 = 0;
};

// The arc about the centre from the start offset to the end offset (both
// relative to the centre), turning the short way round, as one cubic
// segment. The segment starts at centre + start and ends exactly at
// centre + end; each control point lies on the tangent of its end point, at
// the distance 4/3 tan(angle / 4) times that end point's radius. A quarter
// turn stays within 0.03 % of the radius of the circle (a unit up to a
// radius of about 3,600), smaller arcs closer. A zero offset gives control
// points on the end points.
GENLIB_API CubicSegment arccub(double centreV, double centreH, double startV, double startH,
                               double endV, double endH);

}  // namespace QorGen
