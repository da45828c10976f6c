// The repetition generator: the job name from the files, bleeds shared with
// neighbouring blocks, and layouts of raster files with a missing one.
#include <steprepeat/repetition_generator.h>

#include <kernel/creator/repetition_creators.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_table.h>

#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/units.h>

#include "tests/support/grey_tiff.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

repdeftyp GeneratorDefinition(const std::string& name, int rows = 1, int columns = 1) {
  repdeftyp d;
  d.name = name;
  d.values[RepetitionField::kRows] = rows;
  d.values[RepetitionField::kColumns] = columns;
  return d;
}

TEST(RepetitionGeneratorTest, FileNamesJoinOnceAfterTheSameNameAndEndBefore250) {
  // A name is dropped only when it repeats the one just before it, and a definition without rows
  // or without a name takes no part.
  struct NamesCase {
    std::vector<repdeftyp> definitions;
    std::string names;
  };
  // The first two names take 100 + 2 + 101 = 203 characters. The third would bring that to 203 + 2
  // + 101 = 306, so an ellipsis stands in for it.
  const std::string long100(100, 'x');
  const NamesCase cases[] = {
      {{GeneratorDefinition("A"), GeneratorDefinition("A"), GeneratorDefinition("B")}, "A, B"},
      {{GeneratorDefinition("A"), GeneratorDefinition("B"), GeneratorDefinition("A")}, "A, B, A"},
      {{GeneratorDefinition("A", 0, 3), GeneratorDefinition("B")}, "B"},
      {{GeneratorDefinition(""), GeneratorDefinition("B", 2, 2)}, "B"},
      {{GeneratorDefinition(long100), GeneratorDefinition(long100 + "y"),
        GeneratorDefinition("z" + long100)},
       long100 + ", " + long100 + "y, ..."},
  };
  for (const NamesCase& c : cases)
    EXPECT_EQ(StepRepeat::RepetitionFileNames(c.definitions.data(),
                                              static_cast<int>(c.definitions.size())),
              c.names);
  // Neither a null list nor a negative count may be read from; both give an empty string.
  EXPECT_EQ(StepRepeat::RepetitionFileNames(nullptr, 5), "");
  EXPECT_EQ(StepRepeat::RepetitionFileNames(cases[0].definitions.data(), -4), "");
}

TEST(RepetitionGeneratorTest, FacingBleedsShareTheGapInProportion) {
  // Two blocks 10 apart along v, each with 8 of bleed all round.
  StepRepeat::RepetitionBlock upper;
  // The cell limits are measured from the block's own corner: -8 and 108 are 8 beyond a cell of
  // 100. That is why the copy for the lower block needs only its position moved.
  upper.top = 0;
  upper.bottom = 100;
  upper.left = 0;
  upper.right = 50;
  upper.cellV = 100;
  upper.cellH = 50;
  upper.beforeV = upper.beforeH = -8;
  upper.afterV = 108;
  upper.afterH = 58;
  StepRepeat::RepetitionBlock lower = upper;
  lower.top = 110;
  lower.bottom = 210;
  const std::vector<StepRepeat::RepetitionBlock> blocks = {upper, lower};
  const auto a = StepRepeat::LimitByNeighbours(blocks, 0);
  const auto b = StepRepeat::LimitByNeighbours(blocks, 1);
  // The bleeds want 8 + 8 = 16 of a gap of 10, so each gets 10 x 8 / 16 = 5: the upper one ends at
  // 105, the lower one starts at -5.
  EXPECT_EQ(a.afterV, 105) << "the bleeds meet at 5";
  EXPECT_EQ(b.beforeV, -5);
  EXPECT_EQ(a.beforeV, -8) << "nothing above";
  EXPECT_EQ(a.beforeH, -8);
  EXPECT_EQ(a.afterH, 58);
  // Far enough apart, the bleeds stay.
  std::vector<StepRepeat::RepetitionBlock> apart = blocks;
  apart[1].top = 130;
  apart[1].bottom = 230;
  EXPECT_EQ(StepRepeat::LimitByNeighbours(apart, 0).afterV, 108);
  // Touching blocks keep no bleed between them.
  std::vector<StepRepeat::RepetitionBlock> touching = blocks;
  touching[1].top = 100;
  touching[1].bottom = 200;
  EXPECT_EQ(StepRepeat::LimitByNeighbours(touching, 0).afterV, 100);
}

class RepetitionGeneratorJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mPrevious = QorGen::SetMessageSink(&mMessages);
    mFolder = std::filesystem::temp_directory_path() /
              ("steprepeat-generator-" + std::to_string(getpid()));
    std::filesystem::create_directories(mFolder);
    ASSERT_TRUE(TestSupport::WriteGreyTiff((mFolder / "label.tif").string(), 30, 20, 90));
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    // The list has its full length even where a test fills one slot, so that a count clamped to
    // kRepetitionSlots stays inside it. The generator gets a bare pointer to it, so the vector
    // must not be resized while a generator is in use.
    mSlots.assign(kRepetitionSlots, repdeftyp());
  }
  void TearDown() override {
    // artque is global; it is cleared here so that a test that failed halfway cannot leave its run
    // mode to the next.
    artque = 0;
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(mPrevious);
    std::filesystem::remove_all(mFolder);
  }
  void Define(int slot, const std::string& file, int rows, int columns) {
    repdeftyp& d = mSlots[static_cast<size_t>(slot)];
    d = GeneratorDefinition(file, rows, columns);
    d.file.SetPath((mFolder / file).string());
    d.values[RepetitionField::kStepV] = 30000;
    d.values[RepetitionField::kStepH] = 30000;
  }
  // The paths of the tabular group on the current layer.
  int CopiesPlaced() const {
    // Counts the members of the first tabular group found, or gives 0 without a layer or group.
    // Groups of cut marks would count as members too.
    QorDB::Layer* layer = laycur(mJob);
    for (QorDB::Object* o = layer ? layer->getHeader() : nullptr; o; o = o->getNext())
      if (o->isList() && dynamic_cast<TabularCreator*>(o->getObjectCreator()))
        return static_cast<QorDB::List*>(o)->getCount();
    return 0;
  }

  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  std::vector<repdeftyp> mSlots;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};


TEST_F(RepetitionGeneratorJobTest, BlocksAreLaidOutAndTheJobNamedAfterTheirFiles) {
  Define(0, "label.tif", 2, 3);
  Define(1, "label.tif", 1, 2);
  mSlots[1].extra[RepetitionField::kMode] = 1;  // below the first block
  RepetitionGenerator generator(mSlots.data(), 2, false, false, false, false);
  EXPECT_EQ(generator.Make(mJob, false), 0);
  // 2 x 3 + 1 x 2 = 8: both blocks have to go into one tabular group, as only the first group is
  // counted.
  EXPECT_EQ(CopiesPlaced(), 8);
  // Make writes its results into the caller's slots: unsaved is 10000 or more for a placed file
  // and -1 for a missing one, and the second block's position is filled in.
  EXPECT_GE(mSlots[0].unsaved, 10000);
  EXPECT_GT(mSlots[1].values[RepetitionField::kV], 30000) << "below the first block";
  EXPECT_EQ(std::string(filnam(mJob)), "SR/S&R OF label.tif");
}

TEST_F(RepetitionGeneratorJobTest, AMissingFileEndsThePassUnlessTheRunModeIsNonInteractive) {
  Define(0, "gone.tif", 1, 1);
  Define(1, "label.tif", 2, 2);
  // The mark of 77 shows whether the pass got to the second slot.
  mSlots[1].unsaved = 77;
  RepetitionGenerator generator(mSlots.data(), 2, false, false, false, false);
  EXPECT_EQ(generator.Make(mJob, false), 1);
  EXPECT_EQ(mSlots[1].unsaved, 77) << "left as it was";
  EXPECT_EQ(CopiesPlaced(), 0);

  // The same generator runs again on the same slots. Now the missing file is only marked -1 and
  // the next block is still laid out, 2 x 2 = 4 copies.
  artque = 1;
  EXPECT_EQ(generator.Make(mJob, false), 0);
  EXPECT_EQ(mSlots[0].unsaved, -1);
  EXPECT_GE(mSlots[1].unsaved, 10000);
  EXPECT_EQ(CopiesPlaced(), 4);
}

// With cut marks every copy gets its group of marks beside it in the layout's
// group; without, the group holds the copies alone.
TEST_F(RepetitionGeneratorJobTest, CutMarksGoWithEveryCopy) {
  Define(0, "label.tif", 2, 3);
  RepetitionGenerator generator(mSlots.data(), 1, false, false, false, false);
  ASSERT_EQ(generator.Make(mJob, true), 0);
  int copies = 0, marks = 0;
  QorDB::Layer* layer = laycur(mJob);
  for (QorDB::Object* o = layer ? layer->getHeader() : nullptr; o; o = o->getNext()) {
    if (!o->isList() || !dynamic_cast<TabularCreator*>(o->getObjectCreator())) continue;
    // In the layout's group a member that is itself a list holds marks and any other is a copy, so
    // the two are counted apart.
    for (QorDB::Object* m = static_cast<QorDB::List*>(o)->getHeader(); m; m = m->getNext()) {
      if (m->isList()) {
        ++marks;
        EXPECT_GT(static_cast<QorDB::List*>(m)->getCount(), 0) << "a group of mark lines";
      } else {
        ++copies;
      }
    }
  }
  EXPECT_EQ(copies, 6);
  EXPECT_EQ(marks, 6);
}

TEST_F(RepetitionGeneratorJobTest, CountsOutsideTheListAreClamped) {
  Define(0, "label.tif", 1, 1);
  // Only slot 0 is filled, so the empty ones up to the clamped count must add nothing.
  RepetitionGenerator beyond(mSlots.data(), 5000, false, true, false, false);
  EXPECT_EQ(beyond.Make(mJob, false), 0);
  EXPECT_EQ(CopiesPlaced(), 1);
  // A negative count leaves no block to lay out, and Make reports that with 1.
  RepetitionGenerator negative(mSlots.data(), -3, false, true, false, false);
  EXPECT_EQ(negative.Make(mJob, false), 1);
}

}  // namespace
