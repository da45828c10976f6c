// Replays one extractor's fuzz target over truncated and bit-flipped variants
// of the fixtures of its format: every variant must come back without a
// crash, a hang or a leak. The build names the format (FUZZ_REPLAY_FORMAT).

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

#define FORMAT_JOB 1
#define FORMAT_TIFF 2
#define FORMAT_JPEG 3
#define FORMAT_PSD 4
#define FORMAT_EPS 5

#if FUZZ_REPLAY_FORMAT == FORMAT_JOB
#define FIXTURES "hand_v20.job", "hand_v12.job", "hand_v9.job"
#elif FUZZ_REPLAY_FORMAT == FORMAT_TIFF
#define FIXTURES \
  "tiffsep.tif", "gray_alpha.tif", "multi_ink.tif", "spot_inkname.tif", "many_samples.tif"
#elif FUZZ_REPLAY_FORMAT == FORMAT_JPEG
#define FIXTURES "jpegcmyk.jpg", "gray150.jpg", "rgb_cm.jpg"
#elif FUZZ_REPLAY_FORMAT == FORMAT_PSD
#define FIXTURES "psdcmyk.psd"
#elif FUZZ_REPLAY_FORMAT == FORMAT_EPS
#define FIXTURES "dos_tiff.eps", "dos_wmf.eps", "epsi.eps"
#endif

std::vector<uint8_t> ReadFixture(const std::string& name) {
  return TestSupport::ReadFileBytes(std::filesystem::path(TestSupport::TestDataDir()) / name);
}

class ExtractorFuzzReplay : public testing::TestWithParam<const char*> {};

TEST_P(ExtractorFuzzReplay, TruncatedVariants) {
  const std::vector<uint8_t> input = ReadFixture(GetParam());
  ASSERT_FALSE(input.empty());
  TestSupport::ReplayTruncations(&LLVMFuzzerTestOneInput, input);
}

TEST_P(ExtractorFuzzReplay, BitFlippedVariants) {
  const std::vector<uint8_t> input = ReadFixture(GetParam());
  ASSERT_FALSE(input.empty());
  TestSupport::ReplayBitFlips(&LLVMFuzzerTestOneInput, input);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExtractorFuzzReplay, testing::Values(FIXTURES),
                         TestSupport::FixtureTestName);

}  // namespace
