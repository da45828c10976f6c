// The separation table: orders, lookups, process slots, flags and names.

#include <kernel/job/job_services.h>
#include <kernel/separation/separation_list.h>

#include "tests/kernel/separation/separation_test_util.h"

#include "kernel/screening/screening_p.h"

#include <appcore/base_color_list.h>
#include <genlib/event.h>
#include <syslib/text.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using SeparationTest::Code;
using SeparationTest::ExpectTableInvariants;
using SeparationTest::NamesInOrder;

// Adds nothing to the shared fixture; it only gives these tests their group name. The job, the
// event recorder, Add and Table come from the fixture, and the slot numbers expected below rely on
// each test starting with an empty table, where the first Add gives slot 0.
class SeparationTable : public SeparationTest::JobFixture {};

TEST_F(SeparationTable, NewJobHasAnEmptyTable) {
  ExpectTableInvariants(mJob, "new job");
  EXPECT_EQ(sepfrejob(mJob), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sepgetcmyk(mJob, i), -1);
  for (int p = 0; p < 64; ++p) {
    // The display order is a full permutation even when nothing is in use: entry p holds p for all
    // 64 places. The count alone decides which entries mean something, so sepsoruse gives -1 here
    // for each p, even with disabled separations let through.
    EXPECT_EQ(Table().displayOrder[p], p);
    EXPECT_EQ(sepsoruse(mJob, p, true), -1);
  }
  EXPECT_EQ(TivaneLib::FirstSeparation(mJob), -1);
  EXPECT_EQ(getInkResolution(mJob), 75);
  EXPECT_EQ(Table().parameterUpdateEnabled, 1);
  EXPECT_EQ(Table().owner, mJob);
  // Slot 5 lies past the count of 0, so this reads a free record. Free records hold defaults, not
  // leftovers: coverage -1 and the printing method "unknown".
  EXPECT_EQ(Table().records[5].inkCoverage, -1.0F);
  EXPECT_EQ(Table().records[5].printingMethod, "unknown");
  EXPECT_EQ(sepfrejob(nullptr), 0);
  // Without a job there is no order to consult, so the position comes back unchanged as the slot:
  // 7 gives 7, not -1.
  EXPECT_EQ(sepsoruse(nullptr, 7, false), 7);
  EXPECT_EQ(getInkResolution(nullptr), 75);
}

// Each pair is the value set and the value read back. 1 and 998 survive; 0, -3 and 999 come back
// as 75, the value a new job or a null job also gives. The test doesn't settle whether the setter
// or the getter replaces them, so callers can rely only on what the getter returns.
TEST_F(SeparationTable, InkResolutionOutsideItsRangeReadsAs75) {
  for (const auto& [stored, read] : std::vector<std::pair<int, int>>{
           {1, 1}, {998, 998}, {999, 75}, {0, 75}, {-3, 75}, {300, 300}}) {
    setInkResolution(mJob, stored);
    EXPECT_EQ(getInkResolution(mJob), read) << stored;
  }
}

TEST_F(SeparationTable, ProcessInksGetTheirDefaults) {
  // An ink index of -1 asks for all four process inks; an index from 0 to 3 names one, in the
  // order cyan, magenta, yellow, black.
  sepnewcmyk(mJob, -1, true);
  ExpectTableInvariants(mJob, "sepnewcmyk");
  struct Expected {
    const char* name;
    float angle;
    uint8_t rgb[3];
    uint8_t cmyk[4];
  };
  const Expected kExpected[] = {{"Cyan", 15.0F, {0, 143, 219}, {100, 0, 0, 0}},
                                {"Magenta", 75.0F, {194, 0, 89}, {0, 100, 0, 0}},
                                {"Yellow", 0.0F, {245, 227, 0}, {0, 0, 100, 0}},
                                {"Black", 45.0F, {31, 31, 33}, {0, 0, 0, 100}}};
  ASSERT_EQ(sepfrejob(mJob), 4);
  EXPECT_TRUE(jobIsCMYK(mJob));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kExpected[i].name);
    const int slot = sepgetcmyk(mJob, i);
    // Must stop the test on failure: a slot of -1 would be used as an index into the records just
    // below.
    ASSERT_GE(slot, 0);
    // sepiscmyk is the inverse of sepgetcmyk: it goes from the slot back to the ink index.
    // sepsorscr goes from the slot to its place in the display order, which for a table holding
    // just these four equals the ink index as well.
    EXPECT_EQ(sepiscmyk(mJob, slot), i);
    EXPECT_EQ(sepsorscr(mJob, slot), i);
    const SeparationRecord& record = Table().records[slot];
    EXPECT_EQ(record.name, kExpected[i].name);
    EXPECT_EQ(scrang(mJob, 0, slot), kExpected[i].angle);
    EXPECT_EQ(record.r, kExpected[i].rgb[0]);
    EXPECT_EQ(record.g, kExpected[i].rgb[1]);
    EXPECT_EQ(record.b, kExpected[i].rgb[2]);
    // The channels are widened from uint8_t to int so that one comparison covers all four and a
    // failure prints them as plain numbers.
    EXPECT_EQ((std::vector<int>{record.c, record.m, record.y, record.k}),
              (std::vector<int>(kExpected[i].cmyk, kExpected[i].cmyk + 4)));
    EXPECT_STREQ(sepnamcmykpoi(mJob, slot), kExpected[i].name);
  }
  EXPECT_TRUE(sepHasBlackDefinition(mJob, sepgetcmyk(mJob, 3)));
  EXPECT_FALSE(sepHasBlackDefinition(mJob, sepgetcmyk(mJob, 0)));
  EXPECT_FALSE(sepHasBlackDefinition(mJob, -1));
}

TEST_F(SeparationTable, LookupsByNameFollowTheirOwnCaseRules) {
  sepnewcmyk(mJob, -1, false);
  const int spot = Add("Pantone 300 C");
  // The process inks take slots 0 to 3, so the first spot ink lands in slot 4. The test stops here
  // if not, because the lookups below compare with this slot.
  ASSERT_EQ(spot, 4);
  // UTF-8 lookup: ASCII case ignored, other characters compared as bytes.
  EXPECT_EQ(TivaneLib::FindSeparation(mJob, "pantone 300 c"), spot);
  EXPECT_EQ(TivaneLib::FindSeparation(mJob, "CYAN"), sepgetcmyk(mJob, 0));
  // Ignoring case doesn't mean trimming: the blank at the end counts, so this name matches
  // nothing.
  EXPECT_EQ(TivaneLib::FindSeparation(mJob, "Cyan "), -1);
  EXPECT_EQ(TivaneLib::FindSeparation(mJob, "Orange"), -1);
  EXPECT_EQ(TivaneLib::FindSeparation(nullptr, "Cyan"), -1);
  // Platform lookup.
  EXPECT_EQ(sepfind(mJob, "MAGENTA"), sepgetcmyk(mJob, 1));
  EXPECT_EQ(sepfind(mJob, "pantone 300 C"), spot);
  EXPECT_EQ(sepfind(mJob, "Green"), -1);
  EXPECT_EQ(sepfind(mJob, nullptr), -1);
  // A name outside ASCII: the platform form and UTF-8 find the same slot.
  const int accented =
      Add("R\xC3\xA9"
          "flex Blue");
  ASSERT_GE(accented, 0);
  // The literal is split because f is a hexadecimal digit: written in one piece, the escape would
  // swallow it and no longer stand for a single byte.
  EXPECT_EQ(sepfind(mJob,
                    "R\xE9"
                    "flex Blue"),
            accented);
  // Only the ASCII letters R and B change case here. The accented letter keeps the same byte, so
  // the match doesn't depend on case folding outside ASCII.
  EXPECT_EQ(sepfind(mJob,
                    "r\xE9"
                    "flex blue"),
            accented);
  EXPECT_EQ(TivaneLib::FindSeparation(mJob,
                                      "r\xC3\xA9"
                                      "flex blue"),
            accented);
  EXPECT_STREQ(sepnampoi(mJob, accented),
               "R\xE9"
               "flex Blue");
  // Negative slots.
  EXPECT_EQ(GetSeparationName(mJob, -1), "");
  // Unlike the other name getters, this one returns a null pointer for a negative slot, not an
  // empty string, so its result has to be checked before it is used as text.
  EXPECT_EQ(sepnampoi(mJob, -1), nullptr);
  EXPECT_STREQ(sepnamcmykpoi(mJob, -1), "");
  EXPECT_EQ(sepnamcmykpoiUTF8(mJob, -1), "");
}

TEST_F(SeparationTable, ProcessSetterRefusesASlotAtOrBeyondTheCount) {
  Add("One");
  Add("Two");
  ASSERT_EQ(sepfrejob(mJob), 2);
  // Slot 2 is free and equal to the count: it must not become a process slot.
  sepSetCMYKFlag(mJob, 2, 0, true);
  EXPECT_EQ(sepgetcmyk(mJob, 0), -1);
  // 64 is the first index past the table and 70 lies further out; with a count of 2 both must be
  // refused before any record is touched.
  sepSetCMYKFlag(mJob, 64, 1, true);
  sepSetCMYKFlag(mJob, 70, 1, true);
  EXPECT_EQ(sepgetcmyk(mJob, 1), -1);
  // Here the slot is valid but the ink index isn't, since the indexes run from 0 to 3.
  sepSetCMYKFlag(mJob, 1, 4, true);
  // The array is indexed by ink and holds slots. 2 equals the count, 64 is past the table and -1
  // names no slot, so the first three entries set nothing; only the last one takes effect and
  // makes slot 1 black.
  const int slots[4] = {2, 64, -1, 1};
  setCMYKFlags(mJob, slots);
  EXPECT_EQ(sepgetcmyk(mJob, 0), -1);
  EXPECT_EQ(sepgetcmyk(mJob, 1), -1);
  EXPECT_EQ(sepgetcmyk(mJob, 3), 1);
  sepSetCMYKFlag(mJob, 0, 2, false);
  EXPECT_EQ(sepgetcmyk(mJob, 2), 0);
  ExpectTableInvariants(mJob, "process setters");
}

TEST_F(SeparationTable, ClearingProcessFlagsKeepsOnlyTheExactNames) {
  sepnewcmyk(mJob, -1, false);
  SetSeparationNameUTF8(mJob, sepgetcmyk(mJob, 1), "magenta");
  int saved[4] = {};
  // Both slots are read before the clearing call, because afterwards sepgetcmyk gives -1 for
  // magenta and the expected value would be lost.
  const int cyan = sepgetcmyk(mJob, 0);
  const int magenta = sepgetcmyk(mJob, 1);
  // Writes the current slots of the process inks to saved and then clears those whose name isn't
  // spelled exactly. "magenta" in lower case loses its process slot although lookups by name
  // ignore case; "Cyan" keeps it. The saved array still holds both slots.
  clearCMYKFlagsIfNeeded(mJob, saved);
  EXPECT_EQ(saved[0], cyan);
  EXPECT_EQ(saved[1], magenta);
  EXPECT_EQ(sepgetcmyk(mJob, 0), cyan);
  EXPECT_EQ(sepgetcmyk(mJob, 1), -1);
  // This one has no exception for exact names: cyan, which survived the call above, goes too.
  deleteCMYKFlags(mJob);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sepgetcmyk(mJob, i), -1);
  EXPECT_TRUE(mJob->fileState->IsModified());
}

TEST_F(SeparationTable, FlagsExcludeEachOtherAndLeaveTheProcessSlots) {
  sepnewcmyk(mJob, -1, false);
  const int cyan = sepgetcmyk(mJob, 0);
  // Adding the inks may have sent events; dropping them makes the count below cover the three
  // marks alone.
  mEvents.Clear();
  markSeparationAsOpaque(mJob, cyan, true);
  EXPECT_EQ(sepgetcmyk(mJob, 0), -1);
  EXPECT_TRUE(separationIsOpaque(mJob, cyan));
  markSeparationAsTechnical(mJob, cyan, true);
  EXPECT_FALSE(separationIsOpaque(mJob, cyan));
  markSeparationAsVarnish(mJob, cyan, true);
  EXPECT_TRUE(separationIsVarnish(mJob, cyan));
  EXPECT_FALSE(separationIsTechnical(mJob, cyan));
  // One event for each mark, three in all. Setting technical also takes opaque away, and setting
  // varnish takes technical away, but these side effects send no events of their own.
  EXPECT_EQ(mEvents.Count(Code("spar")), 3);
  mEvents.Clear();
  markSeparationAsVarnish(mJob, cyan, true);  // unchanged: no event
  EXPECT_EQ(mEvents.Count(Code("spar")), 0);
  EXPECT_FALSE(separationIsVarnish(nullptr, cyan));
  ExpectTableInvariants(mJob, "flags");
}

TEST_F(SeparationTable, OpaqueFlagsOfSpotInksAreSetAndReset) {
  sepnewcmyk(mJob, -1, false);
  const int spot = Add("Gold");
  uint64_t changed = 0;
  sepSetNonProcessInksToOpaque(mJob, changed);
  // The mask has one bit for each slot. Gold sits in slot 4 behind the process inks, so the mask
  // is 1 << 4 = 16 and the process inks leave no bits. The 1 has to be 64 bits wide, as slots go
  // up to 63 and a plain int would overflow.
  EXPECT_EQ(changed, uint64_t{1} << spot);
  EXPECT_TRUE(separationIsOpaque(mJob, spot));
  mEvents.Clear();
  // Takes the mask from the setter and undoes exactly those slots, so keep it unchanged between
  // the two calls. A single event results, carrying the spot's slot.
  sepResetOpaqueFlags(mJob, changed);
  EXPECT_FALSE(separationIsOpaque(mJob, spot));
  EXPECT_EQ(mEvents.mSlots, std::vector<int>{spot});
}

TEST_F(SeparationTable, DisabledSeparationsLeaveTheStandardWalk) {
  Add("A");
  const int b = Add("B");
  sepDisable(mJob, 0);
  // A disabled separation leaves a gap in the order: position 0 gives -1, not the next enabled
  // slot. Code that walks the positions must skip such gaps, as FirstSeparation does when it goes
  // on to B.
  EXPECT_EQ(sepsoruse(mJob, 0, false), -1);
  EXPECT_EQ(sepsoruse(mJob, 0, true), 0);
  EXPECT_EQ(TivaneLib::FirstSeparation(mJob), b);
  EXPECT_EQ(sepsorscr(mJob, 0), -1);
  EXPECT_EQ(sepGetCount(mJob, true, false), 1U);
  sepEnable(mJob, 0);
  EXPECT_EQ(sepsoruse(mJob, 0, false), 0);
  sepDisable(mJob, 40);  // beyond the count: nothing
  EXPECT_FALSE(sepIsDisabled(mJob, 40));
}

TEST_F(SeparationTable, NestedResettersRestoreWhenTheOuterOneEnds) {
  Add("A");
  Add("B");
  sepDisable(mJob, 1);
  {
    // Construction enables all separations for the length of the scope, so B in slot 1 reads as
    // enabled. Only the outermost resetter puts the old state back; the inner one must end without
    // touching it, or code later in the outer scope would lose B.
    TivaneLib::SeparationResetter outer(mJob);
    EXPECT_FALSE(sepIsDisabled(mJob, 1));
    { TivaneLib::SeparationResetter inner(mJob); }
    EXPECT_FALSE(sepIsDisabled(mJob, 1)) << "restored by the inner resetter";
    // C takes slot 2 after the outer resetter was made. When the scope ends it comes out disabled,
    // whereas A, enabled beforehand, stays enabled.
    Add("C");
  }
  EXPECT_FALSE(sepIsDisabled(mJob, 0));
  EXPECT_TRUE(sepIsDisabled(mJob, 1));
  EXPECT_TRUE(sepIsDisabled(mJob, 2)) << "added inside the scope";
}

TEST_F(SeparationTable, OutputCountStopsAfterTheLastNamedSeparation) {
  Add("A");
  Add("B");
  Add("C");
  deleteSeparation(mJob, 2);
  ExpectTableInvariants(mJob, "after deleting the last");
  EXPECT_EQ(orderFreeJob(mJob), 2);
  EXPECT_EQ(jobSeparationMap(mJob)[0], 0);
  EXPECT_EQ(jobSeparationMap(mJob)[1], 1);
  // A free slot left below the count (as a deletion leaves it until the count
  // is recomputed) is not counted at the end of the output order.
  Add("C2");
  Add("D");
  ASSERT_EQ(sepfrejob(mJob), 4);
  // Frees the last displayed record by hand while the count stays at 4. The output map isn't
  // updated by such a write, so initSeperationMap has to run before the map is read.
  Table().records[Table().displayOrder[3]] = TivaneLib::SeparationTemplates::Empty();
  initSeperationMap(mJob);
  // The count is 4 but the last place is free, so the output order ends after 3. The map still
  // lists that slot at place 3, and from place 4 on, past the count, each entry is its own index.
  EXPECT_EQ(orderFreeJob(mJob), 3);
  EXPECT_EQ(jobSeparationMap(mJob)[3], Table().displayOrder[3]);
  EXPECT_EQ(jobSeparationMap(mJob)[4], 4);
}

TEST_F(SeparationTable, UsageQueries) {
  const int a = Add("A");
  const int b = Add("B");
  // Usage values are bits, given in slot order. A gets 1 | 4 = 5: the 1 makes sepisused return 1
  // and the 4 marks use in a placed picture. B gets 2, which sepisused returns as 2. The last two
  // values have no separation, since the count is 2, and are dropped.
  SetSeparationUsage(mJob, {1 | 4, 2, 1, 1});
  EXPECT_EQ(sepisused(mJob, a, false), 1);
  EXPECT_EQ(sepisused(mJob, b, false), 2);
  EXPECT_TRUE(SeparationIsUsedInPlacedPicture(mJob, a));
  EXPECT_FALSE(SeparationIsUsedInPlacedPicture(mJob, b));
  EXPECT_EQ(Table().records[2].usage, 0) << "beyond the count";
  EXPECT_EQ(sepGetCount(mJob, false, false), 1U);
  markSeparationAsTechnical(mJob, a, true);
  EXPECT_TRUE(TivaneLib::TechnicalSeparationInUse(mJob));
  // A is technical and in use, but it isn't a process ink, so only the first of the two queries is
  // true.
  EXPECT_FALSE(TivaneLib::ProcessSeparationMarkedTechnical(mJob));
  sepDisable(mJob, 0);
  // Disabling hides the usage without erasing it: A reads as unused unless the last argument lets
  // disabled separations through, and then gives 1 again.
  EXPECT_EQ(sepisused(mJob, a, false), 0);
  EXPECT_EQ(sepisused(mJob, a, true), 1);
}

// The result is true only when a suffix was turned into C, so false doesn't mean that the name is
// unchanged: "PANTONE 300 CVU" becomes "PANTONE 300 U" and still gives false. A matching prefix is
// also put into capitals, and a name without that prefix keeps its suffix, as "Process Cyan CVC"
// does.
TEST(SeparationNames, CVSuffixes) {
  struct Case {
    const char* in;
    const char* out;
    bool result;
  };
  for (const Case& c :
       {Case{"pantone 300 cvc", "pantone 300 C", true},
        Case{"PANTONE 300 CVP", "PANTONE 300 C", true},
        Case{"PANTONE 300 CV", "PANTONE 300 C", true},
        Case{"PANTONE 300 PC", "PANTONE 300 C", true},
        Case{"PANTONE 300 CVU", "PANTONE 300 U", false},
        Case{"PANTONE 300 C", "PANTONE 300 C", false},
        Case{"Process Cyan CVC", "Process Cyan CVC", false}, Case{"PANTONE", "PANTONE", false}}) {
    std::string name = c.in;
    EXPECT_EQ(convertCVSuffix(name), c.result) << c.in;
    EXPECT_EQ(name, c.out) << c.in;
  }
}

TEST(SeparationNames, HexachromeSignInEitherForm) {
  // The same sign as one byte in the platform form and as two bytes in UTF-8. Both must go
  // completely; dropping only the second of the two bytes would leave broken UTF-8.
  for (const char* in : {"Hexachrome\xAE Orange", "Hexachrome\xC2\xAE Orange"}) {
    std::string name = in;
    EXPECT_TRUE(convertHexachromePrefix(name));
    EXPECT_EQ(name, "Hexachrome Orange");
  }
  std::string plain = "Hexachrome Orange";
  EXPECT_FALSE(convertHexachromePrefix(plain));
  const QorSys::Uni16String wide = QorSys::UTF8ToUni16String("Hexachrome\xC2\xAE Green");
  EXPECT_EQ(QorSys::Uni16ToUTF8String(convertHexachromePrefix(wide)), "Hexachrome Green");
  // Runs both rewrites in one call: the sign is removed after the prefix and the CV at the end
  // becomes C.
  std::string cv = "PANTONE Hexachrome\xC2\xAE Orange CV";
  EXPECT_EQ(TivaneLib::sepGetYelkInkBookCompatibleInkName(cv), "PANTONE Hexachrome Orange C");
}

TEST(SeparationNames, TruncationAndProcessNames) {
  // With a line break the text is cut there and the blanks before it stay; without one, blanks at
  // the end are removed. The two rules aren't combined, so "Gold" keeps its two blanks here.
  std::string text = "Gold  \r\nrest";
  TivaneLib::sepTruncate(text);
  EXPECT_EQ(text, "Gold  ");
  text = "Gold   ";
  TivaneLib::sepTruncate(text);
  EXPECT_EQ(text, "Gold");
  EXPECT_TRUE(TivaneLib::SeparationNameIsCMYK("yellow"));
  EXPECT_FALSE(TivaneLib::SeparationNameIsCMYK("Yellow 2"));
  EXPECT_TRUE(TivaneLib::InkBookTypeIsCoated(""));
  EXPECT_TRUE(TivaneLib::InkBookTypeIsUncoated("goeu"));
  EXPECT_FALSE(TivaneLib::InkBookTypeIsMatte("pms1000c"));
  EXPECT_EQ(TivaneLib::GetPrintingMethods().size(), 10U);
  EXPECT_EQ(TivaneLib::GetPrintingMethods().back(), "unknown");
  EXPECT_EQ(TivaneLib::GetStdStringPrintingMethod(TivaneLib::GetUni16PrintingMethod("flexo")),
            "flexo");
}

// The limit counts bytes, and a character that doesn't fit whole is dropped. "ab" plus a two-byte
// character is 4 bytes: a limit of 3 leaves "ab", a limit of 4 keeps it all. The result can fall
// up to three bytes short, and with a four-byte character first and a limit of 2 it is empty.
TEST(SeparationNames, CutsKeepWholeUTF8Characters) {
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  };
  for (const Case& c :
       {Case{"abc", 5, "abc"}, Case{"ab\xC3\xA9", 3, "ab"}, Case{"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        Case{"a\xE2\x82\xAC"
             "b",
             3, "a"},
        Case{"\xF0\x9F\x8E\xA8x", 2, ""}}) {
    std::string text = c.in;
    TivaneLib::CutUTF8(text, c.max);
    EXPECT_EQ(text, c.out) << c.in << " / " << c.max;
  }
}

TEST_F(SeparationTable, LongNamesAreCutAtACharacterBoundary) {
  // 98 ASCII bytes and a two-byte character: cutting to 99 bytes must drop
  // the whole character.
  const std::string name = std::string(98, 'x') + "\xC3\xA9" + "tail";
  const int slot = Add(name);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(GetSeparationName(mJob, slot), std::string(98, 'x'));
  // The platform name holds at most 255 bytes.
  const std::string longName(300, 'y');
  // The 99-byte cut belongs to adding. A name set later isn't cut that short: of the 300 bytes
  // given here, 255 reach the platform name.
  SetSeparationNameUTF8(mJob, slot, longName);
  EXPECT_EQ(std::string(sepnampoi(mJob, slot)), std::string(255, 'y'));
}

TEST_F(SeparationTable, PrintingMethodChangesNotifyOnRequest) {
  const int slot = Add("Gold");
  mEvents.Clear();
  SetSeparationPrintingMethod(mJob, slot, "flexo", false);
  EXPECT_EQ(mEvents.Count(Code("spar")), 0);
  // The last argument asks for an event, but one is sent only when the value changes. The first
  // call goes from "flexo" to "gravure" and notifies; the second finds the same value and stays
  // silent, hence one event.
  SetSeparationPrintingMethod(mJob, slot, "gravure", true);
  SetSeparationPrintingMethod(mJob, slot, "gravure", true);
  EXPECT_EQ(mEvents.Count(Code("spar")), 1);
  EXPECT_EQ(GetSeparationPrintingMethod(mJob, slot), "gravure");
  EXPECT_EQ(GetSeparationPrintingMethod(nullptr, slot), "unknown");
}

TEST_F(SeparationTable, RevertResetsTheTableAndClosingFreesIt) {
  sepnewcmyk(mJob, -1, false);
  mJob->Revert();
  ExpectTableInvariants(mJob, "reverted");
  EXPECT_EQ(sepfrejob(mJob), 0);
  EXPECT_EQ(sepgetcmyk(mJob, 0), -1);
  EXPECT_TRUE(Table().records[0].IsFree());
  EXPECT_EQ(Table().records[0].position, kNoSeparationPosition);
  // Reverting keeps the table and empties it; closing frees it and sets the job's pointer to null.
  // This has to come last, since Table() has nothing to refer to afterwards.
  QorGen::EventController::Instance().Send(QorGen::Event(kJobEventClosing, mJob));
  EXPECT_EQ(mJob->separations, nullptr);
}

TEST_F(SeparationTable, TemplatesHoldTheProcessDefinitions) {
  using T = TivaneLib::SeparationTemplates;
  EXPECT_EQ(T::Empty().r, 255);
  EXPECT_EQ(T::Empty().labL, 100.0F);
  EXPECT_EQ(T::Empty().position, kNoSeparationPosition);
  EXPECT_EQ(T::Cyan().labA, -37.96F);
  EXPECT_EQ(T::Yellow().labB, 102.81F);
  EXPECT_EQ(T::Black().k, 100);
  EXPECT_EQ(T::UnnamedBlack().position, 99);
  EXPECT_STREQ(T::Magenta().platformName, "Magenta");
  TivaneCore::SeparationInfo info;
  sepnewcmyk(mJob, 1, false);
  getSeparationInfo(mJob, sepgetcmyk(mJob, 1), info);
  EXPECT_EQ(info.getName(), "Magenta");
  EXPECT_EQ(info.getM(), 100);
  EXPECT_EQ(TivaneLib::sepGetInkBook(mJob, sepgetcmyk(mJob, 1)), "process");
}

// The arguments are mostly different numbers, 1 to 11 across the three arrays, so that two swapped
// arguments or channels show up as a wrong value.
TEST(SeparationRecords, FullConstructorFillsEveryField) {
  const uint8_t saved[4] = {1, 2, 3, 4};
  const uint8_t cmyk[4] = {5, 6, 7, 8};
  const uint8_t rgb[3] = {9, 10, 11};
  const SeparationRecord record("Gr\xC3\xBCn", saved, cmyk, rgb, 50.0F, -20.0F, 30.0F, 7, 1, 0, 0,
                                0x1234, 12.5F, "flexo");
  EXPECT_EQ(record.name, "Gr\xC3\xBCn");
  // The two-byte UTF-8 character becomes a single byte in the platform name, which the constructor
  // derives from the UTF-8 name.
  EXPECT_STREQ(record.platformName, "Gr\xFCn");
  EXPECT_EQ(record.savedCmyk[3], 4);
  EXPECT_EQ(record.k, 8);
  EXPECT_EQ(record.b, 11);
  EXPECT_EQ(record.labA, -20.0F);
  EXPECT_EQ(record.position, 7);
  EXPECT_EQ(record.opaque, 1);
  EXPECT_EQ(record.parameterId, 0x1234);
  EXPECT_EQ(record.inkCoverage, 12.5F);
  EXPECT_EQ(record.printingMethod, "flexo");
  EXPECT_EQ(record.disabled, 0);
  EXPECT_EQ(record.usage, 0);
  EXPECT_TRUE(record.coverageBox.IsEmpty());
  EXPECT_EQ(record.coverageBox, SeparationRecord::kEmptyBox);
  EXPECT_EQ(record.inkBook, "") << "the ink-book controller is not activated";
}

// Operations of the scenarios below, run one after the other; the table's
// invariants are checked after each.
struct Step {
  const char* name;
  // Takes the job as an argument because each scenario runs on a job of its own, made after the
  // steps were built.
  std::function<void(jobstr*)> run;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> names;  // in display order at the end
};

// Gives -1 for an unknown name. Steps call it while they run, not while the list is built, because
// the slots exist only once the earlier steps have been carried out.
int SlotOf(jobstr* job, const char* name) { return TivaneLib::FindSeparation(job, name); }

std::vector<Scenario> Scenarios() {
  // The step keeps the pointer, not a copy of the text, and runs after this function has returned.
  // Pass string literals only.
  auto add = [](const char* name) {
    return Step{
        name, [name](jobstr* job) { TivaneLib::AddSeparation(job, name, -360.0F, 0, 0, 0, 100); }};
  };
  auto addCmyk = Step{
      "add cmyk", [](jobstr* job) { SeparationsController::Instance().AddCMYKSeparations(job); }};
  auto erase = [](const char* name) {
    return Step{name, [name](jobstr* job) { deleteSeparation(job, SlotOf(job, name)); }};
  };
  // The second index is the final place, not the entry to insert before: moving 0 to 2 turns A, B,
  // C into B, C, A.
  auto move = [](int from, int to) {
    return Step{"move", [from, to](jobstr* job) { MoveSeparation(job, from, to); }};
  };
  // Two rules shape many of the expected names. Process inks added by AddCMYKSeparations or
  // AddProcessSeparation go in front of the spots and sort themselves by ink, whatever the order
  // of the calls. A reused slot doesn't bring back its old place: D takes the slot freed by A and
  // is still shown last.
  return {
      {"process inks one by one",
       {add("Gold"), addCmyk},
       {"Cyan", "Magenta", "Yellow", "Black", "Gold"}},
      {"process inks around a spot",
       {add("Gold"), Step{"magenta", [](jobstr* job) { AddProcessSeparation(job, 1); }},
        Step{"black", [](jobstr* job) { AddProcessSeparation(job, 3); }},
        Step{"cyan", [](jobstr* job) { AddProcessSeparation(job, 0); }}},
       {"Cyan", "Magenta", "Black", "Gold"}},
      {"delete the middle of three", {add("A"), add("B"), add("C"), erase("B")}, {"A", "C"}},
      {"delete then add reuses the slot",
       {add("A"), add("B"), add("C"), erase("A"), add("D")},
       {"B", "C", "D"}},
      {"move 3 to 0", {add("A"), add("B"), add("C"), add("D"), move(3, 0)}, {"D", "A", "B", "C"}},
      {"move 0 to 2", {add("A"), add("B"), add("C"), move(0, 2)}, {"B", "C", "A"}},
      {"reverse",
       {add("A"), add("B"), add("C"),
        Step{"reverse",
             [](jobstr* job) { SeparationsController::Instance().ReverseSeparationOrder(job); }}},
       {"C", "B", "A"}},
      {"rename to a letter makes a process ink",
       {add("A"), add("B"),
        Step{"rename", [](jobstr* job) { RenameSeparationAtPosition(job, "m", 1, true); }}},
       {"A", "Magenta"}},
      {"move to front and behind",
       {add("A"), add("B"), add("C"), add("D"),
        Step{"front",
             [](jobstr* job) {
               SeparationsController::Instance().MoveSeparationToFront(job, SlotOf(job, "C"));
             }},
        Step{"behind",
             [](jobstr* job) {
               // After the first move the order is C, A, B, D. A then goes directly after D, which
               // gives C, B, D, A.
               SeparationsController::Instance().MoveSeparationBehind(job, SlotOf(job, "A"),
                                                                      SlotOf(job, "D"));
             }}},
       {"C", "B", "D", "A"}},
      {"set type on a process ink",
       {addCmyk,
        Step{"technical cyan",
             [](jobstr* job) {
               SeparationsController::Instance()
                   .GetSeparationWithID(job, sepgetcmyk(job, 0))
                   ->SetType(Separation::kTechnical);
             }},
        erase("Yellow")},
       {"Cyan", "Magenta", "Black"}},
      {"counts, temporary names and all unused deleted",
       {Step{"sepsetcou", [](jobstr* job) { sepsetcou(job, 5); }},
        Step{"sepcretmp", [](jobstr* job) { sepcretmp(job, 5); }},
        Step{"sepdelall", [](jobstr* job) { sepdelall(job, true); }}},
       {"Cyan", "Magenta", "Yellow", "Black"}},
      {"linework, order and check case",
       {Step{"sepsetbla", [](jobstr* job) { sepsetbla(job); }}, add("B"), add("C"),
        Step{"order",
             [](jobstr* job) {
               // The entries are slots listed in the wanted display order. The step depends on
               // sepsetbla having made the separation named "Linework". The process inks added by
               // the next step go behind these three.
               const int entries[3] = {SlotOf(job, "C"), SlotOf(job, "Linework"), SlotOf(job, "B")};
               setSeparationOrder(job, entries, 3);
             }},
        Step{"sepsetcmyk", [](jobstr* job) { sepsetcmyk(job); }}},
       {"C", "Linework", "B", "Cyan", "Magenta", "Yellow", "Black"}},
      {"placed by the file reader",
       {add("A"), Step{"at position",
                       [](jobstr* job) {
                         AddSeparationAtPosition(job, "Z", 0.0F, 0, 0, 0, 100, 0, 0, 0, false, 1, 1,
                                                 false, false, false, true);
                         // Adding and sorting form one step, so the invariants are checked only
                         // once the display order has been rebuilt from the stored positions.
                         SortDisplayOrderByPosition(job, false);
                       }}},
       {"A", "Z"}},
  };
}

TEST_F(SeparationTable, EveryOperationKeepsTheInvariants) {
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    // A separate job for each scenario, not the fixture's, so that slots start again at 0 and
    // nothing carries over. It is closed at the end of the loop.
    jobstr* job = jobnew(false);
    ASSERT_NE(job, nullptr);
    for (const Step& step : scenario.steps) {
      step.run(job);
      ExpectTableInvariants(job, step.name);
    }
    EXPECT_EQ(NamesInOrder(job), scenario.names);
    jobClose(job);
  }
}

TEST_F(SeparationTable, The65thSeparationIsRefused) {
  // In an empty table each Add takes the lowest free slot, so the slot equals i up to 63.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(Add("Sep " + std::to_string(i)), i) << i;
  ExpectTableInvariants(mJob, "full");
  // A refused separation must leave the table as it was: the result is -1 and the count stays at
  // 64.
  EXPECT_EQ(Add("One more"), -1);
  EXPECT_EQ(sepfrejob(mJob), 64);
  // Deleting and adding in a full table reuses the slot.
  deleteSeparation(mJob, 10);
  ExpectTableInvariants(mJob, "deleted in a full table");
  // Slot 10 is the only free one, so the new separation can go nowhere else.
  EXPECT_EQ(Add("Again"), 10);
  ExpectTableInvariants(mJob, "refilled");
}

}  // namespace
