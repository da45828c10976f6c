// Replays the fuzz target over truncated and bit-flipped variants of a valid
// input: every variant must come back without a crash or a hang.
#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int sysio_refrel_fuzzer_TestOneInput(const uint8_t* data, size_t size);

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
  TestSupport::ReplayTruncations(&sysio_refrel_fuzzer_TestOneInput, ValidInput());
}

TEST(FuzzReplay, BitFlippedVariants) {
  TestSupport::ReplayBitFlips(&sysio_refrel_fuzzer_TestOneInput, ValidInput());
}

}  // namespace
