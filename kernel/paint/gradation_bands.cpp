/*
 * Splits vignettes and multi-step gradations into numbered bands of constant value, builds objects
 * for them and answers a band's value in a separation. Gradations are planned in a BandTable
 * before their objects are made, and the band number marked on an object later finds the value
 * again. degchrpat builds a job's set at once, while GradationBandQueue holds vignette bands back
 * until the caller's line limit reaches them. Both first number the paints in their use fields,
 * which index the entries, so that numbering must stand while a set or queue lives.
 */
#include <kernel/creator/shape_paths.h>
#include <kernel/paint/gradation_bands.h>

#include <kernel/creator/spread_choke.h>
#include <kernel/paint/paint_create.h>

#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>

#include <syslib/numbers.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kSlotCount = 64;
constexpr int kBandsPerInch = 250;
constexpr int kBandsPerPercent = 20;
constexpr int kMinBands = 4;

bool ValidSeparation(int separation) { return separation >= 0 && separation < kSlotCount; }

void SetBand(BandTable& table, int band, int segment, int index, int32_t offset) {
  if (band < 0 || band >= kBandNumberCount) return;
  table.bands[static_cast<size_t>(band)] = {static_cast<int16_t>(segment),
                                            static_cast<int16_t>(index), offset};
}

// The quintic weights that make the curve pass 0.5 at s (s at most 0.5).
void QuinticWeights(double s, double w[4]) {
  // The curve is a Bernstein sum of degree 5 with end weights 0 and 1, so at s the four inner
  // terms must add up to -e. At s = 0.5 the last case gives x = 0.2 and the weights 0.2, 0.4, 0.6,
  // 0.8, a straight line. With s at 0 the divisors would be 0.
  const double u = 1.0 - s;
  const double b1 = 5 * s * u * u * u * u;
  const double b2 = 10 * s * s * u * u * u;
  const double b3 = 10 * s * s * s * u * u;
  const double b4 = 5 * s * s * s * s * u;
  const double e = s * s * s * s * s - 0.5;
  // The splits lie where the next weight would pass 1, and neighbouring cases agree there: w[0] is
  // 1/2 at the first split, 1/3 at the second and 1/4 at the third. The curve therefore does not
  // jump as the midpoint moves.
  if (s < 0.216105706314) {
    w[1] = w[2] = w[3] = 1.0;
    w[0] = -(b2 + b3 + b4 + e) / b1;
  } else if (s < 0.307270802969) {
    const double x = -(b3 + b4 + e) / (b1 + 2 * b2);
    w[0] = x;
    w[1] = 2 * x;
    w[2] = w[3] = 1.0;
  } else if (s < 0.40210238993) {
    const double x = -(b4 + e) / (b1 + 2 * b2 + 3 * b3);
    w[0] = x;
    w[1] = 2 * x;
    w[2] = 3 * x;
    w[3] = 1.0;
  } else {
    const double x = -e / (b1 + 2 * b2 + 3 * b3 + 4 * b4);
    w[0] = x;
    w[1] = 2 * x;
    w[2] = 3 * x;
    w[3] = 4 * x;
  }
}

}  // namespace

// The step is clamped, so asking for the one after the last repeats the last colour.
int BandTable::StepValue(const jobstr* job, int step, int sep) const {
  const int last = std::max(colorCount - 1, 0);
  const uint16_t color = colors[static_cast<size_t>(std::clamp(step, 0, last))];
  if (getter) return getter(job, color, sep);
  return colsep(job, color)[sep];
}

// The curve is 0 at a, 0.5 at b and 1 at c. The caller passes the inner end as a and the outer end
// as c, which is why Blend weighs c0, the outer step, by the curve.
void BandTable::PrepareCurve(int i, int32_t a, int32_t b, int32_t c) {
  const double ab = static_cast<double>(b) - a;
  const double ac = static_cast<double>(c) - a;
  const double bc = static_cast<double>(c) - b;
  if (ab == 0.0 || ac == 0.0 || bc == 0.0) {
    // No midpoint strictly inside the segment: it stays linear.
    segmentKind[static_cast<size_t>(i)] = kLinear;
    return;
  }
  if (interpolation == 1) {
    Quintic& q = quintic[static_cast<size_t>(i)];
    q.start = a;
    q.length = static_cast<int32_t>(std::clamp(ac, -2147483647.0, 2147483647.0));
    double s = ab / ac;
    const bool mirrored = s > 0.5;
    // QuinticWeights takes s up to 0.5. A later midpoint is solved at 1 - s and the curve turned
    // around its centre, which reverses the weights and takes each from 1.
    if (mirrored) s = 1.0 - s;
    double w[4];
    QuinticWeights(s, w);
    if (mirrored) {
      const double m[4] = {1.0 - w[3], 1.0 - w[2], 1.0 - w[1], 1.0 - w[0]};
      std::copy(m, m + 4, w);
    }
    q.w1 = w[0];
    q.w2 = w[1];
    q.w3 = w[2];
    q.w4 = w[3];
    return;
  }
  Quadratic& q = quadratic[static_cast<size_t>(i)];
  // Solves (q.a * x + q.b) * x for 0.5 at b and 1 at c. With a = 0, b = 20 and c = 100, d is
  // 0.025, q.a is -0.0001875 and q.b is 0.02875.
  const double d = 0.5 / ab;
  q.a = (1.0 / ac - d) / bc;
  q.b = d - q.a * ab;
}

int BandTable::Blend(int i, double x, int c0, int c1) const {
  if (interpolation == 1) {
    const Quintic& q = quintic[static_cast<size_t>(i)];
    const double t = q.length == 0 ? 0.0 : x / q.length;
    const double u = 1.0 - t;
    const double curve = q.w1 * 5 * t * u * u * u * u + q.w2 * 10 * t * t * u * u * u +
                         q.w3 * 10 * t * t * t * u * u + q.w4 * 5 * t * t * t * t * u +
                         t * t * t * t * t;
    return static_cast<int>((curve * (c0 - c1) + c1) * kBandValueScale);
  }
  const Quadratic& q = quadratic[static_cast<size_t>(i)];
  // A parabola through an off-centre midpoint can overshoot: with the midpoint at 20 of 100 it
  // peaks near 1.10 at x = 77. The clamp keeps the blend between the two colours.
  const double h = std::clamp((q.a * x + q.b) * x, 0.0, 1.0);
  return QorSys::iround(((c0 - c1) * h + c1) * kBandValueScale);
}

// Length sets the count, the colour difference caps it, and kMinBands lifts it again; the limit
// comes last and may go below that minimum. At 1000 ppi a length of 1000 asks for 250 bands; a
// difference of 5 cuts that to 100, and a difference of 0 ends at 4.
int GradationBandCount(int length, int difference, int ppi, int limit) {
  limit = std::min(limit, kMaxBandsPerSegment);
  int n = ppi > 0 ? static_cast<int>(int64_t{std::max(length, 1)} * kBandsPerInch / ppi) : 0;
  n = std::min(n, kBandsPerPercent * std::abs(difference));
  n = std::max(n, kMinBands);
  return std::max(std::min(n, limit), 0);
}

// Gives the inner edge of each band, so the last entry lands on inner, while outer gets no entry.
// Linear from 0 to -100 with n = 4 gives -25, -50, -75 and -100. mid is an offset from outer, not
// a position.
std::vector<int32_t> GradationBandBoundaries(int kind, int32_t outer, int32_t inner, int32_t mid,
                                             int n) {
  std::vector<int32_t> out;
  if (n <= 0) return out;
  out.reserve(static_cast<size_t>(n));
  const int32_t middle = GradationClamp(int64_t{outer} + mid);
  for (int k = 0; k < n; ++k) {
    int32_t g;
    if (kind == BandTable::kLinear) {
      g = GradationClamp(outer + int64_t{QorSys::muldiv(GradationClamp(int64_t{inner} - outer),
                                                        2 * k + 2, 2 * n)});
    } else if (k < (n >> 1)) {
      // Half of the bands go before the midpoint and half after it, wherever it lies. Outer 0, mid
      // -20, inner -100 and n = 4 give -10, -20, -60 and -100. With an odd n the band in the
      // middle straddles the midpoint.
      g = GradationClamp(outer + int64_t{QorSys::muldiv(mid, 2 * k + 2, n)});
    } else {
      g = GradationClamp(
          middle + int64_t{QorSys::muldiv(GradationClamp(int64_t{inner} - middle), 2 * k + 2 - n, n)});
    }
    out.push_back(g);
  }
  return out;
}

// Colours and count are stored first, since StepValue reads them. Band numbers run on across the
// segments, and boundaries receives its offsets in the same order, which is how
// GradationBuildBands matches shapes to numbers. Fewer than two steps give no bands.
void GradationPlanBands(BandTable& table, const jobstr* job, const degtyp& record, int separation,
                        double scale, int limit, std::vector<int32_t>* boundaries) {
  if (boundaries) boundaries->clear();
  if (separation >= kSlotCount) return;
  limit = std::min(limit, kMaxBandsPerSegment);
  const int count = std::clamp<int>(record.cnt, 0, kGradationMaxSteps);
  table.colorCount = count;
  std::copy(record.col, record.col + count, table.colors.begin());
  table.interpolation = record.interp;
  table.bandsPerSegment.fill(0);
  // Band 0 is the outer end, before the first boundary. Its offset is the whole first segment
  // measured from the inner end, where a curve reaches 1 and yields c0.
  if (count > 1) SetBand(table, 0, 0, 0, GradationClamp(int64_t{record.pos[0]} - record.pos[1]));
  const int slots = std::clamp(sepfrejob(job), 0, kSlotCount);
  int band = 1;
  for (int i = 0; i + 1 < count; ++i) {
    const int32_t outer = record.pos[i];
    const int32_t inner = record.pos[i + 1];
    int difference = 0;
    if (ValidSeparation(separation) || separation == -4) {
      // A valid separation counts its own difference, and -4 takes the one stored in the table.
      // Other negative values use the largest difference over the job's separations, so that one
      // plan can serve them together.
      const int s = separation == -4 ? table.separation : separation;
      if (ValidSeparation(s)) {
        difference = std::abs(table.StepValue(job, i, s) - table.StepValue(job, i + 1, s));
      }
    } else {
      for (int s = 0; s < slots; ++s) {
        difference =
            std::max(difference, std::abs(table.StepValue(job, i, s) - table.StepValue(job, i + 1, s)));
      }
    }
    const double scaled = (static_cast<double>(outer) - inner) * scale;
    const int length = std::max(
        1, static_cast<int>(std::min(std::fabs(scaled), 2147483647.0)));
    const int n = GradationBandCount(length, difference, QorDB::getppi(), limit);
    table.bandsPerSegment[static_cast<size_t>(i)] = static_cast<int16_t>(n);
    const bool linear = record.midkind == 1 || record.mid[i] == GradationHalfway(outer, inner);
    // The kind is stored before PrepareCurve runs, because that call sets it back to linear when
    // the midpoint coincides with an end. The boundaries below must follow that final choice.
    table.segmentKind[static_cast<size_t>(i)] = linear ? BandTable::kLinear
                                                       : BandTable::kShiftedMidpoint;
    if (!linear) {
      table.PrepareCurve(i, inner, GradationClamp(int64_t{outer} + record.mid[i]), outer);
    }
    const std::vector<int32_t> g = GradationBandBoundaries(
        table.segmentKind[static_cast<size_t>(i)], outer, inner, record.mid[i], n);
    for (int k = 0; k < n; ++k, ++band) {
      SetBand(table, band, i, k + 1, GradationClamp(int64_t{g[static_cast<size_t>(k)]} - inner));
      if (boundaries) boundaries->push_back(g[static_cast<size_t>(k)]);
    }
  }
}

void VignettePlanBands(BandTable& table, uint16_t start, uint16_t end, int n) {
  n = std::clamp(n, 0, kMaxBandsPerSegment);
  table.colors[0] = start;
  table.colors[1] = end;
  table.colorCount = 2;
  table.bandsPerSegment.fill(0);
  table.bandsPerSegment[0] = static_cast<int16_t>(n);
  table.segmentKind[0] = BandTable::kLinear;
  for (int i = 0; i <= n; ++i) SetBand(table, i, 0, i, 0);
}

// A linear band is valued by its index: 20 to 60 in 4 bands gives 30 at index 1, times
// kBandValueScale. Inverting starts from 100 - c0 and subtracts the change, so the same band gives
// 70. Out of range bands use the nearest entry, and a segment without bands gives its outer
// colour.
uint16_t GradationBandValue(const BandTable& table, const jobstr* job, int separation, int band,
                            bool invert) {
  if (!ValidSeparation(separation)) return 0;
  const BandTable::Band& b = table.bands[static_cast<size_t>(std::clamp(band, 0, kBandNumberCount - 1))];
  const int i = std::clamp<int>(b.segment, 0, kMaxSegments - 1);
  const int c0 = table.StepValue(job, i, separation);
  const int c1 = table.StepValue(job, i + 1, separation);
  const int base = (invert ? 100 - c0 : c0) * kBandValueScale;
  const int n = table.bandsPerSegment[static_cast<size_t>(i)];
  if (n <= 0 || table.colorCount < 2) return static_cast<uint16_t>(base);
  int delta;
  if (table.segmentKind[static_cast<size_t>(i)] == BandTable::kShiftedMidpoint) {
    // A negative change wraps to 16 bits here; the final cast works modulo 65536 too, so the
    // result still comes out right.
    delta = static_cast<uint16_t>(table.Blend(i, b.offset, c0, c1) - c0 * kBandValueScale);
  } else {
    delta = QorSys::muldiv(c1 - c0, b.index * kBandValueScale, n);
  }
  return static_cast<uint16_t>(invert ? base - delta : base + delta);
}

namespace {

// Lists are marked down through their members, so that the parts carry the paint and band number
// themselves.
QorDB::Object* MarkBand(QorDB::Object* object, uint16_t paint, int band) {
  object->setProperties(kBandObjectFlag, true);
  object->setPaint(paint, true);
  QorDB::patseqset(object, band);
  if (QorDB::List* list = object->asList()) {
    for (QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
      MarkBand(member, paint, band);
    }
  }
  return object;
}

// The band of a linear vignette beyond the perpendicular through the axis
// point at `numerator` / (2n): bounded by that line, the sides of the area
// the perpendiculars cross (moved out by 2n) and a far edge 2n beyond both
// the area and the perpendicular through the end point.
void LinearBandCorners(const int32_t p0[2], const int32_t p1[2], const int32_t area[4], int n,
                       int numerator, int out[4][2]) {
  const int dv = p1[0] - p0[0];
  const int dh = p1[1] - p0[1];
  const int margin = 2 * n;
  const int av = p0[0] + QorSys::muldiv(dv, numerator, 2 * n);
  const int ah = p0[1] + QorSys::muldiv(dh, numerator, 2 * n);
  // The longer component of the axis becomes a, so da is 0 only when both points coincide. The
  // callers that make bands turn that case away beforehand.
  const bool vertical = std::abs(dv) >= std::abs(dh);
  // Along the axis (a) and across it (b): the perpendicular through (pa, pb)
  // meets across-coordinate x at a = pa - (x - pb)·db / da.
  const int da = vertical ? dv : dh;
  const int db = vertical ? dh : dv;
  const int pa = vertical ? av : ah;
  const int pb = vertical ? ah : av;
  const int lowB = (vertical ? area[2] : area[0]) - margin;
  const int highB = (vertical ? area[3] : area[1]) + margin;
  auto along = [&](int centreA, int centreB, int x) {
    return centreA - QorSys::muldiv(x - centreB, db, da);
  };
  const int endA = vertical ? p1[0] : p1[1];
  const int endB = vertical ? p1[1] : p1[0];
  int far;
  // On a slanted axis the end point's perpendicular reaches further on one side, so both sides are
  // tried. From (0, 0) to (100, 0) with area 0, 100, 0, 50, n = 5 and numerator 1, the band runs
  // from 10 to 110 in v and from -10 to 60 in h.
  if (da > 0) {
    far = std::max({vertical ? area[1] : area[3], along(endA, endB, lowB), along(endA, endB, highB)}) +
          margin;
  } else {
    far = std::min({vertical ? area[0] : area[2], along(endA, endB, lowB), along(endA, endB, highB)}) -
          margin;
  }
  const int corners[4][2] = {{along(pa, pb, lowB), lowB},
                             {along(pa, pb, highB), highB},
                             {far, highB},
                             {far, lowB}};
  for (int i = 0; i < 4; ++i) {
    out[i][0] = vertical ? corners[i][0] : corners[i][1];
    out[i][1] = vertical ? corners[i][1] : corners[i][0];
  }
}

// The band of a linear vignette beyond the perpendicular through the axis
// point at `numerator` / (2n): bounded by that line, the sides of the area
// the perpendiculars cross (moved out by 2n) and a far edge 2n beyond both
// the area and the perpendicular through the end point.
QorDB::Path* LinearBand(const int32_t p0[2], const int32_t p1[2], const int32_t area[4], int n,
                        int numerator) {
  int corners[4][2];
  // The band reaches to the far edge rather than to the next band's line, so the bands overlap and
  // band i covers the ground of those after it.
  LinearBandCorners(p0, p1, area, n, numerator, corners);
  QorDB::Path* path = QorDB::patbeg(corners[0][0], corners[0][1]);
  for (int i = 1; i < 4; ++i) QorDB::patlin(path, corners[i][0], corners[i][1]);
  return QorDB::patendclo(path);
}

// The area a linear vignette's bands cover: the used area widened to hold
// both points; a paint without a used area (never output yet) covers the
// whole job plane.
void LinearArea(const paityp& paint, int32_t area[4]) {
  const int32_t p0[2] = {paint.mat[0], paint.mat[1]};
  const int32_t p1[2] = {paint.mat[2], paint.mat[3]};
  constexpr int32_t kPlane = 10000000;
  const bool unused = paint.userect[0] > paint.userect[1] || paint.userect[2] > paint.userect[3];
  area[0] = unused ? -kPlane : std::min({paint.userect[0], p0[0], p1[0]});
  area[1] = unused ? kPlane : std::max({paint.userect[1], p0[0], p1[0]});
  area[2] = unused ? -kPlane : std::min({paint.userect[2], p0[1], p1[1]});
  area[3] = unused ? kPlane : std::max({paint.userect[3], p0[1], p1[1]});
}

// The radius of band i of n of a circular vignette of the given radius.
int CircularBandRadius(int radius, int n, int i) {
  // The given radius is halved first. With 200 and n = 4, band 1 gets 87 and band 4 gets 12; the
  // 0.5 places the innermost edge half a step out from the centre.
  return static_cast<int>((n - i + 0.5) * (radius >> 1) / n);
}

// A line at or above the top of band i of the n bands of a linear or
// circular vignette.
int VignetteBandTop(const paityp& paint, int n, int i) {
  const int32_t p0[2] = {paint.mat[0], paint.mat[1]};
  const int32_t p1[2] = {paint.mat[2], paint.mat[3]};
  int64_t top = kFillQueuesEmpty;
  if (paint.fla == kPaintLinear) {
    int32_t area[4];
    LinearArea(paint, area);
    int corners[4][2];
    // The numerator puts the edge in the middle of a step: for n = 4, band 1 starts at 1/8 of the
    // axis and band 4 at 7/8. MakeVignetteBand must use the same one, or this top would no longer
    // bound the real outline.
    LinearBandCorners(p0, p1, area, n, 2 * i - 1, corners);
    for (const auto& c : corners) top = std::min<int64_t>(top, c[0]);
  } else {
    const int centreV = static_cast<int>((int64_t{p0[0]} + p1[0]) >> 1);
    const int radius = QorSys::mulsqrt(p1[0] - p0[0], p1[1] - p0[1]);
    top = int64_t{centreV} - std::abs(int64_t{CircularBandRadius(radius, n, i)});
  }
  // One line of slack for the rounding of the outlines.
  return static_cast<int>(std::clamp<int64_t>(top - 1, INT32_MIN, kFillQueuesEmpty));
}

// Whether a vignette of n bands makes band objects at all.
bool VignetteMakesBands(const paityp& paint, int n) {
  if (n <= 0) return false;
  if (paint.fla == kPaintLinear) return paint.mat[0] != paint.mat[2] || paint.mat[1] != paint.mat[3];
  return paint.fla == kPaintCircular;
}

// Band i of the n bands of a linear or circular vignette, marked; null when
// it cannot be made.
QorDB::Object* MakeVignetteBand(const paityp& paint, uint16_t paintNumber, int n, int i) {
  const int32_t p0[2] = {paint.mat[0], paint.mat[1]};
  const int32_t p1[2] = {paint.mat[2], paint.mat[3]};
  QorDB::Path* band = nullptr;
  if (paint.fla == kPaintLinear) {
    int32_t area[4];
    LinearArea(paint, area);
    band = LinearBand(p0, p1, area, n, 2 * i - 1);
  } else {
    const int centreV = static_cast<int>((int64_t{p0[0]} + p1[0]) >> 1);
    const int centreH = static_cast<int>((int64_t{p0[1]} + p1[1]) >> 1);
    const int radius = QorSys::mulsqrt(p1[0] - p0[0], p1[1] - p0[1]);
    const int r = CircularBandRadius(radius, n, i);
    band = createEllipsPath(centreV, centreH, r, r);
  }
  return band ? MarkBand(band, paintNumber, i) : nullptr;
}

}  // namespace

// Objects exist for bands 1 to n; band 0 is the ground and has none. The result is in no list yet,
// so it is up to the caller to insert or remove it.
QorDB::Object* VignetteBandObject(const paityp& paint, uint16_t paintNumber, int n, int i) {
  if (!VignetteMakesBands(paint, n) || i < 1 || i > n) return nullptr;
  return MakeVignetteBand(paint, paintNumber, n, i);
}

int VignetteBandTopLine(const paityp& paint, int n, int i) { return VignetteBandTop(paint, n, i); }

QorDB::Object* GradationBandShape(const QorDB::Object* shape, const GradationShape& kind,
                                  int32_t g) {
  switch (kind.kind) {
    case kShapeLine:
      // A widened line becomes a rectangle drawn out by g + 1 on both sides and past both ends: h
      // from 0 to 10 at v = 0 with g = 4 gives v from -5 to 5 and h from -5 to 15. With g at 0 or
      // below, the spread and choke call at the end takes over.
      if (g > 0) {
        const double dv = static_cast<double>(kind.e1.v) - kind.e2.v;
        const double dh = static_cast<double>(kind.e1.h) - kind.e2.h;
        const double length = std::hypot(dv, dh);
        if (length == 0.0) return nullptr;
        const double uv = dv / length;
        const double uh = dh / length;
        const double nv = -uh;
        const double nh = uv;
        const double d = static_cast<double>(g) + 1.0;
        auto at = [&](const QorSys::TemplatePoint<int>& p, double a, double b, int& v, int& h) {
          v = p.v + QorSys::iround(a * uv * d + b * nv * d);
          h = p.h + QorSys::iround(a * uh * d + b * nh * d);
        };
        int v = 0;
        int h = 0;
        at(kind.e1, 1, 1, v, h);
        QorDB::Path* path = QorDB::patbeg(v, h);
        at(kind.e2, -1, 1, v, h);
        QorDB::patlin(path, v, h);
        at(kind.e2, -1, -1, v, h);
        QorDB::patlin(path, v, h);
        at(kind.e1, 1, -1, v, h);
        QorDB::patlin(path, v, h);
        return QorDB::patendclo(path);
      }
      break;
    case kShapeEllipse:
      return createEllipsPath(kind.centre.v, kind.centre.h, kind.radiusV + g, kind.radiusH + g);
    case kShapeEllipseHighlight: {
      int cv = kind.centre.v;
      int ch = kind.centre.h;
      if (kind.highlight && kind.radiusV != 0) {
        // The centre slides with the inset: with radiusV 100, g = -50 and dv = 20 it moves by 10,
        // and at the full radius by the whole 20. The test above keeps a radiusV of 0 out of the
        // division.
        const double f = std::fabs(static_cast<double>(g)) / kind.radiusV;
        cv += QorSys::iround(kind.highlight->dv * f);
        ch += QorSys::iround(kind.highlight->dh * f);
      }
      return createEllipsPath(cv, ch, kind.radiusV + g, kind.radiusH + g);
    }
    default:
      break;
  }
  QorDB::Object* source = const_cast<QorDB::Object*>(shape);
  return TivaneLib::SpreadChokeWrapper(&source, g > 0 ? TivaneLib::kSpread : TivaneLib::kChoke,
                                       std::abs(g), 0, 3, 0, 4.0);
}

// Returns 0 when the bands are placed and 1 on failure. Bands made before a failure stay in
// output.
int GradationBuildBands(BandTable& table, const jobstr* job, QorDB::List* output, uint16_t paint,
                        int separation, int limit) {
  const paityp* p = paipoi(job, paint);
  degtyp* g = p ? paidegpoi(job, p) : nullptr;
  if (!g || !g->shape || !output) return 1;
  g->built = 1;
  const double d1v = static_cast<double>(p->mat[2]) - p->mat[0];
  const double d1h = static_cast<double>(p->mat[3]) - p->mat[1];
  const double d2v = static_cast<double>(p->mat[4]) - p->mat[0];
  const double d2h = static_cast<double>(p->mat[5]) - p->mat[1];
  const double s2 = std::hypot(d2v, d2h) / 10000.0;
  // s2 is the length of the second edge and s1 the height over it, both divided by 10000. Edges
  // (20000, 0) and (0, 30000) give s2 = 3 and s1 = 2, so scale is 3. It steers the band count
  // alone; the shapes get their size from paiobjtra.
  const double s1 = s2 == 0.0 ? 0.0 : std::fabs(d1v * d2h - d1h * d2v) / 1e8 / s2;
  double scale = std::max(s1, s2);
  if (scale < 1.2) scale = 1.0;
  const GradationShape kind(g->shape, g->shapekind != 0 ? &g->hil : nullptr);
  // Bands are placed by the corner of the original shape, not by their own boxes, which change
  // with the offset; otherwise they would slide against each other.
  const QorSys::tn_rectangle<int> box = g->shape->getBoundingBox();
  std::vector<int32_t> boundaries;
  GradationPlanBands(table, job, *g, separation, scale, limit, &boundaries);
  int band = 1;
  for (int32_t offset : boundaries) {
    QorDB::Object* shape = GradationBandShape(g->shape, kind, offset);
    if (!shape) return 1;
    QorDB::Object* placed = paiobjtra(shape, box.top, box.left, p->mat[0], p->mat[1], p->mat[2],
                                      p->mat[3], p->mat[4], p->mat[5]);
    // The unplaced shape goes before placed is tested, so the failure path removes it too.
    QorDB::objrem(shape);
    if (!placed) return 1;
    MarkBand(placed, paint, band++);
    QorDB::objins(output, placed);
  }
  return 0;
}

int VignetteBuildBands(BandTable& table, QorDB::List* output, const paityp& paint,
                       uint16_t paintNumber, int n) {
  n = std::clamp(n, 0, kMaxBandsPerSegment);
  // Planning comes before the output test, so a caller without output still gets the table along
  // with the failure code.
  VignettePlanBands(table, paint.col, paint.ref, n);
  if (!output) return 1;
  const int32_t p0[2] = {paint.mat[0], paint.mat[1]};
  const int32_t p1[2] = {paint.mat[2], paint.mat[3]};
  if (paint.fla == kPaintLinear) {
    if (p0[0] == p1[0] && p0[1] == p1[1]) return 0;
    // Linear bands go in from n down and circular ones from 1 up. GradationBandQueue::Open repeats
    // this order, so a change here belongs there too.
    for (int i = n; i >= 1; --i) {
      QorDB::Object* band = MakeVignetteBand(paint, paintNumber, n, i);
      if (!band) return 1;
      QorDB::objins(output, band);
    }
    return 0;
  }
  if (paint.fla != kPaintCircular) return 1;
  for (int i = 1; i <= n; ++i) {
    QorDB::Object* band = MakeVignetteBand(paint, paintNumber, n, i);
    if (!band) return 1;
    QorDB::objins(output, band);
  }
  return 0;
}

// The -1 plans with the largest difference over the separations, since getColor may ask the one
// table for different ones. A negative paint leaves the tree empty.
MultiStepBander::MultiStepBander(const jobstr* job, int paint, int bands)
    : mJob(job), mTable(std::make_unique<BandTable>()), mTree(QorDB::spanew()), mBands(bands) {
  if (paint >= 0) {
    GradationBuildBands(*mTable, job, mTree, static_cast<uint16_t>(paint), -1,
                        std::clamp(bands, 0, kMaxBandsPerSegment));
  }
}

MultiStepBander::~MultiStepBander() { QorDB::spadel(mTree); }

uint16_t MultiStepBander::getColor(int separation, int band) const {
  return static_cast<uint16_t>(GradationBandValue(*mTable, mJob, separation, band, false) * 2);
}

namespace {

bool IsBandedPaint(const paityp* r) {
  return r && (r->fla == kPaintLinear || r->fla == kPaintCircular || r->fla == kPaintGradation);
}

// Numbers the used vignette and gradation paints 0, 1, ... in their `use`
// fields (the others get 0xFFFF) and sizes the set's entries.
void NumberBandedPaints(jobstr* job, degchrtyp& set) {
  PaintScan scan(job);
  // The use field goes in as a mark and comes out as an entry index. It must hold marks again
  // before another numbering, or the paint numbered 0 would count as unused. 0xFFFF fails the
  // range checks in later lookups, which skips unused paints.
  int next = 0;
  for (int number = scan.next(); number >= 0; number = scan.next()) {
    paityp* r = paipoi(job, static_cast<uint16_t>(number));
    if (!IsBandedPaint(r)) continue;
    r->use = r->use != 0 ? static_cast<uint16_t>(next++) : 0xFFFF;
  }
  set.entries.resize(static_cast<size_t>(next));
}

// The band count of a vignette in a separation.
int VignetteBandCount(const jobstr* job, const paityp& r, int separation, int limit) {
  // With h at 200, a difference of 50 gives 100 bands. Equal colours give 0, so no object is made.
  // The separation indexes the colour values unchecked and must be valid already.
  const int h = std::min(limit, kMaxBandsPerSegment);
  const int c0 = colsep(job, r.col)[separation];
  const int c1 = colsep(job, r.ref)[separation];
  return std::clamp(QorSys::muldiv(std::abs(c1 - c0), h, 100), 0, kMaxBandsPerSegment);
}

void SetVignetteEntry(degchrtyp::Entry& entry, const paityp& r, int n) {
  entry.vignette = true;
  entry.start = r.col;
  entry.end = r.ref;
  entry.bands = static_cast<int16_t>(n);
}

// The value of a vignette entry's band: what GradationBandValue answers for
// the table VignettePlanBands makes.
uint16_t VignetteBandValue(const jobstr* job, const degchrtyp::Entry& entry, int separation,
                           int band) {
  if (!ValidSeparation(separation)) return 0;
  const int c0 = colsep(job, entry.start)[separation];
  const int c1 = colsep(job, entry.end)[separation];
  const int base = c0 * kBandValueScale;
  if (entry.bands <= 0) return static_cast<uint16_t>(base);
  // A band outside the range, such as the -1 that degchrset leaves when band 0 is named twice,
  // gets the start colour.
  const int index = band >= 1 && band <= entry.bands ? band : 0;
  return static_cast<uint16_t>(base + QorSys::muldiv(c1 - c0, index * kBandValueScale, entry.bands));
}

}  // namespace

// The caller frees the set with degchrdea, while the band objects go into tree. A failure ends the
// loop but still returns the set. limit steers the vignettes; gradations use kMaxBandsPerSegment.
degchrtyp* degchrpat(jobstr* job, QorDB::SpatialTree* tree, int separation, int /*top*/,
                     int /*left*/, int /*bottom*/, int /*right*/, int limit) {
  if (!job || !ValidSeparation(separation)) return nullptr;
  auto* set = new degchrtyp;
  NumberBandedPaints(job, *set);
  // One scratch table is enough for the vignettes, because their entries keep the two colours and
  // the count that VignetteBandValue works from.
  std::unique_ptr<BandTable> scratch;
  PaintScan scan(job);
  for (int number = scan.next(); number >= 0; number = scan.next()) {
    paityp* r = paipoi(job, static_cast<uint16_t>(number));
    if (!IsBandedPaint(r) || size_t{r->use} >= set->entries.size()) continue;
    auto& entry = set->entries[r->use];
    int failed = 0;
    if (r->fla == kPaintGradation) {
      entry.table = std::make_unique<BandTable>();
      entry.table->separation = separation;
      failed = GradationBuildBands(*entry.table, job, tree, static_cast<uint16_t>(number),
                                   separation, kMaxBandsPerSegment);
    } else {
      const int n = VignetteBandCount(job, *r, separation, limit);
      SetVignetteEntry(entry, *r, n);
      if (!scratch) scratch = std::make_unique<BandTable>();
      failed = VignetteBuildBands(*scratch, tree, *r, static_cast<uint16_t>(number), n);
    }
    if (failed) break;
  }
  return set;
}

void degchrdea(degchrtyp* set) { delete set; }

namespace {

// A template, so that const and changeable sets share one lookup. It reads the paint's current use
// field, so the numbering made with the set must still be in force.
template <class Set>
auto EntryOf(Set* set, const jobstr* job, int paint) -> decltype(&set->entries[0]) {
  if (!set || paint < 0) return nullptr;
  const paityp* r = paipoi(job, static_cast<uint16_t>(paint));
  if (!r || size_t{r->use} >= set->entries.size()) return nullptr;
  return &set->entries[r->use];
}

}  // namespace

void degchrset(degchrtyp* set, const jobstr* job, uint16_t paint, int band) {
  degchrtyp::Entry* entry = EntryOf(set, job, paint);
  if (!entry) return;
  // Naming the current band again leaves it for the one before: with current at 3, band 4 gives 4,
  // and band 4 once more gives 3.
  entry->current = static_cast<int16_t>(band == entry->current ? band - 1 : band);
}

void degchrsetentry(degchrtyp* set, int index, int band) {
  if (!set || index < 0 || static_cast<size_t>(index) >= set->entries.size()) return;
  degchrtyp::Entry& entry = set->entries[static_cast<size_t>(index)];
  entry.current = static_cast<int16_t>(band == entry.current ? band - 1 : band);
}

void degchrcle(degchrtyp* set) {
  if (!set) return;
  for (auto& entry : set->entries) entry.current = 0;
}

// Gives -1 when the paint is not banded, has no entry, or its gradation has no table; otherwise
// the value of the band last set in the entry.
int16_t degchrsep(const degchrtyp* set, const jobstr* job, int paint, int separation) {
  const paityp* r = paint >= 0 ? paipoi(job, static_cast<uint16_t>(paint)) : nullptr;
  if (!r || (r->fla != kPaintLinear && r->fla != kPaintCircular && r->fla != kPaintGradation)) {
    return -1;
  }
  const degchrtyp::Entry* entry = EntryOf(set, job, paint);
  if (entry && entry->vignette) {
    return static_cast<int16_t>(VignetteBandValue(job, *entry, separation, entry->current));
  }
  if (!entry || !entry->table) return -1;
  return static_cast<int16_t>(
      GradationBandValue(*entry->table, job, separation, entry->current, false));
}

// ---- The band queue of the ripper ---------------------------------------------------

namespace {

// The standard heap keeps its greatest element in front, so comparing by later brings up the
// smallest top and, among equal tops, the lowest order number.
bool MadeLater(int topA, uint64_t orderA, int topB, uint64_t orderB) {
  return topA != topB ? topA > topB : orderA > orderB;
}

}  // namespace

GradationBandQueue::GradationBandQueue(jobstr* job, int separation, int limit, bool vignetteObjects)
    : mJob(job),
      mSeparation(separation),
      mLimit(limit),
      mVignetteObjects(vignetteObjects),
      mHolder(QorDB::mulnew(0)) {
  if (!job || !ValidSeparation(separation)) return;
  NumberBandedPaints(job, mSet);
  PaintScan scan(job);
  int order = 0;
  for (int number = scan.next(); number >= 0; number = scan.next()) {
    paityp* r = paipoi(job, static_cast<uint16_t>(number));
    if (!IsBandedPaint(r) || size_t{r->use} >= mSet.entries.size()) continue;
    auto& entry = mSet.entries[r->use];
    if (r->fla == kPaintGradation) {
      // A gradation's band shapes are known only once made: made now.
      entry.table = std::make_unique<BandTable>();
      entry.table->separation = separation;
      // The old tail marks where the new bands start, which relies on the build adding at the end
      // of the holder. Bands made before a failure are queued as well.
      QorDB::Object* last = mHolder->getTail();
      const int failed = GradationBuildBands(*entry.table, job, mHolder,
                                             static_cast<uint16_t>(number), separation,
                                             kMaxBandsPerSegment);
      for (QorDB::Object* o = last ? last->getNext() : mHolder->getHeader(); o; o = o->getNext()) {
        Add(o);
      }
      if (failed) break;
      continue;
    }
    const int n = VignetteBandCount(job, *r, separation, limit);
    SetVignetteEntry(entry, *r, n);
    if (!VignetteMakesBands(*r, n)) continue;
    int top = kFillQueuesEmpty;
    // The least top over the bands decides when the vignette opens; a greater value would bring
    // its first band out too late.
    for (int i = 1; i <= n; ++i) top = std::min(top, VignetteBandTop(*r, n, i));
    mPending.push_back({top, order++, static_cast<uint16_t>(number)});
  }
  std::sort(mPending.begin(), mPending.end(), [](const Pending& a, const Pending& b) {
    return a.top != b.top ? a.top < b.top : a.order < b.order;
  });
}

GradationBandQueue::~GradationBandQueue() { QorDB::objrem(mHolder); }

// The top comes from the finished object and replaces the estimate a vignette band waited with.
void GradationBandQueue::Add(QorDB::Object* object) {
  mMade.push_back({object->getBoundingBox().top, mOrder++, object});
  std::push_heap(mMade.begin(), mMade.end(), [](const Made& a, const Made& b) {
    return MadeLater(a.top, a.order, b.top, b.order);
  });
  ++mHeld;
}

namespace {

bool BandLater(const GradationBandQueue::Band& a, const GradationBandQueue::Band& b) {
  return MadeLater(a.top, a.order, b.top, b.order);
}

}  // namespace

void GradationBandQueue::Open(uint16_t paint) {
  const paityp* r = paipoi(mJob, paint);
  if (!r || size_t{r->use} >= mSet.entries.size()) return;
  const degchrtyp::Entry& entry = mSet.entries[r->use];
  if (!entry.vignette) return;
  const int n = entry.bands;
  // In the order the whole set is made in: linear from band n down, circular
  // from band 1 up.
  for (int k = 0; k < n; ++k) {
    const int i = r->fla == kPaintLinear ? n - k : k + 1;
    mWaiting.push_back({VignetteBandTop(*r, n, i), mOrder++, paint, static_cast<int16_t>(i)});
    std::push_heap(mWaiting.begin(), mWaiting.end(), BandLater);
  }
}

// A band that cannot be made is dropped, and the queue goes on with the next.
void GradationBandQueue::Build(const Band& band) {
  const paityp* r = paipoi(mJob, band.paint);
  if (!r || size_t{r->use} >= mSet.entries.size()) return;
  const degchrtyp::Entry& entry = mSet.entries[r->use];
  QorDB::Object* object = MakeVignetteBand(*r, band.paint, entry.bands, band.band);
  if (!object) return;
  QorDB::objins(mHolder, object);
  Add(object);
}

// Returns the first line at which a band may start, making what is due up to limit on the way. A
// result within limit is the top of a finished object, ready for Take; one beyond it may be an
// estimate. With just a vignette pending at 100, a limit of 50 returns 100 and makes nothing,
// while a limit of 200 opens it and starts building. A pass that does not return uses up pending
// or waiting items, so the loop ends.
int GradationBandQueue::Top(int limit) {
  for (;;) {
    const int made = mMade.empty() ? kFillQueuesEmpty : mMade.front().top;
    const int waiting = mWaiting.empty() ? kFillQueuesEmpty : mWaiting.front().top;
    const int pending = mNextPending < mPending.size() ? mPending[mNextPending].top
                                                       : kFillQueuesEmpty;
    // On a tie, due pending and waiting items go before finished objects, so bands with equal
    // estimates are in the heap before that top is returned.
    const int first = std::min({made, waiting, pending});
    if (first >= kFillQueuesEmpty) return kFillQueuesEmpty;
    if (pending == first && !mVignetteObjects) {
      // The vignettes are the caller's: the queue holds gradations only.
      mNextPending = mPending.size();
    } else if (pending == first && pending <= limit) {
      Open(mPending[mNextPending++].paint);
    } else if (waiting == first && waiting <= limit) {
      std::pop_heap(mWaiting.begin(), mWaiting.end(), BandLater);
      const Band band = mWaiting.back();
      mWaiting.pop_back();
      Build(band);
    } else if (made == first) {
      return made;
    } else {
      return first;  // below the limit: nothing starts above it
    }
  }
}

// Call it once Top has returned a line within its limit; otherwise an earlier band may still be
// waiting unmade. The object remains the queue's and lasts until the next Take, which removes it
// even when nothing is left to return.
QorDB::Object* GradationBandQueue::Take() {
  // The object taken before has had its edges loaded: it goes now.
  if (mTaken) {
    QorDB::objrem(mTaken);
    mTaken = nullptr;
    --mHeld;
  }
  if (mMade.empty()) return nullptr;
  std::pop_heap(mMade.begin(), mMade.end(), [](const Made& a, const Made& b) {
    return MadeLater(a.top, a.order, b.top, b.order);
  });
  mTaken = mMade.back().object;
  mMade.pop_back();
  return mTaken;
}

bool GradationBandQueue::Holds(const QorDB::Object* object) const {
  // Band objects are members of the holder itself.
  return object && object->getParent() == mHolder;
}

// The result is an entry index, as degchrsetentry takes it, or -1 for objects outside the holder
// and paints without an entry.
int GradationBandQueue::EntryOf(const QorDB::Object* object) const {
  if (!Holds(object)) return -1;
  const paityp* r = paipoi(mJob, object->getPaint());
  return r && size_t{r->use} < mSet.entries.size() ? r->use : -1;
}
