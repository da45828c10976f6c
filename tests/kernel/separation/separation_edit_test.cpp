// Adding, renaming, deleting and reordering separations, the separations'
// job parameters and edit log.

#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_parameters.h>

#include "separation_test_util.h"

#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/parameters/parameters.h>
#include <kernel/separation/separation_usage.h>

#include "kernel/separation/separation_parameters_p.h"

#include <appcore/edit_history.h>
#include <genlib/message.h>
#include <syslib/localization.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <typeinfo>

#include <string>
#include <vector>

namespace {

using SeparationTest::ExpectTableInvariants;
using SeparationTest::NamesInOrder;

// Exercises edits of a job's separation table, together with the parameters, messages, events and
// log entries that follow from them. The tests on this fixture build inks on its job or on a job
// of their own, make one kind of edit, then compare the names in display order and let
// ExpectTableInvariants check the table as a whole. A slot and a display position are different
// numbers: displayOrder leads from a position to a slot, and some calls take one, some the other.
// Name parameters are numbered over the used separations, so usage has to be computed or set
// before they are checked.
class SeparationEdit : public SeparationTest::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    QorGen::SetMessageSink(&mMessages);
  }
  void TearDown() override {
    // The sink is a member of this fixture, so it is taken out again before the fixture is
    // destroyed; otherwise a later message would go to an object that is gone.
    QorGen::SetMessageSink(nullptr);
    JobFixture::TearDown();
  }
  // Names added in order, each checked.
  void AddAll(const std::vector<std::string>& names) {
    // ASSERT_GE in a helper returns only from the helper: after a failed add the remaining names
    // are skipped, but the calling test goes on.
    for (const std::string& name : names) ASSERT_GE(Add(name), 0) << name;
  }
  QorGen::RecordingMessageSink mMessages;
};

TEST_F(SeparationEdit, The65thAddShowsMaxedOut) {
  // Slots are handed out in order from 0 to 63, so i is both the number in the name and the
  // expected slot. The 64 inks fill the table.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(Add("Ink " + std::to_string(i)), i);
  mMessages.Clear();
  EXPECT_EQ(Add("Ink 64"), -1);
  ASSERT_EQ(mMessages.Texts().size(), 1U);
  EXPECT_EQ(mMessages.Texts()[0], "SEPARATIONS/MAXED OUT");
  EXPECT_EQ(mMessages.Records()[0].severity, 2);
  // A name that exists is answered even in a full table.
  EXPECT_EQ(Add("ink 5"), 5);
  ExpectTableInvariants(mJob, "full");
}

TEST_F(SeparationEdit, AddingByNameFollowsTheProcessRules) {
  struct Case {
    const char* name;
    bool map;
    int c, m, y, k;
    const char* storedName;
    int processIndex;  // -1: not a process slot
    // A negative r skips the checks of the colour and of the screen angle for that row.
    int r, g, b;
  };
  const Case cases[] = {
      // Mapped: the process cyan with its defaults.
      {"cyan", true, 0, 0, 0, 0, "Cyan", 0, 0, 143, 219},
      // Not mapped, no CMYK: a copy of the template that is no process slot.
      {"cyan", false, 0, 0, 0, 0, "Cyan", -1, -1, -1, -1},
      // Not mapped, with CMYK: a plain separation under the given name.
      {"cyan", false, 50, 0, 0, 0, "cyan", -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.map ? " mapped" : " plain"));
    // Each row needs a job of its own: names are matched ignoring case, so a second "cyan" in the
    // same job would only answer the slot of the first.
    jobstr* job = jobnew(false);
    // The colour 1, 2, 3 and the angle 0 differ from the process values on purpose. In the mapped
    // row they must be replaced by 0, 143, 219 and 15 degrees, which shows that the process
    // defaults win over the arguments.
    const int slot = TivaneLib::AddSeparation(job, c.name, 0.0F, c.c, c.m, c.y, c.k, 1, 2, 3, false,
                                              0, 0, 0, c.map, true, "");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(GetSeparationName(job, slot), c.storedName);
    EXPECT_EQ(sepiscmyk(job, slot), c.processIndex);
    if (c.r >= 0) {
      const SeparationRecord& record = job->separations->records[slot];
      EXPECT_EQ(record.r, c.r);
      EXPECT_EQ(record.g, c.g);
      EXPECT_EQ(record.b, c.b);
      EXPECT_FLOAT_EQ(GetSeparationScreenAngle(job, slot), 15.0F);
    }
    ExpectTableInvariants(job, "added");
    jobClose(job);
  }
}

TEST_F(SeparationEdit, ACaseInsensitiveDuplicateAnswersItsSlot) {
  const int slot = Add("Pantone 485");
  EXPECT_EQ(Add("PANTONE 485"), slot);
  // sepfrejob follows the table's count, so 1 means that the second spelling took no slot.
  EXPECT_EQ(sepfrejob(mJob), 1);
  EXPECT_EQ(sepnew(mJob, "pantone 485", 0.0F, 0, 0, 0, 100), slot);
}

TEST_F(SeparationEdit, ProcessCreationAndCounts) {
  sepnewcmyk(mJob, 2, false);
  // Process inks are indexed 0 to 3 as cyan, magenta, yellow and black. sepgetcmyk answers the
  // slot that holds the ink, or -1 when the job has none.
  const int yellow = sepgetcmyk(mJob, 2);
  ASSERT_GE(yellow, 0);
  const SeparationRecord& record = Table().records[yellow];
  EXPECT_EQ(record.name, "Yellow");
  EXPECT_EQ(record.y, 100);
  EXPECT_EQ(record.r, 245);
  EXPECT_EQ(record.g, 227);
  EXPECT_EQ(record.b, 0);
  EXPECT_FLOAT_EQ(record.labL, 88.86F);
  EXPECT_EQ(record.inkBook, "process");
  EXPECT_FLOAT_EQ(GetSeparationScreenAngle(mJob, yellow), 0.0F);
  ExpectTableInvariants(mJob, "yellow");

  jobstr* job = jobnew(false);
  // On an empty job the first four places become the process inks. The rest get names with their
  // zero-based index, hence "Sep 4" for the fifth.
  sepsetcou(job, 6);
  EXPECT_EQ(NamesInOrder(job),
            (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Sep 4", "Sep 5"}));
  for (int i = 0; i < 4; ++i) EXPECT_GE(sepgetcmyk(job, i), 0) << i;
  ExpectTableInvariants(job, "sepsetcou");
  sepsetcou(job, 3);  // already more: nothing
  EXPECT_EQ(sepfrejob(job), 6);
  jobClose(job);

  job = jobnew(false);
  sepsetbla(job);
  EXPECT_EQ(NamesInOrder(job), std::vector<std::string>{"Linework"});
  // A second call finds the Linework separation in place and must not add another, so the count
  // stays 1.
  sepsetbla(job);
  EXPECT_EQ(sepfrejob(job), 1);
  jobClose(job);
}

TEST_F(SeparationEdit, TemporaryNamesAndLateCmyk) {
  AddAll({"A"});
  // The argument is the zero-based slot while the name counts from one: slot 1 becomes "2".
  sepcretmp(mJob, 1);
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"A", "2"}));
  ExpectTableInvariants(mJob, "sepcretmp");
  sepcretmp(mJob, 0);  // a named slot keeps its name
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"A", "2"}));

  // It has an RGB colour of 9, 9, 9 but no CMYK values, so its definition is still open. A 9 that
  // survives shows that sepupd left the record alone.
  const int plain = TivaneLib::AddSeparation(mJob, "Plain", 0.0F, 0, 0, 0, 0, 9, 9, 9, false, 0, 0,
                                             0, false, false, "");
  sepupd(mJob, "Plain", 0, 0, 0, 0);  // no values: nothing
  EXPECT_EQ(Table().records[plain].r, 9);
  sepupd(mJob, "Plain", 0, 100, 0, 0);
  EXPECT_EQ(Table().records[plain].m, 100);
  // The RGB colour is derived again from the new CMYK values: 100 % magenta leaves no green, so
  // the 9 becomes 0.
  EXPECT_EQ(Table().records[plain].g, 0);
  sepupd(mJob, "Plain", 100, 0, 0, 0);  // it has a definition now
  EXPECT_EQ(Table().records[plain].c, 0);
}

TEST_F(SeparationEdit, RenamingToALetterMakesAProcessInk) {
  AddAll({"Spot A", "Spot B"});
  // The rename takes a display position, the record is reached by slot; both are needed here and
  // they need not be equal.
  const int slot = Table().displayOrder[1];
  // The reference is read again after both renames, so the test relies on the record being changed
  // in place and not moved to another slot.
  SeparationRecord& record = Table().records[slot];
  // Neither value has to do with the name. They must survive the change to a process ink, whereas
  // the screen angle is replaced by the 75 degrees of magenta.
  record.parameterId = 0x1234;
  record.inkCoverage = 99.0F;
  RenameSeparationAtPosition(mJob, "m", 1, true);
  EXPECT_EQ(record.name, "Magenta");
  EXPECT_EQ(sepgetcmyk(mJob, 1), slot);
  EXPECT_EQ(record.parameterId, 0x1234);
  EXPECT_FLOAT_EQ(record.inkCoverage, 99.0F);
  EXPECT_EQ(Table().displayOrder[1], slot);
  EXPECT_FLOAT_EQ(GetSeparationScreenAngle(mJob, slot), 75.0F);
  ExpectTableInvariants(mJob, "renamed to m");

  // A duplicate is refused with its message.
  mMessages.Clear();
  RenameSeparationAtPosition(mJob, "spot a", 1, true);
  EXPECT_EQ(record.name, "Magenta");
  ASSERT_EQ(mMessages.Texts().size(), 1U);
  EXPECT_EQ(mMessages.Texts()[0], "ATTEMPT TO CREATE SEPARATION spot a, BUT IT ALREADY EXISTS");
}

TEST_F(SeparationEdit, DeletingKeepsTheOthersInOrder) {
  AddAll({"A", "B", "C"});
  const int b = TivaneLib::FindSeparation(mJob, "B");
  deleteSeparation(mJob, b);
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"A", "C"}));
  // The freed slot is not dropped from the display order. Its entry moves behind the remaining
  // inks, so the order goes from A, B, C to A, C and then the free slot.
  EXPECT_EQ(Table().displayOrder[2], b);
  ExpectTableInvariants(mJob, "deleted the middle");
}

// A flat paint with the given percentages per slot, the rest not painted.
uint16_t FlatPaint(jobstr* job, std::initializer_list<std::pair<int, int>> values,
                   uint16_t mask = kNoSoftMask) {
  uint8_t v[64];
  // 255 means not painted, which differs from 0, an ink painted at 0 %. Slots have to lie in 0 to
  // 63, the size of the array.
  std::fill(std::begin(v), std::end(v), 255);
  for (const auto& [slot, percent] : values) v[slot] = static_cast<uint8_t>(percent);
  return painewflat(job, 0, v, kOpaque, Normal, mask, 0, false);
}

// Takes a plain list, so the same helper fills a layer and the group of an opacity mask.
QorDB::Path* PaintedPath(QorDB::List* into, uint16_t paint) {
  QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
  path->setPaint(paint);
  QorDB::objins(into, path);
  return path;
}

// The artwork decides, not the stored usage: a job whose usage was never
// computed, a separation painted only at 0 % and one painted only inside an
// opacity mask.
TEST_F(SeparationEdit, DeletingAllUnusedSeparationsSearchesTheArtwork) {
  for (bool keepProcess : {true, false}) {
    SCOPED_TRACE(keepProcess);
    jobstr* job = jobnew(false);
    // The index -1 asks for all four process inks at once, where 0 to 3 would add a single one.
    sepnewcmyk(job, -1, false);
    const int used = TivaneLib::AddSeparation(job, "Used spot", 0.0F, 0, 0, 0, 100);
    const int zero = TivaneLib::AddSeparation(job, "Zero spot", 0.0F, 0, 0, 0, 100);
    const int masked = TivaneLib::AddSeparation(job, "Mask spot", 0.0F, 0, 0, 0, 100);
    TivaneLib::AddSeparation(job, "Unused spot", 0.0F, 0, 0, 0, 100);
    QorDB::Layer* layer = laynew(job, "Art", 0, nullptr);
    ASSERT_NE(layer, nullptr);
    PaintedPath(layer, FlatPaint(job, {{sepgetcmyk(job, 0), 100}, {used, 40}}));
    PaintedPath(layer, FlatPaint(job, {{zero, 0}}));
    // This group is put on no layer. It is reached only through the mask number in the paint of
    // the last path, so the search must go from a paint into its mask to find "Mask spot".
    QorDB::Sequence* maskGroup = QorDB::gronew();
    PaintedPath(maskGroup, FlatPaint(job, {{masked, 60}}));
    const uint16_t mask = masknew(job, maskGroup, 0);
    ASSERT_NE(mask, kNoPattern);
    PaintedPath(layer, FlatPaint(job, {{sepgetcmyk(job, 0), 10}}, mask));
    // Stored usage that says nothing is used must not decide.
    for (SeparationRecord& record : job->separations->records) record.usage = 0;

    // The flag decides about more than the process inks. With true, the unpainted Magenta, Yellow
    // and Black stay, and so does "Zero spot", which is painted at 0 %. With false, those four go
    // and just Cyan, "Used spot" and "Mask spot" remain. "Unused spot" goes either way.
    sepdelall(job, keepProcess);
    const std::vector<std::string> expected =
        keepProcess ? std::vector<std::string>{"Cyan",      "Magenta",   "Yellow",   "Black",
                                               "Used spot", "Zero spot", "Mask spot"}
                    : std::vector<std::string>{"Cyan", "Used spot", "Mask spot"};
    EXPECT_EQ(NamesInOrder(job), expected);
    ExpectTableInvariants(job, "sepdelall");
    jobClose(job);
  }
}

TEST_F(SeparationEdit, DeleteAllUnusedSeparationsKeepsEveryPaintedOne) {
  const int a = Add("A");
  const int b = Add("B");
  Add("C");
  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  // 5 % is enough to keep B, while C has the value 255 in the only paint and is deleted.
  PaintedPath(layer, FlatPaint(mJob, {{a, 100}, {b, 5}}));
  SeparationsController::Instance().DeleteAllUnusedSeparations(mJob);
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"A", "B"}));
  ExpectTableInvariants(mJob, "DeleteAllUnusedSeparations");
}

TEST_F(SeparationEdit, ABlankNameAddsNothing) {
  AddAll({"A", "B", "C"});
  // A free slot below the count, as a file read may leave one.
  const int b = TivaneLib::FindSeparation(mJob, "B");
  // FreeSeparationSlot empties the slot where it stands, unlike deleteSeparation, which also moves
  // the display entry. A free slot matches an empty name, so an add that relied on the lookup
  // alone would answer slot b for "" instead of -1.
  FreeSeparationSlot(mJob, b);
  for (const char* name : {"", " ", "   ", "\t"}) {
    SCOPED_TRACE(std::string("name '") + name + "'");
    mEvents.Clear();
    mMessages.Clear();
    EXPECT_EQ(TivaneLib::AddSeparation(mJob, name, 0.0F, 0, 0, 0, 100), -1);
    EXPECT_EQ(sepnew(mJob, name, 0.0F, 0, 0, 0, 100), -1);
    EXPECT_TRUE(mEvents.mCodes.empty());
    EXPECT_TRUE(mMessages.Texts().empty());
    EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"A", "C"}));
    ExpectTableInvariants(mJob, "blank name");
  }
  // An empty name still finds a free slot, and the file reader's adder
  // still takes it.
  EXPECT_EQ(TivaneLib::FindSeparation(mJob, ""), b);
  EXPECT_GE(AddSeparationAtPosition(mJob, "", -360.0F, 0, 0, 0, 0, 255, 255, 255, false, 1,
                                    kNoSeparationPosition, false, false, false, true),
            0);
}

TEST_F(SeparationEdit, AddCMYKTakesAFreeSlotOfAFullCount) {
  for (int i = 0; i < 64; ++i) ASSERT_EQ(Add("Ink " + std::to_string(i)), i);
  // A full table: the message, once, and nothing changes.
  mMessages.Clear();
  SeparationsController::Instance().AddCMYKSeparations(mJob);
  ASSERT_EQ(mMessages.Texts().size(), 1U);
  EXPECT_EQ(mMessages.Texts()[0], "SEPARATIONS/MAXED OUT");
  EXPECT_EQ(mMessages.Records()[0].severity, 2);
  EXPECT_EQ(mMessages.Records()[0].volatility, 1);
  EXPECT_EQ(sepgetcmyk(mJob, 0), -1);

  // Two slots freed in the middle: the count stays 64, cyan and magenta go
  // into them, yellow finds no room.
  deleteSeparation(mJob, 10);
  deleteSeparation(mJob, 20);
  ASSERT_EQ(Table().count, 64);
  mMessages.Clear();
  SeparationsController::Instance().AddCMYKSeparations(mJob);
  EXPECT_GE(sepgetcmyk(mJob, 0), 0);
  EXPECT_GE(sepgetcmyk(mJob, 1), 0);
  EXPECT_EQ(sepgetcmyk(mJob, 2), -1);
  ASSERT_EQ(mMessages.Texts().size(), 1U);
  EXPECT_EQ(mMessages.Texts()[0], "SEPARATIONS/MAXED OUT");
  ExpectTableInvariants(mJob, "added into freed slots");
}

TEST_F(SeparationEdit, MovesAcrossAFreeSlotKeepThePositionBytes) {
  AddAll({"A", "B", "C", "D"});
  const int b = TivaneLib::FindSeparation(mJob, "B");
  // A slot freed where it stands (as a file read may leave it): display
  // order A, free, C, D.
  FreeSeparationSlot(mJob, b);
  ASSERT_EQ(Table().count, 4);
  // Positions count the free slot too. Moving 0 to 3 turns A, free, C, D into free, C, D, A, and
  // the move back restores the first order. NamesInOrder leaves the free slot out.
  MoveSeparation(mJob, 0, 3);
  ExpectTableInvariants(mJob, "moved across the free slot");
  MoveSeparation(mJob, 3, 0);
  ExpectTableInvariants(mJob, "moved back");
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"A", "C", "D"}));
}

TEST_F(SeparationEdit, MovingAndReversing) {
  AddAll({"A", "B", "C", "D"});
  // A move shifts the entries in between by one place and is no swap: D goes to the front and A,
  // B, C each move back by one.
  MoveSeparation(mJob, 3, 0);
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"D", "A", "B", "C"}));
  ExpectTableInvariants(mJob, "moved");
  ReverseSeparations(mJob);
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"C", "B", "A", "D"}));
  ExpectTableInvariants(mJob, "reversed");
}

TEST_F(SeparationEdit, SetSeparationOrderTakesOnlyAPermutation) {
  AddAll({"A", "B", "C"});
  const int a = TivaneLib::FindSeparation(mJob, "A");
  const int b = TivaneLib::FindSeparation(mJob, "B");
  const int c = TivaneLib::FindSeparation(mJob, "C");
  struct Case {
    const char* what;
    std::vector<int> entries;
    bool accepted;
  };
  // The count is 3, so slot 10 is refused although it lies inside the table of 64. The accepted
  // row has to stay last, because the check after the loop expects the order it sets.
  const std::vector<Case> cases = {
      {"a slot twice", {a, a, c}, false},     {"a slot beyond the table", {a, b, 64}, false},
      {"a negative slot", {a, -1, c}, false}, {"a slot not below the count", {a, b, 10}, false},
      {"too few entries", {a, b}, false},     {"a permutation", {c, a, b}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(setSeparationOrder(mJob, k.entries.data(), static_cast<int>(k.entries.size())),
              k.accepted);
    ExpectTableInvariants(mJob, k.what);
  }
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(SeparationEdit, AddAtPositionInAFullCountTakesAFreeSlotOrFails) {
  for (int i = 0; i < 64; ++i) ASSERT_EQ(Add("Ink " + std::to_string(i)), i);
  // Free a slot in the middle: the count stays 64.
  FreeSeparationSlot(mJob, 20);
  // The add below looks for its place by position, so the position bytes are first taken from the
  // display order. The free slot 20 then stands at position 20.
  TakePositionsFromDisplayOrder(mJob);
  ASSERT_EQ(sepfrejob(mJob), 64);
  const int slot = AddSeparationAtPosition(mJob, "New", 0.0F, 0, 0, 0, 100, 0, 0, 0, false, 20,
                                           kNoSeparationPosition, false, false, false, true);
  EXPECT_EQ(slot, 20);
  // The display order is sorted by the position bytes before the invariants check that the two
  // agree.
  SortDisplayOrderByPosition(mJob, false);
  ExpectTableInvariants(mJob, "placed in the free slot");
  mMessages.Clear();
  // "New" has taken the last free slot, so nothing is left for this one. The add by position
  // refuses with its own text, not with the SEPARATIONS/MAXED OUT of the add by name.
  EXPECT_EQ(AddSeparationAtPosition(mJob, "Too many", 0.0F, 0, 0, 0, 100, 0, 0, 0, false, 64,
                                    kNoSeparationPosition, false, false, false, true),
            -1);
  EXPECT_EQ(mMessages.Texts(), std::vector<std::string>{"SEPARATION LIST FULL"});
  ExpectTableInvariants(mJob, "refused");
}

TEST_F(SeparationEdit, AddAtPositionFindsByNameIgnoringCase) {
  AddAll({"Spot"});
  // The name is found in slot 0, so the requested position 5 does not matter. No second ink is
  // made, and the existing one takes the angle 30.
  EXPECT_EQ(AddSeparationAtPosition(mJob, "SPOT", 30.0F, 0, 0, 0, 100, 0, 0, 0, false, 5, 5, true,
                                    false, false, true),
            0);
  EXPECT_FLOAT_EQ(GetSeparationScreenAngle(mJob, 0), 30.0F);
  // Only slot 0 is in use, yet the ink goes to slot 3 as its position asks, not to the next slot
  // after "Spot".
  const int slot = AddSeparationAtPosition(mJob, "Wanted", 0.0F, 10, 0, 0, 0, 1, 2, 3, true, 3, 3,
                                           false, false, false, true);
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(Table().records[3].savedCmyk[0], 10);
  EXPECT_EQ(Table().records[3].opaque, 1);
  SortDisplayOrderByPosition(mJob, false);
  ExpectTableInvariants(mJob, "placed by position");
}

TEST_F(SeparationEdit, CheckCaseTakesTheSourceSpelling) {
  AddAll({"pantone red", "Other"});
  jobstr* source = jobnew(false);
  TivaneLib::AddSeparation(source, "Pantone Red", 0.0F, 0, 0, 0, 100);
  // Names are paired ignoring case and only the spelling is taken over. "Other" has no partner in
  // the source and stays as it is.
  SeparationCheckCase(mJob, source);
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"Pantone Red", "Other"}));
  jobClose(source);
}

// ---- Job parameters and the edit log ----

TEST(SeparationParameterIds, IdsAndNumberTexts) {
  struct Case {
    int n;
    // The ids carry the number n + 1. Name, method and coverage ids hold it in bits 8 to 15, so n
    // = 9 gives 0x0a in 0x2010a00. Percentage and surface ids hold it in the lowest byte, with
    // 0xfe or 0xff above it, as in 0x109fe0a.
    int name, method, coverage, percentage, surface;
    // Both texts count from one. A single digit gets two spaces in front here and three in the
    // coverage text, two digits get none: n = 0 gives "  1" and "   1", n = 9 gives "10" for both.
    const char* text;
    const char* coverageText;
  };
  const Case cases[] = {
      {0, 0x2010100, 0x2020100, 0x1090100, 0x109fe01, 0x109ff01, "  1", "   1"},
      {9, 0x2010a00, 0x2020a00, 0x1090a00, 0x109fe0a, 0x109ff0a, "10", "10"},
      {63, 0x2014000, 0x2024000, 0x1094000, 0x109fe40, 0x109ff40, "64", "64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(SeparationNameParameterID(c.n), c.name);
    EXPECT_EQ(SeparationPrintingMethodParameterID(c.n), c.method);
    EXPECT_EQ(InkCoverageParameterID(c.n), c.coverage);
    EXPECT_EQ(InkCoveragePercentageParameterID(c.n), c.percentage);
    EXPECT_EQ(InkCoverageSurfaceParameterID(c.n), c.surface);
    EXPECT_EQ(SeparationNumberText(c.n), c.text);
    EXPECT_EQ(InkCoverageNumberText(c.n), c.coverageText);
  }
  // The total has the form of a surface id with 0xff in the lowest byte. Separation numbers end at
  // 64, which is 0x40, so it cannot collide with the id of a single separation.
  EXPECT_EQ(kInkCoverageTotalSurfaceID, 0x109ffff);
}

TEST_F(SeparationEdit, NameParametersFollowTheUsedSeparations) {
  AddAll({"A", "B", "C"});
  // Artwork that uses the three separations (slots 0, 1, 2).
  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  std::vector<QorDB::Path*> paths;
  for (int slot = 0; slot < 3; ++slot) {
    uint8_t values[64];
    std::fill(std::begin(values), std::end(values), 255);
    values[slot] = 100;
    paths.push_back(QorDB::rec2pat(0, 0, 100, 100));
    paths.back()->setPaint(painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0, false));
    QorDB::objins(layer, paths.back());
  }
  // Usage comes first, because the name parameters are numbered over the separations that it marks
  // as used.
  updateSeparationUsage(mJob);
  updateSeparationParameters(mJob);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(GetParameterStringValue(mJob, SeparationNameParameterID(n)),
              std::string(1, static_cast<char>('A' + n)));
  }
  const partyp* group = parpoi(mJob, 0x2010000);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->key, "SeparationNames");
  EXPECT_EQ(group->childElementName, "Separation");
  EXPECT_GE(mEvents.Count(SeparationTest::Code("suse")), 1);

  // The middle one becomes unused: C moves to number 1, number 2 goes.
  paths[1]->setProperties(QorDB::kPropDeleted, true);
  updateSeparationUsage(mJob);
  updateSeparationParameters(mJob);
  // C keeps display position 2 but is now the second used ink, so its zero-based number is 1.
  EXPECT_EQ(getSeparationQorlinkOrder(mJob, 2), 1);
  EXPECT_EQ(GetParameterStringValue(mJob, SeparationNameParameterID(1)), "C");
  // parpoi may still answer a record that carries the deleted mark, so either no record or a
  // marked one counts as gone.
  const partyp* stale = parpoi(mJob, SeparationNameParameterID(2));
  EXPECT_TRUE(stale == nullptr || stale->deleted);
  EXPECT_EQ(getSeparationFromParameter(mJob, SeparationNameParameterID(1)), 2);
  EXPECT_EQ(getSeparationFromParameter(mJob, SeparationNameParameterID(5)), -1);

  // Nothing changed: no refresh, no 'suse'.
  mEvents.Clear();
  updateSeparationParameters(mJob);
  EXPECT_EQ(mEvents.Count(SeparationTest::Code("suse")), 0);
}

// A flat path in `slot` at 100 % on a layer of `job`.
QorDB::Path* PathInSlot(jobstr* job, QorDB::Layer* layer, int slot) {
  uint8_t values[64];
  std::fill(std::begin(values), std::end(values), 255);
  values[slot] = 100;
  QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
  path->setPaint(painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0, false));
  QorDB::objins(layer, path);
  return path;
}

// Separations added to a job after its parameters were brought up to date
// get their name parameters, whatever another job used at their positions
// before (a paste from a job of more inks brings them in that order), and
// a position freed and used again gets its name again.
TEST_F(SeparationEdit, AddedSeparationsGetTheirNameParameters) {
  jobstr* other = jobnew(false);
  ASSERT_NE(other, nullptr);
  QorDB::Layer* otherLayer = laynew(other, "Art", 0, nullptr);
  for (const char* name : {"X", "Y", "Z"}) {
    ASSERT_GE(TivaneLib::AddSeparation(other, name, -360.0F, 0, 0, 0, 100), 0);
  }
  for (int slot = 0; slot < 3; ++slot) PathInSlot(other, otherLayer, slot);
  // This call alone must bring the name parameters up to date; the test does not call
  // updateSeparationParameters. The other job goes first, so that names at positions 0 to 2 have
  // already been seen when mJob adds its own.
  updateSeparationUsage(other);
  ASSERT_EQ(GetParameterStringValue(other, SeparationNameParameterID(2)), "Z");

  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  AddAll({"A"});
  PathInSlot(mJob, layer, 0);
  updateSeparationUsage(mJob);
  ASSERT_EQ(GetParameterStringValue(mJob, SeparationNameParameterID(0)), "A");

  AddAll({"B", "C"});
  PathInSlot(mJob, layer, 1);
  QorDB::Path* third = PathInSlot(mJob, layer, 2);
  updateSeparationUsage(mJob);
  for (int n = 0; n < 3; ++n) {
    EXPECT_TRUE(parexists(mJob, SeparationNameParameterID(n))) << n;
    EXPECT_EQ(GetParameterStringValue(mJob, SeparationNameParameterID(n)),
              std::string(1, static_cast<char>('A' + n)));
  }

  // C is deleted with its artwork and added again: it is named again.
  QorDB::objrem(third);
  deleteSeparation(mJob, TivaneLib::FindSeparation(mJob, "C"));
  updateSeparationUsage(mJob);
  EXPECT_FALSE(parexists(mJob, SeparationNameParameterID(2)));
  AddAll({"C"});
  // The slot is looked up by name and not assumed to be 2 again.
  PathInSlot(mJob, layer, TivaneLib::FindSeparation(mJob, "C"));
  updateSeparationUsage(mJob);
  EXPECT_EQ(GetParameterStringValue(mJob, SeparationNameParameterID(2)), "C");
  jobClose(other);
}

TEST_F(SeparationEdit, InkCoverageIsStoredAndReadBack) {
  const int slot = Add("Spot");
  const QorSys::tn_rectangle<int> box{0, 0, 100, 100};
  // The coverage is an area in the units of the box: 2500 of 100 x 100 = 10000 is 25 %, which the
  // parameter shows with one decimal.
  sepSetInkCover(mJob, slot, 2500.0F, box);
  EXPECT_FLOAT_EQ(sepGetInkCover(mJob, slot), 2500.0F);
  EXPECT_DOUBLE_EQ(getInkCoveragePercentage(mJob, slot), 25.0);
  EXPECT_DOUBLE_EQ(getInkSurface(mJob), 10000.0);
  EXPECT_EQ(GetParameterStringValue(mJob, InkCoverageParameterID(0)), "25.0");
  // -1 stands for no known coverage and must come back as -1, not as a share of the box. A null
  // job gives the same answer.
  sepSetInkCover(mJob, slot, -1.0F, box);
  EXPECT_DOUBLE_EQ(getInkCoveragePercentage(mJob, slot), -1.0);
  EXPECT_FLOAT_EQ(sepGetInkCover(nullptr, slot), -1.0F);
}

TEST_F(SeparationEdit, InkCoverageOfABoxWiderThanAnInt) {
  // A coverage box from a file may span the whole int range: its sides
  // overflow an int, its area does not overflow a double.
  const int slot = Add("Spot");
  const QorSys::tn_rectangle<int> box{-2000000000, -2000000000, 2000000000, 2000000000};
  // Each side is 4,000,000,000, above the int maximum of 2,147,483,647, so the area of 1.6e19 is
  // formed from double literals. A quarter of it must give 25 %, as in a small box.
  const double area = 4e9 * 4e9;
  sepSetInkCover(mJob, slot, static_cast<float>(area / 4.0), box);
  EXPECT_DOUBLE_EQ(getInkCoveragePercentage(mJob, slot), 25.0);
  EXPECT_DOUBLE_EQ(getInkSurface(mJob), area);
  EXPECT_EQ(GetParameterStringValue(mJob, InkCoverageParameterID(0)), "25.0");
}

TEST_F(SeparationEdit, LinksToSeparationParametersAreNotStored) {
  const int slot = Add("Spot");
  // 0x2010100 is the name parameter of the first separation. A link from a separation to such an
  // id is dropped and the field stays 0, while an ordinary id such as 5 is stored.
  SeparationSetQorLinkParameter(mJob, slot, 0x2010100);
  EXPECT_EQ(Table().records[slot].parameterId, 0);
  SeparationSetQorLinkParameter(mJob, slot, 5);
  EXPECT_EQ(Table().records[slot].parameterId, 5);
  EXPECT_TRUE(sepContainsParametersInRange(mJob, 1, 10));
  EXPECT_TRUE(sepUnlinkAllParameters(mJob));
  EXPECT_EQ(Table().records[slot].parameterId, 0);
  // Written straight into the record, because the setter would refuse this id. sepValidateQorLinks
  // has to find it, clear it and answer true.
  Table().records[slot].parameterId = 0x2010200;
  EXPECT_TRUE(sepValidateQorLinks(mJob));
  EXPECT_EQ(Table().records[slot].parameterId, 0);
}

TEST_F(SeparationEdit, TheEditLogRecordsAddRenameAndDelete) {
  QorSys::Localization::AddString("Tivane", "EDITLOG/ADDED SEPARATION", "added %s");
  QorSys::Localization::AddString("Tivane", "EDITLOG/CHANGED SEPARATION", "changed %s to %s");
  QorSys::Localization::AddString("Tivane", "EDITLOG/DELETED SEPARATION", "deleted %s");
  mJob->editHistory->Clear();
  // This add leaves no entry in the log: the expected texts begin with the rename.
  sepnewcmyk(mJob, 0, false);
  RenameSeparationAtPosition(mJob, "Cyan2", 0, true);
  deleteSeparation(mJob, TivaneLib::FindSeparation(mJob, "Cyan2"));
  std::vector<std::string> texts;
  for (int i = 0; i < mJob->editHistory->NumEntries(); ++i) {
    // Rename and delete entries share the id 19; only the description tells them apart.
    EXPECT_EQ(mJob->editHistory->GetEntry(i)->GetID(), 19);
    texts.push_back(mJob->editHistory->GetEntry(i)->GetDescription());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"changed Cyan to Cyan2", "deleted Cyan2"}));
}

}  // namespace

namespace {

TEST_F(SeparationEdit, RelativeParameterIdsFollowTheSeparationNumbers) {
  AddAll({"A", "B", "C"});
  SetSeparationUsage(mJob, {1, 0, 1});
  // Slot 2 ("C") is separation number 1: the relative id of slot part 3
  // becomes the name id of number 1.
  const int relative = 0x02000000 | 0x00800000 | (3 << 16) | 0x0100;
  EXPECT_EQ(RewriteSeparationRelativeID(mJob, relative), 0x02000000 | (2 << 16) | 0x0100);
}

}  // namespace

namespace {

TEST_F(SeparationEdit, SoftMaskOnlySeparationsAreNumberedButNotFoundBack) {
  AddAll({"A", "Mask", "C"});
  // Usage is a set of bits: 1 is use by the artwork itself, 2 is use through soft masks only. The
  // forward numbering accepts either one, so the three positions get the numbers 0, 1 and 2.
  SetSeparationUsage(mJob, {1, 2, 1});
  struct Case {
    int position;
    int number;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, -1}, Case{-1, -1}}) {
    EXPECT_EQ(getSeparationQorlinkOrder(mJob, c.position), c.number) << c.position;
  }
  // The reverse lookup counts only separations with usage bit 0.
  EXPECT_EQ(getSeparationFromParameter(mJob, SeparationNameParameterID(0)), 0);
  // Behind a mask-only ink the two lookups are not inverse: C has number 2 above, yet here number
  // 1 leads to slot 2 and number 2 to nothing.
  EXPECT_EQ(getSeparationFromParameter(mJob, SeparationNameParameterID(1)), 2);
  EXPECT_EQ(getSeparationFromParameter(mJob, SeparationNameParameterID(2)), -1);
  EXPECT_EQ(getSeparationFromParameter(mJob, 0x2010000), -1);
  // A disabled separation has no number.
  sepDisable(mJob, 0);
  EXPECT_EQ(getSeparationQorlinkOrder(mJob, 0), -1);
  // With A disabled the numbering starts at "Mask", which takes 0, so C moves from 2 to 1.
  EXPECT_EQ(getSeparationQorlinkOrder(mJob, 2), 1);
}

TEST_F(SeparationEdit, DisablingKeepsOnlyTheFoundParameters) {
  AddAll({"A", "B"});
  SetSeparationUsage(mJob, {1, 1});
  updateSeparationParameters(mJob);
  // Only the usage changes. The parameters are not updated afterwards, so number 1 still has a
  // record for DisableSeparationParameters to turn off.
  SetSeparationUsage(mJob, {1, 0});
  DisableSeparationParameters(mJob);
  const partyp* kept = parpoi(mJob, SeparationNameParameterID(0));
  const partyp* disabled = parpoi(mJob, SeparationNameParameterID(1));
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(disabled, nullptr);
  EXPECT_EQ(kept->enabled, 1);
  EXPECT_EQ(disabled->enabled, 0);
  sepEnableAll(mJob);
  // Read through the pointer taken before sepEnableAll, so the record must be switched on in place
  // and not replaced.
  EXPECT_EQ(disabled->enabled, 1);
}

}  // namespace

namespace {

TEST(SeparationTexts, OnlyTextConversionsAreFilledIn) {
  struct Case {
    const char* format;
    std::string expected;
  };
  // Only %s takes a name. %% becomes one percent sign, and %d, %n and a lone % at the end are
  // copied as they are without using up a name. That is why the third row still ends with the
  // first name, "Cyan".
  const Case cases[] = {
      {"changed %s to %s", "changed Cyan to Cyan2"},
      {"%s %s %s", "Cyan Cyan2 "},  // more conversions than names
      {"100%% %d %n %s", "100% %d %n Cyan"},
      {"trailing %", "trailing %"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatSeparationText(c.format, {"Cyan", "Cyan2"}, 511), c.expected) << c.format;
  }
  // The last argument limits the length of the whole result: 600 characters are cut to 511.
  EXPECT_EQ(FormatSeparationText("%s", {std::string(600, 'x')}, 511).size(), 511U);
}

}  // namespace

namespace {

// Keeps the exact type of the parameter of every 'suse'.
class UsageEventTypes : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter* parameter) override {
    if (code != SeparationTest::Code("suse")) return;
    // typeid compares the exact type, so a parameter of a derived class is recorded as false where
    // a dynamic_cast would accept it. The null test comes first because typeid of a dereferenced
    // null pointer throws.
    exactJobParameter.push_back(parameter &&
                                typeid(*parameter) == typeid(TivaneCore::JobEventParameter));
  }
  std::vector<bool> exactJobParameter;
};

}  // namespace

TEST_F(SeparationEdit, UsageEventCarriesAPlainJobParameter) {
  const int a = Add("A");
  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  UsageEventTypes types;
  // The receiver is a local object and has to be removed before the test returns. For that reason
  // no ASSERT stands between adding and removing it, since a failing one would return early.
  SeparationsController::Instance().AddReceiver(&types);
  PaintedPath(layer, FlatPaint(mJob, {{a, 100}}));
  updateSeparationUsage(mJob);
  updateSeparationParameters(mJob);
  SeparationsController::Instance().RemoveReceiver(&types);
  // Without this check the loop below would pass on an empty list, with no event seen at all.
  ASSERT_FALSE(types.exactJobParameter.empty());
  for (bool exact : types.exactJobParameter) EXPECT_TRUE(exact);
}

// The parameters remember the last job they saw; a job opened at the
// address of a closed one is another job and gets its name parameters.
TEST_F(SeparationEdit, AJobAtAClosedJobsAddressGetsItsNameParameters) {
  // Kept only to compare addresses; the closed job behind it is never read.
  const jobstr* closedAt = nullptr;
  int reused = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    jobstr* job = jobnew(false);
    ASSERT_NE(job, nullptr);
    if (job == closedAt) ++reused;
    // Each job gets the same single ink at the same place, so a comparison with what the previous
    // job had would see no change. Only telling the jobs apart gives the new one its name
    // parameter.
    const int slot = TivaneLib::AddSeparation(job, "A", -360.0F, 0, 0, 0, 100);
    QorDB::Layer* layer = laynew(job, "Art", 0, nullptr);
    ASSERT_NE(layer, nullptr);
    PaintedPath(layer, FlatPaint(job, {{slot, 100}}));
    updateSeparationUsage(job);
    updateSeparationParameters(job);
    EXPECT_EQ(GetParameterStringValue(job, SeparationNameParameterID(0)), "A")
        << "attempt " << attempt << (job == closedAt ? " (address reused)" : "");
    closedAt = job;
    jobClose(job);
  }
  // Allocators that never hand the address out again (sanitizers) leave the
  // reuse untested; the plain build reuses it.
  RecordProperty("reused", reused);
}
