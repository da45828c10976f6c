/*
 * Checks Localization, which finds a text by key, table and sub-table and falls back to the key
 * itself when no translation exists. Entries come in singly through AddString or from a file
 * through LoadTable, and lookups then read them back as UTF-8 or wide text. The entries are static
 * state shared between tests, so the fixture empties them after each one. File tests write their
 * input byte for byte to a temporary file, load it and query single keys.
 */
#include <syslib/localization.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <syslib/text.h>

namespace QorSys {
namespace {

namespace fs = std::filesystem;

class LocalizationTest : public ::testing::Test {
 protected:
  // Without the Clear, entries added by one test would still be found by the next one.
  void TearDown() override {
    Localization::Clear();
    std::error_code error;
    // mFile stays empty in tests that wrote no table. The error code overload keeps a failed
    // removal from throwing out of TearDown.
    if (!mFile.empty()) fs::remove(mFile, error);
  }
  std::string WriteTable(const std::string& content) {
    // The process id keeps test processes running at the same time apart. A second call within one
    // process overwrites the first file.
    mFile = fs::temp_directory_path() / ("syslib-table-" + std::to_string(getpid()) + ".txt");
    // Binary mode keeps line ends and the byte order mark as given. The temporary stream closes at
    // the end of this statement, so the content is written before the path is returned.
    std::ofstream(mFile, std::ios::binary) << content;
    return mFile.string();
  }
  fs::path mFile;
};

TEST_F(LocalizationTest, KeyWithoutTranslationIsItself) {
  EXPECT_EQ(Localization::GetString("OPEN TIVANE FILE", "TivaneActions", ""),
            UTF8ToUni16String("OPEN TIVANE FILE"));
  // The literal is split because a hex escape takes in each hex digit that follows: "\xBCche"
  // would be read as one escape running into the c.
  EXPECT_EQ(Localization::GetUTF8String("K\xC3\xBC"
                                        "che",
                                        "TivaneActions", ""),
            "K\xC3\xBC"
            "che");
  // GetString returns the key for a missing entry, so only HasString tells a missing translation
  // from one equal to its key.
  EXPECT_FALSE(Localization::HasString("OPEN TIVANE FILE", "TivaneActions"));
  // With a null key there is nothing to fall back to, and the result is empty.
  EXPECT_EQ(Localization::GetString(nullptr, nullptr, nullptr), Uni16String());
}

TEST_F(LocalizationTest, TranslationsLiveInTheirTable) {
  // AddString takes the table first and the key second; the lookups take the key first.
  Localization::AddString("TivaneActions", "UNDO",
                          "R\xC3\xBC"
                          "ckg\xC3\xA4ngig");
  EXPECT_TRUE(Localization::HasString("UNDO", "TivaneActions"));
  EXPECT_EQ(Localization::GetUTF8String("UNDO", "TivaneActions", ""),
            "R\xC3\xBC"
            "ckg\xC3\xA4ngig");
  EXPECT_EQ(Uni16ToUTF8String(Localization::GetString("UNDO", "TivaneActions", "")),
            "R\xC3\xBC"
            "ckg\xC3\xA4ngig");
  // The same key in another table finds nothing and comes back unchanged.
  EXPECT_EQ(Localization::GetUTF8String("UNDO", "TivaneGeo", ""), "UNDO");

  // A sub-table comes first, the table itself is the fallback.
  Localization::AddString("TivaneActions/Short", "UNDO", "Undo");
  // The lookup joins table and sub-table with a slash, which is why the entry was added under
  // "TivaneActions/Short".
  EXPECT_EQ(Localization::GetUTF8String("UNDO", "TivaneActions", "Short"), "Undo");
  Localization::AddString("TivaneActions", "REDO", "Wiederholen");
  // REDO exists only in the main table, so the search in Short fails first.
  EXPECT_EQ(Localization::GetUTF8String("REDO", "TivaneActions", "Short"), "Wiederholen");

  Localization::Clear();
  EXPECT_EQ(Localization::GetUTF8String("UNDO", "TivaneActions", ""), "UNDO");
}

TEST_F(LocalizationTest, LoadTableReadsKeyTextLines) {
  // The lines mix both kinds of line end and start with a UTF-8 byte order mark. Lines without an
  // equals sign or without a key are skipped and do not make the load fail.
  const std::string path = WriteTable(
      "\xEF\xBB\xBF# Messages of the scan converter\r\n"
      "OUT OF MEMORY=Speicher voll\r\n"
      "  SPACED KEY  =  spaced text  \n"
      "\n"
      "no equals sign here\n"
      "=text without key\n"
      "TWO LINES=first\\nsecond \\\\ end\n"
      "EQUALS=a=b\n"
      "OUT OF MEMORY=later lines win\n"
      "LAST=no newline at the end");
  ASSERT_TRUE(Localization::LoadTable("TivaneScanConverter", path));
  auto text = [](const char* key) {
    return Localization::GetUTF8String(key, "TivaneScanConverter", "");
  };
  EXPECT_EQ(text("OUT OF MEMORY"), "later lines win");
  // Blanks are trimmed on both sides of the key and of the text.
  EXPECT_EQ(text("SPACED KEY"), "spaced text");
  // The file holds a backslash and an n, which become a line feed, and two backslashes, which
  // become one.
  EXPECT_EQ(text("TWO LINES"), "first\nsecond \\ end");
  // Only the first equals sign separates key from text.
  EXPECT_EQ(text("EQUALS"), "a=b");
  EXPECT_EQ(text("LAST"), "no newline at the end");
  EXPECT_FALSE(Localization::HasString("no equals sign here", "TivaneScanConverter"));
  EXPECT_FALSE(Localization::HasString("", "TivaneScanConverter"));
  EXPECT_FALSE(Localization::HasString("# Messages of the scan converter", "TivaneScanConverter"));
}

TEST_F(LocalizationTest, LoadTableFailsOnWhatCannotBeRead) {
  EXPECT_FALSE(Localization::LoadTable("T", "/nonexistent/folder/table.txt"));
  // A folder exists but has no lines to read, so an existing path alone is not enough for success.
  EXPECT_FALSE(Localization::LoadTable("T", fs::temp_directory_path().string()));
  EXPECT_FALSE(Localization::HasString("anything", "T"));
}

}  // namespace
}  // namespace QorSys
