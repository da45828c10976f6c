// The colour list of a job: numbers, encodings and copying between jobs.

#include <kernel/separation/colors.h>

#include "tests/kernel/separation/separation_test_util.h"

#include <appcore/base_color_list.h>

#include <array>
#include <vector>

namespace {

using TivaneCore::BaseColorList;
using Values8 = std::array<uint8_t, 64>;
using Values16 = std::array<uint16_t, 64>;

// One value in all 64 slots, so that a test sets by hand just the slots it is about.
Values8 Filled8(uint8_t v) {
  Values8 values;
  values.fill(v);
  return values;
}
Values16 Filled16(uint16_t v) {
  Values16 values;
  values.fill(v);
  return values;
}
// Copies the 64 values out, so that colours can be compared as whole arrays and the result no
// longer depends on the pointer that colsep16 returned.
Values16 Read16(const jobstr* job, uint16_t color) {
  Values16 values;
  const uint16_t* from = colsep16(job, color);
  std::copy(from, from + 64, values.begin());
  return values;
}

// A new list already holds three colours: 0 with all slots 0, 1 with all slots 100 and 2 with all
// slots not painted. NewColor with search on finds these instead of storing them again.
TEST(BaseColorList, FixedColoursExistAndEqualValuesShareANumber) {
  BaseColorList list;
  EXPECT_EQ(list.GetColorCount(), 3);
  EXPECT_EQ(list.NewColor(Filled8(0).data(), true), 0);
  EXPECT_EQ(list.NewColor(Filled8(100).data(), true), 1);
  EXPECT_EQ(list.NewColor(Filled8(255).data(), true), 2);
  // The 16-bit encoding is the percentage times 256: 100 * 256 = 25600.
  EXPECT_EQ(list.getSeps16(1)[17], 25600);
  EXPECT_EQ(list.getSeps(2)[63], 255);
  // Not painted except 50 % in slot 0. This matches none of the fixed colours, so it gets the next
  // number, 3.
  Values8 half = Filled8(255);
  half[0] = 50;
  const uint16_t a = list.NewColor(half.data(), true);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(list.NewColor(half.data(), true), a);
  EXPECT_NE(list.NewColor(half.data(), false), a) << "without search a new colour is made";
  // The cast chooses the 8-bit overload; a bare nullptr would fit the 16-bit one as well.
  EXPECT_EQ(list.NewColor(static_cast<const uint8_t*>(nullptr), true), BaseColorList::kNoColor);
}

TEST(BaseColorList, NumbersAndStorageStayWhenColoursComeAndGo) {
  BaseColorList list;
  std::vector<uint16_t> numbers;
  std::vector<const uint16_t*> storage;
  // The 200 colours differ by slot and value: i = 0 and i = 64 both use slots 0 and 1, but slot 0
  // holds 0 in one and 6400 in the other. The largest value, 199 * 100 = 19900, stays below 25600,
  // so it is not clipped.
  for (int i = 0; i < 200; ++i) {
    Values16 values = Filled16(0);
    values[i % 64] = static_cast<uint16_t>(i * 100);
    values[(i + 1) % 64] = BaseColorList::kNotPainted16;
    numbers.push_back(list.NewColor(values.data(), true));
    storage.push_back(list.getSeps16(numbers.back()));
  }
  // Values of a colour with an odd index, taken before any removal, because the comparison further
  // down needs them from that time.
  const Values16 before = [&] {
    Values16 v;
    std::copy(storage[151], storage[151] + 64, v.begin());
    return v;
  }();
  // Takes out the even half. The odd half must keep its numbers and also its addresses, since
  // callers may still hold pointers from getSeps16.
  for (int i = 0; i < 200; i += 2) list.RemoveColor(numbers[i]);
  list.RemoveColor(0);  // fixed colours stay
  EXPECT_TRUE(list.HasColor(0));
  // New colours may fill the gaps left behind. They are put in to show that filling gaps does not
  // move or overwrite the colours that stayed.
  for (int i = 0; i < 50; ++i) {
    Values16 values = Filled16(BaseColorList::kNotPainted16);
    values[i] = 999;
    list.NewColor(values.data(), true);
  }
  for (int i = 1; i < 200; i += 2) {
    EXPECT_EQ(list.getSeps16(numbers[i]), storage[i]) << i;
    EXPECT_TRUE(list.HasColor(numbers[i]));
  }
  EXPECT_TRUE(std::equal(before.begin(), before.end(), list.getSeps16(numbers[151])));
  // Index 151 wrote 151 * 100 = 15100 into slot 151 % 64 = 23.
  EXPECT_EQ(list.getSeps16(numbers[151])[151 % 64], 15100);
  // An unknown number reads as not painted instead of out of bounds.
  EXPECT_EQ(list.getSeps(60000)[0], 255);
  EXPECT_EQ(list.getSeps16(BaseColorList::kNoColor)[5], BaseColorList::kNotPainted16);
}

// From 16 to 8 bits a value is divided by 256 and rounded: 12800 gives 50, and 129 gives 0.504, so
// 1. The two marks do not go through this limit of 100: not painted reads as 255 and unset as 254.
TEST(BaseColorList, EncodingsConvert) {
  BaseColorList list;
  Values16 values = Filled16(0);
  values[0] = 12800;  // 50 %
  values[1] = 129;    // rounds to 1 %
  values[2] = BaseColorList::kNotPainted16;
  values[3] = BaseColorList::kUnset16;
  values[4] = 30000;  // above 100 %: 100 %
  const uint16_t color = list.NewColor(values.data(), true);
  const uint8_t* eight = list.getSeps(color);
  EXPECT_EQ(eight[0], 50);
  EXPECT_EQ(eight[1], 1);
  EXPECT_EQ(eight[2], 255);
  EXPECT_EQ(eight[3], 254);
  EXPECT_EQ(eight[4], 100);
  // The limit shows in the 16-bit reading too: 30000 comes back as 25600, not as it was passed in.
  EXPECT_EQ(list.getSeps16(color)[4], 25600);
  Values8 max = Filled8(0);
  max[0] = 254;
  // NewColorMax limits its 8-bit input to 100 %, so 254 becomes 100 * 256 and is not taken for the
  // unset mark.
  EXPECT_EQ(list.getSeps16(list.NewColorMax(max.data()))[0], 25600);
}

class ColorListTest : public SeparationTest::JobFixture {};

TEST_F(ColorListTest, SixteenBitValuesRoundTrip) {
  Values16 values;
  // Steps of 401 give low bytes that an 8-bit detour would lose, and the largest, 62 * 401 =
  // 24862, stays below the limit of 25600.
  for (int i = 0; i < 64; ++i) values[i] = static_cast<uint16_t>(i * 401);
  values[63] = BaseColorList::kNotPainted16;
  const uint16_t color = colnew(mJob, values.data(), true);
  EXPECT_GT(color, 2);
  EXPECT_EQ(Read16(mJob, color), values);
  EXPECT_EQ(colnew(mJob, values.data(), true), color);
  // Without a job the answer is 0, which is also the number of a fixed colour, so a caller cannot
  // tell the two apart by the number.
  EXPECT_EQ(colnew(nullptr, values.data(), true), 0);
  EXPECT_EQ(colsep(nullptr, color)[0], 255);
  Values8 eight = Filled8(30);
  const uint16_t c8 = colnew(mJob, eight.data(), true);
  EXPECT_EQ(colsep(mJob, c8)[10], 30);
  EXPECT_EQ(colsep16(mJob, c8)[10], 30 * 256);
  EXPECT_EQ(colnewmax(mJob, eight.data()), c8);
}

TEST_F(ColorListTest, ColourListWalksTheEnabledSeparations) {
  SeparationTest::JobFixture::Add("A");
  SeparationTest::JobFixture::Add("B");
  sepDisable(mJob, 0);
  // The disabled separation reads as -1 and the one behind it keeps index 1: the entries do not
  // close up.
  EXPECT_EQ(mJob->colorList->sepsoruse(0), -1);
  EXPECT_EQ(mJob->colorList->sepsoruse(1), 1);
}

// Copies colours from mSource to mJob. mMap is indexed by the source slot and holds the
// destination slot; -1 maps a slot nowhere.
class CopyColour : public SeparationTest::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    mSource = jobnew(false);
    ASSERT_NE(mSource, nullptr);
    // The member starts with zeros, which would map every source slot onto destination slot 0.
    mMap.fill(-1);
  }
  jobstr* mSource = nullptr;
  std::array<int, 64> mMap{};
};

TEST_F(CopyColour, FixedColoursAreTheSameEverywhere) {
  for (uint16_t c : {0, 1, 2}) {
    EXPECT_EQ(coltocol(mJob, mSource, c, mMap.data()), c);
    EXPECT_EQ(coltocol(mJob, mSource, c, nullptr), c);
  }
}

TEST_F(CopyColour, NotPaintedPropagatesAndKnockOutsStayZero) {
  struct Case {
    const char* name;
    uint16_t others;    // every source slot but 0
    uint16_t unmapped;  // expected in destination slots nothing maps onto
  };
  for (const Case& c :
       {Case{"overprint", BaseColorList::kNotPainted16, BaseColorList::kNotPainted16},
        Case{"knock-out", 0, 0}}) {
    SCOPED_TRACE(c.name);
    // The source job's separations 0 to 3: cyan 50 %, the others as the case
    // says; each is mapped, cyan to slot 5.
    Values16 source = Filled16(c.others);
    source[0] = 12800;
    const uint16_t color = colnew(mSource, source.data(), true);
    mMap[0] = 5;
    mMap[1] = 1;
    mMap[2] = 2;
    mMap[3] = 3;
    const Values16 copy = Read16(mJob, coltocol(mJob, mSource, color, mMap.data()));
    for (int i = 0; i < 64; ++i) {
      // Source slots 1 to 3 carry the same value that unmapped slots are expected to have, so slot
      // 5 is the one that stands out.
      EXPECT_EQ(copy[i], i == 5 ? 12800 : c.unmapped) << i;
    }
  }
}

// Whether a copied colour overprints the destination's separations that no
// source separation maps onto is decided by the mapped slots alone: the
// slots of a source colour past its job's separations (mapped nowhere) hold
// 0 or "not painted" alike, and a knock-out colour stays a knock-out.
TEST_F(CopyColour, OnlyMappedSlotsDecideWhetherTheCopyOverprints) {
  constexpr uint16_t kNot = BaseColorList::kNotPainted16;
  struct Case {
    const char* name;
    uint16_t second;     // the source's second separation (mapped to slot 6)
    uint16_t empty;      // the source slots 4 to 63, mapped nowhere
    // 64 and -7 lie outside slots 0 to 63 and count as mapped nowhere, so the not-painted value
    // behind them must not turn the copy into an overprint. 7 is a real slot and does.
    int thirdTo;         // where the third separation (not painted) maps
    uint16_t unmapped;   // expected in destination slots nothing maps onto
  };
  const Case cases[] = {
      {"knock-out, empty slots 0", 0, 0, -1, 0},
      {"knock-out, empty slots not painted", 0, kNot, -1, 0},
      {"knock-out, a not-painted slot mapped past the slots", 0, kNot, 64, 0},
      {"knock-out, a not-painted slot mapped below the slots", 0, kNot, -7, 0},
      {"overprint, empty slots 0", kNot, 0, -1, kNot},
      {"overprint, empty slots not painted", kNot, kNot, -1, kNot},
      {"overprint through the third separation", 0, 0, 7, kNot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Values16 source = Filled16(c.empty);
    source[0] = 12800;
    source[1] = c.second;
    source[2] = kNot;
    source[3] = 25600;
    mMap.fill(-1);
    mMap[0] = 5;
    mMap[1] = 6;
    mMap[2] = c.thirdTo;
    mMap[3] = 8;
    const uint16_t color = colnew(mSource, source.data(), true);
    const Values16 copy = Read16(mJob, coltocol(mJob, mSource, color, mMap.data()));
    for (int i = 0; i < 64; ++i) {
      uint16_t expected = c.unmapped;
      if (i == 5) expected = 12800;
      // A mapped 0 stays 0 even when the copy overprints: in the last case slot 6 is 0 while the
      // unmapped slots are not painted.
      if (i == 6) expected = c.second == kNot ? c.unmapped : c.second;
      if (i == 8) expected = 25600;
      EXPECT_EQ(copy[i], expected) << i;
    }
  }
}

// Slots 1 and 2 both map to 7, and the later one wins with 2000 over 1000. No mapped slot is not
// painted, so the rest of the copy is 0, and the values 3000 and 4000 appear nowhere.
TEST_F(CopyColour, LaterSlotWinsAndBadMapEntriesAreSkipped) {
  Values16 source = Filled16(0);
  source[1] = 1000;
  source[2] = 2000;
  source[3] = 3000;
  source[4] = 4000;
  const uint16_t color = colnew(mSource, source.data(), true);
  mMap[1] = 7;
  mMap[2] = 7;
  mMap[3] = 64;  // not a slot
  mMap[4] = -5;  // not a slot
  const Values16 copy = Read16(mJob, coltocol(mJob, mSource, color, mMap.data()));
  EXPECT_EQ(copy[7], 2000);
  for (int i = 0; i < 64; ++i) {
    if (i != 7) {
      EXPECT_EQ(copy[i], 0) << i;
    }
  }
  EXPECT_EQ(coltocol(nullptr, mSource, color, mMap.data()), 0);
  // Without a map the colour stays unset in every separation.
  const Values16 unset = Read16(mJob, coltocol(mJob, mSource, color, nullptr));
  EXPECT_EQ(unset, Filled16(BaseColorList::kUnset16));
}

}  // namespace
