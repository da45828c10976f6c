// Replays the fuzz target of notes files and notes blocks over its seeds and
// their truncated and bit-flipped variants: every variant must come back
// without a crash, a hang or a leak.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

extern "C" int notes_archive_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(NotesFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "notes_archive_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> input = TestJobFile::ReadBytes(entry.path());
    TestSupport::ReplayTruncations(&notes_archive_fuzzer_TestOneInput, input);
    TestSupport::ReplayBitFlips(&notes_archive_fuzzer_TestOneInput, input);
    ++seeds;
  }
  EXPECT_GE(seeds, 14);
}

}  // namespace
