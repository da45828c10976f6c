// The translation of parameter texts into the text encoding of streams.
#include <appcore/text_parameters.h>

#include <appcore/font_caching.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Parameter texts come in the platform set (Windows-1252) and the streams
// hold the same one byte per character: every character keeps its byte,
// the five bytes the set leaves undefined become '?', and the two bytes a
// stream cannot hold as characters (0, the parameter marker, and 31, the end
// marker) become blanks.
TEST(TextTranslateTest, PlatformTextKeepsItsBytesInAStream) {
  std::string all;
  for (int code = 0; code <= 0xFF; ++code) all.push_back(static_cast<char>(code));
  std::string translated = all;
  TivaneCore::TextTranslate(translated.data(), translated.size());
  ASSERT_EQ(translated.size(), 256U);
  for (int code = 0; code <= 0xFF; ++code) {
    SCOPED_TRACE(code);
    const auto byte = static_cast<unsigned char>(translated[static_cast<size_t>(code)]);
    if (code == 0 || code == 31) {
      EXPECT_EQ(byte, ' ');
    } else if (code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D) {
      EXPECT_EQ(byte, '?');
    } else {
      EXPECT_EQ(byte, code);
      EXPECT_NE(TivaneCore::OneByteCharacter(byte), 0U);
    }
  }
  // The euro sign, an en dash and a right quote stay the bytes that the
  // typed text holds for them.
  std::string quoted = "\x80\x96\x92";
  TivaneCore::TextTranslate(quoted.data(), quoted.size());
  EXPECT_EQ(quoted, "\x80\x96\x92");
  TivaneCore::TextTranslate(nullptr, 3);  // nothing to do
}

}  // namespace
