// Stepped blends: the runs detection accepts and refuses (step count,
// colour change and tolerance, position tolerance along and across the
// run, unpainted paths between, interleaved and overlapping runs), the
// marks it leaves behind, and the blend-mode names.

#include <kernel/creator/blends.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <kernel/edit/selection.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using BoxesTest::Rect;

class BlendsTest : public BoxesTest::JobFixture {
 protected:
  void SetUp() override {
    BoxesTest::JobFixture::SetUp();
    sepnewcmyk(mJob, -1, true);
    mLayer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(mJob), mLayer);
  }
  // A flat paint of `percent` in process separation `ink` (0 cyan, 1
  // magenta), 0 % elsewhere; 255 everywhere for an unpainted one.
  uint16_t Flat(int ink, int percent, bool unpainted = false) {
    uint8_t values[64];
    std::fill(values, values + 64, static_cast<uint8_t>(unpainted ? 255 : 0));
    if (!unpainted) values[sepgetcmyk(mJob, ink)] = static_cast<uint8_t>(percent);
    return painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
  }
  QorDB::Path* Square(int top, int left, uint16_t paint, int size = 100) {
    QorDB::Path* p = BoxesTest::AddRectangle(mLayer, Rect{top, left, top + size, left + size});
    p->setPaint(paint, false);
    return p;
  }
  // The step counts of the blends found.
  std::vector<size_t> Found() {
    std::vector<size_t> counts;
    BlendIterator blends(mJob);
    while (Blend* b = blends.Next()) counts.push_back(b->GetSteps().size());
    EXPECT_TRUE(blends.AtEnd());
    return counts;
  }
  QorDB::Layer* mLayer = nullptr;
};

TEST_F(BlendsTest, RunsNeedFiveStepsAColourChangeAndSmallColourSteps) {
  struct Case {
    std::vector<int> percents;
    std::vector<size_t> found;
  };
  const Case cases[] = {
      {{10, 12, 14, 16}, {}},              // four steps are too few
      {{10, 12, 14, 16, 18}, {5}},         // five make a blend
      {{30, 30, 30, 30, 30}, {}},          // no colour change
      {{10, 12, 14, 16, 18, 26}, {6}},     // a step of 8 joins
      {{10, 12, 14, 16, 18, 27}, {5}},     // a step of 9 breaks the run
  };
  for (const Case& c : cases) {
    QorDB::Layer* old = mLayer;
    mLayer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(mJob), mLayer);
    QorDB::objrem(old);
    int top = 0;
    for (const int percent : c.percents) {
      Square(top, 0, Flat(0, percent));
      top += 10;
    }
    EXPECT_EQ(Found(), c.found) << c.percents.size() << " steps, last " << c.percents.back();
  }
}

TEST_F(BlendsTest, NextStepMayBeOffByThreeQuartersAlongTheRunAndLessAcross) {
  // Two steps moving down by 10 on 100 x 100 squares predict the next at 20.
  Blend run(mJob);
  run.AddStep(Square(0, 0, Flat(0, 10)));
  run.AddStep(Square(10, 0, Flat(0, 12)));
  struct Case {
    int dv, dh;
    bool accepted;
  };
  const Case cases[] = {
      {74, 0, true}, {75, 0, false}, {-74, 0, true}, {-75, 0, false},
      {0, 14, true}, {0, 15, false}, {0, -14, true}, {0, -15, false},
  };
  for (const Case& c : cases) {
    QorDB::Path* next = Square(20 + c.dv, c.dh, Flat(0, 14));
    EXPECT_EQ(BlendIterator::PositionMatch(run, next), c.accepted) << c.dv << ", " << c.dh;
    QorDB::objrem(next);
  }
  // A candidate that does not even touch the last step is refused.
  QorDB::Path* apart = Square(200, 0, Flat(0, 14));
  EXPECT_FALSE(BlendIterator::PositionMatch(run, apart));
}

TEST_F(BlendsTest, UnpaintedPathsNeitherJoinNorBreak) {
  const uint16_t none = Flat(0, 0, true);
  for (int i = 0; i < 5; ++i) {
    Square(i * 10, 0, Flat(0, 10 + 2 * i));
    Square(500, 500, none);  // far away and unpainted
  }
  EXPECT_EQ(Found(), std::vector<size_t>{5});
}

TEST_F(BlendsTest, InterleavedRunsAreFoundAndOverlappingOnesMerged) {
  struct Case {
    int secondLeft;      // where the second run lies
    int secondStep;      // its colour step (0: no colour change)
    std::vector<size_t> found;
  };
  const Case cases[] = {
      {5000, 2, {5, 5}},  // apart: both
      {50, 2, {10}},      // overlapping and both valid: merged
      {50, 0, {}},        // overlapping, one invalid: neither
  };
  for (const Case& c : cases) {
    QorDB::Layer* old = mLayer;
    mLayer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(mJob), mLayer);
    QorDB::objrem(old);
    for (int i = 0; i < 5; ++i) {
      Square(i * 10, 0, Flat(0, 10 + 2 * i));
      Square(i * 10, c.secondLeft, Flat(1, 40 + c.secondStep * i));
    }
    EXPECT_EQ(Found(), c.found) << c.secondLeft << " " << c.secondStep;
  }
}

TEST_F(BlendsTest, DetectionLeavesNoMarksAndFreesEveryCandidate) {
  // Twelve unrelated squares overflow the queue of ten candidates; every
  // object starts with the mark bit set.
  for (int i = 0; i < 12; ++i) {
    QorDB::Path* p = Square(i * 1000, 0, Flat(0, 5 * i));
    QorDB::flaset(p, QorDB::kPropTempMark);
  }
  for (int i = 0; i < 5; ++i) Square(20000 + i * 10, 0, Flat(0, 10 + 2 * i));
  EXPECT_EQ(Found(), std::vector<size_t>{5});
  QorDB::ListScan scan(jobGetSpahan(mJob), 0xFFFFFFFF);
  while (QorDB::Object* o = scan.next()) {
    EXPECT_FALSE(o->hasProperties(QorDB::kPropTempMark, true));
  }
}

TEST_F(BlendsTest, SelectionOfStepsAndFlattening) {
  EXPECT_FALSE(flattenBlends(mJob, 300, 0));  // no blends
  std::vector<QorDB::Path*> steps;
  for (int i = 0; i < 5; ++i) steps.push_back(Square(i * 10, 0, Flat(0, 10 + 2 * i)));
  QorDB::Path* other = Square(5000, 5000, Flat(1, 50));
  QorDB::select(other, true);
  BlendIterator blends(mJob);
  Blend* blend = blends.Next();
  ASSERT_NE(blend, nullptr);
  blend->SelectOnly();
  for (QorDB::Path* s : steps) EXPECT_TRUE(s->hasProperties(QorDB::kPropSelected, true));
  EXPECT_FALSE(other->hasProperties(QorDB::kPropSelected, true));
  blend->SetHidden(true);
  EXPECT_TRUE(steps[2]->hasProperties(QorDB::kPropHidden, true));
  blend->SetHidden(false);
  EXPECT_TRUE(flattenBlends(mJob, 300, 0));
  EXPECT_FALSE(JobContainsValidSelection(mJob));
  EXPECT_TRUE(HasHistoryEntry(5));
}

TEST(BlendModeNames, LookUpTheUpperCasedName) {
  // A key without a translation shows as itself.
  EXPECT_EQ(GetBlendModeString(static_cast<BlendMode>(1)), "BLENDMODE/MULTIPLY");
  EXPECT_EQ(GetBlendModeString(static_cast<BlendMode>(15)), "BLENDMODE/LUMINOSITY");
  EXPECT_EQ(GetBlendModeString(static_cast<BlendMode>(16)), "");
}

}  // namespace
