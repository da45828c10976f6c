// The separate action: one copy per used separation in a grid of cells,
// each painted with its separation alone, as one undo step.
#include "tests/kernel/separation/separation_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/layers.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separate.h>
#include <kernel/separation/separation_usage.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <syslib/text.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Checks how separate() splits objects into copies that each use a single separation, and where
// those copies land. The fixture opens a job with a border, one layer and five inks whose slots go
// into mSlots. A test then paints rectangles through Flat and AddRect, selects them unless it
// covers the whole job or an empty selection, and calls separate(). Results are read back through
// Visible, for the order and place of the copies, and OnlySlot, for their paint. Selection has to
// come after the objects are inserted, and positions are measured from mBorder.
constexpr uint8_t kSeparateNone = 255;
// Side of the square test rectangles, so with zero gaps and a single selected square it is also
// the grid step in both directions.
constexpr int kSeparateSide = 20000;

class SeparateTest : public SeparationTest::JobFixture {
 protected:
  void SetUp() override {
    SeparationTest::JobFixture::SetUp();
    jobnewwin(mJob);
    borset(mJob, 200000, 200000);
    borrec(mJob, mBorder);
    mLayer = laynew(mJob, "Art", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
    for (const char* name : {"Cyan", "Magenta", "Yellow", "Black", "Orange"}) {
      mSlots.push_back(Add(name));
    }
  }
  // Slots not listed keep 255, which marks them as unused, while listed ones get 100. A slot must
  // lie in 0 to 63, since it indexes the array directly.
  uint16_t Flat(std::initializer_list<int> slots) {
    std::array<uint8_t, 64> v{};
    v.fill(kSeparateNone);
    for (const int slot : slots) v[static_cast<size_t>(slot)] = 100;
    return painewflat(mJob, 0, v.data(), kOpaque, Normal, kNoSoftMask, 0, false);
  }
  // Offsets are relative to the border, top before left. The usage is updated after the insert so
  // that it takes in the new paint before separate() runs.
  QorDB::Path* AddRect(int top, int left, uint16_t paint) {
    QorDB::Path* path =
        QorDB::rec2pat(mBorder.top + top, mBorder.left + left, mBorder.top + top + kSeparateSide,
                       mBorder.left + left + kSeparateSide);
    path->setPaint(paint);
    QorDB::objins(mLayer, path);
    updateSeparationUsage(mJob);
    return path;
  }
  // The visible paths of the layer, in order.
  std::vector<QorDB::Object*> Visible() {
    std::vector<QorDB::Object*> objects;
    for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
      // Deleted objects can still be linked in the layer, so they are filtered here; otherwise
      // they would be counted among the copies.
      if (!o->hasProperties(QorDB::kPropDeleted, true)) objects.push_back(o);
    }
    return objects;
  }
  // The one slot an object's paint uses, -1 none or several.
  int OnlySlot(const QorDB::Object* object) {
    // Stays -1 when no slot is used, while a second used slot ends the search with -2. Neither
    // value can equal a real slot, so comparing with mSlots fails in both cases.
    int found = -1;
    for (int slot = 0; slot < 64; ++slot) {
      if (!paintSeparationIsUsed(mJob, object->getPaint(), slot)) continue;
      if (found >= 0) return -2;
      found = slot;
    }
    return found;
  }

  QorSys::tn_rectangle<int> mBorder{};
  QorDB::Layer* mLayer = nullptr;
  std::vector<int> mSlots;
};

TEST_F(SeparateTest, ColumnsFollowTheRowLength) {
  struct Case {
    int used, perRow, columns;
  };
  // A row length of zero or less gives the rounded square root of the used count: 5 gives 2, 7
  // gives 3 and 10 gives 3. A positive length is capped by the count, so 5 used with 8 per row
  // gives 5 columns.
  for (const Case& c : {Case{5, 0, 2}, Case{5, 8, 5}, Case{5, 3, 3}, Case{4, 0, 2}, Case{7, 0, 3},
                        Case{2, 0, 1}, Case{10, -1, 3}}) {
    SCOPED_TRACE(std::to_string(c.used) + " per row " + std::to_string(c.perRow));
    EXPECT_EQ(SeparateColumns(c.used, c.perRow), c.columns);
  }
}

TEST_F(SeparateTest, CopiesLieInTheGridCells) {
  AddRect(1000, 2000, Flat({mSlots[0], mSlots[1], mSlots[2], mSlots[3], mSlots[4]}));
  QorDB::selectAll(jobGetSpahan(mJob));
  const int levels = undlev(mJob);
  // The two gaps differ so that swapping the vertical and horizontal one would show up in the
  // positions.
  constexpr int kGapV = 300, kGapH = 500;
  ASSERT_EQ(separate(mJob, 0, kGapV, kGapH, 0), 5);
  EXPECT_GT(undlev(mJob), levels);
  const std::vector<QorDB::Object*> copies = Visible();
  ASSERT_EQ(copies.size(), 5U);
  // 2 columns, 3 rows; the first copy where the object was.
  const int stepV = kSeparateSide + kGapV, stepH = kSeparateSide + kGapH;
  // Cells fill row by row. Copy 3 is in row 1, column 1, so its top is 1000 + 20300 = 21300 and
  // its left 2000 + 20500 = 22500 from the border.
  const int rows[5] = {0, 0, 1, 1, 2};
  const int columns[5] = {0, 1, 0, 1, 0};
  for (size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const QorSys::tn_rectangle<int> box = copies[k]->getBoundingBox();
    EXPECT_EQ(box.top, mBorder.top + 1000 + rows[k] * stepV);
    EXPECT_EQ(box.left, mBorder.left + 2000 + columns[k] * stepH);
    EXPECT_EQ(OnlySlot(copies[k]), mSlots[k]);
  }
  EXPECT_NE(QorSys::Uni16ToUTF8String(GetUndoRedoOperations(mJob)->getTopUndoOperationName())
                .find("SEPARATE"),
            std::string::npos);
}

TEST_F(SeparateTest, OneRowWhenTheRowIsLongEnough) {
  AddRect(0, 0, Flat({mSlots[0], mSlots[1], mSlots[2], mSlots[3], mSlots[4]}));
  QorDB::selectAll(jobGetSpahan(mJob));
  // A row length of 8 exceeds the 5 separations, so the copies share one row, the last starting
  // 80000 right of the border's left edge.
  ASSERT_EQ(separate(mJob, 0, 0, 0, 8), 5);
  const std::vector<QorDB::Object*> copies = Visible();
  ASSERT_EQ(copies.size(), 5U);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(copies[k]->getBoundingBox().top, mBorder.top);
    EXPECT_EQ(copies[k]->getBoundingBox().left, mBorder.left + int(k) * kSeparateSide);
  }
}

TEST_F(SeparateTest, NoCopyForASeparationThePaintDoesNotUse) {
  AddRect(0, 0, Flat({mSlots[0]}));
  AddRect(0, kSeparateSide, Flat({mSlots[1], mSlots[2]}));
  QorDB::selectAll(jobGetSpahan(mJob));
  ASSERT_EQ(separate(mJob, 0, 0, 0, 0), 3);
  const std::vector<QorDB::Object*> copies = Visible();
  ASSERT_EQ(copies.size(), 3U);
  // Copies come in separation order, and three used separations make three cells even though no
  // object uses them all.
  EXPECT_EQ(OnlySlot(copies[0]), mSlots[0]);
  EXPECT_EQ(OnlySlot(copies[1]), mSlots[1]);
  EXPECT_EQ(OnlySlot(copies[2]), mSlots[2]);
  // The selection box is two rects wide; 2 columns: cyan's copy stays, the
  // second object's magenta copy one cell right, its yellow one a row down.
  EXPECT_EQ(copies[1]->getBoundingBox().left, mBorder.left + kSeparateSide + 2 * kSeparateSide);
  // Yellow is the third cell, row 1 and column 0, so it moves down by one side but keeps the
  // second object's own left offset.
  EXPECT_EQ(copies[2]->getBoundingBox().top, mBorder.top + kSeparateSide);
  EXPECT_EQ(copies[2]->getBoundingBox().left, mBorder.left + kSeparateSide);
}

TEST_F(SeparateTest, NothingChangesWithoutTwoUsedSeparationsOrASelection) {
  struct Case {
    const char* name;
    bool twoInks;
    bool select;
  };
  for (const Case& c :
       {Case{"one used separation", false, true}, Case{"nothing selected", true, false}}) {
    SCOPED_TRACE(c.name);
    QorDB::Object* object =
        AddRect(0, 0, c.twoInks ? Flat({mSlots[0], mSlots[1]}) : Flat({mSlots[0]}));
    if (c.select) QorDB::selectAll(jobGetSpahan(mJob));
    const int levels = undlev(mJob);
    EXPECT_EQ(separate(mJob, 0, 0, 0, 0), 0);
    EXPECT_EQ(undlev(mJob), levels);
    ASSERT_EQ(Visible().size(), 1U);
    // Comparing the pointer proves that the original object itself is still there, not a lone copy
    // that replaced it.
    EXPECT_EQ(Visible()[0], object);
    // Both cases share one job, so the object is taken out again and the selection cleared;
    // otherwise the second case would find two visible objects and a selection.
    QorDB::objrem(QorDB::objext(object));
    QorDB::deselectAll(jobGetSpahan(mJob));
  }
}

TEST_F(SeparateTest, WholeJobUsesTheBorderWithoutGaps) {
  AddRect(0, 0, Flat({mSlots[0]}));
  AddRect(kSeparateSide, kSeparateSide, Flat({mSlots[1]}));
  // Nothing is selected here: the 1 makes the call take the whole job. The gaps of 1000 must have
  // no effect on the positions below.
  ASSERT_EQ(separate(mJob, 1, 1000, 1000, 0), 2);
  const std::vector<QorDB::Object*> copies = Visible();
  ASSERT_EQ(copies.size(), 2U);
  EXPECT_EQ(copies[0]->getBoundingBox().left, mBorder.left);
  // One column (round(sqrt(2)) = 1): the second cell a border's height down.
  EXPECT_EQ(copies[1]->getBoundingBox().top,
            mBorder.top + kSeparateSide + (mBorder.bottom - mBorder.top));
  EXPECT_EQ(copies[1]->getBoundingBox().left, mBorder.left + kSeparateSide);
}

TEST_F(SeparateTest, GroupsAreCopiedPerSeparation) {
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::objins(mLayer, group);
  for (int i = 0; i < 2; ++i) {
    QorDB::Path* path =
        QorDB::rec2pat(mBorder.top, mBorder.left + i * kSeparateSide, mBorder.top + kSeparateSide,
                       mBorder.left + (i + 1) * kSeparateSide);
    // Both members use both inks, so each of the two group copies must keep two members, painted
    // with that copy's ink alone.
    path->setPaint(Flat({mSlots[0], mSlots[1]}));
    QorDB::objins(group, path);
  }
  updateSeparationUsage(mJob);
  QorDB::selectAll(jobGetSpahan(mJob));
  ASSERT_EQ(separate(mJob, 0, 0, 0, 0), 2);
  const std::vector<QorDB::Object*> copies = Visible();
  ASSERT_EQ(copies.size(), 2U);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(copies[k]->isList());
    int members = 0;
    for (QorDB::Object* m = copies[k]->asList()->getHeader(); m; m = m->getNext()) {
      if (m->hasProperties(QorDB::kPropDeleted, true)) continue;
      ++members;
      EXPECT_EQ(OnlySlot(m), mSlots[k]);
    }
    EXPECT_EQ(members, 2);
    // Two separations give one column, and the group is one side high, so the second copy lies
    // 20000 below the first.
    EXPECT_EQ(copies[k]->getBoundingBox().top, mBorder.top + int(k) * kSeparateSide);
  }
}

}  // namespace
