// Separation objects, the controller, its events and their coalescing.

#include <kernel/separation/separations_controller.h>

#include "tests/kernel/separation/separation_test_util.h"

#include <syslib/text.h>

#include <vector>

namespace {

using SeparationTest::Code;
using SeparationTest::ExpectTableInvariants;
using SeparationTest::NamesInOrder;

// The controller is one shared instance, so a setting changed in one test would carry over into
// the next. The fixture therefore puts both settings these tests change back to their initial
// state after each test.
class Controller : public SeparationTest::JobFixture {
 protected:
  // An empty function removes the confirmation hook and false is the value the blank-separations
  // setting starts from. IgnoreBlankSettingSignalsChangesOnly relies on that starting value: it
  // expects that setting false again sends no event.
  void TearDown() override {
    SeparationsController::Instance().SetConfirmSeparationColorChangeFunction({});
    SeparationsController::Instance().SetIgnoreBlankSeparationsWhenInserting(false);
    JobFixture::TearDown();
  }
  SeparationsController& Ctl() { return SeparationsController::Instance(); }
};

// Three separations are added, then the record behind display position 0 is overwritten with the
// empty template while the separation count stays as it was. The iterator must step over that hole
// but still visit the disabled entry, so the identifiers collected are b and c.
TEST_F(Controller, IterationSkipsFreePositionsAndKeepsDisabledOnes) {
  Add("Free soon");
  const int b = Add("B");
  const int c = Add("C");
  // Display position 0 holds a free slot below the count.
  Table().records[Table().displayOrder[0]] = TivaneLib::SeparationTemplates::Empty();
  sepDisable(mJob, 2);
  std::vector<int> slots;
  for (auto it = Ctl().SeparationsBegin(mJob); it != Ctl().SeparationsEnd(mJob); ++it) {
    ASSERT_TRUE(*it);
    // The identifier of a handle is the slot number that Add returned, which is why the list can
    // be compared with b and c directly.
    slots.push_back(static_cast<int>((*it)->GetIdentifier()));
  }
  EXPECT_EQ(slots, (std::vector<int>{b, c}));
  auto last = Ctl().SeparationsEnd(mJob);
  // Stepping back from the end must land on the last defined separation. Backward iteration
  // follows the same skipping rule as forward iteration, as the step back from the first one shows
  // next.
  --last;
  EXPECT_EQ((*last)->GetIdentifier(), static_cast<uint32_t>(c));
  auto first = Ctl().SeparationsBegin(mJob);
  --first;  // no earlier one: stays
  EXPECT_EQ((*first)->GetIdentifier(), static_cast<uint32_t>(b));
  // Dereferencing the end gives an empty handle that tests false. A null job gives equal begin and
  // end iterators, so a loop over it runs zero times.
  EXPECT_FALSE(*Ctl().SeparationsEnd(mJob));
  EXPECT_EQ(Ctl().SeparationsBegin(nullptr), Ctl().SeparationsEnd(nullptr));
}

// While a suspender lives, order changes are gathered and no 'seps' event goes out. Three adds
// therefore count 0 inside the scope and 1 right after it.
TEST_F(Controller, ThreeAddsInOneSuspensionSendOneOrderEvent) {
  {
    // The inner braces matter: the suspender's destructor ends the suspension, and that is the
    // moment the single gathered event is sent.
    TivaneLib::ScopedSeparationUpdatingSuspender suspender(mJob);
    Add("A");
    Add("B");
    Add("C");
    EXPECT_TRUE(TivaneLib::IsUpdatingSeparationSuspended(mJob));
    EXPECT_EQ(mEvents.Count(Code("seps")), 0);
  }
  EXPECT_FALSE(TivaneLib::IsUpdatingSeparationSuspended(mJob));
  EXPECT_EQ(mEvents.Count(Code("seps")), 1);
  mEvents.Clear();
  Add("D");
  EXPECT_EQ(mEvents.Count(Code("seps")), 1) << "outside a suspension each change sends one";
  mEvents.Clear();
  TivaneLib::MarkSeparationOrderChanged(mJob);  // nothing pending: nothing sent
  EXPECT_EQ(mEvents.Count(Code("seps")), 0);
  // Marking the order as changed sent nothing by itself. The event goes out when the callbacks are
  // executed explicitly, and then just once.
  ExecuteSeparationUpdateCallbacks(mJob);
  EXPECT_EQ(mEvents.Count(Code("seps")), 1);
}

// A process ink is known by two things that must agree: the type its handle reports and the slot
// that sepgetcmyk returns for the ink's index. The test takes cyan out of the process inks and
// puts it back, checking both sides and the event sent each time.
TEST_F(Controller, SetTypeOnProcessCyan) {
  Ctl().AddCMYKSeparations(mJob);
  ExpectTableInvariants(mJob, "cmyk");
  const int cyan = sepgetcmyk(mJob, 0);
  // The same handle is used through the whole test. It reads the table on each call, so it shows
  // the new type without being fetched again.
  auto separation = Ctl().GetSeparationWithID(mJob, cyan);
  EXPECT_EQ(separation->GetType(), Separation::kCyan);
  mEvents.Clear();
  separation->SetType(Separation::kTechnical);
  // Leaving the process inks is announced as an order change ('seps') and not as a type change
  // ('sptp'). The way back to cyan, further down, does send 'sptp'.
  EXPECT_EQ(mEvents.Count(Code("sptp")), 0);
  EXPECT_EQ(mEvents.Count(Code("seps")), 1);
  // -1 means that no slot holds this ink. Index 0 is cyan here, and index 1 is magenta in the
  // rename test below.
  EXPECT_EQ(sepgetcmyk(mJob, 0), -1);
  EXPECT_EQ(separation->GetType(), Separation::kTechnical);
  EXPECT_TRUE(separation->IsTechnical());
  mEvents.Clear();
  separation->SetType(Separation::kCyan);
  EXPECT_EQ(mEvents.Count(Code("sptp")), 1);
  EXPECT_EQ(sepgetcmyk(mJob, 0), cyan);
  EXPECT_FALSE(separation->IsTechnical());
  separation->SetType(Separation::kOpaque);
  EXPECT_EQ(separation->GetType(), Separation::kOpaque);
  separation->SetType(Separation::kVarnish);
  EXPECT_TRUE(separation->isVarnish());
  // Types exclude one another: setting varnish must also take back the opaque state set just
  // before.
  EXPECT_FALSE(separation->IsOpaque());
  ExpectTableInvariants(mJob, "types");
}

// A handle can be made for an identifier with no separation behind it. Such a handle answers with
// neutral values, and its setters, like the controller's delete, select and move calls, must leave
// the table as it was.
TEST_F(Controller, IdentifiersBeyondTheTableAreUndefined) {
  Add("A");
  // 0xFFFFFFFF is what -1 becomes as uint32_t, so a "not found" result of sepgetcmyk passed on as
  // an identifier is covered too.
  for (uint32_t id : {64U, 65U, 1000U, 0xFFFFFFFFU}) {
    auto separation = Ctl().GetSeparationWithID(mJob, id);
    EXPECT_FALSE(separation->IsDefined()) << id;
    EXPECT_TRUE(separation->GetName().empty());
    EXPECT_EQ(separation->GetType(), Separation::kSpot);
    EXPECT_EQ(separation->GetUsage(), Separation::kNotUsed);
    // The coverage getters return an empty optional here, which keeps "not known" apart from a
    // coverage of zero.
    EXPECT_FALSE(separation->GetInkCoverage());
    EXPECT_FALSE(separation->GetInkCoveragePercentage());
    // These calls have no checks of their own. Their lack of effect is proved after the loop,
    // where the names must still be just "A" and the table invariants must hold.
    separation->SetType(Separation::kTechnical);
    separation->SetName(QorSys::UTF8ToUni16String("X"));
    separation->SetInkBook("book");
    Ctl().DeleteSeparation(mJob, id);
    Ctl().SetCurrentSeparation(mJob, id);
    Ctl().MoveSeparationToFront(mJob, id);
  }
  EXPECT_EQ(NamesInOrder(mJob), std::vector<std::string>{"A"});
  // A handle on a free slot changes nothing either.
  Ctl().GetSeparationWithID(mJob, 30)->SetType(Separation::kCyan);
  // Slot 30 is inside the table but free. Had SetType written to it, cyan would now be found at 30
  // instead of -1.
  EXPECT_EQ(sepgetcmyk(mJob, 0), -1);
  // GetSeparationAt takes a display position, not an identifier. A position past the end still
  // gives a handle that can be asked, but an undefined one.
  EXPECT_FALSE(Ctl().GetSeparationAt(mJob, 70)->IsDefined());
  EXPECT_TRUE(Ctl().GetSeparationAt(mJob, 0)->IsDefined());
  ExpectTableInvariants(mJob, "after undefined handles");
}

// A successful rename sends one 'spar' event and records one pair of old and new name. A refused
// rename leaves the name alone and sends no 'spnc' event.
TEST_F(Controller, RenameSendsPropertiesAndNameEvents) {
  const int slot = Add("Gold");
  auto separation = Ctl().GetSeparationWithID(mJob, slot);
  mEvents.Clear();
  separation->SetName(QorSys::UTF8ToUni16String("Silver"));
  EXPECT_EQ(GetSeparationName(mJob, slot), "Silver");
  EXPECT_EQ(mEvents.Count(Code("spar")), 1);
  ASSERT_EQ(mEvents.mRenames.size(), 1U);
  EXPECT_EQ(mEvents.mRenames[0], (std::pair<std::string, std::string>{"Gold", "Silver"}));
  // A name another separation has: nothing happens.
  Add("Copper");
  mEvents.Clear();
  // "copper" differs from the existing "Copper" just in case, so this shows that names are
  // compared without regard to case.
  separation->SetName(QorSys::UTF8ToUni16String("copper"));
  EXPECT_EQ(GetSeparationName(mJob, slot), "Silver");
  EXPECT_EQ(mEvents.Count(Code("spnc")), 0);
  EXPECT_EQ(separation->GetInkBook(), "") << "no ink book without an activated controller";
  ExpectTableInvariants(mJob, "renamed");
}

// The single letter "m" is taken as short for a process ink: the slot gets the full name
// "Magenta", becomes the magenta entry at index 1 and reports that type.
TEST_F(Controller, RenamingToALetterMakesAProcessInk) {
  const int slot = Add("Gold");
  // The value 77 is written straight into the record to show that the change to a process ink does
  // not reset this field.
  Table().records[slot].parameterId = 77;
  auto separation = Ctl().GetSeparationWithID(mJob, slot);
  separation->SetName(QorSys::UTF8ToUni16String("m"));
  EXPECT_EQ(GetSeparationName(mJob, slot), "Magenta");
  EXPECT_EQ(sepgetcmyk(mJob, 1), slot);
  EXPECT_EQ(separation->GetType(), Separation::kMagenta);
  EXPECT_EQ(separation->GetParameter(), 77) << "the link stays";
  ASSERT_EQ(mEvents.mRenames.size(), 1U);
  // Listeners are told the name finally stored, not the letter that was passed in.
  EXPECT_EQ(mEvents.mRenames[0].second, "Magenta");
  ExpectTableInvariants(mJob, "renamed to m");
}

// Without a confirmation function the answer is false, the same as a refusal. With one installed,
// its return value is the answer and the last argument reaches it unchanged.
TEST_F(Controller, ConfirmationFunction) {
  EXPECT_FALSE(Ctl().HasConfirmSeparationColorChangeFunction());
  EXPECT_FALSE(SeparationsController::ConfirmColorChange(mJob, 0, false));
  std::vector<bool> asked;
  // The function holds a reference to the local vector, so it has to be removed before the test
  // body ends.
  Ctl().SetConfirmSeparationColorChangeFunction([&](jobstr*, int, bool placed) {
    asked.push_back(placed);
    return false;
  });
  EXPECT_TRUE(Ctl().HasConfirmSeparationColorChangeFunction());
  EXPECT_FALSE(SeparationsController::ConfirmColorChange(mJob, 0, true));
  EXPECT_EQ(asked, std::vector<bool>{true});
  // A refused change of an ink with an ink book keeps the previous colours.
  const int slot = TivaneLib::AddSeparation(mJob, "Book ink", 0.0F, 10, 20, 30, 40, 1, 2, 3, false,
                                            0, 0, 0, false, false, "somebook");
  // The slot keeps the colours of a free slot.
  EXPECT_EQ(Table().records[slot].k, 0);
  // The call asked for k 40 and r 1. Since the installed function refuses, the record shows 0 and
  // 255 instead. The separation itself is still added under its name; the refusal concerns the
  // colours alone.
  EXPECT_EQ(Table().records[slot].r, 255);
  EXPECT_EQ(GetSeparationName(mJob, slot), "Book ink");
  Ctl().SetConfirmSeparationColorChangeFunction({});
  EXPECT_FALSE(Ctl().HasConfirmSeparationColorChangeFunction());
}

TEST_F(Controller, IgnoreBlankSettingSignalsChangesOnly) {
  mEvents.Clear();
  Ctl().SetIgnoreBlankSeparationsWhenInserting(false);
  EXPECT_EQ(mEvents.Count(Code("sepP")), 0);
  Ctl().SetIgnoreBlankSeparationsWhenInserting(true);
  EXPECT_TRUE(Ctl().GetIgnoreBlankSeparationsWhenInserting());
  EXPECT_EQ(mEvents.Count(Code("sepP")), 1);
}

// B is disabled and a different separation is current. The delete must go by the slot it is given,
// so neither the disabled state nor the current selection may redirect it.
TEST_F(Controller, DeletingADisabledSeparationDeletesThatOne) {
  Add("A");
  const int b = Add("B");
  Add("C");
  sepDisable(mJob, 1);
  Ctl().SetCurrentSeparation(mJob, 0);
  mEvents.Clear();
  Ctl().DeleteSeparation(mJob, b);
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(mEvents.Count(Code("spad")), 1);
  EXPECT_EQ(mEvents.Count(Code("seps")), 1);
  ExpectTableInvariants(mJob, "deleted disabled");
  // A free slot: nothing to delete.
  mEvents.Clear();
  Ctl().DeleteSeparation(mJob, 40);
  EXPECT_EQ(mEvents.Count(Code("spad")), 0);
  EXPECT_EQ(NamesInOrder(mJob).size(), 2U);
}

// When the separation to move is a free slot, nothing changes and no event is sent. When the
// target is free but the moved one exists, the move still happens, to the end: A, B, C becomes B,
// C, A.
TEST_F(Controller, MovesOfFreeSlotsChangeNothing) {
  const int a = Add("A");
  Add("B");
  Add("C");
  mEvents.Clear();
  Ctl().MoveSeparationToFront(mJob, 40);  // a free slot
  Ctl().MoveSeparationBehind(mJob, 41, a);
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(mEvents.Count(Code("seps")), 0);
  // Behind a free slot: behind the last separation.
  Ctl().MoveSeparationBehind(mJob, a, 40);
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"B", "C", "A"}));
  ExpectTableInvariants(mJob, "moved behind nothing");
}

// Slots stay fixed while display positions change. B keeps its slot after moving from position 1
// to 0, so selecting it by slot must give current position 0.
TEST_F(Controller, CurrentSeparationFollowsTheSlot) {
  Add("A");
  const int b = Add("B");
  MoveSeparation(mJob, 1, 0);
  Ctl().SetCurrentSeparation(mJob, b);
  EXPECT_EQ(Table().currentPosition, 0);
}

TEST_F(Controller, SeparationReadsItsRecord) {
  const int slot = TivaneLib::AddSeparation(mJob, "Spot", 0.0F, 0, 50, 50, 0, 255, 51, 0, true,
                                            60.0F, 10.0F, -5.0F, false, false, "");
  auto separation = Ctl().GetSeparationWithID(mJob, slot);
  EXPECT_EQ(QorSys::Uni16ToUTF8String(separation->GetName()), "Spot");
  float r = -1, g = -1, b = -1;
  separation->GetRGB(r, g, b);
  EXPECT_FLOAT_EQ(r, 1.0F);
  // Records hold RGB as 0 to 255 and the handle returns 0 to 1: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(g, 0.2F);
  EXPECT_FLOAT_EQ(b, 0.0F);
  float l = 0, a = 0, bb = 0;
  separation->GetLab(l, a, bb);
  EXPECT_EQ(l, 60.0F);
  EXPECT_EQ(bb, -5.0F);
  EXPECT_TRUE(separation->IsOpaque());
  EXPECT_FALSE(separation->InkCoverageHasBeenCalculated());
  SetSeparationUsage(mJob, {2});
  EXPECT_EQ(separation->GetUsage(), Separation::kUsedInSoftMasksOnly);
  // The second usage list replaces the first: the separation no longer counts as used in soft
  // masks only.
  SetSeparationUsage(mJob, {5});
  EXPECT_EQ(separation->GetUsage(), Separation::kUsed);
  EXPECT_TRUE(separation->IsUsedInPlacedPicture());
  Table().records[slot].inkCoverage = 2500.0F;
  Table().records[slot].coverageBox = {0, 0, 100, 100};
  EXPECT_EQ(separation->GetInkCoverage().value_or(-1), 2500.0F);
  // The percentage relates the covered area to the coverage box: 2500 / (100 * 100) = 0.25, so 25.
  // The fallback -1 turns an empty optional into a failed comparison.
  EXPECT_EQ(separation->GetInkCoveragePercentage().value_or(-1), 25.0);
  separation->SetPrintingMethod("offset");
  EXPECT_EQ(separation->GetPrintingMethod(), "offset");
}

// Compound operations send one order event however many separations they touch. Reversing gives B,
// A, and the four process inks then go in front of them with a single 'seps'.
TEST_F(Controller, ReverseAndCmykSendOneOrderEventEach) {
  Add("A");
  Add("B");
  mEvents.Clear();
  Ctl().ReverseSeparationOrder(mJob);
  EXPECT_EQ(mEvents.Count(Code("seps")), 1);
  mEvents.Clear();
  Ctl().AddCMYKSeparations(mJob);
  EXPECT_EQ(mEvents.Count(Code("seps")), 1);
  EXPECT_EQ(NamesInOrder(mJob),
            (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "B", "A"}));
  mEvents.Clear();
  Ctl().DeleteAllUnusedSeparations(mJob);
  // The test leaves open whether the delete has anything to remove, so it sets just the upper
  // limit of one event.
  EXPECT_LE(mEvents.Count(Code("seps")), 1);
}

}  // namespace
