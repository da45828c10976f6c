// Replacing the pictures of marked objects: in the artwork, in groups, in
// soft masks shared by several objects; objects the replacement must leave
// alone; the bleed message.
#include <kernel/picture/picture_replace.h>

#include <kernel/contone/map_picture_files.h>
#include <kernel/edit/used_pictures.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/units.h>
#include <objectdb/visitor.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include "tests/kernel/picture/raster_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Gives each test a fresh job with one layer, a folder holding new.tif and a flat paint. Tests put
// boxes in the layer, mark some, call Replace() and read the outcome through Members(), since the
// pointers they inserted may by then be the hidden originals.
class PictureReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mLayer = laynew(mJob, "Artwork", 0, nullptr);
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder; tests in one process reuse the name, so TearDown has to empty it.
    mFolder =
        std::filesystem::temp_directory_path() / ("picture_replace_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    const std::vector<uint8_t> tiff = RasterFixtureTiff(4, 3, 1, 0, 72);
    mPicture = (mFolder / "new.tif").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test opens it.
    std::ofstream(mPicture, std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()),
               static_cast<std::streamsize>(tiff.size()));
    uint8_t values[64] = {};
    values[0] = 100;
    // Each box starts with this one paint number, so a paint still equal to mFlat afterwards shows
    // that the object was left alone.
    mFlat = painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0, false);
    // The sink is a member of the fixture, so the previous one is kept and put back before the
    // fixture is destroyed.
    mPrevious = QorGen::SetMessageSink(&mMessages);
  }
  void TearDown() override {
    QorGen::SetMessageSink(mPrevious);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    // Goes last, as the jobs closed above refer to pictures in this folder.
    std::filesystem::remove_all(mFolder);
  }
  // A 100 unit square with its corner at (at, at), so boxes 500 or more apart do not overlap. It
  // is returned detached and the caller inserts it; `flags` are set on top of the mark, not
  // instead of it.
  QorDB::Path* Box(int at, bool marked, uint32_t flags = 0) {
    QorDB::Path* path = QorDB::rec2pat(at, at, at + 100, at + 100);
    path->setPaint(mFlat);
    if (marked) path->setProperties(kReplacePictureMark, true);
    if (flags != 0) path->setProperties(flags, true);
    return path;
  }
  // Opens mPicture at the time of the call, so a test can point that field to another file first.
  // The result is 0 when no object was changed, otherwise a paint number.
  int Replace(bool bleedTest = false) {
    QorSys::filref ref;
    ref.SetPath(mPicture);
    QorSys::fil file;
    EXPECT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    return replaceallpic(mJob, &file, false, -1, 0, false, false, bleedTest);
  }
  // Looks the picture up by its path, so it finds something only once a replacement has entered
  // the file in the job.
  int NewPicture() const {
    QorSys::filref ref;
    ref.SetPath(mPicture);
    return picFind(mJob, ref);
  }
  // The new raster picture, placed or (as the replacement maps raster
  // pictures) mapped from its file.
  bool ShowsNewPicture(const QorDB::Object* object) const {
    if (paifla(mJob, object->getPaint()) == kPaintMapped) {
      const int map = paimapget(mJob, object->getPaint());
      // A mapped paint holds no picture number to compare, so the file behind its mapping is asked
      // for at one CMYK separation and compared by path. A mapping with no file there counts as
      // not showing the picture.
      const QorSys::filref* file = mapref(mJob, map, sepgetcmyk(mJob, 3), nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
      return file && file->getFullPathAsUtf8() == mPicture;
    }
    // Paints of another kind, such as the flat one, end up here and give false.
    return paifla(mJob, object->getPaint()) == kPaintPlaced &&
           paipicget(mJob, object->getPaint()) == NewPicture();
  }
  // Writes `bytes` as `name` in the test folder and places it.
  int PlaceFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (mFolder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    QorSys::filref ref;
    ref.SetPath(path);
    QorSys::fil file;
    // Stands for a file that could not be opened; callers check the result with picistif before
    // they use it.
    if (QorSys::filope(&file, nullptr, ref) != 0) return -100;
    return picget(mJob, &file, false, 0, -1, true);
  }
  // The members the job shows: a picture mapped anew leaves the object it
  // replaced hidden beside it, for the undo to show again.
  std::vector<QorDB::Object*> Members(QorDB::Object* list) const {
    // Goes through direct members only, so the content of a group or mask takes a call of its own.
    // The order of the list is kept, which lets tests name a box by the position it was inserted
    // at. `list` must really be a List, as the cast does not check it.
    std::vector<QorDB::Object*> members;
    for (QorDB::Object* o = static_cast<QorDB::List*>(list)->getHeader(); o; o = o->getNext()) {
      if (!o->hasProperties(QorDB::kPropDeleted, true)) members.push_back(o);
    }
    return members;
  }

  jobstr* mJob = nullptr;
  QorDB::Layer* mLayer = nullptr;
  std::filesystem::path mFolder;
  // Shared by Replace(), NewPicture() and ShowsNewPicture(): changing it changes both what is
  // placed and what is looked for.
  std::string mPicture;
  uint16_t mFlat = 0;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

TEST_F(PictureReplaceTest, WithoutMarkedObjectsThePictureIsStillPlaced) {
  QorDB::objins(mLayer, Box(0, false));
  // Zero here says that no object took the picture, not that placing it failed; the next check
  // finds it in the job.
  EXPECT_EQ(Replace(), 0);
  EXPECT_TRUE(picistif(NewPicture()));
  EXPECT_EQ(Members(mLayer)[0]->getPaint(), mFlat);
}

TEST_F(PictureReplaceTest, MarkedObjectsGetThePictureAndOthersAreLeftAlone) {
  QorDB::objins(mLayer, Box(0, true));
  QorDB::objins(mLayer, Box(1000, false));
  QorDB::objins(mLayer, Box(2000, true, 0x800000));  // not considered by selection
  QorDB::objins(mLayer, Box(3000, true, 0x100000));  // open path
  QorDB::objins(mLayer, Box(4000, true));
  const int result = Replace(true);
  const std::vector<QorDB::Object*> members = Members(mLayer);
  // Still five, because each replaced box has its new version in the same place and the hidden one
  // is not counted. The indexes below therefore match the order of insertion.
  ASSERT_EQ(members.size(), 5u);
  EXPECT_TRUE(ShowsNewPicture(members[0]));
  EXPECT_EQ(members[1]->getPaint(), mFlat);
  EXPECT_EQ(members[2]->getPaint(), mFlat);
  EXPECT_EQ(members[3]->getPaint(), mFlat);
  EXPECT_TRUE(ShowsNewPicture(members[4]));
  // With two boxes replaced, the result is the paint of the later one.
  EXPECT_EQ(result, members[4]->getPaint());
  // The copies carry no mark; the bleed is tested once.
  EXPECT_FALSE(members[0]->hasProperties(kReplacePictureMark, true));
  // Two boxes were replaced, so a bleed test for each could leave two messages. None at all is
  // accepted too.
  EXPECT_LE(mMessages.Records().size(), 1u);
}

TEST_F(PictureReplaceTest, AMarkedGroupIsReplacedAfterItsMembers) {
  QorDB::Sequence* group = QorDB::gronew();
  // The group has a paint and a mark of its own, apart from those of its members.
  group->setPaint(mFlat);
  group->setProperties(kReplacePictureMark, true);
  QorDB::objins(group, Box(0, true));
  QorDB::objins(group, Box(500, false));
  QorDB::objins(mLayer, group);
  Replace();
  // Read again from the layer instead of using `group`, since the replacement may have put another
  // object in its place.
  const std::vector<QorDB::Object*> top = Members(mLayer);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_TRUE(ShowsNewPicture(top[0]));
  EXPECT_FALSE(top[0]->hasProperties(kReplacePictureMark, true));
  const std::vector<QorDB::Object*> inside = Members(top[0]);
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_TRUE(ShowsNewPicture(inside[0]));
  // The mark on the group changes the group's own paint and does not spread to members without a
  // mark.
  EXPECT_EQ(inside[1]->getPaint(), mFlat);
}

TEST_F(PictureReplaceTest, AMaskSharedByTwoOwnersKeepsTheOldPicturesForTheOther) {
  QorDB::Sequence* content = QorDB::gronew();
  QorDB::objins(content, Box(0, true));
  const uint16_t mask = masknew(mJob, content, 0);
  // Gives a paint like mFlat but with the mask. Both owners get this same number, so neither the
  // paint nor the mask may be changed in place for the first without changing the second.
  const uint16_t masked = paintAdjustSoftMask(mJob, mFlat, mask);
  ASSERT_NE(masked, mFlat);
  QorDB::Path* first = Box(0, false);
  first->setPaint(masked);
  QorDB::Path* second = Box(1000, false);
  second->setPaint(masked);
  QorDB::objins(mLayer, first);
  QorDB::objins(mLayer, second);

  const int result = Replace();
  EXPECT_NE(result, 0);
  const std::vector<QorDB::Object*> members = Members(mLayer);
  ASSERT_EQ(members.size(), 2u);
  const uint16_t firstMask = paipoi(mJob, members[0]->getPaint())->maskref;
  const uint16_t secondMask = paipoi(mJob, members[1]->getPaint())->maskref;
  // The first owner moves to a new mask record with the new picture, while the second stays on the
  // old record and its flat box.
  EXPECT_NE(firstMask, mask);
  EXPECT_EQ(secondMask, mask);
  const QorDB::Object* changed = Members(patpoi(mJob, firstMask)->objs)[0];
  const QorDB::Object* kept = Members(patpoi(mJob, mask)->objs)[0];
  EXPECT_TRUE(ShowsNewPicture(changed));
  EXPECT_EQ(kept->getPaint(), mFlat);
  // The mark goes from the old content as well; left there, it would make a later replacement
  // change the second owner's box.
  EXPECT_FALSE(kept->hasProperties(kReplacePictureMark, true));

  // Both uses are listed, the mask's with its owner.
  UsedPicturesSoftmaskObjectsVisitor masks(mJob, 0x20000, 0, 0x8820000, 0);
  // The artwork visitor hands over to `masks`, and the list is read from that one. It has a single
  // entry, as the second owner's mask shows only a flat box.
  UsedPicturesVisitor artwork(mJob, 0x20000, 0, &masks, 0x8820000, 0);
  QorDB::AcceptVisitor(artwork, jobGetSpahan(mJob));
  const std::vector<UsedPictureEntry>& used = masks.GetUsedPictures();
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].inSoftMask, 1);
  EXPECT_EQ(used[0].owner, members[0]);
  EXPECT_EQ(used[0].file->getFullPathAsUtf8(), mPicture);
}

TEST_F(PictureReplaceTest, AFileThatCannotBePlacedChangesNothing) {
  QorDB::objins(mLayer, Box(0, true));
  std::ofstream(mFolder / "text.txt") << "not a picture";
  QorSys::filref ref;
  ref.SetPath((mFolder / "text.txt").string());
  QorSys::fil file;
  // Opening succeeds, so the refusal tested here comes from replaceallpic and not from the file
  // system.
  ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
  EXPECT_EQ(replaceallpic(mJob, &file, false, -1, 0, false, false, true), 0);
  EXPECT_EQ(Members(mLayer)[0]->getPaint(), mFlat);
}

TEST_F(PictureReplaceTest, AReplacementThatCannotBePlacedAddsNoUndoStep) {
  QorDB::objins(mLayer, Box(0, true));
  // Taken by value before the call, so that a shape moved or resized in place would show up in the
  // comparison.
  const QorSys::tn_rectangle<int> before = Members(mLayer)[0]->getBoundingBox();
  const int level = undlev(mJob);
  const int top = GetUndoRedoOperations(mJob)->getTopUndoLevel();
  std::ofstream(mFolder / "broken.tif") << "II*";  // a TIFF header and nothing else
  QorSys::filref ref;
  ref.SetPath((mFolder / "broken.tif").string());
  QorSys::fil file;
  ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
  EXPECT_EQ(replaceallpic(mJob, &file, false, -1, 0, false, false, true), 0);
  ASSERT_EQ(Members(mLayer).size(), 1u);
  QorDB::Object* shape = Members(mLayer)[0];
  EXPECT_EQ(shape->getPaint(), mFlat);
  const QorSys::tn_rectangle<int> after = shape->getBoundingBox();
  // Compared as vectors, so a failure prints all four edges.
  EXPECT_EQ(std::vector<int>({after.top, after.left, after.bottom, after.right}),
            std::vector<int>({before.top, before.left, before.bottom, before.right}));
  // Both the current level and the top one must stay: a step added and then taken back could
  // restore the first and still leave a trace in the second.
  EXPECT_EQ(undlev(mJob), level);
  EXPECT_EQ(GetUndoRedoOperations(mJob)->getTopUndoLevel(), top);
}

// A picture placed into a shape: its box centred in the shape's bounding
// box at 100 %, unturned, whether the shape is wider, taller or smaller.
TEST_F(PictureReplaceTest, APlacedPictureIsCentredInTheShape) {
  // 100 x 50 pixels at 100 dpi: 1 inch wide, half an inch high.
  const int picture = PlaceFile("wide.tif", RasterFixtureTiff(100, 50, 1, 0, 100));
  ASSERT_TRUE(picistif(picture));
  const int ppi = QorDB::getppi();
  struct Shape {
    const char* name;
    int top, left, bottom, right;
  };
  const Shape shapes[] = {
      {"wide 6 x 2 in", 0, 0, 2 * ppi, 6 * ppi},
      {"tall 1 x 5 in", ppi, 3 * ppi, 6 * ppi, 4 * ppi},
      {"smaller 0.5 x 0.25 in", 10 * ppi, 10 * ppi, 10 * ppi + ppi / 4, 10 * ppi + ppi / 2},
  };
  for (const Shape& s : shapes) {
    QorDB::Path* path = QorDB::rec2pat(s.top, s.left, s.bottom, s.right);
    path->setPaint(mFlat);
    const int paint = centerPicture(mJob, path, picture, 0, 0, false);
    const paityp* record = paipoi(mJob, static_cast<uint16_t>(paint));
    ASSERT_NE(record, nullptr) << s.name;
    EXPECT_EQ(record->fla, kPaintPlaced) << s.name;
    EXPECT_EQ(record->ref, picture) << s.name;
    const QorSys::tn_rectangle<int> bounds = path->getBoundingBox();
    // The expected corner is the shape's centre less half the picture, which is ppi / 4 high and
    // ppi / 2 wide. For the 6 x 2 inch shape the centre is (ppi, 3 ppi), so the corner is (0.75
    // ppi, 2.5 ppi). The checks allow one unit for integer division.
    const int v = (bounds.top + bounds.bottom) / 2 - ppi / 4;
    const int h = (bounds.left + bounds.right) / 2 - ppi / 2;
    EXPECT_NEAR(record->mat[0], v, 1) << s.name;
    EXPECT_NEAR(record->mat[1], h, 1) << s.name;
    // `mat` holds three points as v, h pairs. The second lies 10000 down from the first and the
    // third 10000 to the right, which is 100 % without a turn.
    EXPECT_EQ(std::vector<int>(record->mat + 2, record->mat + 6),
              (std::vector<int>{record->mat[0] + 10000, record->mat[1], record->mat[0],
                                record->mat[1] + 10000}))
        << s.name;
    QorDB::objrem(path);
  }
}

// The replacement keeps the old paint's axes (scale, turn, uneven scales)
// and takes the old picture's centre.
TEST_F(PictureReplaceTest, AReplacedPictureKeepsScaleTurnAndCentre) {
  const int old = PlaceFile("old.tif", RasterFixtureTiff(100, 50, 1, 0, 100));
  ASSERT_TRUE(picistif(old));
  // 144 x 72 points are 2 x 1 inches, twice the old picture each way, so keeping the corner
  // instead of the centre would be noticed. An EPS also stays placed, so its matrix can be read
  // below.
  const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n%%EOF\n";
  mPicture = (mFolder / "new.eps").string();
  std::ofstream(mPicture) << eps;
  const int ppi = QorDB::getppi();
  struct Axes {
    const char* name;
    int a1v, a1h, a2v, a2h;  // second and third point less the first
  };
  const Axes table[] = {
      {"200 %", 20000, 0, 0, 20000},
      {"quarter turn", 0, 10000, -10000, 0},
      {"50 % / 150 %", 5000, 0, 0, 15000},
      {"turned 200 %", 0, -20000, 20000, 0},
  };
  for (const Axes& a : table) {
    const int v0 = 3 * ppi;
    const int h0 = 4 * ppi;
    // Turns the axes into the three points a placed paint takes, by adding each to the corner (v0,
    // h0).
    const int geometry[6] = {v0, h0, v0 + a.a1v, h0 + a.a1h, v0 + a.a2v, h0 + a.a2h};
    const uint16_t placed = painewepsf(mJob, 0, static_cast<uint16_t>(old), geometry, 0, kOpaque,
                                       Normal, kNoSoftMask, 0, 0);
    QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
    path->setPaint(placed);
    path->setProperties(kReplacePictureMark, true);
    QorDB::objins(mLayer, path);
    // The old centre: half of 0.5 x 1 in along the axes.
    const double oldV = v0 + (ppi / 4.0 * a.a1v + ppi / 2.0 * a.a2v) / 10000.0;
    // For "200 %" the centre is v = 3 ppi + ppi / 4 * 2 = 3.5 ppi and h = 4 ppi + ppi / 2 * 2 = 5
    // ppi.
    const double oldH = h0 + (ppi / 4.0 * a.a1h + ppi / 2.0 * a.a2h) / 10000.0;

    ASSERT_NE(Replace(), 0) << a.name;
    const std::vector<QorDB::Object*> members = Members(mLayer);
    ASSERT_EQ(members.size(), 1u) << a.name;
    const paityp* record = paipoi(mJob, members[0]->getPaint());
    ASSERT_EQ(record->fla, kPaintPlaced) << a.name;
    EXPECT_TRUE(piciseps(record->ref)) << a.name;
    const int* m = record->mat;
    // The axes must match to the unit; only the first point may move, to make up for the new
    // picture's other size.
    EXPECT_EQ(std::vector<int>({m[2] - m[0], m[3] - m[1], m[4] - m[0], m[5] - m[1]}),
              std::vector<int>({a.a1v, a.a1h, a.a2v, a.a2h}))
        << a.name;
    int top = 0, bottom = 0, left = 0, right = 0;
    picboxdefault(mJob, record->ref, 0, 1.0, &top, &bottom, &left, &right);
    ASSERT_EQ(bottom - top, ppi) << "a 2 x 1 in EPS";
    ASSERT_EQ(right - left, 2 * ppi);
    int ov = 0, oh = 0;
    // The matrix works from the picture's origin, which need not be the corner of its box, so the
    // origin is taken off the box centre before it is mapped.
    picorigin(mJob, record->ref, &ov, &oh);
    const double cv = (top + bottom) / 2.0 - ov;
    const double ch = (left + right) / 2.0 - oh;
    // Maps the new centre through the paint's axes. At 200 %, a centre (ppi / 2, ppi) from the
    // origin lands (ppi, 2 ppi) from the first point, so that point must be (2.5 ppi, 3 ppi) to
    // meet the old centre.
    const double newV = m[0] + (cv * (m[2] - m[0]) + ch * (m[4] - m[0])) / 10000.0;
    const double newH = m[1] + (cv * (m[3] - m[1]) + ch * (m[5] - m[1])) / 10000.0;
    // Allows a distance of a fiftieth of an inch in any direction.
    EXPECT_LE(std::hypot(newV - oldV, newH - oldH), 0.02 * ppi) << a.name;
    // Clears the layer for the next row, whose check expects a single visible member.
    QorDB::objrem(members[0]);
  }
}

}  // namespace
