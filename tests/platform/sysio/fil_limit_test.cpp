// Read limits: every read routine, the inline ones included, stops at the
// limit with the end-of-file error; limits nest by shrinking and scopes put
// the previous limit back.
#include <sysio/fil.h>

#include "tests/platform/sysio/sysio_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace QorSys;
using SysioTest::Bytes;
using SysioTest::WriteAll;

// The file holds this many bytes of 'a': no NUL and no line end, so text and
// line readers run on until something stops them.
constexpr long kFileSize = 200 * 1024;

struct Routine {
  const char* name;
  long width;  // bytes the routine wants from where it starts
  // Runs the routine; returns its result code (0 or negative).
  std::function<int(fil*)> run;
  bool setsHandleError = true;  // the line reader reports the end without it
  bool unbounded = false;       // reads on until something stops it
};

int ValueResult(fil* file) { return file->GetErrorCode(); }

std::vector<Routine> Routines() {
  static char text[512];
  static std::vector<uint8_t> big(100 * 1024);
  return {
      {"FilRead8", 1,
       [](fil* f) {
         FilRead8(f);
         return ValueResult(f);
       }},
      {"FilRead16", 2,
       [](fil* f) {
         FilRead16(f);
         return ValueResult(f);
       }},
      {"FilRead32", 4,
       [](fil* f) {
         FilRead32(f);
         return ValueResult(f);
       }},
      {"filrea8sub", 1,
       [](fil* f) {
         filrea8sub(f);
         return ValueResult(f);
       }},
      {"filrea16sub", 2,
       [](fil* f) {
         filrea16sub(f);
         return ValueResult(f);
       }},
      {"filrea32sub", 4,
       [](fil* f) {
         filrea32sub(f);
         return ValueResult(f);
       }},
      {"filrea", 7, [](fil* f) { return filrea(f, text, 7); }},
      {"filreaLarge", static_cast<long>(big.size()),
       [](fil* f) { return filrea(f, big.data(), static_cast<long>(big.size())); }},
      {"filreastrnul", 5000, [](fil* f) { return filreastrnul(f, text, sizeof text); }, true, true},
      {"filreastring", 2 + 0x6161, [](fil* f) { return filreastring(f, text, sizeof text); }},
      {"filreapos", 4,
       [](fil* f) {
         filreapos(f);
         return ValueResult(f);
       }},
      {"filreacrlf", 5000, [](fil* f) { return filreacrlf(f, text, sizeof text); }, false, true},
      // A reference record: its version is cut off by the limit.
      {"filrearefrel", 2,
       [](fil* f) {
         filref out;
         return filrearefrel(f, &out);
       },
       true, true},
  };
}

class FilReadLimit : public SysioTest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    WriteAll(PathOf("a.bin"), Bytes(kFileSize, 'a'));
  }
  void Open(fil* file) { ASSERT_EQ(filope(file, nullptr, RefOf("a.bin")), 0); }
};

// A limit that cuts the value off: the routine fails with the end-of-file
// error and the position stands at the limit, whether the buffer was filled
// before the limit was set or not.
TEST_F(FilReadLimit, EveryRoutineStopsAtTheLimit) {
  for (const Routine& routine : Routines()) {
    for (bool filledFirst : {false, true}) {
      for (long start : {0L, 1000L, 65530L}) {
        SCOPED_TRACE(std::string(routine.name) + (filledFirst ? " filled" : " fresh") + " at " +
                     std::to_string(start));
        fil file;
        Open(&file);
        if (filledFirst) {
          FilRead8(&file);  // the buffer now holds the bytes around the start
        }
        ASSERT_EQ(filpos(&file, start), 0);
        const long limit = start + routine.width - 1;
        FileReadLimit scope(&file, limit);
        EXPECT_EQ(filreadlimit(&file), limit);
        EXPECT_LE(static_cast<long>(file.filcnt), limit - start);
        EXPECT_EQ(routine.run(&file), kFilErrEOF);
        EXPECT_EQ(filpos(&file), limit);
        EXPECT_EQ(file.GetErrorCode(), routine.setsHandleError ? kFilErrEOF : kFilErrNone);
        EXPECT_TRUE(fileofsub(&file));
      }
    }
  }
}

// A value that ends exactly at the limit reads whole.
TEST_F(FilReadLimit, AValueEndingAtTheLimitReads) {
  for (const Routine& routine : Routines()) {
    if (routine.unbounded) continue;
    SCOPED_TRACE(routine.name);
    fil file;
    Open(&file);
    ASSERT_EQ(filpos(&file, 100), 0);
    FileReadLimit scope(&file, 100 + routine.width);
    EXPECT_EQ(routine.run(&file), kFilErrNone);
    EXPECT_EQ(filpos(&file), 100 + routine.width);
    EXPECT_TRUE(fileofsub(&file));
  }
}

// The bytes before the limit are stored, the rest of the request is zero;
// with an error return point the failure is thrown at the limit.
TEST_F(FilReadLimit, ShortReadKeepsTheBytesBeforeTheLimit) {
  fil file;
  Open(&file);
  filerrrec record;
  FileErrorScope errors(&file, &record);
  FileReadLimit scope(&file, 3);
  uint8_t bytes[6];
  std::memset(bytes, 0x55, sizeof bytes);
  try {
    filrea(&file, bytes, sizeof bytes);
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code(), kFilErrEOF);
    EXPECT_EQ(error.offset(), 3);
  }
  EXPECT_EQ(record.code, kFilErrEOF);
  const uint8_t expected[6] = {'a', 'a', 'a', 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
}

TEST_F(FilReadLimit, NestedLimitsOnlyShrinkAndScopesRestore) {
  fil file;
  Open(&file);
  EXPECT_EQ(filreadlimit(&file), LONG_MAX);
  FilRead8(&file);
  {
    FileReadLimit outer(&file, 100);
    EXPECT_EQ(filreadlimit(&file), 100);
    {
      FileReadLimit wider(&file, 150);  // beyond the one in force: keeps it
      EXPECT_EQ(filreadlimit(&file), 100);
      {
        FileReadLimit inner(&file, 50);
        EXPECT_EQ(filreadlimit(&file), 50);
        ASSERT_EQ(filpos(&file, 49), 0);
        EXPECT_EQ(FilRead8(&file), 'a');
        EXPECT_EQ(FilRead8(&file), 0);
        EXPECT_EQ(file.GetErrorCode(), kFilErrEOF);
      }
      EXPECT_EQ(filreadlimit(&file), 100);
      // The inline count grows back to the outer limit: reads go on from 50.
      EXPECT_EQ(file.filcnt, 50);
      EXPECT_EQ(filpos(&file), 50);
      EXPECT_EQ(FilRead32(&file), 0x61616161);
    }
    EXPECT_EQ(filreadlimit(&file), 100);
    ASSERT_EQ(filpos(&file, 98), 0);
    EXPECT_EQ(FilRead16(&file), 0x6161);
    EXPECT_TRUE(fileofsub(&file));
  }
  EXPECT_EQ(filreadlimit(&file), LONG_MAX);
  EXPECT_FALSE(fileofsub(&file));
  EXPECT_EQ(file.filcnt, fil::kBufferSize - 100);  // the whole buffer again
  EXPECT_EQ(FilRead32(&file), 0x61616161);
  EXPECT_EQ(filpos(&file), 104);
}

TEST_F(FilReadLimit, SeekingPastTheLimitIsAllowedReadingThereIsTheEnd) {
  fil file;
  Open(&file);
  FileReadLimit scope(&file, 1000);
  EXPECT_EQ(filpos(&file, 5000), 0);
  EXPECT_TRUE(fileofsub(&file));
  EXPECT_EQ(file.filcnt, 0);
  EXPECT_EQ(FilRead8(&file), 0);
  EXPECT_EQ(file.GetErrorCode(), kFilErrEOF);
  EXPECT_EQ(filpos(&file), 5000);
  // Back before the limit, reading works again.
  EXPECT_EQ(filpos(&file, 999), 0);
  EXPECT_EQ(FilRead8(&file), 'a');
}

TEST_F(FilReadLimit, NegativeLimitAllowsNoReads) {
  fil file;
  Open(&file);
  FileReadLimit scope(&file, -5);
  EXPECT_EQ(filreadlimit(&file), 0);
  EXPECT_EQ(FilRead8(&file), 0);
  EXPECT_EQ(file.GetErrorCode(), kFilErrEOF);
}

// A handle that writes reads back its own bytes inside the limit; writing is
// not limited.
TEST_F(FilReadLimit, ReadingBackWhatWasWrittenStopsAtTheLimit) {
  fil file;
  ASSERT_EQ(filsav(&file, nullptr, RefOf("w.bin"), kFileTypeTemporary), 0);
  {
    FileReadLimit scope(&file, 10);
    for (int i = 0; i < 20; ++i) FilWrite8(&file, i);
    ASSERT_EQ(file.GetErrorCode(), kFilErrNone);
    ASSERT_EQ(filpos(&file, 8), 0);
    EXPECT_EQ(FilRead8(&file), 8);
    EXPECT_EQ(FilRead8(&file), 9);
    EXPECT_EQ(FilRead8(&file), 0);
    EXPECT_EQ(file.GetErrorCode(), kFilErrEOF);
  }
  file.Discard();
}

// `filini` forgets limits along with the rest of the handle's state.
TEST_F(FilReadLimit, FiliniLiftsTheLimit) {
  fil file;
  Open(&file);
  FileReadLimit scope(&file, 10);
  file.filini();
  EXPECT_EQ(filreadlimit(&file), LONG_MAX);
  Open(&file);
  ASSERT_EQ(filpos(&file, 20), 0);
  EXPECT_EQ(FilRead8(&file), 'a');
}

}  // namespace
