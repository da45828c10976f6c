// Replays the repetition-creators fuzz target over damaged variants of
// bodies the writers made and over its seed corpus: every variant must come
// back without a crash, a hang or a leak.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <kernel/creator/repetition_creators.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <sysio/sysio.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

// Feeds the repetition-creators target with one body built here and with stored seeds, each also
// cut short and with bits flipped. FillInput writes a real fill through its own WriteToFile, so
// the variants start from a body that matches the current writer. The seeds must also return 0
// unchanged before they are damaged.
extern "C" int repetition_creators_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

// A fill with a file and two pictures, behind the target's leading byte
// (fill, version 20).
std::vector<uint8_t> FillInput() {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  const auto folder = TestJobFile::TempFolder();
  crefil fill(job);
  fill.values.vSize = 3000;
  fill.values.hSize = 2000;
  QorSys::filref file;
  // No file is created at this path. Only the reference goes into the body.
  file.SetPath((folder / "art" / "label.job").string());
  fill.SetFile(file);
  auto* pictures = new FillPics;
  // The two pictures differ in their flags and numbers, so the body holds more than one repeated
  // entry.
  pictures->addPicture(0xFFFF, 90, true, false, {1, 2, 3, 4}, {5, 6, 7, 8}, 3, {}, 4);
  pictures->addPicture(0xFFFF, 0, false, true, {9, 10, 11, 12}, {13, 14, 15, 16}, 1, {}, 2);
  fill.SetPictures(pictures);
  const auto path = folder / "body.bin";
  {
    QorSys::fil out;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&out, &record, QorSys::FileSpec(path), 0), 0);
    // WriteToFile does not produce this byte. It has to come first, because the target reads it to
    // choose what kind of body follows and in which version.
    QorSys::FilWrite8(&out, 3 << 2);
    creiotyp context;
    fill.WriteToFile(&out, context);
    // The file must be closed before ReadBytes opens it below, or buffered bytes could be absent
    // from the input.
    EXPECT_EQ(out.Close(), 0);
  }
  jobClose(job);
  auto bytes = TestJobFile::ReadBytes(path);
  std::filesystem::remove_all(folder);
  return bytes;
}

TEST(RepetitionCreatorsFuzzReplay, TruncatedVariants) {
  const std::vector<uint8_t> input = FillInput();
  // A body that came out nearly empty would leave few places to cut, and the test would pass
  // without exercising the reader.
  ASSERT_GT(input.size(), 100u);
  TestSupport::ReplayTruncations(&repetition_creators_fuzzer_TestOneInput, input);
}

TEST(RepetitionCreatorsFuzzReplay, BitFlippedVariants) {
  TestSupport::ReplayBitFlips(&repetition_creators_fuzzer_TestOneInput, FillInput());
}

TEST(RepetitionCreatorsFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path corpus = std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                                       "repetition_creators_fuzzer_seed_corpus";
  int seeds = 0;
  // The directory order is not fixed, so a failure names the seed's path instead of its position.
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    EXPECT_EQ(repetition_creators_fuzzer_TestOneInput(seed.data(), seed.size()), 0) << entry.path();
    TestSupport::ReplayTruncations(&repetition_creators_fuzzer_TestOneInput, seed);
    TestSupport::ReplayBitFlips(&repetition_creators_fuzzer_TestOneInput, seed);
    ++seeds;
  }
  // Without this lower limit an empty corpus folder would skip the loop and the test would still
  // pass.
  EXPECT_GE(seeds, 6);
}

}  // namespace
