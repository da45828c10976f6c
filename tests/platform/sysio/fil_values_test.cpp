// Values, texts, lines and positions through file handles: what is written
// reads back the same, in the byte layout callers rely on.
#include <sysio/fil.h>

#include "tests/platform/sysio/sysio_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace QorSys;
using SysioTest::Bytes;
using SysioTest::BytesOf;
using SysioTest::ReadAll;
using SysioTest::WriteAll;

// ---- Round trips -------------------------------------------------------------------------

enum class Kind { k8, k16, k32, kRaw, kTextNul, kCounted };

// Numbers use value and expected and leave text empty, and texts and raw bytes use text with both
// numbers 0. The two numbers differ where the width cuts the value: 0x12345 written as 16 bits
// comes back as 0x2345.
struct Item {
  Kind kind;
  int32_t value;     // written value (numbers)
  int32_t expected;  // value read back (numbers)
  std::string text;  // texts and raw bytes
};

// The list is the file layout of one pass, so WriteItem and CheckItem have to walk it in the same
// order. A pass takes 69 bytes: 4 for the 8-bit values, 8 for the 16-bit, 20 for the 32-bit, 10
// raw, 11 for the NUL-terminated texts and 16 for the counted ones. Since 69 is odd, items land on
// a different alignment in the next pass.
const std::vector<Item>& Items() {
  static const std::vector<Item> items = {
      {Kind::k8, 0, 0, ""},
      {Kind::k8, 255, 255, ""},
      {Kind::k8, -1, 255, ""},  // 8-bit values read back zero-extended
      {Kind::k8, 0x1234, 0x34, ""},
      {Kind::k16, 0, 0, ""},
      {Kind::k16, 0xFFFF, 0xFFFF, ""},
      {Kind::k16, -32768, 0x8000, ""},
      {Kind::k16, 0x12345, 0x2345, ""},
      {Kind::k32, 0, 0, ""},
      {Kind::k32, INT32_MIN, INT32_MIN, ""},
      {Kind::k32, INT32_MAX, INT32_MAX, ""},
      {Kind::k32, -1, -1, ""},
      {Kind::k32, 0x12345678, 0x12345678, ""},
      {Kind::kRaw, 0, 0, std::string("raw\0bytes\xff", 10)},
      {Kind::kTextNul, 0, 0, ""},
      {Kind::kTextNul, 0, 0, "Job \xc3\xa9t\xc3\xa9"},
      {Kind::kCounted, 0, 0, ""},
      {Kind::kCounted, 0, 0, "counted name"},
  };
  return items;
}

// A failed ASSERT here only leaves this helper, and the calling test goes on with the next item.
// The number writers' results are not looked at, so a fault in them has to show in the caller's
// Close() check or in the values read back.
void WriteItem(fil* file, const Item& item, bool viaSub) {
  switch (item.kind) {
    case Kind::k8:
      viaSub ? filwri8sub(file, item.value) : FilWrite8(file, item.value);
      break;
    case Kind::k16:
      viaSub ? filwri16sub(file, item.value) : FilWrite16(file, item.value);
      break;
    case Kind::k32:
      viaSub ? filwri32sub(file, item.value) : FilWrite32(file, item.value);
      break;
    case Kind::kRaw:
      // The length comes from size(), because the raw item has a NUL at index 3 that a C string
      // length would stop at.
      ASSERT_EQ(filwri(file, item.text.data(), static_cast<long>(item.text.size())), 0);
      break;
    case Kind::kTextNul:
      ASSERT_EQ(filwristrnul(file, item.text.c_str()), 0);
      break;
    case Kind::kCounted:
      ASSERT_EQ(filwristring(file, item.text.c_str()), 0);
      break;
  }
}

void CheckItem(fil* file, const Item& item, bool viaSub) {
  // Has to hold the longest item and its NUL. A longer text in Items() needs a larger array, as
  // the kRaw branch reads item.text.size() bytes without a limit.
  char text[64] = {};
  switch (item.kind) {
    case Kind::k8:
      EXPECT_EQ(viaSub ? filrea8sub(file) : FilRead8(file), item.expected);
      break;
    case Kind::k16:
      EXPECT_EQ(viaSub ? filrea16sub(file) : FilRead16(file), item.expected);
      break;
    case Kind::k32:
      EXPECT_EQ(viaSub ? filrea32sub(file) : FilRead32(file), item.expected);
      break;
    case Kind::kRaw:
      ASSERT_EQ(filrea(file, text, static_cast<long>(item.text.size())), 0);
      // Built with an explicit length, since the one-argument constructor would end at the
      // embedded NUL and compare just "raw".
      EXPECT_EQ(std::string(text, item.text.size()), item.text);
      break;
    case Kind::kTextNul:
      ASSERT_EQ(filreastrnul(file, text, sizeof text), 0);
      EXPECT_EQ(std::string(text), item.text);
      break;
    case Kind::kCounted:
      ASSERT_EQ(filreastring(file, text, sizeof text), 0);
      EXPECT_EQ(std::string(text), item.text);
      break;
  }
}

// Parameters: bytes written before the values (to put them across the buffer
// boundary at every alignment), and whether the sub routines are called directly.
class RoundTrip : public SysioTest::ScratchDir,
                  public ::testing::WithParamInterface<std::tuple<long, bool>> {};

TEST_P(RoundTrip, EveryValueKindReadsBackAsWritten) {
  const auto [padding, viaSub] = GetParam();
  // 40 passes of 69 bytes make 2760 bytes. After a padding of 65533 the values run from just below
  // offset 65536 to well beyond it, while paddings 0 to 3 keep the whole file below it as the
  // plain case.
  constexpr int kRepeats = 40;  // a few kilobytes: crosses the boundary after the padding
  const Bytes pad(static_cast<size_t>(padding), 0xAB);
  {
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("values"), kFileTypeJob), 0);
    ASSERT_EQ(filwri(&file, pad.data(), padding), 0);
    for (int r = 0; r < kRepeats; ++r) {
      for (const Item& item : Items()) WriteItem(&file, item, viaSub);
    }
    ASSERT_EQ(file.Close(), 0);
  }
  // The writing handle lives in the block above and is closed there, so this handle reads a
  // finished file.
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("values")), 0);
  Bytes readPad(pad.size());
  ASSERT_EQ(filrea(&file, readPad.data(), padding), 0);
  EXPECT_EQ(readPad, pad);
  for (int r = 0; r < kRepeats; ++r) {
    for (const Item& item : Items()) CheckItem(&file, item, viaSub);
  }
  // Consuming the very last byte already reports the end, yet the error code stays 0. Only a read
  // that asks for more than is left counts as a failure.
  EXPECT_TRUE(fileofsub(&file));
  EXPECT_EQ(file.GetErrorCode(), 0);
  EXPECT_EQ(filpos(&file), filgeteof(&file));
}

// Nine paddings times both flag values give 18 runs. The L suffix matches the long in the
// parameter tuple.
INSTANTIATE_TEST_SUITE_P(AcrossTheBufferBoundary, RoundTrip,
                         ::testing::Combine(::testing::Values(0L, 1L, 2L, 3L, 65533L, 65534L,
                                                              65535L, 65536L, 65537L),
                                            ::testing::Bool()));

class Values : public SysioTest::ScratchDir {};

// Pins the byte layout: big-endian values, texts with NUL, counted texts and
// filled placeholders, against a hand-made fixture.
TEST_F(Values, WriterProducesTheBigEndianLayout) {
  {
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("layout"), kFileTypeJob), 0);
    FilWrite8(&file, 0x01);
    FilWrite16(&file, 0x0203);
    FilWrite32(&file, 0x04050607);
    // Negative values are cut to their width in two's complement: -2 becomes FF FE in 16 bits and
    // -3 becomes FF FF FF FD in 32 bits.
    filwri8sub(&file, -1);
    filwri16sub(&file, -2);
    filwri32sub(&file, -3);
    filwristrnul(&file, "Ab");
    filwristring(&file, "xyz");
    // The returned position is the token that filwrilen needs later to find the reserved field.
    // Despite the variable names the two blocks follow each other: outer is filled before inner is
    // reserved. Each length counts only the content behind its own field, hence 2 and 1.
    const long outer = filwripos(&file);
    FilWrite16(&file, 0x0A0B);
    EXPECT_EQ(filwrilen(&file, outer), 0);
    const long inner = filwripos16(&file);
    FilWrite8(&file, 0x07);
    EXPECT_EQ(filwrilen16(&file, inner), 0);
    ASSERT_EQ(file.Close(), 0);
  }
  const Bytes expected = {
      0x01,                                // 8-bit
      0x02, 0x03,                          // 16-bit
      0x04, 0x05, 0x06, 0x07,              // 32-bit
      0xFF,                                // 8-bit -1
      0xFF, 0xFE,                          // 16-bit -2
      0xFF, 0xFF, 0xFF, 0xFD,              // 32-bit -3
      0x41, 0x62, 0x00,                    // "Ab" and its NUL
      0x00, 0x03, 0x78, 0x79, 0x7A,        // counted "xyz"
      0x00, 0x00, 0x00, 0x02, 0x0A, 0x0B,  // 32-bit length 2, then its content
      0x00, 0x01, 0x07,                    // 16-bit length 1, then its content
  };
  EXPECT_EQ(ReadAll(PathOf("layout")), expected);
}

TEST_F(Values, RawBytesLargerThanTheBufferInAnyChunking) {
  Bytes data(3 * fil::kBufferSize + 12345);
  // The i / 251 term keeps the pattern from repeating every 256 bytes. A shift by 65536 positions
  // changes that term by 261 or 262, which is 5 or 6 modulo 256, so a stretch of that size that
  // was swapped or repeated would not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  {
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("raw"), kFileTypeContone), 0);
    FilWrite8(&file, 0x55);  // the big write starts in a partly filled buffer
    ASSERT_EQ(filwri(&file, data.data(), static_cast<long>(data.size())), 0);
    ASSERT_EQ(file.Close(), 0);
  }
  // One byte at a time, a size just off a power of two, 65536 exactly and a size above it. The
  // single byte read first shifts all of these reads away from the start of the file.
  for (size_t chunk : {size_t{1} << 0, size_t{4095}, size_t{65536}, size_t{70001}}) {
    fil file;
    ASSERT_EQ(filope(&file, nullptr, RefOf("raw")), 0);
    ASSERT_EQ(FilRead8(&file), 0x55);
    Bytes back;
    Bytes piece(chunk);
    while (back.size() < data.size()) {
      // The last piece is shortened to what is left, since asking for more than the file holds
      // would end in an end-of-file error instead of a short read.
      const size_t take = std::min(chunk, data.size() - back.size());
      ASSERT_EQ(filrea(&file, piece.data(), static_cast<long>(take)), 0);
      back.insert(back.end(), piece.begin(), piece.begin() + static_cast<long>(take));
    }
    EXPECT_EQ(back, data) << "chunk " << chunk;
    EXPECT_TRUE(fileofsub(&file));
  }
}

// ---- NUL-terminated texts -----------------------------------------------------------------

struct TextCase {
  // Size of the caller's buffer including the NUL, so 10 keeps nine letters and 11 is the first
  // that holds all ten. 0 stands for a caller without a buffer.
  int maximum;
  // Not compared when maximum is 0, because there is no buffer to look at.
  const char* expected;
};

class TextMaximum : public SysioTest::ScratchDir, public ::testing::WithParamInterface<TextCase> {};

// The file holds ten letters, their NUL at offset 10 and then four marker bytes. However little of
// the text is kept, the next 32-bit read has to give 0x01020304, which shows that the whole text
// and its NUL were consumed.
TEST_P(TextMaximum, KeepsAtMostMaximumMinusOneAndConsumesTheRest) {
  WriteAll(PathOf("text"),
           Bytes{'H', 'E', 'L', 'L', 'O', 'W', 'O', 'R', 'L', 'D', 0, 0x01, 0x02, 0x03, 0x04});
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("text")), 0);
  char buffer[64];
  // The filler makes stray writes visible. With maximum 6 the text ends at buffer[5], and
  // buffer[6] must still be 'Z'. With 64 the check also shows that the unused rest is not cleared.
  std::memset(buffer, 'Z', sizeof buffer);
  const int maximum = GetParam().maximum;
  ASSERT_EQ(filreastrnul(&file, maximum > 0 ? buffer : nullptr, maximum), 0);
  if (maximum > 0) {
    EXPECT_STREQ(buffer, GetParam().expected);
    EXPECT_EQ(buffer[std::strlen(buffer) + 1], 'Z') << "wrote past the text's NUL";
  }
  EXPECT_EQ(FilRead32(&file), 0x01020304);
}

INSTANTIATE_TEST_SUITE_P(Maximums, TextMaximum,
                         ::testing::Values(TextCase{0, ""}, TextCase{1, ""}, TextCase{6, "HELLO"},
                                           TextCase{10, "HELLOWORL"}, TextCase{11, "HELLOWORLD"},
                                           TextCase{64, "HELLOWORLD"}));

TEST_F(Values, TextLongerThanTheBufferIsTruncatedAndSkipped) {
  // 150000 letters need more than two buffer fills. Nine of them fit beside the NUL in the 10-byte
  // buffer and the other 149991 have to be skipped, together with the NUL, before the marker
  // 0x7F000001 can be read.
  Bytes bytes(150000, 'q');
  bytes.push_back(0);
  bytes.insert(bytes.end(), {0x7F, 0x00, 0x00, 0x01});
  WriteAll(PathOf("long"), bytes);
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("long")), 0);
  char buffer[10];
  ASSERT_EQ(filreastrnul(&file, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "qqqqqqqqq");
  EXPECT_EQ(FilRead32(&file), 0x7F000001);
}

TEST_F(Values, TextCutOffByTheEndIsAnEndOfFileError) {
  WriteAll(PathOf("cut"), BytesOf("abc"));
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("cut")), 0);
  char buffer[16];
  // The text is returned as far as it goes and is still terminated, but the missing NUL makes this
  // a lasting error on the handle. filreacrlf differs: there the end of the file leaves the error
  // code at 0.
  EXPECT_EQ(filreastrnul(&file, buffer, sizeof buffer), kFilErrEOF);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(file.GetErrorCode(), kFilErrEOF);
}

// ---- Lines --------------------------------------------------------------------------------

struct LineCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  std::string name;
  Bytes input;
  // Sizes the reading buffer and includes the NUL: 4 turns "abcdefg" into "abc".
  int maximum;
  std::vector<std::string> lines;  // lines read with result 0
  std::string tail;                // what the buffer holds when the end is reached
};

class Lines : public SysioTest::ScratchDir, public ::testing::WithParamInterface<LineCase> {};

// A last line without a line end arrives together with the end-of-file result, not with 0. For
// "a\r\nb\nc\rd" three calls return 0 with a, b and c, and the fourth returns kFilErrEOF with "d"
// in the buffer, so a caller must still look at the buffer after that result.
TEST_P(Lines, SplitAtCrLfOrCrLf) {
  const LineCase& c = GetParam();
  WriteAll(PathOf("lines"), c.input);
  filerrrec record;
  fil file;
  // With a return point installed, the end of the file still only returns.
  ASSERT_EQ(filope(&file, &record, RefOf("lines")), 0);
  std::vector<char> buffer(static_cast<size_t>(c.maximum));
  std::vector<std::string> lines;
  int result = 0;
  // The bound keeps a reader that never reports the end from hanging the test. The cases need five
  // calls at most.
  for (int guard = 0; guard < 100; ++guard) {
    result = filreacrlf(&file, buffer.data(), c.maximum);
    if (result != 0) break;
    // The string is built up to the first NUL, so the line of 'a', NUL, 'b' is compared as "a".
    lines.emplace_back(buffer.data());
  }
  EXPECT_EQ(result, kFilErrEOF);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(std::string(buffer.data()), c.tail);
  EXPECT_TRUE(fileofsub(&file));
  EXPECT_EQ(file.GetErrorCode(), 0) << "a clean end is no failure";
  // Reading again at the end keeps returning the end.
  EXPECT_EQ(filreacrlf(&file, buffer.data(), c.maximum), kFilErrEOF);
}

// Built in a function because two inputs are computed, one of them from fil::kBufferSize. The
// expected lines follow the rule that CR LF is one end while LF CR or CR CR is two: "\r\n\r\n\n\r"
// gives four empty lines.
std::vector<LineCase> LineCases() {
  std::vector<LineCase> cases = {
      {"Empty", {}, 16, {}, ""},
      {"AllEndings", BytesOf("a\r\nb\nc\rd"), 16, {"a", "b", "c"}, "d"},
      {"LastLineEnded", BytesOf("one\ntwo\n"), 16, {"one", "two"}, ""},
      {"EmptyLines", BytesOf("\r\n\r\n\n\r"), 16, {"", "", "", ""}, ""},
      {"CrCrIsTwoLines", BytesOf("x\r\ry"), 16, {"x", ""}, "y"},
      {"LongLineTruncated", BytesOf("abcdefg\nxy"), 4, {"abc"}, "xy"},
      {"NulInsideLineIsKept", Bytes{'a', 0, 'b', '\n'}, 16, {"a"}, ""},
  };
  // A CR LF split by the buffer boundary is still one line end.
  Bytes split(static_cast<size_t>(fil::kBufferSize) - 1, 'x');
  // After kBufferSize - 1 letters the CR is the last byte of the first buffer and the LF the first
  // of the next. A reader that forgot the CR on refilling would report an extra empty line before
  // "y". The maximum of 70000 leaves room for the long line, so truncation plays no part.
  split.insert(split.end(), {'\r', '\n', 'y', '\n'});
  cases.push_back({"CrLfAcrossBuffers",
                   split,
                   70000,
                   {std::string(static_cast<size_t>(fil::kBufferSize) - 1, 'x'), "y"},
                   ""});
  // A line longer than the buffer, truncated to the maximum, then the next line.
  Bytes huge(200000, 'h');
  // Seven of the 200000 letters are kept. The other 199993 must be dropped across several refills
  // without being returned as lines of their own.
  huge.insert(huge.end(), {'\n', 'z'});
  cases.push_back({"HugeLineSkipped", huge, 8, {"hhhhhhh"}, "z"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, Lines, ::testing::ValuesIn(LineCases()),
                         [](const auto& info) { return info.param.name; });

// ---- Positions -----------------------------------------------------------------------------

TEST_F(Values, PositionsWhileReading) {
  {
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("pos"), kFileTypeJob), 0);
    // The number i * 1000 lies at offset i * 4, which the seeks below rely on: offset 36 holds
    // 9000 and offset 4 holds 1000.
    for (int32_t i = 0; i < 10; ++i) FilWrite32(&file, i * 1000);
    // With one argument filpos returns the position; with two it moves there and returns a result
    // code. While writing, both position and end include bytes that need not have reached the file
    // yet.
    EXPECT_EQ(filpos(&file), 40);
    EXPECT_EQ(filgeteof(&file), 40);
    ASSERT_EQ(file.Close(), 0);
  }
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("pos")), 0);
  EXPECT_EQ(filpos(&file), 0);
  EXPECT_EQ(filgeteof(&file), 40);
  FilRead32(&file);
  FilRead32(&file);
  EXPECT_EQ(filpos(&file), 8);
  ASSERT_EQ(filpos(&file, 36), 0);
  EXPECT_EQ(FilRead32(&file), 9000);
  EXPECT_TRUE(fileofsub(&file));
  ASSERT_EQ(filpos(&file, 4), 0);  // back into what was read ahead
  EXPECT_FALSE(fileofsub(&file));
  EXPECT_EQ(FilRead32(&file), 1000);
  // The seek itself succeeds, and it is the following read that returns 0 and records kFilErrEOF.
  // A zero from FilRead32 is therefore ambiguous until the error code is looked at.
  ASSERT_EQ(filpos(&file, 1000), 0);  // beyond the end: allowed, reads fail
  EXPECT_TRUE(fileofsub(&file));
  EXPECT_EQ(FilRead32(&file), 0);
  EXPECT_EQ(file.GetErrorCode(), kFilErrEOF);
  EXPECT_EQ(filpos(&file, -1), kFilErrPosition);
}

TEST_F(Values, SeekingWhileWritingOverwritesInPlace) {
  {
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("seek"), kFileTypeJob), 0);
    // Larger than 65536 bytes, so that offset 10 belongs to a part already written out when the
    // position goes back to it.
    const Bytes zeros(100000, 0);
    ASSERT_EQ(filwri(&file, zeros.data(), static_cast<long>(zeros.size())), 0);
    ASSERT_EQ(filpos(&file, 10), 0);
    // Overwriting neither inserts nor truncates: the position moves from 10 to 14 while the end
    // stays at 100000.
    FilWrite32(&file, 0x11223344);
    EXPECT_EQ(filpos(&file), 14);
    EXPECT_EQ(filgeteof(&file), 100000);
    // Going back to the end makes the next byte an append, which gives the 100001 bytes checked
    // below.
    ASSERT_EQ(filpos(&file, 100000), 0);
    FilWrite8(&file, 0x99);
    ASSERT_EQ(file.Close(), 0);
  }
  const Bytes back = ReadAll(PathOf("seek"));
  ASSERT_EQ(back.size(), 100001u);
  EXPECT_EQ(back[10], 0x11);
  EXPECT_EQ(back[13], 0x44);
  EXPECT_EQ(back[14], 0x00);
  EXPECT_EQ(back[100000], 0x99);
}

// ---- Length placeholders ------------------------------------------------------------------

TEST_F(Values, PlaceholdersFilledAfterTheBufferWasFlushed) {
  const size_t kContent = 150000;  // more than two buffers
  long outer = 0;
  long inner = 0;
  {
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("blocks"), kFileTypeJob), 0);
    FilWrite32(&file, 7);  // a tag
    // The blocks are nested: tag at 0, outer field at 4, inner field at 8, content from 12. The
    // inner one has to be filled as soon as its content ends, because filwrilen measures up to the
    // current position. Filling it after the 16-bit value would make it two bytes too long.
    outer = filwripos(&file);
    inner = filwripos(&file);
    const Bytes content(kContent, 0x5A);
    ASSERT_EQ(filwri(&file, content.data(), static_cast<long>(content.size())), 0);
    ASSERT_EQ(filwrilen(&file, inner), 0);
    FilWrite16(&file, 0x0102);
    ASSERT_EQ(filwrilen(&file, outer), 0);
    FilWrite32(&file, 5);
    ASSERT_EQ(file.Close(), 0);
  }
  EXPECT_EQ(outer, 4);
  EXPECT_EQ(inner, 8);
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("blocks")), 0);
  EXPECT_EQ(FilRead32(&file), 7);
  // filreapos reads the length and returns the absolute offset where the block ends. The outer
  // length is 4 + 150000 + 2 = 150006, counted from offset 8, so the end is 150014.
  const long outerEnd = filreapos(&file);
  EXPECT_EQ(outerEnd, 8 + 4 + static_cast<long>(kContent) + 2);
  const long innerEnd = filreapos(&file);
  EXPECT_EQ(innerEnd, 12 + static_cast<long>(kContent));
  // Jumping to the stored end is how a reader skips content it doesn't want. It lands at 150012,
  // on the 16-bit value that follows the inner block.
  ASSERT_EQ(filpos(&file, innerEnd), 0);
  EXPECT_EQ(FilRead16(&file), 0x0102);
  ASSERT_EQ(filpos(&file, outerEnd), 0);
  EXPECT_EQ(FilRead32(&file), 5);
}

// A placeholder written when the buffer had less room than its width lies
// partly in the file and partly in the buffer when it is filled; the lengths
// are chosen so that the part already in the file holds non-zero bytes.
TEST_F(Values, PlaceholderSplitByAFlush) {
  struct Case {
    long padding;
    size_t width;
  };
  // The field straddles offset 65536 in each case. At padding 65533 with width 4, three bytes lie
  // before it and one behind, so 00 00 12 and 34 of the length 0x1234 end up on different sides.
  for (const Case c : {Case{65533, 4}, Case{65534, 4}, Case{65535, 4}, Case{65535, 2}}) {
    const size_t content = 0x1234;  // stays in the buffer: no further flush
    {
      fil file;
      ASSERT_EQ(filsav(&file, nullptr, RefOf("split"), kFileTypeJob), 0);
      const Bytes pad(static_cast<size_t>(c.padding), 0xEE);
      filwri(&file, pad.data(), c.padding);
      const long token = c.width == 4 ? filwripos(&file) : filwripos16(&file);
      // The token is simply the offset of the reserved field.
      EXPECT_EQ(token, c.padding);
      const Bytes body(content, 0x01);
      filwri(&file, body.data(), static_cast<long>(body.size()));
      ASSERT_EQ(c.width == 4 ? filwrilen(&file, token) : filwrilen16(&file, token), 0);
      ASSERT_EQ(file.Close(), 0);
    }
    const Bytes back = ReadAll(PathOf("split"));
    ASSERT_EQ(back.size(), static_cast<size_t>(c.padding) + c.width + content);
    const Bytes length(back.begin() + c.padding,
                       back.begin() + c.padding + static_cast<long>(c.width));
    // The parentheses around the braced lists are needed, as the preprocessor would otherwise take
    // their commas as separators between macro arguments.
    EXPECT_EQ(length, c.width == 4 ? (Bytes{0, 0, 0x12, 0x34}) : (Bytes{0x12, 0x34}))
        << "padding " << c.padding << " width " << c.width;
  }
}

TEST_F(Values, SixteenBitPlaceholderTakes65535) {
  {
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("fits"), kFileTypeJob), 0);
    const long token = filwripos16(&file);
    // The largest length 16 bits can hold, stored as FF FF. With the two bytes of the field the
    // file has 65537 bytes.
    const Bytes content(65535, 1);
    filwri(&file, content.data(), static_cast<long>(content.size()));
    EXPECT_EQ(filwrilen16(&file, token), 0);
    ASSERT_EQ(file.Close(), 0);
  }
  const Bytes back = ReadAll(PathOf("fits"));
  ASSERT_EQ(back.size(), 65537u);
  EXPECT_EQ(back[0], 0xFF);
  EXPECT_EQ(back[1], 0xFF);
}

TEST_F(Values, SixteenBitPlaceholderOverflowFailsThroughTheReturnPoint) {
  // Declared before the handle, which is given its address, and so destroyed after it.
  filerrrec record;
  fil file;
  ASSERT_EQ(filsav(&file, &record, RefOf("overflow"), kFileTypeJob), 0);
  const long token = filwripos16(&file);
  // One byte more than the field can express. Writing the content succeeds and only filling in the
  // length fails. As a record was passed to filsav, the failure arrives as a FileError, with the
  // same code in the record.
  const Bytes content(65536, 1);
  filwri(&file, content.data(), static_cast<long>(content.size()));
  try {
    filwrilen16(&file, token);
    FAIL() << "no FileError";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), kFilErrParam);
    EXPECT_EQ(record.code, kFilErrParam);
  }
  // The failed save leaves nothing behind.
  EXPECT_EQ(file.Close(), kFilErrParam);
  EXPECT_TRUE(Entries().empty());
}

// Without a record the refusals are plain return codes. The position is 1 here, so a 4-byte field
// at 0 can't have been written yet, a 16-bit field at 5 would lie beyond the position, and -4 is
// no offset at all.
TEST_F(Values, PlaceholderTokensAreChecked) {
  fil file;
  ASSERT_EQ(filsav(&file, nullptr, RefOf("tokens"), kFileTypeJob), 0);
  FilWrite8(&file, 1);
  EXPECT_EQ(filwrilen(&file, -4), kFilErrParam);
  EXPECT_EQ(filwrilen(&file, 0), kFilErrParam);  // needs 4 bytes behind the position
  EXPECT_EQ(filwrilen16(&file, 5), kFilErrParam);
}

TEST_F(Values, BlockEndOfAHugeLengthIsNeverBeforeTheContent) {
  WriteAll(PathOf("damaged"), Bytes{0xFF, 0xFF, 0xFF, 0xFF});
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("damaged")), 0);
  // The length must be taken as unsigned: read as -1 it would give 4 - 1 = 3, a block end before
  // its own content, and a reader seeking there could loop. The sum 4294967299 needs a long wider
  // than 32 bits.
  EXPECT_EQ(filreapos(&file), 4 + 0xFFFFFFFFL);
  EXPECT_GT(4 + 0xFFFFFFFFL, filgeteof(&file));
}

TEST_F(Values, MovedHandleKeepsWriting) {
  fil target;
  {
    fil source;
    ASSERT_EQ(filsav(&source, nullptr, RefOf("moved"), kFileTypeJob), 0);
    FilWrite32(&source, 0x01020304);
    // Four bytes have been written and the file is not closed yet, so the target has to take over
    // the open file and anything still buffered. The source must be left closed, as its destructor
    // runs at the end of this block while the target is still in use.
    target = std::move(source);
    EXPECT_FALSE(source.IsOpen());
    EXPECT_EQ(source.filptr, nullptr);
  }
  FilWrite32(&target, 0x05060708);
  ASSERT_EQ(target.Close(), 0);
  EXPECT_EQ(ReadAll(PathOf("moved")), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace

namespace {

using namespace QorSys;

// printf-style text: no NUL, "%%" is one percent sign, long texts whole, and
// it mixes with the other writers in order.
TEST_F(Values, FormattedTextIsWrittenAsPrintfMakesIt) {
  fil file;
  ASSERT_EQ(filsav(&file, nullptr, RefOf("f.txt"), kFileTypeTemporary), 0);
  EXPECT_EQ(filwrifmt(&file, "%d %d\r", 12, -3), 0);
  EXPECT_EQ(filwrifmt(&file, "100%% %s %.1f\r\n", "ink", 25.4), 0);
  const std::string longText(1000, 'x');
  // 1002 characters in one call, to show that the length of the formatted result is not cut to a
  // small fixed size.
  EXPECT_EQ(filwrifmt(&file, "[%s]", longText.c_str()), 0);
  FilWrite8(&file, '!');
  // An empty result is a success that adds no bytes: the file ends with the '!' before it.
  EXPECT_EQ(filwrifmt(&file, "%s", ""), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadAll(PathOf("f.txt")), BytesOf("12 -3\r100% ink 25.4\r\n[" + longText + "]!"));
}

TEST_F(Values, FormattedTextRefusals) {
  fil reader;
  WriteAll(PathOf("r"), BytesOf("x"));
  ASSERT_EQ(filope(&reader, nullptr, RefOf("r")), 0);
  EXPECT_EQ(filwrifmt(&reader, "%d", 1), kFilErrWrongMode);
  fil writer;
  ASSERT_EQ(filsav(&writer, nullptr, RefOf("w"), kFileTypeTemporary), 0);
  const char* noFormat = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  EXPECT_EQ(filwrifmt(&writer, noFormat), kFilErrParam);
#pragma GCC diagnostic pop
  writer.Discard();
}

}  // namespace

namespace {

using namespace QorSys;

// The bytes written since a position, while the buffer still holds all of
// them: nothing once a flush or a seek wrote them out, nothing from before
// the buffer or past the position, nothing while reading.
TEST_F(Values, BufferedBytesSinceAPosition) {
  fil file;
  ASSERT_EQ(filsav(&file, nullptr, RefOf("b"), kFileTypeTemporary), 0);
  FilWrite32(&file, 0x01020304);
  FilWrite8(&file, 5);
  // The span points at bytes the handle owns, so they are copied into a Bytes value for the
  // comparison.
  const auto view = [&](long from) {
    const std::span<const uint8_t> bytes = filbuffered(&file, from);
    return Bytes(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(view(0), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(view(3), (Bytes{4, 5}));
  EXPECT_EQ(view(5), Bytes{});
  EXPECT_TRUE(filbuffered(&file, 6).empty());
  EXPECT_TRUE(filbuffered(&file, -1).empty());
  // After the flush the buffer starts at position 5. Asking from 4 then yields nothing at all, not
  // the part from 5 on, so a caller gets either the complete range or an empty one.
  ASSERT_EQ(filflu(&file), 0);
  FilWrite16(&file, 0x0607);
  EXPECT_TRUE(filbuffered(&file, 4).empty()) << "byte 4 went to the file";
  EXPECT_EQ(view(5), (Bytes{6, 7}));
  // A write past the buffer leaves it empty.
  const Bytes big(static_cast<std::size_t>(fil::kBufferSize) * 2, 9);
  ASSERT_EQ(filwri(&file, big.data(), static_cast<long>(big.size())), 0);
  EXPECT_TRUE(filbuffered(&file, 5).empty());
  EXPECT_EQ(view(filpos(&file)), Bytes{});
  // The handle from filsav can also seek back and read. Once it reads, the buffer holds file
  // content and not pending output, so filbuffered returns nothing.
  ASSERT_EQ(filpos(&file, 0), 0);
  EXPECT_EQ(FilRead32(&file), 0x01020304);
  EXPECT_TRUE(filbuffered(&file, 0).empty()) << "reading";
  ASSERT_EQ(file.Close(), 0);
  EXPECT_TRUE(filbuffered(&file, 0).empty()) << "closed";
}

}  // namespace
