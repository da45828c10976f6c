// Replays the job-file formats fuzz target over truncated and bit-flipped
// variants of a valid input of each format: every variant must come back
// without a crash, a leak or a hang.
#include <gtest/gtest.h>
#include "tests/support/fuzz_replay.h"

#include <cstdint>
#include <string>
#include <vector>

#include "tests/platform/appcore/job_file_test_util.h"

// Declared by hand, with C linkage and the signature of a libFuzzer entry point, so that the tests
// can call the target as an ordinary function. A definition under this name has to be linked in.
extern "C" int appcore_formats_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

using JobFileTest::ByteBuilder;
using JobFileTest::Bytes;

// The name serves only the failure trace; the bytes are handed to the target.
struct Input {
  std::string name;
  Bytes bytes;  // the reader byte, then the content
};

// The leading byte picks the reader: 0 a path, 1 a path list, 2 named properties, 3 preferences, 4
// fonts, and 5 a path at half resolution.
std::vector<Input> ValidInputs() {
  // clang-format off
  const Bytes path = ByteBuilder()
                         .I32(3).U8(1)
                         .U8(0).I32(50).I32(60)
                         .U8(2).I32(60).I32(70).I32(70).I32(80).I32(80).I32(90)
                         .U8(1).I32(20).I32(30)
                         .Build();
  // Shorter than the path above, so the list input holds two members of different lengths.
  const Bytes line = ByteBuilder().I32(2).U8(0).U8(0).I32(1).I32(2).U8(1).I32(3).I32(4).Build();
  return {
      {"path", ByteBuilder().U8(0).Raw(path).Build()},
      {"path at half resolution", ByteBuilder().U8(5).Raw(path).Build()},
      {"path list", ByteBuilder().U8(1).I32(2).Raw(path).Raw(line).Build()},
      {"named properties",
       ByteBuilder()
           .U8(2)
           .I32(3)
           .I32(2).I32(4)
           .Text("Count").U8(1).I32(-3)
           .Text("Data").U8(4).I32(3).Raw({0x00, 0x01, 0xFF})
           .Text("Name").U8(3).I32(9).Raw("Ink layer")
           .Text("Scale").U8(2).I32(0x3FE00000).I32(0)
           .I32(1).I32(1).Text("Kind").U8(1).I32(2)
           .I32(3).I32(1).Text("Gone").U8(1).I32(0)
           .Build()},
      {"preferences",
       ByteBuilder()
           .U8(3)
           .I32(2509).U16(0xFFFF).I32(19).I32(0).I32(0).U8(1).I32(100).U8(2).I32(-50).U8(0)
           .I32(77).U16(0xFFFF).I32(2).Raw("zz")
           .I32(0)
           .Build()},
      {"fonts", ByteBuilder().U8(4).I32(2).I32(1).Text("Times").I32(3).Text("Courier").Build()},
  };
  // clang-format on
}

TEST(FormatsFuzzReplay, TruncatedVariants) {
  for (const Input& input : ValidInputs()) {
    // Puts the format's name into any failure message, since all inputs share this loop.
    SCOPED_TRACE(input.name);
    TestSupport::ReplayTruncations(&appcore_formats_fuzzer_TestOneInput, input.bytes);
  }
}

// Truncation cuts input short; a flipped bit keeps the length but can alter a count, a type byte
// or a value.
TEST(FormatsFuzzReplay, BitFlippedVariants) {
  for (const Input& input : ValidInputs()) {
    SCOPED_TRACE(input.name);
    TestSupport::ReplayBitFlips(&appcore_formats_fuzzer_TestOneInput, input.bytes);
  }
}

}  // namespace
