// Content-change tracking of processing scopes, the log, and the areas an
// edit changed.

#include <appcore/bounding_box_list.h>
#include <appcore/content_changes.h>
#include <appcore/logger.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using TivaneCore::ContentChangesTracker;

// Gives distinct non-null job pointers, 0x1000 for 1 and 0x2000 for 2. They serve as identities to
// compare and must not be dereferenced.
jobstr* FakeJob(int n) { return reinterpret_cast<jobstr*>(static_cast<uintptr_t>(0x1000 * n)); }

class ContentChangesTest : public ::testing::Test {
 protected:
  // The tracker is shared by the whole process, so the receiver is registered for the length of
  // one test and taken off again.
  void SetUp() override { ContentChangesTracker::Instance().AddReceiver(&mUpdates); }
  void TearDown() override { ContentChangesTracker::Instance().RemoveReceiver(&mUpdates); }
  TivaneCore::RecordingEventReceiver mUpdates;
};

// Job 1 is reported twice and job 2 once, across two nested holding scopes. Each job gets one
// notice, in the order of its first report, and the notices go out when the outer scope ends.
TEST_F(ContentChangesTest, HoldingScopesCollectOneNoticePerJobUntilTheLastEnds) {
  ContentChangesTracker::EnterProcessingMode(true);
  ContentChangesTracker::ContentChanged(FakeJob(1));
  ContentChangesTracker::EnterProcessingMode(true);
  ContentChangesTracker::ContentChanged(FakeJob(2));
  ContentChangesTracker::ContentChanged(FakeJob(1));
  // This ends just the inner scope; the outer one still holds, so the count stays at 0.
  ContentChangesTracker::ExitProcessingMode();
  EXPECT_EQ(mUpdates.Count(), 0);
  EXPECT_TRUE(ContentChangesTracker::AreUpdatesHeldBack());
  ContentChangesTracker::ExitProcessingMode();
  EXPECT_EQ(mUpdates.Jobs(), (std::vector<jobstr*>{FakeJob(1), FakeJob(2)}));
  EXPECT_EQ(mUpdates.Codes()[0], ContentChangesTracker::kContentChanged);
  EXPECT_FALSE(ContentChangesTracker::IsInProcessingMode());
}

TEST_F(ContentChangesTest, ScopesThatDoNotHoldBackLetNoticesThrough) {
  ContentChangesTracker::EnterProcessingMode(false);
  EXPECT_TRUE(ContentChangesTracker::IsInProcessingMode());
  ContentChangesTracker::ContentChanged(FakeJob(1));
  EXPECT_EQ(mUpdates.Count(), 1);
  // Inside a holding scope they wait, whatever the inner scope says.
  ContentChangesTracker::EnterProcessingMode(true);
  // The scopes are now nested as not holding, holding, not holding. Job 2 waits because of the
  // middle one, and ending the innermost does not release it.
  ContentChangesTracker::EnterProcessingMode(false);
  ContentChangesTracker::ContentChanged(FakeJob(2));
  ContentChangesTracker::ExitProcessingMode();
  EXPECT_EQ(mUpdates.Count(), 1);
  // Ending the holding scope sends the notice although the outermost scope is still open. What
  // counts is whether a holding scope remains, not whether the depth is zero.
  ContentChangesTracker::ExitProcessingMode();
  EXPECT_EQ(mUpdates.Count(), 2);
  ContentChangesTracker::ExitProcessingMode();
  ContentChangesTracker::ExitProcessingMode();  // unmatched: nothing happens
  // The extra exit must not push the depth below zero, or the next scope entered would not be
  // counted as open.
  EXPECT_EQ(ContentChangesTracker::ProcessingDepth(), 0);
}

// Forgetting a job removes its waiting notice, so a job that goes away inside a holding scope is
// not named to receivers afterwards. The notice for job 2 is unaffected.
TEST_F(ContentChangesTest, ForgottenJobsAreNotAnnounced) {
  ContentChangesTracker::EnterProcessingMode(true);
  ContentChangesTracker::ContentChanged(FakeJob(1));
  ContentChangesTracker::ContentChanged(FakeJob(2));
  ContentChangesTracker::ForgetJob(FakeJob(1));
  ContentChangesTracker::ExitProcessingMode();
  EXPECT_EQ(mUpdates.Jobs(), std::vector<jobstr*>{FakeJob(2)});
}

// Switching logging off stops new lines but keeps those already stored until Clear. The sink
// follows the same switch and is removed before the vector it writes to goes away.
TEST(LoggerTest, KeepsLinesOnlyWhileSwitchedOn) {
  TivaneCore::Logger& logger = TivaneCore::Logger::Instance();
  std::vector<std::string> sunk;
  logger.SetSink([&](const std::string& line) { sunk.push_back(line); });
  logger.Add("off");
  logger.EnableLogging(true);
  logger.Add("on");
  logger.EnableLogging(false);
  logger.SetSink(nullptr);
  EXPECT_EQ(logger.GetLines(), std::vector<std::string>{"on"});
  EXPECT_EQ(sunk, std::vector<std::string>{"on"});
  logger.Clear();
  EXPECT_TRUE(logger.GetLines().empty());
}

// An object counts as changed when it is new (creation level 0) and not deleted, or when it has an
// earlier creation level, is flagged deleted and still has deletion level 0. Three of the entries
// below qualify.
TEST(BoundingBoxListTest, AddAllChangedTakesNewAndNewlyDeletedObjects) {
  std::unique_ptr<QorDB::SpatialTree> tree(QorDB::spanew());
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::addontop(tree.get(), layer);
  // The layer gets a settled level too, so that it is not itself a new object.
  layer->setCreationLevel(2);
  auto add = [&](QorDB::List* list, int top, int created, int deleted, bool hidden) {
    QorDB::Object* box = QorDB::rec2pat(top, 0, top + 10, 10);
    QorDB::addontop(list, box);
    box->setCreationLevel(created);
    box->setDeletionLevel(deleted);
    if (hidden) QorDB::flaset(box, QorDB::kPropDeleted);
    return box;
  };
  add(layer, 0, 2, 0, false);   // settled, unchanged
  add(layer, 20, 0, 0, false);  // new
  add(layer, 40, 0, 0, true);   // new and deleted again: no change
  add(layer, 60, 2, 0, true);   // deleted since
  add(layer, 80, 2, 3, true);   // deleted in an earlier step
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::addontop(layer, group);  // a new group counts once, with its box
  add(group, 100, 0, 0, false);
  // The group's two boxes span 100 to 110 and 120 to 130, so its one entry is {100, 0, 130, 10},
  // including the gap between them.
  add(group, 120, 0, 0, false);

  BoundingBoxList boxes;
  EXPECT_EQ(boxes.AddAllChanged(tree.get()), 3u);
  const std::vector<QorSys::tn_rectangle<int>> expected{
      {20, 0, 30, 10}, {60, 0, 70, 10}, {100, 0, 130, 10}};
  EXPECT_EQ(boxes.GetBoxes(), expected);
  EXPECT_EQ(boxes.AddAllChanged(nullptr), 0u);
}

}  // namespace
