/*
 * Checks how a text key becomes a localized text. TivaneCore looks a key up in the section's table
 * if a section is given, then in the table Tivane, and finally returns the key itself. The tables
 * live in QorSys::Localization and are shared by the whole process, filled here either directly or
 * from a file.
 */
#include <appcore/localization.h>

#include <syslib/localization.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

class LocalizationTest : public ::testing::Test {
 protected:
  // Cleared on both sides, so that strings from other tests cannot answer a lookup here and none
  // leak out.
  void SetUp() override { QorSys::Localization::Clear(); }
  void TearDown() override { QorSys::Localization::Clear(); }
};

TEST_F(LocalizationTest, InitializeIsIdempotentAndLoadsNothing) {
  TivaneCore::LocalizationInitialize();
  TivaneCore::LocalizationInitialize();
  EXPECT_TRUE(TivaneCore::IsLocalizationInitialized());
  EXPECT_EQ(TivaneCore::GetLocalizedUTF8String("SAVE TIVANE FILE/REPORTER"),
            "SAVE TIVANE FILE/REPORTER");
}

TEST_F(LocalizationTest, KeysAreLookedUpInTheTivaneTable) {
  QorSys::Localization::AddString("Tivane", "EDITLOG/ADDED NOTE", "Notiz hinzugefügt: %s");
  QorSys::Localization::AddString("Tivane/Actions", "MODIFY SCREEN", "Raster ändern");
  QorSys::Localization::AddString("Other", "CM/NOT ALL PICTURES IN WORKING SPACE PROFILE",
                                  "elsewhere");

  struct Case {
    const char* key;
    const char* section;
    std::string expected;
    std::u16string expectedWide;
  };
  // The section Actions selects the table Tivane/Actions. MODIFY SCREEN exists only there, so with
  // an empty or null section the key comes back, and the text in the table Other is not found at
  // all.
  const Case cases[] = {
      {"EDITLOG/ADDED NOTE", "", "Notiz hinzugefügt: %s", u"Notiz hinzugefügt: %s"},
      // A section without the key falls back to the table.
      {"EDITLOG/ADDED NOTE", "Actions", "Notiz hinzugefügt: %s", u"Notiz hinzugefügt: %s"},
      {"MODIFY SCREEN", "Actions", "Raster ändern", u"Raster ändern"},
      {"MODIFY SCREEN", "", "MODIFY SCREEN", u"MODIFY SCREEN"},
      {"MODIFY SCREEN", nullptr, "MODIFY SCREEN", u"MODIFY SCREEN"},
      {"CM/NOT ALL PICTURES IN WORKING SPACE PROFILE", "",
       "CM/NOT ALL PICTURES IN WORKING SPACE PROFILE",
       u"CM/NOT ALL PICTURES IN WORKING SPACE PROFILE"},
      {"", "", "", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(TivaneCore::GetLocalizedUTF8String(c.key, c.section), c.expected);
    EXPECT_EQ(std::u16string(TivaneCore::GetLocalizedUni16String(c.key, c.section).c_str()),
              c.expectedWide);
  }
}

// Null differs from an unknown key: there is no key to return, so the text is empty.
TEST_F(LocalizationTest, NullKeyGivesAnEmptyText) {
  EXPECT_EQ(TivaneCore::GetLocalizedUTF8String(nullptr), "");
  EXPECT_TRUE(TivaneCore::GetLocalizedUni16String(nullptr).empty());
}

TEST_F(LocalizationTest, TableFileIsLoaded) {
  const std::string path = ::testing::TempDir() + "appcore_localization_test.txt";
  {
    // The inner block closes the stream, so the text has reached the file before it is loaded.
    std::ofstream file(path, std::ios::binary);
    file << "# comment\nFLATTENER/REPORTER=Transparenz reduzieren\n";
  }
  EXPECT_TRUE(TivaneCore::LoadLocalizationTable(path));
  EXPECT_EQ(TivaneCore::GetLocalizedUTF8String("FLATTENER/REPORTER"), "Transparenz reduzieren");
  std::remove(path.c_str());
  EXPECT_FALSE(TivaneCore::LoadLocalizationTable(path));
}

}  // namespace
