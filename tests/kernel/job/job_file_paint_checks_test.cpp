// The paint checks around the job file: invisible objects are hidden only
// while the writer works and are written with everything else.

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

using namespace TestJobFile;

namespace {

using JobFilePaintChecksTest = JobFixture;

// Scans the job's whole list for paths, with kPropDeleted given as the mask after the wanted kind,
// so the saved job and the one read back are counted alike.
int CountPaths(jobstr* job) {
  int count = 0;
  QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropPath, QorDB::kPropDeleted, 0);
  while (scan.next()) ++count;
  return count;
}

TEST_F(JobFilePaintChecksTest, InvisibleObjectsAreShownAgainAndWritten) {
  QorDB::Layer* layer = laynew(mJob, "Artwork", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  QorDB::Path* unpainted = QorDB::rec2pat(0, 0, 100, 100);
  unpainted->setPaint(2);
  QorDB::objins(layer, unpainted);
  QorDB::Path* painted = QorDB::rec2pat(200, 200, 300, 300);
  painted->setPaint(1);
  QorDB::objins(layer, painted);

  const auto path = Path("invisible.job");
  ASSERT_EQ(WriteJob(mJob, path, SaveTivaneFileOptions()), 0);
  // Checked on the object itself after the save: a deleted flag left behind by the writer would
  // drop the path from the open job, not just from the file.
  EXPECT_FALSE(unpainted->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_EQ(CountPaths(mJob), 2);

  jobstr* read = jobnew(false);
  ASSERT_NE(read, nullptr);
  ReadOptions options;
  options.keepLayers = 1;
  ASSERT_EQ(ReadInto(read, path, options), 0);
  // Both paths have to be in the file, so hiding the first one must not keep it from being
  // written.
  EXPECT_EQ(CountPaths(read), 2);
}

}  // namespace
