#include <kernel/parameters/parameters.h>

#include "kernel/parameters/parameter_neighbours_p.h"
#include "kernel/parameters/parameters_p.h"
#include "tests/kernel/parameters/parameter_test_util.h"

#include <kernel/job/clipboard_map.h>
#include <kernel/parameters/parameter_updates.h>

#include <genlib/units.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestParameters::JobTest;

namespace {

// A job record alone: its root holds only the user group and its placeholder.
class BareTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { TivaneLibInitialize(); }
  partyp* Root() { return mJob.parameters; }
  partyp* Group() { return mJob.parameters->GetUserGroup(); }
  partyp* Named(int id, const std::string& key) {
    const int made = parkey(&mJob, id, key, "", 0);
    partyp* node = parpoi(&mJob, made);
    if (node) node->SetStringValue("value");
    return node;
  }

  jobstr mJob;
};

TEST_F(BareTreeTest, AFreshRootHasTheUserGroupWithItsPlaceholder) {
  ASSERT_EQ(Root()->GetChildCount(), 1);
  EXPECT_EQ(Root()->GetKey(), "Root");
  EXPECT_EQ(Group()->childElementName, "UserParameter");
  ASSERT_EQ(Group()->GetChildCount(), 1);
  EXPECT_TRUE(Group()->GetChild(0)->deleted);
  EXPECT_EQ(parkey(&mJob, 0, "First", "", 0), 1);
}

TEST_F(BareTreeTest, ParkeyOnADeepPathCreatesExactlyThePlaceholdersOnTheWay) {
  EXPECT_EQ(parkey(&mJob, 0x05020300, "Deep", "DeepName", 1), 0x05020300);
  ASSERT_EQ(Root()->GetChildCount(), 6);  // the user group and children 1 to 5
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(Root()->GetChild(i)->deleted) << i;
    EXPECT_EQ(Root()->GetChild(i)->hidden, 1) << i;
    EXPECT_EQ(Root()->GetChild(i)->GetChildCount(), 0) << i;
  }
  partyp* five = Root()->GetChild(5);
  EXPECT_TRUE(five->deleted);
  ASSERT_EQ(five->GetChildCount(), 3);
  EXPECT_EQ(five->GetChild(0)->GetChildCount(), 0);
  EXPECT_EQ(five->GetChild(1)->GetChildCount(), 0);
  partyp* two = five->GetChild(2);
  EXPECT_TRUE(two->deleted);
  ASSERT_EQ(two->GetChildCount(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(two->GetChild(i)->deleted) << i;
  partyp* last = two->GetChild(3);
  EXPECT_FALSE(last->deleted);
  EXPECT_EQ(last->GetKey(), "Deep");
  EXPECT_EQ(last->name, "DeepName");
  EXPECT_EQ(last->hidden, 1);
  EXPECT_EQ(parpoi(&mJob, 0x05020300), last);
  // A second call finds the path and only renames.
  EXPECT_EQ(parkey(&mJob, 0x05020300, "Again", "", 0), 0x05020300);
  EXPECT_EQ(Root()->GetChildCount(), 6);
  EXPECT_EQ(last->GetKey(), "Again");
}

TEST_F(BareTreeTest, KeysAreFoundIgnoringCaseButNeverWhenDeleted) {
  const int customer = parkey(&mJob, 0, "Customer", "", 0);
  EXPECT_EQ(parkey(&mJob, 0, "Customer", "", 0), customer);
  EXPECT_EQ(parkey(&mJob, 0, "customer", "", 0), customer);
  EXPECT_EQ(parFindID(&mJob, "CUSTOMER"), customer);
  // An empty key always makes a new parameter.
  const int empty = parkey(&mJob, 0, "", "", 0);
  EXPECT_NE(parkey(&mJob, 0, "", "", 0), empty);
  DeleteParameter(&mJob, customer);
  EXPECT_EQ(parFindID(&mJob, "Customer"), 0);
  const int again = parkey(&mJob, 0, "Customer", "", 0);
  EXPECT_NE(again, customer);
  UndeleteParameter(&mJob, customer);
  EXPECT_FALSE(Group()->GetChild(customer)->deleted);
}

TEST_F(BareTreeTest, TheCreationChainSkipsDeletedParametersAtItsEnd) {
  const int a = parkey(&mJob, 0, "A", "", 0);
  const int b = parkey(&mJob, 0, "B", "", 0);
  EXPECT_EQ(Group()->nextId, a);
  EXPECT_EQ(Group()->GetChild(a)->nextId, b);
  EXPECT_EQ(Group()->groupId, b);
  DeleteParameter(&mJob, b);
  const int c = parkey(&mJob, 0, "C", "", 0);
  EXPECT_EQ(Group()->GetChild(a)->nextId, c);  // linked after the last live one
  EXPECT_EQ(Group()->groupId, c);
  // All deleted: the chain restarts at the group.
  DeleteParameter(&mJob, a);
  DeleteParameter(&mJob, c);
  const int d = parkey(&mJob, 0, "D", "", 0);
  EXPECT_EQ(Group()->nextId, d);
  EXPECT_EQ(Group()->GetChild(d)->multiToken, 1);
}

TEST_F(BareTreeTest, ExistenceNeedsALiveNodeWithAValueOnALivePath) {
  const int plain = parkey(&mJob, 0, "Plain", "", 0);
  EXPECT_FALSE(parexists(&mJob, plain));  // no value yet
  Group()->GetChild(plain)->SetStringValue("x");
  EXPECT_TRUE(parexists(&mJob, plain));
  DeleteParameter(&mJob, plain);
  EXPECT_FALSE(parexists(&mJob, plain));

  Named(0x03010000, "Day");
  EXPECT_FALSE(parexists(&mJob, 0x03010000));  // its parent is a placeholder
  Named(0x03000000, "Date");
  EXPECT_TRUE(parexists(&mJob, 0x03010000));
  DeleteParameter(&mJob, 0x03000000);
  EXPECT_FALSE(parexists(&mJob, 0x03010000));
  EXPECT_NE(parpoi(&mJob, 0x03010000), nullptr);  // parpoi does not care

  EXPECT_FALSE(parexists(&mJob, 0));
  EXPECT_FALSE(parexists(&mJob, -5));
  EXPECT_FALSE(parexists(&mJob, 0x00FFFFFF));
  EXPECT_FALSE(parexists(nullptr, plain));
}

int FakeLinkOrder(const jobstr*, int slot) { return slot == 4 ? 2 : -1; }

TEST_F(BareTreeTest, IdsResolveByTheirFormTable) {
  // Root child 3 with Day as its child 1, user parameters 1 to 5, the server
  // node 11 and a separation parameter of slot 2.
  for (int i = 1; i <= 5; ++i) Named(0, std::string(1, 'U').append(std::to_string(i)));
  partyp* day = Named(0x03010000, "Day");
  partyp* server = Named(kServerNodeId, "Kexel");
  partyp* separation = Named(getIndexedSeparationParID(2), "Sep 2");
  partyp* separationOrder3 = Named(0x02030000, "Third linked");
  TivaneLib::Parameters::SetSeparationLinkOrderFunction(&FakeLinkOrder);

  struct Case {
    int id;
    partyp* expected;
    const char* what;
  };
  const std::vector<Case> cases = {
      {0, Group(), "0 is the user group"},
      {3, Group()->GetChild(3), "user id"},
      {0x0B000005, Group()->GetChild(5), "a user id through the server node"},
      {kServerNodeId, server, "the server node itself"},
      {0x03010000, day, "path"},
      {0x03000001, nullptr, "a path through a placeholder that has no children"},
      {0x03050000, nullptr, "a path index out of range"},
      {6, nullptr, "a user id beyond the group"},
      {-5, nullptr, "negative"},
      {static_cast<int>(0x80000000u), nullptr, "the smallest int"},
      {getIndexedSeparationParID(2), separation, "separation slot 2"},
      // Separation-relative: slot part 5 (slot 4) is linked third: byte 2 becomes 3.
      {0x02850000, separationOrder3, "separation-relative, linked"},
      // Slot part 2 (slot 1) carries no link: byte 2 is cleared.
      {0x02820100, parpoi(&mJob, 0x02000100), "separation-relative, not linked"},
  };
  for (const Case& c : cases) EXPECT_EQ(parpoi(&mJob, c.id), c.expected) << c.what;
  EXPECT_EQ(RewriteSeparationRelativeID(&mJob, 0x02850000), 0x02030000);
  EXPECT_EQ(RewriteSeparationRelativeID(&mJob, 0x02820300), 0x02000300);
  EXPECT_EQ(RewriteSeparationRelativeID(&mJob, 0x02800300), 0x02000300);
  EXPECT_EQ(RewriteSeparationRelativeID(&mJob, 0x02010300), 0x02010300);
  EXPECT_EQ(getIndexedSeparationParID(0), 0x02010100);
  EXPECT_EQ(getIndexedSeparationParID(-1), 0x02010000);  // s modulo 2^24, shifted out
  TivaneLib::Parameters::SetSeparationLinkOrderFunction(nullptr);
}

TEST_F(BareTreeTest, TheNearestNamedAncestorCreatesMissingNodes) {
  Named(0x01000000, "Job");
  EXPECT_EQ(GetParentParameter(&mJob, 0x01080200), Root()->GetChild(1));
  // Child 8 of it and its child 2 were made as placeholders.
  ASSERT_EQ(Root()->GetChild(1)->GetChildCount(), 9);
  EXPECT_EQ(Root()->GetChild(1)->GetChild(8)->GetChildCount(), 3);
  EXPECT_EQ(GetParentParameter(&mJob, 0x04000000), nullptr);
}

TEST_F(BareTreeTest, UnknownIdsChangeNothing) {
  EXPECT_EQ(parkey(&mJob, 77, "Nothing", "", 0), 77);
  EXPECT_EQ(Group()->GetChildCount(), 1);
  SetParameterStringValue(&mJob, 77, "x");
  SetParameterDoubleValue(&mJob, 77, 1.0, true);
  SetParameterDistanceValue(&mJob, 0x07000000, 5);
  DeleteParameter(&mJob, 99);
  UndeleteParameter(&mJob, 0x0A000000);
  EXPECT_EQ(Root()->GetChildCount(), 1);
  EXPECT_EQ(GetParameterStringValue(&mJob, 77), "");
}

TEST_F(JobTest, ANewJobHasTheBuiltInNodesAndTheFirstUserIdIs65) {
  partyp* group = mJob->parameters->GetUserGroup();
  ASSERT_EQ(group->GetChildCount(), 65);
  EXPECT_TRUE(group->GetChild(0)->deleted);
  for (int n = 1; n <= 64; ++n) {
    const partyp* method = group->GetChild(n);
    EXPECT_EQ(method->GetKey(), std::string("_TN_PRINTINGMETHOD_").append(std::to_string(n)));
    EXPECT_EQ(method->hidden, 1);
    EXPECT_EQ(method->system, 1);
    EXPECT_EQ(mJob->parameters->GetUserParameterIDForTivaneID(kPrintingMethodsBase + n * 0x100), n);
  }
  EXPECT_EQ(group->nextId, 1);  // the chain starts at the first printing method
  EXPECT_EQ(mJob->parameters->GetTivaneKeyForUserParameterKey("_TN_PRINTINGMETHOD_7"), "7");
  EXPECT_EQ(mJob->parameters->GetTivaneIDForUserParameterKey("_TN_PRINTINGMETHOD_7"), 0x02020700);
  EXPECT_EQ(parkey(mJob, 0, "Customer", "", 0), 65);

  struct Node {
    int id;
    const char* name;
  };
  for (const Node& n :
       {Node{0x03000000, "Date"}, Node{0x03010000, "Day"}, Node{0x03020000, "Time"},
        Node{0x09000000, "Units"}, Node{kServerNodeId, "Kexel"}, Node{0x01080000, "Transform"},
        Node{0x01080100, "ScaleVertical"}, Node{0x01080200, "ScaleHorizontal"},
        Node{kJobVersionParameter, "JobVersion"}}) {
    const partyp* node = parpoi(mJob, n.id);
    ASSERT_NE(node, nullptr) << n.name;
    EXPECT_EQ(node->name, n.name);
    EXPECT_FALSE(node->deleted) << n.name;
  }
  EXPECT_EQ(parpoi(mJob, kServerNodeId)->GetKey(), "Kexel");
  EXPECT_DOUBLE_EQ(parvaldou(mJob, 0x01080100), 100.0);
  EXPECT_DOUBLE_EQ(parvalsca(mJob, 0x01080200), 1.0);
  EXPECT_EQ(GetParameterStringValue(mJob, 0x09000000), "mm");
  EXPECT_FALSE(GetParameterStringValue(mJob, 0x03010000).empty());
  EXPECT_EQ(
      GetParameterStringValue(mJob, 0x03000000),
      GetParameterStringValue(mJob, 0x03010000) + " " + GetParameterStringValue(mJob, 0x03020000));
  // The updates requested while the job was made have been run.
  EXPECT_EQ(mJob->parameters->updateState, 0);
  EXPECT_TRUE(mJob->parameters->pendingIds.empty());
}

TEST_F(JobTest, TheUnitsHandlerRenamesTheUnitsOfEveryOpenJob) {
  jobstr* second = jobnew(false);
  SetParameterStringValue(mJob, 0x09000000, "old");
  SetParameterStringValue(second, 0x09000000, "old");
  parUnitsChanged();
  EXPECT_EQ(GetParameterStringValue(mJob, 0x09000000), "mm");
  EXPECT_EQ(GetParameterStringValue(second, 0x09000000), "mm");
  QorGen::SetDisplayUnit(QorGen::DisplayUnit::kCentimetre);  // sends gOnUnitChanged
  EXPECT_EQ(GetParameterStringValue(mJob, 0x09000000), "cm");
  EXPECT_EQ(GetParameterStringValue(second, 0x09000000), "cm");
  QorGen::SetDisplayUnit(QorGen::DisplayUnit::kMillimetre);
}

TEST_F(JobTest, CopyingAUserParameterFindsItByKeyOrCreatesItWithItsText) {
  const int id = parkey(mJob, 0, "Customer", "", 0);
  SetParameterStringValue(mJob, id, "ACME");
  jobstr* target = jobnew(false);
  const int copied = partopar(mJob, target, id);
  EXPECT_EQ(copied, 65);
  EXPECT_EQ(GetParameterStringValue(target, copied), "ACME");
  SetParameterStringValue(target, copied, "Other");
  EXPECT_EQ(partopar(mJob, target, id), copied);  // found: the value stays
  EXPECT_EQ(GetParameterStringValue(target, copied), "Other");
  EXPECT_EQ(partopar(mJob, mJob, id), id);
  EXPECT_EQ(partopar(mJob, target, 0x03010000), 0x03010000);
  EXPECT_EQ(partopar(mJob, target, 500), 500);  // names nothing in the source

  // The clipboard form copies from the context's source into its destination.
  const int other = parkey(mJob, 0, "Other", "", 0);
  SetParameterStringValue(mJob, other, "Text");
  const cliboatyp clip(target, mJob);
  const int viaClip = partopar(other, &clip);
  EXPECT_EQ(parFindID(target, "Other"), viaClip);
  EXPECT_EQ(GetParameterStringValue(target, viaClip), "Text");
  EXPECT_EQ(partopar(id, &clip), copied);
  EXPECT_EQ(partopar(0, &clip), 0);
  EXPECT_EQ(partopar(0x03010000, &clip), 0x03010000);
  EXPECT_EQ(partopar(other, nullptr), other);
}

// FindParameter as the tree walks it: first live match in index order; a
// match at index 0 counts as not found even when a later child matches;
// from the root, a hit inside child 0 is a plain user id.
TEST_F(BareTreeTest, FindParameterTreatsAMatchAtIndexZeroAsNotFound) {
  const int later = parkey(&mJob, 0, "Zero", "", 0);
  EXPECT_EQ(Group()->FindParameter("zero", 0), later);
  partyp* placeholder = Group()->GetChild(0);
  placeholder->key = "ZERO";
  EXPECT_EQ(Group()->FindParameter("zero", 0), later);  // index 0 is deleted: skipped
  placeholder->deleted = 0;
  EXPECT_EQ(Group()->FindParameter("zero", 0), 0);
  EXPECT_EQ(Group()->FindParameter("Zero", 0), 0);  // byte-exact later match loses too
  EXPECT_EQ(parFindID(&mJob, "Zero"), 0);
  const int made = parkey(&mJob, 0, "Zero", "", 0);  // not found: a new parameter
  EXPECT_EQ(made, later + 1);
  EXPECT_EQ(parkey(&mJob, 0, "Zero", "", 0), made + 1);
  // From the root with shift 24: child 0 is searched with shift 0 and its
  // own child 0 still counts as not found.
  EXPECT_EQ(Root()->FindParameter("zero", 24), 0);
  placeholder->deleted = 1;
  EXPECT_EQ(Root()->FindParameter("zero", 24), later);
  // A match deeper in the tree: found through named nodes only (the
  // placeholders on the way are deleted and so skipped).
  parkey(&mJob, 0x05020300, "Deep", "", 0);
  EXPECT_EQ(Root()->FindParameter("DEEP", 24), 0);
  parkey(&mJob, 0x05000000, "Five", "", 0);
  parkey(&mJob, 0x05020000, "Two", "", 0);
  EXPECT_EQ(Root()->FindParameter("DEEP", 24), 0x05020300);
}

}  // namespace
