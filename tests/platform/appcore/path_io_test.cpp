// Path records and path lists of the job file: pinned bytes, round trips,
// scaling between file and database units, damaged input.
#include <appcore/path_io.h>

#include <appcore/job_file_units.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/appcore/job_file_test_util.h"

namespace {

using JobFileTest::ByteBuilder;
using JobFileTest::Bytes;
using JobFileTest::ReadFromBytes;
using JobFileTest::WriteToBytes;
using QorDB::Path;
using QorDB::PathSegment;
using QorDB::SegmentKind;

// patbeg makes the path; patlin and patend work on that same object and hand its pointer on, which
// lets the calls nest. The unique_ptr already holds it, so the returned pointers can be dropped.
std::unique_ptr<Path> MakeOpenLine() {
  std::unique_ptr<Path> path(QorDB::patbeg(10, 20));
  QorDB::patend(QorDB::patlin(path.get(), 30, 40));
  return path;
}

// Closed, with a curve, at origin (100, 200).
std::unique_ptr<Path> MakeClosedCurve() {
  std::unique_ptr<Path> path(QorDB::patbeg(150, 260));
  QorDB::patbez(path.get(), 160, 270, 170, 280, 180, 290);
  QorDB::patendclo(QorDB::patlin(path.get(), 120, 230));
  return path;
}

// Reads one path record from `bytes` and checks that the whole record was used.
std::unique_ptr<Path> ReadBack(const Bytes& bytes, int originV, int originH) {
  std::unique_ptr<Path> path;
  const auto outcome = ReadFromBytes(bytes, [&](QorSys::fil* file) {
    path.reset(TivaneCore::ReadPath(file, 20, originV, originH));
  });
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.position, static_cast<long>(bytes.size()));
  return path;
}

class PathIoTest : public ::testing::Test {
 protected:
  // The job file resolution outlives a test, and some tests here change it. Setting it back to the
  // database's resolution makes the scale 1:1, so that pinned coordinates stand in the bytes as
  // they are.
  void SetUp() override { TivaneCore::SetJobFileResolution(QorDB::getppi()); }
};

TEST_F(PathIoTest, OpenLinePinnedBytes) {
  // A record is an int32 segment count, a flags byte, then for each segment a kind byte and its
  // points as pairs of int32. Kind 0 is a move, 1 a line, 2 a curve with three points. A move or
  // line takes 9 bytes and a curve 25, so this record has 4 + 1 + 9 + 9 = 23.
  const Bytes expected =
      ByteBuilder().I32(2).U8(0).U8(0).I32(10).I32(20).U8(1).I32(30).I32(40).Build();
  const std::unique_ptr<Path> path = MakeOpenLine();
  EXPECT_EQ(WriteToBytes([&](QorSys::fil* f) { TivaneCore::WritePath(f, path.get(), 0, 0); }),
            expected);

  const std::unique_ptr<Path> read = ReadBack(expected, 0, 0);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->getSegments(), path->getSegments());
  EXPECT_FALSE(read->isClosed());
  EXPECT_EQ(read->getParent(), nullptr);
}

// The origin is subtracted on writing and added on reading. The first point, (150, 260) in the
// database, is stored as (50, 60); reading with the same origin restores it, and reading with (0,
// 0) leaves 50 and 60.
TEST_F(PathIoTest, ClosedCurveRelativeToOriginPinnedBytes) {
  // clang-format off
  const Bytes expected = ByteBuilder()
                             .I32(3)
                             .U8(1)  // closed
                             .U8(0).I32(50).I32(60)
                             .U8(2).I32(60).I32(70).I32(70).I32(80).I32(80).I32(90)
                             .U8(1).I32(20).I32(30)
                             .Build();
  // clang-format on
  const std::unique_ptr<Path> path = MakeClosedCurve();
  EXPECT_EQ(WriteToBytes([&](QorSys::fil* f) { TivaneCore::WritePath(f, path.get(), 100, 200); }),
            expected);

  const std::unique_ptr<Path> read = ReadBack(expected, 100, 200);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->getSegments(), path->getSegments());
  EXPECT_TRUE(read->isClosed());
  // Read against another origin: every point moves with it.
  const std::unique_ptr<Path> moved = ReadBack(expected, 0, 0);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->getSegments()[0].points[0], (QorDB::PathPoint{50, 60}));
}

// A null path still gets its count and flags, five zero bytes, so a reader that expects a record
// at this place finds one without segments.
TEST_F(PathIoTest, NullPathIsWrittenEmpty) {
  EXPECT_EQ(WriteToBytes([](QorSys::fil* f) { TivaneCore::WritePath(f, nullptr, 0, 0); }),
            ByteBuilder().I32(0).U8(0).Build());
}

struct RoundTripCase {
  std::string name;
  std::vector<PathSegment> segments;
  bool closed;
  int originV;
  int originH;
};

PathSegment Move(int v, int h) { return {SegmentKind::kMove, {{v, h}, {}, {}}}; }
PathSegment Line(int v, int h) { return {SegmentKind::kLine, {{v, h}, {}, {}}}; }
PathSegment Curve(int v1, int h1, int v2, int h2, int v3, int h3) {
  return {SegmentKind::kCurve, {{v1, h1}, {v2, h2}, {v3, h3}}};
}

TEST_F(PathIoTest, RoundTrips) {
  // The extreme coordinates use origin (0, 0): with another one, INT_MIN or INT_MAX minus the
  // origin could leave the range of int. The empty case must come back as a path without segments,
  // not as null.
  const std::vector<RoundTripCase> cases = {
      {"open lines", {Move(0, 0), Line(100, 0), Line(100, 100)}, false, 0, 0},
      {"closed curves in the job square",
       {Move(4999000, 4998000), Curve(4999100, 4998000, 5000900, 4998500, 5001000, 5000000),
        Curve(5000000, 5001000, 4999000, 5001000, 4999000, 4998000)},
       true,
       4990000,
       4980000},
      {"negative coordinates", {Move(-1000, -2000), Line(-3, 7), Line(0, -1)}, false, 10, -10},
      {"extreme coordinates",
       {Move(INT_MAX, INT_MIN), Line(INT_MIN, INT_MAX), Curve(1, -1, INT_MAX, 0, 0, INT_MIN)},
       true,
       0,
       0},
      {"single move", {Move(7, 8)}, false, 0, 0},
      {"empty", {}, false, 0, 0},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    Path path;
    path.setSegments(c.segments, c.closed);
    const Bytes bytes = WriteToBytes(
        [&](QorSys::fil* f) { TivaneCore::WritePath(f, &path, c.originV, c.originH); });
    const std::unique_ptr<Path> read = ReadBack(bytes, c.originV, c.originH);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getSegments(), c.segments);
    EXPECT_EQ(read->isClosed(), c.closed);
  }
}

// With half the resolution one file unit is two database units, so odd coordinates lose their last
// unit. The pinned numbers need an even getppi(), because ppi / 2 would otherwise not be an exact
// half.
TEST_F(PathIoTest, FileAtHalfTheDatabaseResolution) {
  const int ppi = QorDB::getppi();
  TivaneCore::SetJobFileResolution(ppi / 2);
  EXPECT_EQ(TivaneCore::GetJobFileResolution(), ppi / 2);

  std::unique_ptr<Path> path(QorDB::patbeg(1000, 2001));
  QorDB::patend(QorDB::patlin(path.get(), -3000, 5));
  // Stored in file units, truncated toward zero: 2001 -> 1000, 5 -> 2.
  const Bytes expected =
      ByteBuilder().I32(2).U8(0).U8(0).I32(500).I32(1000).U8(1).I32(-1500).I32(2).Build();
  EXPECT_EQ(WriteToBytes([&](QorSys::fil* f) { TivaneCore::WritePath(f, path.get(), 0, 0); }),
            expected);

  // The origin is added after scaling, in database units: 500 * 2 + 7 = 1007, 1000 * 2 + 9 = 2009,
  // -1500 * 2 + 7 = -2993 and 2 * 2 + 9 = 13.
  const std::unique_ptr<Path> read = ReadBack(expected, 7, 9);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->getSegments()[0].points[0], (QorDB::PathPoint{1007, 2009}));
  EXPECT_EQ(read->getSegments()[1].points[0], (QorDB::PathPoint{-2993, 13}));

  // A damaged header resolution falls back to the database's own.
  TivaneCore::SetJobFileResolution(0);
  EXPECT_EQ(TivaneCore::GetJobFileResolution(), ppi);
  EXPECT_EQ(TivaneCore::FileToDatabaseUnits(12345), 12345);
}

// Paths far longer than the file's buffer, after a few bytes that shift
// where the buffer ends, so that segments of each kind straddle its end: each
// comes back as WritePath and FileToDatabaseUnits say, with the box of its
// drawn curve, at the database's resolution and at another.
TEST_F(PathIoTest, LongPathsAcrossTheFileBuffer) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> coordinate(-3000000, 3000000);
  std::vector<std::unique_ptr<Path>> paths;
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<Path> path(QorDB::patbeg(coordinate(random), coordinate(random)));
    for (int k = 0; k < 5000; ++k) {
      // A third of the segments are curves, and i moves the pattern on by one for each path. The
      // first path gets 1667 curves and 3333 lines: with its header and move 5 + 9 + 1667 * 25 +
      // 3333 * 9 = 71686 bytes.
      if ((k + i) % 3 == 0) {
        QorDB::patbez(path.get(), coordinate(random), coordinate(random), coordinate(random),
                      coordinate(random), coordinate(random), coordinate(random));
      } else {
        QorDB::patlin(path.get(), coordinate(random), coordinate(random));
      }
    }
    paths.push_back(std::move(path));
  }
  const int ppi = QorDB::getppi();
  constexpr int kOriginV = -70;
  constexpr int kOriginH = 130;
  for (const int resolution : {ppi, ppi / 3}) {
    SCOPED_TRACE(resolution);
    TivaneCore::SetJobFileResolution(resolution);
    for (int shift = 0; shift < 3; ++shift) {
      SCOPED_TRACE(shift);
      const Bytes bytes = WriteToBytes([&](QorSys::fil* f) {
        for (int b = 0; b < shift; ++b) QorSys::FilWrite8(f, b);
        for (const auto& path : paths) TivaneCore::WritePath(f, path.get(), kOriginV, kOriginH);
      });
      const auto outcome = ReadFromBytes(bytes, [&](QorSys::fil* f) {
        for (int b = 0; b < shift; ++b) QorSys::FilRead8(f);
        for (const auto& path : paths) {
          const std::unique_ptr<Path> read(TivaneCore::ReadPath(f, 20, kOriginV, kOriginH));
          ASSERT_NE(read, nullptr);
          std::vector<PathSegment> expected = path->getSegments();
          for (PathSegment& segment : expected) {
            for (QorDB::PathPoint& point : segment.points) {
              // Only a curve uses all three points. The unused ones must not go through the
              // scaling: a v of 0 would become 0 + 70 = 70, then 23 in the file at a third of the
              // resolution, 69 back, and -1 after the origin.
              if (&point != &segment.points[0] && segment.kind != SegmentKind::kCurve) continue;
              // Same steps as writing and then reading: take off the origin, scale to file units,
              // scale back, add the origin. The truncation acts on the distance from the origin,
              // so the origin has to come off first.
              point.v = TivaneCore::FileToDatabaseUnits(
                            TivaneCore::DatabaseToFileUnits(point.v - kOriginV)) +
                        kOriginV;
              point.h = TivaneCore::FileToDatabaseUnits(
                            TivaneCore::DatabaseToFileUnits(point.h - kOriginH)) +
                        kOriginH;
            }
          }
          ASSERT_EQ(read->getSegments(), expected);
          Path same;
          same.setSegments(expected, false);
          ASSERT_EQ(read->getBoundingBox(), same.getBoundingBox());
        }
      });
      EXPECT_EQ(outcome.code, 0);
      EXPECT_EQ(outcome.position, static_cast<long>(bytes.size()));
    }
  }
}

// The end of the block being read (the read limit) bounds a record (three
// segments: move, curve, closing line) like the end of the file: a limit
// anywhere inside it fails the read there, at its end the record reads whole.
TEST_F(PathIoTest, ReadLimitInsideARecordIsItsEnd) {
  const std::unique_ptr<Path> curve = MakeClosedCurve();
  const Bytes record =
      WriteToBytes([&](QorSys::fil* f) { TivaneCore::WritePath(f, curve.get(), 0, 0); });
  // The second copy puts valid bytes behind each limit. A reader that ignored the limit would find
  // them and succeed.
  const Bytes bytes = ByteBuilder().Raw(record).Raw(record).Build();
  const long size = static_cast<long>(record.size());
  for (long limit = 0; limit <= size; ++limit) {
    SCOPED_TRACE(limit);
    std::unique_ptr<Path> read;
    const auto outcome = ReadFromBytes(bytes, [&](QorSys::fil* f) {
      QorSys::FileReadLimit blockEnd(f, limit);
      read.reset(TivaneCore::ReadPath(f, 20, 0, 0));
    });
    EXPECT_LE(outcome.position, limit);
    // Below 4 the count itself is cut, which is the end of file. From 4 to 30 fewer than 3 * 9 =
    // 27 bytes follow the count, too few for three of the smallest segments: damage. From 31 to 47
    // the count passes and a later value is cut, end of file again. The flags byte counts among
    // the bytes left, hence limit - 4. The whole record has 48 bytes.
    if (limit < size) {
      // A count above what the limit leaves is damage, a cut value the end.
      const int expected =
          limit >= 4 && limit - 4 < 3 * 9 ? QorSys::kFilErrDamagedJob : QorSys::kFilErrEOF;
      EXPECT_EQ(outcome.code, expected);
      EXPECT_EQ(read, nullptr);
    } else {
      EXPECT_EQ(outcome.code, 0);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(read->getSegments(), curve->getSegments());
    }
  }
}

// The file has two units for each database unit here. Scaling truncates toward zero, so -1001
// gives -500 and not -501. Twice INT_MAX does not fit an int and stays at INT_MAX. A negative
// resolution falls back to the database's, as zero does.
TEST(JobFileUnitsTest, ScalingBothWays) {
  const int ppi = QorDB::getppi();
  TivaneCore::SetJobFileResolution(ppi * 2);
  EXPECT_EQ(TivaneCore::FileToDatabaseUnits(1001), 500);
  EXPECT_EQ(TivaneCore::DatabaseToFileUnits(500), 1000);
  EXPECT_EQ(TivaneCore::FileToDatabaseUnits(-1001), -500);
  // Clamped, not wrapped.
  EXPECT_EQ(TivaneCore::DatabaseToFileUnits(INT_MAX), INT_MAX);
  TivaneCore::SetJobFileResolution(-5);
  EXPECT_EQ(TivaneCore::GetJobFileResolution(), ppi);
}

// A group with a path, a nested group with a closed path, and a deleted path.
class PathListTest : public PathIoTest {
 protected:
  void SetUp() override {
    PathIoTest::SetUp();
    mGroup.reset(QorDB::gronew());
    QorDB::objins(mGroup.get(), QorDB::patend(QorDB::patlin(QorDB::patbeg(1, 2), 3, 4)));
    QorDB::Sequence* inner = QorDB::gronew();
    QorDB::objins(mGroup.get(), inner);
    QorDB::Path* deleted = QorDB::patend(QorDB::patlin(QorDB::patbeg(9, 9), 9, 9));
    QorDB::objins(inner, deleted);
    // A deleted path stays in its list and only carries the flag, so the writer has to pass over
    // it by that flag.
    QorDB::flaset(deleted, QorDB::kPropDeleted);
    QorDB::objins(inner, QorDB::patendclo(QorDB::patlin(QorDB::patbeg(5, 6), 7, 8)));
  }

  // Two paths are counted though the group tree holds three: the deleted (9, 9) path is left out.
  // The nesting is not stored; the inner path follows the outer one as an equal. That makes 4 + 23
  // + 23 = 50 bytes.
  static Bytes Expected() {
    // clang-format off
    return ByteBuilder()
        .I32(2)
        .I32(2).U8(0).U8(0).I32(1).I32(2).U8(1).I32(3).I32(4)
        .I32(2).U8(1).U8(0).I32(5).I32(6).U8(1).I32(7).I32(8)
        .Build();
    // clang-format on
  }

  std::unique_ptr<QorDB::Sequence> mGroup;
};

TEST_F(PathListTest, AllLivePathsBelowAListInListOrder) {
  EXPECT_EQ(WriteToBytes([&](QorSys::fil* f) { TivaneCore::WritePaths(f, mGroup.get(), 0, 0); }),
            Expected());
}

// The count of two makes ReadPaths wrap the paths in a list. It is flat, in file order, since the
// bytes say nothing of the inner group they came from.
TEST_F(PathListTest, SeveralPathsReadAsACompound) {
  std::unique_ptr<QorDB::Object> read;
  const auto outcome = ReadFromBytes(
      Expected(), [&](QorSys::fil* f) { read.reset(TivaneCore::ReadPaths(f, 20, 0, 0)); });
  EXPECT_EQ(outcome.code, 0);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->hasProperties(QorDB::kPropCompound | QorDB::kPropList, false));
  QorDB::List* compound = read->asList();
  ASSERT_NE(compound, nullptr);
  ASSERT_EQ(compound->getCount(), 2);
  const Path* first = compound->getHeader()->asPath();
  const Path* second = compound->getTail()->asPath();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->getSegments(), (std::vector<PathSegment>{Move(1, 2), Line(3, 4)}));
  EXPECT_EQ(second->getSegments(), (std::vector<PathSegment>{Move(5, 6), Line(7, 8)}));
  EXPECT_TRUE(second->isClosed());
}

// WritePaths takes a lone path as well as a list and stores it with a count of one. Reading that
// gives the path itself, with no list around it. No paths are a bare count of zero, 4 bytes
// without a flags byte, and read as null with code 0: null alone does not mean failure.
TEST_F(PathListTest, OnePathOrNone) {
  const std::unique_ptr<Path> single = MakeOpenLine();
  const Bytes one =
      WriteToBytes([&](QorSys::fil* f) { TivaneCore::WritePaths(f, single.get(), 0, 0); });
  std::unique_ptr<QorDB::Object> read;
  ReadFromBytes(one, [&](QorSys::fil* f) { read.reset(TivaneCore::ReadPaths(f, 20, 0, 0)); });
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->asPath(), nullptr);
  EXPECT_EQ(read->asPath()->getSegments(), single->getSegments());

  const Bytes none = WriteToBytes([](QorSys::fil* f) { TivaneCore::WritePaths(f, nullptr, 0, 0); });
  EXPECT_EQ(none, ByteBuilder().I32(0).Build());
  const auto outcome = ReadFromBytes(
      none, [&](QorSys::fil* f) { EXPECT_EQ(TivaneCore::ReadPaths(f, 20, 0, 0), nullptr); });
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.position, 4);
}

struct PathDamagedCase {
  std::string name;
  Bytes bytes;
  bool list;  // read with ReadPaths, else ReadPath
  int code;
};

// Two codes are told apart. kFilErrDamagedJob stands for a value that was read whole but cannot be
// right, such as a count of three segments, at least 27 bytes, with 10 bytes left. kFilErrEOF
// stands for a value cut by the end: a count of two passes with 27 bytes left, then the curve
// finds 17 of its 25 bytes.
std::vector<PathDamagedCase> DamagedCases() {
  const int bad = QorSys::kFilErrDamagedJob;
  const int eof = QorSys::kFilErrEOF;
  // One move to (1, 2), 14 bytes. In the case of the missing third path, 14 + 14 + 1 = 29 bytes
  // follow the path count, enough for it to pass; the third path's own count is then cut after one
  // byte.
  const Bytes goodPath = ByteBuilder().I32(1).U8(0).U8(0).I32(1).I32(2).Build();
  // clang-format off
  return {
      {"empty file", {}, false, eof},
      {"negative segment count", ByteBuilder().I32(-1).U8(0).Build(), false, bad},
      {"segment count above the maximum",
       ByteBuilder().I32(TivaneCore::kMaxPathSegments + 1).U8(0).Build(), false, bad},
      {"segment count above the bytes left",
       ByteBuilder().I32(3).U8(0).U8(0).I32(0).I32(0).Build(), false, bad},
      {"huge segment count", ByteBuilder().I32(0x7FFFFFFF).U8(0).Build(), false, bad},
      {"unknown segment kind", ByteBuilder().I32(1).U8(0).U8(3).I32(0).I32(0).Build(), false, bad},
      {"first segment not a move", ByteBuilder().I32(1).U8(0).U8(1).I32(0).I32(0).Build(), false,
       bad},
      {"second move",
       ByteBuilder().I32(2).U8(0).U8(0).I32(0).I32(0).U8(0).I32(1).I32(1).Build(), false, bad},
      {"curve cut off by the end",
       ByteBuilder().I32(2).U8(0).U8(0).I32(0).I32(0).U8(2).I32(1).I32(1).I32(2).I32(2).Build(),
       false, eof},
      {"flags missing", ByteBuilder().I32(0).Build(), false, eof},
      {"negative path count", ByteBuilder().I32(-2).Raw(goodPath).Build(), true, bad},
      {"path count above the bytes left", ByteBuilder().I32(1000).Raw(goodPath).Build(), true, bad},
      {"second path damaged",
       ByteBuilder().I32(2).Raw(goodPath).I32(1).U8(0).U8(7).I32(0).I32(0).Build(), true, bad},
      {"third path missing", ByteBuilder().I32(3).Raw(goodPath).Raw(goodPath).U8(0).Build(), true,
       eof},
  };
  // clang-format on
}

TEST_F(PathIoTest, DamagedInputRaisesAFileError) {
  for (const PathDamagedCase& c : DamagedCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QorDB::Object> read;
    const auto outcome = ReadFromBytes(c.bytes, [&](QorSys::fil* f) {
      // A damaged later path has to take the ones before it along: the case with a bad second path
      // must give null, not the first path alone.
      read.reset(c.list ? TivaneCore::ReadPaths(f, 20, 0, 0) : TivaneCore::ReadPath(f, 20, 0, 0));
    });
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(read, nullptr);
  }
}

// Without a return point the read function comes back with null, the outcome's code stays 0 and
// the error code is found on the file handle. A caller has to ask the handle, since null also
// comes from an empty list.
TEST_F(PathIoTest, DamagedInputWithoutReturnPointGivesNullAndTheCode) {
  for (const PathDamagedCase& c : DamagedCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QorDB::Object> read;
    const auto outcome = ReadFromBytes(
        c.bytes,
        [&](QorSys::fil* f) {
          read.reset(c.list ? TivaneCore::ReadPaths(f, 20, 0, 0)
                            : TivaneCore::ReadPath(f, 20, 0, 0));
        },
        /*withReturnPoint=*/false);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.handleCode, c.code);
    EXPECT_EQ(read, nullptr);
  }
}

TEST_F(PathIoTest, ReadsPathsThatFollowEachOther) {
  // Records carry no lengths: each read must stop exactly at its end.
  const std::unique_ptr<Path> a = MakeOpenLine();
  const std::unique_ptr<Path> b = MakeClosedCurve();
  const Bytes bytes = WriteToBytes([&](QorSys::fil* f) {
    TivaneCore::WritePath(f, a.get(), 0, 0);
    TivaneCore::WritePath(f, b.get(), 0, 0);
    // A marker after the 23 and 48 bytes of the two records. It reads back whole only if the
    // second read stopped at byte 71.
    QorSys::FilWrite32(f, 0x5A5A5A5A);
  });
  ReadFromBytes(bytes, [&](QorSys::fil* f) {
    std::unique_ptr<Path> first(TivaneCore::ReadPath(f, 20, 0, 0));
    std::unique_ptr<Path> second(TivaneCore::ReadPath(f, 20, 0, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getSegments(), a->getSegments());
    EXPECT_EQ(second->getSegments(), b->getSegments());
    EXPECT_EQ(QorSys::FilRead32(f), 0x5A5A5A5A);
  });
}

}  // namespace
