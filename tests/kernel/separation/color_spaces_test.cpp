// Output colour spaces: the separation-list helpers, the colour spaces of
// colours and single separations with their set operations, bytes and
// parts, the PostScript separation lists and shadings.

#include "tests/kernel/separation/separation_test_util.h"

#include <kernel/picture/separation_remapping.h>
#include <kernel/separation/color_spaces.h>
#include <kernel/separation/separation_edit.h>

#include <genlib/message.h>
#include <syslib/debug.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Named, so that the helpers below meet no others in a unity batch.
namespace ColourSpaceTests {

using SeparationTest::JobFixture;
using Values = std::array<uint16_t, 64>;

// 0xFF00 is 255 * 256. It lies above 25600, which is 100 %, so an ink value cannot be mistaken for
// it.
constexpr uint16_t kNotPainted = 0xFF00;

Values Filled(uint16_t value) {
  Values values;
  values.fill(value);
  return values;
}

// Keeps the debug lines written while it lives.
class DebugLines {
 public:
  // The sink keeps the address of this object, so the object must stay where it is while the sink
  // is installed.
  DebugLines() {
    mPrevious = QorSys::SetDebugSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  // Puts the earlier sink back before the lines are destroyed. Nested objects have to go in
  // reverse order, as scopes do by themselves, or an outdated sink would be installed again.
  ~DebugLines() { QorSys::SetDebugSink(mPrevious); }
  std::vector<std::string> lines;

 private:
  QorSys::DebugSink mPrevious;
};

// Keeps the user messages shown while it lives.
class Messages {
 public:
  // The sink is a member and already built when the constructor body hands out its address; the
  // destructor withdraws it while it still exists.
  Messages() { mPrevious = QorGen::SetMessageSink(&sink); }
  ~Messages() { QorGen::SetMessageSink(mPrevious); }
  QorGen::RecordingMessageSink sink;

 private:
  QorGen::MessageSink* mPrevious;
};

// A job with cyan, magenta, yellow, black and the spot colours "Orange" and
// "Green", in that display order, all used by the artwork.
class ColorSpaceTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    sepnewcmyk(mJob, -1, false);
    mCyan = sepgetcmyk(mJob, 0);
    mMagenta = sepgetcmyk(mJob, 1);
    mYellow = sepgetcmyk(mJob, 2);
    mBlack = sepgetcmyk(mJob, 3);
    mOrange = Add("Orange", 0, 50, 100, 0);
    mGreen = Add("Green", 100, 0, 100, 0);
    ASSERT_GE(mGreen, 0);
    // Usage 1 means used by the artwork. With usage 0 the constructors would leave the separations
    // out unless told to take unused ones.
    SetUsage(std::vector<int>(64, 1));
  }
  void SetUsage(const std::vector<int>& usage) { SetSeparationUsage(mJob, usage); }
  // A failed ASSERT leaves just this helper; the calling test goes on and reports its own failures
  // after it.
  void Order(const std::vector<int>& slots) {
    ASSERT_TRUE(setSeparationOrder(mJob, slots.data(), static_cast<int>(slots.size())));
  }
  // The members in the colour space's own order.
  static std::vector<int> Members(const CsMasked& space) {
    std::vector<int> members;
    // Looks at all 64 positions instead of stopping at the first -1, because a colour space may
    // have gaps: CsDeviceGray answers at the position equal to its slot and gives -1 before it.
    for (int n = 0; n < 64; ++n) {
      const int slot = space.GetSepSorted(n);
      if (slot >= 0) members.push_back(slot);
    }
    return members;
  }
  // SepsToBuffer does not tell how many bytes it wrote, so the buffer is filled with 0xAA and the
  // first one left marks the end. The 65th byte keeps a mark even after 64 values. Test values
  // around 17000 would themselves become 170, which is 0xAA, and cut the list short.
  static std::vector<int> Bytes(const ColorSpace& space, const Values& values) {
    std::array<uint8_t, 65> out;
    out.fill(0xAA);
    space.SepsToBuffer(out.data(), values.data());
    std::vector<int> bytes;
    for (const uint8_t b : out) {
      if (b == 0xAA) break;
      bytes.push_back(b);
    }
    return bytes;
  }
  // A colour space of exactly the given members.
  CsDeviceN Space(const std::vector<int>& members, bool overprint = true, unsigned partSize = 1) {
    // Slot -1 selects nothing, so the space starts empty and gets its members one by one, whatever
    // their values or usage.
    CsDeviceN space(mJob, -1, false, false, false, false, partSize, false);
    for (const int slot : members) space.SetSeparationUse(slot, true);
    space.SetOverprint(overprint);
    return space;
  }

  int mCyan = -1, mMagenta = -1, mYellow = -1, mBlack = -1, mOrange = -1, mGreen = -1;
};

// ---- Separation lists ----------------------------------------------------------------------

TEST_F(ColorSpaceTest, ListQuestions) {
  const int c = mCyan, m = mMagenta, y = mYellow, k = mBlack, spot = mOrange;
  struct Case {
    std::vector<int> list;
    bool single, cmyk, allComponents, spots;
  };
  // The two CMYK questions count process entries and do not look for duplicates: four times cyan
  // passes both, while a doubled black makes five and fails both. A spot colour among the four
  // spoils IsCmyk but is passed over by HasAllCmykComponents.
  const Case cases[] = {
      {{c, c, c, c}, false, true, true, false},
      {{c, m, y}, false, false, false, false},
      {{c, m, spot, y, k}, false, false, true, true},
      {{k, y, m, c}, false, true, true, false},
      {{c, m, y, k, k}, false, false, false, false},
      {{spot}, true, false, false, true},
      {{}, false, false, false, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::PrintToString(t.list));
    EXPECT_EQ(TivaneLib::IsSingleSeparation(*mJob, t.list), t.single);
    EXPECT_EQ(TivaneLib::IsCmyk(*mJob, t.list), t.cmyk);
    EXPECT_EQ(TivaneLib::HasAllCmykComponents(*mJob, t.list), t.allComponents);
    EXPECT_EQ(TivaneLib::HasSpotColors(*mJob, t.list), t.spots);
  }
  // Both 3s go and the others keep their order. With nothing to subtract the list stays as it is,
  // duplicates included, and a 5 that is not in the first list has no effect.
  EXPECT_EQ(TivaneLib::SubstractSeparationLists({3, 1, 3, 2}, {3}), (std::vector<int>{1, 2}));
  EXPECT_EQ(TivaneLib::SubstractSeparationLists({1, 3, 1}, {}), (std::vector<int>{1, 3, 1}));
  EXPECT_TRUE(TivaneLib::SubstractSeparationLists({2, 2}, {2, 5}).empty());
}

TEST_F(ColorSpaceTest, SortedCmykFollowsTheProcessIndexNotTheDisplayOrder) {
  Order({mOrange, mBlack, mGreen, mYellow, mMagenta, mCyan});
  EXPECT_EQ(TivaneLib::GetSortedCmyk(*mJob), (std::vector<int>{mCyan, mMagenta, mYellow, mBlack}));
}

TEST_F(ColorSpaceTest, SortedCmykNeedsAllFourEnabledProcessSeparations) {
  // sepDisable wants a position and not a slot, so the slot is translated through its table
  // record.
  sepDisable(mJob, Table().records[mBlack].position);
  // Caught by hand because the text of the error is compared as well as its type.
  try {
    TivaneLib::GetSortedCmyk(*mJob);
    FAIL() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "#CMYK should be 4");
  }
  jobstr* empty = jobnew(false);
  EXPECT_THROW(TivaneLib::GetSortedCmyk(*empty), std::logic_error);
}

// ---- Colour spaces of colour values ------------------------------------------------------

TEST_F(ColorSpaceTest, MembersOfAColour) {
  struct Case {
    const char* name;
    Values values;
    // The largest value that still makes a separation a member; the smallest is the 1 passed in
    // the constructor call below. With 25600 a not-painted 0xFF00 falls out, with 0xFFFF it is
    // taken.
    uint16_t highest;
    bool pickFirst, addCmyk, pickUsed, takeUnused;
    std::vector<int> members;
    std::vector<int> bytes;
  };
  Values halfCyan = Filled(0);
  halfCyan[mCyan] = 12800;
  // Differs from half cyan just in the other slots, which are not painted instead of 0. Completing
  // CMYK brings in process separations that hold 0, but not these.
  Values onlyCyan = Filled(kNotPainted);
  onlyCyan[mCyan] = 12800;
  Values white = Filled(0);
  Values whiteWithHole = Filled(0);
  // One not-painted slot is enough for the colour to count as not white, so pick-first finds
  // nothing to pick.
  whiteWithHole[mGreen] = kNotPainted;
  Values rounding = Filled(0);
  // Bytes are the value divided by 100, rounded and limited to 255: 25549 gives 255, 25550 gives
  // 256 and is cut to 255, 149 gives 1 and 1 gives 0. Black holds 0, below the smallest value, and
  // so is no member.
  rounding[mCyan] = 25549;
  rounding[mMagenta] = 25550;
  rounding[mYellow] = 149;
  rounding[mOrange] = kNotPainted;
  rounding[mGreen] = 1;
  const Case cases[] = {
      {"half cyan completes CMYK",
       halfCyan,
       25600,
       false,
       true,
       false,
       false,
       {mCyan, mMagenta, mYellow, mBlack},
       {128, 0, 0, 0}},
      {"not painted process values are not completed",
       onlyCyan,
       25600,
       false,
       true,
       false,
       false,
       {mCyan},
       {128}},
      {"half cyan alone", halfCyan, 25600, false, false, false, false, {mCyan}, {128}},
      {"white picks the first separation", white, 25600, true, false, false, false, {mCyan}, {0}},
      {"white with a not-painted value picks none",
       whiteWithHole,
       25600,
       true,
       false,
       false,
       false,
       {},
       {}},
      {"white without pick-first is empty", white, 25600, false, false, false, false, {}, {}},
      {"bytes round and stop at 255",
       rounding,
       0xFFFF,
       false,
       false,
       false,
       false,
       {mCyan, mMagenta, mYellow, mOrange, mGreen},
       {255, 255, 1, 255, 0}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const CsDeviceN space(mJob, t.values.data(), 1, t.highest, t.pickFirst, false, t.addCmyk, false,
                          1, false, false, false, t.pickUsed, t.takeUnused);
    EXPECT_EQ(Members(space), t.members);
    EXPECT_EQ(space.GetSepCount(), static_cast<int>(t.members.size()));
    EXPECT_EQ(space.IsEmpty(), t.members.empty());
    EXPECT_FALSE(space.IsPureCMYK());  // overprint is set
    EXPECT_EQ(Bytes(space, t.values), t.bytes);
  }
}

TEST_F(ColorSpaceTest, UsageDecidesWhichSeparationsAreTaken) {
  std::vector<int> usage(64, 0);
  usage[mMagenta] = 1;
  usage[mOrange] = 2;  // only inside opacity masks
  SetUsage(usage);
  // The same value in all 64 slots, so that usage alone decides. Slots without a separation are
  // not taken even when unused ones are allowed.
  const Values values = Filled(5000);
  struct Case {
    const char* name;
    bool maskUse, takeUnused;
    std::vector<int> members;
  };
  const Case cases[] = {
      {"used by the artwork", false, false, {mMagenta}},
      {"inside opacity masks too", true, false, {mMagenta, mOrange}},
      {"used or not", false, true, {mCyan, mMagenta, mYellow, mBlack, mOrange, mGreen}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const CsDeviceN space(mJob, values.data(), 1, 25600, false, t.maskUse, false, false, 1, false,
                          false, false, false, t.takeUnused);
    EXPECT_EQ(Members(space), t.members);
  }
  // White with pick-first and pick-used: the first separation the artwork
  // uses, not the first one displayed.
  const Values white = Filled(0);
  const CsDeviceN picked(mJob, white.data(), 1, 25600, true, false, false, false, 1, false, false,
                         false, true, false);
  EXPECT_EQ(Members(picked), std::vector<int>{mMagenta});
}

TEST_F(ColorSpaceTest, TechnicalSeparationsAreSkippedOnlyWhenMasking) {
  markSeparationAsTechnical(mJob, mGreen, true);
  const Values values = Filled(5000);
  // This space and the plain one below differ in the tenth argument alone, so that argument is
  // what drops the technical separation.
  const CsDeviceN masking(mJob, values.data(), 1, 25600, false, false, false, false, 1, true, false,
                          true, false, false);
  EXPECT_FALSE(masking.InColorSpace(mGreen));
  EXPECT_TRUE(masking.InColorSpace(mOrange));
  const CsDeviceN plain(mJob, values.data(), 1, 25600, false, false, false, false, 1, false, false,
                        true, false, false);
  EXPECT_TRUE(plain.InColorSpace(mGreen));
}

TEST_F(ColorSpaceTest, OneSeparationIsTakenWhenUsed) {
  std::vector<int> usage(64, 1);
  // Used only inside opacity masks: the space for Orange stays empty until the fourth argument
  // allows mask use. Green has usage 1 and needs no such permission.
  usage[mOrange] = 2;
  SetUsage(usage);
  EXPECT_EQ(Members(CsDeviceN(mJob, mGreen, false, false, false, false, 1, false)),
            std::vector<int>{mGreen});
  EXPECT_TRUE(CsDeviceN(mJob, mOrange, false, false, false, false, 1, false).IsEmpty());
  EXPECT_EQ(Members(CsDeviceN(mJob, mOrange, false, true, false, false, 1, false)),
            std::vector<int>{mOrange});
  // A process separation with add-CMYK brings the other three.
  EXPECT_EQ(Members(CsDeviceN(mJob, mYellow, false, false, true, false, 1, false)),
            (std::vector<int>{mCyan, mMagenta, mYellow, mBlack}));
}

TEST_F(ColorSpaceTest, AMissingProcessSeparationIsMadeWithItsMessageOnce) {
  // Without black in the job, completing CMYK for the cyan value has to create it, which shows the
  // user a message.
  deleteSeparation(mJob, mBlack);
  ASSERT_EQ(sepgetcmyk(mJob, 3), -1);
  SetUsage(std::vector<int>(64, 1));  // the deletion recounted the usage of the empty artwork
  Values values = Filled(0);
  values[mCyan] = 12800;
  Messages messages;
  const CsDeviceN space(mJob, values.data(), 1, 25600, false, false, true, false, 1, false, false,
                        false, false, false);
  // ASSERT, because the next lines read the first record and would run past an empty list.
  ASSERT_EQ(messages.sink.Records().size(), 1u);
  EXPECT_EQ(messages.sink.Records()[0].severity, 1);
  EXPECT_EQ(messages.sink.Records()[0].volatility, 1);
  const int black = sepgetcmyk(mJob, 3);
  ASSERT_GE(black, 0);
  // The new separation is not a member: its value was never looked at.
  EXPECT_FALSE(space.InColorSpace(black));
  EXPECT_EQ(Members(space), (std::vector<int>{mCyan, mMagenta, mYellow}));
  // Once made, it is not made again.
  const CsDeviceN again(mJob, values.data(), 1, 25600, false, false, true, false, 1, false, false,
                        false, false, false);
  EXPECT_EQ(messages.sink.Records().size(), 1u);
  // This time black is in the job when the values are read. Its slot holds 0, so it joins like the
  // other process separations.
  EXPECT_TRUE(again.InColorSpace(black));
}

TEST_F(ColorSpaceTest, DisabledProcessSeparationsAreNotCompleted) {
  // A disabled black still exists in the table, unlike a deleted one. Nothing is created, no
  // message appears, and the space simply goes without it.
  sepDisable(mJob, Table().records[mBlack].position);
  Values values = Filled(0);
  values[mCyan] = 12800;
  Messages messages;
  const CsDeviceN space(mJob, values.data(), 1, 25600, false, false, true, false, 1, false, false,
                        false, false, false);
  EXPECT_EQ(Members(space), (std::vector<int>{mCyan, mMagenta, mYellow}));
  EXPECT_TRUE(messages.sink.Records().empty());
}

// ---- Pure CMYK -------------------------------------------------------------------------------

TEST_F(ColorSpaceTest, ProcessSeparationsInDisplayOrderArePureCmyk) {
  Values values = Filled(0);
  values[mCyan] = 2560;
  values[mMagenta] = 5120;
  values[mYellow] = 7680;
  values[mBlack] = 25600;
  // Pure CMYK needs the four process separations in C, M, Y, K order, no spot colour and no
  // overprint. The helper turns overprint on by default, hence the explicit false.
  CsDeviceN space = Space({mCyan, mMagenta, mYellow, mBlack}, false);
  EXPECT_TRUE(space.IsPureCMYK());
  // Divided by 100 and rounded: 25.6 gives 26, 51.2 gives 51, 76.8 gives 77, and 256 is cut to
  // 255.
  EXPECT_EQ(Bytes(space, values), (std::vector<int>{26, 51, 77, 255}));
  // A pure CMYK space needs no colour space array; as soon as overprint is set below, it does.
  EXPECT_FALSE(space.pdfHasColorSpaceArray(0));
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(space.GetSepSorted(n), sepgetcmyk(mJob, n));
  }
  EXPECT_EQ(space.GetSepSorted(4), -1);
  // Overprinting is never pure.
  space.SetOverprint(true);
  EXPECT_FALSE(space.IsPureCMYK());
  EXPECT_TRUE(space.pdfHasColorSpaceArray(0));
}

TEST_F(ColorSpaceTest, BlackFirstIsPureOnlyAsACmykSubset) {
  Order({mBlack, mCyan, mMagenta, mYellow, mOrange, mGreen});
  Values values = Filled(0);
  values[mCyan] = 2560;
  values[mBlack] = 25600;
  // Black is displayed first, so its 255 leads the bytes. A reader expecting C, M, Y, K would take
  // it for cyan, which is why this space is not pure.
  const CsDeviceN ordered = Space({mCyan, mMagenta, mYellow, mBlack}, false);
  EXPECT_FALSE(ordered.IsPureCMYK());
  EXPECT_EQ(Bytes(ordered, values), (std::vector<int>{255, 26, 0, 0}));  // display order

  // The sixth argument makes this a CMYK subset. Such a space writes four bytes in C, M, Y, K
  // order whatever the display order, with 0 for the members it lacks, here magenta and yellow.
  CsDeviceN subset(mJob, -1, false, false, false, true, 1, false);
  subset.SetSeparationUse(mBlack, true);
  subset.SetSeparationUse(mCyan, true);
  subset.SetOverprint(false);
  EXPECT_TRUE(subset.IsPureCMYK());
  EXPECT_EQ(Bytes(subset, values), (std::vector<int>{26, 0, 0, 255}));  // C, M, Y, K
  // A spot member spoils it.
  subset.SetSeparationUse(mOrange, true);
  EXPECT_FALSE(subset.IsPureCMYK());
}

TEST_F(ColorSpaceTest, CachedCountsFollowEveryMemberChange) {
  CsDeviceN space = Space({mCyan, mMagenta, mYellow, mBlack}, false);
  // Asking first lets the space compute and keep its counts; the changes that follow would give
  // wrong answers if one of them left the old counts in place.
  ASSERT_TRUE(space.IsPureCMYK());
  space.SetSeparationUse(mGreen, true);
  EXPECT_FALSE(space.IsPureCMYK());
  space.SetSeparationUse(mGreen, false);
  EXPECT_TRUE(space.IsPureCMYK());
  space.SetSeparationUse(mYellow, false);
  EXPECT_FALSE(space.IsPureCMYK());
  // The added space overprints, yet the result is pure again: Unite takes over members but not the
  // overprint of its argument.
  space.Unite(Space({mYellow}));
  EXPECT_TRUE(space.IsPureCMYK());
  space.Intersect(Space({mCyan, mMagenta}));
  EXPECT_FALSE(space.IsPureCMYK());
  EXPECT_EQ(Members(space), (std::vector<int>{mCyan, mMagenta}));
}

TEST_F(ColorSpaceTest, SlotsOutsideTheTableAreIgnored) {
  CsDeviceN space = Space({mOrange});
  // Slots run from 0 to 63, so 64 is the first one past the end. Setting such a slot changes
  // nothing, and asking for it answers false instead of reading outside the table.
  for (const int slot : {-1, 64, 1000, -4}) {
    space.SetSeparationUse(slot, true);
    EXPECT_FALSE(space.InColorSpace(slot));
  }
  EXPECT_EQ(Members(space), std::vector<int>{mOrange});
  EXPECT_EQ(space.GetSepSorted(-1), -1);
  EXPECT_EQ(space.GetSepSorted(64), -1);
}

// ---- Set operations and parts ----------------------------------------------------------------

TEST_F(ColorSpaceTest, DifferWithKnockingOutAndOverprintingSpaces) {
  // Subtracting a space that knocks out removes everything, also the members it does not have
  // itself, because a knock-out covers the other separations too.
  CsDeviceN knocked = Space({mCyan, mOrange, mGreen}, false);
  knocked.Differ(Space({mOrange}, false));
  EXPECT_TRUE(knocked.IsEmpty());
  EXPECT_FALSE(knocked.HasOverprint());

  CsDeviceN overprinted = Space({mCyan, mOrange, mGreen}, false);
  // Subtracting an overprinting space removes just the shared members; black is not in the first
  // space and has no effect. The remainder overprints, although the space itself began as a
  // knock-out.
  overprinted.Differ(Space({mOrange, mBlack}, true));
  EXPECT_EQ(Members(overprinted), (std::vector<int>{mCyan, mGreen}));
  EXPECT_TRUE(overprinted.HasOverprint());

  // Against a single separation.
  CsDeviceN withGray = Space({mCyan, mOrange});
  withGray.Differ(CsDeviceGray(mJob, mOrange, false));
  EXPECT_EQ(Members(withGray), std::vector<int>{mCyan});
}

TEST_F(ColorSpaceTest, UniteSkipsWhatTheRemapDoesNotOutput) {
  auto remap = std::make_shared<seppdftyp>();
  for (const int slot : {mCyan, mMagenta, mOrange}) {
    remap->GetSepMapTable().addSeparation(GetSeparationName(mJob, slot), Cmyk{}, true, false, true,
                                          true);
  }
  // Green differs from the entries above in its fifth argument, which is false, and so is not
  // output. Black and yellow have no entry at all and are left out just the same.
  remap->GetSepMapTable().addSeparation("Green", Cmyk{}, true, false, false, true);
  CsDeviceN space(mJob, -1, false, false, false, false, 1, false, remap);
  space.Unite(Space({mCyan, mOrange, mGreen, mBlack}));
  EXPECT_EQ(Members(space), (std::vector<int>{mCyan, mOrange}));
  // A colour's values never select what the remap leaves out either.
  const Values values = Filled(5000);
  const CsDeviceN colour(mJob, values.data(), 1, 25600, false, false, false, false, 1, false, false,
                         false, false, false, remap);
  EXPECT_EQ(Members(colour), (std::vector<int>{mCyan, mMagenta, mOrange}));
  // A copy shares the remap.
  const CsDeviceN copy(colour);
  // The four owners are the local pointer, space, colour and copy.
  EXPECT_EQ(remap.use_count(), 4);
  EXPECT_TRUE(copy.IsEqual(colour));
}

TEST_F(ColorSpaceTest, SevenMembersInPartsOfThree) {
  const int extra = Add("Violet", 50, 100, 0, 0);
  SetUsage(std::vector<int>(64, 1));
  const std::vector<int> members = {mCyan, mMagenta, mYellow, mBlack, mOrange, mGreen, extra};
  const CsDeviceN space = Space(members, false, 3);
  ASSERT_EQ(space.GetSepCount(), 7);
  // Seven members in parts of three make 3, 3 and 1, so three parts.
  ASSERT_EQ(space.pdfGetNumParts(), 3);
  struct Case {
    int k;
    std::vector<int> members;
    bool overprint;
  };
  // Parts are numbered from the end: the highest number holds the first members in display order
  // and part 0 the remainder. Part 0 alone keeps the knock-out of the whole space; the others
  // overprint, so that they do not erase what another part painted. Numbers outside 0 to 2 give an
  // empty, overprinting part.
  const Case cases[] = {
      {2, {mCyan, mMagenta, mYellow}, true},
      {1, {mBlack, mOrange, mGreen}, true},
      {0, {extra}, false},
      {3, {}, true},
      {-1, {}, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.k);
    // pdfGetPart returns a new object that belongs to the caller.
    const std::unique_ptr<CsMasked> part(space.pdfGetPart(t.k));
    EXPECT_EQ(Members(*part), t.members);
    EXPECT_EQ(part->HasOverprint(), t.overprint);
  }
  // A part size of 0 counts as 1.
  EXPECT_EQ(Space(members, false, 0).pdfGetNumParts(), 7);
  EXPECT_EQ(Space(members, false, 7).pdfGetNumParts(), 1);
  // Even an empty space counts as one part, so a loop over the parts runs at least once.
  EXPECT_EQ(Space({}, false, 3).pdfGetNumParts(), 1);
}

TEST_F(ColorSpaceTest, EqualityComparesMembersAndFlags) {
  const CsDeviceN a = Space({mCyan, mOrange});
  CsDeviceN b = Space({mCyan, mOrange});
  EXPECT_TRUE(a == b);
  b.SetSeparationUse(mGreen, true);
  EXPECT_FALSE(a == b);
  b.SetSeparationUse(mGreen, false);
  // Green is out again, so the members match and this flag alone makes the two unequal.
  b.AllowSeparationCSOutput(false);
  EXPECT_FALSE(a.IsEqual(b));
  EXPECT_FALSE(a.IsEqual(CsDeviceN(mJob, -1, false, false, false, false, 2, false)));
  EXPECT_FALSE(a.IsEqual(CsDeviceGray(mJob, mCyan, false)));
  const std::unique_ptr<ColorSpace> clone(a.Clone());
  EXPECT_TRUE(clone->IsEqual(a));
}

TEST(ColorSpaceClass, IdentifiersAreTheirAsciiNames) {
  // Packs four letters into a number with the first one in the highest byte: "GRAY" becomes
  // 0x47524159. The array size of 5 includes the closing zero, so a name of another length does
  // not compile.
  auto code = [](const char(&s)[5]) { return (s[0] << 24) | (s[1] << 16) | (s[2] << 8) | s[3]; };
  EXPECT_EQ(ColorSpace::kClassID, code("Base"));
  EXPECT_EQ(CsDeviceGray::kClassID, code("GRAY"));
  EXPECT_EQ(CsDeviceN::kClassID, code("DEVN"));
  EXPECT_FALSE(ColorSpace::GetUseTRDotgain());
  ColorSpace::SetUseTRDotgain(true);
  EXPECT_TRUE(ColorSpace::smUseTRDotgain);
  // The flag is static and outlives this test, so it goes back to the false that the test started
  // from.
  ColorSpace::SetUseTRDotgain(false);
}

TEST_F(ColorSpaceTest, AJobWithoutSeparations) {
  jobstr* empty = jobnew(false);
  ASSERT_EQ(sepfrejob(empty), 0);
  const Values values = Filled(12800);
  // Pick-first, add-CMYK and take-unused are all on, and still nothing is selected, since there is
  // no separation to choose.
  const CsDeviceN space(empty, values.data(), 1, 25600, true, false, true, false, 3, false, false,
                        false, false, true);
  EXPECT_TRUE(space.IsEmpty());
  EXPECT_EQ(space.pdfGetNumParts(), 1);
  // In a job without separations a single 0 byte is written. An empty space in a job that has
  // separations writes no byte, as the white cases above show.
  EXPECT_EQ(Bytes(space, values), std::vector<int>{0});
  const std::unique_ptr<CsMasked> part(space.pdfGetPart(0));
  EXPECT_TRUE(part->IsEmpty());
}

// ---- One separation --------------------------------------------------------------------------

TEST_F(ColorSpaceTest, GraySeparationsOutsideTheJobWriteADebugLine) {
  DebugLines debug;
  // A negative slot is accepted silently and stands for no separation; a slot past the table, such
  // as 70, is reported.
  const CsDeviceGray getter(mJob, -4, false);
  EXPECT_TRUE(debug.lines.empty());
  const CsDeviceGray beyond(mJob, 70, false);
  EXPECT_EQ(debug.lines, std::vector<std::string>{"CsDeviceGray::CsDeviceGray >> illegal sep 70"});
  EXPECT_FALSE(beyond.InColorSpace(70));
  debug.lines.clear();
  const CsDeviceGray none(mJob, false);
  // With no separation to write, SepsToBuffer leaves the buffer untouched and reports it. The
  // lines were cleared before, so the comparison sees this message alone.
  EXPECT_EQ(Bytes(none, Filled(0)), std::vector<int>{});
  EXPECT_EQ(debug.lines, std::vector<std::string>{"CsDeviceGray::sepsToBuffer >> not allowed"});
  EXPECT_EQ(none.GetSepCount(), 0);
  EXPECT_TRUE(none.IsEmpty());
}

TEST_F(ColorSpaceTest, GraySetOperations) {
  CsDeviceGray gray(mJob, mOrange, false);
  EXPECT_TRUE(gray.IsDeviceGray());
  EXPECT_FALSE(gray.IsDeviceN());
  EXPECT_EQ(gray.GetClassID(), CsDeviceGray::kClassID);
  EXPECT_EQ(gray.GetSepCount(), 1);
  // For a single separation the position is the slot itself, not a running number, so position 0
  // is empty here.
  EXPECT_EQ(gray.GetSepSorted(mOrange), mOrange);
  EXPECT_EQ(gray.GetSepSorted(0), -1);
  gray.Intersect(Space({mOrange, mCyan}));
  EXPECT_EQ(gray.GetSepCount(), 1);
  gray.Intersect(Space({mCyan}));
  EXPECT_EQ(gray.GetSepCount(), 0);
  EXPECT_FALSE(gray.InColorSpace(mOrange));
  // The argument holds cyan and not Orange, yet the count returns to 1. The space still stands for
  // Orange, as the comparison below confirms.
  gray.Unite(Space({mCyan}));
  EXPECT_EQ(gray.GetSepCount(), 1);
  gray.Differ(Space({mOrange}));
  EXPECT_EQ(gray.GetSepCount(), 0);
  // Equal by separation; the count is not compared.
  EXPECT_TRUE(gray.IsEqual(CsDeviceGray(mJob, mOrange, false)));
  EXPECT_FALSE(gray.IsEqual(CsDeviceGray(mJob, mGreen, false)));
  EXPECT_FALSE(gray.IsEqual(CsDeviceGray(mJob, mOrange, true)));
  const std::unique_ptr<CsMasked> part(gray.pdfGetPart(0));
  // Part 0 equals the space itself, even now that its count is 0.
  EXPECT_TRUE(part->IsEqual(gray));
  std::string name = "kept";
  // Without a name to give, the call answers false and leaves the caller's string alone.
  EXPECT_FALSE(gray.pdfGetTRName(name));
  EXPECT_EQ(name, "kept");
}

// ---- PostScript lists ------------------------------------------------------------------------

TEST(PSOutSeparationLists, CopyAndAddFromTheSameList) {
  PSOutExcludedSeparationsList excluded;
  EXPECT_EQ(excluded.size(), 0u);
  excluded.AddSeparation("Varnish*");
  // Adding an entry of the list itself, often enough for the list to grow.
  for (int i = 0; i < 40; ++i) excluded.AddSeparation(excluded[0]);
  EXPECT_EQ(excluded.size(), 41u);
  // One entry plus 40 additions makes 41. The last one is still intact, so the name survived the
  // list moving its storage while the argument came from that same storage.
  EXPECT_EQ(excluded[40], "Varnish*");
  PSOutExcludedSeparationsList copy(excluded);
  // Emptying the original must not reach the copy, which needs entries of its own.
  excluded.clear();
  EXPECT_EQ(copy.size(), 41u);
  // The star at the end of an entry stands for any further text, so "Varnish*" also covers
  // "Varnish gloss".
  EXPECT_TRUE(copy.IsExcluded("Varnish gloss"));
  EXPECT_FALSE(excluded.IsExcluded("Varnish gloss"));

  PSOutIncludeSeparationsList included;
  included.AddSeparation("Cyan");
  PSOutIncludeSeparationsList assigned;
  assigned = included;
  // Growing the assigned list leaves the source at one entry, so the two share no storage.
  assigned.AddSeparation(assigned[0]);
  EXPECT_EQ(assigned.size(), 2u);
  EXPECT_EQ(included.size(), 1u);
  EXPECT_TRUE(assigned.IsIncluded("Cyan"));
}

// ---- Shadings --------------------------------------------------------------------------------

TEST_F(ColorSpaceTest, ShadingsCompareTheirColourArraysByIdentity) {
  const Values first = Filled(0);
  const Values second = Filled(25600);
  // The same values as the second colour at another address. Shadings compare the addresses, so
  // this alone makes the copied one unequal.
  const Values secondCopy = Filled(25600);
  const TivaneLib::Coord start{0.0, 0.0};
  const TivaneLib::Coord end{100.0, 50.0};
  // The shading takes over the new colour space and deletes it, so each shading here gets one of
  // its own.
  const TivaneLib::Shading a(2, start, end, new CsDeviceN(Space({mCyan})), first.data(),
                             second.data());
  const TivaneLib::Shading same(2, start, end, new CsDeviceN(Space({mCyan})), first.data(),
                                second.data());
  const TivaneLib::Shading copied(2, start, end, new CsDeviceN(Space({mCyan})), first.data(),
                                  secondCopy.data());
  EXPECT_TRUE(a.isEqual(same));
  EXPECT_FALSE(a.isEqual(copied));
  EXPECT_TRUE(a.GetFirstReals().empty());
  EXPECT_EQ(a.GetSecondReals(), std::vector<double>{1.0});
  EXPECT_EQ(a.GetColors().size(), 2u);

  struct Case {
    const char* name;
    TivaneLib::Shading other;
  };
  // Holds the same two addresses that the other constructor receives, so in the case using it just
  // the reals differ.
  const std::vector<const uint16_t*> colours = {first.data(), second.data()};
  const Case cases[] = {
      {"type", TivaneLib::Shading(3, start, end, new CsDeviceN(Space({mCyan})), first.data(),
                                  second.data())},
      {"end", TivaneLib::Shading(2, start, {100.0, 51.0}, new CsDeviceN(Space({mCyan})),
                                 first.data(), second.data())},
      {"colour space", TivaneLib::Shading(2, start, end, new CsDeviceN(Space({mMagenta})),
                                          first.data(), second.data())},
      {"reals",
       TivaneLib::Shading(2, start, end, new CsDeviceN(Space({mCyan})), colours, {}, {1.0, 2.0})},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_FALSE(a.isEqual(t.other));
  }
  // Two colours given without reals get an empty first list and 1.0 as the second; spelling these
  // out through the vector constructor gives an equal shading.
  EXPECT_TRUE(a.isEqual(
      TivaneLib::Shading(2, start, end, new CsDeviceN(Space({mCyan})), colours, {}, {1.0})));
  // A NaN equals nothing, itself included.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TivaneLib::Shading odd(2, {nan, 0.0}, end, new CsDeviceN(Space({mCyan})), first.data(),
                               second.data());
  EXPECT_FALSE(odd.isEqual(odd));
}

TEST_F(ColorSpaceTest, ShadingCopiesOwnTheirColourSpaces) {
  const Values first = Filled(0);
  const Values second = Filled(25600);
  TivaneLib::Shading a(2, {}, {1.0, 1.0}, new CsDeviceN(Space({mCyan})), first.data(),
                       second.data());
  // Differs from the first shading in type, points, colours and the class of its colour space, so
  // the assignment below has to replace each of them.
  TivaneLib::Shading b(4, {}, {}, new CsDeviceGray(mJob, mOrange, false), second.data(),
                       first.data());
  {
    // This copy ends with the block, while the first shading is used again afterwards. If they
    // shared one colour space, it would be gone by then.
    const TivaneLib::Shading copy(a);
    EXPECT_TRUE(copy.isEqual(a));
    EXPECT_NE(copy.GetColorSpace(), a.GetColorSpace());
  }
  b = a;
  EXPECT_TRUE(b.isEqual(a));
  EXPECT_NE(b.GetColorSpace(), a.GetColorSpace());
  EXPECT_TRUE(b.GetColorSpace()->IsDeviceN());
  const TivaneLib::Shading& self = b;
  // Assigning a shading to itself: deleting the old colour space before cloning the new one would
  // clone from freed memory.
  b = self;
  EXPECT_TRUE(b.isEqual(a));
  // Every colour space is deleted once when the shadings go (AddressSanitizer
  // reports a double delete or a leak).
}

}  // namespace ColourSpaceTests
