// Replays the parameter-block fuzz target over the seed corpus and over
// truncated and bit-flipped variants of a block the writer made.

#include "tests/kernel/parameters/parameter_test_util.h"
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <kernel/parameters/parameter_updates.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

// Has the signature of libFuzzer's callback under a name of its own, so the tests can call it
// directly with any bytes. It returns 0 for each input it has handled.
extern "C" int parameters_block_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace TestParameters;

// Mode byte (UTF-8 block, merging read) and the content of a written block
// with every kind of token.
std::vector<uint8_t> ValidInput(uint8_t mode) {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  const int text = parkey(job, 0, "Customer", "", 0);
  SetParameterStringValue(job, text, "ACME");
  const int number = parkey(job, 0, "Number", "", 0);
  SetParameterDoubleValue(job, number, 2.7, false);
  parpoi(job, number)->groupId = getIndexedSeparationParID(1);
  // In order: a distance with its four operand bytes, the text "x", the single-byte code 220, a
  // reference to the "Customer" parameter and the end code. Only the lowest byte of that id is
  // filled in, so the id must stay below 256.
  std::vector<unsigned char> stream{kTokenDistance,
                                    0,
                                    0,
                                    1,
                                    0,
                                    kTokenText,
                                    'x',
                                    0,
                                    220,
                                    0x00,
                                    0x00,
                                    0x00,
                                    static_cast<unsigned char>(text),
                                    kTokenEnd};
  const int mixed = parkey(job, 0, "Mixed \xC3\xA9", "", 0);
  parpoi(job, mixed)->SetTokens(stream.data(), stream.size());
  SetParameterStringValue(job, 5, "Flexo");
  // The blocks are collected while the job is still open; the input is then built from them alone.
  const ByteVector blocks = ParameterBlocks(job);
  jobClose(job);
  std::vector<uint8_t> input{mode};
  // The lowest bit of the mode picks the block: mode 0 takes 17, and mode 19 (1 | 2 | 16) takes
  // 36. The mode byte goes first and the content follows without its block frame.
  const ByteVector content = BlockContent(blocks, (mode & 1) ? 36 : 17);
  input.insert(input.end(), content.begin(), content.end());
  return input;
}

TEST(ParametersBlockFuzzReplay, SeedCorpus) {
  const std::filesystem::path corpus = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                       "parameters_block_fuzzer_seed_corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const ByteVector bytes = ReadAll(entry.path());
    EXPECT_EQ(parameters_block_fuzzer_TestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
    ++files;
  }
  // Without a minimum, an emptied corpus directory would pass without replaying anything.
  EXPECT_GE(files, 4);
}

TEST(ParametersBlockFuzzReplay, TruncatedVariants) {
  for (const uint8_t mode : {0, 1 | 2 | 16}) {
    const std::vector<uint8_t> input = ValidInput(mode);
    // Guards the premise of the test: a writer that produced next to nothing would leave hardly
    // any truncations to replay.
    ASSERT_GT(input.size(), 40u);
    TestSupport::ReplayTruncations(&parameters_block_fuzzer_TestOneInput, input);
  }
}

TEST(ParametersBlockFuzzReplay, BitFlippedVariants) {
  TestSupport::ReplayBitFlips(&parameters_block_fuzzer_TestOneInput, ValidInput(0));
}

}  // namespace
