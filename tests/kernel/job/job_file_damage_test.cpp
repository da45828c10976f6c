// Damaged and hostile job files, the read limit of each block, and the
// framing contract between the container and the block hooks.

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/job_file_blocks_services.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <appcore/font_caching.h>
#include <appcore/named_properties_io.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>
#include <syslib/debug.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace TestJobFile;

namespace {

constexpr int kDamaged = QorSys::kFilErrDamagedJob;
constexpr int32_t kGuidesSectionId = 2509;

class JobFileDamageTest : public JobFixture {
 protected:
  static ReadOptions PlainOpen() {
    ReadOptions options;
    options.readBoxes = 1;
    options.readPreferences = 1;
    return options;
  }

  int ReadBytesInto(jobstr* job, const Bytes& bytes, const ReadOptions& options = PlainOpen(),
                    TivaneReadInfo* info = nullptr) {
    const auto path = Path("hand.job");
    WriteBytes(path, bytes.data());
    return ReadInto(job, path, options, info);
  }

  static Bytes JobHeader(int64_t height = 127, int64_t width = 127) {
    return Header('2', '0', QorDB::getppi(), height, width);
  }

  // A place for a large sparse file. Reading the holes of a sparse file on a
  // disk file system fills the page cache with zeroed pages (some 4 s per
  // 2 GB pass here); a memory file system answers them from one zero page.
  // The reader under test sees the same bytes either way.
  std::filesystem::path SparsePath(const char* name) {
    const std::filesystem::path memory = "/dev/shm";
    if (mSparseFolder.empty() && ::access(memory.c_str(), W_OK) == 0) {
      std::string pattern = (memory / "tivane_sparse_XXXXXX").string();
      if (::mkdtemp(pattern.data())) mSparseFolder = pattern;
    }
    return (mSparseFolder.empty() ? mFolder : mSparseFolder) / name;
  }

  void TearDown() override {
    JobFixture::TearDown();
    if (!mSparseFolder.empty()) std::filesystem::remove_all(mSparseFolder);
  }

  std::filesystem::path mSparseFolder;
};

// ---- Each block is read inside its bounds --------------------------------------

TEST_F(JobFileDamageTest, GuidesSectionRunningIntoTheNextBlock) {
  mJob->guides[0] = {1, 4900000, 0};
  // The preferences block holds the guides section's header and the two
  // offsets; the section claims a guide and the end byte more, which would be
  // the next block's tag and length.
  Bytes section;
  section.i32(kGuidesSectionId).u16(0xFFFF).i32(8 + 5 + 1).i32(1000).i32(2000);
  Bytes bytes = JobHeader(2540, 2540);
  bytes.block(3, section);
  bytes.block(42, Bytes().text("next", false)).i32(5);

  EXPECT_EQ(ReadBytesInto(mJob, bytes), kDamaged);
  // The ruler origin is the border corner the header made, not one moved by
  // the damaged section; the guides are as they were.
  EXPECT_EQ(rulv(mJob), bortop(mJob));
  EXPECT_EQ(rulh(mJob), borlef(mJob));
  EXPECT_EQ(GetGuidePosition(mJob, 0), 4900000);
  EXPECT_EQ(GetGuidePosition(mJob, 1), 0);
  EXPECT_FALSE(mJob->HasBrisardSettings());  // the read stopped at the damage

  // The same section inside its block moves the ruler origin.
  Bytes whole;
  whole.i32(kGuidesSectionId).u16(0xFFFF).i32(8 + 5 + 1).i32(1000).i32(2000);
  whole.u8(1).i32(30).u8(0).i32(0);
  Bytes good = JobHeader(2540, 2540);
  good.block(3, whole).i32(5);
  ASSERT_EQ(ReadBytesInto(mJob, good), 0);
  EXPECT_EQ(rulv(mJob), bortop(mJob) + 1000);
  EXPECT_EQ(rulh(mJob), borlef(mJob) + 2000);
  EXPECT_EQ(GetGuidePosition(mJob, 0), borlef(mJob) + 2000 + 30);
}

TEST_F(JobFileDamageTest, FontCountLargerThanTheBlockHolds) {
  ASSERT_NE(mJob->fontCache, nullptr);
  mJob->fontCache->AddFont(3, "Helvetica");
  // Two fonts claimed, one held; the next block's bytes would be enough for
  // a second font if the reader were bounded by the file's end.
  Bytes fonts;
  fonts.i32(2).i32(7).text("Times");
  Bytes bytes = JobHeader();
  bytes.block(37, fonts);
  bytes.block(42, Bytes().text("settings of the next block", false)).i32(5);

  EXPECT_EQ(ReadBytesInto(mJob, bytes), kDamaged);
  EXPECT_EQ(mJob->fontCache->GetFontNumbers(), std::vector<int>{3});
  EXPECT_EQ(mJob->fontCache->GetFontName(3), "Helvetica");
}

TEST_F(JobFileDamageTest, NamedValueLongerThanItsBlock) {
  // One object with one property whose bytes claim more than the block
  // holds but less than the rest of the file.
  Bytes properties;
  properties.i32(1).i32(7).i32(1).text("key").u8(TivaneCore::kNamedValueBytes).i32(100);
  Bytes bytes = JobHeader();
  bytes.block(41, properties);
  bytes.block(42, Bytes().text(std::string(200, 'x'), false)).i32(5);
  EXPECT_EQ(ReadBytesInto(mJob, bytes), kDamaged);
  EXPECT_FALSE(mJob->HasBrisardSettings());
}

struct GreedyReader : TivaneReadBlockCallBack {
  void Read(QorSys::fil* file, jobstr*, TivaneCore::ObjectFileIDMap*, int) override {
    for (int i = 0; i < wanted; ++i) values.push_back(QorSys::FilRead32(file));
  }
  int wanted = 0;
  std::vector<int> values;
};

TEST_F(JobFileDamageTest, ARegisteredReaderStopsAtItsBlockEnd) {
  GreedyReader reader;
  registerTivaneBlockReader(29, &reader);
  Bytes bytes = JobHeader();
  bytes.block(42, Bytes().text("first", false));
  bytes.block(29, Bytes().i32(11).i32(22));
  bytes.block(45, Bytes().i32(33)).i32(5);

  reader.wanted = 2;  // all of its block: fine
  EXPECT_EQ(ReadBytesInto(mJob, bytes), 0);
  EXPECT_EQ(reader.values, (std::vector<int>{11, 22}));

  reader.values.clear();
  reader.wanted = 3;  // one value more than its block holds: the next tag
  EXPECT_EQ(ReadBytesInto(mJob, bytes), kDamaged);
  ASSERT_GE(reader.values.size(), 2u);
  EXPECT_EQ(reader.values[0], 11);
  EXPECT_EQ(reader.values[1], 22);
  EXPECT_EQ(mJob->GetBrisardSettings()->settings, "first");  // read before stays
  registerTivaneBlockReader(29, nullptr);
}

// ---- The framing contract ---------------------------------------------------------

TEST_F(JobFileDamageTest, AHookThatWritesNothingLeavesItsBlockOut) {
  using TivaneLib::JobFile::WriteBlock;
  const auto path = Path("framing.bin");
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    QorSys::FilWrite32(&file, 1);
    EXPECT_FALSE(WriteBlock(&file, 9, [] { return false; }));
    EXPECT_TRUE(WriteBlock(&file, 8, [&] {
      QorSys::filwri(&file, "ab", 2);
      return true;
    }));
    EXPECT_TRUE(WriteBlock(&file, 20, [] { return true; }));  // kept although empty
    EXPECT_FALSE(WriteBlock(&file, 27, [] { return false; }));
    EXPECT_FALSE(WriteBlock(&file, 28, [&] {  // wrote, but answers "nothing"
      QorSys::FilWrite32(&file, 0x12345678);
      return false;
    }));
    QorSys::FilWrite32(&file, 5);
    // The last blocks left out before the end leave no bytes behind.
    EXPECT_FALSE(WriteBlock(&file, 39, [] { return false; }));
    EXPECT_FALSE(WriteBlock(&file, 40, [&] {
      QorSys::filwri(&file, "stray bytes", 11);
      return false;
    }));
    ASSERT_EQ(file.Close(), 0);
  }
  Bytes expected;
  expected.i32(1).block(8, Bytes().text("ab", false)).block(20, Bytes()).i32(5);
  EXPECT_EQ(ReadBytes(path), expected.data());
}

int gReadEnds = 0;
int gWriteEnds = 0;
std::vector<int> gEndOrder;
void ReadEnd(jobstr*) {
  ++gReadEnds;
  gEndOrder.push_back(1);
}
void ThrowingEnd(jobstr*) {
  gEndOrder.push_back(2);
  throw std::runtime_error("end hook fails");
}
void WriteEnd(jobstr*) {
  ++gWriteEnds;
  gEndOrder.push_back(3);
}

struct ThrowingSaver : TivaneSaveBlockCallBack {
  void Save(QorSys::fil* file, jobstr*, TivaneCore::ObjectFileIDMap*, int) override {
    QorSys::FilWrite32(file, 1);
    if (fileError) QorSys::RaiseFileError(file, QorSys::kFilErrIO);
    throw std::runtime_error("save hook fails");
  }
  bool fileError = false;
};

struct ThrowingReader : TivaneReadBlockCallBack {
  void Read(QorSys::fil*, jobstr*, TivaneCore::ObjectFileIDMap*, int) override {
    throw std::runtime_error("read hook fails");
  }
};

class PassEndTest : public JobFileDamageTest {
 protected:
  void SetUp() override {
    JobFileDamageTest::SetUp();
    using namespace TivaneLib::JobFile;
    gReadEnds = gWriteEnds = 0;
    gEndOrder.clear();
    RegisterPassEndHook(FilePass::kRead, &ThrowingEnd);
    RegisterPassEndHook(FilePass::kRead, &ReadEnd);
    RegisterPassEndHook(FilePass::kRead, &ReadEnd);  // once only
    RegisterPassEndHook(FilePass::kWrite, &ThrowingEnd);
    RegisterPassEndHook(FilePass::kWrite, &WriteEnd);
  }
  void TearDown() override {
    using namespace TivaneLib::JobFile;
    UnregisterPassEndHook(FilePass::kRead, &ThrowingEnd);
    UnregisterPassEndHook(FilePass::kRead, &ReadEnd);
    UnregisterPassEndHook(FilePass::kWrite, &ThrowingEnd);
    UnregisterPassEndHook(FilePass::kWrite, &WriteEnd);
    registerTivaneBlockSaver(29, nullptr);
    registerTivaneBlockReader(29, nullptr);
    JobFileDamageTest::TearDown();
  }
};

TEST_F(PassEndTest, EveryEndHookRunsOnEveryExit) {
  SaveTivaneFileOptions options;
  options.applicationName = "ZODudu";
  setbox(mJob, 4, {4990000, 4990000, 5010000, 5010000}, true, true, true);
  usebox(mJob, 2, true);
  const int boxType = getcurrentboxtype(mJob);

  // A save that succeeds, and one whose hook raises a file error.
  ASSERT_EQ(WriteJob(mJob, Path("a.job"), options), 0);
  EXPECT_EQ(gWriteEnds, 1);
  ThrowingSaver saver;
  saver.fileError = true;
  registerTivaneBlockSaver(29, &saver);
  EXPECT_EQ(WriteJob(mJob, Path("b.job"), options), QorSys::kFilErrIO);
  EXPECT_EQ(gWriteEnds, 2);
  EXPECT_FALSE(std::filesystem::exists(Path("b.job")));

  // A hook that throws something else: the exception reaches the caller
  // after every end hook ran and the box type was made current again.
  saver.fileError = false;
  EXPECT_THROW(WriteJob(mJob, Path("c.job"), options), std::runtime_error);
  EXPECT_EQ(gWriteEnds, 3);
  EXPECT_EQ(getcurrentboxtype(mJob), boxType);
  EXPECT_EQ(gEndOrder, (std::vector<int>{2, 3, 2, 3, 2, 3}));

  // Reading: a good file, a damaged one, and a reader that throws.
  gEndOrder.clear();
  ASSERT_EQ(ReadInto(mJob, Path("a.job"), PlainOpen()), 0);
  EXPECT_EQ(gReadEnds, 1);
  Bytes cut = JobHeader();
  EXPECT_EQ(ReadBytesInto(mJob, cut), kDamaged);
  EXPECT_EQ(gReadEnds, 2);
  ThrowingReader reader;
  registerTivaneBlockReader(29, &reader);
  Bytes bytes = JobHeader();
  bytes.block(29, Bytes().i32(1)).i32(5);
  EXPECT_THROW(ReadBytesInto(mJob, bytes), std::runtime_error);
  EXPECT_EQ(gReadEnds, 3);
  EXPECT_EQ(gEndOrder, (std::vector<int>{2, 1, 2, 1, 2, 1}));
  EXPECT_EQ(gWriteEnds, 3);
}

// ---- A table of damaged files -------------------------------------------------------

// The peak memory of the process, in bytes.
long PeakMemory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

constexpr long kMemoryBudget = 64L << 20;

// A file of `size` bytes that starts with `start`; the rest reads as zeros
// and takes no disk space.
void WriteSparse(const std::filesystem::path& path, const Bytes& start, long size) {
  WriteBytes(path, start.data());
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

std::vector<uint8_t> WholeJobFile(jobstr* job, const std::filesystem::path& path) {
  borset(job, 20000, 30000);
  setbox(job, 2, {4990000, 4985000, 5010000, 5015000}, true, true, true);
  job->guides[0] = {1, 5000100, 0};
  job->GetBrisardSettings()->settings = "CMYK+OG";
  job->fontCache->AddFont(3, "Times");
  job->fontCache->SetUsedFlags(3);
  SaveTivaneFileOptions options;
  options.applicationName = "Tivane Host";
  EXPECT_EQ(WriteJob(job, path, options, 0, 1, 0), 0);
  return ReadBytes(path);
}

TEST_F(JobFileDamageTest, CutAtEveryBlockBoundary) {
  const std::vector<uint8_t> whole = WholeJobFile(mJob, Path("whole.job"));
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(Path("whole.job"))), 0);
  const TivaneLib::JobFileOutline outline = TivaneLib::ReadJobFileOutline(&file);
  file.Close();
  ASSERT_TRUE(outline.ended);
  ASSERT_GE(outline.blocks.size(), 5u);
  std::vector<long> boundaries{36};  // right after the header
  for (const auto& block : outline.blocks)
    boundaries.push_back(block.contentPosition + block.length);
  ASSERT_EQ(boundaries.back() + 4, static_cast<long>(whole.size()));

  for (long cut : boundaries) {
    SCOPED_TRACE(cut);
    Bytes bytes;
    bytes.append(std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    jobstr* job = jobnew(false);
    EXPECT_EQ(ReadBytesInto(job, bytes), kDamaged);
    jobClose(job);

    WriteBytes(Path("cut.job"), bytes.data());
    QorSys::fil cutFile;
    ASSERT_GE(QorSys::openFile(&cutFile, &record, QorSys::FileSpec(Path("cut.job"))), 0);
    const TivaneLib::JobFileOutline cutOutline = TivaneLib::ReadJobFileOutline(&cutFile);
    EXPECT_TRUE(cutOutline.damaged);
    EXPECT_FALSE(cutOutline.ended);
  }
  jobstr* job = jobnew(false);
  EXPECT_EQ(ReadInto(job, Path("whole.job"), PlainOpen()), 0);  // the whole file is fine
}

TEST_F(JobFileDamageTest, HeaderSizes) {
  struct Case {
    const char* name;
    int resolution;
    int64_t height;
    int64_t width;
    int result;
  };
  const int ppi = QorDB::getppi();
  const Case cases[] = {
      {"NegativeHeight", ppi, -127, 127, kDamaged},
      {"NegativeWidth", ppi, 127, -127 * 1000, kDamaged},
      {"BothNegative", ppi, INT32_MIN, INT32_MIN, kDamaged},
      {"ResolutionOneLargestSize", 1, INT32_MAX, INT32_MAX, 0},
      {"LargerThanTheJobSquare", ppi, int64_t{10000001} * 127, 127, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mMessages.Clear();
    jobstr* job = jobnew(false);
    Bytes bytes = Header('2', '0', c.resolution, c.height, c.width);
    bytes.block(4, Bytes().i32(0));  // an empty artwork
    bytes.i32(5);
    TivaneReadInfo info;
    EXPECT_EQ(ReadBytesInto(job, bytes, PlainOpen(), &info), c.result);
    if (c.result == 0) {
      // Clamped to the job square and reported; never an inverted or far-away
      // border.
      EXPECT_EQ(info.height, kJobSquare);
      EXPECT_GE(bortop(job), 0);
      EXPECT_LE(borbot(job), kJobSquare);
      EXPECT_GE(borlef(job), 0);
      EXPECT_LE(borrit(job), kJobSquare);
      EXPECT_EQ(borbot(job) - bortop(job), kJobSquare);
      ASSERT_EQ(mMessages.Records().size(), 1u);
      EXPECT_EQ(mMessages.Records()[0].severity, QorGen::kSeverityWarning);
    }
    jobClose(job);
  }
}

TEST_F(JobFileDamageTest, TwoGigabytesOfEmptyBlocks) {
  const long size = 2L << 30;
  WriteSparse(SparsePath("empty-blocks.job"), JobHeader(), size);
  const long before = PeakMemory();

  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(SparsePath("empty-blocks.job"))), 0);
  const TivaneLib::JobFileOutline outline = TivaneLib::ReadJobFileOutline(&file);
  file.Close();
  EXPECT_TRUE(outline.damaged);  // no end tag
  EXPECT_EQ(outline.blockCount, (size - 36) / 8);
  EXPECT_EQ(outline.blocks.size(), TivaneLib::kMaxOutlineBlocks);
  EXPECT_LT(PeakMemory() - before, kMemoryBudget);

  EXPECT_EQ(ReadInto(mJob, SparsePath("empty-blocks.job"), PlainOpen()), kDamaged);
  EXPECT_LT(PeakMemory() - before, kMemoryBudget);
}

TEST_F(JobFileDamageTest, TwoGigabyteColorTechnologyBlock) {
  const long length = 0x7FFFFF00L;
  Bytes start = JobHeader();
  start.block(42, Bytes().text("seed", false));
  start.i32(42).i32(length);
  const long size = static_cast<long>(start.data().size()) + length;
  WriteSparse(SparsePath("color-technology.job"), start, size + 4);
  const long before = PeakMemory();

  EXPECT_EQ(ReadInto(mJob, SparsePath("color-technology.job"), PlainOpen()), kDamaged);
  EXPECT_EQ(mJob->GetBrisardSettings()->settings, "seed");
  EXPECT_LT(PeakMemory() - before, kMemoryBudget);
}

// ---- Trace lines -------------------------------------------------------------------

TEST_F(JobFileDamageTest, TraceLinesStayOffStandardErrorInReleaseBuilds) {
  // An older file with a block that cannot be skipped makes the reader trace.
  Bytes bytes = Header(0x20, '9', QorDB::getppi(), 127, 127);
  bytes.i32(17).i32(1).i32(2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadBytesInto(mJob, bytes), 0);
  const std::string output = testing::internal::GetCapturedStderr();
#ifdef NDEBUG
  EXPECT_EQ(output, "");
#else
  EXPECT_NE(output.find("cannot be skipped"), std::string::npos);
#endif
  std::vector<std::string> lines;
  QorSys::SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(ReadBytesInto(mJob, bytes), 0);
  QorSys::SetDebugSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);  // a sink still gets them
}

}  // namespace
