// Counting the paths of object trees: compounds, pattern fills.

#include <kernel/creator/creator.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts the paths in object trees with VisitorPathCounter, for compounds and for pattern fills.
// The tests build objects outside the layers of the job, send a visitor through them with
// AcceptVisitor and read GetCount. The job is still needed, since it holds the pattern and paint
// tables and is handed to the visitor. A new visitor is used for each way of counting.
class PathCounterTest : public testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
  }
  jobstr* mJob = nullptr;
};

TEST_F(PathCounterTest, CompoundsCountTheirPathsOrOne) {
  std::unique_ptr<QorDB::Sequence> compound(QorDB::comnew());
  for (int i = 0; i < 3; ++i)
    QorDB::addontop(compound.get(), QorDB::rec2pat(0, i * 10, 5, i * 10 + 5));
  VisitorPathCounter into(mJob);
  QorDB::AcceptVisitor(into, compound.get());
  EXPECT_EQ(into.GetCount(), 3);
  // With these arguments, false last, the visitor counts the compound as a single path instead of
  // the three inside it.
  VisitorPathCounter whole(mJob, 0x820000, 0, false);
  QorDB::AcceptVisitor(whole, compound.get());
  EXPECT_EQ(whole.GetCount(), 1);
}

TEST_F(PathCounterTest, PatternFillsCountTheirCells) {
  QorDB::Sequence* cell = QorDB::gronew();
  QorDB::addontop(cell, QorDB::rec2pat(0, 0, 10, 10));
  QorDB::addontop(cell, QorDB::rec2pat(12, 12, 20, 20));
  const uint16_t pattern = patnew(mJob, cell, 30, 0, 0, 40, 0);
  const int geometry[6] = {};
  const uint16_t paint = painewpat(mJob, 0, pattern, geometry, 0, kOpaque, Normal, kNoPattern, 0);
  std::unique_ptr<QorDB::Path> path(QorDB::rec2pat(0, 0, 100, 100));
  path->setPaint(paint);
  VisitorPathCounter expanded(mJob);
  expanded.SetExpandPatterns(true);
  QorDB::AcceptVisitor(expanded, path.get());
  // The path is 100 by 100 and the pattern steps are 30 and 40, so 3 whole rows and 2 whole
  // columns fit. The filled path itself adds nothing to the 12.
  EXPECT_EQ(expanded.GetCount(), 12) << "3 rows x 2 paths x 2 columns";
  VisitorPathCounter plain(mJob);
  QorDB::AcceptVisitor(plain, path.get());
  EXPECT_EQ(plain.GetCount(), 1);
}

}  // namespace
