// Compensation of placed layered images with a transparent background: the
// duplicate painted with the background channel, the report of files of
// 12.0 build 187, and images with transparency.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/contone/map_psd_queries.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/system_info.h>
#include <kernel/paint/paint_visitors.h>
#include <kernel/paint/patterns.h>

#include <appcore/object_controller.h>
#include <genlib/message.h>

#include <objectdb/list.h>
#include <objectdb/placement.h>

#include <sysio/filref.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PaintTest;

// Sets up a job whose map slot points to a map store owned by the test, with one picture file of
// five channels and one map over the first four. Images painted with that map go under mRoot, and
// Run() sends the compensation visitor over them. The visitor either adds a duplicate to an image
// or reports the file, so the tests look at both the result and the tree.
class PsdCompensationTest : public PaintJobTest {
 protected:
  void SetUp() override {
    PaintJobTest::SetUp();
    mStore = std::make_unique<mapstr>();
    mapstrini(mStore.get(), mJob);
    // The store already in the slot is kept aside, and TearDown puts it back before the job is
    // closed.
    mPreviousStore = mJob->slots[jobstr::kSlotMaps];
    mJob->slots[jobstr::kSlotMaps] = mStore.get();
    QorGen::SetMessageSink(&mMessages);
    // A picture file of four process channels and a transparent background.
    char folder[] = "/tmp/psd_compensationXXXXXX";
    // mkdtemp writes the final name into its argument, which is why the template is an array that
    // can be changed.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    mFolder = folder;
    Map::File file;
    file.name = "layers.psd";
    // The bytes are the signature of a layered image and its version 1. The queries look at the
    // file on disk, so it has to exist with this start.
    file.SetFilRef(PsdCompensationFile("layers.psd", {'8', 'B', 'P', 'S', 0, 1}));
    // The file names its channels by the index of the first and a count. The five elements must
    // therefore be appended right after this, without others in between.
    file.firstElement = static_cast<int>(mStore->elements.size());
    file.channelCount = 5;
    mStore->files.push_back(file);
    for (int i = 0; i < 5; ++i) {
      Map::Element e;
      e.job = mJob;
      e.name = "channel";
      e.channelType = i < 4 ? 0 : mBackgroundType;
      mStore->elements.push_back(e);
    }
    const int first = file.firstElement;
    uint8_t colors[kMapSlotCount] = {};
    uint8_t alphas[kMapSlotCount] = {};
    uint8_t mixes[kMapSlotCount] = {};
    int parameters[kMapSlotCount] = {};
    // 255 in the colours means not painted; the loop below then sets the four process slots to
    // 100.
    std::fill(colors, colors + kMapSlotCount, uint8_t{255});
    mapdatbeg(mJob);
    const int process[4] = {mCyan, mMagenta, mYellow, mBlack};
    for (int i = 0; i < 4; ++i) {
      // Puts channel i on process separation i, between mapdatbeg and mapdatend, which close the
      // map. The fifth channel, the background, is left out on purpose: the queries have to find
      // it through the file, not through the map.
      mapdatdo(mJob, first + i, process[i], 0);
      colors[process[i]] = 100;
    }
    mMap = mapdatend(mJob, colors, alphas, mixes, parameters);
    ASSERT_GE(mMap, 0);
    mRoot.reset(QorDB::mulnew(0));
  }
  void TearDown() override {
    // The order matters: the images go first, while job and maps still exist. The slot gets its
    // former store back before mStore is freed, so closing the job at the end does not meet a dead
    // pointer.
    mRoot.reset();
    QorGen::SetMessageSink(nullptr);
    delete mJob->systemInfo;
    // The test allocated this object and deletes it, so the pointer is cleared before the job is
    // closed.
    mJob->systemInfo = nullptr;
    mJob->slots[jobstr::kSlotMaps] = mPreviousStore;
    mStore.reset();
    std::filesystem::remove_all(mFolder);
    PaintJobTest::TearDown();
  }
  // A file of the scratch folder holding `bytes`.
  QorSys::filref PsdCompensationFile(const std::string& name, const std::vector<char>& bytes) {
    const std::string path = mFolder + "/" + name;
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the reference to it is made.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    QorSys::filref ref;
    QorSys::filrefnew(&ref, path.c_str());
    return ref;
  }
  QorDB::Path* Image(uint16_t opacity = kOpaque) {
    const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
    const uint16_t paint = painewmap(mJob, 0, static_cast<uint16_t>(mMap), geometry, opacity,
                                     Normal, kNoSoftMask, 0);
    QorDB::Path* path = Box(0, 0, 100, 100, paint);
    QorDB::objins(mRoot.get(), path);
    return path;
  }
  // Makes the job look written by the given version and build, which the visitor consults. The
  // object belongs to the test until TearDown.
  void Writer(int major, int minor, int build) {
    mJob->systemInfo =
        new TnLib::SystemInfo("", major, minor, 0, build, 0, TnLib::Application::kInteractive);
  }
  bool Run() {
    TivaneLib::FixPSDwithTransparentBackgroundVisitor fix(mJob, 0x20000, 0);
    QorDB::AcceptVisitor(fix, mRoot.get());
    // True means that an image was reported and left alone; after a repair by duplicate the result
    // is false.
    return fix.HasPSDWithTransparentBackground();
  }

  std::string mFolder;
  int mBackgroundType = 4;
  std::unique_ptr<mapstr> mStore;
  void* mPreviousStore = nullptr;
  int mMap = -1;
  std::unique_ptr<QorDB::Sequence> mRoot;
  QorGen::RecordingMessageSink mMessages;
};

TEST_F(PsdCompensationTest, QueriesFindTheBackgroundChannel) {
  int type = -1;
  EXPECT_TRUE(mapHasSinglePSDWithTB(mJob, mMap, &type));
  EXPECT_EQ(type, 4);
  // The background channel is found although the map does not contain it.
  EXPECT_GE(mapGetTransparentBackgroundElenum(mJob, mMap), 0);
  EXPECT_TRUE(mapElenumIsProcess(mJob, mapelenum(mJob, mMap, mCyan)));
}

// Only a layered image (picture type 8) counts: the same channels in a file
// of another type, or in a file that is gone, have no transparent
// background of their own.
TEST_F(PsdCompensationTest, OnlyALayeredImageHasATransparentBackground) {
  struct FileCase {
    const char* name;
    std::vector<char> bytes;  // empty: no file
    bool expected;
  };
  const FileCase cases[] = {
      {"other.psd", {'8', 'B', 'P', 'S', 0, 1}, true},
      {"layers.tif", {'I', 'I', 42, 0, 8, 0, 0, 0}, false},
      {"layers.jpg", {static_cast<char>(0xFF), static_cast<char>(0xD8), static_cast<char>(0xFF)},
       false},
      {"gone.psd", {}, false},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    QorSys::filref ref;
    if (c.bytes.empty()) {
      QorSys::filrefnew(&ref, (mFolder + "/" + c.name).c_str());
    } else {
      ref = PsdCompensationFile(c.name, c.bytes);
    }
    // Just the file reference changes; channels and map stay the same, so a different answer can
    // come from the file alone.
    mStore->files.back().SetFilRef(ref);
    int type = -1;
    EXPECT_EQ(mapHasSinglePSDWithTB(mJob, mMap, &type), c.expected);
    // The type is written on success only; otherwise it keeps the -1 set before the call.
    EXPECT_EQ(type, c.expected ? 4 : -1);
  }
}

TEST_F(PsdCompensationTest, OpaqueImageGetsAScreenBlendedDuplicate) {
  QorDB::Path* image = Image();
  EXPECT_FALSE(Run());
  // The duplicate is inserted directly behind the image and so lies on top of it.
  QorDB::Object* duplicate = image->getNext();
  ASSERT_NE(duplicate, nullptr);
  EXPECT_EQ(GetBlendMode(mJob, duplicate->getPaint()), Screen);
  EXPECT_EQ(paifla(mJob, duplicate->getPaint()), kPaintMapped);
  // The duplicate is a mapped paint too, but with a map of its own, made for the background
  // channel.
  EXPECT_NE(paimapget(mJob, duplicate->getPaint()), mMap);
  EXPECT_FALSE(TivaneCore::ObjectController::Instance().GetObjectName(duplicate).empty());
  EXPECT_EQ(mRoot->getCount(), 2);
}

TEST_F(PsdCompensationTest, Build187IsReportedUnlessItsCounterIsOne) {
  Writer(12, 0, 187);
  struct Case {
    int32_t counter;
    bool reported;
  };
  // The counters 0 and 5 are reported; 1 is repaired, and so is -1.
  for (const Case c : {Case{0, true}, Case{5, true}, Case{1, false}, Case{-1, false}}) {
    // A fresh tree for each counter, because a duplicate from the case before would spoil the
    // count.
    mRoot.reset(QorDB::mulnew(0));
    Image();
    mJob->versionCounter = c.counter;
    EXPECT_EQ(Run(), c.reported) << c.counter;
    // A reported image stays alone, a repaired one has its duplicate beside it.
    EXPECT_EQ(mRoot->getCount(), c.reported ? 1 : 2) << c.counter;
  }
}

TEST_F(PsdCompensationTest, MapOfFullChannelsIsATechnicalInkInKnockout) {
  // A map whose colour is colour 1 (every channel at full strength).
  const int full = mMap;
  // Set directly in the store, so the map keeps its four channels and just its colour differs; the
  // check must go by that colour.
  mStore->maps[static_cast<size_t>(full)].color = 1;
  ASSERT_EQ(mapcol(mJob, full), 1);
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  QorDB::objins(mRoot.get(), Box(0, 0, 10, 10,
                                 painewmap(mJob, 0, static_cast<uint16_t>(full), geometry, kOpaque,
                                           Normal, kNoSoftMask, 0)));
  TivaneLib::CheckTechnicalSeparations check(mJob, 0x20000, 0, 0x20000, 0);
  QorDB::AcceptVisitor(check, mRoot.get());
  // 3 is the result that the technical ink test expects for a technical ink together with another
  // separation at 0 %.
  EXPECT_EQ(check.ResultCode(), 3);
}

TEST_F(PsdCompensationTest, SelfNamingSoftMaskIsWalkedOnce) {
  // The mask's image is painted with the mask itself.
  QorDB::Path* image = Image();
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Path* inner = Box(0, 0, 10, 10, image->getPaint());
  QorDB::objins(group, inner);
  const uint16_t mask = masknew(mJob, group, 0);
  ASSERT_NE(mask, kNoPattern);
  // The mask number exists only now, so the inner image is repainted after masknew. Both images
  // then share one paint, and the mask is reached from the tree and again from its own content.
  inner->setPaint(paintAdjustSoftMask(mJob, image->getPaint(), mask));
  image->setPaint(inner->getPaint());
  Run();
  // Both images carry the mask (transparency): each is grouped with its
  // duplicate, the mask's image once.
  ASSERT_EQ(group->getCount(), 1);
  // Two objects, image and duplicate. A second walk through the mask would find the image again
  // and treat it once more.
  EXPECT_EQ(group->getHeader()->asList()->getCount(), 2);
  ASSERT_EQ(mRoot->getCount(), 1);
  EXPECT_EQ(mRoot->getHeader()->asList()->getCount(), 2);
}

TEST_F(PsdCompensationTest, HalfOpaqueImageIsGroupedWithItsDuplicate) {
  QorDB::Path* image = Image(12800);
  Run();
  ASSERT_EQ(mRoot->getCount(), 1);
  QorDB::Object* group = mRoot->getHeader();
  ASSERT_TRUE(group->hasProperties(QorDB::kPropGroup, true));
  // The opacity moves from the image to the group and the members become opaque. Image and
  // duplicate are thus blended at full strength first, and the reduced opacity acts once on the
  // result.
  EXPECT_EQ(paiopaget(mJob, group->getPaint()), 12800);
  // The original object itself is moved into the group, not replaced by a copy, so pointers to it
  // stay good.
  EXPECT_EQ(image->getParent(), group);
  for (QorDB::Object* o = group->asList()->getHeader(); o; o = o->getNext()) {
    EXPECT_EQ(paiopaget(mJob, o->getPaint()), kOpaque);
  }
  EXPECT_EQ(group->asList()->getCount(), 2);
}

}  // namespace
