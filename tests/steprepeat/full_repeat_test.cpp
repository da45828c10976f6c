// The full repeat, the fill and the quarter-turn placement on jobs, with a
// raster picture written by libtiff as the repeated file.
#include <steprepeat/full_repeat.h>

#include <steprepeat/quarter_turns.h>
#include <steprepeat/repetition_fill.h>

#include <kernel/creator/clipping_path.h>
#include <kernel/creator/creator.h>
#include <kernel/creator/repetition_creators.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/startup.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>

#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/filref.h>

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/grey_tiff.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Gives each test a fresh job, a grey TIFF of 100 by 40 pixels in a folder of its own, and a sink
// that records messages, so that tests can compare the exact texts. The helpers read the current
// layer of mJob only; a test that works on another job has to walk that job itself.
class FullRepeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mPreviousSink = QorGen::SetMessageSink(&mMessages);
    // The process number and the test name keep test processes that run at the same time out of
    // each other's folders.
    mFolder = std::filesystem::temp_directory_path() /
              ("steprepeat-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mFolder);
    const std::string tiff = (mFolder / "label.tif").string();
    ASSERT_TRUE(TestSupport::WriteGreyTiff(tiff, 100, 40));
    mFile.SetPath(tiff);
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
  }
  // Closes whatever jobs are still open, not just mJob, since a test may stop at a failed
  // assertion before closing its own. The loop asks for the first job again each time because the
  // one before has been closed.
  void TearDown() override {
    // A test may have pointed this global at a list on its own stack, which is gone by now.
    reppics = nullptr;
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    // mMessages dies with the fixture, so the global sink must not go on pointing to it.
    QorGen::SetMessageSink(mPreviousSink);
    std::filesystem::remove_all(mFolder);
  }
  // The parameters of a 3 x 2 repeat stepped by the picture's size.
  FullSRParameters Grid() {
    // The steps equal the picture's size, so the copies touch without gaps: the whole is three
    // picture heights by two picture widths.
    FullSRParameters p;
    p.rows = 3;
    p.columns = 2;
    p.stepV = Size(40);
    p.stepH = Size(100);
    return p;
  }
  // Job units of `pixels` pixels at 72 ppi.
  static int Size(int pixels) {
    // Rounds to the nearest whole unit. At 720 units per inch, for example, 40 pixels would give
    // 400.
    return static_cast<int>(std::llround(pixels * QorDB::getppi() / 72.0));
  }
  // The groups on the current layer.
  std::vector<QorDB::Object*> Groups() const {
    // Stays empty when there is no current layer. Objects that are not lists are skipped, which is
    // why callers may cast the results to List.
    std::vector<QorDB::Object*> groups;
    QorDB::Layer* layer = laycur(mJob);
    for (QorDB::Object* o = layer ? layer->getHeader() : nullptr; o; o = o->getNext())
      if (o->isList()) groups.push_back(o);
    return groups;
  }
  std::vector<std::string> Texts() const { return mMessages.Texts(); }

  jobstr* mJob = nullptr;
  QorSys::filref mFile;
  std::filesystem::path mFolder;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPreviousSink = nullptr;
};

TEST_F(FullRepeatTest, RepeatPlacesOnePathWithAPlacedPaintPerCopyUnderTheFillCreator) {
  FullSRParameters p = Grid();
  ASSERT_EQ(repfuldo(mJob, mFile, nullptr, 0, 0, 1, 0, 0, 1, 0, p, false), 0) << ::testing::PrintToString(Texts());
  // Without fillArea the counts are the input, and repfuldo writes the resulting area back into
  // the parameters.
  EXPECT_EQ(p.areaV, 3 * Size(40));
  EXPECT_EQ(p.areaH, 2 * Size(100));
  const auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u) << ::testing::PrintToString(Texts()) << laycur(mJob);
  auto* group = static_cast<QorDB::List*>(groups[0]);
  ASSERT_EQ(group->getCount(), 6);
  std::vector<std::pair<int, int>> corners;
  for (QorDB::Object* o = group->getHeader(); o; o = o->getNext()) {
    ASSERT_TRUE(o->isPath());
    EXPECT_EQ(paifla(mJob, o->getPaint()), kPaintPlaced);
    EXPECT_TRUE(picistif(paipicget(mJob, o->getPaint())));
    const auto box = QorDB::objrec(o);
    corners.emplace_back(box.top, box.left);
    EXPECT_EQ(box.bottom - box.top, Size(40));
    EXPECT_EQ(box.right - box.left, Size(100));
  }
  // Sorted by top and then left, the corners can be checked without relying on the order of the
  // copies in the group. The last is the third row's second column, two steps down and one across.
  std::sort(corners.begin(), corners.end());
  EXPECT_EQ(corners.front(), std::make_pair(0, 0));
  EXPECT_EQ(corners.back(), std::make_pair(2 * Size(40), Size(100)));
  auto* creator = dynamic_cast<crefil*>(group->getObjectCreator());
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(creator->values.A, 3);
  EXPECT_EQ(creator->values.B, 2);
  EXPECT_EQ(creator->GetPictures(), nullptr) << "a plain repeat keeps no picture list";
  // The columns come first here, while the creator's values above hold the rows in A and the
  // columns in B.
  int columns = 0, rows = 0;
  GetFillCounts(columns, rows);
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(rows, 3);
}

// With `useClippingPath` a placed job file is clipped by its own clipping
// path, placed and turned with the picture; without it, by the rectangle of
// its cell.
TEST_F(FullRepeatTest, AJobFileIsClippedByItsOwnClippingPathWhenAsked) {
  jobstr* placed = jobnew(false);
  ASSERT_NE(placed, nullptr);
  QorDB::Layer* art = laynew(placed, "Art", 0, nullptr);
  // The offsets keep the page rectangle away from the corner of the border, so a placement that
  // forgot to subtract the box's origin would show up in the corners checked below.
  const int top = bortop(placed) + 1000, left = borlef(placed) + 2000;
  const int height = Size(40), width = Size(100);
  const QorSys::tn_rectangle<int> trim{top, left, top + height, left + width};
  setbox(placed, 4, trim, false, false, false);
  QorDB::objins(art, QorDB::rec2pat(trim.top, trim.left, trim.bottom, trim.right));
  // The clipping path leaves 10 units above and below and 30 and 50 units
  // left and right.
  QorDB::Path* clip = QorDB::rec2pat(top + 10, left + 30, top + height - 10, left + width - 50);
  QorDB::objins(art, clip);
  // This creator is what makes the path count as the job's clipping path; as a plain path it would
  // be ordinary artwork.
  QorDB::updateObjectCreator(clip, new TivaneLib::ClippingPathCreator(placed));
  const auto path = mFolder / "placed.job";
  // The repeat reads its picture from a file, so the job is written out first and can then be
  // closed.
  ASSERT_EQ(TestJobFile::WriteJob(placed, path, SaveTivaneFileOptions{}), 0);
  jobClose(placed);
  QorSys::filref file;
  file.SetPath(path.string());

  struct Case {
    int useClippingPath;
    int rotation;
    int sizeV, sizeH;  // of each copy's path
    int insetTop, insetLeft;  // of the path in its cell
  };
  // The clipping path takes 10 + 10 = 20 units off the height and 30 + 50 = 80 off the width. A
  // half turn brings the right inset of 50 to the left, while the top stays at 10 because both
  // vertical insets are equal. A quarter turn exchanges height and width; the -1 there skips the
  // corner check.
  const Case cases[] = {
      {0, 0, height, width, 0, 0},
      {1, 0, height - 20, width - 80, 10, 30},
      {1, 2, height - 20, width - 80, 10, 50},
      {1, 1, width - 80, height - 20, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "clipping path " << c.useClippingPath << ", rotation "
                                      << c.rotation);
    jobstr* job = jobnew(false);
    ASSERT_NE(job, nullptr);
    laynew(job, "Repeat", 0, nullptr);
    FullSRParameters p = Grid();
    p.useClippingPath = c.useClippingPath;
    p.rotation = c.rotation;
    // An odd number of quarter turns lays the picture on its side, so the steps are exchanged to
    // keep the cells as large as the turned picture.
    if (c.rotation % 2 == 1) std::swap(p.stepV, p.stepH);
    ASSERT_EQ(repfuldo(job, file, nullptr, 0, 0, 1, 0, 0, 1, 0, p, false), 0)
        << ::testing::PrintToString(Texts());
    QorDB::Layer* layer = laycur(job);
    // Groups() looks at mJob, so the group has to be found by hand in this case's own job.
    QorDB::Object* group = layer ? layer->getHeader() : nullptr;
    while (group && !group->isList()) group = group->getNext();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(static_cast<QorDB::List*>(group)->getCount(), 6);
    std::vector<std::pair<int, int>> corners;
    for (QorDB::Object* o = static_cast<QorDB::List*>(group)->getHeader(); o; o = o->getNext()) {
      EXPECT_EQ(paifla(job, o->getPaint()), kPaintPlaced);
      const auto box = QorDB::objrec(o);
      // One unit of tolerance allows for rounding when the path is placed and turned.
      EXPECT_NEAR(box.bottom - box.top, c.sizeV, 1);
      EXPECT_NEAR(box.right - box.left, c.sizeH, 1);
      corners.emplace_back(box.top, box.left);
    }
    std::sort(corners.begin(), corners.end());
    if (c.insetTop >= 0) {
      EXPECT_NEAR(corners.front().first, c.insetTop, 1);
      EXPECT_NEAR(corners.front().second, c.insetLeft, 1);
    }
    jobClose(job);
  }
}

// With cut marks every copy has a group of mark lines beside its path.
TEST_F(FullRepeatTest, CutMarksGoWithEveryCopy) {
  FullSRParameters p = Grid();
  p.cutMarks = 1;
  ASSERT_EQ(repfuldo(mJob, mFile, nullptr, 0, 0, 1, 0, 0, 1, 0, p, false), 0)
      << ::testing::PrintToString(Texts());
  const auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  int paths = 0, marks = 0;
  // The marks are siblings of the paths in the same group, so the group now has twelve children,
  // not six.
  for (QorDB::Object* o = static_cast<QorDB::List*>(groups[0])->getHeader(); o; o = o->getNext()) {
    if (o->isPath()) {
      ++paths;
    } else if (o->isList()) {
      ++marks;
      EXPECT_GT(static_cast<QorDB::List*>(o)->getCount(), 0) << "a group of mark lines";
    }
  }
  EXPECT_EQ(paths, 6);
  EXPECT_EQ(marks, 6);
}

// With fillArea the roles are reversed: the area is the input, and the 3 rows and 2 columns from
// Grid() are overwritten by what fits.
TEST_F(FullRepeatTest, FillingAnAreaReportsTheCountsThatFit) {
  FullSRParameters p = Grid();
  p.fillArea = 1;
  // The 5 extra units are too few for another copy, so the counts must be rounded down, to 4 rows
  // and 3 columns.
  p.areaV = 4 * Size(40) + 5;
  p.areaH = 3 * Size(100) + 5;
  ASSERT_EQ(repfuldo(mJob, mFile, nullptr, 0, 0, 1, 0, 0, 1, 0, p, false), 0);
  EXPECT_EQ(p.areaV, 4 * Size(40) + 5) << "the given area stands";
  EXPECT_EQ(p.rows, 4);
  EXPECT_EQ(p.columns, 3);
  int columns = 0, rows = 0;
  GetFillCounts(columns, rows);
  EXPECT_EQ(columns, 3);
  EXPECT_EQ(rows, 4);
}

TEST_F(FullRepeatTest, DistortionStretchesTheGroupAboutTheRectanglesStart) {
  FullSRParameters p = Grid();
  p.distortionV = 10;
  ASSERT_EQ(repfuldo(mJob, mFile, nullptr, 0, 0, 1, 0, 0, 1, 0, p, false), 0);
  const auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  const auto box = QorDB::objrec(groups[0]);
  EXPECT_EQ(box.top, 0);
  // Ten percent is added to the height of three rows. The top stays at 0 and the width is
  // unchanged, so only the vertical direction is stretched, away from the start.
  EXPECT_NEAR(box.bottom, 3 * Size(40) * 1.1, 2);
  EXPECT_EQ(box.right - box.left, 2 * Size(100));
  // The pictures stretch with their clip paths.
  QorDB::Object* first = static_cast<QorDB::List*>(groups[0])->getHeader();
  double a = 0, b = 0;
  int v = 0, h = 0;
  paigetangpos(mJob, first, a, b, v, h);
  const paityp* paint = paipoi(mJob, first->getPaint());
  ASSERT_NE(paint, nullptr);
  // An undistorted paint has 10000 between these two entries, as the quarter-turn test shows, so
  // 110 % makes 11000.
  EXPECT_NEAR(paint->mat[2] - paint->mat[0], 11000, 2) << "the v axis point at 110 %";
}

TEST_F(FullRepeatTest, AnUnplaceableFileIsInvalidAndItsNewJobAbandoned) {
  QorSys::filref text;
  const std::string path = (mFolder / "notes.txt").string();
  FILE* out = fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  fputs("not a picture", out);
  fclose(out);
  text.SetPath(path);
  ASSERT_EQ(artque, 0);
  // Jobs are counted before and after because repfuldo gets no job here and has to make one
  // itself, which the test has no pointer to.
  const int before = [] {
    int count = 0;
    for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j)) ++count;
    return count;
  }();
  FullSRParameters p = Grid();
  EXPECT_EQ(repfuldo(nullptr, text, nullptr, 0, 0, 1, 0, 0, 1, 1, p, false), 1);
  // The whole list is compared, so both the messages and their order count: first the reason from
  // the picture, then the refusal of the repeat.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"THIS PICTURE TYPE IS NOT SUPPORTED",
                                                "SR/INVALID REPETITION VALUES"}));
  int after = 0;
  for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j)) ++after;
  EXPECT_EQ(after, before) << "the new job is abandoned";
}

TEST_F(FullRepeatTest, ValuesBeyondAnIntAreRefusedBeforeANewBorderIsSet) {
  FullSRParameters p = Grid();
  // 100000 rows of 100000 units make 10000000000, far above the int limit of 2147483647, although
  // each value fits by itself.
  p.rows = 100000;
  p.stepV = 100000;
  QorSys::tn_rectangle<int> border;
  borrec(mJob, border);
  EXPECT_EQ(repfuldo(mJob, mFile, nullptr, 0, 0, 1, 0, 0, 1, 0, p, false), 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"SR/INVALID REPETITION VALUES"});
  EXPECT_TRUE(Groups().empty());
  p = Grid();
  // A matrix entry that is not a number is refused with the same return value as the overflow.
  p.m11 = std::nan("");
  EXPECT_EQ(repfuldo(mJob, mFile, nullptr, 0, 0, 1, 0, 0, 1, 0, p, false), 1);
}

TEST_F(FullRepeatTest, ARepeatOutsideTheWorkspaceLeavesNoGroup) {
  FullSRParameters p = Grid();
  p.fillArea = 1;
  // This area still fits in an int, and twenty steps of 100000000 fill it, so the overflow check
  // does not stop the repeat. It is the workspace limit that does.
  p.areaV = 2000000000;
  p.areaH = Size(100);
  p.rows = 1;
  p.stepV = 100000000;
  // The return value is 0 although nothing was placed; only the message and the missing group tell
  // the caller.
  EXPECT_EQ(repfuldo(mJob, mFile, nullptr, 0, 0, 1, 0, 0, 1, 0, p, false), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"SR/REPETITION FALLS OUTSIDE WORKSPACE"});
  EXPECT_TRUE(Groups().empty());
}

// Too large a bleed is a warning, not a refusal: the call returns 0 and the group is there.
TEST_F(FullRepeatTest, BleedBeyondTheFilesBleedBoxIsOnlyReported) {
  FullSRParameters p = Grid();
  p.bleed = 10;
  EXPECT_EQ(repfuldo(mJob, mFile, nullptr, 0, 0, 1, 0, 0, 1, 0, p, true), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"REQUESTED BLEED EXCEEDS THE AVAILABLE BLEED"});
  EXPECT_EQ(Groups().size(), 1u);
}

// The host's picture list goes to the creator as a copy; undoing and
// repeating again never reaches a freed list.
TEST_F(FullRepeatTest, HostPictureListsOutliveEveryCreatorThatCopiedThem) {
  FullSRParameters p = Grid();
  ASSERT_EQ(repfuldo(mJob, mFile, nullptr, 0, 0, 1, 0, 0, 1, 0, p, false), 0);
  // The first repeat is made to get a picture number, which is read back from the paint of its
  // first copy.
  const int picture = paipicget(mJob, static_cast<QorDB::List*>(Groups()[0])->getHeader()->getPaint());
  FillPics host(picture, 1, false, false, {}, {}, 4);
  // The global is only borrowed: host lives on this test's stack and remains the test's own
  // throughout.
  reppics = &host;
  // The second round repeats after an undo, which would go wrong if the first round's creator had
  // taken over the host's list instead of a copy.
  for (int round = 0; round < 2; ++round) {
    FullSRParameters again = Grid();
    ASSERT_EQ(makeFullRepeat(mJob, mFile, false, again, false), 0);
    EXPECT_EQ(reppics, &host) << "the host's pointer is back";
    const auto groups = Groups();
    ASSERT_FALSE(groups.empty());
    // The group of the first repeat is still on the layer, so the last one is taken to get the new
    // creator.
    auto* creator = dynamic_cast<crefil*>(groups.back()->getObjectCreator());
    ASSERT_NE(creator, nullptr);
    EXPECT_NE(creator->GetPictures(), nullptr);
    EXPECT_NE(creator->GetPictures(), &host);
    UndoOperation(mJob);
  }
  // A fill that gives up before its creator takes the copy frees it.
  FullSRParameters bad = Grid();
  // With a step of 0, no number of columns fills the width of 100. The fill makes nothing, still
  // returns 0, and must leave the global pointing to the host's list.
  bad.stepH = 0;
  bad.fillArea = 1;
  bad.areaV = 100;
  bad.areaH = 100;
  EXPECT_EQ(repfuldo(mJob, mFile, nullptr, 0, 0, 1, 0, 0, 1, 0, bad, false), 0);
  EXPECT_EQ(reppics, &host);
}

TEST_F(FullRepeatTest, QuarterTurnsOfARasterPicture) {
  FullSRParameters p = Grid();
  ASSERT_EQ(repfuldo(mJob, mFile, nullptr, 0, 0, 1, 0, 0, 1, 0, p, false), 0);
  QorDB::Object* copy = static_cast<QorDB::List*>(Groups()[0])->getHeader();
  const int picture = paipicget(mJob, copy->getPaint());
  int v = 0, h = 0;
  // One quarter turn exchanges the sides, so 40 by 100 pixels is reported as 100 by 40. The
  // shorter call below gives the sides unexchanged.
  picsizrot(mJob, picture, 4, 1, v, h);
  EXPECT_EQ(v, Size(100));
  EXPECT_EQ(h, Size(40));
  picsizrot(mJob, picture, 2, v, h);
  EXPECT_EQ(v, Size(40));
  EXPECT_EQ(h, Size(100));

  struct Axis {
    int rotation, a1v, a1h, a2v, a2h;
  };
  // The matrix holds three points as vertical and horizontal pairs: the origin, then the ends of
  // two axes 10000 long. Subtracting the origin leaves the directions alone. Two quarter turns
  // reverse both axes, so the rows for 2 and 3 are those for 0 and 1 with the signs changed.
  for (const Axis& axis : {Axis{0, 10000, 0, 0, 10000}, Axis{1, 0, -10000, 10000, 0},
                           Axis{2, -10000, 0, 0, -10000}, Axis{3, 0, 10000, -10000, 0}}) {
    const int paint = pairot(mJob, picture, 4, axis.rotation, 7, 9, 0, 0, 0);
    const paityp* record = paipoi(mJob, static_cast<uint16_t>(paint));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mat[2] - record->mat[0], axis.a1v) << axis.rotation;
    EXPECT_EQ(record->mat[3] - record->mat[1], axis.a1h) << axis.rotation;
    EXPECT_EQ(record->mat[4] - record->mat[0], axis.a2v) << axis.rotation;
    EXPECT_EQ(record->mat[5] - record->mat[1], axis.a2h) << axis.rotation;
    // Only the unturned picture has its origin at the given position of 7 and 9, counted from the
    // corner of the job's border.
    if (axis.rotation == 0) {
      EXPECT_EQ(record->mat[0], 7 + bortop(mJob));
      EXPECT_EQ(record->mat[1], 9 + borlef(mJob));
    }
  }
  // The reference points of the placed copy at the origin.
  double a = 0, b = 0;
  // The copy starts at (0, 0), so its far corner is equal to its size, and its centre to half of
  // it.
  objgetangcor(mJob, copy, 4, 36, a, b, v, h);
  EXPECT_EQ(v, Size(40));
  EXPECT_EQ(h, Size(100));
  objgetangcen(mJob, copy, 4, a, b, v, h);
  EXPECT_EQ(v, Size(40) / 2);
  EXPECT_EQ(h, Size(100) / 2);
  int v0 = 0, h0 = 0;
  // Gives the placed position of the picture's origin, which is what an invalid code has to fall
  // back to below.
  paigetangpos(mJob, copy, a, b, v0, h0);
  objgetangcor(mJob, copy, 4, 5, a, b, v, h);
  EXPECT_EQ(v, v0) << "an invalid code is the box's (0, 0), moved";
  EXPECT_EQ(h, h0);
  // A paint of the unknown picture has an empty box: the bounding box counts.
  QorDB::Object* unknown = QorDB::objdup(copy);
  // The paint is changed on a duplicate so that the placed copy keeps its own. With picture -1
  // there is no picture size to use, and the far corner comes from the path's rectangle.
  unknown->setPaint(static_cast<uint16_t>(pairot(mJob, -1, 4, 0, 0, 0, 0, 0, 0)));
  objgetangcor(mJob, unknown, 4, 36, a, b, v, h);
  const auto box = QorDB::objrec(unknown);
  EXPECT_EQ(v, box.bottom);
  EXPECT_EQ(h, box.right);
  // The test made this duplicate, so it also removes it.
  QorDB::objrem(unknown);
}

}  // namespace
