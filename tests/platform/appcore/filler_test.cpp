// The scan-line filler: runs of nested outlines in order along each line,
// the changed flag, lines that move up, and a callback that does not move on.

#include <appcore/filler.h>

#include <gtest/gtest.h>

#include <memory>

#include <utility>
#include <vector>

namespace {

// The edges of two nested squares: object 1 over lines 0..100, columns
// 0..100; object 2 over lines 25..75, columns 25..75.
Filler::SegmentSource Squares() {
  auto edges = std::make_shared<std::vector<filsegtyp>>();
  auto square = [&](int top, int left, int bottom, int right, int sequence) {
    edges->push_back({top, left, bottom, left, sequence});
    edges->push_back({bottom, left, bottom, right, sequence});
    edges->push_back({bottom, right, top, right, sequence});
    edges->push_back({top, right, top, left, sequence});
  };
  square(0, 0, 100, 100, 1);
  square(25, 25, 75, 75, 2);
  auto next = std::make_shared<std::size_t>(0);
  return [edges, next](envstr&, filsegtyp& segment) {
    if (*next >= edges->size()) return false;
    segment = (*edges)[(*next)++];
    return true;
  };
}

std::vector<std::pair<int, int>> Runs(const envstr& env) {
  std::vector<std::pair<int, int>> runs;
  for (const filacttyp* run = env.runs; run; run = run->next) runs.push_back({run->start, run->band});
  return runs;
}

TEST(FillerTest, RunsOfNestedOutlines) {
  envstr* env = Filler::StartFiller(Squares());
  EXPECT_TRUE(Filler::NextLine(env, 10));
  EXPECT_EQ(Runs(*env), (std::vector<std::pair<int, int>>{{0, 1}, {100, 1}}));
  EXPECT_FALSE(Filler::NextLine(env, 11));  // the same objects in the same order
  EXPECT_TRUE(Filler::NextLine(env, 50));
  EXPECT_EQ(Runs(*env),
            (std::vector<std::pair<int, int>>{{0, 1}, {25, 2}, {75, 2}, {100, 1}}));
  EXPECT_TRUE(Filler::NextLine(env, 10));  // moving up takes the edges again
  EXPECT_EQ(Runs(*env), (std::vector<std::pair<int, int>>{{0, 1}, {100, 1}}));
  EXPECT_TRUE(Filler::NextLine(env, 200));
  EXPECT_EQ(env->runs, nullptr);
  Filler::StopFiller(env);
}

// Two objects of the same sequence number (as a gradation's band and a path
// may be) whose edges change places between lines 5 and 50: a rectangle at
// columns 10..30, and a parallelogram leaning from columns 0..20 at the top
// to 100..120 at line 100. The bands read 5, 5, 5, 5 on both lines, but the
// runs belong to other objects: the line's runs changed.
std::vector<filsegtyp> SameBandEdges(const void* rectangle, const void* leaning) {
  return {{0, 10, 100, 10, 5, rectangle, 1},
          {100, 30, 0, 30, 5, rectangle, 1},
          {0, 0, 100, 100, 5, leaning, 2},
          {100, 120, 0, 20, 5, leaning, 2}};
}

TEST(FillerTest, RunsOfOtherObjectsOfTheSameBandAreAChange) {
  const int rectangle = 0;
  const int leaning = 0;
  const std::vector<filsegtyp> edges = SameBandEdges(&rectangle, &leaning);
  auto whole = [&edges, next = std::size_t{0}](envstr&, filsegtyp& segment) mutable {
    if (next >= edges.size()) return false;
    segment = edges[next++];
    return true;
  };
  auto byLines = [&edges, next = std::size_t{0}](envstr&, filsegtyp& segment, int32_t) mutable {
    if (next >= edges.size()) return false;
    segment = edges[next++];
    return true;
  };
  for (envstr* env : {Filler::StartFiller(whole), Filler::StartFillerByLines(byLines)}) {
    EXPECT_TRUE(Filler::NextLine(env, 5));
    EXPECT_FALSE(Filler::NextLine(env, 6));  // the same objects in the same order
    EXPECT_TRUE(Filler::NextLine(env, 50));
    EXPECT_FALSE(Filler::NextLine(env, 51));
    Filler::StopFiller(env);
  }
}

TEST(FillerTest, FillingEndsWhenTheCallbackDoesNotMoveDown) {
  std::vector<int> lines;
  Filler::FillContours(0, Squares(), [&](envstr& env, int) {
    lines.push_back(env.line);
    return lines.size() < 3 ? env.line + 40 : env.line;  // the third line repeats itself
  });
  EXPECT_EQ(lines, (std::vector<int>{0, 40, 80}));
  lines.clear();
  Filler::FillContours(0, Squares(), [&](envstr& env, int) {
    lines.push_back(env.line);
    return kFillerNoMoreLines;
  });
  EXPECT_EQ(lines, (std::vector<int>{0}));
}

}  // namespace
