// The dot-shape catalogue, the names and procedures of dot codes and the
// cutback curve names.

#include <kernel/screening/dot_shapes.h>

#include "tests/kernel/screening/screening_test_util.h"

#include <climits>
#include <string>
#include <vector>

namespace {

using ScreeningTest::BytesFile;

// A row without a comma gets code 999 and uses up no number. Rows with a key are numbered from 200
// in file order, here 200 and 201, and a name added later continues with 202. Spaces and tabs
// after the comma do not become part of the key.
TEST(DotShapes, CatalogueFileRowsAreNamedWithTheirKey) {
  DotShapeList list;
  const int builtIns = list.Size();
  EXPECT_EQ(builtIns, 41);
  BytesFile file(std::string("no comma here\r\nName,   key\r\nOther,\tk2\n"), "YelkArtworkScreens");
  ASSERT_TRUE(list.readShapesFromFile(file.Path()));
  ASSERT_EQ(list.Size(), builtIns + 3);
  EXPECT_EQ(list.GetDotShape(builtIns)->code, 999);
  EXPECT_EQ(list.GetDotShape(builtIns + 1)->name, "Name (key)");
  EXPECT_EQ(list.GetDotShape(builtIns + 1)->code, 200);
  EXPECT_EQ(list.GetDotShape(builtIns + 1)->key, "key");
  EXPECT_EQ(list.GetDotShape(builtIns + 2)->code, 201);
  std::string name;
  EXPECT_EQ(list.getDotShapeNameFromKey("k2", &name), 201);
  EXPECT_EQ(name, "Other (k2)");
  EXPECT_EQ(list.getDotShapeNameFromKey("none", &name), -1);
  EXPECT_EQ(list.addYelkDotShapeName("Added", "k3"), 202);
  int code = 0;
  EXPECT_TRUE(list.getDotShapeNameMappedIndex("chain", &code));
  EXPECT_EQ(code, 109);
  // The lookup by name is case-sensitive.
  EXPECT_FALSE(list.getDotShapeNameMappedIndex("CHAIN", &code));
  EXPECT_FALSE(list.readShapesFromFile(file.Path().string() + ".none"));
}

TEST(DotShapes, NamesAndProceduresOfDotCodes) {
  struct Case {
    int code;
    const char* name;
  };
  // In the numbered fm111 names the suffix is the code less 120: 125 gives 5 and 199 gives 79.
  // Codes without a name, negative and very large ones included, give an empty text.
  for (const Case& c : std::vector<Case>{{0, ""},
                                         {1, "Circular"},
                                         {7, "Circular Lock"},
                                         {13, "Circular 2"},
                                         {99, "Custom"},
                                         {109, "elp"},
                                         {113, "fm111"},
                                         {115, "ABS-elp"},
                                         {116, ""},
                                         {125, "fm111-5"},
                                         {199, "fm111-79"},
                                         {-4, ""},
                                         {5000, ""}}) {
    EXPECT_EQ(ScreenGetDotName(c.code), c.name) << c.code;
  }
  std::string row;
  // The list has its own name for a code: 109 is "chain" here but "elp" from ScreenGetDotName
  // above.
  ASSERT_TRUE(gDotShapeList.getNameFromMappedIndex(109, &row));
  EXPECT_EQ(row, "chain");
  // Some codes have no procedure, so a caller has to expect a null pointer.
  EXPECT_EQ(getPSProcDotShape(0), nullptr);
  EXPECT_EQ(getPSProcDotShape(14), nullptr);
  // This procedure still holds a %s to be filled in.
  EXPECT_STREQ(getPSProcDotShape(4), "\n{pop %s}\n");
  EXPECT_EQ(getPSProcDotShape(13)[0], '{');
}

TEST(Cutbacks, UserLinesUpToAnEmptyLineThenTheBuiltIns) {
  BytesFile file(std::string("One\r\nTwo\nThr\xE9\nFour\n\nAfter\n"), "cutbacks.txt");
  ReadCutbackNamesFrom(file.Path());
  // RIPDefault comes first, then the four user lines, then 31 built-in names. The empty line ends
  // the user part, so "After" is not read.
  ASSERT_EQ(gCutbackNames.size(), 1U + 4U + 31U);
  EXPECT_EQ(gCutbackNames[0], "RIPDefault");
  // The single byte E9 in the file is stored as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(gCutbackNames[3], "Thr\xC3\xA9");
  EXPECT_EQ(gCutbackNames[5], "Linear");
  EXPECT_EQ(gCutbackNames[6], "Vessik_65");
  EXPECT_EQ(gCutbackNames[21], "Vessik_20");
  EXPECT_EQ(gCutbackNames[22], "Pelmar_60");
  EXPECT_EQ(gCutbackNames.back(), "Pelmar_21");
  // Reading again replaces the list instead of adding to it, and an empty path leaves 1 + 31 = 32
  // names.
  ReadCutbackNamesFrom({});
  EXPECT_EQ(gCutbackNames.size(), 32U);
}

TEST(Cutbacks, AStoredIndexOutsideTheListGivesTheFirst) {
  // The list is global, so it is reset here to 32 names whatever ran before. That makes 31 the
  // last valid index and 32 the first that falls back to 0.
  ReadCutbackNamesFrom({});
  struct Case {
    int32_t stored;
    int expected;
  };
  for (const Case c :
       std::vector<Case>{{0, 0}, {5, 5}, {31, 31}, {32, 0}, {-2, 0}, {INT32_MIN, 0}}) {
    EXPECT_EQ(CutbackIndexFromFile(c.stored), c.expected) << c.stored;
  }
}

}  // namespace
