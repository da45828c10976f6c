// Copying the separations of one job into another: the map of source slots
// to destination slots, what the destination takes over and keeps, the
// process flags and a full destination.

#include <kernel/separation/copy_separations.h>

#include "separation_test_util.h"

#include <kernel/separation/separation_edit.h>

#include <genlib/message.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using SeparationTest::ExpectTableInvariants;
using SeparationTest::NamesInOrder;

// mJob of the base fixture is the destination and mSource the source. Tests fill the tables
// through AddTo, whose result serves as the slot number, and then compare the slot map written by
// the engine with the records of the destination.
class CopySeparationsTest : public SeparationTest::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    QorGen::SetMessageSink(&mMessages);
    mSource = jobnew(false);
    ASSERT_NE(mSource, nullptr);
  }
  void TearDown() override {
    // The sink is a member of this fixture, so it is taken out of service before the fixture is
    // destroyed.
    QorGen::SetMessageSink(nullptr);
    JobFixture::TearDown();
  }
  static int AddTo(jobstr* job, const std::string& name, int c, int m, int y, int k) {
    return TivaneLib::AddSeparation(job, name, -360.0F, c, m, y, k);
  }
  std::array<int, 64> Copy(const CopySeparationsEngine& engine) {
    std::array<int, 64> map{};
    // -7 is neither a slot number nor the -1 for "no destination", so an entry the engine failed
    // to write would show up in the checks.
    map.fill(-7);
    engine.CopySeparations(mJob, mSource, map.data(), false);
    return map;
  }

  QorGen::RecordingMessageSink mMessages;
  jobstr* mSource = nullptr;
};

// With one job on both sides all 64 entries map to themselves, free slots included. Between two
// jobs a free source slot gives -1 instead.
TEST_F(CopySeparationsTest, ItselfIsTheIdentityAndChangesNothing) {
  AddTo(mJob, "Gold", 0, 20, 80, 10);
  const auto before = NamesInOrder(mJob);
  std::array<int, 64> map{};
  CopySeparationsEngine().CopySeparations(mJob, mJob, map.data(), false);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(map[i], i);
  EXPECT_EQ(NamesInOrder(mJob), before);
}

TEST_F(CopySeparationsTest, ExistingKeepsItsDefinitionAndTakesBookMethodAndLab) {
  const int ownCyan = AddTo(mJob, "Cyan", 90, 5, 0, 0);
  AddTo(mJob, "Varnish", 0, 0, 0, 0);
  // Both Cyans are tied to process index 0, so the two records match in name and in process role
  // and differ only in their definitions.
  sepSetCMYKFlag(mJob, ownCyan, 0, false);
  const int cyan = AddTo(mSource, "Cyan", 100, 0, 0, 0);
  const int gold = AddTo(mSource, "Gold", 0, 20, 80, 10);
  const int silver = AddTo(mSource, "Silver", 0, 0, 0, 40);
  sepSetCMYKFlag(mSource, cyan, 0, false);
  // The source has 100, 0, 0, 0 and the destination 90, 5, 0, 0, so the later checks can tell
  // whose definition survived. Book, method and Lab are set only here and must therefore have come
  // from the source.
  SeparationRecord& sourceCyan = mSource->separations->records[cyan];
  sourceCyan.inkBook = "Book A";
  sourceCyan.printingMethod = "offset";
  sourceCyan.labL = 55.0F;
  sourceCyan.labA = -37.0F;
  sourceCyan.labB = -50.0F;

  const auto map = Copy(CopySeparationsEngine());
  EXPECT_EQ(map[cyan], ownCyan);
  ASSERT_GE(map[gold], 0);
  ASSERT_GE(map[silver], 0);
  EXPECT_EQ(map[63], -1) << "free source slots map to none";
  const SeparationRecord& destinationCyan = mJob->separations->records[ownCyan];
  EXPECT_EQ(destinationCyan.c, 90) << "the destination's own definition stays";
  EXPECT_EQ(destinationCyan.m, 5);
  EXPECT_EQ(destinationCyan.inkBook, "Book A");
  EXPECT_EQ(destinationCyan.printingMethod, "offset");
  EXPECT_FLOAT_EQ(destinationCyan.labL, 55.0F);
  EXPECT_FLOAT_EQ(destinationCyan.labB, -50.0F);
  EXPECT_EQ(mJob->separations->records[map[gold]].m, 20);
  // New separations come after the destination's own, in the source's order.
  EXPECT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"Cyan", "Varnish", "Gold", "Silver"}));
  ExpectTableInvariants(mJob, "after the copy");
}

// With changes switched off the copy is a pure lookup: Gold finds the existing gold, while Silver
// gets -1 where it would otherwise have been added.
TEST_F(CopySeparationsTest, WithoutChangesOnlyExistingSeparationsAreMapped) {
  const int ownGold = AddTo(mJob, "gold", 0, 20, 80, 10);
  const int gold = AddTo(mSource, "Gold", 0, 20, 80, 10);
  const int silver = AddTo(mSource, "Silver", 0, 0, 0, 40);
  CopySeparationsEngine engine;
  engine.SetAllowChangesToDestinationJob(false);
  const auto map = Copy(engine);
  EXPECT_EQ(map[gold], ownGold) << "found by name, whatever the case";
  EXPECT_EQ(map[silver], -1);
  EXPECT_EQ(NamesInOrder(mJob), std::vector<std::string>{"gold"});
}

TEST_F(CopySeparationsTest, AFullDestinationMapsTheRestToNoneAndWarns) {
  // This takes all 64 slots, and "Ink i" lands in slot i, which is why "Ink 5" is expected to map
  // to 5 below.
  for (int i = 0; i < 64; ++i) AddTo(mJob, "Ink " + std::to_string(i), 0, 0, 0, i);
  const int added = AddTo(mSource, "New", 10, 10, 10, 10);
  // It stands after "New" in the source, so the check also shows that a separation without a place
  // does not end the mapping of those that follow.
  const int present = AddTo(mSource, "Ink 5", 0, 0, 0, 5);
  const auto map = Copy(CopySeparationsEngine());
  EXPECT_EQ(map[added], -1);
  EXPECT_EQ(map[present], 5);
  ASSERT_FALSE(mMessages.Records().empty());
  ExpectTableInvariants(mJob, "full");
}

TEST_F(CopySeparationsTest, ProcessFlagsFollowAlwaysCopy) {
  const struct {
    bool always;
    bool madeProcess;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.always);
    jobstr* destination = jobnew(false);
    jobstr* source = jobnew(false);
    // The name differs from "Magenta" on purpose. The copy then has to add a new slot, and process
    // index 1 can point either to the old slot or to the new one; with equal names both would be
    // the same slot.
    const int ownMagenta = AddTo(destination, "Process M", 0, 100, 0, 0);
    sepSetCMYKFlag(destination, ownMagenta, 1, false);
    const int magenta = AddTo(source, "Magenta", 0, 100, 0, 0);
    sepSetCMYKFlag(source, magenta, 1, false);
    CopySeparationsEngine engine;
    engine.SetAlwaysCopyCMYKFlag(c.always);
    std::array<int, 64> map{};
    engine.CopySeparations(destination, source, map.data(), false);
    ASSERT_GE(map[magenta], 0);
    // Index 1 moves to the copied slot only when the flag is always copied; otherwise it stays
    // with "Process M".
    EXPECT_EQ(sepgetcmyk(destination, 1) == map[magenta], c.madeProcess);

    // CheckCMYKFlag on its own: the same rule.
    jobstr* other = jobnew(false);
    const int plain = AddTo(other, "Other M", 0, 100, 0, 0);
    const int kept = AddTo(other, "Kept M", 0, 100, 0, 0);
    sepSetCMYKFlag(other, kept, 1, false);
    engine.CheckCMYKFlag(source, magenta, other, plain);
    EXPECT_EQ(sepgetcmyk(other, 1) == plain, !c.always);
    engine.CheckCMYKFlag(source, -1, other, kept);  // not a process slot: nothing
    EXPECT_EQ(sepgetcmyk(other, 1) == plain, !c.always);
  }
}

TEST_F(CopySeparationsTest, UsageAndPrintingMethodOnRequest) {
  const int gold = AddTo(mJob, "Gold", 0, 20, 80, 10);
  mJob->separations->records[gold].usage = 4;
  const int sourceGold = AddTo(mSource, "Gold", 0, 20, 80, 10);
  mSource->separations->records[sourceGold].usage = 1;
  mSource->separations->records[sourceGold].printingMethod = "flexo";
  CopySeparationsEngine engine;
  // Changes are off, yet the two requests below still write to a separation that already exists.
  // Without them the first copy leaves usage and printing method alone.
  engine.SetAllowChangesToDestinationJob(false);
  Copy(engine);
  EXPECT_EQ(mJob->separations->records[gold].usage, 4);
  EXPECT_NE(mJob->separations->records[gold].printingMethod, "flexo");
  engine.SetCopyInUseFlag(true);
  engine.SetCopyPrintingMethod(true);
  Copy(engine);
  // The source's 1 is combined with the destination's 4 and does not replace it, which gives 5.
  EXPECT_EQ(mJob->separations->records[gold].usage, 5);
  EXPECT_EQ(mJob->separations->records[gold].printingMethod, "flexo");
}

}  // namespace
