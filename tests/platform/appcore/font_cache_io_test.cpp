// The fonts block: pinned bytes, numbers kept across a write and a read,
// lookups by name, damaged input.
#include <appcore/font_caching.h>

#include <sysio/fil.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/appcore/job_file_test_util.h"

namespace {

using JobFileTest::ByteBuilder;
using JobFileTest::Bytes;
using JobFileTest::ReadFromBytes;
using JobFileTest::WriteToBytes;

// Helvetica 0, Times 1, Courier 3 (a number from a file); Times and Courier used.
class FontCacheIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mCache.AddFont("Helvetica");
    mCache.AddFont("Times");
    ASSERT_TRUE(mCache.AddFont(3, "Courier"));
    // Clearing first leaves exactly the two fonts marked below as used, whatever adding them did
    // to the flags.
    mCache.ClearUsedFlags();
    mCache.SetUsedFlags(FontNameToNumber("Times", 1, &mCache));
    mCache.SetUsedFlags(FontNameToNumber("Courier", 1, &mCache));
  }

  // The block is a count, then a number and a NUL-terminated name for each font: 4 + (4 + 6) + (4
  // + 8) = 26 bytes. Helvetica is left out because it is not marked as used, yet the others keep
  // their numbers 1 and 3.
  static Bytes Expected() {
    return ByteBuilder().I32(2).I32(1).Text("Times").I32(3).Text("Courier").Build();
  }

  FontCaching mCache;
};

TEST_F(FontCacheIoTest, OnlyUsedFontsPinnedBytes) {
  EXPECT_EQ(WriteToBytes([&](QorSys::fil* f) { mCache.fontCacheUnicodeWrite(f); }), Expected());
}

TEST_F(FontCacheIoTest, ReadingPutsFontsUnderTheirNumbers) {
  FontCaching cache;
  cache.AddFont("Symbol");    // 0, stays
  cache.AddFont("Palatino");  // 1, replaced by the file's font 1
  // Marked so that the check of IsUsed(1) below proves something: the font read from the file
  // arrives unmarked even though it replaces a used one.
  cache.SetUsedFlags(1);
  const Bytes bytes = Expected();
  const auto outcome =
      ReadFromBytes(bytes, [&](QorSys::fil* f) { cache.fontCacheUnicodeRead(f, 20, true); });
  EXPECT_EQ(outcome.code, 0);
  // The reader stops right after the last name, so whatever follows the block in a file would
  // start at the right byte.
  EXPECT_EQ(outcome.position, static_cast<long>(bytes.size()));
  EXPECT_EQ(cache.GetFontNumbers(), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(cache.GetFontName(0), "Symbol");
  EXPECT_EQ(cache.GetFontName(1), "Times");
  EXPECT_EQ(cache.GetFontName(3), "Courier");
  EXPECT_FALSE(cache.IsUsed(1));
  EXPECT_FALSE(cache.HasFont(2));
  // Replacing font 1 also drops its old name from the lookup by name.
  EXPECT_EQ(FontNameToNumber("Palatino", 1, &cache), -1);
  // New fonts go after the highest number.
  EXPECT_EQ(cache.AddFont("Optima"), 4);
}

TEST_F(FontCacheIoTest, NumberLookups) {
  EXPECT_EQ(FontNameToNumber("Courier", 1, &mCache), 3);
  EXPECT_EQ(FontNameToNumber("Courier", 0, &mCache), 3);
  EXPECT_EQ(FontNameToNumber("Optima", 1, &mCache), -1);
  EXPECT_EQ(FontNameToNumber("Times", 1, nullptr), -1);
  // Numbers below 0 or above the maximum are refused through the return value, and the count stays
  // at the three fonts of SetUp.
  EXPECT_FALSE(mCache.AddFont(-1, "Bad"));
  EXPECT_FALSE(mCache.AddFont(FontCaching::kMaxFontNumber + 1, "Bad"));
  EXPECT_EQ(mCache.GetFontCount(), 3);
  mCache.SetUsedFlags(2);  // holds no font: ignored
  EXPECT_FALSE(mCache.IsUsed(2));
  EXPECT_FALSE(mCache.HasFont(2));
}

TEST_F(FontCacheIoTest, NoFontUsedWritesAnEmptyBlock) {
  mCache.ClearUsedFlags();
  // A block without fonts still has its count, four zero bytes, so a reader can tell it from a
  // block that is missing.
  EXPECT_EQ(WriteToBytes([&](QorSys::fil* f) { mCache.fontCacheUnicodeWrite(f); }),
            ByteBuilder().I32(0).Build());
}

TEST_F(FontCacheIoTest, DamagedInputLeavesTheCacheAsItWas) {
  const int bad = QorSys::kFilErrDamagedJob;
  const int eof = QorSys::kFilErrEOF;
  struct Case {
    std::string name;
    Bytes bytes;
    int code;
  };
  // Each list starts with a complete font 7; the damage follows it.
  auto start = [] { return ByteBuilder().I32(2).I32(7).Text("Times"); };
  // The expected code separates content that breaks a rule from input that simply ends. The
  // unterminated name has its NUL one byte beyond kMaxFontNameBytes, so it is damage although a
  // NUL follows. A count of 100 with only 10 bytes after it is damage too, and not an end of file.
  const std::vector<Case> cases = {
      {"negative number", start().I32(-1).Text("X").Build(), bad},
      {"number above the maximum", start().I32(FontCaching::kMaxFontNumber + 1).Text("X").Build(),
       bad},
      {"name without NUL within the maximum",
       start().I32(8).Raw(std::string(FontCaching::kMaxFontNameBytes, 'n')).U8(0).Build(), bad},
      {"name cut off", start().I32(8).Raw("Cour").Build(), eof},
      {"count above the bytes left", ByteBuilder().I32(100).I32(7).Text("Times").Build(), bad},
      {"count above the maximum",
       ByteBuilder().I32(FontCaching::kMaxCachedFonts + 1).I32(7).Text("Times").Build(), bad},
      {"negative count", ByteBuilder().I32(-1).Build(), bad},
      {"empty block", {}, eof},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontCaching cache;
    // Several cases deliver a complete font 7 before the damage. Only font 3 may be there
    // afterwards, so a reader must not add fonts until the whole block has proved good.
    cache.AddFont(3, "Helvetica");  // what the cache held before the block
    const auto outcome =
        ReadFromBytes(c.bytes, [&](QorSys::fil* f) { cache.fontCacheUnicodeRead(f, 20, false); });
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(cache.GetFontNumbers(), std::vector<int>{3});
    EXPECT_EQ(cache.GetFontName(3), "Helvetica");

    // The same bytes without an error return point: nothing is thrown, so the outcome's code stays
    // 0 and the error can be seen only in the file handle.
    FontCaching quietCache;
    const auto quiet = ReadFromBytes(
        c.bytes, [&](QorSys::fil* f) { quietCache.fontCacheUnicodeRead(f, 20, false); }, false);
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.handleCode, c.code);
  }
}

}  // namespace
