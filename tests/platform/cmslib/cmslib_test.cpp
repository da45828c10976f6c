/*
 * Runs the ink-book library on a temporary root directory that holds small XML books and a copy of
 * a CMYK profile. SetUp writes the files before the library is started on that root, and TearDown
 * ends the library before it deletes them. The fixture's tests take the library from TCMS_GetLib
 * and go from book and ink names to ink handles, and from those to colour values and closest
 * matches. The reader test needs no root and passes XML text straight to ReadInkBook.
 */
#include <cmslib/cmslib.h>

#include <cmslib/ink_book_reader.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kCmslibCoated = R"xml(<?xml version="1.0"?>
<inkbook name="pms1000c" title="PANTONE Solid Coated" pantone="1" protected="1" pages="2" columns="3" rows="7">
  <ink name="185 C" ps="PANTONE 185 C" page="0" column="1" row="2" L="48.2" a="73.1" b="41.3"/>
  <ink name="Process Blue C" ps="PANTONE Process Blue C" gui="Blue (process)" page="1" column="0" row="0" L="47" a="-16" b="-51" opacity="0.02"/>
  <ink ps="no name"/>
</inkbook>)xml";

constexpr const char* kCmslibUser = R"xml(<inkbook name="mybook" type="1">
  <ink name="Red" L="50" a="70" b="50"/>
  <ink name="Grey" L="50" a="0" b="0" opacity="0.5"/>
</inkbook>)xml";

class CmslibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side out of each other's directory.
    mRoot = std::filesystem::temp_directory_path() /
            ("cmslib_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mRoot / "books");
    Write("books/coated.xml", kCmslibCoated);
    Write("books/user.xml", kCmslibUser);
    // This name differs from mybook in case alone, and book names are compared without case, so
    // just one of the two may be listed.
    Write("books/zz-same.xml", R"(<inkbook name="MYBOOK"><ink name="Other"/></inkbook>)");
    Write("books/broken.xml", "<inkbook name=\"x\"");
    Write("books/notes.txt", "<inkbook name=\"txt\"/>");
    std::filesystem::copy_file("/usr/share/color/icc/ghostscript/default_cmyk.icc",
                               mRoot / "ISOcoated_v2_eci.icc");
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(mRoot.string()), kTCMSNoError);
  }
  void TearDown() override {
    // Runs a second time after the test that ends the library itself, so a repeated end has to be
    // accepted.
    TCMS_End();
    std::filesystem::remove_all(mRoot);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(mRoot / name, std::ios::binary) << text;
  }
  std::filesystem::path mRoot;
};

TEST_F(CmslibTest, BooksAreListedSortedOnceEachAndStopWithTheLibrary) {
  const auto lib = TCMS_GetLib();
  std::vector<std::string> names;
  // The index is a cursor that the call moves on until it returns null. A type of -1 lists books
  // of either type.
  int index = 0;
  while (const char* name = TIDB_ListSavedBooks(lib, index, -1)) names.emplace_back(name);
  // The second "mybook" (another case) and the broken and .txt files are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"mybook", "pms1000c"}));
  // With type 1 only mybook qualifies, so the second call, going on from the moved index, finds
  // nothing.
  index = 0;
  ASSERT_STREQ(TIDB_ListSavedBooks(lib, index, 1), "mybook");
  EXPECT_EQ(TIDB_ListSavedBooks(lib, index, 1), nullptr);
  EXPECT_TRUE(TIDB_BookIsPantoneBook("PMS1000C"));
  EXPECT_TRUE(TIDB_BookIsWriteProt(lib, "pms1000c"));
  EXPECT_FALSE(TIDB_BookIsWriteProt(lib, "mybook"));
  EXPECT_EQ(TIDB_GetTypeOfBook(lib, "mybook"), TCMS::kInkBookUser);
  EXPECT_EQ(TIDB_GetNrOfColumnsInBook(lib, "pms1000c"), 3);
  char title[kTCMSNameSize] = {};
  ASSERT_EQ(TIDB_ZRNameToGUINameOfBook(lib, "pms1000c", title, sizeof title), 0);
  EXPECT_STREQ(title, "PANTONE Solid Coated");
  EXPECT_EQ(TCMS_NeedTCMSEnd(), 1);
  TCMS_End();
  EXPECT_EQ(TCMS_NeedTCMSEnd(), 0);
  EXPECT_EQ(TCMS_GetLib(), nullptr);
  // A library kept by a caller still answers; a null one answers not found.
  EXPECT_TRUE(TIDB_BookExists(lib, "mybook"));
  EXPECT_FALSE(TIDB_BookExists(nullptr, "mybook"));
  EXPECT_EQ(TCMS_InitCMSRootDirSpec((mRoot / "missing").string()), kTCMSRootNotFound);
}

TEST_F(CmslibTest, InkNamesTranslateBetweenLibraryPostScriptAndShownNames) {
  const auto lib = TCMS_GetLib();
  char book[kTCMSNameSize] = {};
  char ink[kTCMSNameSize] = {};
  // The search ignores case, but the names written back are spelled as in the book.
  ASSERT_EQ(TIDB_PSNameToQJNameOfInk(lib, "pantone 185 c", book, ink), 0);
  EXPECT_STREQ(book, "pms1000c");
  EXPECT_STREQ(ink, "185 C");
  // The old text shows that a failed lookup leaves the caller's buffer alone; the nines below do
  // the same for the position.
  char ps[kTCMSNameSize] = "untouched";
  EXPECT_EQ(TIDB_QJNameToPSNameOfInk("pms1000c", "nothing", ps), -1);
  EXPECT_STREQ(ps, "untouched");
  ASSERT_EQ(TIDB_QJNameToPSNameOfInk("pms1000c", "185 C", ps), 0);
  EXPECT_STREQ(ps, "PANTONE 185 C");
  ASSERT_EQ(TIDB_GUINameToZRNameOfInk(lib, "pms1000c", "Blue (process)", ink), 0);
  EXPECT_STREQ(ink, "Process Blue C");
  int page = 9, column = 9, row = 9;
  EXPECT_EQ(TIDB_GetPositionOfInk(lib, "pms1000c", "none", &page, &column, &row), -1);
  EXPECT_EQ(page, 9);
  ASSERT_EQ(TIDB_GetPositionOfInk(lib, "pms1000c", "185 c", &page, &column, &row), 0);
  // Page 0, column 1 and row 2 pack into 0 * 100 + 1 * 10 + 2 = 12, so one comparison covers all
  // three.
  EXPECT_EQ(page * 100 + column * 10 + row, 12);
  const TInkPtr found = TIDB_GetInkAtPos(lib, "pms1000c", 1, 0, 0);
  std::string bookName, inkName;
  TInk_GetName(found, bookName, inkName);
  EXPECT_EQ(inkName, "Process Blue C");
  EXPECT_DOUBLE_EQ(TInk_GetOpacity(found), 0.02);
  // The preferred book is tried first, excluded books never.
  const char* excluded[] = {"pms1000c"};
  char where[kTCMSNameSize] = {};
  // mybook has no such ink and the one other book is excluded, so nothing is found. Without the
  // exclusion the search goes on to pms1000c and reports that book in where.
  EXPECT_EQ(TIDB_SearchForInk(lib, "185 C", "mybook", excluded, 1, where), nullptr);
  ASSERT_NE(TIDB_SearchForInk(lib, "185 C", "mybook", nullptr, 0, where), nullptr);
  EXPECT_STREQ(where, "pms1000c");
  int index = 0, inks = 0;
  while (TIDB_ListInkFull(lib, "pms1000c", index)) ++inks;
  EXPECT_EQ(inks, 2);  // the ink without a name is left out
}

TEST_F(CmslibTest, ColourValuesComeFromLittleCmsThroughTheRootsProfiles) {
  const auto lib = TCMS_GetLib();
  const TInkPtr grey = TIDB_GetInk(lib, "mybook", "Grey");
  double rgb[3] = {};
  // L 50 is a luminance of ((50 + 16) / 116)^3 = 0.184, which the sRGB curve turns into 0.466, or
  // 118.9 of 255.
  ASSERT_EQ(TInk_GetRGBValue(grey, rgb, 3), 0);
  // L 50 neutral is sRGB 119 of 255.
  for (double channel : rgb) EXPECT_NEAR(channel * 255.0, 119.0, 1.0);
  double values[4] = {};
  int count = 0;
  // The lab space gives back the book's own numbers, so they can be compared exactly, and count
  // tells that three of the four places were filled.
  ASSERT_EQ(TInk_GetValue(grey, "lab", values, &count, 5, TCMS_GetDefaultIlluminant(), 0, 1, 0,
                          0.0, {}, 0), 0);
  EXPECT_EQ(count, 3);
  EXPECT_DOUBLE_EQ(values[0], 50.0);
  const TInkPtr red = TIDB_GetInk(lib, "mybook", "Red");
  ASSERT_EQ(TInk_GetValue(red, "ISOcoated_v2_eci.icc", values, &count, 5, 50, 0, 1, 0, 0.0, {}, 0),
            0);
  EXPECT_EQ(count, 4);
  // The paper's share: a red has little cyan (share near 1) and much magenta.
  EXPECT_GT(values[0], 0.8);
  EXPECT_LT(values[1], 0.3);
  EXPECT_NE(TInk_GetValue(red, "missing.icc", values, nullptr, 5, 50, 0, 1, 0, 0.0, {}, 0), 0);
  EXPECT_NE(TInk_GetValue(red, "../ISOcoated_v2_eci.icc", values, nullptr, 5, 50, 0, 1, 0, 0.0, {},
                          0), 0);
  // A profile read from bytes is a colour space by the name of its proc.
  std::ifstream file(mRoot / "ISOcoated_v2_eci.icc", std::ios::binary);
  // The extra parentheses keep this from being parsed as the declaration of a function.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  TCMS::TagList* tags = TCMS_TagListFromBinaryStream(bytes.data(), bytes.size());
  ASSERT_NE(tags, nullptr);
  const std::shared_ptr<TCMS::Proc> proc = TCMS_TagListMakeProc(tags, 0);
  // The proc is used after the tag list is gone, so it must not depend on the list.
  TCMS_TagListKill(tags);
  double same[4] = {};
  ASSERT_EQ(TInk_GetValue(red, TCMS_ProcGetName(proc), same, nullptr, 5, 50, 0, 1, 0, 0.0, {}, 0),
            0);
  // The same profile, once by file name and once from memory, has to give the same ink values.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(same[i], values[i], 1e-9);
  EXPECT_EQ(TCMS_TagListFromBinaryStream("not a profile", 13), nullptr);
}

TEST_F(CmslibTest, ClosestMatchesComeNearestFirst) {
  // Success has to set the message to null and failure has to set a text, so it starts as neither.
  const char* message = "unset";
  const TInkPtr colour = TIDB_GetColorInk(TCMS_GetLib(), "lab", 49, 68, 48, 0.0, nullptr, &message);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(TIDB_GetColorInk(TCMS_GetLib(), "rgb", 1, 0, 0, 0.0, nullptr, &message), nullptr);
  EXPECT_NE(message, nullptr);
  ASSERT_EQ(TCMS_GetDifferenceFunctionListSize(0), 5);
  EXPECT_STREQ(TCMS_GetDifferenceFunctionList(0)[TCMS::kDeltaE2000], "dE2000");
  // The colour 49, 68, 48 lies sqrt(1 + 4 + 4) = 3 from Red in plain Lab distance and about 83
  // from Grey, so the order is not in doubt. Five matches are asked for, but the book holds two.
  const auto matches = TInk_FindClosestMatch(colour, "mybook", 5, TCMS::kDeltaE2000);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_STREQ(TInk_GetInkInfo(matches[0].first).GetInkNamePtr(), "Red");
  EXPECT_LT(matches[0].second, matches[1].second);
  EXPECT_EQ(TInk_FindClosestMatch(colour, "mybook", 1, TCMS::kDeltaE76).size(), 1u);
}

TEST(CmslibBookReaderTest, BadValuesKeepDefaultsAndOutOfRangeAreClamped) {
  // L 140 is cut to 100, b -300 to -128 and opacity 2 to 1. The unreadable a and the row 1e3,
  // which is not taken as a thousand, keep their default of 0, and a page count of -3 becomes 1.
  const auto book = TCMS::ReadInkBook(
      R"(<inkbook name="b" pages="-3"><ink name="i" L="140" a="x" b="-300" opacity="2" row="1e3"/></inkbook>)");
  ASSERT_TRUE(book);
  EXPECT_EQ(book->pages, 1);
  ASSERT_EQ(book->inks.size(), 1u);
  EXPECT_EQ(book->inks[0].lab[0], 100.0);
  EXPECT_EQ(book->inks[0].lab[1], 0.0);
  EXPECT_EQ(book->inks[0].lab[2], -128.0);
  EXPECT_EQ(book->inks[0].opacity, 1.0);
  EXPECT_EQ(book->inks[0].row, 0);
  // A book without a name, another root element and a byte order mark with a cut-off tag all yield
  // no book.
  EXPECT_FALSE(TCMS::ReadInkBook(R"(<inkbook/>)"));
  EXPECT_FALSE(TCMS::ReadInkBook(R"(<book name="b"/>)"));
  EXPECT_FALSE(TCMS::ReadInkBook("\xEF\xBB\xBF<"));
}

}  // namespace
