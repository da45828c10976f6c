// The parameter blocks and the job version inside whole job files.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/parameters/parameter_test_util.h"

#include <kernel/job/job_file_outline.h>
#include <kernel/output/job_version.h>
#include <kernel/parameters/parameter_file.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Saves jobs to files in a temporary folder and reads them back, so that block order, block
// selection and the job version are tested through the whole file path.
class ParameterJobFileTest : public TestParameters::JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    mFolder = TestJobFile::TempFolder();
  }
  void TearDown() override {
    JobTest::TearDown();
    std::filesystem::remove_all(mFolder);
  }

  // withPreferences set to 1 makes this a full save, the kind that includes the job version. The
  // result is checked with EXPECT because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  std::filesystem::path Save(jobstr* job, const char* name, int withPreferences) {
    const auto path = mFolder / name;
    SaveTivaneFileOptions options;
    options.applicationName = "Tivane Test";
    EXPECT_EQ(TestJobFile::WriteJob(job, path, options, 0, withPreferences, 0), 0);
    return path;
  }

  // Lists the block tags in file order, repeats included, so callers can check both neighbours and
  // counts.
  static std::vector<int> Tags(const std::filesystem::path& path) {
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    std::vector<int> tags;
    for (const auto& block : TivaneLib::ReadJobFileOutline(&file).blocks) tags.push_back(block.tag);
    return tags;
  }

  static ReadOptions PlainOpen() {
    ReadOptions options;
    options.readBoxes = 1;
    options.readPreferences = 1;
    options.readJobVersion = 1;
    return options;
  }

  std::filesystem::path mFolder;
};

TEST_F(ParameterJobFileTest, ParametersRoundTripAndTheUtf8BlockIsTheOneRead) {
  const int id = parkey(mJob, 0, "Kunde \xC3\xA9", "", 0);
  // A text the platform set cannot hold: only block 36 carries it.
  SetParameterStringValue(mJob, id, "\xE6\x97\xA5\xE6\x9C\xAC");
  const int plain = parkey(mJob, 0, "Plain", "", 0);
  SetParameterDistanceValue(mJob, plain, 2500);
  const auto path = Save(mJob, "both.job", 0);
  const std::vector<int> tags = Tags(path);
  const auto at17 = std::find(tags.begin(), tags.end(), 17);
  ASSERT_NE(at17, tags.end());
  // Guards the next line, which would otherwise read past the end if block 17 came last.
  ASSERT_NE(at17 + 1, tags.end());
  // The UTF-8 block directly follows the platform one.
  EXPECT_EQ(*(at17 + 1), 36);

  jobstr* other = jobnew(false);
  ASSERT_EQ(TestJobFile::ReadInto(other, path, PlainOpen()), 0);
  EXPECT_EQ(GetParameterStringValue(other, parFindID(other, "Kunde \xC3\xA9")),
            "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_DOUBLE_EQ(parvaldis(other, parFindID(other, "Plain")), 2500.0);
  // The record numbers of the file are forgotten when its read ends.
  EXPECT_EQ(ParameterIdFromFileForm(other, 1), 0);
}

TEST_F(ParameterJobFileTest, OnlyAFullSaveWritesTheJobVersion) {
  // From here the version is followed through its sign: 1 after the change, still 1 after an
  // ordinary save, and -1 once a full save has written it.
  jobVersionMarkChanged(mJob);
  const auto ordinary = Save(mJob, "ordinary.job", 0);
  const std::vector<int> ordinaryTags = Tags(ordinary);
  EXPECT_EQ(std::count(ordinaryTags.begin(), ordinaryTags.end(), 18), 0);
  EXPECT_EQ(jobGetVersion(mJob), 1);  // a save that is not full leaves it

  const auto full = Save(mJob, "full.job", 1);
  const std::vector<int> tags = Tags(full);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 18), 1);
  EXPECT_EQ(jobGetVersion(mJob), -1);

  jobstr* other = jobnew(false);
  ASSERT_EQ(TestJobFile::ReadInto(other, full, PlainOpen()), 0);
  EXPECT_EQ(jobGetVersion(other), -1);
  // The parameter's text shows the plain number "1", while jobGetVersion gives -1 for the same
  // state.
  EXPECT_EQ(GetParameterStringValue(other, kJobVersionParameter), "1");
  EXPECT_EQ(parupdimm, 1);  // restored after the block

  ReadOptions withoutVersion = PlainOpen();
  withoutVersion.readJobVersion = 0;
  jobstr* third = jobnew(false);
  ASSERT_EQ(TestJobFile::ReadInto(third, full, withoutVersion), 0);
  // The file does contain block 18, but the option leaves it unread and the version stays 0.
  EXPECT_EQ(jobGetVersion(third), 0);
}

TEST_F(ParameterJobFileTest, AJobWithoutValuesStillWritesTheEmptyParameterBlock) {
  const std::vector<int> tags = Tags(Save(mJob, "empty.job", 0));
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 17), 1);
  // With no text that needs UTF-8, the second block is left out, while block 17 is written even
  // without records.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 36), 0);
}

}  // namespace
