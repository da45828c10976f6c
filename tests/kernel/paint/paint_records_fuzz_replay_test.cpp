// Replays the paint-records fuzz target over truncated and bit-flipped
// variants of records the writers made, and over its seed corpus: every
// variant must come back without a crash, a hang or a leak.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/separation_edit.h>

#include "kernel/paint/paint_records_p.h"

#include <objectdb/objectdb.h>
#include <sysio/sysio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

extern "C" int paint_records_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

// Paint records of every kind in one write pass.
void WritePaints(jobstr* job, QorSys::fil* file, uint16_t gradation, uint16_t pattern,
                 uint16_t mask) {
  uint8_t values[64];
  std::fill(values, values + 64, 255);
  values[0] = 40;
  values[2] = 100;
  uint16_t fraction[64];
  std::fill(fraction, fraction + 64, 0xFF00);
  fraction[1] = 12928;
  uint8_t end[64];
  std::fill(end, end + 64, 0);
  end[3] = 60;
  const int m[6] = {10, 20, 10, 90, 70, 20};
  const uint16_t paints[7] = {
      painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0, false),
      painewflat16(job, kPaintKnockout, fraction, 12800, Multiply, mask, 0, false),
      painewlincir(job, kPaintCircular, 0, values, end, 1, 2, 3, 4, 0, 0, 1, kOpaque, Normal,
                   kNoSoftMask, 0),
      painewdeg(job, 0, gradation, m, 12800, Screen, kNoSoftMask, 0),
      painewpat(job, 0, pattern, m, 2, kOpaque, Normal, mask, 0),
      painewepsfpar(job, 0, 0xFFFF, 0, values, m, 1, 100, Normal, kNoSoftMask, 0, 4),
      painewmap(job, 0, 0xFFFF, m, kOpaque, Darken, kNoSoftMask, 0),
  };
  paiwriini(job, file, 0, 0, 20);
  for (const uint16_t paint : paints) paintWrite(job, file, paint, nullptr);
  paiwriexi();
}

// Two gradations on one shape and a pattern and a mask on one group, written
// for version 20 behind the target's two leading bytes; with `paints`,
// paint records of every kind in their place.
std::vector<uint8_t> ValidInput(bool paints = false) {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) {
    TivaneLib::AddSeparation(job, name, -360.0F, 0, 0, 0, 100);
  }
  QorDB::Path* shape = QorDB::rec2pat(0, 0, 300, 200);
  const int pos[3] = {0, -40, -100};
  const int mid[3] = {-20, -25, 0};
  const uint16_t col[3] = {0, 1, 0};
  const deghiltyp highlight{7, -9};
  GradationList& list = *GetGradationList(job);
  const int a = list.insert(shape, 3, pos, mid, col, 0, &highlight, 1);
  const uint16_t other[3] = {1, 1, 0};
  const int b = list.insert(shape, 3, pos, mid, other, 0, nullptr, 0);
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::objins(group, QorDB::rec2pat(0, 0, 40, 30));
  const uint16_t pattern = patnew(job, group, 40, 0, 0, 30, 0);
  const uint16_t mask = masknew(job, group, 6);

  const auto folder = TestJobFile::TempFolder();
  const auto path = folder / "records.bin";
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    QorSys::FilWrite8(&file, 5);                               // version 20
    QorSys::FilWrite8(&file, paints ? 7 << 4 : 2 | (2 << 2));  // records of each kind
    if (paints) {
      WritePaints(job, &file, static_cast<uint16_t>(a), pattern, mask);
    } else {
      degwriini();
      degwri(&file, list.GetGradation(a), job, 0, 20);
      degwri(&file, list.GetGradation(b), job, 0, 20);
      degwriexi();
      patwriini(0, 20);
      patwri(job, &file, pattern, 0, 20);
      patwri(job, &file, mask, 0, 20);
      patwriexi();
    }
    EXPECT_EQ(file.Close(), 0);
  }
  jobClose(job);
  auto bytes = TestJobFile::ReadBytes(path);
  std::filesystem::remove_all(folder);
  return bytes;
}

TEST(PaintRecordsFuzzReplay, TruncatedVariants) {
  const std::vector<uint8_t> input = ValidInput();
  ASSERT_GT(input.size(), 40u);
  TestSupport::ReplayTruncations(&paint_records_fuzzer_TestOneInput, input);
}

TEST(PaintRecordsFuzzReplay, BitFlippedVariants) {
  TestSupport::ReplayBitFlips(&paint_records_fuzzer_TestOneInput, ValidInput());
}

// The paint records are read into a fresh job per variant: a bounded sample
// of cut lengths and damaged bytes, spread evenly over the input, keeps the
// sanitizer build quick.
constexpr std::size_t kPaintSamples = 160;

TEST(PaintRecordsFuzzReplay, TruncatedPaintRecords) {
  const std::vector<uint8_t> input = ValidInput(true);
  ASSERT_GT(input.size(), 100u);
  for (std::size_t i = 0; i <= kPaintSamples; ++i) {
    const std::size_t length = input.size() * i / kPaintSamples;
    EXPECT_EQ(paint_records_fuzzer_TestOneInput(input.data(), length), 0) << "length " << length;
  }
}

TEST(PaintRecordsFuzzReplay, BitFlippedPaintRecords) {
  const std::vector<uint8_t> input = ValidInput(true);
  for (std::size_t i = 0; i < kPaintSamples; ++i) {
    // Every byte of the two leading ones and the record heads, then spread.
    const std::size_t at = i < 16 ? i : 16 + (input.size() - 16) * (i - 16) / kPaintSamples;
    std::vector<uint8_t> variant = input;
    variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << (i % 8)));
    EXPECT_EQ(paint_records_fuzzer_TestOneInput(variant.data(), variant.size()), 0)
        << "byte " << at;
  }
}

TEST(PaintRecordsFuzzReplay, SeedCorpusVariants) {
  const std::filesystem::path root = std::filesystem::path(TestSupport::TestDataDir())
                                         .parent_path()
                                         .parent_path()
                                         .parent_path()
                                         .parent_path();
  const std::filesystem::path corpus = root / "fuzz" / "paint_records_fuzzer_seed_corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    EXPECT_EQ(paint_records_fuzzer_TestOneInput(seed.data(), seed.size()), 0) << entry.path();
    TestSupport::ReplayTruncations(&paint_records_fuzzer_TestOneInput, seed);
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

}  // namespace
