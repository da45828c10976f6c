// Calibration files of a screen: references from stored Windows paths and
// finding a moved file beside the job.

#include <kernel/screening/calibration.h>

#include "tests/kernel/screening/screening_test_util.h"

#include <genlib/message.h>
#include <syslib/progress.h>

namespace {

using ScreeningTest::BytesFile;
using ScreeningTest::JobFixture;

class Calibration : public JobFixture {};

TEST_F(Calibration, ReferencesNeedAUsedFile) {
  EnsureDefaultScreen(mJob);
  QorSys::filref ref;
  EXPECT_FALSE(getMainCalibrationFilRef(nullptr, 0, &ref));
  EXPECT_FALSE(getMainCalibrationFilRef(mJob, kNoScreen, &ref));
  EXPECT_FALSE(getMainCalibrationFilRef(mJob, 0, &ref));
  // Only the CT entry is filled, so the hybrid lookup below must still fail. The stored Windows
  // path comes back with forward slashes and a leading slash.
  Table().screens[0]->calibration[1] = {1, "C:\\Curves\\ct.cal"};
  ASSERT_TRUE(getCTCalibrationFilRef(mJob, 0, &ref));
  EXPECT_EQ(ref.getFullPathAsUtf8(), "/C:/Curves/ct.cal");
  EXPECT_FALSE(getHybridCalibrationFilRef(mJob, 0, &ref));
}

TEST_F(Calibration, PathsResolveBesideTheBaseOrFail) {
  std::string path = "x";
  // An empty stored path counts as success and clears the "x" left in the output.
  EXPECT_TRUE(resolveCalibrationFilePath(&path, "", QorSys::filref()));
  EXPECT_TRUE(path.empty());
  BytesFile curve(std::string("curve"), "main.cal");
  QorSys::filref base;
  // Only the folder of this path matters: job.job is never created, but main.cal lies in the same
  // folder and is found there by its file name.
  base.SetPath((curve.Path().parent_path() / "job.job").string());
  EXPECT_TRUE(resolveCalibrationFilePath(&path, "D:\\Gone\\main.cal", base));
  EXPECT_EQ(path, curve.Path().string());
  EXPECT_TRUE(resolveCalibrationFilePath(&path, curve.Path().string(), QorSys::filref()));
  EXPECT_EQ(path, curve.Path().string());

  EnsureDefaultScreen(mJob);
  // No other.cal exists at the stored place or beside the base, so the path ends up empty and one
  // message of severity 4 is sent.
  Table().screens[0]->calibration[2] = {1, "D:\\Gone\\other.cal"};
  QorGen::RecordingMessageSink sink;
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
  acquireCalibrationFilePath(mJob, 0, 2, &path, base);
  // The sink is a local object, so the previous one goes back before an assertion can leave the
  // test.
  QorGen::SetMessageSink(previous);
  EXPECT_TRUE(path.empty());
  ASSERT_EQ(sink.Records().size(), 1U);
  EXPECT_EQ(static_cast<int>(sink.Records()[0].severity), 4);
}

TEST_F(Calibration, ACancelledOperationGetsNoPathAndNoMessage) {
  BytesFile curve(std::string("curve"), "main.cal");
  EnsureDefaultScreen(mJob);
  Table().screens[0]->calibration[0] = {1, curve.Path().string()};
  QorGen::RecordingMessageSink sink;
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
  std::string path = "x";
  QorSys::cancelset(true);
  acquireCalibrationFilePath(mJob, 0, 0, &path, QorSys::filref());
  // The cancel flag outlives the call. Once it is lowered, the same arguments give the path, which
  // shows that the flag alone caused the empty result.
  QorSys::cancelset(false);
  EXPECT_TRUE(path.empty());
  EXPECT_TRUE(sink.Records().empty());
  acquireCalibrationFilePath(mJob, 0, 0, &path, QorSys::filref());
  QorGen::SetMessageSink(previous);
  EXPECT_EQ(path, curve.Path().string());
}

}  // namespace
