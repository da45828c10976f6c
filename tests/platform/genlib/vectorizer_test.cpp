// The run tracer against a plain oracle: the winding number of the traced
// outlines at each pixel centre is 1 for the selected pixels and 0 for the
// others (so even-odd and non-zero filling both give the picture back).

#include <genlib/vectorizer.h>

#include <genlib/path_cleaner.h>
#include <objectdb/path.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Picture = std::vector<std::string>;  // '#' selected, anything else not

// Traces a picture given as text, or rows of raw runs when given.
class PictureTracer : public QorGen::Vectorizer {
 public:
  explicit PictureTracer(Picture picture, bool smoothing = true, int originV = 0, int originH = 0,
                         int minimumSize = 0, int pixelHeight = 1, int pixelWidth = 1)
      : Vectorizer(originV, originH, minimumSize, pixelHeight, pixelWidth, smoothing),
        mPicture(std::move(picture)) {}

  int GetRuns(int row, std::vector<int>& runs) override {
    if (row == mStopAt) return -1;
    if (!mRawRuns.empty()) {
      runs = mRawRuns[static_cast<std::size_t>(row)];
      return 0;
    }
    const std::string& line = mPicture[static_cast<std::size_t>(row)];
    const int width = static_cast<int>(line.size());
    for (int x = 0; x < width;) {
      if (line[static_cast<std::size_t>(x)] != '#') {
        ++x;
        continue;
      }
      const int start = x;
      while (x < width && line[static_cast<std::size_t>(x)] == '#') ++x;
      runs.push_back(start);
      runs.push_back(x);
    }
    runs.push_back(QorGen::kRunsEnd);
    return 0;
  }

  double convertVertical(double rowLine) override { return rowLine * mVerticalFactor; }

  void AddPath(std::unique_ptr<QorDB::Path> path) override {
    if (mThrowInSink) throw std::runtime_error("sink full");
    mPaths.push_back(std::move(path));
  }

  int Run(bool flip = false) { return vectorize(static_cast<int>(mPicture.size()), flip); }

  Picture mPicture;
  std::vector<std::vector<int>> mRawRuns;
  std::vector<std::unique_ptr<QorDB::Path>> mPaths;
  int mStopAt = -1;
  double mVerticalFactor = 1.0;
  bool mThrowInSink = false;
};

struct Vertex {
  long long v;
  long long h;
};

std::vector<Vertex> VerticesOf(const QorDB::Path& path) {
  std::vector<Vertex> vertices;
  for (const QorDB::PathSegment& s : path.getSegments()) {
    EXPECT_NE(s.kind, QorDB::SegmentKind::kCurve);
    vertices.push_back({s.end().v, s.end().h});
  }
  return vertices;
}

// Twice the signed area in (h, v): positive for an outline that runs
// clockwise on screen with v downwards.
long long TwiceArea(const std::vector<Vertex>& vertices) {
  long long sum = 0;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const Vertex& a = vertices[i];
    const Vertex& b = vertices[(i + 1) % vertices.size()];
    sum += a.h * b.v - b.h * a.v;
  }
  return sum;
}

// The winding number of all paths at the centre of each pixel of a
// rows x width picture, the paths closed, with a pixel of one unit.
std::vector<std::vector<int>> Windings(const std::vector<std::unique_ptr<QorDB::Path>>& paths,
                                       int rows, int width) {
  std::vector<std::vector<int>> winding(static_cast<std::size_t>(rows),
                                        std::vector<int>(static_cast<std::size_t>(width), 0));
  for (const auto& path : paths) {
    EXPECT_TRUE(path->isClosed());
    const std::vector<Vertex> vertices = VerticesOf(*path);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      const Vertex& a = vertices[i];
      const Vertex& b = vertices[(i + 1) % vertices.size()];
      EXPECT_TRUE(a.v == b.v || a.h == b.h) << "an edge that is not along the pixel grid";
      if (a.v == b.v) continue;
      // A vertical edge at h crosses the rightward ray from every centre
      // left of it in the rows it spans.
      const int sign = b.v > a.v ? 1 : -1;
      for (long long y = std::min(a.v, b.v); y < std::max(a.v, b.v); ++y) {
        if (y < 0 || y >= rows) continue;
        for (long long x = 0; x < a.h && x < width; ++x)
          winding[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] += sign;
      }
    }
  }
  return winding;
}

// Checks that the paths give back exactly the picture, as an oracle.
void ExpectTracesPicture(const std::vector<std::unique_ptr<QorDB::Path>>& paths,
                         const Picture& picture, const std::string& name) {
  const int rows = static_cast<int>(picture.size());
  const int width = rows ? static_cast<int>(picture[0].size()) : 0;
  const auto winding = Windings(paths, rows, width);
  int wrong = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) {
      const bool on = picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#';
      const int w = winding[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      // Outer outlines run down on the right of their pixels: +1 inside.
      if (w != (on ? 1 : 0) && wrong++ < 5)
        ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") winds " << w;
    }
  long long area = 0;
  long long pixels = 0;
  for (const auto& path : paths) area += TwiceArea(VerticesOf(*path));
  for (const std::string& line : picture)
    for (char c : line) pixels += c == '#';
  EXPECT_EQ(area, 2 * pixels) << name << ": holes must wind against their outer outlines";
}

TEST(VectorizerTest, OutlinesGiveBackThePicture) {
  struct Case {
    const char* name;
    Picture picture;
    int outlines;
  };
  const Case cases[] = {
      {"one pixel", {"#"}, 1},
      {"rectangle", {"....", ".##.", ".##.", "...."}, 1},
      {"ring", {"###", "#.#", "###"}, 2},
      {"island in a hole", {"#####", "#...#", "#.#.#", "#...#", "#####"}, 3},
      {"corners touch", {"#.", ".#"}, 2},
      {"corners touch the other way", {".#", "#."}, 2},
      {"checkerboard", {"#.#.", ".#.#", "#.#.", ".#.#"}, 8},
      {"U and its fill", {"#.#", "#.#", "###"}, 1},
      {"two arms join below", {"#..#", "#..#", "####", "...."}, 1},
      {"two holes", {"#####", "#.#.#", "#####"}, 3},
      // The gap reaches the outside through a corner: no hole, and the
      // pixel beyond the corner is a shape of its own.
      {"gap open at a corner", {"###.", "#.#.", "##.#", "...."}, 2},
      {"empty rows between", {"##", "..", "..", "##"}, 2},
      {"nothing selected", {"...", "..."}, 0},
  };
  for (const Case& c : cases) {
    for (bool smoothing : {true, false}) {
      PictureTracer tracer(c.picture, smoothing);
      EXPECT_EQ(tracer.Run(), 0) << c.name;
      EXPECT_EQ(static_cast<int>(tracer.mPaths.size()), c.outlines) << c.name;
      ExpectTracesPicture(tracer.mPaths, c.picture, c.name);
    }
  }
}

TEST(VectorizerTest, RandomPicturesAgainstTheOracle) {
  std::mt19937 random(83);
  for (int density : {20, 50, 80}) {
    for (int round = 0; round < 3; ++round) {
      Picture picture(48, std::string(56, '.'));
      for (std::string& line : picture)
        for (char& c : line)
          if (static_cast<int>(random() % 100) < density) c = '#';
      for (bool smoothing : {true, false}) {
        PictureTracer tracer(picture, smoothing);
        tracer.Run();
        ExpectTracesPicture(tracer.mPaths, picture, "density " + std::to_string(density));
        // Rows stacked from the bottom give the picture upside down.
        PictureTracer flipped(picture, smoothing);
        flipped.Run(true);
        ExpectTracesPicture(flipped.mPaths, Picture(picture.rbegin(), picture.rend()), "flipped");
      }
    }
  }
}

TEST(VectorizerTest, SmoothingKeepsOnlyTheCorners) {
  const Picture column = {".#.", ".#.", ".#."};
  PictureTracer smooth(column, true);
  smooth.Run();
  ASSERT_EQ(smooth.mPaths.size(), 1u);
  const std::vector<Vertex> corners = VerticesOf(*smooth.mPaths[0]);
  ASSERT_EQ(corners.size(), 4u);
  EXPECT_EQ(TwiceArea(corners), 6);
  long long top = corners[0].v, left = corners[0].h, bottom = top, right = left;
  for (const Vertex& p : corners) {
    top = std::min(top, p.v);
    bottom = std::max(bottom, p.v);
    left = std::min(left, p.h);
    right = std::max(right, p.h);
  }
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 3);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 2);
  // Without smoothing both sides get a vertex on each inner row line.
  PictureTracer rowByRow(column, false);
  rowByRow.Run();
  ASSERT_EQ(rowByRow.mPaths.size(), 1u);
  EXPECT_EQ(VerticesOf(*rowByRow.mPaths[0]).size(), 8u);
}

TEST(VectorizerTest, OriginScaleAndVerticalMapping) {
  PictureTracer tracer({"..", ".#"}, true, 100, 200, 0, 3, 5);
  tracer.mVerticalFactor = 2.0;
  tracer.Run();
  ASSERT_EQ(tracer.mPaths.size(), 1u);
  const QorSys::tn_rectangle<int> box = tracer.mPaths[0]->getControlBox();
  EXPECT_EQ(box.top, 100 + 1 * 2 * 3);
  EXPECT_EQ(box.bottom, 100 + 2 * 2 * 3);
  EXPECT_EQ(box.left, 200 + 1 * 5);
  EXPECT_EQ(box.right, 200 + 2 * 5);
  EXPECT_GT(TwiceArea(VerticesOf(*tracer.mPaths[0])), 0);
}

TEST(VectorizerTest, MinimumSizeDropsSmallOutlines) {
  // A 1 x 1 dot, two 3 x 1 bars and a 3 x 3 ring with its 1 x 1 hole.
  const Picture picture = {"#.###.###.", "......#.#.", "###...###."};
  PictureTracer keepAll(picture, true, 0, 0, 0);
  keepAll.Run();
  EXPECT_EQ(keepAll.mPaths.size(), 5u);
  PictureTracer dropSmall(picture, true, 0, 0, 2);
  dropSmall.Run();
  EXPECT_EQ(dropSmall.mPaths.size(), 3u);  // the two bars and the ring
  PictureTracer dropAll(picture, true, 0, 0, 3);
  dropAll.Run();
  EXPECT_TRUE(dropAll.mPaths.empty());
}

TEST(VectorizerTest, StoppingClosesWhatIsOpen) {
  const Picture picture = {"###", "#.#", "###", "###"};
  PictureTracer tracer(picture);
  tracer.mStopAt = 2;
  EXPECT_EQ(tracer.Run(), -1);
  // The first two rows, closed below row 1: a U shape.
  ExpectTracesPicture(tracer.mPaths, {"###", "#.#"}, "stopped");
  EXPECT_EQ(tracer.mPaths.size(), 1u);
  // Stopping at once hands nothing over.
  PictureTracer none(picture);
  none.mStopAt = 0;
  EXPECT_EQ(none.Run(), -1);
  EXPECT_TRUE(none.mPaths.empty());
  PictureTracer noRows({});
  EXPECT_EQ(noRows.Run(), 0);
  EXPECT_TRUE(noRows.mPaths.empty());
}

TEST(VectorizerTest, RunListsAreTakenAsTheirUnion) {
  const int end = QorGen::kRunsEnd;
  struct Case {
    const char* name;
    std::vector<int> runs;
    std::string picture;
  };
  const Case cases[] = {
      {"ordered", {1, 3, 5, 6, end}, ".##..#.."},
      {"no terminator", {1, 3, 5, 6}, ".##..#.."},
      {"after the terminator", {1, 3, end, 5, 6}, ".##....."},
      {"unordered", {5, 6, 1, 3, end}, ".##..#.."},
      {"overlapping", {1, 4, 2, 6, end}, ".#####.."},
      {"touching", {1, 3, 3, 5, end}, ".####..."},
      {"empty and reversed runs", {1, 1, 4, 2, 6, 8, end}, "......##"},
      {"lone start", {0, 2, 5, end}, "##......"},
      {"nothing", {end}, "........"},
  };
  for (const Case& c : cases) {
    PictureTracer tracer({c.picture, "........"});
    tracer.mRawRuns = {c.runs, {end}};
    tracer.Run();
    ExpectTracesPicture(tracer.mPaths, {c.picture, "........"}, c.name);
  }
}

TEST(VectorizerTest, ManyOpenEdgesAndFaults) {
  // A comb of 33,000 teeth on a bar: 66,000 open edges in one row, past
  // any 16-bit index, all joined into one outline by the bar.
  const int runs = 33000;
  PictureTracer wide({});
  std::vector<int> teeth;
  for (int i = 0; i < runs; ++i) {
    teeth.push_back(2 * i);
    teeth.push_back(2 * i + 1);
  }
  teeth.push_back(QorGen::kRunsEnd);
  wide.mRawRuns = {teeth, {0, 2 * runs - 1, QorGen::kRunsEnd}};
  EXPECT_EQ(wide.vectorize(2, false), 0);
  ASSERT_EQ(wide.mPaths.size(), 1u);
  const std::vector<Vertex> comb = VerticesOf(*wide.mPaths[0]);
  EXPECT_EQ(comb.size(), static_cast<std::size_t>(4 * runs));
  EXPECT_EQ(TwiceArea(comb), 2LL * (runs + 2 * runs - 1));

  // A throwing sink leaves through vectorize; what was handed over stays.
  PictureTracer throwing({"#.#", "..."});
  throwing.mThrowInSink = true;
  EXPECT_THROW(throwing.Run(), std::runtime_error);

  // A point outside the coordinate range.
  PictureTracer far({"#"}, true, 0, INT_MAX - 1, 0, 1, 2);
  EXPECT_THROW(far.Run(), std::out_of_range);
  PictureTracer nan({"#"});
  nan.mVerticalFactor = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(nan.Run(), std::out_of_range);

  EXPECT_THROW(PictureTracer({"#"}, true, 0, 0, 0, 0, 1), std::invalid_argument);
}

TEST(VectorizerTest, PushedRowsTraceAsPulledOnes) {
  std::mt19937 random(9);
  Picture picture(20, std::string(24, '.'));
  for (std::string& line : picture)
    for (char& c : line)
      if (random() % 2) c = '#';
  PictureTracer pulled(picture);
  pulled.Run();
  // The same rows pushed at lines 3 units apart, starting at 100.
  PictureTracer pushed({});
  pushed.BeginRows();
  PictureTracer source(picture);
  for (int row = 0; row < 20; ++row) {
    std::vector<int> runs;
    source.GetRuns(row, runs);
    pushed.TraceLine(100 + 3 * row, runs);
  }
  pushed.EndRows(100 + 3 * 20);
  ASSERT_EQ(pushed.mPaths.size(), pulled.mPaths.size());
  for (std::size_t i = 0; i < pulled.mPaths.size(); ++i) {
    std::vector<Vertex> expected = VerticesOf(*pulled.mPaths[i]);
    for (Vertex& p : expected) p.v = 100 + 3 * p.v;
    const std::vector<Vertex> got = VerticesOf(*pushed.mPaths[i]);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].v, expected[k].v);
      EXPECT_EQ(got[k].h, expected[k].h);
    }
  }
}

TEST(VectorizerTest, CleanerTurnsStaircasesIntoSlants) {
  // A right triangle of 16 steps: 34 corners traced.
  Picture triangle;
  for (int y = 0; y < 16; ++y)
    triangle.push_back(std::string(static_cast<size_t>(y + 1), '#') + std::string(16, '.'));
  PictureTracer tracer(triangle);
  tracer.Run();
  ASSERT_EQ(tracer.mPaths.size(), 1u);
  const QorDB::Path& traced = *tracer.mPaths[0];
  EXPECT_EQ(traced.getSegmentCount(), 34);
  QorGen::cleanpar(0, 0, 1.0);
  std::unique_ptr<QorDB::Path> same(QorGen::clean(&traced, 0));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->getSegmentCount(), 34);
  // A tolerance of one pixel leaves the three corners of the triangle and
  // keeps the area within a pixel of each step.
  QorGen::cleanpar(2, 10, 1.0);
  std::unique_ptr<QorDB::Path> slanted(QorGen::clean(&traced, 0));
  ASSERT_NE(slanted, nullptr);
  EXPECT_TRUE(slanted->isClosed());
  EXPECT_LE(slanted->getSegmentCount(), 4);
  const long long area = TwiceArea(VerticesOf(*slanted));
  EXPECT_NEAR(static_cast<double>(area), 2.0 * 136, 2.0 * 16);
  // Too small to keep, and nothing for nothing.
  EXPECT_EQ(QorGen::clean(&traced, 16), nullptr);
  EXPECT_EQ(QorGen::clean(nullptr, 0), nullptr);
  QorGen::scauni(3);
  QorGen::numsca(600);
  EXPECT_EQ(QorGen::GetUnitScale(), 3);
  EXPECT_EQ(QorGen::GetScanResolution(), 600);
  QorGen::cleanpar(0, 0, 1.0);
}

TEST(VectorizerTest, SetParametersReachTheCleaner) {
  QorGen::vecsetpar(3, 10, 1, 4);
  QorGen::CleanParameters p = QorGen::GetCleanParameters();
  EXPECT_EQ(p.mode, 3);
  EXPECT_EQ(p.tolerance, 10);
  EXPECT_DOUBLE_EQ(p.pixelSize, 0.25);
  EXPECT_THROW(QorGen::vecsetpar(1, 1, 1, 0), std::invalid_argument);
  EXPECT_THROW(QorGen::vecsetpar(1, 1, -1, 2), std::invalid_argument);
  p = QorGen::GetCleanParameters();
  EXPECT_EQ(p.mode, 3);
  QorGen::vecsetpar(0, 0, 1, 1);
  EXPECT_EQ(QorGen::GetCleanParameters().mode, 0);
}

}  // namespace
