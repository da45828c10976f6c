// The screening database: loading, absence, selections narrowing the lists,
// and lookups outside the lists.

#include <screeningdb/screens_db.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ScreeningDBContent TwoFamilies() {
  ScreeningDBContent content;
  content.families.push_back(
      {"Round", {{"Dot", {100.0, 150.0, 175.0}, {15.0, 75.0, 0.0, 45.0, 7.5}, 4}}, {21, 30}});
  content.families.push_back({"Line", {{"Bar", {60.0}, {0.0}, 1}, {"Wave", {}, {}, 0}}, {}});
  return content;
}

class ScreeningDatabase : public ::testing::Test {
 protected:
  void TearDown() override { ResetScreeningDatabase(); }
};

TEST_F(ScreeningDatabase, MissingOrEmptyDatabasesAreAbsent) {
  EXPECT_EQ(ScreensDB::screensDBInitialise(false), 1);
  EXPECT_FALSE(ScreensDB::IsAvailable());
  EXPECT_FALSE(GetScreenError(0).empty());
  SetScreeningDatabaseContent("Screens.db", ScreeningDBContent{});
  EXPECT_EQ(ScreensDB::screensDBInitialise(false), 2);
  EXPECT_FALSE(ScreensDB::IsAvailable());
  TNScreensDB db;
  EXPECT_EQ(db.getFamilyListCount(), 0);
  EXPECT_EQ(db.findFamily("Round"), -1);
}

TEST_F(ScreeningDatabase, SelectionsNarrowTheLists) {
  SetScreeningDatabaseContent("Screens.db", TwoFamilies());
  ASSERT_EQ(ScreensDB::screensDBInitialise(false), 0);
  TNScreensDB db;
  EXPECT_EQ(db.getFamilyListCount(), 2);
  EXPECT_EQ(db.getShapeListCount(), 0);
  EXPECT_EQ(SDSetFamily(db.GetSpec(), "Line"), 0);
  EXPECT_EQ(db.getShapeListCount(), 2);
  EXPECT_EQ(db.findShape("Wave"), 1);
  EXPECT_EQ(SDSetFamily(db.GetSpec(), "Round"), 0);
  EXPECT_EQ(db.getScaleListCount(), 2);
  EXPECT_EQ(db.getScaleListItem(1), 30);
  EXPECT_EQ(db.getScaleListItem(7), 0);
  EXPECT_EQ(SDSetShape(db.GetSpec(), "Wave"), 1);
  ASSERT_EQ(SDSetShape(db.GetSpec(), "Dot"), 0);
  EXPECT_EQ(db.findRuling(160.0), 1);
  EXPECT_EQ(db.findRuling(1000.0), 2);
  EXPECT_EQ(db.GetAngleListItem(4, true), 7.5);
  EXPECT_EQ(db.GetAngleListItem(4, false), 0.0);
  EXPECT_EQ(db.GetAngleListItem(-1, true), 0.0);
  int count = 0;
  int unused = 0;
  SDGetStandardAngleListCount(db.GetSpec(), &count, &unused);
  EXPECT_EQ(count, 4);
  char name[kSDNameBytes];
  EXPECT_EQ(SDGetFamilyListItem(db.GetSpec(), 5, name), 1);
  EXPECT_STREQ(name, "");
}

TEST_F(ScreeningDatabase, ReinitialisingLoadsAnotherFile) {
  SetScreeningDatabaseContent("Screens.db", TwoFamilies());
  ScreeningDBContent other;
  other.families.push_back({"Stochastic", {}, {}});
  SetScreeningDatabaseContent("Screen8.db", other);
  ASSERT_EQ(ScreensDB::screensDBInitialise(false), 0);
  EXPECT_EQ(TNScreensDB::screensDBReinitialise("Screen8.db"), 0);
  TNScreensDB db;
  EXPECT_EQ(db.findFamily("Stochastic"), 0);
  EXPECT_EQ(TNScreensDB::screensDBReinitialise("Missing.db"), 1);
  SDTerminate();
  EXPECT_FALSE(ScreensDB::IsAvailable());
}

TEST(ExtendedScreening, CompareFollowsTheMap) {
  ExtVordoScreening a;
  ExtVordoScreening b;
  EXPECT_TRUE(a.Compare(b, nullptr));
  b.angles[3] = 45.0;
  EXPECT_FALSE(a.Compare(b, nullptr));
  int8_t map[64];
  std::fill(std::begin(map), std::end(map), 0);
  map[3] = -1;
  EXPECT_TRUE(a.Compare(b, map));
  b.family = "Round";
  EXPECT_FALSE(a.Compare(b, map));
}

TEST_F(ScreeningDatabase, PlateCellsHybridsAndStrevinPoints) {
  ScreeningDBContent content = TwoFamilies();
  content.hybrids = {"None", "Hybrid A"};
  content.plateCellPatterns = {"None", "Cells", "Rows"};
  content.plateCellValues = {{}, {1.0, 2.5}};  // "Rows" has no value list
  content.plateCellValueTexts = {{}, {"2.5", "1"}};
  content.strevinPoints = {0.5};
  SetScreeningDatabaseContent("Screens.db", content);
  ASSERT_EQ(ScreensDB::screensDBInitialise(false), 0);
  TNScreensDB db;
  OpaqueSDSpec* query = db.GetSpec();
  char item[kSDNameBytes];
  int count = 0;
  EXPECT_EQ(SDGetPlateCellPatternListCount(query, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(SDGetPlateCellPatternListItem(query, 2, item), 0);
  EXPECT_STREQ(item, "Rows");
  EXPECT_EQ(SDGetPlateCellPatternListItem(query, 3, item), 1);
  EXPECT_STREQ(item, "");
  // No pattern selected: no value list.
  EXPECT_EQ(SDGetPlateCellValueListCount(query, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(SDSetPlateCellPattern(query, "Cells"), 0);
  EXPECT_EQ(SDGetPlateCellValueListCount(query, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(db.getPlateCellValueListItem(1), 2.5);
  EXPECT_EQ(db.getPlateCellValueListItem(2), 0.0);
  EXPECT_EQ(SDSetPlateCellPattern(query, "Rows"), 0);
  EXPECT_EQ(db.getPlateCellValueListItem(0), 0.0);
  EXPECT_EQ(SDSetPlateCellPattern(query, "cells"), 1);
  EXPECT_EQ(platecellvalues(1), (std::vector<std::string>{"2.5", "1"}));
  EXPECT_TRUE(platecellvalues(2).empty());
  EXPECT_TRUE(platecellvalues(-1).empty());
  EXPECT_EQ(SDSetHybrid(query, "Hybrid A"), 0);
  EXPECT_EQ(SDGetHybridListItem(query, 1, item), 0);
  EXPECT_STREQ(item, "Hybrid A");
  EXPECT_EQ(db.getStrevinPointListItem(0), 0.5);
  EXPECT_EQ(db.getStrevinPointListItem(1), 0.0);
}

}  // namespace
