// Child jobs of placed job files: the separation maps between parent and
// child, the current job while the child is open and after, and placed files
// that cannot be opened or read.
#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/job/file_state.h>
#include <kernel/job/job_opener.h>
#include <kernel/job/jobstr.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_record.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include "kernel/picture/picture_tables_p.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using TestJobFile::JobFixture;

class JobOpenerTest : public JobFixture {
 protected:
  // Places the file at `path` in the parent as a job file; its index.
  int Place(const std::filesystem::path& path) {
    auto record = std::make_unique<picturetyp>();
    QorSys::filrefnew(&record->fileRef, path.c_str());
    return AddPictureRecord(mJob, PictureKind::kJob, std::move(record)) - kJobPictureBase;
  }
  // A job file with the separations named, saved at `path`.
  void SaveJobWith(const std::filesystem::path& path, std::initializer_list<const char*> names) {
    jobstr* placed = jobnew(false);
    ASSERT_NE(placed, nullptr);
    for (const char* name : names) TivaneLib::AddSeparation(placed, name, -360.0F, 0, 0, 0, 100);
    SaveTivaneFileOptions options;
    ASSERT_EQ(dosaveas(placed, 1, QorSys::FileSpec(path), nullptr, options, nullptr), 0);
    jobClose(placed);
  }
};

TEST_F(JobOpenerTest, ChildMapsInvertAndTheParentIsCurrentAgain) {
  for (const char* name : {"Cyan", "Magenta", "Yellow"}) {
    TivaneLib::AddSeparation(mJob, name, -360.0F, 0, 0, 0, 100);
  }
  SaveJobWith(Path("placed.job"), {"Yellow", "Cyan", "Magenta"});
  const int index = Place(Path("placed.job"));
  jobsetcur(mJob);
  {
    JobOpener opener(mJob, index);
    ASSERT_TRUE(opener.IsOk());
    EXPECT_EQ(curjob, opener.GetJob()) << "the child is current while open";
    EXPECT_EQ(opener.GetParentJob(), mJob);
    for (int parent = 0; parent < 64; ++parent) {
      const int child = opener.ParentSeparationToSeparation(parent);
      if (parent < 3) {
        ASSERT_GE(child, 0) << parent;
        EXPECT_EQ(GetSeparationName(opener.GetJob(), child), GetSeparationName(mJob, parent));
        EXPECT_EQ(opener.SeparationToParentSeparation(child), parent);
      } else {
        EXPECT_EQ(child, -1) << parent;
      }
    }
    EXPECT_EQ(opener.ParentSeparationToSeparation(64), -1);
    EXPECT_EQ(opener.ParentSeparationToSeparation(-1), -1);
    EXPECT_EQ(opener.SeparationToParentSeparation(1000), -1);
    opener.Close();
    EXPECT_FALSE(opener.IsOk());
    EXPECT_EQ(curjob, mJob);
    opener.Close();  // a second close, and the destructor, do nothing more
  }
  EXPECT_EQ(curjob, mJob);
  EXPECT_EQ(jobGetFirstJob(), mJob) << "the child never joins the open-job list";
}

TEST_F(JobOpenerTest, PlacedFilesThatCannotBeOpenedOrRead) {
  TivaneLib::AddSeparation(mJob, "Cyan", -360.0F, 100, 0, 0, 0);
  TestJobFile::WriteBytes(Path("garbage.job"), {'Q', 'o', 'r', 'W', 0x20, 0xA0, 2, 0});
  const struct {
    const char* what;
    int index;
  } cases[] = {{"missing file", Place(Path("missing.job"))},
               {"unreadable file", Place(Path("garbage.job"))},
               {"no such placed file", 77},
               {"negative index", -1}};
  for (const auto& c : cases) {
    jobsetcur(mJob);
    JobOpener opener(mJob, c.index);
    EXPECT_FALSE(opener.IsOk()) << c.what;
    EXPECT_EQ(opener.GetJob(), nullptr) << c.what;
    EXPECT_EQ(curjob, mJob) << c.what;
    EXPECT_EQ(opener.ParentSeparationToSeparation(0), -1) << c.what;
  }
}

}  // namespace
