// Replays the text-database fuzz target over its seed corpus and over
// truncated and bit-flipped variants of a valid file.

#include "tests/kernel/parameters/parameter_test_util.h"
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Runs the database fuzz target as an ordinary test. Its input is one mode byte followed by the
// text of a database; corpus files already have that form and must return 0, while the damaged
// variants start from a text built in memory.
extern "C" int parameter_database_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> DatabaseInput(uint8_t mode) {
  const std::string text =
      "\xEF\xBB\xBFName;City;Zip\n\"Ann;A\";(Oslo;N);0150\n  Bob ;\"Ro\nme\";00100\n";
  // The braces make a vector of one element holding mode; parentheses would make one of mode zero
  // bytes.
  std::vector<uint8_t> input{mode};
  input.insert(input.end(), text.begin(), text.end());
  return input;
}

TEST(ParameterDatabaseFuzzReplay, SeedCorpus) {
  const std::filesystem::path corpus = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                       "parameter_database_fuzzer_seed_corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const auto bytes = TestParameters::ReadAll(entry.path());
    EXPECT_EQ(parameter_database_fuzzer_TestOneInput(bytes.data(), bytes.size()), 0)
        << entry.path();
    ++files;
  }
  // Keeps an empty corpus directory from passing unnoticed.
  EXPECT_GE(files, 4);
}

TEST(ParameterDatabaseFuzzReplay, TruncatedAndBitFlippedVariants) {
  // The text is the same for both modes; only the first byte differs.
  for (const uint8_t mode : {0x1F, 0xE3}) {
    TestSupport::ReplayTruncations(&parameter_database_fuzzer_TestOneInput, DatabaseInput(mode));
  }
  TestSupport::ReplayBitFlips(&parameter_database_fuzzer_TestOneInput, DatabaseInput(0x1F));
}

}  // namespace
