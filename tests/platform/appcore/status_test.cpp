// Status sections: a status shows as a nested section with its text, and one
// made with a share advances the section open around it by that share when
// it ends.
#include <appcore/status.h>

#include <syslib/progress.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class StepRecorder : public QorSys::ProgressListener {
 public:
  void OnSectionBegin(int depth, const QorSys::Uni16String& text) override {
    begun.emplace_back(depth, QorSys::Uni16ToUTF8String(text));
  }
  void OnSectionStep(int depth, double fraction) override { steps.emplace_back(depth, fraction); }
  std::vector<std::pair<int, std::string>> begun;
  std::vector<std::pair<int, double>> steps;
};

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override { mPrevious = QorSys::SetProgressListener(&mRecorder); }
  void TearDown() override { QorSys::SetProgressListener(mPrevious); }
  StepRecorder mRecorder;
  QorSys::ProgressListener* mPrevious = nullptr;
};

TEST_F(StatusTest, SharesAdvanceTheEnclosingSection) {
  QorSys::Progress operation("Operation");
  for (int i = 0; i < 4; ++i) {
    TivaneCore::Status part(0.25, QorSys::UTF8ToUni16String("Part"));
    EXPECT_EQ(QorSys::GetProgressDepth(), 2);
    EXPECT_DOUBLE_EQ(operation.GetFraction(), 0.25 * i) << "not before the status ends";
  }
  EXPECT_DOUBLE_EQ(operation.GetFraction(), 1.0);
  ASSERT_EQ(mRecorder.begun.size(), 5U);
  EXPECT_EQ(mRecorder.begun[1], (std::pair<int, std::string>{2, "Part"}));
  ASSERT_FALSE(mRecorder.steps.empty());
  EXPECT_EQ(mRecorder.steps.back(), (std::pair<int, double>{1, 1.0}));
  {
    // A status of its own and one of no share move nothing; neither does one
    // past the end of the section.
    TivaneCore::Status own(true);
    TivaneCore::Status none(0.0, QorSys::Uni16String{});
    TivaneCore::Status more(0.5, QorSys::Uni16String{});
  }
  EXPECT_DOUBLE_EQ(operation.GetFraction(), 1.0);
}

TEST_F(StatusTest, ANestedShareAdvancesOnlyTheInnermostSection) {
  QorSys::Progress outer("Outer");
  {
    QorSys::Progress inner("Inner");
    { TivaneCore::Status done(0.5, QorSys::Uni16String{}); }
    EXPECT_DOUBLE_EQ(inner.GetFraction(), 0.5);
  }
  EXPECT_DOUBLE_EQ(outer.GetFraction(), 0.0);
  // Without an open section a status advances nothing and fails nothing.
  QorSys::SetProgressListener(nullptr);
  EXPECT_EQ(QorSys::GetProgressSection(5), nullptr);
  EXPECT_EQ(QorSys::GetProgressSection(0), nullptr);
  EXPECT_EQ(QorSys::GetProgressSection(1), &outer);
}

TEST_F(StatusTest, AStatusOutlivingItsSectionLeavesItAlone) {
  auto section = std::make_unique<QorSys::Progress>("Short");
  auto status = std::make_unique<TivaneCore::Status>(0.5, QorSys::Uni16String{});
  section.reset();
  status.reset();  // the section it would advance is gone: nothing happens
  EXPECT_EQ(QorSys::GetProgressDepth(), 0);
}

}  // namespace
