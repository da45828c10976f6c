// Replays the fuzz target over truncated and bit-flipped variants of a valid
// input: every variant must come back without a crash or a hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ValidInput() {
  std::vector<uint8_t> bytes = {0x00, 0x01, 0x00, 0x01};  // record version 1, relative preferred
  for (const std::string text : {"pics/x.tif", "/jobs/A/pics/x.tif"}) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  bytes.insert(bytes.end(), {0x00, 0x01, 0x00, 0x00, 0x00, '/', 'y', 0x00});  // plain record
  const std::string lines = "line one\r\nline two\nthree\r";
  bytes.insert(bytes.end(), lines.begin(), lines.end());
  return bytes;
}

TEST(FuzzReplay, TruncatedVariants) {
  const std::vector<uint8_t> input = ValidInput();
  for (size_t length = 0; length <= input.size(); ++length) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), length), 0) << "length " << length;
  }
}

TEST(FuzzReplay, BitFlippedVariants) {
  const std::vector<uint8_t> input = ValidInput();
  for (size_t at = 0; at < input.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> variant = input;
      variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << bit));
      EXPECT_EQ(LLVMFuzzerTestOneInput(variant.data(), variant.size()), 0)
          << "byte " << at << " bit " << bit;
    }
  }
}

}  // namespace
