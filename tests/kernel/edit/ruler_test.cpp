// The ruler origin and the original origin of a job.

#include <kernel/edit/boxes.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <genlib/event.h>

#include <memory>
#include <utility>

namespace {

using BoxesTest::JobFixture;

// The border of borset (1000, 3000): top 4999500, left 4998500, bottom 5000500.
constexpr int kRulerTop = 4999500;
// The job area is 1000 high and 3000 wide around 5000000, so left is 5000000 - 1500 = 4998500 and
// top is 5000000 - 500 = 4999500.
constexpr int kRulerLeft = 4998500;

class Ruler : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    // Connecting after the base set-up keeps signals raised while the job is made out of the
    // count.
    mConnection = gRulerChanged.connect([this] { ++mChanges; });
  }
  std::pair<int, int> OriginalOrigin() const {
    // No test expects -7, so a getter that leaves its arguments untouched fails the comparison
    // instead of passing by luck.
    int v = -7;
    int h = -7;
    getOriginalOrigin(mJob, v, h);
    return {v, h};
  }

  int mChanges = 0;
  // Disconnects when the fixture is destroyed, so the global signal cannot call a lambda whose
  // fixture is gone.
  boost::signals2::scoped_connection mConnection;
};

TEST_F(Ruler, NewJobStartsAtTheCentreWithoutOriginalOrigin) {
  ASSERT_NE(mJob->originalOrigin, nullptr);
  const rultyp& ruler = *mJob->originalOrigin;
  EXPECT_EQ(ruler.originV, kJobCentre);
  EXPECT_EQ(ruler.previousH, kJobCentre);
  EXPECT_EQ(ruler.originalV, -1);
  EXPECT_EQ(ruler.originalH, -1);
}

TEST_F(Ruler, SettingTheOriginSignalsExceptTheTemporaryOne) {
  rulset(mJob, 10, 20);
  EXPECT_EQ(mChanges, 1);
  EXPECT_EQ(mJob->originalOrigin->previousV, 10);
  EXPECT_EQ(mJob->originalOrigin->previousH, 20);

  rulsettmp(mJob, 30, 40);
  EXPECT_EQ(mChanges, 1);
  EXPECT_EQ(rulv(mJob), 30);
  EXPECT_EQ(rulh(mJob), 40);
  // The temporary origin moves only the current values, so the previous ones stay at 10 and 20.
  EXPECT_EQ(mJob->originalOrigin->previousV, 10);

  rulsetupd(mJob, 50, 60);
  EXPECT_EQ(mChanges, 2);
  EXPECT_EQ(rulv(mJob), 50);
  // Here the previous values become the origin in force before the call, the temporary 30 and 40,
  // not the new 50 and 60.
  EXPECT_EQ(mJob->originalOrigin->previousV, 30);
  EXPECT_EQ(mJob->originalOrigin->previousH, 40);

  rulset(nullptr, 1, 1);
  rulsettmp(nullptr, 1, 1);
  rulsetupd(nullptr, 1, 1);
  EXPECT_EQ(mChanges, 2);
}

TEST_F(Ruler, WithoutRulerRecordTheBorderCornerIsTheOrigin) {
  borset(mJob, 1000, 3000);
  // Drops whatever borset signalled, so that the count below belongs to rulset alone.
  mChanges = 0;
  // Holds the record while the job has none; release() below hands it back, otherwise it would be
  // deleted at the end of the test.
  std::unique_ptr<rultyp> ruler(mJob->originalOrigin);
  mJob->originalOrigin = nullptr;
  EXPECT_EQ(rulv(mJob), kRulerTop);
  EXPECT_EQ(rulh(mJob), kRulerLeft);
  rulset(mJob, 1, 2);
  EXPECT_EQ(mChanges, 0);
  EXPECT_EQ(OriginalOrigin(), std::make_pair(5000500, kRulerLeft));
  mJob->originalOrigin = ruler.release();
  EXPECT_EQ(rulv(nullptr), kJobCentre);
  EXPECT_EQ(rulh(nullptr), kJobCentre);
}

TEST_F(Ruler, TheOriginalOriginDefaultsToTheBottomLeftCorner) {
  borset(mJob, 1000, 3000);
  EXPECT_EQ(OriginalOrigin(), std::make_pair(5000500, kRulerLeft));
  setOriginalOrigin(mJob, 17, -1);  // half unset counts as unset
  EXPECT_EQ(OriginalOrigin(), std::make_pair(5000500, kRulerLeft));
  setOriginalOrigin(mJob, 17, 18);
  EXPECT_EQ(OriginalOrigin(), std::make_pair(17, 18));
  initializeOriginalOrigin(mJob);
  EXPECT_EQ(OriginalOrigin(), std::make_pair(17, 18));

  // One unset half makes initializeOriginalOrigin write both, so the 18 is replaced as well.
  setOriginalOrigin(mJob, -1, 18);
  initializeOriginalOrigin(mJob);
  EXPECT_EQ(mJob->originalOrigin->originalV, 5000500);
  EXPECT_EQ(mJob->originalOrigin->originalH, kRulerLeft);

  int v = 3;
  int h = 4;
  getOriginalOrigin(nullptr, v, h);
  EXPECT_EQ(std::make_pair(v, h), std::make_pair(3, 4));
}

TEST_F(Ruler, AJobFilledFromAnotherJobGetsAFreshRuler) {
  rulset(mJob, 10, 20);
  setOriginalOrigin(mJob, 1, 2);
  QorGen::EventController::Instance().Send(QorGen::Event(kJobEventCreatedFromJob, mJob, nullptr));
  EXPECT_EQ(rulv(mJob), kJobCentre);
  EXPECT_EQ(mJob->originalOrigin->originalV, -1);
}

}  // namespace
