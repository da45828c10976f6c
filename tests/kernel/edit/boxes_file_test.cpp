// The boxes block of the job file: writing, reading back, and damaged blocks.

#include <kernel/edit/boxes.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using BoxesTest::Bytes;
using BoxesTest::JobFixture;
using BoxesTest::Rect;
using BoxesTest::TempFile;

// Each value becomes one four-byte word, so a word's index times four is its byte offset. The
// positions and block ends in the tests are counted that way: six values make a block of 24 bytes.
Bytes Ints(std::initializer_list<int64_t> values) {
  Bytes bytes;
  for (int64_t v : values) bytes.i32(v);
  return bytes;
}

// Both jobs get the same border, so that coordinates relative to it come
// back as they were (the job-file reader sets the border from the header
// before it reads the blocks).
constexpr int kHeight = 1000;
// The border lies around 5000000 on both axes: half the height, 500, gives top and bottom, and
// half the width, 1500, gives left and right. The edge constants below follow from these two sizes
// and must change with them.
constexpr int kWidth = 3000;
// The border of that size: (4999500, 4998500, 5000500, 5001500).
constexpr int kTop = 4999500;
constexpr int kLeft = 4998500;
constexpr int kBottom = 5000500;

class BoxesBlock : public JobFixture {
 protected:
  // The base creates mJob, so it has to run before the border can be set.
  void SetUp() override {
    JobFixture::SetUp();
    borset(mJob, kHeight, kWidth);
  }
  std::pair<int, int> OriginalOrigin(const jobstr* job) const {
    int v = 0;
    int h = 0;
    getOriginalOrigin(job, v, h);
    return {v, h};
  }

  TempFile mFile;
};

// Box 0 is written as index, top, bottom, left, right relative to the border: 0, 0, 1000, 0, 3000.
// After the terminator -1 come the current box, the original origin as it stands, and the same
// origin less the border's top left corner: kBottom - kTop = 1000 and kLeft - kLeft = 0.
TEST_F(BoxesBlock, WritesTheBoxesRelativeToTheBorder) {
  writeboxes(mFile.get(), mJob, 0);
  const std::vector<uint8_t> expected =
      Ints({0, 0, 1000, 0, 3000, -1, 0, kBottom, kLeft, 1000, 0}).data();
  EXPECT_EQ(mFile.Contents(), expected);
}

TEST_F(BoxesBlock, RoundTripThroughAFile) {
  const Rect crop{4999600, 4998600, 5000400, 5001400};
  const Rect trim{4999700, 4998700, 5000300, 5001300};
  setbox(mJob, 1, crop, true, false, false);
  setbox(mJob, 4, trim, true, false, false);
  setOriginalOrigin(mJob, 4999000, 4998000);
  writeboxes(mFile.get(), mJob, 4);
  const long blockEnd = QorSys::filgeteof(mFile.get());

  // This second job is not closed here; the fixture's TearDown closes jobs until none is left.
  jobstr* reader = jobnew(false);
  borset(reader, kHeight, kWidth);
  mFile.Rewind();
  int current = 0;
  readboxes(mFile.get(), reader, static_cast<int>(blockEnd), &current, true);

  EXPECT_EQ(mFile.Position(), blockEnd);
  EXPECT_EQ(current, 4);
  Rect r;
  ASSERT_TRUE(getboxconst(reader, 0, r));
  EXPECT_EQ(r, (Rect{kTop, kLeft, kBottom, 5001500}));
  ASSERT_TRUE(getboxconst(reader, 1, r));
  EXPECT_EQ(r, crop);
  ASSERT_TRUE(getboxconst(reader, 4, r));
  EXPECT_EQ(r, trim);
  EXPECT_FALSE(getboxconst(reader, 2, r));
  EXPECT_FALSE(getboxconst(reader, 3, r));
  for (int index : {0, 1, 4}) {
    const jobboxtyp* box = TivaneLib::Boxes::BoxAt(reader, index);
    EXPECT_EQ(box->previous, box->current) << index;
  }
  EXPECT_EQ(OriginalOrigin(reader), std::make_pair(4999000, 4998000));
}

// The six words fill the 24 bytes, so nothing follows the terminator. The caller's current box
// then stays 3, and the origin becomes the border's bottom left corner. The entry also shows the
// word order: 100 and 200 are top and bottom, 300 and 400 left and right.
TEST_F(BoxesBlock, ABlockWithoutTailKeepsTheCurrentBoxAndDefaultsTheOrigin) {
  mFile.Fill(Ints({1, 100, 200, 300, 400, -1}));
  int current = 3;
  readboxes(mFile.get(), mJob, 24, &current, false);
  EXPECT_EQ(current, 3);
  EXPECT_EQ(Box(1), (Rect{kTop + 100, kLeft + 300, kTop + 200, kLeft + 400}));
  EXPECT_EQ(mJob->originalOrigin->originalV, kBottom);
  EXPECT_EQ(mJob->originalOrigin->originalH, kLeft);
}

TEST_F(BoxesBlock, NothingHappensWithoutAJob) {
  mFile.Fill(Ints({1, 100, 200, 300, 400, -1, 2}));
  int current = 3;
  readboxes(mFile.get(), nullptr, 28, &current, true);
  EXPECT_EQ(current, 3);
  EXPECT_EQ(mFile.Position(), 0);
}

struct DamageCase {
  const char* name;
  Bytes content;
  int blockEnd;                // kContentEnd: the end of the content
  std::vector<int> defined;    // boxes defined after reading, besides 0
  int current;                 // starts at 0
  std::pair<int, int> origin;  // the original origin after reading
  long position;               // where reading stopped; -1: not checked
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedBoxesBlock : public BoxesBlock, public ::testing::WithParamInterface<DamageCase> {};

const std::pair<int, int> kDefaultOrigin{kBottom, kLeft};
// A negative block end is itself a test case (-7), so the marker has to be a value that no row of
// the table uses as a real end.
constexpr int kContentEnd = INT_MIN;

TEST_P(DamagedBoxesBlock, StopsCleanlyWithinTheBlock) {
  const DamageCase& c = GetParam();
  mFile.Fill(c.content);
  const int blockEnd = c.blockEnd == kContentEnd ? static_cast<int>(c.content.size()) : c.blockEnd;
  int current = 0;
  readboxes(mFile.get(), mJob, blockEnd, &current, true);

  // Box 0 exists in a new job whatever the block holds, so the check starts at 1.
  for (int index = 1; index < kBoxCount; ++index) {
    const bool expected = std::find(c.defined.begin(), c.defined.end(), index) != c.defined.end();
    EXPECT_EQ(HasBox(index), expected) << "box " << index;
  }
  EXPECT_EQ(current, c.current);
  EXPECT_EQ(OriginalOrigin(mJob), c.origin);
  // Reading may stop early, but not pass the block end or the content, whichever comes first. For
  // an end of 100000 and 24 bytes of content the limit is 24; for an end of -7 it is 0.
  EXPECT_LE(mFile.Position(), std::max(0L, std::min<long>(blockEnd, c.content.size())));
  if (c.position >= 0) {
    EXPECT_EQ(mFile.Position(), c.position);
  }
  EXPECT_EQ(mFile.get()->GetErrorCode(), 0);
  // readboxes hands the current box back through the pointer and leaves the job itself on box 0,
  // even in the rows where current becomes 1 or 2.
  EXPECT_EQ(getcurrentboxtype(mJob), 0);
}

Bytes Repeated(int entries) {
  Bytes bytes;
  for (int i = 0; i < entries; ++i) bytes.i32(1).i32(0).i32(10).i32(0).i32(10);
  return bytes;
}

// An index is read alone before its four coordinates, so a bad index after one good entry stops at
// 20 + 4 = 24. 0x10001 cut to 16 bits would be 1, which is why the whole word must be checked.
// Repeated entries stop at the sixth index, 5 * 20 + 4 = 104. A bad current box still lets the
// origin be read, while half an origin pair stays unread, at 8. The relative origin overrides the
// raw one only when it is in range.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedBoxesBlock,
    ::testing::Values(
        DamageCase{"IndexBeyondTheBoxes",
                   Ints({1, 0, 10, 0, 10, 7, 0, 10, 0, 10, -1, 2}),
                   kContentEnd,
                   {1},
                   0,
                   kDefaultOrigin,
                   24},
        DamageCase{"NegativeIndex",
                   Ints({-5, 0, 10, 0, 10, -1, 2}),
                   kContentEnd,
                   {},
                   0,
                   kDefaultOrigin,
                   4},
        DamageCase{"IndexBeyondInt16",
                   Ints({0x10001, 0, 10, 0, 10, -1, 2}),
                   kContentEnd,
                   {},
                   0,
                   kDefaultOrigin,
                   4},
        DamageCase{"NoTerminatorBeforeTheBlockEnd",
                   Ints({1, 0, 10, 0, 10, 2, 0, 10, 0, 10, -1, 3}),
                   20,
                   {1},
                   0,
                   kDefaultOrigin,
                   20},
        DamageCase{
            "EntryCutByTheBlockEnd", Ints({2, 0, 10, 0, 10, -1}), 12, {}, 0, kDefaultOrigin, 4},
        DamageCase{
            "TooManyEntries", Repeated(1000), kContentEnd, {1}, 0, kDefaultOrigin, 5 * 20 + 4},
        DamageCase{
            "CurrentBoxOutOfRange", Ints({-1, 9, 100, 200}), kContentEnd, {}, 0, {100, 200}, 16},
        DamageCase{"NegativeCurrentBox", Ints({-1, -1}), kContentEnd, {}, 0, kDefaultOrigin, 8},
        DamageCase{"RawOriginOutOfRange",
                   Ints({-1, 1, 10000000, 0}),
                   kContentEnd,
                   {},
                   1,
                   kDefaultOrigin,
                   16},
        DamageCase{"RelativeOriginWins",
                   Ints({-1, 1, 100, 200, -500, -500}),
                   kContentEnd,
                   {},
                   1,
                   {kTop - 500, kLeft - 500},
                   24},
        DamageCase{"RelativeOriginOutOfRange",
                   Ints({-1, 1, 100, 200, 20000000, 0}),
                   kContentEnd,
                   {},
                   1,
                   {100, 200},
                   24},
        DamageCase{"OriginPairCut", Ints({-1, 2, 100}), kContentEnd, {}, 2, kDefaultOrigin, 8},
        DamageCase{"BlockEndBeyondTheFile",
                   Ints({3, 0, 10, 0, 10, -1}),
                   100000,
                   {3},
                   0,
                   kDefaultOrigin,
                   24},
        DamageCase{"EmptyBlock", Bytes(), kContentEnd, {}, 0, kDefaultOrigin, 0},
        DamageCase{"BlockEndBeforeThePosition",
                   Ints({1, 0, 10, 0, 10, -1}),
                   -7,
                   {},
                   0,
                   kDefaultOrigin,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
