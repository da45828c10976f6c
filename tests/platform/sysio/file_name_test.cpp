// File names made from a base name, a suffix and the file type.
#include <sysio/file_name.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct FileNameCase {
  const char* name;
  int type;
  const char* suffix;
  int replace;
  const char* extension;
  const char* expected;
};

TEST(FileNameTest, SuffixAndExtensionOfTheType) {
  const FileNameCase cases[] = {
      {"label", 423, "_1", 1, "", "label_1.tif"},
      {"label", 5000, "_2", 1, "", "label_2.jpg"},
      {"label.pdf", 423, "_p3_1", 1, "", "label_p3_1.tif"},
      {"label.pdf", 423, "_1", 0, "", "label.pdf_1.tif"},
      {"job", 419, "", 1, " imported", "job imported"},
      {".hidden", 423, "_1", 1, "", ".hidden_1.tif"},
  };
  for (const FileNameCase& c : cases) {
    EXPECT_EQ(QorSys::createFileName(c.name, c.type, c.suffix, c.replace, c.extension), c.expected)
        << c.name;
  }
}

// A long name is shortened to 255 bytes at a character; suffix and
// extension stay whole.
TEST(FileNameTest, LongNamesAreCutAtACharacter) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\xc3\xa9";  // 400 bytes of e-acute
  const std::string made = QorSys::createFileName(name, 423, "_12", 1, "");
  EXPECT_LE(made.size(), 255u);
  EXPECT_EQ(made.substr(made.size() - 7), "_12.tif");
  const std::string kept = made.substr(0, made.size() - 7);
  EXPECT_EQ(kept.size() % 2, 0u) << "no e-acute split";
  EXPECT_EQ(kept, name.substr(0, kept.size()));
  EXPECT_GE(made.size(), 254u);
}

}  // namespace
