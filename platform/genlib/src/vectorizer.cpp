#include <genlib/vectorizer.h>

#include <genlib/path_cleaner.h>
#include <objectdb/path.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace QorGen {

// How the tracer works. Between the row above (P) and the row below (C) lies
// a row line. The run boundaries of both rows, merged in increasing order
// and taken two at a time, give the horizontal pixel edges on that line:
// the line is an edge exactly where one of the two rows is selected and the
// other is not, and that set changes at every boundary of either row.
//  - two boundaries of C: two new vertical edges start downwards, joined by
//    the horizontal edge between them (the top of a run, or of a hole);
//  - two boundaries of P: two vertical edges from above end, joined by the
//    horizontal edge between them (the bottom of a run or of a hole); when
//    they belong to one outline it closes;
//  - one of each: a vertical edge goes on, stepping sideways from the
//    boundary in P to the one in C.
// Every boundary of P has an open vertical edge ending on the line; the
// open edges are kept as a list ordered from left to right.
//
// Each open outline is a chain of points in the order it is walked, with
// the selected pixels on the walker's right on screen (v down): the left
// edge of a run is walked upwards and its right edge downwards. A chain
// therefore has a head (where an upward edge enters it) and a tail (where a
// downward edge leaves it); points are added in front of the head and after
// the tail, and joining two chains always joins a tail to a head, so the
// ends that remain keep their roles.
//
// A boundary's kind (start or end of a run) is the parity of its place in
// its row. Where a boundary of P and one of C share a column and differ in
// kind the two rows touch only at a corner; taking the end first makes the
// pixels on either side separate outlines.
struct Vectorizer::Tracer {
  struct Point {
    int x;
    int y;
  };
  struct Edge {
    int x = 0;
    int chain = -1;
    bool head = false;  // an upward edge: it enters its chain's head
    int next = -1;
  };
  struct Chain {
    // The walked sequence is front reversed, then back.
    std::vector<Point> front;
    std::vector<Point> back;
    int headEdge = -1;
    int tailEdge = -1;
    std::size_t size() const { return front.size() + back.size(); }
  };
  struct Boundary {
    int x;
    bool fromAbove;
    bool start;
    int edge;  // the open edge of a boundary of P
  };

  Vectorizer& owner;
  int rows;
  bool flip;
  std::vector<Edge> edges;  // edges[0] heads the list of open edges
  std::vector<int> freeEdges;
  std::vector<Chain> chains;
  std::vector<int> freeChains;
  std::vector<Boundary> merged;

  Tracer(Vectorizer& o, int r, bool f) : owner(o), rows(r), flip(f) { edges.emplace_back(); }

  int NewEdge(int x, int chain, bool head) {
    int index;
    if (!freeEdges.empty()) {
      index = freeEdges.back();
      freeEdges.pop_back();
    } else {
      index = static_cast<int>(edges.size());
      edges.emplace_back();
    }
    edges[static_cast<std::size_t>(index)] = {x, chain, head, -1};
    return index;
  }

  int NewChain() {
    if (!freeChains.empty()) {
      const int index = freeChains.back();
      freeChains.pop_back();
      return index;
    }
    chains.emplace_back();
    return static_cast<int>(chains.size()) - 1;
  }

  void FreeChain(int index) {
    Chain& chain = chains[static_cast<std::size_t>(index)];
    chain.front.clear();
    chain.back.clear();
    // Outlines of big pictures may hold many points; keep the memory of a
    // freed chain only when it is small.
    if (chain.front.capacity() > 4096) chain.front.shrink_to_fit();
    if (chain.back.capacity() > 4096) chain.back.shrink_to_fit();
    freeChains.push_back(index);
  }

  Edge& EdgeAt(int index) { return edges[static_cast<std::size_t>(index)]; }
  Chain& ChainAt(int index) { return chains[static_cast<std::size_t>(index)]; }

  // Joins the tail of chain `from` to the head of chain `to`; answers the
  // chain that holds the joined sequence. The shorter sequence is copied.
  int Join(int from, int to) {
    Chain& a = ChainAt(from);
    Chain& b = ChainAt(to);
    if (a.size() >= b.size()) {
      a.back.insert(a.back.end(), b.front.rbegin(), b.front.rend());
      a.back.insert(a.back.end(), b.back.begin(), b.back.end());
      a.tailEdge = b.tailEdge;
      EdgeAt(a.tailEdge).chain = from;
      FreeChain(to);
      return from;
    }
    // b.front holds b's sequence reversed: push a's sequence reversed.
    b.front.insert(b.front.end(), a.back.rbegin(), a.back.rend());
    b.front.insert(b.front.end(), a.front.begin(), a.front.end());
    b.headEdge = a.headEdge;
    EdgeAt(b.headEdge).chain = to;
    FreeChain(from);
    return to;
  }

  // The row line `line` (0 to rows) in job units.
  int LineV(int line) {
    const int placed = flip ? rows - line : line;
    const double v = owner.convertVertical(static_cast<double>(placed));
    const double scaled = v * owner.mPixelHeight + owner.mOriginV;
    if (!std::isfinite(scaled) || scaled < INT_MIN || scaled > INT_MAX)
      throw std::out_of_range("Vectorizer: a row lies outside the coordinate range");
    return static_cast<int>(std::lround(scaled));
  }

  int ColumnH(int x) const {
    const int64_t h = static_cast<int64_t>(x) * owner.mPixelWidth + owner.mOriginH;
    if (h < INT_MIN || h > INT_MAX)
      throw std::out_of_range("Vectorizer: a column lies outside the coordinate range");
    return static_cast<int>(h);
  }

  // Hands the closed chain over as a path and frees it.
  void Emit(int index) {
    Chain& chain = ChainAt(index);
    std::vector<Point> points;
    points.reserve(chain.size());
    points.insert(points.end(), chain.front.rbegin(), chain.front.rend());
    points.insert(points.end(), chain.back.begin(), chain.back.end());
    FreeChain(index);
    if (points.size() < 4) return;  // cannot happen for a closed pixel outline
    int left = points[0].x, right = left, top = points[0].y, bottom = top;
    for (const Point& p : points) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    if (right - left <= owner.mMinimumSize && bottom - top <= owner.mMinimumSize) return;
    // Stacking the rows from the bottom mirrors the walk: reverse it so
    // outer outlines keep their winding.
    if (flip) std::reverse(points.begin(), points.end());
    QorDB::PathSegmentBuilder builder;
    builder.reserve(points.size());
    bool first = true;
    for (const Point& p : points) {
      QorDB::PathSegment segment;
      segment.kind = first ? QorDB::SegmentKind::kMove : QorDB::SegmentKind::kLine;
      segment.points[0] = QorDB::PathPoint{LineV(p.y), ColumnH(p.x)};
      builder.add(segment);
      first = false;
    }
    auto path = std::make_unique<QorDB::Path>();
    path->setSegments(std::move(builder), true);
    owner.AddPath(std::move(path));
  }

  // Traces the row line `line` between the open edges (the row above) and
  // the boundaries `below` of the row below.
  void TraceLine(int line, const std::vector<int>& below) {
    merged.clear();
    int p = EdgeAt(0).next;
    int placeAbove = 0;
    std::size_t c = 0;
    while (p >= 0 || c < below.size()) {
      bool takeAbove;
      if (p < 0) {
        takeAbove = false;
      } else if (c >= below.size()) {
        takeAbove = true;
      } else if (EdgeAt(p).x != below[c]) {
        takeAbove = EdgeAt(p).x < below[c];
      } else {
        // Same column: the end of a run first (see above).
        takeAbove = (placeAbove % 2) == 1;
      }
      if (takeAbove) {
        merged.push_back({EdgeAt(p).x, true, placeAbove % 2 == 0, p});
        ++placeAbove;
        p = EdgeAt(p).next;
      } else {
        merged.push_back({below[c], false, c % 2 == 0, -1});
        ++c;
      }
    }

    const int y = line;
    int tail = 0;  // the last edge of the new list
    const auto append = [&](int index) {
      EdgeAt(tail).next = index;
      tail = index;
    };
    for (std::size_t i = 0; i + 1 < merged.size(); i += 2) {
      const Boundary& a = merged[i];
      const Boundary& b = merged[i + 1];
      if (!a.fromAbove && !b.fromAbove) {
        // A run or a hole begins: its top edge, walked left to right over
        // a run and right to left under a hole.
        const int index = NewChain();
        Chain& chain = ChainAt(index);
        const Boundary& headSide = a.start ? a : b;
        const Boundary& tailSide = a.start ? b : a;
        chain.back.push_back({headSide.x, y});
        chain.back.push_back({tailSide.x, y});
        const int ea = NewEdge(a.x, index, a.start);
        const int eb = NewEdge(b.x, index, b.start);
        chain.headEdge = a.start ? ea : eb;
        chain.tailEdge = a.start ? eb : ea;
        append(ea);
        append(eb);
      } else if (a.fromAbove && b.fromAbove) {
        // A run or a hole ends: its bottom edge joins the tail of one
        // chain to the head of the other, or closes a chain.
        const Edge& headEdge = EdgeAt(a.start ? a.edge : b.edge);
        const Edge& tailEdge = EdgeAt(a.start ? b.edge : a.edge);
        const int from = tailEdge.chain;
        const int to = headEdge.chain;
        Chain& walked = ChainAt(from);
        walked.back.push_back({tailEdge.x, y});
        walked.back.push_back({headEdge.x, y});
        freeEdges.push_back(a.edge);
        freeEdges.push_back(b.edge);
        if (from == to) {
          Emit(from);
        } else {
          Join(from, to);
        }
      } else {
        // An edge goes on, stepping from its column above to the one below.
        const Boundary& above = a.fromAbove ? a : b;
        const Boundary& next = a.fromAbove ? b : a;
        Edge& edge = EdgeAt(above.edge);
        if (above.x != next.x || !owner.mSmoothing) {
          Chain& chain = ChainAt(edge.chain);
          std::vector<Point>& end = edge.head ? chain.front : chain.back;
          end.push_back({above.x, y});
          if (above.x != next.x) end.push_back({next.x, y});
        }
        edge.x = next.x;
        append(above.edge);
      }
    }
    EdgeAt(tail).next = -1;
  }
};

Vectorizer::Vectorizer(int originV, int originH, int minimumSize, int pixelHeight, int pixelWidth,
                       bool smoothing)
    : mOriginV(originV),
      mOriginH(originH),
      mMinimumSize(minimumSize),
      mPixelHeight(pixelHeight),
      mPixelWidth(pixelWidth),
      mSmoothing(smoothing) {
  if (pixelHeight < 1 || pixelWidth < 1)
    throw std::invalid_argument("Vectorizer: a pixel must be at least one unit in size");
}

Vectorizer::~Vectorizer() = default;

double Vectorizer::convertVertical(double rowLine) { return rowLine; }

namespace {

// The runs as the callback gave them, made into strictly increasing,
// non-empty, non-touching boundaries.
void NormaliseRuns(const std::vector<int>& runs, std::vector<int>& boundaries,
                   std::vector<std::pair<int, int>>& pairs) {
  boundaries.clear();
  pairs.clear();
  bool ordered = true;
  for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
    if (runs[i] == kRunsEnd || runs[i + 1] == kRunsEnd) break;
    const int start = runs[i];
    const int end = runs[i + 1];
    if (start >= end) continue;
    if (!pairs.empty() && start <= pairs.back().second) ordered = false;
    pairs.emplace_back(start, end);
  }
  if (!ordered) std::sort(pairs.begin(), pairs.end());
  for (const auto& [start, end] : pairs) {
    if (!boundaries.empty() && start <= boundaries.back()) {
      boundaries.back() = std::max(boundaries.back(), end);
    } else {
      boundaries.push_back(start);
      boundaries.push_back(end);
    }
  }
}

}  // namespace

int Vectorizer::vectorize(int rows, bool flipRows) {
  if (rows <= 0) return 0;
  Tracer tracer(*this, rows, flipRows);
  std::vector<int> runs;
  std::vector<int> boundaries;
  std::vector<std::pair<int, int>> pairs;
  int result = 0;
  int row = 0;
  for (; row < rows; ++row) {
    runs.clear();
    if (GetRuns(row, runs) < 0) {
      result = -1;
      break;
    }
    NormaliseRuns(runs, boundaries, pairs);
    tracer.TraceLine(row, boundaries);
  }
  // Close every outline still open below the last row traced.
  boundaries.clear();
  tracer.TraceLine(row, boundaries);
  return result;
}

void Vectorizer::BeginRows() { mPushed = std::make_unique<Tracer>(*this, 0, false); }

void Vectorizer::TraceLine(int line, const std::vector<int>& runs) {
  if (!mPushed) BeginRows();
  NormaliseRuns(runs, mBoundaries, mPairs);
  try {
    mPushed->TraceLine(line, mBoundaries);
  } catch (...) {
    mPushed.reset();
    throw;
  }
}

void Vectorizer::EndRows(int line) {
  if (!mPushed) return;
  mBoundaries.clear();
  std::unique_ptr<Tracer> tracer = std::move(mPushed);
  tracer->TraceLine(line, mBoundaries);
}

void vecsetpar(int mode, int tolerance, int c, int d) {
  if (d == 0) throw std::invalid_argument("vecsetpar: the pixel size has a zero denominator");
  cleanpar(mode, tolerance, static_cast<double>(c) / d);
}

}  // namespace QorGen
