// A default ReadOptions is the editor's open and a default
// SaveTivaneFileOptions the editor's save: a program that opens a job with
// `ReadOptions{}` gets what the host's open gives (objects, tree, plates),
// and saving it with `SaveTivaneFileOptions{}` loses nothing, hidden layers
// included. Checked on the sample job the project ships (its strokes with
// their creators) and on the host's demo job (a hidden and a locked layer).
#include "tests/tools/host_jobs_fixture.h"
#include "tests/tools/host_process.h"
#include "tools/host_jobs.h"
#include "tools/host_tree.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <objectdb/objectdb.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// What an open gives, in the words the host prints: the tree of layers and
// objects, the summary counts and the plates (the separations in output
// order with their usage).
std::string Describe(jobstr* job, const std::filesystem::path& file) {
  ::testing::internal::CaptureStdout();
  TivaneHost::PrintJobTree(job);
  std::string text = ::testing::internal::GetCapturedStdout();
  const TivaneHost::JobSummary summary = TivaneHost::SummarizeJob(job, file);
  text += "layers " + std::to_string(summary.layers) + ", objects " +
          std::to_string(summary.objects) + ", paints " + std::to_string(summary.paints) +
          ", separations " + std::to_string(summary.separations) + ", used " +
          std::to_string(summary.usedSeparations) + "\nplates:";
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    const int slot = sepsoruse(job, p, true);
    if (slot < 0) continue;
    text += " " + sepnamcmykpoiUTF8(job, slot) + "/" + std::to_string(job->separations->records[slot].usage);
  }
  return text;
}

class HostDefaultOpenTest : public HostJobsTest {
 protected:
  // A new job with its window, the file opened into it by the host or by a
  // default ReadOptions.
  jobstr* Open(const std::filesystem::path& path, bool asHost) {
    jobstr* job = jobnew(false);
    EXPECT_NE(job, nullptr);
    if (!job) return nullptr;
    jobnewwin(job);
    const int result = asHost ? TivaneHost::OpenJobFile(job, path)
                              : filstr::OpenFile(job, QorSys::FileSpec(path), ReadOptions{}, nullptr);
    EXPECT_EQ(result, 0) << path;
    return job;
  }

  // The host's demo job: process inks, a 100 by 75 mm border and the demo
  // artwork with its hidden and locked layers.
  std::filesystem::path DemoJob() {
    jobstr* job = jobnew(false);
    jobnewwin(job);
    SeparationsController::Instance().AddCMYKSeparations(job);
    borset(job, 1000 * QorDB::getppi() / 254, 750 * QorDB::getppi() / 254);
    TivaneHost::AddDemoArtwork(job);
    const auto path = mFolder / "demo.job";
    EXPECT_EQ(TivaneHost::SaveJobFile(job, path, 0), 0);
    jobClose(job);
    return path;
  }

  void ExpectDefaultsAreTheEditors(const std::filesystem::path& path) {
    jobstr* host = Open(path, true);
    const std::string expected = Describe(host, path);
    jobClose(host);
    ASSERT_NE(expected.find("layer"), std::string::npos) << expected;

    jobstr* job = Open(path, false);
    EXPECT_EQ(Describe(job, path), expected);
    // Saved with the default options and opened by the host, it is the same
    // job again: nothing was left out, hidden layers included.
    const auto saved = mFolder / "saved.job";
    ASSERT_EQ(dosaveas(job, 1, QorSys::FileSpec(saved), nullptr, SaveTivaneFileOptions{}, nullptr),
              0);
    jobClose(job);
    jobstr* reopened = Open(saved, true);
    EXPECT_EQ(Describe(reopened, saved), expected);
    jobClose(reopened);
  }
};

TEST_F(HostDefaultOpenTest, SampleJobOpensAndSavesWholeWithTheDefaults) {
  ExpectDefaultsAreTheEditors(std::filesystem::path(TIVANE_SOURCE_DIR) / "tools/samples/sample.job");
}

// The sample job with every path stroked by the host: strokes and the
// creators that tie them to their paths.
TEST_F(HostDefaultOpenTest, StrokedSampleJobOpensAndSavesWholeWithTheDefaults) {
  const auto stroked = mFolder / "stroked.job";
  const HostProcess::RunResult run = HostProcess::RunHost(
      {"stroke", (std::filesystem::path(TIVANE_SOURCE_DIR) / "tools/samples/sample.job").string(),
       stroked.string(), "--width", "500"},
      mFolder, mFolder, mFolder / "host.log", {});
  ASSERT_EQ(run.harnessError, "");
  ASSERT_EQ(run.status, 0) << HostProcess::Told(run);
  ExpectDefaultsAreTheEditors(stroked);
}

TEST_F(HostDefaultOpenTest, DemoJobOpensAndSavesWholeWithTheDefaults) {
  const auto path = DemoJob();
  jobstr* job = Open(path, false);
  ASSERT_NE(TivaneLib::FindLayer(job, "Hidden notes"), nullptr);
  EXPECT_TRUE(TivaneLib::FindLayer(job, "Hidden notes")->hasProperties(QorDB::kPropHidden, true));
  ASSERT_NE(TivaneLib::FindLayer(job, "Fixed"), nullptr);
  EXPECT_TRUE(TivaneLib::FindLayer(job, "Fixed")->hasProperties(QorDB::kPropLocked, true));
  jobClose(job);
  ExpectDefaultsAreTheEditors(path);
}

}  // namespace
