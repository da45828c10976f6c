/*
 * Finds the thin part of an area's medial axis from the Voronoi diagram of its boundary.
 * TInputEngine gathers closed contours, and the TGraph constructor does all the computing: it
 * scales them to integers, builds the diagram, tests the inner edges with Rule, splits them where
 * the answer changes, groups the kept links into pieces and walks these into polylines. Output
 * merely replays the stored pieces. Between the scaling and the walk all positions, radii and the
 * distance are in scaled units, so a new length has to be scaled before it is compared.
 */
#include <rodlib/skeleton.h>

#include <boost/polygon/point_data.hpp>
#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>

namespace ROD {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Scaled coordinates stay within +-2^29, leaving room for the diagram's own
// arithmetic on int32 input.
constexpr double kMaxScaled = 536870912.0;
constexpr double kMaxStepsPerUnit = 16.0;
constexpr int kMaxSamplesPerEdge = 64;
// 24 halvings narrow a change down to about one part in 16 million of a sampling step.
constexpr int kBisections = 24;

using Segment = boost::polygon::segment_data<int32_t>;
using Diagram = boost::polygon::voronoi_diagram<double>;

struct Vec {
  double x = 0.0;
  double y = 0.0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(Vec a, double f) { return {a.x * f, a.y * f}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
// Positive when b points to the left of a, which the side tests below rely on with y up.
double Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double Length(Vec a) { return std::hypot(a.x, a.y); }

// The input as segments of the scaled plane, each knowing its neighbours
// along its contour (for the side test at a contour's corner).
struct Input {
  // The three vectors run in parallel; previous and next hold indices into segments and wrap round
  // within one contour.
  std::vector<Segment> segments;
  std::vector<std::size_t> previous;
  std::vector<std::size_t> next;
  // low and high are the end points in the order they were given, not sorted, so Start to End
  // keeps the contour's direction.
  Vec Start(std::size_t i) const {
    return {double(segments[i].low().x()), double(segments[i].low().y())};
  }
  Vec End(std::size_t i) const {
    return {double(segments[i].high().x()), double(segments[i].high().y())};
  }
};

// One site of the diagram: a polygon corner or a segment.
struct Site {
  bool isPoint = false;
  std::size_t segment = 0;
  Vec point;                          // the corner
  std::size_t before = 0, after = 0;  // the corner's segments

  Vec Nearest(const Input& in, Vec x) const {
    if (isPoint) return point;
    const Vec a = in.Start(segment), b = in.End(segment);
    const Vec d = b - a;
    const double len2 = Dot(d, d);
    // The clamp keeps the foot on the segment: for (0,0) to (10,0) and x at (12,5) the ratio 1.2
    // becomes 1, giving (10,0). A segment of no length gives its start.
    const double t = len2 > 0 ? std::clamp(Dot(x - a, d) / len2, 0.0, 1.0) : 0.0;
    return a + d * t;
  }
  // Whether x lies on the filled side (left of the contour's direction).
  bool Inside(const Input& in, Vec x) const {
    if (!isPoint) {
      const Vec a = in.Start(segment);
      return Cross(in.End(segment) - a, x - a) > 0;
    }
    const Vec a = in.Start(before), v = point, b = in.End(after);
    const bool leftBefore = Cross(v - a, x - a) > 0;
    const bool leftAfter = Cross(b - v, x - v) > 0;
    // A convex corner needs x left of both segments, a reflex one left of either. For (0,0),
    // (10,0), (10,10) the point (5,5) is inside, while (15,5) is left of the first segment only
    // and so outside.
    return Cross(v - a, b - v) >= 0 ? leftBefore && leftAfter : leftBefore || leftAfter;
  }
};

Site SiteOf(const Input& in, const Diagram::cell_type& cell) {
  Site s;
  // Only segments are fed to the diagram, so the source index is directly an index into Input.
  const std::size_t i = cell.source_index();
  s.segment = i;
  if (cell.contains_point()) {
    s.isPoint = true;
    // A corner may be reported as the start of one segment or the end of the one before. Both
    // branches find the same pair: between segments 3 and 4, before is 3 and after is 4 either
    // way.
    if (cell.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT) {
      s.point = in.Start(i);
      s.before = in.previous[i];
      s.after = i;
    } else {
      s.point = in.End(i);
      s.before = i;
      s.after = in.next[i];
    }
  }
  return s;
}

// A point of the axis with what the rule asks of it.
struct Probe {
  Vec at;
  double radius = 0.0;
  bool keep = false;
};

struct Rule {
  const Input& in;
  double distance;
  double minAngle;  // radians
  Probe Check(const Site& a, const Site& b, Vec x) const {
    const Vec fa = a.Nearest(in, x), fb = b.Nearest(in, x);
    Probe p{x, Length(fa - x), false};
    const double rb = Length(fb - x);
    // Thick points are turned down here, and so are points on the boundary itself, whose zero
    // radius would make the division below fail.
    if (p.radius <= 0 || rb <= 0 || p.radius >= distance) return p;
    const double c = std::clamp(Dot(fa - x, fb - x) / (p.radius * rb), -1.0, 1.0);
    // The angle between the directions to both features decides. With a limit of 60 degrees at
    // least 120 are needed: parallel walls at 180 stay, a square corner's bisector at 90 goes. The
    // small tolerance keeps rounding from dropping exact matches.
    p.keep = std::acos(c) >= minAngle - 1e-9;
    return p;
  }
};

// The shape of one edge: a line, or a parabola round a corner (focus) over
// a segment (directrix), walked by the parameter along the segment.
struct EdgeShape {
  bool curved = false;
  Vec v0, v1;
  Vec origin, along, normal;  // directrix frame; normal towards the focus
  // focusT is the focus's position along the segment, focusH its height above it; t0 and t1 are
  // the edge's ends in the same measure.
  double focusT = 0.0, focusH = 0.0;
  double t0 = 0.0, t1 = 0.0;
  Vec At(double f) const {
    if (!curved) return v0 + (v1 - v0) * f;
    const double t = t0 + (t1 - t0) * f;
    // Height at which a point is as far from the segment's line as from the focus. With focusT 0
    // and focusH 4, t = 0 gives 2, halfway, and t = 4 gives 4.
    const double h = ((t - focusT) * (t - focusT) + focusH * focusH) / (2 * focusH);
    return origin + along * t + normal * h;
  }
};

// Nodes start as the diagram's vertices, with the same indices; points added along edges follow
// after them.
struct Node {
  Vec at;
  double radius = 0.0;
};
struct Link {
  std::size_t a = 0, b = 0;
  bool keep = false;
};

// Finds the representative of a union-find group. It shortens the path as it climbs, so even a
// lookup writes to parent.
std::size_t Root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

}  // namespace

TEnvironment::TEnvironment(double distance, int integerDistance, int parameter1, double parameter2)
    : mDistance(distance),
      mIntegerDistance(integerDistance),
      mParameter1(parameter1),
      mParameter2(parameter2) {}

void TEnvironment::SetSkeletonAngleLimit(double degrees) {
  if (!std::isnan(degrees)) mAngleLimit = std::clamp(degrees, 0.0, 180.0);
}

TInputEngine::TInputEngine(int ownerId) : mOwnerId(ownerId) {}
TInputEngine::~TInputEngine() = default;

void TInputEngine::MoveTo(const ADT::TPoint& p) {
  // A contour still open is discarded, since only Close stores one.
  if (mOpen) OpenEnd();
  // Set before LineTo is called, which would otherwise call MoveTo again without end.
  mOpen = true;
  mFinite = true;
  mCurrent.clear();
  LineTo(p);
}

void TInputEngine::LineTo(const ADT::TPoint& p) {
  if (!mOpen) {
    MoveTo(p);
    return;
  }
  // The point is still stored, so that a following curve has a start; the mark makes Close drop
  // the whole contour.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) mFinite = false;
  mCurrent.push_back(p);
}

void TInputEngine::CurveTo(const ADT::TPoint& c1, const ADT::TPoint& c2, const ADT::TPoint& p) {
  // With no current point the curve begins at its first control point, which also guarantees that
  // back() has an element to return.
  if (!mOpen) MoveTo(c1);
  const ADT::TPoint p0 = mCurrent.back();
  for (int i = 1; i <= 8; ++i) {
    const double t = i / 8.0, u = 1 - t;
    // Bernstein weights, which add up to 1: halfway they are 1/8, 3/8, 3/8 and 1/8. The last step
    // has weight 1 on p alone, so the chords end on it.
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    LineTo({a * p0.x + b * c1.x + c * c2.x + d * p.x, a * p0.y + b * c1.y + c * c2.y + d * p.y});
  }
}

void TInputEngine::Close() {
  if (!mOpen) return;
  mOpen = false;
  if (mFinite && mCurrent.size() >= 3) mContours.push_back(std::move(mCurrent));
  mCurrent.clear();
}

void TInputEngine::OpenEnd() {
  mOpen = false;
  mCurrent.clear();
}

TGraph::TGraph(const TEnvironment& environment, const TInputEngine& input) {
  const double distance = environment.GetDistance();
  if (!std::isfinite(distance) || distance <= 0) return;
  const auto& contours = input.GetContours();
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  for (const auto& contour : contours)
    for (const ADT::TPoint& p : contour) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
  // The bounds are still reversed when there was no point at all.
  if (minX > maxX) return;
  const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
  // The floor of 1 avoids dividing by zero for an area without size.
  const double extent = std::max({(maxX - minX) / 2, (maxY - minY) / 2, 1.0});
  // An extent of 1000 gets the full 16 steps a unit; one of 67108864 (2^26) gets 8, which just
  // reaches the coordinate limit.
  const double scale = std::min(kMaxStepsPerUnit, kMaxScaled / extent);

  Input in;
  for (const auto& contour : contours) {
    std::vector<boost::polygon::point_data<int32_t>> points;
    for (const ADT::TPoint& p : contour) {
      const boost::polygon::point_data<int32_t> q(
          static_cast<int32_t>(std::llround((p.x - cx) * scale)),
          static_cast<int32_t>(std::llround((p.y - cy) * scale)));
      // Rounding can bring neighbours onto the same grid point; they are merged so that no segment
      // has zero length.
      if (points.empty() || points.back() != q) points.push_back(q);
    }
    while (points.size() > 1 && points.front() == points.back()) points.pop_back();
    if (points.size() < 3) continue;
    const std::size_t first = in.segments.size();
    for (std::size_t i = 0; i < points.size(); ++i) {
      in.segments.emplace_back(points[i], points[(i + 1) % points.size()]);
      // The new segment is already stored, so its predecessor is at size - 2 and its successor at
      // size. For a triangle starting at index 6, the previous of 6 is 8 and the next of 8 is 6.
      in.previous.push_back(i == 0 ? first + points.size() - 1 : in.segments.size() - 2);
      in.next.push_back(i + 1 == points.size() ? first : in.segments.size());
    }
  }
  if (in.segments.empty()) return;

  Diagram diagram;
  boost::polygon::construct_voronoi(in.segments.begin(), in.segments.end(), &diagram);

  const Rule rule{in, distance * scale,
                  (180.0 - environment.GetSkeletonAngleLimit()) * kPi / 180.0};
  std::vector<Node> nodes(diagram.vertices().size());
  std::vector<Link> links;
  // Vertices and edges lie in contiguous storage, so subtracting this pointer from a vertex
  // address gives its node index.
  const Diagram::vertex_type* vertexBase =
      diagram.vertices().empty() ? nullptr : &diagram.vertices().front();

  for (const Diagram::edge_type& edge : diagram.edges()) {
    // Skips the edges between a segment and its own end points and those running to infinity.
    // Comparing with the twin takes each pair of half-edges once.
    if (!edge.is_primary() || !edge.is_finite() || edge.twin() < &edge) continue;
    const Site a = SiteOf(in, *edge.cell()), b = SiteOf(in, *edge.twin()->cell());
    EdgeShape shape;
    shape.v0 = {edge.vertex0()->x(), edge.vertex0()->y()};
    shape.v1 = {edge.vertex1()->x(), edge.vertex1()->y()};
    if (edge.is_curved() && a.isPoint != b.isPoint) {
      const Site& focus = a.isPoint ? a : b;
      const Site& line = a.isPoint ? b : a;
      const Vec s = in.Start(line.segment), d = in.End(line.segment) - s;
      const double len = Length(d);
      if (len > 0) {
        shape.origin = s;
        shape.along = d * (1 / len);
        // Positive when the focus lies left of the segment; the normal is turned to that side so
        // that heights are positive.
        const double side = Cross(shape.along, focus.point - s);
        shape.normal =
            side >= 0 ? Vec{-shape.along.y, shape.along.x} : Vec{shape.along.y, -shape.along.x};
        shape.focusT = Dot(focus.point - s, shape.along);
        shape.focusH = std::abs(side);
        shape.t0 = Dot(shape.v0 - s, shape.along);
        shape.t1 = Dot(shape.v1 - s, shape.along);
        // A focus on the segment's line has no parabola, and At would divide by zero, so the edge
        // is treated as straight.
        shape.curved = shape.focusH > 0;
      }
    }
    // Only the axis inside the area: both sides agree on where the middle of
    // the edge lies.
    const Vec middle = shape.At(0.5);
    if (!a.Inside(in, middle) || !b.Inside(in, middle)) continue;

    const std::size_t n0 = static_cast<std::size_t>(edge.vertex0() - vertexBase);
    const std::size_t n1 = static_cast<std::size_t>(edge.vertex1() - vertexBase);
    double chord = Length(shape.v1 - shape.v0);
    if (shape.curved) chord = std::max(chord, std::abs(shape.t1 - shape.t0));
    // Probes lie about half the distance apart: an edge 10 distances long gets 20 steps. Very long
    // edges stop at the cap and get wider steps.
    const int samples = static_cast<int>(
        std::clamp(std::ceil(chord / (rule.distance / 2)), 1.0, double(kMaxSamplesPerEdge)));
    // The chain of probes along the edge, with a probe added where the rule
    // changes its answer.
    std::vector<std::pair<double, Probe>> chain;
    Probe last = rule.Check(a, b, shape.v0);
    chain.push_back({0.0, last});
    for (int k = 1; k <= samples; ++k) {
      const double f = double(k) / samples;
      const Probe p = rule.Check(a, b, k == samples ? shape.v1 : shape.At(f));
      if (p.keep != last.keep) {
        // Throughout the bisection lo answers as the last probe did and hi the other way, so the
        // change stays between them.
        double lo = chain.back().first, hi = f;
        Probe keptSide = last.keep ? last : p;
        for (int i = 0; i < kBisections; ++i) {
          const double m = (lo + hi) / 2;
          const Probe q = rule.Check(a, b, shape.At(m));
          if (q.keep == last.keep)
            lo = m;
          else
            hi = m;
          if (q.keep) keptSide = q;
        }
        // The split point is taken from the kept side, so the kept link's end still meets the
        // rule.
        keptSide.at = shape.At(last.keep ? lo : hi);
        keptSide.radius = rule.Check(a, b, keptSide.at).radius;
        chain.push_back({last.keep ? lo : hi, keptSide});
      }
      chain.push_back({f, p});
      last = p;
    }
    nodes[n0] = {shape.v0, chain.front().second.radius};
    nodes[n1] = {shape.v1, chain.back().second.radius};
    std::size_t previous = n0;
    for (std::size_t k = 1; k < chain.size(); ++k) {
      std::size_t current = n1;
      // Inner points of the chain become new nodes; the last one reuses the vertex n1, which joins
      // this edge to its neighbours.
      if (k + 1 < chain.size()) {
        current = nodes.size();
        nodes.push_back({chain[k].second.at, chain[k].second.radius});
      }
      const double mid = (chain[k - 1].first + chain[k].first) / 2;
      // The midpoint decides, because a split point belongs to a kept and a dropped link at once.
      const bool keep = rule.Check(a, b, shape.At(mid)).keep;
      links.push_back({previous, current, keep});
      previous = current;
    }
  }

  // Connected pieces of the kept axis; with only-between, the dropped axis
  // tells whether each end runs on into a thick part.
  std::vector<std::size_t> kept(nodes.size()), dropped(nodes.size());
  // Two separate groupings of the same nodes. The end of a kept piece is also in a dropped group,
  // which leads from there to whatever lies beyond. degree and around count kept links only.
  std::iota(kept.begin(), kept.end(), std::size_t{0});
  std::iota(dropped.begin(), dropped.end(), std::size_t{0});
  std::vector<int> degree(nodes.size(), 0);
  std::vector<std::vector<std::size_t>> around(nodes.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    const Link& l = links[i];
    if (l.keep) {
      kept[Root(kept, l.a)] = Root(kept, l.b);
      ++degree[l.a], ++degree[l.b];
      around[l.a].push_back(i), around[l.b].push_back(i);
    } else {
      dropped[Root(dropped, l.a)] = Root(dropped, l.b);
    }
  }
  std::vector<bool> pieceKept(nodes.size(), true);
  if (environment.GetOnlyBetweenThickParts()) {
    std::vector<double> thickest(nodes.size(), 0.0);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      // Collects the largest radius of each dropped group under its root.
      double& t = thickest[Root(dropped, n)];
      t = std::max(t, nodes[n].radius);
    }
    std::vector<int> ends(nodes.size(), 0);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      if (degree[n] != 1) continue;
      const std::size_t piece = Root(kept, n);
      ++ends[piece];
      // One end that reaches no thick part rules out the whole piece. A passage between two rooms
      // passes at both ends; a blind passage fails at its closed one.
      if (thickest[Root(dropped, n)] < rule.distance) pieceKept[piece] = false;
    }
    // A piece without ends, such as the loop in a thin ring, runs into no thick part and is
    // dropped too.
    for (std::size_t n = 0; n < nodes.size(); ++n)
      if (degree[n] > 0 && ends[Root(kept, n)] == 0) pieceKept[Root(kept, n)] = false;
  }

  // Chains of kept links, joined where the axis runs on without a branch.
  std::vector<bool> used(links.size(), false);
  auto back = [&](Vec v) { return ADT::TPoint{v.x / scale + cx, v.y / scale + cy}; };
  auto walk = [&](std::size_t start, std::size_t firstLink) {
    std::vector<ADT::TPoint> polyline{back(nodes[start].at)};
    std::size_t at = start, link = firstLink;
    for (;;) {
      used[link] = true;
      at = links[link].a == at ? links[link].b : links[link].a;
      polyline.push_back(back(nodes[at].at));
      // Ends and branches finish a polyline, so three arms meeting at a node give three polylines
      // that share its point.
      if (degree[at] != 2) break;
      const std::size_t onward = around[at][0] == link ? around[at][1] : around[at][0];
      // The onward link was walked already, which means the loop is closed; its first point has
      // just been added again.
      if (used[onward]) break;
      link = onward;
    }
    mPieces.push_back(std::move(polyline));
  };
  // Starting at ends and branches first keeps open lines whole. The links left for the second pass
  // belong to plain loops, which can start at any of their nodes.
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      if (degree[n] == 0 || !pieceKept[Root(kept, n)]) continue;
      if (pass == 0 && degree[n] == 2) continue;  // loops are walked last
      for (std::size_t link : around[n])
        if (!used[link]) walk(n, link);
    }
}

TGraph::~TGraph() = default;

bool TGraph::Output(ADT::TContourEngine& engine, int option) const {
  if (option != kOutputOpenPolylines) return false;
  for (const auto& piece : mPieces) {
    // The walk gives every piece at least two points, so front() is valid.
    engine.MoveTo(piece.front());
    for (std::size_t i = 1; i < piece.size(); ++i) engine.LineTo(piece[i]);
    engine.OpenEnd();
  }
  return true;
}

}  // namespace ROD
