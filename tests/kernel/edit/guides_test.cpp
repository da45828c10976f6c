// The guides of a job and their preference section.

#include <kernel/edit/boxes.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <appcore/preferences.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using BoxesTest::Bytes;
using BoxesTest::JobFixture;
using BoxesTest::TempFile;

// The border of borset (1000, 3000): top 4999500, left 4998500.
constexpr int kGuidesTop = 4999500;
constexpr int kGuidesLeft = 4998500;
// A guide slot that reading must leave alone.
constexpr guityp kUntouched{9, 9999, 9};

// Each test starts from a job whose border matches the two constants above, so an expected
// position can be written as the constant plus a small offset.
class Guides : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    borset(mJob, 1000, 3000);
  }
  void FillGuides(const guityp& guide) { std::fill_n(mJob->guides, kJobGuideCount, guide); }
  // The second argument of guiprf picks the direction: 0 writes and 1 reads. The length of 0 has
  // no effect on the output here, as the written section carries its own computed length.
  int Write(jobstr* job) {
    TivaneCore::prfpartyp context;
    context.job = job;
    return guiprf(mFile.get(), 0, 0, context);
  }
  // Reads `content` as a section of `length` bytes into the job.
  void Read(const Bytes& content, int length, jobstr* job) {
    mFile.Fill(content);
    TivaneCore::prfpartyp context;
    context.job = job;
    EXPECT_EQ(guiprf(mFile.get(), 1, length, context), 0);
  }

  TempFile mFile;
};

// Each entry is a kind byte and a 32-bit offset from the ruler origin. Slot 5 gives 1500 - 200 =
// 1300, or 0x0514, and slot 2 gives -100 - 100 = -200. The kind is reduced to 1 or 2, so flags 3
// come out as 1 and flags 0 as 2. Slot 2 also shows that zero flags alone do not make a slot
// unused.
TEST_F(Guides, WritesTheSectionRelativeToTheRulerOrigin) {
  rulset(mJob, kGuidesTop + 100, kGuidesLeft + 200);
  mJob->guides[0] = {1, kGuidesLeft + 300, 0};   // horizontal
  mJob->guides[2] = {0, kGuidesTop - 100, 0};    // vertical
  mJob->guides[5] = {3, kGuidesLeft + 1500, 0};  // bit 0 set: horizontal
  mJob->guides[63] = {2, kGuidesTop + 101, 0};   // vertical
  EXPECT_EQ(Write(mJob), 0);
  // The length 0x1D is 29: 8 bytes of offsets, four entries of 5 bytes and the end byte.
  const std::vector<uint8_t> expected{
      0xFF, 0xFF,                    // marker
      0x00, 0x00, 0x00, 0x1D,        // length of what follows
      0x00, 0x00, 0x00, 0x64,        // rulv - bortop
      0x00, 0x00, 0x00, 0xC8,        // rulh - borlef
      0x01, 0x00, 0x00, 0x00, 0x64,  // slot 0
      0x02, 0xFF, 0xFF, 0xFF, 0x38,  // slot 2
      0x01, 0x00, 0x00, 0x05, 0x14,  // slot 5
      0x02, 0x00, 0x00, 0x00, 0x01,  // slot 63
      0x00,                          // end
  };
  EXPECT_EQ(mFile.Contents(), expected);
}

TEST_F(Guides, WritesAnEmptySectionWithoutAJob) {
  EXPECT_EQ(Write(nullptr), 0);
  // The length 9 covers two zero offsets and the end byte.
  const std::vector<uint8_t> expected{0xFF, 0xFF, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(mFile.Contents(), expected);
}

TEST_F(Guides, ReadsTheEntriesIntoTheFirstSlots) {
  FillGuides(kUntouched);
  Bytes content;
  content.i32(100).i32(200);
  // Kind 7 has bit 0 set, yet reading places it from the top: 100 + 5 = 105. Only writing goes by
  // that bit. The kind byte is stored in the flags as it stands.
  content.u8(1).i32(100).u8(2).i32(-200).u8(7).i32(5).u8(0);
  content.u8(1).i32(1);  // after the end: not read
  Read(content, static_cast<int>(content.size()), mJob);
  // The ruler origin of the file: (kGuidesTop + 100, kGuidesLeft + 200).
  EXPECT_EQ(mJob->guides[0], (guityp{1, kGuidesLeft + 300, 0}));
  EXPECT_EQ(mJob->guides[1], (guityp{2, kGuidesTop - 100, 0}));
  EXPECT_EQ(mJob->guides[2], (guityp{7, kGuidesTop + 105, 0}));  // other kinds are vertical
  EXPECT_EQ(mJob->guides[3], kUntouched);
  EXPECT_EQ(GetGuideFlags(mJob, 2), 7);
  EXPECT_EQ(GetGuidePosition(mJob, 1), kGuidesTop - 100);
  // The origin is applied when the whole job file is read, not here.
  EXPECT_EQ(rulv(mJob), kGuidesTop);
}

// Entries 1 to 63 fill slots 0 to 62. Entries 64 to 70 all land in slot 63, each replacing the one
// before, so offset 70 remains and nothing is written past the table.
TEST_F(Guides, SeventyEntriesEndInTheLastSlot) {
  Bytes content;
  content.i32(0).i32(0);
  for (int i = 1; i <= 70; ++i) content.u8(2).i32(i);
  content.u8(0);
  Read(content, static_cast<int>(content.size()), mJob);
  for (int slot = 0; slot < 63; ++slot) {
    EXPECT_EQ(mJob->guides[slot], (guityp{2, kGuidesTop + slot + 1, 0})) << slot;
  }
  EXPECT_EQ(mJob->guides[63], (guityp{2, kGuidesTop + 70, 0}));
}

TEST_F(Guides, RoundTripThroughThePreferencesBlock) {
  rulset(mJob, kGuidesTop + 10, kGuidesLeft + 20);
  mJob->guides[4] = {1, kGuidesLeft + 700, 0};
  mJob->guides[9] = {0, kGuidesTop + 800, 0};
  TivaneCore::prfpartyp context;
  context.job = mJob;
  TivaneCore::WriteAllPreferences(mFile.get(), context, {TivaneCore::kJobPreferenceSet});

  jobstr* reader = jobnew(false);
  // The offsets in the file are relative to the border, so the reader needs the same border to get
  // the same absolute positions.
  borset(reader, 1000, 3000);
  QorSys::filpos(mFile.get(), 4L);  // after the block length
  TivaneCore::prfpartyp readContext;
  readContext.job = reader;
  TivaneCore::ReadAllPreferences(mFile.get(), readContext);
  // Slot numbers are not stored: slots 4 and 9 come back as 0 and 1, and flags 0 return as 2.
  EXPECT_EQ(reader->guides[0], (guityp{1, kGuidesLeft + 700, 0}));
  EXPECT_EQ(reader->guides[1], (guityp{2, kGuidesTop + 800, 0}));
  EXPECT_EQ(reader->guides[2], (guityp{0, 0, 0}));
}

// One section whose length argument, content or both end early, with the state expected after
// reading it.
struct GuidesDamageCase {
  const char* name;
  Bytes content;
  int length;
  int slotsRead;  // slots filled from slot 0; the others stay untouched
  long position;  // where reading stopped
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const GuidesDamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedGuides : public Guides, public ::testing::WithParamInterface<GuidesDamageCase> {};

TEST_P(DamagedGuides, ReadsNothingBeyondTheSection) {
  const GuidesDamageCase& c = GetParam();
  FillGuides(kUntouched);
  Read(c.content, c.length, mJob);
  for (int slot = 0; slot < kJobGuideCount; ++slot) {
    if (slot < c.slotsRead) {
      // Section writes kind 2 for each entry, which differs from the 9 in kUntouched, so a filled
      // slot can be told from a skipped one.
      EXPECT_EQ(mJob->guides[slot].flags, 2) << slot;
    } else {
      EXPECT_EQ(mJob->guides[slot], kUntouched) << slot;
    }
  }
  EXPECT_EQ(mFile.Position(), c.position);
  EXPECT_EQ(mFile.get()->GetErrorCode(), 0);
}

// The size is 8 + 5 * entries, plus 1 with the end byte; two entries without an end give 18.
Bytes Section(int entries, bool withEnd) {
  Bytes bytes;
  bytes.i32(0).i32(0);
  for (int i = 1; i <= entries; ++i) bytes.u8(2).i32(i);
  if (withEnd) bytes.u8(0);
  return bytes;
}

// A kind byte is consumed before the room for its offset is checked. With length 16, the first
// entry ends at 13, the next kind moves the position to 14, and the 2 bytes left cannot hold an
// offset, so one slot is filled. A length below 8, negative included, reads nothing. The names
// become test name suffixes, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedGuides,
    ::testing::Values(GuidesDamageCase{"LengthCutsAnEntry", Section(3, true), 8 + 5 + 3, 1, 14},
                      GuidesDamageCase{"LengthCutsTheOffsets", Section(1, true), 6, 0, 0},
                      GuidesDamageCase{"NegativeLength", Section(1, true), -1, 0, 0},
                      GuidesDamageCase{"NoEndBeforeTheLength", Section(2, false), 18, 2, 18},
                      GuidesDamageCase{"LengthBeyondTheFile", Section(2, false), 1000000, 2, 18},
                      GuidesDamageCase{"LengthBeyondTheFileCutsAnEntry", Section(2, false).u8(2).u8(0),
                                 1000000, 2, 19},
                      GuidesDamageCase{"OnlyTheOffsets", Section(0, false), 8, 0, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Guides, ReadingWithoutAJobSkipsTheContent) {
  FillGuides(kUntouched);
  // The length 19 matches the content exactly (8 + 10 + 1), so the missing job is the only reason
  // nothing is consumed.
  Read(Section(2, true), 19, nullptr);
  EXPECT_EQ(mFile.Position(), 0);
  EXPECT_EQ(mJob->guides[0], kUntouched);
}

TEST_F(Guides, QueriesOutsideTheTableGiveZero) {
  mJob->guides[3] = {0x1FF, 42, 0};
  // The cast gives the expected value the same sign as the returned char, whether char is signed
  // or not.
  EXPECT_EQ(GetGuideFlags(mJob, 3), static_cast<char>(0xFF));  // the low byte
  EXPECT_EQ(GetGuidePosition(mJob, 3), 42);
  // The values -1 and 64 lie just outside the valid slots 0 to 63.
  for (int i : {-1, 64, 1000}) {
    EXPECT_EQ(GetGuideFlags(mJob, i), 0) << i;
    EXPECT_EQ(GetGuidePosition(mJob, i), 0) << i;
  }
  EXPECT_EQ(GetGuideFlags(nullptr, 3), 0);
  EXPECT_EQ(GetGuidePosition(nullptr, 3), 0);
}

}  // namespace
