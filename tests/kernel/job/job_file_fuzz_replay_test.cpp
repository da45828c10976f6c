// Replays the job-file fuzz target over truncated and bit-flipped variants of
// a job file the writer made: every variant must come back without a crash,
// a hang or a leak.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int job_file_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ValidJobFile() {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  borset(job, 20000, 30000);
  setbox(job, 2, {4990000, 4985000, 5010000, 5015000}, true, true, true);
  job->guides[0] = {1, 5000100, 0};
  job->guides[1] = {0, 4995000, 0};
  job->GetBrisardSettings()->settings = "CMYK+OG";
  SaveTivaneFileOptions options;
  options.applicationName = "Tivane Host";
  const auto path = TestJobFile::TempFolder() / "valid.job";
  EXPECT_EQ(TestJobFile::WriteJob(job, path, options, 0, 1, 0), 0);
  jobClose(job);
  auto bytes = TestJobFile::ReadBytes(path);
  std::filesystem::remove_all(path.parent_path());
  return bytes;
}

// A small job with artwork whose objects all carry named properties, so
// that block 41 names each of them by its file number, written in `target`
// (0: the current version).
std::vector<uint8_t> SmallJobWithObjects(int target) {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  borset(job, 20000, 30000);
  const int v = bortop(job);
  const int h = borlef(job);
  int serial = 0;
  const auto named = [&serial](QorDB::Object* object) {
    object->namedProperties().set("id", QorDB::NamedValue(int32_t{++serial}));
    return object;
  };
  QorDB::Layer* layer = laynew(job, "Artwork", 0, nullptr);
  named(layer);
  QorDB::objins(layer, named(QorDB::rec2pat(v + 10, h + 10, v + 500, h + 700)));
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::objins(group, named(QorDB::rec2pat(v + 1000, h + 10, v + 1200, h + 300)));
  QorDB::objins(group, named(QorDB::rec2pat(v + 1300, h + 10, v + 1400, h + 300)));
  QorDB::objins(layer, named(group));
  QorDB::Sequence* compound = QorDB::comnew();
  compound->setPaint(1);
  QorDB::objins(compound, named(QorDB::rec2pat(v + 2000, h + 10, v + 2100, h + 300)));
  QorDB::objins(compound, named(QorDB::rec2pat(v + 2200, h + 10, v + 2300, h + 300)));
  compound->propagatePaint();
  QorDB::objins(layer, named(compound));
  QorDB::objins(layer, named(QorDB::rec2pat(v + 3000, h + 10, v + 3100, h + 100)));
  SaveTivaneFileOptions options;
  options.applicationName = "Tivane Host";
  const auto path = TestJobFile::TempFolder() / "objects.job";
  EXPECT_EQ(TestJobFile::WriteJob(job, path, options, target != 0 ? 1 : 0, 0, target), 0);
  jobClose(job);
  auto bytes = TestJobFile::ReadBytes(path);
  std::filesystem::remove_all(path.parent_path());
  return bytes;
}

// Every single-bit flip of every byte of a job with artwork, in the current
// version and in version 17 (one test each), each opened into a new job and
// then inserted into it, unsampled also under the sanitizers: objects the
// reader frees (out of the square, not a layer at the root) must never be
// reached again through the file numbers of later blocks.
class EveryBitOfJobsWithObjects : public ::testing::TestWithParam<int> {};

TEST_P(EveryBitOfJobsWithObjects, OpenAndInsertEachVariant) {
  const int target = GetParam();
  const auto folder = TestJobFile::TempFolder();
  const auto path = folder / "variant.job";
  ReadOptions options;
  options.readBoxes = 1;
  options.readPreferences = 1;
  options.keepLayers = 1;
  ReadOptions inserting = options;
  inserting.insertMode = 1;
  const std::vector<uint8_t> input = SmallJobWithObjects(target);
  ASSERT_GT(input.size(), 100u);
  for (size_t at = 0; at < input.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> variant = input;
      variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << bit));
      TestJobFile::WriteBytes(path, variant);
      jobstr* job = jobnew(false);
      ASSERT_NE(job, nullptr);
      TestJobFile::ReadInto(job, path, options);
      TestJobFile::ReadInto(job, path, inserting);
      jobClose(job);
    }
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(JobFileFuzzReplay, EveryBitOfJobsWithObjects, ::testing::Values(0, 17),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Current")
                                                  : "Version" + std::to_string(info.param);
                         });

TEST(JobFileFuzzReplay, TruncatedVariants) {
  const std::vector<uint8_t> input = ValidJobFile();
  ASSERT_GT(input.size(), 36u);
  TestSupport::ReplayTruncations(&job_file_fuzzer_TestOneInput, input);
}

TEST(JobFileFuzzReplay, BitFlippedVariants) {
  TestSupport::ReplayBitFlips(&job_file_fuzzer_TestOneInput, ValidJobFile());
}

// The seeds of the fuzz target, hand-made damaged files among them.
TEST(JobFileFuzzReplay, SeedCorpusVariants) {
  // The data folder is tests/kernel/job/data; the corpus is in fuzz/.
  const std::filesystem::path root = std::filesystem::path(TestSupport::TestDataDir())
                                         .parent_path()
                                         .parent_path()
                                         .parent_path()
                                         .parent_path();
  const std::filesystem::path corpus = root / "fuzz" / "job_file_fuzzer_seed_corpus";
  // Seeds up to 8 KiB are replayed with their variants; a larger one (the
  // difference job of a comparison with its texts) as it is.
  const int seeds =
      TestSupport::ReplaySeedCorpus(&job_file_fuzzer_TestOneInput, corpus, size_t{8192});
  EXPECT_GE(seeds, 3);
}

}  // namespace
