#include <sysio/dsc_text_file.h>

#include "tests/platform/sysio/sysio_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QorSys;

namespace {

class DscLines : public SysioTest::ScratchDir {};

// The lines a plain byte-by-byte reading gives: ended by LF, CR or CR LF,
// each cut to `limit` bytes, no line after a final line end.
std::vector<std::string> DscPlainLines(const std::string& text, size_t limit) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    std::string line;
    while (at < text.size() && text[at] != '\n' && text[at] != '\r') {
      if (line.size() < limit) line.push_back(text[at]);
      ++at;
    }
    if (at < text.size()) {
      if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
      ++at;
    }
    lines.push_back(line);
  }
  return lines;
}

// Every kind of line end, lines across the reader's 16 KB chunks, a CR LF
// split by a chunk end, empty lines and a line past the whole-line limit
// read as a plain splitter reads them.
TEST_F(DscLines, WholeLinesAgreeWithAPlainSplitter) {
  const std::string chunkEdge = std::string(16 * 1024 - 1, 'a') + "\r\n" + "b\n";
  const std::string lfOnly = [] {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "%%Line " + std::to_string(i) + "\n";
    return text;
  }();
  const std::string crOnly = [] {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "%%Line " + std::to_string(i) + "\r";
    return text;
  }();
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"mixed ends", "%!PS\r\n%%A\r%%B\n\n\r\r\nlast"},
      {"LF only", lfOnly},
      {"CR only", crOnly},
      {"CR LF across a chunk end", chunkEdge},
      {"long line", std::string(DscTextFile::kWholeLineLimit + 5000, 'x') + "\nend\n"},
      {"no line end", "%%EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SysioTest::WriteAll(PathOf("lines.eps"),
                        SysioTest::Bytes(c.text.begin(), c.text.end()));
    fil file;
    ASSERT_EQ(filope(&file, nullptr, RefOf("lines.eps")), 0);
    DscTextFile reader(&file, 0, static_cast<long>(c.text.size()));
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadWholeLine(line) == 1) lines.push_back(line);
    EXPECT_TRUE(reader.IsAtEndOfFile());
    EXPECT_EQ(reader.GetPosition(), static_cast<long>(c.text.size()));
    EXPECT_EQ(lines, DscPlainLines(c.text, DscTextFile::kWholeLineLimit));
    filclo(&file);
  }
}

// Whole lines and 255-byte parts may be mixed on one reader.
TEST_F(DscLines, PartsAndWholeLinesShareThePosition) {
  const std::string text = std::string(300, 'p') + "\r\nnext\rlast";
  SysioTest::WriteAll(PathOf("mix.eps"), SysioTest::Bytes(text.begin(), text.end()));
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("mix.eps")), 0);
  DscTextFile reader(&file, 0, static_cast<long>(text.size()));
  std::string line;
  ASSERT_EQ(reader.Read8BitTextLine(line), 1);
  EXPECT_EQ(line, std::string(255, 'p'));
  ASSERT_EQ(reader.ReadWholeLine(line), 1);
  EXPECT_EQ(line, std::string(45, 'p'));
  ASSERT_EQ(reader.Read8BitTextLine(line), 1);
  EXPECT_EQ(line, "next");
  ASSERT_EQ(reader.ReadWholeLine(line), 1);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(reader.ReadWholeLine(line), 0);
  filclo(&file);
}

}  // namespace
