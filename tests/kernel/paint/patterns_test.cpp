// Patterns and opacity masks: numbers, de-duplication, the temporary table,
// expansion over an area, walks through self-referencing patterns and the
// pattern record of the job file.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/job/clipboard_map.h>
#include <kernel/job/job_file.h>
#include <kernel/paint/patterns.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/job/undo.h>

#include <genlib/message.h>
#include <sysio/sysio.h>
#include <syslib/localization.h>
#include <syslib/text.h>

#include <filesystem>
#include <set>

namespace {

using namespace PaintTest;
using TestSupport::Bytes;

// Supplies groups for patterns and reads back the boxes of an expansion. Patterns are entries of a
// table in the job, named by number; an entry points to a group and adds two repeat vectors and
// flags. The tests pass numbers around and look the entry up with patpoi, which returns null when
// a number names nothing.
class PatternTest : public PaintJobTest {
 protected:
  // A group of one box, owned by the test until a pattern takes it.
  QorDB::Sequence* Group(int top, int left, int bottom, int right, uint16_t paint = 0) {
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::objins(group, Box(top, left, bottom, right, paint));
    return group;
  }
  // Takes the direct children in sibling order and does not descend into nested lists.
  std::vector<QorSys::tn_rectangle<int>> Boxes(QorDB::List* list) {
    std::vector<QorSys::tn_rectangle<int>> boxes;
    for (QorDB::Object* o = list->getHeader(); o; o = o->getNext()) {
      boxes.push_back(o->getBoundingBox());
    }
    return boxes;
  }
};

TEST_F(PatternTest, NumbersAndDeduplication) {
  QorDB::Sequence* group = Group(0, 0, 50, 50);
  const uint16_t a = patnew(mJob, group, 50, 0, 0, 50, 0);
  // Numbers start at 0, so 0 is a valid pattern and cannot be used to mean none; 10000 has that
  // role.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(patnew(mJob, group, 50, 0, 0, 50, 0), a) << "the same group, vectors and flags";
  EXPECT_NE(patnew(mJob, group, 60, 0, 0, 50, 0), a);
  // The copy has the same content but another address, and the address is what the search for an
  // equal pattern compares.
  QorDB::Object* duplicate = QorDB::objdup(group);
  EXPECT_NE(patnew(mJob, duplicate, 50, 0, 0, 50, 0), a) << "groups compare by identity";
  EXPECT_EQ(patpoi(mJob, a)->objs, group);
  // 10000 to 10002 are reserved numbers, while 77 is merely past the three patterns made so far.
  for (uint16_t none : {uint16_t{10000}, uint16_t{10001}, uint16_t{10002}, uint16_t{77}}) {
    EXPECT_EQ(patpoi(mJob, none), nullptr) << none;
  }
  EXPECT_EQ(patpoi(nullptr, a), nullptr);
  // For the number that means no mask, the flags read as 1, there is no object, and a change of
  // flags returns the number as it came instead of making an entry.
  EXPECT_EQ(maskGetFlags(mJob, 10000), 1);
  EXPECT_EQ(maskGetObject(mJob, 10000), nullptr);
  EXPECT_EQ(maskAdjustFlags(mJob, 10000, 2), 10000);
}

TEST_F(PatternTest, MasksTakeTheirRepeatsFromTheBoundingBox) {
  QorDB::Sequence* group = Group(100, 200, 400, 400);
  const uint16_t mask = masknew(mJob, group, 2);
  const pattyp& r = *patpoi(mJob, mask);
  // Height of the box, 400 - 100 = 300; the horizontal repeat further down is its width, 400 - 200
  // = 200. The two other components are 0, so the repeats follow the axes.
  EXPECT_EQ(r.rep1v, 300);
  EXPECT_EQ(r.rep1h, 0);
  EXPECT_EQ(r.rep2v, 0);
  EXPECT_EQ(r.rep2h, 200);
  EXPECT_EQ(maskGetFlags(mJob, mask), 2);
  const uint16_t adjusted = maskAdjustFlags(mJob, mask, 6);
  // Flags belong to the identity of an entry, so other flags mean another number. The entry for
  // the old number stays, and both share the one group.
  EXPECT_NE(adjusted, mask);
  EXPECT_EQ(maskGetObject(mJob, adjusted), group);
  // An empty group has no box to take repeats from, and masknew answers with the number for none.
  // No entry takes the group over, so the test frees it.
  std::unique_ptr<QorDB::Sequence> empty(QorDB::gronew());
  EXPECT_EQ(masknew(mJob, empty.get(), 0), 10000);
}

TEST_F(PatternTest, NumbersFromTenThousandOnNameNoPattern) {
  QorDB::Sequence* group = Group(0, 0, 5, 5);
  uint16_t last = 0;
  // The changing first repeat keeps the entries distinct, since equal ones would share a number.
  // Steps 0 to 9999 get their own value as number; step 10000 gets 10003, and the last step,
  // 10004, gets 10007.
  for (int i = 0; i < 10005; ++i) last = patnew(mJob, group, i, 0, 0, 5, 0);
  EXPECT_EQ(last, 10007) << "numbers 10000 to 10002 are skipped";
  EXPECT_EQ(patpoi(mJob, 10001), nullptr);
  // Past the gap a number is 3 higher than the place in the table: 10003 is entry 10000, whose
  // first repeat is 10000.
  EXPECT_EQ(patpoi(mJob, 10003)->rep1v, 10000);
  // The search for an equal entry has to account for the gap as well and return 10007, not the
  // bare place 10004.
  EXPECT_EQ(patnew(mJob, group, 10004, 0, 0, 5, 0), 10007);
}

TEST_F(PatternTest, AMaskWithASpotColourIsAcceptedWithAMessage) {
  // The sink is a local object, so it must be taken out again before the test ends. That happens
  // ahead of the first ASSERT, which could leave the function early.
  QorGen::RecordingMessageSink messages;
  QorGen::SetMessageSink(&messages);
  const uint16_t process = masknew(mJob, Group(0, 0, 5, 5, Flat(Only({{mCyan, 50}}))), 0);
  // Process colours in a mask raise no message; the single record counted below therefore belongs
  // to the spot colour.
  EXPECT_TRUE(messages.Records().empty());
  const uint16_t spot = masknew(mJob, Group(0, 0, 5, 5, Flat(Only({{mSpot, 50}}))), 0);
  QorGen::SetMessageSink(nullptr);
  EXPECT_NE(patpoi(mJob, process), nullptr);
  EXPECT_NE(patpoi(mJob, spot), nullptr);
  ASSERT_EQ(messages.Records().size(), 1U);
  // The message just informs: the mask with the spot colour has been made and resolves like the
  // other.
  EXPECT_EQ(messages.Records()[0].severity, QorGen::kSeverityInformation);
}

TEST_F(PatternTest, TemporaryPatternsResolveOnlyWhileActive) {
  // While this switch is on, new patterns go to a temporary table with numbers from 20000 on, and
  // patpoi resolves those numbers.
  EnableTemporaryPatternObjects(true);
  const uint16_t first = patnew(mJob, Group(0, 0, 5, 5), 5, 0, 0, 5, 0);
  const uint16_t second = patnew(mJob, Group(0, 0, 5, 5), 5, 0, 0, 5, 0);
  EXPECT_EQ(first, 20000);
  EXPECT_EQ(second, 20001);
  EXPECT_NE(patpoi(mJob, second), nullptr);
  EnableTemporaryPatternObjects(false);
  // Switching off hides the entries without removing them: the numbers name nothing although the
  // table has not been cleared yet.
  EXPECT_EQ(patpoi(mJob, first), nullptr);
  EXPECT_EQ(patpoi(mJob, second), nullptr);
  // The table is reached without a job, so closing the job in TearDown cannot be relied on to
  // empty it; the next test would find these entries.
  TemporaryPatterns().Clear();
}

TEST_F(PatternTest, ExpansionCoversTheAreaIncludingTouchingCells) {
  // Cell and repeats are both 100, so the cells lie edge to edge and cell (i, j) has its corner at
  // (100i, 100j).
  const uint16_t pattern = patnew(mJob, Group(0, 0, 100, 100), 100, 0, 0, 100, 0);
  const int identity[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t paint = painewpat(mJob, 0, pattern, identity, 0, kOpaque, Normal, kNoSoftMask, 0);
  std::unique_ptr<QorDB::Path> object(Box(0, 0, 250, 250, paint));
  std::unique_ptr<QorDB::Sequence> cells(
      patexpand(mJob, object.get(), QorSys::tn_rectangle<int>{0, 0, 250, 250}));
  ASSERT_NE(cells, nullptr);
  std::set<std::pair<int, int>> corners;
  for (const auto& box : Boxes(cells.get())) corners.insert({box.top, box.left});
  std::set<std::pair<int, int>> expected;
  // Cell -1 spans -100 to 0 and touches the area at 0; cell 2 spans 200 to 300 and holds the edge
  // at 250. Cell 3 would start at 300, outside. That makes four cells in each direction.
  for (int i = -1; i <= 2; ++i) {
    for (int j = -1; j <= 2; ++j) expected.insert({i * 100, j * 100});
  }
  EXPECT_EQ(corners, expected) << "cells -1 and 2 only touch the area's edges";
  // The set above would swallow a cell placed twice; the count of 4 x 4 = 16 shows that each was
  // made once.
  EXPECT_EQ(cells->getCount(), 16);

  // A paint that is not a pattern expands to nothing.
  std::unique_ptr<QorDB::Path> flat(Box(0, 0, 10, 10, 0));
  // Null here means the object has no pattern paint. A pattern that yields no cells gives an empty
  // list instead, as the lattice test expects.
  EXPECT_EQ(patexpand(mJob, flat.get(), QorSys::tn_rectangle<int>{0, 0, 10, 10}), nullptr);
}

TEST_F(PatternTest, DegenerateAndTinyLatticesAreBounded) {
  // `cells` is the exact count expected; -1 asks just for more than none, where the number depends
  // on how the edges are covered.
  struct Case {
    const char* what;
    int rep1v, rep1h, rep2v, rep2h;
    QorSys::tn_rectangle<int> area;
    int cells;
  };
  // The repeats span a lattice when rep1v * rep2h - rep1h * rep2v is not 0. It is 0 for the zero
  // repeats and, with 10 * 0 - 0 * 20, for the parallel ones; the skewed case gives 100 * 100 - 50
  // * 0 = 10000. One cell per unit over 8 million by 8 million units would be 64 million million
  // cells, so that expansion is given up and stays empty.
  const Case cases[] = {
      {"zero repeats", 0, 0, 0, 0, {0, 0, 1000, 1000}, 0},
      {"parallel repeats", 10, 0, 20, 0, {0, 0, 1000, 1000}, 0},
      {"one cell per unit over a large area",
       1,
       0,
       0,
       1,
       {-4000000, -4000000, 4000000, 4000000},
       0},
      {"a skewed lattice", 100, 50, 0, 100, {0, 0, 100, 100}, -1},
  };
  for (const Case& c : cases) {
    const uint16_t pattern = patnew(mJob, Group(0, 0, 1, 1), c.rep1v, c.rep1h, c.rep2v, c.rep2h, 0);
    const int identity[6] = {0, 0, 10000, 0, 0, 10000};
    const uint16_t paint =
        painewpat(mJob, 0, pattern, identity, 0, kOpaque, Normal, kNoSoftMask, 0);
    std::unique_ptr<QorDB::Path> object(Box(0, 0, 10, 10, paint));
    std::unique_ptr<QorDB::Sequence> cells(patexpand(mJob, object.get(), c.area));
    ASSERT_NE(cells, nullptr) << c.what;
    if (c.cells >= 0) {
      EXPECT_EQ(cells->getCount(), c.cells) << c.what;
    } else {
      EXPECT_GT(cells->getCount(), 0) << c.what;
    }
  }
}

TEST_F(PatternTest, WalksThroughSelfReferencingPatternsEnd) {
  // A pattern whose object is painted with the pattern itself, and a mask
  // whose object's paint has the mask as its soft mask.
  QorDB::Sequence* group = Group(0, 0, 10, 10);
  const uint16_t pattern = patnew(mJob, group, 10, 0, 0, 10, 0);
  const int identity[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t self = painewpat(mJob, 0, pattern, identity, 0, kOpaque, Normal, kNoSoftMask, 0);
  // The paint needs the pattern number and the pattern needs the group, so the loop can be closed
  // just at the end, by repainting the object.
  group->getHeader()->setPaint(self);

  // Deriving a pattern for one separation has to derive the paints of its objects too. Here such a
  // paint leads back to the pattern being derived, so the walk needs a stop to return at all.
  const uint16_t derived = patsepone(mJob, pattern, mCyan, 255, 0);
  EXPECT_NE(patpoi(mJob, derived), nullptr);

  jobstr* other = jobnew(false);
  ASSERT_NE(other, nullptr);
  {
    // The context belongs to one transfer from mJob to `other`. The block ends it, so the mask
    // below is copied with a fresh one that knows nothing of this pattern.
    cliboatyp context(other, mJob);
    const uint16_t copied = pattopat(other, mJob, pattern, &context);
    ASSERT_NE(patpoi(other, copied), nullptr);
    const QorDB::Object* inner = patpoi(other, copied)->objs->asList()->getHeader();
    ASSERT_NE(inner, nullptr);
    // The copied object keeps its kind, a pattern paint; just the number in it becomes 10000, so
    // the copy contains no loop.
    EXPECT_EQ(paifla(other, inner->getPaint()), kPaintPattern);
    EXPECT_EQ(paipoi(other, inner->getPaint())->ref, 10000) << "the inner reference is cut";
  }

  QorDB::Sequence* maskGroup = Group(0, 0, 10, 10);
  const uint16_t mask = masknew(mJob, maskGroup, 0);
  const uint16_t masked = paintAdjustSoftMask(mJob, Flat(Only({{mCyan, 40}})), mask);
  maskGroup->getHeader()->setPaint(masked);
  cliboatyp context(other, mJob);
  uint16_t out = 0;
  // 0 reports success. The paint itself arrives in `out`, with a mask number valid in the other
  // job.
  EXPECT_EQ(paitopai(other, mJob, masked, &context, &out), 0);
  // The outer paint must still have its mask: ending the loop inside the mask may not cost the
  // paint that led there.
  EXPECT_NE(paintGetMaskref(other, out), 10000);
}

TEST_F(PatternTest, ValidPatternsHoldOnlyPlainFlatPaths) {
  // The check just looks at the group and makes no pattern of it, so the test stays the owner.
  std::unique_ptr<QorDB::Sequence> plain(Group(0, 0, 10, 10, Flat(Only({{mCyan, 20}}))));
  EXPECT_TRUE(checkValidPattern(mJob, plain.get()));
  std::unique_ptr<QorDB::Sequence> transparent(
      Group(0, 0, 10, 10, paintAdjustOpacity(mJob, Flat(Only({{mCyan, 20}})), 12800)));
  EXPECT_FALSE(checkValidPattern(mJob, transparent.get()));
  const int identity[6] = {0, 0, 10000, 0, 0, 10000};
  std::unique_ptr<QorDB::Sequence> nested(
      Group(0, 0, 10, 10, painewpat(mJob, 0, 0, identity, 0, kOpaque, Normal, kNoSoftMask, 0)));
  // No pattern exists in this job yet, so number 0 names nothing; the kind of the paint is enough
  // for the refusal.
  EXPECT_FALSE(checkValidPattern(mJob, nested.get()));
}

TEST_F(PatternTest, ExpandingATransparentPatternGroupsThePieces) {
  const uint16_t red = Flat(Only({{mMagenta, 100}}));
  const uint16_t pattern = patnew(mJob, Group(0, 0, 50, 50, red), 100, 0, 0, 100, 0);
  const int identity[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t paint = painewpat(mJob, 0, pattern, identity, 0, 12800, Normal, kNoSoftMask, 0);
  QorDB::Layer* layer = QorDB::laynew();
  // The layer goes into the tree of the job, which owns it from here on and frees it when the job
  // is closed.
  QorDB::objins(jobGetSpahan(mJob), layer);
  QorDB::objins(layer, Box(0, 0, 200, 200, paint));
  TivaneLib::ExpandPattern(mJob, layer);
  // The single child is the holder that has taken the place of the box; the pieces lie one level
  // deeper.
  ASSERT_EQ(layer->getCount(), 1);
  QorDB::Object* holder = layer->getHeader();
  ASSERT_TRUE(holder->isList());
  // The holder takes over the opacity of the pattern paint on a paint without colour, while the
  // pieces keep their own opaque paint. The transparency thus acts once on the whole and does not
  // add up where pieces overlap.
  EXPECT_EQ(paifla(mJob, holder->getPaint()), kPaintEmpty);
  EXPECT_EQ(paiopaget(mJob, holder->getPaint()), 12800);
  EXPECT_GT(holder->asList()->getCount(), 0);
  EXPECT_EQ(holder->asList()->getHeader()->getPaint(), red);
}

TEST_F(PatternTest, ExpandingTheSelectedPatternObjects) {
  const uint16_t pattern = patnew(mJob, Group(0, 0, 50, 50), 100, 0, 0, 100, 0);
  const int identity[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t paint = painewpat(mJob, 0, pattern, identity, 0, kOpaque, Normal, kNoSoftMask, 0);
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(jobGetSpahan(mJob), layer);
  QorDB::Path* object = Box(0, 0, 200, 200, paint);
  QorDB::objins(layer, object);
  // A second object with a flat paint that is not selected, so the layer holds more than the one
  // object to expand.
  QorDB::objins(layer, Box(0, 0, 10, 10, Flat(Only({{mCyan, 5}}))));
  EXPECT_EQ(TivaneLib::ExpandSelectedPattern(mJob), 0) << "nothing selected";
  QorDB::select(object);
  // The undo step is named from the table of action names.
  UndoRedoOperations::SetNumberOfUndoSteps(10);
  UndoReset(mJob);
  QorSys::Localization::AddString("TivaneActions", "EXPAND PATTERNS", "Expand patterns");
  // One selected pattern object was expanded; the calls with nothing selected and with a null job
  // give 0.
  EXPECT_EQ(TivaneLib::ExpandSelectedPattern(mJob), 1);
  EXPECT_EQ(GetUndoRedoOperations(mJob)->getTopUndoOperationName(),
            QorSys::UTF8ToUni16String("Expand patterns"));
  EXPECT_EQ(TivaneLib::ExpandSelectedPattern(nullptr), 0);
}

// ---- The record in the job file ----

class PatternRecordTest : public PatternTest {
 protected:
  void SetUp() override {
    PatternTest::SetUp();
    mFolder = TestJobFile::TempFolder();
  }
  // patreaexi comes first, while the job is still open, in case a test ended between patreaini and
  // patreaexi. After a complete Read it runs a second time, so it must bear that. The folder goes
  // last.
  void TearDown() override {
    patreaexi();
    PatternTest::TearDown();
    std::filesystem::remove_all(mFolder);
  }
  std::vector<uint8_t> Write(const std::vector<uint16_t>& patterns, int older, int target) {
    const auto path = mFolder / "written.bin";
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    // patwriini and patwriexi enclose one run of records. Within a run a group shared by several
    // patterns is written once, so these patterns must be written in the same run.
    patwriini(older, target);
    for (uint16_t p : patterns) patwri(mJob, &file, p, older, target);
    patwriexi();
    // A known number right behind the last record. A reader that takes too many or too few bytes
    // will not find it there.
    QorSys::FilWrite32(&file, 0x5E5E5E5E);
    // The file has to be closed before its bytes are read back through the path.
    EXPECT_EQ(file.Close(), 0);
    return TestJobFile::ReadBytes(path);
  }
  std::vector<uint16_t> Read(jobstr* job, const std::vector<uint8_t>& bytes, int count, int version,
                             int32_t* sentinel) {
    const auto path = mFolder / "read.bin";
    TestJobFile::WriteBytes(path, bytes);
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    // The version is set in two places before the first record: for the reader in general and for
    // the pattern tables. Both must agree with the version that wrote the bytes.
    SetReadVersion(version);
    patreaini(version);
    std::vector<uint16_t> numbers;
    ReadOptions options;
    // The numbers returned are those of the reading job; they need not equal the numbers in the
    // job that wrote the file.
    for (int i = 0; i < count; ++i) numbers.push_back(ReadPattern(job, &file, nullptr, options));
    *sentinel = QorSys::FilRead32(&file);
    patreaexi();
    file.Close();
    return numbers;
  }
  std::filesystem::path mFolder;
};

TEST_F(PatternRecordTest, RoundTripSharesGroupsAndKeepsFlags) {
  QorDB::Sequence* group = Group(0, 0, 40, 30, Flat(Only({{mCyan, 50}})));
  const uint16_t a = patnew(mJob, group, 40, 0, 0, 30, 0);
  const uint16_t mask = masknew(mJob, group, 6);
  // Version 20 is written in the current form and 19 in the older one, which asks for a different
  // `older` argument on writing.
  for (const int version : {20, 19}) {
    const bool older = version < 20;
    const std::vector<uint8_t> bytes = Write({a, mask}, older ? 1 : 0, version);
    jobstr* read = jobnew(false);
    ASSERT_NE(read, nullptr);
    int32_t sentinel = 0;
    const std::vector<uint16_t> numbers = Read(read, bytes, 2, version, &sentinel);
    EXPECT_EQ(sentinel, 0x5E5E5E5E) << version;
    const pattyp* ra = patpoi(read, numbers[0]);
    const pattyp* rm = patpoi(read, numbers[1]);
    ASSERT_TRUE(ra && rm) << version;
    // Both entries point to the same group after reading, so the sharing outlives the file and is
    // not replaced by two equal copies.
    EXPECT_EQ(ra->objs, rm->objs) << version << ": the group is written once";
    EXPECT_EQ(ra->rep1v, 40);
    EXPECT_EQ(ra->rep2h, 30);
    // The older form does not bring the flags back: 6 is read as 0 with version 19 and as 6 with
    // version 20.
    EXPECT_EQ(rm->flags, older ? 0U : 6U) << version;
    EXPECT_EQ(ra->objs->asList()->getCount(), 1);
    jobClose(read);
  }
}

TEST_F(PatternRecordTest, DanglingGroupReferenceNamesNoPattern) {
  Bytes record;
  // The 2 refers to a group that no record before this one has supplied. After it come the repeats
  // 10, 0, 0, 10 and the flags.
  record.u8(0).i32(2).i32(10).i32(0).i32(0).i32(10).i32(0);
  Bytes bytes;
  // The length of the record stands in front of it, here 1 + 6 * 4 = 25 bytes.
  bytes.i32(record.size()).append(record.data()).i32(0x5E5E5E5E);
  int32_t sentinel = 0;
  const std::vector<uint16_t> numbers = Read(mJob, bytes.data(), 1, 20, &sentinel);
  EXPECT_EQ(numbers[0], 10000);
  EXPECT_EQ(sentinel, 0x5E5E5E5E);
  // The record is read to its end, yet no entry is made for it, so the table does not keep a
  // pattern without a group.
  EXPECT_EQ(mJob->patterns->entries.size(), 0U);

  // A record longer than what is read: the reader moves to its end.
  Bytes longer;
  // Flags 3 come after the repeats, and the two 77 are surplus. The record is 1 + 9 * 4 = 37 bytes
  // long; the pattern ends after 29, and the length in front lets the reader skip the last 8.
  longer.u8(0).i32(0).i32(0).i32(10).i32(0).i32(0).i32(10).i32(3).i32(77).i32(77);
  Bytes more;
  more.i32(longer.size()).append(longer.data()).i32(0x5E5E5E5E);
  const std::vector<uint16_t> read = Read(mJob, more.data(), 1, 20, &sentinel);
  EXPECT_EQ(sentinel, 0x5E5E5E5E);
  ASSERT_NE(patpoi(mJob, read[0]), nullptr);
  EXPECT_EQ(patpoi(mJob, read[0])->flags, 3U);
}

}  // namespace

namespace {

using namespace PaintTest;

// Takes over the fixture unchanged, so these tests get a suite name of their own.
class PatternSeparationTest : public PatternTest {};

// A single-separation pattern keeps the paints of its groups (a
// transparency group's included) and reduces its leaves and compounds.
TEST_F(PatternSeparationTest, DerivedPatternKeepsItsGroupPaints) {
  // Each leaf colour has the spot and a process part, so a reduction to the spot has something to
  // take away.
  const uint16_t leafPaint = Flat(Only({{mCyan, 40}, {mSpot, 70}}));
  const uint16_t compoundPaint = Flat(Only({{mSpot, 100}, {mMagenta, 20}}));
  // Opacity, blend mode and the isolated flag live in this paint alone. A derivation that reduced
  // it like a colour would change how the group blends.
  const uint16_t groupPaint = painewEmpty(mJob, kPaintIsolated, kOpaque / 2, Multiply, kNoSoftMask);
  QorDB::Sequence* top = QorDB::gronew();
  QorDB::Sequence* transparency = QorDB::gronew();
  transparency->setPaint(groupPaint);
  QorDB::objins(transparency, Box(0, 0, 10, 10, leafPaint));
  QorDB::objins(top, transparency);
  QorDB::Sequence* compound = QorDB::comnew();
  compound->setPaint(compoundPaint);
  QorDB::objins(compound, Box(0, 0, 5, 5, compoundPaint));
  QorDB::objins(compound, Box(6, 6, 9, 9, compoundPaint));
  QorDB::objins(top, compound);
  // Read before the derivation, so the later comparison uses the paint the source group had at the
  // start.
  const uint16_t topPaint = top->getPaint();
  const uint16_t pattern = patnew(mJob, top, 10, 0, 0, 10, 0);
  ASSERT_NE(pattern, kNoPattern);

  // The further arguments, 0 and 1, must match those given to paiseponeval below, because the test
  // compares the two results.
  const uint16_t derived = patsepone(mJob, pattern, mSpot, 0, 1);
  ASSERT_NE(derived, pattern);
  const pattyp* record = patpoi(mJob, derived);
  ASSERT_NE(record, nullptr);
  const QorDB::List* derivedTop = record->objs->asList();
  ASSERT_NE(derivedTop, nullptr);
  EXPECT_EQ(record->objs->getPaint(), topPaint);
  const QorDB::Object* derivedGroup = derivedTop->getHeader();
  ASSERT_NE(derivedGroup, nullptr);
  EXPECT_EQ(derivedGroup->getPaint(), groupPaint) << "the transparency group keeps its paint";
  const QorDB::Object* leaf = derivedGroup->asList()->getHeader();
  ASSERT_NE(leaf, nullptr);
  // The expected paint comes from the function for single paints and is not spelled out; equal
  // numbers mean that the pattern walk reduced the leaf in the same way.
  EXPECT_EQ(leaf->getPaint(), paiseponeval(mJob, leafPaint, mSpot, 0, true));
  // The derived group keeps the order of its source, so the sibling of the transparency group is
  // the compound.
  const QorDB::Object* derivedCompound = derivedGroup->getNext();
  ASSERT_NE(derivedCompound, nullptr);
  const uint16_t reduced = paiseponeval(mJob, compoundPaint, mSpot, 0, true);
  // Makes sure that the reduction changes this paint at all; otherwise the next comparison would
  // also hold for a compound left as it was.
  EXPECT_NE(reduced, compoundPaint);
  EXPECT_EQ(derivedCompound->getPaint(), reduced) << "the compound's own paint is reduced";
  // The members carry the same paint as the compound and must come out equal to it, so the shape
  // has one colour throughout.
  for (const QorDB::Object* m = derivedCompound->asList()->getHeader(); m; m = m->getNext()) {
    EXPECT_EQ(m->getPaint(), reduced);
  }
}

}  // namespace
