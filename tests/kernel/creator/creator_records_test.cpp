// Creator records: kind bytes, shared creators, older and later header
// forms, unknown ids and bounds; the stroke-parent block; moving texts out of
// compounds.

#include <kernel/creator/creator.h>

#include <kernel/creator/creator_blocks_services.h>
#include <kernel/creator/position.h>
#include <kernel/creator/shapes.h>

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

// Pins the byte layout of creator records by writing them with WriteCreator, building them by hand
// with Bytes, and reading them back with ReadCreator. A record holds a kind byte, an offset, a
// matrix and links depending on the kind, then a creator number, and for a new creator its id,
// body length and body. The numbering of shared creators lives between crefilini and crefilexi, so
// a test that writes and then reads restarts that pass in between. Damage must surface as a file
// error, while an unknown id or a number out of range just gives no creator. The last tests cover
// the stroke-parent block, moving texts out of compounds and outlines of deleted texts.
constexpr uint32_t kBodyCreatorId = 0x1990200;

// A creator with the smallest useful body: two fixed bytes on writing, two bytes consumed and
// dropped on reading. Its known length of 2 lets the tests work out record sizes exactly.
class BodyCreator : public Creator {
 public:
  explicit BodyCreator(jobstr* job) : Creator(job, kBodyCreatorId) {}
  Creator* Clone() const override { return new BodyCreator(*this); }
  void WriteToFile(QorSys::fil* file, creiotyp&) override { QorSys::FilWrite16(file, 0x0A0B); }
  void ReadFromFile(QorSys::fil* file, creiotyp&) override { QorSys::FilRead16(file); }
};

class CreatorRecordsTest : public ::testing::Test {
 protected:
  // The prototype is registered once per process, guarded by the static flag, because SetUp runs
  // again for each test. It is made with a null job, so it does not point to a job that TearDown
  // closes.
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
  // The paths in mObjects were not put into a layer, so they are removed here one by one, while
  // the job their creators were made with is still open.
  void TearDown() override {
    crefilexi();
    for (QorDB::Object* object : mObjects) QorDB::objrem(object);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }

  // Runs the callback on a fresh file and returns the bytes that reached the disk. The file is
  // closed before it is read back, and the same name is used again by the next call, so only the
  // returned vector lasts.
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
      // The offset and matrix land in the fixture's fields, where tests check them after the call.
      // They keep their earlier values if a read throws before setting them.
      creator = ReadCreator(mJob, &file, nullptr, &mV, &mH, &mM[0], &mM[1], &mM[2], &mM[3]);
      if (end) *end = QorSys::filpos(&file);
    } catch (const QorSys::FileError& e) {
      // The error is stored only when the reader throws, and then creator is still null and end is
      // left alone. A caller that checks several records must reset its error variable in between.
      if (error) *error = e.code();
    }
    file.Close();
    return creator;
  }

  // The offset is given relative to bortop and borlef, so the record holds plain 5 and 6 wherever
  // the origin lies. The same creator may be passed for several paths, which is how the tests make
  // a shared one.
  QorDB::Path* WithCreator(Creator* creator) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, 10, 10);
    mObjects.push_back(path);
    path->setObjectCreator(creator);
    path->setCreatorTransformation(bortop(mJob) + 5, borlef(mJob) + 6, 1, 0, 0, 1);
    return path;
  }

  // The nine bytes these hand-built records start with: the kind, then the offsets 5 and 6. The
  // matrix, links and creator number are up to the caller.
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
  // A double is stored as its floor and the rest in billionths, so the second number is not
  // negative even for negative values: -0.75 is written as -1 and 250000000, meaning -1 + 0.25.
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
  // Slots follow the argument order of setAllParameters. Slot 0 or 2 alone fits in kind 42, while
  // slot 3, or slot 6 next to slot 0, needs the longer kind 58. A link to a parameter that does
  // not exist counts as no link, so the record falls back to kind 11.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, 11}, {{p, 0, 0, 0, 0, 0, 0}, 42},
      {{0, p, 0, 0, 0, 0, 0}, 11},  // the vertical position alone is not saved
      {{0, 0, p, 0, 0, 0, 0}, 42}, {{0, 0, 0, p, 0, 0, 0}, 58},
      {{p, 0, 0, 0, 0, 0, p}, 58}, {{0x7FFFFF, 0, 0, 0, 0, 0, 0}, 11},  // no such parameter
  };
  for (const Case& c : cases) {
    // Restarting the pass makes each case the first record of its own file, independent of the
    // creators written before.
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
    // This gives 55 bytes for kind 11, 65 for kind 42 and 81 for kind 58. The 26 link bytes of
    // kind 58 are one 16-bit and six 32-bit numbers.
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
  // The part both records share: kind, offsets, then the identity matrix as four pairs of whole
  // part and billionths, so 1.0 is the pair 1, 0.
  auto head = [&](Bytes& e) {
    e.u8(11).i32(5).i32(6).i32(1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(1).i32(0);
  };
  head(expected);
  // Creator number 0 announces a new creator, so its id, body length and body follow.
  expected.i32(0).i32(static_cast<int32_t>(kBodyCreatorId)).i32(2).u16(0x0A0B);
  head(expected);
  // Number 1 points back to the first creator of this file, and the record ends there without id,
  // length or body.
  expected.i32(1);
  EXPECT_EQ(bytes, expected.data());
  crefilexi();
  // Ending the pass must reset the index kept in the creator. A leftover number would make the
  // next file refer to a creator it does not contain.
  EXPECT_EQ(creator->GetFileIndex(), 0);

  crefilini();
  const auto path = mFolder / "shared.bin";
  WriteBytes(path, bytes);
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
  Creator* first = ReadCreator(mJob, &file, nullptr, &mV, &mH, &mM[0], &mM[1], &mM[2], &mM[3]);
  // No crefilexi may come between the two reads, since number 1 is resolved against the creators
  // read so far in this pass. Getting the same pointer shows that sharing survives and no second
  // creator is made.
  Creator* second = ReadCreator(mJob, &file, nullptr, &mV, &mH, &mM[0], &mM[1], &mM[2], &mM[3]);
  file.Close();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // The reader adds the ruler origin to the stored offset, so it has to be subtracted to get back
  // to 5.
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
  // The fixture starts the matrix at zero, so the ones found here must have been filled in by the
  // reader.
  EXPECT_EQ(mM[0], 1);
  EXPECT_EQ(mM[1], 0);
  EXPECT_EQ(mM[3], 1);
  // Kind 70: the four values and seven links of kind 58, then 12 more bytes.
  Bytes later = Header(70);
  later.i32(3).i32(0).i32(0).i32(0).i32(0).i32(0).i32(1).i32(500000000);
  later.u16(0);
  for (int i = 0; i < 6; ++i) later.i32(0);
  // These three numbers are the 12 bytes by which kind 70 exceeds kind 58. If the reader did not
  // skip them, it would take -1 for the creator number and return no creator.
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
  // The first two rows pass the upper end and stop at max: max - 1 plus an origin of at least 1
  // reaches it. In the third row the positive origin moves min back into the range, so the plain
  // sum is expected.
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
  // The length lets the reader step over the three body bytes of an id it does not know, so the
  // next record would still start at the right place.
  unknown.i32(0).i32(0x1ABCDEF).i32(3).u8(1).u8(2).u8(3);
  EXPECT_EQ(Read(unknown, &end), nullptr);
  EXPECT_EQ(end, unknown.size());

  int error = 0;
  Bytes tooLong = Header(11);
  for (int i = 0; i < 8; ++i) tooLong.i32(0);
  // The length claims 4000 bytes where only two follow. It has to be reported as damage instead of
  // reading past the end.
  tooLong.i32(0).i32(static_cast<int32_t>(kBodyCreatorId)).i32(4000).u16(1);
  EXPECT_EQ(Read(tooLong, nullptr, &error), nullptr);
  EXPECT_EQ(error, QorSys::kFilErrDamagedJob);

  // Read leaves the variable alone when nothing is thrown, so without this reset the old error
  // would hide a missing one.
  error = 0;
  Bytes negative = Header(11);
  for (int i = 0; i < 8; ++i) negative.i32(0);
  negative.i32(0).i32(static_cast<int32_t>(kBodyCreatorId)).i32(-8).u16(1);
  EXPECT_EQ(Read(negative, nullptr, &error), nullptr);
  EXPECT_EQ(error, QorSys::kFilErrDamagedJob);
}

TEST_F(CreatorRecordsTest, KindsShorterThanTheirMatrixAreDamage) {
  // The rejected kinds lie on both sides of 4 and 11, which other tests read successfully, so the
  // rule is not a simple lower limit.
  for (int kind : {1, 3, 5, 10, 12, 31}) {
    Bytes record = Header(kind);
    for (int i = 0; i < 8; ++i) record.i32(0);
    record.i32(0).i32(static_cast<int32_t>(kBodyCreatorId)).i32(2).u16(1);
    int error = 0;
    EXPECT_EQ(Read(record, nullptr, &error), nullptr) << kind;
    EXPECT_EQ(error, QorSys::kFilErrDamagedJob) << kind;
  }
}

// Every creator of the shapes, arrows and positions comes back from its
// record with the values it was written with.
TEST_F(CreatorRecordsTest, ShapeArrowAndPositionBodiesRoundTrip) {
  const int parameter = parkey(mJob, 0, "Width", "", 0);
  parpoi(mJob, parameter)->SetStringValue("10");
  const auto link = static_cast<uint32_t>(parameter);
  auto* box = new crebox(mJob);
  box->SetSize(100, 200);
  box->SetType(11);
  auto* round = new crernd(mJob);
  round->SetSize(300, 400);
  // The corners get different values, for instance kind 2 and radii 3 and 30 for corner 3, so
  // swapped corners or swapped radii are noticed.
  for (int corner = 1; corner <= 4; ++corner)
    round->SetCorner(corner, corner - 1, corner, 10 * corner);
  round->SetSizeLinks(link, 0);
  auto* ellipse = new creell(mJob);
  ellipse->SetSize(50, 60);
  auto* polygon = new crepol(mJob);
  polygon->SetSize(70, 80);
  polygon->SetPolygon(6, 25);
  polygon->SetSizeLinks(0, link);
  auto* star = new cresta(mJob);
  star->SetSize(90, 100);
  star->SetStar(5, 10, 40);
  auto* spiral = new crespi(mJob);
  spiral->SetSize(110, 120);
  spiral->SetSpiral(30, 60, 2, 10, 1, 1.5F);
  spiral->SetSizeLinks(link, link);
  auto* arrow = new crearrow(mJob);
  for (int i = 1; i <= 12; ++i) arrow->SetValue(i, 100 + i);
  auto* position = new PositionCreator(mJob, 130, 140);
  // The order matters: the checks below pick creators by position in this list and cast them to
  // the matching type, so a new entry belongs at the end.
  std::vector<Creator*> written = {box, round, ellipse, polygon, star, spiral, arrow, position};
  std::vector<QorDB::Path*> paths;
  for (Creator* creator : written) paths.push_back(WithCreator(creator));
  const auto bytes = Write([&](QorSys::fil* f) {
    for (QorDB::Path* path : paths) WriteCreator(mJob, f, path, nullptr);
  });
  // Writing gave these creators file numbers. The pass is ended and begun again so that reading
  // starts with an empty numbering.
  crefilexi();
  crefilini();
  const auto file = mFolder / "bodies.bin";
  WriteBytes(file, bytes);
  QorSys::fil in;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&in, &record, QorSys::FileSpec(file)), 0);
  std::vector<Creator*> read;
  for (size_t i = 0; i < written.size(); ++i) {
    read.push_back(ReadCreator(mJob, &in, nullptr, &mV, &mH, &mM[0], &mM[1], &mM[2], &mM[3]));
    ASSERT_NE(read.back(), nullptr) << i;
    EXPECT_EQ(read.back()->getFullID(), written[i]->getFullID());
    int v = 0, h = 0, wv = 0, wh = 0;
    read.back()->GetSize(v, h);
    written[i]->GetSize(wv, wh);
    EXPECT_EQ(v, wv) << i;
    EXPECT_EQ(h, wh) << i;
  }
  // Every body was read to its end, links included (their parameter numbers
  // belong to the parameter block of a whole job file).
  EXPECT_EQ(QorSys::filpos(&in), static_cast<long>(bytes.size()));
  in.Close();
  EXPECT_EQ(static_cast<crebox*>(read[0])->GetType(), 11);
  EXPECT_TRUE(static_cast<crebox*>(read[0])->IsFlap());
  const auto* r = static_cast<crernd*>(read[1]);
  for (int corner = 1; corner <= 4; ++corner) {
    EXPECT_EQ(r->GetCornerKind(corner), corner - 1);
    EXPECT_EQ(r->GetRadiusV(corner), corner);
    EXPECT_EQ(r->GetRadiusH(corner), 10 * corner);
  }
  EXPECT_EQ(static_cast<crepol*>(read[3])->GetRotation(), 25);
  EXPECT_EQ(static_cast<cresta*>(read[4])->GetInnerPercent(), 40);
  const auto* s = static_cast<crespi*>(read[5]);
  EXPECT_EQ(s->GetEndAngle(), 60);
  EXPECT_EQ(s->GetLogarithmic(), 1);
  EXPECT_FLOAT_EQ(s->GetGrowthFactor(), 1.5F);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(static_cast<crearrow*>(read[6])->GetValue(i), 100 + i);
}

// Bodies of older files stop early: the prototype's values stand in.
TEST_F(CreatorRecordsTest, ShortBodiesKeepThePrototypeValues) {
  // Wraps a body in a valid kind 11 record whose length is the size of the body given. The reader
  // thus learns from the length, not from an error, that the older body ends early.
  const auto record = [](uint32_t id, const Bytes& body) {
    Bytes b = Header(11);
    b.i32(1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(1).i32(0);
    b.i32(0).i32(static_cast<int32_t>(id)).i32(body.size()).append(body.data());
    return b;
  };
  Creator* box = Read(record(kCreatorBox, Bytes().i32(100).i32(200)));
  ASSERT_NE(box, nullptr);
  // The body holds just the two sizes, so the type stays at -1 and the link at 0.
  EXPECT_EQ(static_cast<crebox*>(box)->GetType(), -1);
  EXPECT_EQ(static_cast<crebox*>(box)->GetVerticalSizeLink(), 0u);
  Bytes arrowBody;
  // Eleven numbers are one fewer than the arrow has now, and the value they lack is number 8. It
  // keeps the prototype's 100, and the stored numbers 8 to 11 move up to values 9 to 12, so value
  // 9 reads 8 and value 12 reads 11.
  for (int i = 1; i <= 11; ++i) arrowBody.i32(i);
  Creator* arrow = Read(record(kCreatorArrow, arrowBody));
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(static_cast<crearrow*>(arrow)->GetValue(8), 100);
  EXPECT_EQ(static_cast<crearrow*>(arrow)->GetValue(9), 8);
  EXPECT_EQ(static_cast<crearrow*>(arrow)->GetValue(12), 11);
  // Negative radii of a rounded box read as none.
  Bytes roundBody;
  roundBody.i32(100).i32(100).u8(1).u8(1).u8(1).u8(1);
  for (int i = 0; i < 8; ++i) roundBody.i32(-50);
  Creator* round = Read(record(kCreatorRoundBox, roundBody));
  ASSERT_NE(round, nullptr);
  EXPECT_EQ(static_cast<crernd*>(round)->GetRadiusV(1), 0);
  EXPECT_EQ(static_cast<crernd*>(round)->GetRadiusH(4), 0);
}

TEST_F(CreatorRecordsTest, StrokeParentBlock) {
  QorDB::Path* parent = QorDB::rec2pat(0, 0, 10, 10);
  QorDB::Path* stroke = QorDB::rec2pat(0, 0, 10, 10);
  mObjects.push_back(parent);
  mObjects.push_back(stroke);
  TivaneCore::ObjectFileIDMap map;
  SpreadFileIOInitialize();
  // The stroke is written first (its body notes the parent), then its
  // parent, which learns the stroke's number and gets the next one.
  NoteStrokeParent(stroke, parent);
  // An object is added to the map before it is checked, because the block stores the file numbers
  // the map gives out: 1 for the stroke, 2 for its parent.
  map.AddObject(stroke);
  CheckAddStrokeParentInfo(stroke, map);
  map.AddObject(parent);
  CheckAddStrokeParentInfo(parent, map);
  const auto bytes = Write([](QorSys::fil* f) { WriteStrokeParentInfo(f); });
  // One pair of stroke number and parent number, followed by -2 as the end mark.
  EXPECT_EQ(bytes, Bytes().i32(1).i32(2).i32(-2).data());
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
  // The text is placed directly after the compound it came from, ahead of the text that was
  // already in the group.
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
