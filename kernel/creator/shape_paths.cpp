
/*
 * Builds the outlines of boxes, stars, spirals, ellipses and arcs as paths from centre, size and
 * angle values. Coordinates come as a vertical and a horizontal value, with the vertical one
 * growing from top to bottom. Sums are formed in 64 bits or in double and brought back into the
 * int range by the helpers at the top, so large input does not overflow on the way. patell and
 * patbox also attach a creator with size and centre, and pathIsEllips later reads the ellipse back
 * from that creator instead of measuring the path. The caller receives the path, or null from the
 * star and spiral for input that cannot be drawn.
 */
#include <kernel/creator/shape_paths.h>
#include <kernel/creator/shapes.h>

#include <genlib/arcs.h>
#include <objectdb/objectdb.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

// The shapes keep the truncated values of pi of the files they come from.
constexpr double kShapePi = 3.14159265;
constexpr double kShapeTwoPi = 6.2831853;
constexpr double kHalfPi = 1.570796325;
constexpr double kKappa = 0.5522847498307935;
constexpr double kSpiralStep = 0.06981317;  // 4 degrees
// Upper limit for the points of a star and the steps of a spiral, so that extreme counts or angles
// are refused before anything is built.
constexpr int64_t kMaxPoints = 1000000;
// Beyond this radius patarc draws a straight line to the end point.
constexpr double kMaxArcRadius = 10000000;

int ClampShape(int64_t value) {
  return static_cast<int>(
      std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A coordinate plus a rounded offset, kept inside the int range.
int Offset(int64_t base, double offset) { return ClampShape(base + QorSys::iround(offset)); }

int Truncate(double value) {
  // A NaN would pass through the clamp and have no defined conversion to int.
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(std::trunc(value), double{std::numeric_limits<int>::min()},
                                     double{std::numeric_limits<int>::max()}));
}

// a * b / c with the quotient truncated toward zero; 0 for c == 0.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) { return c == 0 ? 0 : a * b / c; }

// A quarter arc about the centre from offset s to offset e (each product of
// the factor with a component rounded on its own).
void QuarterArc(QorDB::Path* path, int64_t cv, int64_t ch, int64_t sv, int64_t sh, int64_t ev,
                int64_t eh) {
  // The path must already stand at centre plus s. For s (0, -100) and e (-100, 0) about 0, 0 the
  // factor gives 55, so the control points are (-55, -100) and (-100, -55) and the curve ends at
  // (-100, 0).
  const auto k = [](int64_t x) { return int64_t{QorSys::iround(kKappa * static_cast<double>(x))}; };
  QorDB::patbez(path, ClampShape(cv + sv + k(ev)), ClampShape(ch + sh + k(eh)), ClampShape(cv + ev + k(sv)),
                ClampShape(ch + eh + k(sh)), ClampShape(cv + ev), ClampShape(ch + eh));
}

void Line(QorDB::Path* path, int64_t v, int64_t h) { QorDB::patlin(path, ClampShape(v), ClampShape(h)); }

// Shares out two radii that do not fit along an edge of the given length
// (an edge of negative length, a box given upside down, has room for none).
void FitRadii(int64_t length, int& first, int& second) {
  length = std::max<int64_t>(length, 0);
  const int64_t sum = int64_t{first} + second;
  if (length >= sum) return;
  // Radii 80 and 40 on an edge of 100 become 66 and 34. The second takes the remainder rather than
  // its own quotient, so both together fill the edge exactly despite the truncation.
  first = ClampShape(MulDiv(length, first, sum));
  second = ClampShape(length - first);
}

// One arc segment of patarc, left out when shorter than 4 units.
void ArcSegment(QorDB::Path* path, int cv, int ch, int fromV, int fromH, int toV, int toH) {
  const double dv = static_cast<double>(toV) - fromV;
  const double dh = static_cast<double>(toH) - fromH;
  // The squared distance is compared, hence 16 for 4 units.
  if (dv * dv + dh * dh < 16) return;
  const QorGen::CubicSegment s =
      QorGen::arccub(cv, ch, static_cast<double>(fromV) - cv, static_cast<double>(fromH) - ch,
                     static_cast<double>(toV) - cv, static_cast<double>(toH) - ch);
  QorDB::patbez(path, QorSys::iround(s.v1), QorSys::iround(s.h1), QorSys::iround(s.v2),
                QorSys::iround(s.h2), QorSys::iround(s.v3), QorSys::iround(s.h3));
}

}  // namespace

// Corners are numbered 0 top left, 1 top right, 2 bottom right, 3 bottom left, and the outline
// runs in that order from the lower end of the first corner. Kind 0 is a plain corner, 1 a rounded
// one, 2 a straight cut and 3 an arc curving inwards. The radii in the caller's box are changed:
// cleared for kind 0 and reduced where they do not fit.
QorDB::Path* makeBox(boxtyp& box) {
  for (int i = 0; i < 4; ++i) {
    if (box.kind[i] == 0) box.radiusV[i] = box.radiusH[i] = 0;
  }
  const int64_t height = int64_t{box.bottom} - box.top;
  const int64_t width = int64_t{box.right} - box.left;
  // Each edge is shared by two corners: left by 0 and 3, right by 1 and 2, top by 0 and 1, bottom
  // by 2 and 3. Vertical and horizontal radii are fitted separately, so a corner can turn from
  // round to elliptical.
  FitRadii(height, box.radiusV[0], box.radiusV[3]);
  FitRadii(height, box.radiusV[1], box.radiusV[2]);
  FitRadii(width, box.radiusH[0], box.radiusH[1]);
  FitRadii(width, box.radiusH[2], box.radiusH[3]);
  const int64_t top = box.top, bottom = box.bottom, left = box.left, right = box.right;
  int64_t v[4], h[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = box.radiusV[i];
    h[i] = box.radiusH[i];
  }
  QorDB::Path* path = QorDB::patbeg(ClampShape(top + v[0]), box.left);
  switch (box.kind[0]) {
    case 1:
      // Kind 1 has its centre inside the box, one radius away from both edges.
      QuarterArc(path, top + v[0], left + h[0], 0, -h[0], -v[0], 0);
      break;
    case 2:
      Line(path, top, left + h[0]);
      break;
    case 3:
      // Kind 3 has its centre on the corner point itself, which makes the arc bite into the box.
      QuarterArc(path, top, left, v[0], 0, 0, h[0]);
      break;
    default:
      break;
  }
  Line(path, top, right - h[1]);
  switch (box.kind[1]) {
    case 1:
      QuarterArc(path, top + v[1], right - h[1], -v[1], 0, 0, h[1]);
      break;
    case 2:
      Line(path, top + v[1], right);
      break;
    case 3:
      QuarterArc(path, top, right, 0, -h[1], v[1], 0);
      break;
    default:
      break;
  }
  Line(path, bottom - v[2], right);
  switch (box.kind[2]) {
    case 1:
      QuarterArc(path, bottom - v[2], right - h[2], 0, h[2], v[2], 0);
      break;
    case 2:
      Line(path, bottom, right - h[2]);
      break;
    case 3:
      QuarterArc(path, bottom, right, -v[2], 0, 0, -h[2]);
      break;
    default:
      break;
  }
  Line(path, bottom, left + h[3]);
  switch (box.kind[3]) {
    case 1:
      QuarterArc(path, bottom - v[3], left + h[3], v[3], 0, 0, -h[3]);
      break;
    case 2:
      Line(path, bottom - v[3], left);
      break;
    case 3:
      QuarterArc(path, bottom, left, 0, h[3], -v[3], 0);
      break;
    default:
      break;
  }
  // Closing the path draws the left edge, from the upper end of corner 3 back to the start.
  return QorDB::patendclo(path);
}

QorDB::Path* makeStar(int star, int centreV, int centreH, int dv, int dh, int count, int rotation,
                      int innerPercent) {
  if (dv == 0 || dh == 0) return nullptr;
  // The doubling is done in 64 bits, so a huge count is refused here instead of overflowing.
  if (2 * int64_t{count} > kMaxPoints) return nullptr;
  QorDB::Path* path = QorDB::patbeg();
  // This is an integer division: a size of 101 gives a half of 50.
  const double halfV = dv / 2;
  const double halfH = dh / 2;
  const int64_t points = 2 * int64_t{count};
  for (int64_t i = 0; i < points; ++i) {
    const bool odd = (i & 1) != 0;
    // Even points lie on the outer radius and odd ones on the inner. Leaving out the odd ones
    // turns the star into a plain polygon with count corners.
    if (odd && !star) continue;
    const double factor = odd ? innerPercent / 100.0 : 1.0;
    // Neighbouring points are pi / count apart, 36 degrees for a count of 5, and the first stands
    // at the top when rotation is 0. A rotation of 100 turns by two such steps, which brings each
    // outer point onto the next one.
    const double angle =
        rotation * kShapePi / 50 / count + static_cast<double>(i) * kShapePi / count + kHalfPi;
    QorDB::patlin(path, Offset(centreV, -std::sin(angle) * factor * halfV),
                  Offset(centreH, std::cos(angle) * factor * halfH));
  }
  return QorDB::patendclo(path);
}

QorDB::Path* makeSpiral(int centreV, int centreH, int dv, int dh, int logarithmic, int innerPercent,
                        int startAngle, int endAngle, int turns, float growthFactor) {
  const double a0 = startAngle * kShapePi / 180;
  double a1 = a0;
  if (logarithmic) {
    // Without growth the spiral never reaches its outer radius.
    if (!(growthFactor > 0) || growthFactor == 1.0F || innerPercent <= 0) return nullptr;
    // growthFactor is the growth of the radius in one turn. From 25 percent with factor 2 it takes
    // ln 4 / ln 2 = 2 turns to reach the full radius.
    a1 = a0 + std::log(100.0 / innerPercent) * kShapeTwoPi / std::log(growthFactor);
  } else {
    int64_t sweep = int64_t{endAngle} - startAngle;
    // An end angle before the start means passing through 360: from 270 to 90 is a sweep of 180
    // degrees, to which the whole turns are added.
    if (sweep < 0) sweep += 360;
    a1 = a0 + turns * kShapeTwoPi + static_cast<double>(sweep) * kShapePi / 180;
  }
  // An inner percentage of 100 leaves a logarithmic spiral no sweep at all. Later the linear
  // radius is divided by a1 - a0, so equal angles must not get through.
  if (a1 == a0 || !std::isfinite(a1)) return nullptr;
  const int64_t top = int64_t{centreV} - dv / 2;
  const int64_t bottom = top + dv;
  const int64_t left = int64_t{centreH} - dh / 2;
  const int64_t right = left + dh;
  const int64_t outerV = (bottom - top) / 2;
  const int64_t outerH = (right - left) / 2;
  const int64_t cv = (top + bottom) / 2;
  const int64_t ch = (left + right) / 2;
  const double innerV = static_cast<double>(MulDiv(innerPercent, outerV, 100));
  const double innerH = static_cast<double>(MulDiv(innerPercent, outerH, 100));
  if (outerV == 0 || outerH == 0) return nullptr;
  // An empty sweep of a linear spiral; a logarithmic one sweeps until it
  // reaches its outer radius whatever its turns and end angle say.
  if (!logarithmic && turns == 0 && startAngle == endAngle) return nullptr;
  if ((a1 - a0) / kSpiralStep > kMaxPoints) return nullptr;
  // The points are known in number: the segments are built in one go.
  QorDB::PathSegmentBuilder segments;
  // Room for the truncated number of steps, the move, the closing line to the end angle and one
  // spare. The maximum guards the conversion to an unsigned size when a1 lies before a0.
  segments.reserve(static_cast<std::size_t>(std::max(0.0, (a1 - a0) / kSpiralStep)) + 3);
  const auto add = [&segments](QorDB::SegmentKind kind, int v, int h) {
    QorDB::PathSegment segment;
    segment.kind = kind;
    segment.points[0] = {v, h};
    segments.add(segment);
  };
  // Angle 0 points up, and growing angles turn towards the right.
  add(QorDB::SegmentKind::kMove, Offset(cv, -std::cos(a0) * innerV),
      Offset(ch, std::sin(a0) * innerH));
  const double rV = static_cast<double>(outerV);
  const double rH = static_cast<double>(outerH);
  for (int64_t k = 1;; ++k) {
    // Computed from the step number instead of adding up, so rounding errors do not pile up over
    // many turns.
    const double a = a0 + static_cast<double>(k) * kSpiralStep;
    if (!(a < a1)) break;
    double radiusV = 0, radiusH = 0;
    if (logarithmic) {
      const float g = std::pow(growthFactor, static_cast<float>((a - a0) / kShapeTwoPi));
      radiusV = innerV * g;
      radiusH = innerH * g;
    } else {
      // Runs evenly from the inner radius at a0 to the outer one at a1: with 20 and 100 the radius
      // halfway is 60.
      radiusV = (rV * (a - a0) - (a - a1) * innerV) / (a1 - a0);
      radiusH = (rH * (a - a0) - (a - a1) * innerH) / (a1 - a0);
    }
    add(QorDB::SegmentKind::kLine, Offset(cv, -std::cos(a) * radiusV),
        Offset(ch, std::sin(a) * radiusH));
  }
  // The end is set on its own at a1 with the full outer radius, because the sweep is rarely a
  // whole number of steps.
  add(QorDB::SegmentKind::kLine, Offset(cv, -std::cos(a1) * rV), Offset(ch, std::sin(a1) * rH));
  QorDB::Path* path = QorDB::patbeg();
  path->setSegments(std::move(segments), false);
  QorDB::flaset(path, QorDB::kPropOpenPath);
  return path;
}

QorDB::Path* createEllipsPath(int centreV, int centreH, int radiusV, int radiusH) {
  const int64_t cv = centreV, ch = centreH, rv = radiusV, rh = radiusH;
  QorDB::Path* path = QorDB::patbeg(centreV, ClampShape(ch - rh));
  // The quarters go left, top, right, bottom and back to the left, each starting where the one
  // before ended.
  QuarterArc(path, cv, ch, 0, -rh, -rv, 0);
  QuarterArc(path, cv, ch, -rv, 0, 0, rh);
  QuarterArc(path, cv, ch, 0, rh, rv, 0);
  QuarterArc(path, cv, ch, rv, 0, 0, -rh);
  return QorDB::patendclo(path);
}

QorDB::Path* patell(jobstr* job, int centreV, int centreH, int radiusV, int radiusH) {
  QorDB::Path* path = createEllipsPath(centreV, centreH, radiusV, radiusH);
  auto* creator = new creell(job);
  // The creator stores full sizes, twice the radii, and pathIsEllips halves them again. The centre
  // is kept only in the transformation.
  creator->SetSize(ClampShape(2 * int64_t{radiusV}), ClampShape(2 * int64_t{radiusH}));
  path->setObjectCreator(creator);
  path->setCreatorTransformation(centreV, centreH, 1, 0, 0, 1);
  return path;
}

bool pathIsEllips(const QorDB::Object* object, int* centreV, int* centreH, int* radiusV,
                  int* radiusH, double* a, double* b, double* c, double* d) {
  const auto* creator = dynamic_cast<const Creator*>(QorDB::getValidObjectCreator(object));
  if (!creator || creator->getID() != kCreatorEllipse) return false;
  int dv = 0, dh = 0;
  creator->GetSize(dv, dh);
  if (radiusV) *radiusV = dv / 2;
  if (radiusH) *radiusH = dh / 2;
  // The radii are already delivered here, so a caller interested in them alone may pass null for
  // the centre; the horizontal centre and the matrix are then not written. The radii are those of
  // the untransformed ellipse, and any scaling is in a to d.
  if (!centreV) return true;
  int v = 0, h = 0;
  double m[4] = {1, 0, 0, 1};
  object->getCreatorTransformation(v, h, m);
  *centreV = v;
  if (centreH) *centreH = h;
  if (a) *a = m[0];
  if (b) *b = m[1];
  if (c) *c = m[2];
  if (d) *d = m[3];
  return true;
}

QorDB::Path* patbox(jobstr* job, int top, int bottom, int left, int right) {
  QorDB::Path* path = QorDB::patbeg(top, left);
  QorDB::patlin(path, top, right);
  QorDB::patlin(path, bottom, right);
  QorDB::patlin(path, bottom, left);
  QorDB::patendclo(path);
  auto* creator = new crebox(job);
  creator->SetSize(ClampShape(int64_t{bottom} - top), ClampShape(int64_t{right} - left));
  path->setObjectCreator(creator);
  // The sum is formed in 64 bits and halved towards zero, so top 0 and bottom 5 give a centre of
  // 2.
  path->setCreatorTransformation(ClampShape((int64_t{top} + bottom) / 2),
                                 ClampShape((int64_t{left} + right) / 2), 1, 0, 0, 1);
  return path;
}

QorDB::Path* patbox(jobstr* job, const QorSys::tn_rectangle<int>& box) {
  return patbox(job, box.top, box.bottom, box.left, box.right);
}

QorDB::Path* patarc(int centreV, int centreH, int startV, int startH, int endV, int endH,
                    int direction) {
  QorDB::Path* path = QorDB::patbeg(startV, startH);
  // Equal start and end points mean a full circle, drawn in four quarters and not marked as open.
  const bool full = startV == endV && startH == endH;
  const double sv = static_cast<double>(startV) - centreV;
  const double sh = static_cast<double>(startH) - centreH;
  const double r = std::hypot(sv, sh);
  if (r > kMaxArcRadius) {
    QorDB::patlin(path, endV, endH);
  } else {
    // Angles are in degrees, with 0 to the right and 90 downwards, as the vertical part is the
    // sine.
    double u = std::atan2(sv, sh) * 180 / kShapePi;
    double t =
        std::atan2(static_cast<double>(endV) - centreV, static_cast<double>(endH) - centreH) * 180 /
        kShapePi;
    int n = 4;
    double step = direction <= 0 ? -90 : 90;
    // For direction 0 or less the angle falls, so t is moved to lie below u by no more than 360.
    // The sweep is cut into equal parts of at most 90 degrees: 200 degrees become three parts of
    // about 66.7.
    if (!full && direction <= 0) {
      while (u > 360) u -= 360;
      while (t < 0) t += 360;
      while (t >= u) t -= 360;
      n = static_cast<int>(std::ceil((u - t) / 90));
      step = -(u - t) / n;
    } else if (!full) {
      while (u < 0) u += 360;
      while (t > 360) t -= 360;
      while (t <= u) t += 360;
      n = static_cast<int>(std::ceil((t - u) / 90));
      step = (t - u) / n;
    }
    int fromV = startV, fromH = startH;
    for (int i = 1; i < n; ++i) {
      const double angle = (u + i * step) * kShapePi / 180;
      const int v = Truncate(std::sin(angle) * r + centreV);
      const int h = Truncate(std::cos(angle) * r + centreH);
      ArcSegment(path, centreV, centreH, fromV, fromH, v, h);
      fromV = v;
      fromH = h;
    }
    // The last part aims at the given end point instead of a computed one, so truncation in the
    // points between does not shift the end.
    ArcSegment(path, centreV, centreH, fromV, fromH, endV, endH);
  }
  QorDB::patend(path);
  if (!full) QorDB::flaset(path, QorDB::kPropOpenPath);
  return path;
}
