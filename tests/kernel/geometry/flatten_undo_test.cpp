// Flattening a job in place and undoing it: the flattener marks every object
// and every member it walks through deleted, so undo must show every
// compound with its members, every text sequence and nested group again,
// exactly as before; redo the flattened job; and a save of the undone job
// must read back as a save of the job before did.

#include "tests/kernel/edit/undo_artwork.h"
#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/paint/paint_test_util.h"
#include "tests/support/test_fonts.h"

#include <kernel/geometry/flatten_setup.h>
#include <kernel/geometry/flattening_visitors.h>
#include <kernel/geometry/geo_flattener.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/file_spec.h>
#include <syslib/progress.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using TestArtwork::SameArtwork;
using TestArtwork::Snapshot;
using Artwork = std::vector<std::string>;

class FlattenUndoTest : public PaintTest::PaintJobTest {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    PaintJobTest::SetUp();
    mFolder = TestJobFile::TempFolder();
    mPrevious = QorGen::SetMessageSink(&mMessages);
    QorSys::cancelset(false);
    FileSelector::Instance().setUseTempFiles(true);
    mModel = FlattenerSettings::Instance();
    FlattenerSettings::Instance().SetNoise(0);
    FlattenerSettings::Instance().SetResolution(25.4);
    FlattenerSettings::Instance().SetMaximumResolution(25.4);
    UndoRedoOperations::SetNumberOfUndoSteps(10);
  }
  void TearDown() override {
    FlattenerSettings::Instance() = mModel;
    FileSelector::Instance().RemoveTempFiles();
    FileSelector::Instance().setUseTempFiles(false);
    QorGen::SetMessageSink(mPrevious);
    PaintJobTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  // Every kind of list the flattener walks through, under a half-transparent
  // square that makes it flatten them all.
  void AddArtwork() {
    QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
    ASSERT_NE(layer, nullptr);
    const uint16_t red = Flat(Only({{mMagenta, 255}, {mYellow, 255}}));
    const uint16_t blue = Flat(Only({{mCyan, 255}, {mMagenta, 128}}));
    TestArtwork::AddStrokedCompounds(mJob, layer, 1000, 1000, red);
    TestArtwork::AddCompoundWithHole(layer, 20000, 20000, blue);
    ASSERT_NE(TestArtwork::AddMarksGroup(mJob, layer, 10000, 10000), nullptr);
    TestArtwork::AddNestedGroup(layer, 40000, 5000, red, blue);
    QorDB::objins(layer, PaintTest::Box(0, 0, 60000, 60000, Flat(Only({{mBlack, 255}}), 12800)));
    // The levels made final as the next step makes them.
    { TivaneLib::ProcessingMode next(mJob, QorSys::UTF8ToUni16String("NEXT"), 0, true); }
  }

  void Flatten() {
    SpaSetter setup(mJob, false);
    setup.PrepareForInteractiveFlattening(InteractiveFlatteningSettings{});
    doFlattenJob(mJob, setup);
  }

  Artwork SavedAndRead(const char* name) {
    const std::filesystem::path path = mFolder / name;
    EXPECT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, SaveTivaneFileOptions{}, nullptr),
              0);
    jobstr* copy = jobnew(false);
    EXPECT_NE(copy, nullptr);
    ReadOptions read;
    read.keepLayers = 1;
    EXPECT_EQ(filstr::OpenFile(copy, QorSys::FileSpec(path), read, nullptr), 0);
    Artwork artwork = Snapshot(copy);
    jobClose(copy);
    return artwork;
  }

  std::filesystem::path mFolder;
  FlattenerSettings mModel;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

TEST_F(FlattenUndoTest, UndoShowsEveryMemberAgainAndRedoTheFlattenedJob) {
  AddArtwork();
  const Artwork before = Snapshot(mJob);
  const Artwork savedBefore = SavedAndRead("before.job");
  ASSERT_FALSE(savedBefore.empty());
  const int level = undlev(mJob);

  Flatten();
  ASSERT_EQ(undlev(mJob), level + 1) << "the flattening is one step";
  const Artwork flattened = Snapshot(mJob);
  ASSERT_FALSE(SameArtwork(flattened, before));

  UndoOperation(mJob);
  EXPECT_TRUE(SameArtwork(Snapshot(mJob), before)) << "undo";
  ASSERT_TRUE(GetUndoRedoOperations(mJob)->redo());
  EXPECT_TRUE(SameArtwork(Snapshot(mJob), flattened)) << "redo";
  UndoOperation(mJob);
  EXPECT_TRUE(SameArtwork(Snapshot(mJob), before)) << "undo again";
  EXPECT_TRUE(SameArtwork(SavedAndRead("undone.job"), savedBefore)) << "saved and read back";
}

}  // namespace
