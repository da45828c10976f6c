// Repetition creators: the order of filling, the flaps of nested
// parameters, and the three creator bodies in the job file.
#include <kernel/creator/repetition_creators.h>

#include "kernel/picture/picture_references_p.h"
#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/creator/nested_parameters.h>
#include <kernel/edit/text_creator.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <objectdb/objectdb.h>
#include <sysio/sysio.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// ---- Order of filling -------------------------------------------------------------

// Ten single-label entries whose picture numbers are their indexes, so that
// each label shows the index it was given.
FillPics TenPictures(int corner, bool snake, bool rotation, int lines) {
  // Each entry has number i and, as the order test shows, stands for one label, so a returned
  // picture number is the index that the corner, snake and rotation rules worked out.
  FillPics pictures;
  for (int i = 0; i < 10; ++i) pictures.addPicture(i, 0, false, false, {}, {}, 0, {});
  pictures.useCorner(corner);
  pictures.useSnake(snake ? 1 : 0);
  pictures.useRotation(rotation ? 1 : 0);
  // This ten is the T of the corner formulas in the cases below, so it has to match the number of
  // entries added above.
  pictures.maximumLabels(10);
  pictures.maximumLines(lines);
  return pictures;
}

// One layout and the picture numbers it should give. The expected list runs on over all lines, so
// its length must be the sum of lineLengths.
struct OrderCase {
  int corner;
  bool snake;
  bool rotation;
  int lines;
  // Handed to nextLine one by one; lines may differ in length, as 3 and 2 do in the rotated cases.
  std::vector<int> lineLengths;
  std::vector<int> expected;  // -1: nothing
};

// With rotation the index is column * 2 + line over two lines, so the second line of {3, 2} gives
// 1 and 3. Corner 2 turns the line round within its column: the first line then gives 1, 3, 5 and
// the second 0, 2.
TEST(FillPics, OrderOfFillingOverCornersSnakeAndRotation) {
  const OrderCase cases[] = {
      // Rows of five from the top left, left to right.
      {0, false, false, 2, {5, 5}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      // From the top right: each row right to left.
      {1, false, false, 2, {5, 5}, {4, 3, 2, 1, 0, 9, 8, 7, 6, 5}},
      // From the bottom right: the first label is T - 4 - 1 = 5.
      {2, false, false, 2, {5, 5}, {5, 6, 7, 8, 9, 0, 1, 2, 3, 4}},
      // From the bottom left.
      {3, false, false, 2, {5, 5}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      // Snake: the second row runs back.
      {0, true, false, 2, {5, 5}, {0, 1, 2, 3, 4, 9, 8, 7, 6, 5}},
      {1, true, false, 2, {5, 5}, {4, 3, 2, 1, 0, 5, 6, 7, 8, 9}},
      // Column by column over two lines: 0, 2, 4 down the first column.
      {0, false, true, 2, {3, 2}, {0, 2, 4, 1, 3}},
      // From the bottom right, mirrored within each column.
      {2, false, true, 2, {3, 2}, {1, 3, 5, 0, 2}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "corner " << c.corner << " snake " << c.snake << " rotation " << c.rotation);
    FillPics pictures = TenPictures(c.corner, c.snake, c.rotation, c.lines);
    std::vector<int> got;
    for (int length : c.lineLengths) {
      // The line has to be announced before its labels are asked for, because the right-hand
      // corners and the snake count back from its length: row two of the snake starts at 9 and not
      // at 5.
      pictures.nextLine(length);
      for (int i = 0; i < length; ++i) {
        const FillPic* entry = pictures.getNextPicture();
        got.push_back(entry ? entry->picture : -1);
      }
    }
    EXPECT_EQ(got, c.expected);
  }
}

// The last argument of addPicture is the number of labels for that entry. Two and three make five
// labels, so the sixth request finds nothing although the line and the maximum both allow ten.
TEST(FillPics, CountsAreWalkedInOrder) {
  FillPics pictures;
  pictures.addPicture(100, 0, false, false, {}, {}, 0, {}, 2);
  pictures.addPicture(200, 0, false, false, {}, {}, 0, {}, 3);
  pictures.maximumLabels(10);
  pictures.nextLine(10);
  std::vector<int> got;
  for (int i = 0; i < 6; ++i) {
    const FillPic* entry = pictures.getNextPicture();
    got.push_back(entry ? entry->picture : -1);
  }
  EXPECT_EQ(got, (std::vector<int>{100, 100, 200, 200, 200, -1}));
  EXPECT_EQ(pictures.getCountOfPictureAt(1), 3);
  // An index past the last entry counts as zero labels.
  EXPECT_EQ(pictures.getCountOfPictureAt(2), 0);
}

// A list built from one picture ignores corner, snake, rotation and counts; the settings below are
// there to show that they change nothing.
TEST(FillPics, OnePictureServesEveryLabel) {
  FillPics pictures(7, 1, true, false, {1, 2, 3, 4}, {5, 6, 7, 8}, 2);
  pictures.useCorner(3);
  pictures.useSnake(1);
  pictures.useRotation(1);
  pictures.maximumLabels(10);
  pictures.nextLine(3);
  // Twelve requests pass both the line of three and the maximum of ten, and the picture must still
  // come back each time.
  for (int i = 0; i < 12; ++i) {
    const FillPic* entry = pictures.getNextPicture();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->picture, 7);
  }
  EXPECT_EQ(pictures.getCountOfPictureAt(0), 0) << "a single entry without optimal layout";
  EXPECT_EQ(pictures.getVerticalAlignment(), 0);
  // The box given to the constructor applies to its own picture only; a picture not in the list
  // gets 4, the value a fill creator also starts with.
  EXPECT_EQ(pictures.getBoxForPicture(7), 2);
  EXPECT_EQ(pictures.getBoxForPicture(8), 4);
  EXPECT_EQ(pictures.getPictureClipRect(7), (IntRect{5, 6, 7, 8}));
}

// ---- Nested parameters ---------------------------------------------------------------

TEST(NestedParameters, FlapsFromTrimAndBleed) {
  // The width of 1000 and height of 600 lie around the origin, so the sides are at h -500 and 500
  // and v -300 and 300. Each flap reaches 5 to both sides of its edge, as in -505 to -495, and
  // stops 6 short of the corners: 300 - 6 = 294.
  NestedParameters nested;
  nested.setWidth(1000);
  nested.setHeight(600);
  nested.setBleed(8);
  nested.setTrim(0, 3, 0, 0);  // the left trim only
  ASSERT_EQ(nested.getFlapCount(), 4);
  // b = 8 / 2 = 4, raised to 5.
  const NestedParameters::Flap expected[4] = {
      {{-294, -505, 294, -495}, NestedParameters::kTrimFlap},
      {{-294, 495, 294, 505}, NestedParameters::kBleedFlap},
      {{-305, -494, -295, 494}, NestedParameters::kBleedFlap},
      {{295, -494, 305, 494}, NestedParameters::kBleedFlap},
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(nested.getFlap(i), expected[i]) << i;
  // Asking again must not append a second set of four flaps.
  EXPECT_EQ(nested.getFlapCount(), 4) << "derived once";

  // Trim on all four sides makes no flap as long as no bleed is set.
  NestedParameters noBleed;
  noBleed.setTrim(1, 1, 1, 1);
  EXPECT_EQ(noBleed.getFlapCount(), 0);
  // Kept to prove that the slot did not hold 12 beforehand; otherwise the last check would pass
  // without any write. Index 50 lies outside the parameters, so writing it is ignored and reading
  // it gives 0.
  const int32_t before = noBleed.getTextParameter(3);
  noBleed.setTextParameter(50, 99);
  noBleed.setTextParameter(3, 12);
  EXPECT_EQ(noBleed.getTextParameter(50), 0);
  EXPECT_NE(before, 12);
  EXPECT_EQ(noBleed.getTextParameters()[3], 12);
}

// ---- Creator bodies ---------------------------------------------------------------------

class RepetitionBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mFolder = TestJobFile::TempFolder();
    mJob = jobnew(false);
  }
  // Closes each open job, not just mJob, because some tests open a second one. The loop ends only
  // because jobClose takes the job out of the list that jobGetFirstJob reads.
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  // Runs one creator body through a real file and returns its bytes. The checks are EXPECT because
  // ASSERT needs a function returning void.
  std::vector<uint8_t> Write(Creator& creator) {
    const auto path = mFolder / "w.bin";
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    creiotyp context;
    creator.WriteToFile(&file, context);
    // The file is closed before its bytes are read back, so that everything written has reached
    // it.
    EXPECT_EQ(file.Close(), 0);
    return TestJobFile::ReadBytes(path);
  }
  // The counterpart of Write: puts the bytes into a file and lets the creator read them. Tests can
  // shorten or alter the bytes in between.
  void Read(Creator& creator, const std::vector<uint8_t>& bytes) {
    const auto path = mFolder / "w.bin";  // the same folder and name as written
    TestJobFile::WriteBytes(path, bytes);
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    // References in the body are read between the begin and end of this pass, so both calls have
    // to enclose ReadFromFile.
    BeginReferenceReadPass(&file, 20);
    creiotyp context;
    // The body is the whole file, so it ends at the byte count, also when a test has cut it short.
    context.end = static_cast<long>(bytes.size());
    creator.ReadFromFile(&file, context);
    EndReferenceReadPass();
    file.Close();
  }
  std::filesystem::path mFolder;
  jobstr* mJob = nullptr;
};

// A fill creator with a different number in each value, so that two fields swapped between writing
// and reading show up. The numbers run from 10 for A to 39 for T.
crefil FilledCrefil(jobstr* job, const std::filesystem::path& folder) {
  crefil fill(job);
  crefil::Values& v = fill.values;
  int32_t value = 10;
  for (int32_t* field : {&v.A, &v.B, &v.vSize, &v.hSize, &v.E, &v.F, &v.G, &v.L, &v.M, &v.H, &v.I,
                         &v.J, &v.K, &v.S, &v.box, &v.C, &v.D, &v.Y, &v.Z2}) {
    *field = value++;
  }
  // N, O, U, V, W, X and Z1 take one byte each in the body, so their numbers, 29 to 35, must stay
  // within a byte.
  for (int32_t* field : {&v.N, &v.O, &v.U, &v.V, &v.W, &v.X, &v.Z1, &v.P, &v.Q, &v.R, &v.T}) {
    *field = value++;
  }
  QorSys::filref file;
  file.SetPath((folder / "art" / "label.pdf").string());
  fill.SetFile(file);
  // The list is handed over to the creator by SetPictures and not deleted here.
  auto* pictures = new FillPics;
  pictures->useSnake(1);
  pictures->useCorner(2);
  pictures->setHorizontalAlignment(1);
  pictures->setBasePictureSize(300, 400);
  // Both entries have the number 0xFFFF. A lookup by number meets the first one, which is why the
  // round trip expects box 3.
  pictures->addPicture(0xFFFF, 90, true, false, {1, 2, 3, 4}, {5, 6, 7, 8}, 3, {}, 4);
  pictures->addPicture(0xFFFF, 0, false, true, {9, 10, 11, 12}, {13, 14, 15, 16}, 1, {}, 2);
  fill.SetPictures(pictures);
  return fill;
}

// A creator copied into another job belongs to that job: the source job may
// close while the copy lives on.
TEST_F(RepetitionBodiesTest, CopiesIntoAnotherJobBelongToIt) {
  jobstr* destination = jobnew(false);
  ASSERT_NE(destination, nullptr);
  crefil fill(mJob);
  TabularCreator table(mJob);
  NestedCreator nested(mJob);
  TextCreator text(mJob);
  TextOutlineCreator outline(mJob);
  // The destination job comes first, the source job second.
  cliboatyp context(destination, mJob);
  for (Creator* creator : std::initializer_list<Creator*>{&fill, &table, &nested, &text, &outline}) {
    SCOPED_TRACE(creator->getID());
    std::unique_ptr<Creator> copy(creator->Copy(&context));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetJob(), destination);
    EXPECT_EQ(creator->GetJob(), mJob);
    std::unique_ptr<Creator> clone(creator->Copy(nullptr));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetJob(), mJob) << "without a clipboard the copy stays in the job";
  }
}

// Writing what was read must give the same bytes again, which covers each value in the body
// without naming it; the checks after the loop look at a few values directly.
TEST_F(RepetitionBodiesTest, BodiesRoundTripByteForByte) {
  crefil fill = FilledCrefil(mJob, mFolder);
  repdeftyp definitions[2];
  definitions[0].values[3] = 7;
  definitions[0].file.SetPath((mFolder / "a.job").string());
  definitions[0].rects[4] = {1, 2, 3, 4};
  definitions[1].box = 1;
  definitions[1].extra[2] = -9;
  TabularCreator table(mJob, definitions, 2);
  NestedCreator nested(mJob, 2, 45);

  crefil fillBack(mJob);
  TabularCreator tableBack(mJob);
  NestedCreator nestedBack(mJob);
  const std::pair<Creator*, Creator*> pairs[] = {
      {&fill, &fillBack}, {&table, &tableBack}, {&nested, &nestedBack}};
  for (auto [written, back] : pairs) {
    const std::vector<uint8_t> bytes = Write(*written);
    // Reading overwrites the file Write has just made, which is harmless because the bytes are
    // already in memory.
    Read(*back, bytes);
    EXPECT_EQ(Write(*back), bytes);
  }
  EXPECT_EQ(fillBack.GetFile(), fill.GetFile());
  ASSERT_NE(fillBack.GetPictures(), nullptr);
  EXPECT_EQ(fillBack.GetPictures()->getPictureCount(), 2);
  EXPECT_EQ(fillBack.GetBoxForPicture(0xFFFF), 3);
  EXPECT_EQ(tableBack.definitions.size(), 2u);
  // Only the path was set, so the name must come from its last part.
  EXPECT_EQ(tableBack.definitions[0].name, "a.job");
  EXPECT_EQ(tableBack.definitions[0].rects[4], (IntRect{1, 2, 3, 4}));
  EXPECT_EQ(nestedBack.GetAngle(), 45);
  EXPECT_EQ(nestedBack.GetCenterOnBox(), 2);
}

TEST_F(RepetitionBodiesTest, OlderBodyEndingAfterZ1ReadsTheDefaults) {
  crefil fill = FilledCrefil(mJob, mFolder);
  // Without a file the reference shrinks to its two-byte tag, which makes the cutting point below
  // a fixed one: 52 + 6 + 2 + 1 = 61 bytes.
  fill.SetFile({});
  std::vector<uint8_t> bytes = Write(fill);
  // Thirteen values, six bytes, the empty reference tag, Z1.
  bytes.resize(13 * 4 + 6 + 2 + 1);
  crefil back(mJob);
  Read(back, bytes);
  // K is the last of the thirteen values and Z1 the last byte kept, so these two show that the
  // part before the cut was read at the right offsets.
  EXPECT_EQ(back.values.K, fill.values.K);
  EXPECT_EQ(back.values.Z1, fill.values.Z1);
  // The source held 36, 37, 38 and 39 in P, Q, R and T, so the values expected here can only be
  // the defaults.
  EXPECT_EQ(back.values.P, 0);
  EXPECT_EQ(back.values.Q, 0);
  EXPECT_EQ(back.values.R, 0);
  EXPECT_EQ(back.values.S, 0);
  EXPECT_EQ(back.values.T, 1);
  EXPECT_EQ(back.values.box, 4);
  EXPECT_EQ(back.values.C, 0);
  EXPECT_EQ(back.values.D, 0);
  EXPECT_EQ(back.values.Y, 0);
  EXPECT_EQ(back.values.Z2, 0);
  EXPECT_EQ(back.GetPictures(), nullptr);
}

// The blank stands between the two pictures, so the entry at index 2 must move up to index 1 and
// keep its own count and box.
TEST_F(RepetitionBodiesTest, BlanksAreLeftOutWhenWriting) {
  crefil fill(mJob);
  auto* pictures = new FillPics;
  pictures->addPicture(0xFFFF, 0, false, false, {}, {}, 2, {}, 3);
  pictures->addBlank(5);
  pictures->addPicture(0xFFFF, 0, false, false, {}, {}, 1, {}, 4);
  fill.SetPictures(pictures);
  crefil back(mJob);
  Read(back, Write(fill));
  ASSERT_NE(back.GetPictures(), nullptr);
  // ASSERT, because the entry at index 1 is dereferenced below.
  ASSERT_EQ(back.GetPictures()->getPictureCount(), 2);
  EXPECT_EQ(back.GetPictures()->getCountOfPictureAt(0), 3);
  EXPECT_EQ(back.GetPictures()->getCountOfPictureAt(1), 4);
  EXPECT_EQ(back.GetPictures()->getRefOfPictureAt(1)->box, 1);
}

// Counts read from a body never size anything beyond the body.
TEST_F(RepetitionBodiesTest, CountsAreBoundedByTheBody) {
  crefil fill = FilledCrefil(mJob, mFolder);
  std::vector<uint8_t> bytes = Write(fill);
  crefil probe(mJob);
  // An empty list gives a body in which the count has a known place: the last twelve bytes are the
  // count, Z2 and the info block, four bytes each.
  probe.SetPictures(new FillPics);
  const std::vector<uint8_t> empty = Write(probe);
  const size_t countAt = empty.size() - 4 - 4 - 4;  // count, Z2, empty info block
  std::vector<uint8_t> huge = empty;
  // In either byte order this count is at least 65407, far more than the eight bytes after it
  // could hold. The list is then dropped as a whole and not cut to fit.
  huge[countAt] = 0x7F;
  huge[countAt + 1] = 0xFF;
  crefil back(mJob);
  Read(back, huge);
  EXPECT_EQ(back.GetPictures(), nullptr);

  TabularCreator table(mJob);
  // A count of at least 64 with no definition behind it.
  std::vector<uint8_t> tableBytes = {0x40, 0, 0, 0};
  Read(table, tableBytes);
  EXPECT_TRUE(table.definitions.empty());
}

// Goes through the sources of the box in turn: no object or no creator gives 4, a creator without
// pictures gives its own box, and a creator with pictures gives the box of the matching entry.
TEST_F(RepetitionBodiesTest, BoxFromTheFillCreatorOfAnObject) {
  EXPECT_EQ(getBoxFromCreator(nullptr, 3), 4);
  QorDB::Path* path = QorDB::rec2pat(0, 0, 10, 10);
  EXPECT_EQ(getBoxFromCreator(path, 3), 4);
  auto* fill = new crefil(mJob);
  fill->values.box = 2;
  QorDB::setObjectCreator(path, fill);
  EXPECT_EQ(getBoxFromCreator(path, 3), 2);
  auto* pictures = new FillPics;
  pictures->addPicture(3, 0, false, false, {}, {}, 1, {});
  fill->SetPictures(pictures);
  EXPECT_EQ(getBoxFromCreator(path, 3), 1);
  // Once there is a picture list, a picture missing from it gets 4 and not the creator's own 2.
  EXPECT_EQ(getBoxFromCreator(path, 4), 4);
  // The creator now belongs to the path and is not deleted separately.
  QorDB::objrem(path);
}

TEST(RepetitionPrototypes, RegisteredAtStartUp) {
  TivaneLibInitialize();
  // The factory hands out a new object that the caller has to delete, hence the unique_ptr.
  for (uint32_t id : {kCreatorFill, kCreatorTabular, kCreatorNested}) {
    std::unique_ptr<QorDB::ObjectCreator> made(QorDB::getCreatorFromFactory(id));
    ASSERT_NE(made, nullptr) << std::hex << id;
    EXPECT_EQ(made->getFullID(), id);
  }
  std::unique_ptr<QorDB::ObjectCreator> made(QorDB::getCreatorFromFactory(kCreatorFill));
  // This is only a view of the object; made still owns it. Box 4 and T 1 are also what a shortened
  // body reads.
  auto* fill = dynamic_cast<crefil*>(made.get());
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->values.box, 4);
  EXPECT_EQ(fill->values.T, 1);
}

}  // namespace
