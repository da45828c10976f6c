/*
 * Tests the version counter of a job, whose sign carries its state: positive once a change has
 * raised it, zero or negative after a read. The first change marked after a save raises the number
 * by one and further changes leave it alone. Writing stores the number without its sign and turns
 * the counter negative again, while a parameter holds the same number as text. One live lock,
 * shared by the whole program, can keep a job's version from rising.
 */
#include <kernel/output/job_version.h>

#include "tests/kernel/parameters/parameter_test_util.h"

#include <kernel/parameters/parameters.h>

#include <gtest/gtest.h>

#include <string>

using namespace TestParameters;

namespace {

class JobVersionTest : public JobTest {
 protected:
  std::string VersionText(const jobstr* job) const {
    return GetParameterStringValue(job, kJobVersionParameter);
  }
  // The block is three integers: its number 18, the data length 4 and the version. Writing also
  // changes the job, since it marks the version as saved.
  ByteVector Block18(jobstr* job) {
    return WrittenBytes([&](QorSys::fil* file) { jobVersionWrite(file, job); });
  }
  void ReadVersion(jobstr* job, int32_t stored) {
    ASSERT_EQ(ReadBytes(Bytes().i32(stored).data(),
                        [&](QorSys::fil* file) { jobVersionRead(file, job); }),
              0);
  }
};

TEST_F(JobVersionTest, TheFirstChangeAfterAReadOrSaveRaisesTheVersion) {
  EXPECT_EQ(jobGetVersion(mJob), 0);
  jobVersionMarkChanged(mJob);
  EXPECT_EQ(jobGetVersion(mJob), 1);
  EXPECT_EQ(VersionText(mJob), "1");
  jobVersionMarkChanged(mJob);
  EXPECT_EQ(jobGetVersion(mJob), 1);

  EXPECT_EQ(Block18(mJob), Bytes().i32(18).i32(4).i32(1).data());
  EXPECT_EQ(jobGetVersion(mJob), -1);
  EXPECT_EQ(VersionText(mJob), "1");
  jobVersionMarkChanged(mJob);
  EXPECT_EQ(jobGetVersion(mJob), 2);
  EXPECT_EQ(VersionText(mJob), "2");
}

TEST_F(JobVersionTest, AReadVersionCountsAsSavedWhateverItsSign) {
  struct Case {
    int32_t stored;
    int32_t counter;
    const char* text;
  };
  // INT32_MIN has no positive counterpart in 32 bits, so it is taken as -INT32_MAX and its text
  // becomes 2147483647.
  for (const Case& c : {Case{5, -5, "5"}, Case{-7, -7, "7"}, Case{0, 0, "0"},
                        Case{INT32_MIN, -INT32_MAX, "2147483647"}}) {
    ReadVersion(mJob, c.stored);
    EXPECT_EQ(jobGetVersion(mJob), c.counter) << c.stored;
    EXPECT_EQ(VersionText(mJob), c.text) << c.stored;
  }
  ReadVersion(mJob, 5);
  EXPECT_EQ(Block18(mJob), Bytes().i32(18).i32(4).i32(5).data());  // unchanged: 5 again
  EXPECT_EQ(jobGetVersion(mJob), -5);
}

TEST_F(JobVersionTest, NullJobsAreIgnored) {
  EXPECT_EQ(jobGetVersion(nullptr), 0);
  EXPECT_TRUE(Block18(nullptr).empty());
  jobVersionUpdate(nullptr);
  jobVersionMarkChanged(nullptr);
}

TEST_F(JobVersionTest, TheLiveLockHoldsOneJob) {
  jobstr* other = jobnew(false);
  {
    JobVersionLock lock(mJob);
    EXPECT_TRUE(JobVersionLock::isJobLocked(mJob));
    EXPECT_FALSE(JobVersionLock::isJobLocked(other));
    jobVersionMarkChanged(mJob);
    // Only the locked job ignores the change: its counter stays 0 while the other job goes to 1.
    jobVersionMarkChanged(other);
    EXPECT_EQ(jobGetVersion(mJob), 0);
    EXPECT_EQ(jobGetVersion(other), 1);
    JobVersionLock copy(lock);  // copies never become live
    copy = lock;
  }
  // Destroying the copy ended the live lock as well.
  EXPECT_FALSE(JobVersionLock::isJobLocked(mJob));

  auto* first = new JobVersionLock(mJob);
  JobVersionLock second(other);  // replaces the live lock
  EXPECT_FALSE(JobVersionLock::isJobLocked(mJob));
  EXPECT_TRUE(JobVersionLock::isJobLocked(other));
  delete first;  // any destruction leaves no lock live
  EXPECT_FALSE(JobVersionLock::isJobLocked(other));
  EXPECT_FALSE(JobVersionLock::isJobLocked(nullptr));
}

TEST(JobVersionCreator, NamesTheProducingTool) {
  EXPECT_STREQ(TivaneLib::GetTivaneCreator(), "Tivane 18.0 rev 0 build 47 (2018-03-30)");
}

}  // namespace
