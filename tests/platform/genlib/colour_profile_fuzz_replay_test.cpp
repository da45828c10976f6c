// Replays the colour-profile fuzz target over truncated and bit-flipped
// variants of valid profiles: a matrix profile (sRGB), a device link and a
// CMYK profile with tables.

#include "tests/platform/genlib/test_profiles.h"
#include "tests/support/fuzz_replay.h"

#include <genlib/colour_link.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int colour_profile_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace QorGen {
namespace {

using GenlibTest::MakeCurveLinkBytes;

class ColourProfileFuzzReplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sCmykBytes = new std::vector<uint8_t>(GenlibTest::MakeCmykProfileBytes());
  }
  static void TearDownTestSuite() { delete sCmykBytes; }
  static std::vector<uint8_t>* sCmykBytes;
};

std::vector<uint8_t>* ColourProfileFuzzReplay::sCmykBytes = nullptr;

// The number of tags in the directory after the 128-byte header.
uint32_t TagCount(const std::vector<uint8_t>& bytes) {
  return (uint32_t{bytes[128]} << 24) | (uint32_t{bytes[129]} << 16) | (uint32_t{bytes[130]} << 8) |
         bytes[131];
}

// The bits flipped at one byte: all eight, or under the sanitizers' sampled
// replay the low one, the high one and one that moves with the byte.
std::vector<int> FlippedBits(size_t at) {
  if (!TestSupport::kSampledReplay) return {0, 1, 2, 3, 4, 5, 6, 7};
  return {0, 7, static_cast<int>(1 + at % 6)};
}

// Flips bits of the header and the tag directory, which steer the reading,
// and of every `stride`th byte of the tag data.
void ReplayDirectoryFlips(const std::vector<uint8_t>& bytes, size_t stride) {
  const size_t directoryEnd = 132 + 12 * size_t{TagCount(bytes)};
  if (TestSupport::kSampledReplay) stride *= 4;
  for (size_t at = 0; at < bytes.size(); at += (at < directoryEnd ? 1 : stride)) {
    for (int bit : FlippedBits(at)) {
      std::vector<uint8_t> variant = bytes;
      variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << bit));
      EXPECT_EQ(colour_profile_fuzzer_TestOneInput(variant.data(), variant.size()), 0)
          << at << " " << bit;
    }
  }
}

TEST_F(ColourProfileFuzzReplay, DamagedMatrixProfilesAreRefusedOrUsedSafely) {
  // Every use of a matrix profile computes an 8-bit table, so the tag data
  // (curves and colorants) is damaged in every third byte only.
  const std::vector<uint8_t> srgb = ColourProfile::SRGB()->ToICC();
  ASSERT_GT(srgb.size(), 132u);
  ASSERT_EQ(TagCount(srgb), 11u);
  TestSupport::ReplayTruncations(&colour_profile_fuzzer_TestOneInput, srgb);
  ReplayDirectoryFlips(srgb, 3);
}

TEST_F(ColourProfileFuzzReplay, DamagedDeviceLinksAreRefusedOrUsedSafely) {
  const std::vector<uint8_t> link = MakeCurveLinkBytes();
  ASSERT_NE(ColourProfile::FromICC(link.data(), link.size()), nullptr);
  TestSupport::ReplayTruncations(&colour_profile_fuzzer_TestOneInput, link);
  TestSupport::ReplayBitFlips(&colour_profile_fuzzer_TestOneInput, link);
}

TEST_F(ColourProfileFuzzReplay, DamagedTableProfileHeadersAreRefusedOrUsedSafely) {
  // Each use of the table profile computes large transforms, so only the
  // bytes that steer the reading are damaged: the header's size, version,
  // class and spaces, and the tag directory (count, signatures, offsets,
  // sizes).
  const std::vector<uint8_t>& bytes = *sCmykBytes;
  const uint32_t tags = TagCount(bytes);
  ASSERT_EQ(tags, 3u);
  std::vector<size_t> places;
  for (size_t at : {0, 3, 8, 12, 16, 19, 20, 23}) places.push_back(at);
  for (size_t at = 128; at < 132 + 12 * tags; ++at) places.push_back(at);
  for (size_t at : places) {
    for (int bit : FlippedBits(at)) {
      std::vector<uint8_t> variant = bytes;
      variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << bit));
      EXPECT_EQ(colour_profile_fuzzer_TestOneInput(variant.data(), variant.size()), 0)
          << at << " " << bit;
    }
  }
  for (size_t length = 0; length < bytes.size(); length += 509) {
    EXPECT_EQ(colour_profile_fuzzer_TestOneInput(bytes.data(), length), 0) << length;
  }
}

}  // namespace
}  // namespace QorGen
