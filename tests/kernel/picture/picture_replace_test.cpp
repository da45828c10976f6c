// Replacing the pictures of marked objects: in the artwork, in groups, in
// soft masks shared by several objects; objects the replacement must leave
// alone; the bleed message.
#include <kernel/picture/picture_replace.h>

#include <kernel/contone/map_picture_files.h>
#include <kernel/edit/used_pictures.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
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
#include <objectdb/visitor.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include "tests/kernel/picture/raster_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class PictureReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mLayer = laynew(mJob, "Artwork", 0, nullptr);
    mFolder =
        std::filesystem::temp_directory_path() / ("picture_replace_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    const std::vector<uint8_t> tiff = RasterFixtureTiff(4, 3, 1, 0, 72);
    mPicture = (mFolder / "new.tif").string();
    std::ofstream(mPicture, std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()),
               static_cast<std::streamsize>(tiff.size()));
    uint8_t values[64] = {};
    values[0] = 100;
    mFlat = painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0, false);
    mPrevious = QorGen::SetMessageSink(&mMessages);
  }
  void TearDown() override {
    QorGen::SetMessageSink(mPrevious);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  QorDB::Path* Box(int at, bool marked, uint32_t flags = 0) {
    QorDB::Path* path = QorDB::rec2pat(at, at, at + 100, at + 100);
    path->setPaint(mFlat);
    if (marked) path->setProperties(kReplacePictureMark, true);
    if (flags != 0) path->setProperties(flags, true);
    return path;
  }
  int Replace(bool bleedTest = false) {
    QorSys::filref ref;
    ref.SetPath(mPicture);
    QorSys::fil file;
    EXPECT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    return replaceallpic(mJob, &file, false, -1, 0, false, false, bleedTest);
  }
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
      const QorSys::filref* file = mapref(mJob, map, sepgetcmyk(mJob, 3), nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
      return file && file->getFullPathAsUtf8() == mPicture;
    }
    return paifla(mJob, object->getPaint()) == kPaintPlaced &&
           paipicget(mJob, object->getPaint()) == NewPicture();
  }
  std::vector<QorDB::Object*> Members(QorDB::Object* list) const {
    std::vector<QorDB::Object*> members;
    for (QorDB::Object* o = static_cast<QorDB::List*>(list)->getHeader(); o; o = o->getNext()) {
      members.push_back(o);
    }
    return members;
  }

  jobstr* mJob = nullptr;
  QorDB::Layer* mLayer = nullptr;
  std::filesystem::path mFolder;
  std::string mPicture;
  uint16_t mFlat = 0;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

TEST_F(PictureReplaceTest, WithoutMarkedObjectsThePictureIsStillPlaced) {
  QorDB::objins(mLayer, Box(0, false));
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
  ASSERT_EQ(members.size(), 5u);
  EXPECT_TRUE(ShowsNewPicture(members[0]));
  EXPECT_EQ(members[1]->getPaint(), mFlat);
  EXPECT_EQ(members[2]->getPaint(), mFlat);
  EXPECT_EQ(members[3]->getPaint(), mFlat);
  EXPECT_TRUE(ShowsNewPicture(members[4]));
  EXPECT_EQ(result, members[4]->getPaint());
  // The copies carry no mark; the bleed is tested once.
  EXPECT_FALSE(members[0]->hasProperties(kReplacePictureMark, true));
  EXPECT_LE(mMessages.Records().size(), 1u);
}

TEST_F(PictureReplaceTest, AMarkedGroupIsReplacedAfterItsMembers) {
  QorDB::Sequence* group = QorDB::gronew();
  group->setPaint(mFlat);
  group->setProperties(kReplacePictureMark, true);
  QorDB::objins(group, Box(0, true));
  QorDB::objins(group, Box(500, false));
  QorDB::objins(mLayer, group);
  Replace();
  const std::vector<QorDB::Object*> top = Members(mLayer);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_TRUE(ShowsNewPicture(top[0]));
  EXPECT_FALSE(top[0]->hasProperties(kReplacePictureMark, true));
  const std::vector<QorDB::Object*> inside = Members(top[0]);
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_TRUE(ShowsNewPicture(inside[0]));
  EXPECT_EQ(inside[1]->getPaint(), mFlat);
}

TEST_F(PictureReplaceTest, AMaskSharedByTwoOwnersKeepsTheOldPicturesForTheOther) {
  QorDB::Sequence* content = QorDB::gronew();
  QorDB::objins(content, Box(0, true));
  const uint16_t mask = masknew(mJob, content, 0);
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
  EXPECT_NE(firstMask, mask);
  EXPECT_EQ(secondMask, mask);
  const QorDB::Object* changed = Members(patpoi(mJob, firstMask)->objs)[0];
  const QorDB::Object* kept = Members(patpoi(mJob, mask)->objs)[0];
  EXPECT_TRUE(ShowsNewPicture(changed));
  EXPECT_EQ(kept->getPaint(), mFlat);
  EXPECT_FALSE(kept->hasProperties(kReplacePictureMark, true));

  // Both uses are listed, the mask's with its owner.
  UsedPicturesSoftmaskObjectsVisitor masks(mJob, 0x20000, 0, 0x8820000, 0);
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
  ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
  EXPECT_EQ(replaceallpic(mJob, &file, false, -1, 0, false, false, true), 0);
  EXPECT_EQ(Members(mLayer)[0]->getPaint(), mFlat);
}

}  // namespace
