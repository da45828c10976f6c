// Replays each extractor's fuzz target over truncated and bit-flipped
// variants of the fixtures of its format: every variant must come back
// without a crash, a hang or a leak.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// Runs damaged copies of sample files through the fuzz entry point for their format. A table pairs
// each fixture name with one of the C entry points declared here, and a parameterized suite runs
// two tests per row: one replays shortened input, the other flipped bits. Both load the whole file
// from the test data directory and stop if it is empty, so a row cannot pass without having had
// any input.
extern "C" int fileinfo_job_fuzzer_TestOneInput(const uint8_t* data, size_t size);
extern "C" int fileinfo_tiff_fuzzer_TestOneInput(const uint8_t* data, size_t size);
extern "C" int fileinfo_jpeg_fuzzer_TestOneInput(const uint8_t* data, size_t size);
extern "C" int fileinfo_psd_fuzzer_TestOneInput(const uint8_t* data, size_t size);
extern "C" int fileinfo_eps_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

// A fixture and the fuzz target of its format.
struct ExtractorFixture {
  const char* name;
  // The row alone decides which target parses the file; nothing here looks at the extension, so a
  // new fixture must be paired with the right entry by hand.
  TestSupport::FuzzEntry entry;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would be shown as raw bytes, pointer values included.
void PrintTo(const ExtractorFixture& fixture, std::ostream* os) { *os << fixture.name; }

const ExtractorFixture kExtractorFixtures[] = {
    {"hand_v20.job", &fileinfo_job_fuzzer_TestOneInput},
    {"hand_v12.job", &fileinfo_job_fuzzer_TestOneInput},
    {"hand_v9.job", &fileinfo_job_fuzzer_TestOneInput},
    {"tiffsep.tif", &fileinfo_tiff_fuzzer_TestOneInput},
    {"gray_alpha.tif", &fileinfo_tiff_fuzzer_TestOneInput},
    {"multi_ink.tif", &fileinfo_tiff_fuzzer_TestOneInput},
    {"spot_inkname.tif", &fileinfo_tiff_fuzzer_TestOneInput},
    {"many_samples.tif", &fileinfo_tiff_fuzzer_TestOneInput},
    {"jpegcmyk.jpg", &fileinfo_jpeg_fuzzer_TestOneInput},
    {"gray150.jpg", &fileinfo_jpeg_fuzzer_TestOneInput},
    {"rgb_cm.jpg", &fileinfo_jpeg_fuzzer_TestOneInput},
    {"psdcmyk.psd", &fileinfo_psd_fuzzer_TestOneInput},
    {"dos_tiff.eps", &fileinfo_eps_fuzzer_TestOneInput},
    {"dos_wmf.eps", &fileinfo_eps_fuzzer_TestOneInput},
    {"epsi.eps", &fileinfo_eps_fuzzer_TestOneInput},
};

std::vector<uint8_t> ReadExtractorFixture(const std::string& name) {
  return TestSupport::ReadFileBytes(std::filesystem::path(TestSupport::TestDataDir()) / name);
}

class ExtractorFuzzReplay : public testing::TestWithParam<ExtractorFixture> {};

TEST_P(ExtractorFuzzReplay, TruncatedVariants) {
  const std::vector<uint8_t> input = ReadExtractorFixture(GetParam().name);
  ASSERT_FALSE(input.empty());
  TestSupport::ReplayTruncations(GetParam().entry, input);
}

TEST_P(ExtractorFuzzReplay, BitFlippedVariants) {
  const std::vector<uint8_t> input = ReadExtractorFixture(GetParam().name);
  ASSERT_FALSE(input.empty());
  TestSupport::ReplayBitFlips(GetParam().entry, input);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExtractorFuzzReplay, testing::ValuesIn(kExtractorFixtures),
                         [](const testing::TestParamInfo<ExtractorFixture>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so a file name with a dot, such as hand_v20.job,
                           // cannot be used as it stands.
                           return TestSupport::FileTestName(info.param.name);
                         });

}  // namespace
