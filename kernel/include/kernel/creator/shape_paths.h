// Geometry builders of the parametric shapes: boxes with corner kinds,
// polygons and stars, spirals, ellipses and circular arcs, as paths of the
// object database. Every path returned is DETACHED (the caller owns it).
#pragma once

#include <kernel/kernel_export.h>

#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

class jobstr;

// A box with four corners: 1 (top, left), 2 (top, right), 3 (bottom,
// right), 4 (bottom, left). Corner kinds: 0 square, 1 rounded, 2 bevelled,
// 3 inverted. Index 0 of the arrays is corner 1.
struct boxtyp {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  int kind[4] = {};
  int radiusV[4] = {};
  int radiusH[4] = {};
};

// A closed path of the box; square corners lose their radii and radii that
// do not fit along an edge are shared out along it (the box is changed).
KERNEL_API QorDB::Path* makeBox(boxtyp& box);
// A closed polygon (star false) of `count` corners or a star of `count`
// points whose inner points lie at innerPercent of the outer radius, in the
// box dv x dv about the centre, turned by rotation percent of one step.
// Null when dv or dh is 0 or the shape would pass 1,000,000 points; an
// empty closed path for a count of 0 or less.
KERNEL_API QorDB::Path* makeStar(int star, int centreV, int centreH, int dv, int dh, int count,
                                 int rotation, int innerPercent);
// An open spiral in the box dv x dh about the centre: linear from
// innerPercent of the outer radius over `turns` turns plus the arc from the
// start to the end angle (degrees), or logarithmic, growing by
// growthFactor per turn until it reaches the outer radius. Null for an
// empty sweep or box, a logarithmic spiral without growth (factor 1, 0 or
// less, inner percent 0 or less) and sweeps over 1,000,000 points.
KERNEL_API QorDB::Path* makeSpiral(int centreV, int centreH, int dv, int dh, int logarithmic,
                                   int innerPercent, int startAngle, int endAngle, int turns,
                                   float growthFactor);
// A closed ellipse of four quarter curves.
KERNEL_API QorDB::Path* createEllipsPath(int centreV, int centreH, int radiusV, int radiusH);
// The ellipse with an ellipse creator attached (centre as its position).
KERNEL_API QorDB::Path* patell(jobstr* job, int centreV, int centreH, int radiusV, int radiusH);
// Whether the object was drawn as an ellipse (its valid creator is the
// ellipse creator): the radii, and unless centreV is null the creator
// transformation. Any output may be null.
KERNEL_API bool pathIsEllips(const QorDB::Object* object, int* centreV, int* centreH,
                             int* radiusV, int* radiusH, double* a, double* b, double* c,
                             double* d);
// A closed rectangle with a box creator attached (box type -1).
KERNEL_API QorDB::Path* patbox(jobstr* job, int top, int bottom, int left, int right);
KERNEL_API QorDB::Path* patbox(jobstr* job, const QorSys::tn_rectangle<int>& box);
// An open circular arc about the centre from the start point to the end
// point, with decreasing angles for direction 0 or less; a full circle when
// start equals end.
KERNEL_API QorDB::Path* patarc(int centreV, int centreH, int startV, int startH, int endV,
                               int endH, int direction);
