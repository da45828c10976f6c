// Creator records: kind bytes, shared creators, older and later header
// forms, unknown ids and bounds; the stroke-parent block; moving texts out of
// compounds.

#include <kernel/creator/creator.h>

#include "kernel/creator/creator_blocks_p.h"
#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/parameters/parameters.h>

#include <appcore/object_file_id_map.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>

#include <gtest/gtest.h>

#include <limits>

#include <filesystem>
#include <functional>

using namespace TestJobFile;

namespace {

constexpr uint32_t kBodyCreatorId = 0x1990200;

class BodyCreator : public Creator {
 public:
  explicit BodyCreator(jobstr* job) : Creator(job, kBodyCreatorId) {}
  Creator* Clone() const override { return new BodyCreator(*this); }
  void WriteToFile(QorSys::fil* file, creiotyp&) override { QorSys::FilWrite16(file, 0x0A0B); }
  void ReadFromFile(QorSys::fil* file, creiotyp&) override { QorSys::FilRead16(file); }
};

class CreatorRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    static bool registered = false;
    if (!registered) {
      registered = true;
      QorDB::registerCreator(new BodyCreator(nullptr));
    }
    mFolder = TempFolder();
    mJob = jobnew(false);
    borset(mJob, 100000, 100000);
    crefilini();
  }
  void TearDown() override {
    crefilexi();
    for (QorDB::Object* object : mObjects) QorDB::objrem(object);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }

  std::vector<uint8_t> Write(const std::function<void(QorSys::fil*)>& write) {
    const auto path = mFolder / "w.bin";
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    write(&file);
    EXPECT_EQ(file.Close(), 0);
    return ReadBytes(path);
  }

  // Reads one creator record from `bytes`; the position after it in `end`.
  Creator* Read(const Bytes& bytes, long* end = nullptr, int* error = nullptr) {
    const auto path = mFolder / "r.bin";
    WriteBytes(path, bytes.data());
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    Creator* creator = nullptr;
    try {
      creator = ReadCreator(mJob, &file, nullptr, &mV, &mH, &mM[0], &mM[1], &mM[2], &mM[3]);
      if (end) *end = QorSys::filpos(&file);
    } catch (const QorSys::FileError& e) {
      if (error) *error = e.code();
    }
    file.Close();
    return creator;
  }

  QorDB::Path* WithCreator(Creator* creator) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, 10, 10);
    mObjects.push_back(path);
    path->setObjectCreator(creator);
    path->setCreatorTransformation(bortop(mJob) + 5, borlef(mJob) + 6, 1, 0, 0, 1);
    return path;
  }

  static Bytes Header(int kind) {
    Bytes b;
    b.u8(kind).i32(5).i32(6);
    return b;
  }

  std::filesystem::path mFolder;
  jobstr* mJob = nullptr;
  std::vector<QorDB::Object*> mObjects;
  int mV = 0, mH = 0;
  double mM[4] = {};
};

TEST_F(CreatorRecordsTest, FixedPointDoubles) {
  const auto bytes = Write([](QorSys::fil* f) {
    WriteFixedDouble(f, 2.25);
    WriteFixedDouble(f, -0.75);
  });
  EXPECT_EQ(bytes, Bytes().i32(2).i32(250000000).i32(-1).i32(250000000).data());
}

TEST_F(CreatorRecordsTest, NoCreatorIsOneZeroByte) {
  QorDB::Path* path = QorDB::rec2pat(0, 0, 10, 10);
  mObjects.push_back(path);
  EXPECT_EQ(Write([&](QorSys::fil* f) { WriteCreator(mJob, f, path, nullptr); }),
            Bytes().u8(0).data());
  EXPECT_EQ(Read(Bytes().u8(0)), nullptr);
}

// The kind byte follows which links name existing parameters.
TEST_F(CreatorRecordsTest, KindByLinks) {
  const int parameter = parkey(mJob, 0, "Width", "", 0);
  parpoi(mJob, parameter)->SetStringValue("10");
  ASSERT_TRUE(parexists(mJob, parameter));
  const auto p = static_cast<uint32_t>(parameter);
  struct Case {
    uint32_t links[7];
    int kind;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, 11}, {{p, 0, 0, 0, 0, 0, 0}, 42},
      {{0, p, 0, 0, 0, 0, 0}, 11},  // the vertical position alone is not saved
      {{0, 0, p, 0, 0, 0, 0}, 42}, {{0, 0, 0, p, 0, 0, 0}, 58},
      {{p, 0, 0, 0, 0, 0, p}, 58}, {{0x7FFFFF, 0, 0, 0, 0, 0, 0}, 11},  // no such parameter
  };
  for (const Case& c : cases) {
    crefilexi();
    crefilini();
    auto* creator = new BodyCreator(mJob);
    creator->setAllParameters(c.links[0], c.links[1], c.links[2], c.links[3], c.links[4],
                              c.links[5], c.links[6]);
    QorDB::Path* path = WithCreator(creator);
    const auto bytes = Write([&](QorSys::fil* f) { WriteCreator(mJob, f, path, nullptr); });
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], c.kind);
    // kind, v, h, 4 doubles, links, index, id, length, body of 2 bytes
    const size_t links = c.kind == 11 ? 0 : c.kind == 42 ? 10 : 26;
    EXPECT_EQ(bytes.size(), 1 + 8 + 32 + links + 4 + 4 + 4 + 2);
  }
}

// A creator shared by two objects is written once and then referenced.
TEST_F(CreatorRecordsTest, SharedCreatorWrittenOnce) {
  auto* creator = new BodyCreator(mJob);
  QorDB::Path* a = WithCreator(creator);
  QorDB::Path* b = WithCreator(creator);
  const auto bytes = Write([&](QorSys::fil* f) {
    WriteCreator(mJob, f, a, nullptr);
    WriteCreator(mJob, f, b, nullptr);
  });
  Bytes expected;
  auto head = [&](Bytes& e) {
    e.u8(11).i32(5).i32(6).i32(1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(1).i32(0);
  };
  head(expected);
  expected.i32(0).i32(static_cast<int32_t>(kBodyCreatorId)).i32(2).u16(0x0A0B);
  head(expected);
  expected.i32(1);
  EXPECT_EQ(bytes, expected.data());
  crefilexi();
  EXPECT_EQ(creator->GetFileIndex(), 0);

  crefilini();
  const auto path = mFolder / "shared.bin";
  WriteBytes(path, bytes);
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
  Creator* first = ReadCreator(mJob, &file, nullptr, &mV, &mH, &mM[0], &mM[1], &mM[2], &mM[3]);
  Creator* second = ReadCreator(mJob, &file, nullptr, &mV, &mH, &mM[0], &mM[1], &mM[2], &mM[3]);
  file.Close();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(mV - rulv(mJob), 5);
  EXPECT_EQ(mH - rulh(mJob), 6);
}

TEST_F(CreatorRecordsTest, OlderAndLaterHeaders) {
  long end = 0;
  // Kind 4: one ignored int32, identity matrix.
  Bytes older = Header(4);
  older.i32(777).i32(-5);  // ignored, then a creator number out of range
  EXPECT_EQ(Read(older, &end), nullptr);
  EXPECT_EQ(end, older.size());
  EXPECT_EQ(mM[0], 1);
  EXPECT_EQ(mM[1], 0);
  EXPECT_EQ(mM[3], 1);
  // Kind 70: the four values and seven links of kind 58, then 12 more bytes.
  Bytes later = Header(70);
  later.i32(3).i32(0).i32(0).i32(0).i32(0).i32(0).i32(1).i32(500000000);
  later.u16(0);
  for (int i = 0; i < 6; ++i) later.i32(0);
  for (int i = 0; i < 3; ++i) later.i32(-1);
  later.i32(0).i32(static_cast<int32_t>(kBodyCreatorId)).i32(2).u16(1);
  Creator* creator = Read(later, &end);
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(end, later.size());
  EXPECT_DOUBLE_EQ(mM[0], 3);
  EXPECT_DOUBLE_EQ(mM[3], 1.5);
}

TEST_F(CreatorRecordsTest, FarOffsetsStayInsideTheIntRange) {
  // The offsets are taken from the ruler origin; values from a damaged file
  // that would pass an int's ends stop at them.
  ASSERT_GT(rulv(mJob), 0);
  ASSERT_GT(rulh(mJob), 0);
  struct Case {
    int32_t v;
    int32_t h;
    int wantV;
    int wantH;
  };
  const int max = std::numeric_limits<int>::max();
  const int min = std::numeric_limits<int>::min();
  for (const Case& c : std::vector<Case>{{max, max, max, max},
                                         {max - 1, 7, max, 7 + rulh(mJob)},
                                         {min, -3, min + rulv(mJob), -3 + rulh(mJob)}}) {
    Bytes record;
    record.u8(4).i32(c.v).i32(c.h).i32(0).i32(-5);
    long end = 0;
    EXPECT_EQ(Read(record, &end), nullptr);
    EXPECT_EQ(end, record.size());
    EXPECT_EQ(mV, c.wantV) << c.v;
    EXPECT_EQ(mH, c.wantH) << c.h;
  }
}

TEST_F(CreatorRecordsTest, UnknownIdAndDamagedLengths) {
  long end = 0;
  Bytes unknown = Header(11);
  for (int i = 0; i < 8; ++i) unknown.i32(0);
  unknown.i32(0).i32(0x1ABCDEF).i32(3).u8(1).u8(2).u8(3);
  EXPECT_EQ(Read(unknown, &end), nullptr);
  EXPECT_EQ(end, unknown.size());

  int error = 0;
  Bytes tooLong = Header(11);
  for (int i = 0; i < 8; ++i) tooLong.i32(0);
  tooLong.i32(0).i32(static_cast<int32_t>(kBodyCreatorId)).i32(4000).u16(1);
  EXPECT_EQ(Read(tooLong, nullptr, &error), nullptr);
  EXPECT_EQ(error, QorSys::kFilErrDamagedJob);

  error = 0;
  Bytes negative = Header(11);
  for (int i = 0; i < 8; ++i) negative.i32(0);
  negative.i32(0).i32(static_cast<int32_t>(kBodyCreatorId)).i32(-8).u16(1);
  EXPECT_EQ(Read(negative, nullptr, &error), nullptr);
  EXPECT_EQ(error, QorSys::kFilErrDamagedJob);
}

TEST_F(CreatorRecordsTest, StrokeParentBlock) {
  QorDB::Path* parent = QorDB::rec2pat(0, 0, 10, 10);
  QorDB::Path* stroke = QorDB::rec2pat(0, 0, 10, 10);
  mObjects.push_back(parent);
  mObjects.push_back(stroke);
  TivaneCore::ObjectFileIDMap map;
  SpreadFileIOInitialize();
  NoteStrokeParent(stroke, parent);
  map.AddObject(parent);
  map.AddObject(stroke);
  CheckAddStrokeParentInfo(stroke, map);
  const auto bytes = Write([](QorSys::fil* f) { WriteStrokeParentInfo(f); });
  EXPECT_EQ(bytes, Bytes().i32(2).i32(1).i32(-2).data());
  // Written again, the list is empty: only the end mark.
  EXPECT_EQ(Write([](QorSys::fil* f) { WriteStrokeParentInfo(f); }), Bytes().i32(-2).data());
}

TEST(FixCompounds, TextsLeaveCompoundsOnly) {
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Sequence* compound = QorDB::comnew();
  QorDB::objins(group, compound);
  QorDB::objins(compound, QorDB::rec2pat(0, 0, 10, 10));
  QorDB::Text* moved = QorDB::texnew();
  QorDB::objins(compound, moved);
  QorDB::Text* kept = QorDB::texnew();
  QorDB::objins(group, kept);
  TivaneLib::FixCompoundsVisitor visitor;
  QorDB::AcceptVisitor(visitor, group);
  EXPECT_EQ(moved->getParent(), group);
  EXPECT_EQ(compound->getNext(), moved);
  EXPECT_EQ(kept->getParent(), group);
  EXPECT_EQ(compound->getCount(), 1);
  QorDB::objrem(group);
}

TEST(TNObjectVisitorTest, DeletedTextHasNoOutlines) {
  TNObjectVisitor visitor;
  QorDB::Text* text = QorDB::texnew();
  text->setProperties(QorDB::kPropDeleted, true);
  EXPECT_EQ(visitor.VectorizeText(text), nullptr);
  QorDB::objrem(text);
}

}  // namespace
