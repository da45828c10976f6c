// Replays the grid layout and picture list fuzz targets over their seed
// corpora and damaged variants of a valid input: every variant must come
// back without a crash, a hang or a leak, and leave no job behind.
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <kernel/job/jobstr.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

extern "C" int grid_layout_fuzzer_TestOneInput(const uint8_t* data, size_t size);
extern "C" int picture_list_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

struct LayoutFuzzer {
  const char* name;
  TestSupport::FuzzEntry entry;
  const char* valid;  // the seed whose damaged variants are replayed
};

class LayoutListsFuzzReplay : public ::testing::TestWithParam<LayoutFuzzer> {};

TEST_P(LayoutListsFuzzReplay, SeedsAndDamagedVariantsComeBack) {
  const LayoutFuzzer& fuzzer = GetParam();
  const std::filesystem::path seeds = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                      (std::string(fuzzer.name) + "_seed_corpus");
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    const std::vector<uint8_t> bytes = TestSupport::ReadFileBytes(entry.path());
    fuzzer.entry(bytes.data(), bytes.size());
    EXPECT_EQ(jobGetFirstJob(), nullptr) << entry.path();
    ++count;
  }
  EXPECT_GE(count, 4);
  const std::vector<uint8_t> valid = TestSupport::ReadFileBytes(seeds / fuzzer.valid);
  ASSERT_FALSE(valid.empty());
  TestSupport::ReplayTruncations(fuzzer.entry, valid);
  TestSupport::ReplayOneBitPerByte(fuzzer.entry, valid);
  EXPECT_EQ(jobGetFirstJob(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Fuzzers, LayoutListsFuzzReplay,
    ::testing::Values(LayoutFuzzer{"grid_layout_fuzzer", grid_layout_fuzzer_TestOneInput, "mixed"},
                      LayoutFuzzer{"picture_list_fuzzer", picture_list_fuzzer_TestOneInput,
                                   "long-lines"}),
    [](const ::testing::TestParamInfo<LayoutFuzzer>& info) {
      return std::string(info.param.name) == "grid_layout_fuzzer" ? "GridLayout" : "PictureList";
    });

}  // namespace
