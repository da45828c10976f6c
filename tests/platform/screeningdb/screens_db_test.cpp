// The screening database: loading, absence, selections narrowing the lists,
// and lookups outside the lists.

#include <screeningdb/screens_db.h>

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// A small catalogue with uneven entries. "Round" has one shape with three rulings, five angles of
// which the first 4 are the standard ones, and two scales. "Line" has two shapes and no scales,
// and its "Wave" has empty lists, so the tests can tell a missing entry from a missing selection.
ScreeningDBContent TwoFamilies() {
  ScreeningDBContent content;
  content.families.push_back(
      {"Round", {{"Dot", {100.0, 150.0, 175.0}, {15.0, 75.0, 0.0, 45.0, 7.5}, 4}}, {21, 30}});
  content.families.push_back({"Line", {{"Bar", {60.0}, {0.0}, 1}, {"Wave", {}, {}, 0}}, {}});
  return content;
}

class ScreeningDatabase : public ::testing::Test {
 protected:
  // No database file where the tests look: only the catalogues they put in
  // place of the files count.
  void SetUp() override { SetScreeningDatabaseFolder("/nonexistent/screening-database"); }
  // The catalogues and the folder are held outside the fixture, so without this step one test's
  // database would still be there for the next.
  void TearDown() override {
    ResetScreeningDatabase();
    SetScreeningDatabaseFolder("");
  }
};

// The result tells the two failures apart: 1 when there is neither a file nor a catalogue, 2 when
// a catalogue is there but has no families. In both cases the database stays unavailable; after
// the second, counts are checked to be 0 and lookups to give -1.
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

// The SD functions and the TNScreensDB object work on one query, the one GetSpec returns. A
// selection made through SDSetFamily or SDSetShape therefore shows at once in the lists read
// through db.
TEST_F(ScreeningDatabase, SelectionsNarrowTheLists) {
  SetScreeningDatabaseContent("Screens.db", TwoFamilies());
  ASSERT_EQ(ScreensDB::screensDBInitialise(false), 0);
  TNScreensDB db;
  EXPECT_EQ(db.getFamilyListCount(), 2);
  // Shapes belong to a family, so the list is empty until one is selected.
  EXPECT_EQ(db.getShapeListCount(), 0);
  EXPECT_EQ(SDSetFamily(db.GetSpec(), "Line"), 0);
  EXPECT_EQ(db.getShapeListCount(), 2);
  EXPECT_EQ(db.findShape("Wave"), 1);
  EXPECT_EQ(SDSetFamily(db.GetSpec(), "Round"), 0);
  EXPECT_EQ(db.getScaleListCount(), 2);
  EXPECT_EQ(db.getScaleListItem(1), 30);
  // An index past the end gives 0 instead of failing.
  EXPECT_EQ(db.getScaleListItem(7), 0);
  // "Wave" exists, but under "Line"; with "Round" selected the lookup fails with 1.
  EXPECT_EQ(SDSetShape(db.GetSpec(), "Wave"), 1);
  ASSERT_EQ(SDSetShape(db.GetSpec(), "Dot"), 0);
  // The lookup needs no exact match. Among 100, 150 and 175, a request for 160 gives index 1
  // (150), and 1000, above them all, gives the last index, 2.
  EXPECT_EQ(db.findRuling(160.0), 1);
  EXPECT_EQ(db.findRuling(1000.0), 2);
  // Index 4 is the fifth angle, beyond the 4 standard ones: it is reached with true and gives 0.0
  // with false. As 0.0 is also a real angle at index 2, the value alone does not show that an
  // index was out of range.
  EXPECT_EQ(db.GetAngleListItem(4, true), 7.5);
  EXPECT_EQ(db.GetAngleListItem(4, false), 0.0);
  EXPECT_EQ(db.GetAngleListItem(-1, true), 0.0);
  int count = 0;
  int unused = 0;
  SDGetStandardAngleListCount(db.GetSpec(), &count, &unused);
  EXPECT_EQ(count, 4);
  char name[kSDNameBytes];
  // A failing call still writes the buffer: it leaves an empty name there.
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
  // Index 0 shows that the new catalogue replaced the old one; added behind "Round" and "Line" it
  // would have been 2.
  EXPECT_EQ(db.findFamily("Stochastic"), 0);
  EXPECT_EQ(TNScreensDB::screensDBReinitialise("Missing.db"), 1);
  SDTerminate();
  EXPECT_FALSE(ScreensDB::IsAvailable());
}

// Compare takes an optional map with an entry for each slot. With a null map the differences in
// slot 3 count; an entry of -1 takes that slot out of the comparison for the angles and for the
// parameter records alike.
TEST(ExtendedScreening, CompareFollowsTheMap) {
  ExtVordoScreening a;
  ExtVordoScreening b;
  EXPECT_TRUE(a.Compare(b, nullptr));
  b.angles[3] = 2;
  b.plateCell->entries[3].on = 1;
  b.dravel->entries[3].maxDotValue = 7;
  EXPECT_FALSE(a.Compare(b, nullptr));
  int8_t map[64];
  std::fill(std::begin(map), std::end(map), 0);
  // Slot 3 holds all the differences made so far, so masking it makes the two equal again.
  map[3] = -1;
  EXPECT_TRUE(a.Compare(b, map));
  // Copies are deep: the parameter records are the copy's own.
  ExtVordoScreening c = b;
  c.plateCell->entries[3].on = 0;
  EXPECT_EQ(b.plateCell->entries[3].on, 1);
  EXPECT_FALSE(c.Compare(b, nullptr));
  // The family belongs to no slot, so the map cannot hide a difference in it.
  b.family = 1;
  EXPECT_FALSE(a.Compare(b, map));
  // Put back so that the hybrid record below is the only difference left to find.
  b.family = 0;
  // The default slot is still compared under this map.
  b.hybrid->entries[kScreeningDefaultSlot].on = 1;
  EXPECT_FALSE(a.Compare(b, map));
}

TEST_F(ScreeningDatabase, PlateCellsHybridsAndStrevinPoints) {
  ScreeningDBContent content = TwoFamilies();
  content.hybrids = {"None", "Hybrid A"};
  content.plateCellPatterns = {"None", "Cells", "Rows"};
  // Value lists are matched to patterns by index: 0 is "None" with an empty list, 1 is "Cells",
  // and index 2 has no entry.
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
  // One past the last of three patterns: the call returns 1 and clears the text left by the call
  // before.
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
  // A pattern without a value list can still be selected; reading a value from it then gives 0.0.
  EXPECT_EQ(SDSetPlateCellPattern(query, "Rows"), 0);
  EXPECT_EQ(db.getPlateCellValueListItem(0), 0.0);
  // Names are matched with their case, so "cells" does not find "Cells".
  EXPECT_EQ(SDSetPlateCellPattern(query, "cells"), 1);
  // The texts are looked up by pattern index, not by the query's selection, which is no longer
  // "Cells" here. They come back in their stored order, "2.5" before "1", although the numeric
  // list runs the other way. An index without an entry, or a negative one, gives an empty list.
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

namespace {

std::string ShippedFile(const char* name) {
  return std::string(TestSupport::SourceDir()) + "/platform/screeningdb/data/" + name;
}

// The shipped database: every predicate has a family, the hybrids and the
// numbered plate-cell patterns are there, and "Conventional"/"Round" has
// 150 lpi at 2,400 dpi with the process angles 15, 75, 0, 45.
TEST_F(ScreeningDatabase, TheShippedFileHoldsWhatTheDialogNeeds) {
  ScreeningDBContent content;
  std::string error;
  ASSERT_TRUE(ReadScreeningDatabaseFile(ShippedFile("Screens.db"), content, error)) << error;
  // The fixture's folder holds no files, so the parsed catalogue is put in place under the name
  // that the initialisation looks for.
  SetScreeningDatabaseContent("Screens.db", content);
  ASSERT_EQ(ScreensDB::screensDBInitialise(true), 0);
  UIScreensDB db;
  db.BuildFamilyPopup();
  db.BuildHybridPopup();
  db.BuildPlateCellPatternPopup();
  EXPECT_EQ(db.GetHybridNames(),
            (std::vector<std::string>{"None", "Strevin", "Classic", "Quivel", "Ostrel"}));
  EXPECT_EQ(db.GetCellNames().at(1), "Cell_4");
  // The order matters from here on: shapes depend on the selected family, and rulings on the shape
  // and the resolution, so each popup is built only after the selections it draws on.
  db.SetFamily(db.findFamily("Conventional"));
  db.BuildShapePopup();
  db.SetDotShape(db.findShape("Round"));
  db.setResolution(2400.0);
  db.BuildRulingPopup();
  db.BuildAnglePopup();
  EXPECT_EQ(db.GetRulingNames().at(3), "150");
  // Only the first four angles are compared; the list may go on after them.
  EXPECT_EQ(std::vector<std::string>(db.GetAngleNames().begin(), db.GetAngleNames().begin() + 4),
            (std::vector<std::string>{"15.0", "75.0", "0.0", "45.0"}));
  EXPECT_TRUE(db.AllowDotCentred());
  EXPECT_TRUE(db.HybridAllowed());
  // Each predicate is true of some family and shape.
  bool seen[6] = {};
  for (int f = 0; f < db.getFamilyListCount(); ++f) {
    // The family has to be set before the inner loop asks for the shape count, which is that of
    // the selected family.
    db.SetFamily(f);
    for (int s = 0; s < db.getShapeListCount(); ++s) {
      db.SetDotShape(s);
      const bool values[6] = {db.FMDot(),           db.CQSFamily(),
                              db.FenlowDot(),       db.ConcentricDot(),
                              db.AllowDotCentred(), db.TolbrinMinus7_5FamilyDot()};
      // A predicate once seen true stays true, whatever the later shapes give.
      for (int i = 0; i < 6; ++i) seen[i] = seen[i] || values[i];
    }
  }
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(seen[i]) << "predicate " << i;
  ScreeningDBContent older;
  ASSERT_TRUE(ReadScreeningDatabaseFile(ShippedFile("Screen8.db"), older, error)) << error;
  EXPECT_FALSE(older.families.empty());
}

TEST_F(ScreeningDatabase, WrittenCataloguesReadBackEqual) {
  ScreeningDBContent content;
  std::string error;
  ASSERT_TRUE(ReadScreeningDatabaseFile(ShippedFile("Screens.db"), content, error)) << error;
  // The catalogue is written, parsed and written again, and the two texts are compared, which
  // saves comparing the structures field by field.
  const std::string text = WriteScreeningDatabase(content);
  ScreeningDBContent again;
  ASSERT_TRUE(ParseScreeningDatabase(text.data(), text.size(), again, error)) << error;
  EXPECT_EQ(WriteScreeningDatabase(again), text);
  // Equal texts cannot reveal a field that the writer leaves out, since it would be missing from
  // both. These nested values are therefore checked in the catalogue that was read back.
  EXPECT_EQ(again.plateCellEntries.at(1).at(0).spots, 2);
  EXPECT_EQ(again.families.at(0).shapes.at(0).resolutionRulings.at(0).first, 1200.0);
}

TEST_F(ScreeningDatabase, FilesThatAreNoDatabaseAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // 300 characters, above the limit of 255 for a name.
  const std::string longName(300, 'x');
  const std::string tooLong =
      "<ScreeningDatabase><Hybrid name=\"" + longName + "\"/></ScreeningDatabase>";
  // The last entry keeps a pointer into tooLong, so that string has to outlive the table.
  const Case cases[] = {
      {"<ScreeningDatabase><Family", "not well-formed"},
      {"<Other/>", "not a screening database"},
      {"<ScreeningDatabase><Family/></ScreeningDatabase>", "no name"},
      {"<ScreeningDatabase><Family name=\"F\"><Shape name=\"S\"><Ruling "
       "lpi=\"nan\"/></Shape></Family></ScreeningDatabase>",
       "lpi"},
      {"<ScreeningDatabase><Family name=\"F\" fm=\"maybe\"/></ScreeningDatabase>", "flag"},
      {"<ScreeningDatabase><Unknown/></ScreeningDatabase>", "unknown element"},
      {tooLong.c_str(), "longer than 255"},
  };
  for (const Case& c : cases) {
    ScreeningDBContent content;
    std::string error;
    EXPECT_FALSE(ParseScreeningDatabase(c.text, std::strlen(c.text), content, error)) << c.text;
    // The reason only has to occur somewhere in the message, which may say more.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A refused text leaves no partial result: in the "nan" case the family "F" and its shape come
    // before the bad ruling, and still no family is handed out.
    EXPECT_TRUE(content.families.empty());
  }
  ScreeningDBContent content;
  std::string error;
  EXPECT_FALSE(ReadScreeningDatabaseFile("/nonexistent/Screens.db", content, error));
  EXPECT_NE(error.find("/nonexistent/Screens.db"), std::string::npos);
  // A file that is not a database leaves the database absent with a reason
  // naming the file.
  SetScreeningDatabaseFolder(std::string(TestSupport::SourceDir()) + "/platform/screeningdb");
  // A third result, 3, keeps an unreadable file apart from a missing one (1) and an empty
  // catalogue (2).
  EXPECT_EQ(TNScreensDB::screensDBReinitialise("CMakeLists.txt"), 3);
  EXPECT_FALSE(ScreensDB::IsAvailable());
  EXPECT_NE(ScreensDB::LastLoadError().find("CMakeLists.txt"), std::string::npos);
}

}  // namespace
