// Mapping placed raster pictures into maps: a CMYK JPEG creates the missing
// process separations and keeps its placement; a mapping made for another
// channel count is dropped with one message; a picture that cannot be
// mapped keeps its placed paint; mapping all pictures of a job maps each
// suitable one as one step and counts the others; undoing that step gives
// the placed pictures (and the strokes made from them) back, and a redo
// maps them again.
#include <kernel/contone/placed_picture_mapping.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/creator/creator.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/used_pictures.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/startup.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include "tests/kernel/edit/undo_artwork.h"
#include "tests/kernel/picture/raster_fixtures.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

class PlacedPictureMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mLayer = laynew(mJob, "Artwork", 0, nullptr);
    mFolder =
        std::filesystem::temp_directory_path() / ("placed_mapping_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    mPrevious = QorGen::SetMessageSink(&mMessages);
  }
  void TearDown() override {
    QorGen::SetMessageSink(mPrevious);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (mFolder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Places the picture at `path` on a rectangle: the object, its picture
  // number through `picture`.
  QorDB::Object* Place(const std::string& path, int* picture) {
    QorSys::filref ref;
    ref.SetPath(path);
    QorSys::fil file;
    EXPECT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    *picture = picget(mJob, &file, false, 0, -1, true);
    file.Close();
    EXPECT_GE(*picture, 0);
    const int frame[6] = {1000, 2000, 11000, 2000, 1000, 12000};
    const uint16_t paint = painewepsf(mJob, 0, static_cast<uint16_t>(*picture), frame, 0, 20000,
                                      Multiply, kNoSoftMask, 0, 0);
    QorDB::Path* path_ = QorDB::rec2pat(1000, 2000, 1500, 2600);
    path_->setPaint(paint);
    QorDB::objins(mLayer, path_);
    return path_;
  }
  int Said(const char* key) const {
    const std::string text = TivaneCore::GetLocalizedUTF8String(key);
    int n = 0;
    for (const std::string& t : mMessages.Texts()) n += t == text;
    return n;
  }
  // The separation slot that map `map` assigns its channel `element` to.
  std::vector<int> PaintedSlots(int map) const {
    std::vector<int> slots;
    for (int s = 0; s < 64; ++s) {
      if (mapelenum(mJob, map, s) >= 0) slots.push_back(s);
    }
    return slots;
  }

  jobstr* mJob = nullptr;
  QorDB::Layer* mLayer = nullptr;
  std::filesystem::path mFolder;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

// A CMYK JPEG in a job without process separations: cyan, magenta, yellow
// and black are created and take channels 0 to 3; the new paint keeps the
// placement, the percentage value and the blend mode, and replaces the
// object in the job.
TEST_F(PlacedPictureMappingTest, CmykJpegCreatesTheProcessSeparations) {
  const std::string jpeg = (std::filesystem::path(TestSupport::SourceDir()) / "fuzz" /
                            "mapped_stream_fuzzer_seed_corpus" / "jpegcmyk.jpg")
                               .string();
  for (int i = 0; i < 4; ++i) ASSERT_LT(sepgetcmyk(mJob, i), 0);
  int picture = -1;
  QorDB::Object* object = Place(jpeg, &picture);
  const paityp placed = *paipoi(mJob, object->getPaint());
  QorDB::Object* slot = object;
  const int paint = mapPlacedTiffOrJpeg(mJob, picture, &slot, nullptr, nullptr, nullptr, -1, 0);
  ASSERT_GT(paint, 0);
  std::vector<int> process;
  for (int i = 0; i < 4; ++i) {
    process.push_back(sepgetcmyk(mJob, i));
    EXPECT_GE(process.back(), 0) << "process separation " << i;
  }
  const paityp* mapped = paipoi(mJob, static_cast<uint16_t>(paint));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped->fla, kPaintMapped);
  EXPECT_EQ(mapped->opa, placed.opa);
  EXPECT_EQ(mapped->blendmode, Multiply);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mapped->mat[i], placed.mat[i]);
  const int map = paimapget(mJob, static_cast<uint16_t>(paint));
  ASSERT_GE(map, 0);
  // Channel i on process separation i, in the file's order.
  std::vector<int> channels;
  for (const int s : process) channels.push_back(mapelenum(mJob, map, s));
  for (size_t i = 1; i < channels.size(); ++i)
    EXPECT_EQ(channels[i], channels[0] + static_cast<int>(i));
  // The slot names the object now in the job, painted with the new paint.
  ASSERT_NE(slot, object);
  EXPECT_EQ(slot->getPaint(), paint);
  EXPECT_EQ(slot->getParent(), mLayer);
}

// A gray TIFF with a mapping made for three channels: the mapping is
// dropped with one message, the picture mapped on black; an RGB TIFF cannot
// be mapped and keeps its placed paint; a slot without object and no
// selection gives -2.
TEST_F(PlacedPictureMappingTest, BadMappingsAndUnsuitablePictures) {
  int gray = -1;
  QorDB::Object* grayObject = Place(Write("gray.tif", RasterFixtureTiff(6, 4, 1, 0, 72)), &gray);
  std::vector<int> mapping[65];
  mapping[0] = {0};
  mapping[1] = {1};
  mapping[2] = {2};
  uint8_t colour[64];
  std::fill(std::begin(colour), std::end(colour), 40);
  QorDB::Object* slot = grayObject;
  const int paint = mapPlacedTiffOrJpeg(mJob, gray, &slot, nullptr, colour, mapping, 3, 0);
  ASSERT_GT(paint, 0);
  EXPECT_EQ(Said("UNABLE TO RESTORE ORIGINAL PAINT MAPPING"), 1);
  const int map = paimapget(mJob, static_cast<uint16_t>(paint));
  EXPECT_EQ(PaintedSlots(map), std::vector<int>{sepgetcmyk(mJob, 3)});

  mMessages.Clear();
  int rgb = -1;
  QorDB::Object* rgbObject = Place(Write("rgb.tif", RasterFixtureTiff(6, 4, 3, 0, 72)), &rgb);
  const uint16_t before = rgbObject->getPaint();
  slot = rgbObject;
  EXPECT_EQ(mapPlacedTiffOrJpeg(mJob, rgb, &slot, nullptr, nullptr, nullptr, -1, 0), -4);
  EXPECT_EQ(rgbObject->getPaint(), before);
  EXPECT_EQ(rgbObject->getParent(), mLayer) << "a picture that fails stays as it was";
  EXPECT_EQ(slot, rgbObject);
  EXPECT_EQ(mapPlacedTiffOrJpeg(mJob, 12, &slot, nullptr, nullptr, nullptr, -1, 0), 0)
      << "no raster picture";
  QorDB::Object* none = nullptr;
  EXPECT_EQ(mapPlacedTiffOrJpeg(mJob, gray, &none, nullptr, nullptr, nullptr, -1, 0), -2);
  EXPECT_EQ(Said("UNABLE TO RESTORE ORIGINAL PAINT MAPPING"), 0);
}

// Mapping all pictures: the CMYK and the gray one are mapped, the RGB one
// is counted in one message; a job without pictures maps nothing.
TEST_F(PlacedPictureMappingTest, MapAllPicturesCountsTheUnsuitable) {
  EXPECT_FALSE(mapAllPictures(mJob, false));
  EXPECT_FALSE(mapAllPictures(nullptr, false));
  int picture = -1;
  QorDB::Object* cmyk = Place(Write("cmyk.tif", RasterFixtureTiff(5, 3, 4, 0, 72)), &picture);
  QorDB::Object* gray = Place(Write("gray.tif", RasterFixtureTiff(5, 3, 1, 0, 72)), &picture);
  QorDB::Object* rgb = Place(Write("rgb.tif", RasterFixtureTiff(5, 3, 3, 0, 72)), &picture);
  const uint16_t rgbPaint = rgb->getPaint();
  mMessages.Clear();
  EXPECT_TRUE(mapAllPictures(mJob, false));
  int mapped = 0;
  int placed = 0;
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
    if (o->hasProperties(QorDB::kPropDeleted, true)) continue;
    mapped += paifla(mJob, o->getPaint()) == kPaintMapped;
    placed += paifla(mJob, o->getPaint()) == kPaintPlaced;
  }
  EXPECT_EQ(mapped, 2);
  EXPECT_EQ(placed, 1);
  EXPECT_EQ(rgb->getPaint(), rgbPaint);
  static_cast<void>(cmyk);
  static_cast<void>(gray);
  std::string expected =
      TivaneCore::GetLocalizedUTF8String("FOUND %D PICTURES IN COLORSPACE UNSUITABLE FOR MAPPING");
  expected.replace(expected.find("%D"), 2, "1");
  int said = 0;
  for (const std::string& t : mMessages.Texts()) said += t == expected;
  EXPECT_EQ(said, 1);
}

// A stroked picture: the picture and its stroke (which takes the picture's
// placed paint) are both mapped; the mapped stroke keeps its mark and a
// stroke creator of its own, with its settings, whose generator is the
// mapped picture in the job, and the picture keeps its named properties.
TEST_F(PlacedPictureMappingTest, AStrokedPictureKeepsItsStroke) {
  int picture = -1;
  QorDB::Object* placed = Place(Write("gray.tif", RasterFixtureTiff(5, 3, 1, 0, 72)), &picture);
  placed->namedProperties().set("Name", std::string("picture"));
  QorDB::select(placed, true);
  Stroker(100, 100, 4, 1, 0).StrokeObjects(mJob);
  QorDB::deselectAll(jobGetSpahan(mJob));
  ASSERT_TRUE(mapAllPictures(mJob, false));
  std::vector<QorDB::Object*> pictures;
  std::vector<QorDB::Object*> strokes;
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
    if (o->hasProperties(QorDB::kPropDeleted, true)) continue;
    EXPECT_EQ(paifla(mJob, o->getPaint()), kPaintMapped);
    (GetStrokeCreator(o) ? strokes : pictures).push_back(o);
  }
  ASSERT_EQ(pictures.size(), 1u);
  ASSERT_EQ(strokes.size(), 1u);
  const std::string* name = pictures[0]->namedProperties().getString("Name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name, "picture");
  EXPECT_TRUE(strokes[0]->hasProperties(kPropGeneratedStroke, true));
  const crestroke* creator = GetStrokeCreator(strokes[0]);
  EXPECT_EQ(creator->GetGenerator(), pictures[0]);
  EXPECT_EQ(creator->GetLeftWidth(), 100);
  EXPECT_EQ(creator->GetRightWidth(), 100);
  // Stroking again strokes the picture alone: its stroke is still a stroke.
  QorDB::select(pictures[0], true);
  QorDB::select(strokes[0], true);
  Stroker(100, 100, 4, 1, 0).StrokeObjects(mJob);
  int made = 0;
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
    made += !o->hasProperties(QorDB::kPropDeleted, true) && GetStrokeCreator(o) != nullptr;
  }
  EXPECT_EQ(made, 2);
}

// A CMYK picture with alpha as ImageMagick writes it: a layered document
// whose merged image keeps its transparency in the first extra channel (a
// negative layer count says so). Mapped, that channel becomes the picture's
// soft mask, a compatible alpha channel of the transparent-background kind.
// Alone it needs no group; with a saved alpha channel after it (added to the
// file here: a channel without name or display colour) the picture becomes a
// group of its own creator, painted 3 under the saved channel, with the
// alpha message once.
TEST_F(PlacedPictureMappingTest, ImageMagickPsdWithAlphaMapsUnderItsTransparency) {
  const std::string made = (mFolder / "made.psd").string();
  ASSERT_EQ(std::system(("convert -size 40x20 xc:none -fill 'cmyka(0,255,0,0,1)' -draw "
                         "'rectangle 5,5 24,14' -colorspace CMYK -depth 8 -compress None " +
                         made)
                            .c_str()),
            0);
  std::ifstream in(made, std::ios::binary);
  const std::vector<uint8_t> psd{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
  ASSERT_GT(psd.size(), 26u);
  ASSERT_EQ(psd[12] * 256 + psd[13], 5) << "CMYK and the merged transparency";
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "with a saved alpha channel" : "as ImageMagick wrote it");
    std::vector<uint8_t> bytes = psd;
    if (saved) {
      // The uncompressed composite ends the file: one more plane of 40 x 20.
      bytes[13] = 6;
      bytes.insert(bytes.end(), 40 * 20, uint8_t{0x80});
    }
    int picture = -1;
    QorDB::Object* object = Place(Write(saved ? "saved.psd" : "alpha.psd", bytes), &picture);
    mMessages.Clear();
    QorDB::Object* slot = object;
    const int paint =
        mapPlacedTiffOrJpeg(mJob, picture, &slot, nullptr, nullptr, nullptr, -1, 0x40);
    ASSERT_GT(paint, 0);
    ASSERT_EQ(paifla(mJob, static_cast<uint16_t>(paint)), kPaintMapped);
    const paityp* mapped = paipoi(mJob, static_cast<uint16_t>(paint));
    ASSERT_NE(mapped->maskref, kNoSoftMask) << "the merged transparency masks the picture";
    int type = -1;
    int element = -1;
    EXPECT_TRUE(
        softmaskHasCompatibleAlphaChannel(mJob, mapped->ref, mapped->maskref, &type, &element));
    EXPECT_EQ(type, Map::TransparentBackground);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(isPaimapGroup(slot), saved);
    EXPECT_EQ(Said("PLACE PICTURE/PLACED PSD CONTAINS ALPHA CHANNEL"), saved ? 1 : 0);
    if (saved) {
      const paityp* group = paipoi(mJob, slot->getPaint());
      ASSERT_NE(group, nullptr);
      EXPECT_NE(group->maskref, kNoSoftMask) << "the group is painted 3 under the saved channel";
      const QorDB::List* members = slot->asList();
      ASSERT_NE(members, nullptr);
      EXPECT_EQ(members->getCount(), 1) << "no spot channels";
      EXPECT_EQ(members->getHeader()->getPaint(), paint);
    } else {
      EXPECT_EQ(slot->getPaint(), paint);
    }
  }
}

// What an undo of the mapping must give back and a redo must show again:
// the live tree, the picture files it uses and the strokes still linked to
// a live object, of the job and of the job saved and read back.
struct MappingState {
  std::vector<std::string> live;
  std::vector<std::string> used;
  int linkedStrokes = 0;
  std::vector<std::string> saved;
  std::vector<std::string> savedUsed;
  int savedLinkedStrokes = 0;
};

std::vector<std::string> UsedPictureFiles(jobstr* job) {
  UsedPicturesSoftmaskObjectsVisitor masks(job, 0x20000, 0, 0x8820000, 0);
  UsedPicturesVisitor artwork(job, 0x20000, 0, &masks, 0x8820000, 0);
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) QorDB::AcceptVisitor(artwork, tree);
  std::vector<std::string> files;
  for (const UsedPictureEntry& entry : masks.GetUsedPictures()) {
    files.push_back(entry.file ? entry.file->getFullPathAsUtf8() : std::string("(none)"));
  }
  return files;
}

int LinkedStrokes(const jobstr* job) {
  int count = 0;
  QorDB::ListScan scan(jobGetSpahan(job), 42);
  while (const QorDB::Object* object = scan.next()) {
    bool live = true;
    for (const QorDB::Object* o = object; o; o = o->getParent()) live = live && TestArtwork::Live(o);
    const crestroke* creator = live ? GetStrokeCreator(object) : nullptr;
    if (!creator || !creator->GetGenerator()) continue;
    bool generatorLive = true;
    for (const QorDB::Object* o = creator->GetGenerator(); o; o = o->getParent()) {
      generatorLive = generatorLive && TestArtwork::Live(o);
    }
    count += generatorLive;
  }
  return count;
}

// A snapshot with its paint numbers left out.
std::vector<std::string> WithoutPaints(std::vector<std::string> lines) {
  static const std::regex kPaint("paint [0-9]+");
  for (std::string& line : lines) line = std::regex_replace(line, kPaint, "paint P");
  return lines;
}

class PictureMappingUndoTest : public PlacedPictureMappingTest {
 protected:
  void SetUp() override {
    PlacedPictureMappingTest::SetUp();
    UndoRedoOperations::SetNumberOfUndoSteps(10);
  }

  // The job as it is; with a file name also as saved and read back (a save
  // ends the redo list).
  MappingState State(const char* name = nullptr) {
    MappingState state;
    state.live = TestArtwork::Snapshot(mJob);
    state.used = UsedPictureFiles(mJob);
    state.linkedStrokes = LinkedStrokes(mJob);
    if (!name) return state;
    const std::filesystem::path path = mFolder / name;
    EXPECT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, SaveTivaneFileOptions{}, nullptr),
              0);
    jobstr* copy = jobnew(false);
    EXPECT_NE(copy, nullptr);
    ReadOptions read;
    read.keepLayers = 1;
    EXPECT_EQ(filstr::OpenFile(copy, QorSys::FileSpec(path), read, nullptr), 0);
    state.saved = TestArtwork::Snapshot(copy);
    state.savedUsed = UsedPictureFiles(copy);
    state.savedLinkedStrokes = LinkedStrokes(copy);
    jobClose(copy);
    return state;
  }

  static void ExpectSame(const MappingState& actual, const MappingState& expected,
                         const char* what) {
    EXPECT_TRUE(TestArtwork::SameArtwork(actual.live, expected.live)) << what << ": tree";
    EXPECT_EQ(actual.used, expected.used) << what << ": used picture files";
    EXPECT_EQ(actual.linkedStrokes, expected.linkedStrokes) << what << ": linked strokes";
    if (actual.saved.empty() || expected.saved.empty()) return;
    EXPECT_TRUE(TestArtwork::SameArtwork(actual.saved, expected.saved)) << what << ": saved tree";
    EXPECT_EQ(actual.savedUsed, expected.savedUsed) << what << ": saved used picture files";
    EXPECT_EQ(actual.savedLinkedStrokes, expected.savedLinkedStrokes)
        << what << ": saved linked strokes";
  }

  bool Undo() { return GetUndoRedoOperations(mJob)->undo(); }
  bool Redo() { return GetUndoRedoOperations(mJob)->redo(); }
};

// A CMYK document with the merged transparency in its first extra channel
// and a saved alpha channel after it, as ImageMagick writes it with one more
// plane: mapped, it becomes a picture group (see the test above).
std::vector<uint8_t> SavedAlphaPsd(const std::filesystem::path& folder) {
  const std::string made = (folder / "made.psd").string();
  EXPECT_EQ(std::system(("convert -size 40x20 xc:none -fill 'cmyka(0,255,0,0,1)' -draw "
                         "'rectangle 5,5 24,14' -colorspace CMYK -depth 8 -compress None " +
                         made)
                            .c_str()),
            0);
  std::ifstream in(made, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() <= 26 || bytes[13] != 5) {
    ADD_FAILURE() << "CMYK and the merged transparency expected";
    return bytes;
  }
  bytes[13] = 6;
  bytes.insert(bytes.end(), 40 * 20, uint8_t{0x80});
  return bytes;
}

// Mapping, undoing, mapping again, undoing and redoing a placed TIFF, alone
// and with the stroke made from it (which takes the picture's placed paint
// and is mapped too), and a picture that becomes a picture group with its
// stroke: each undo gives back the placed picture, its stroke and its used
// file, also once saved; each redo shows the mapped job again.
TEST_F(PictureMappingUndoTest, UndoGivesThePlacedPicturesBack) {
  struct Case {
    const char* name;
    bool psd;
    bool stroked;
  };
  const Case cases[] = {
      {"a placed TIFF", false, false},
      {"a placed TIFF with a stroke", false, true},
      {"a placed document with alpha and a stroke, mapped into a group", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    int picture = -1;
    QorDB::Object* placed =
        c.psd ? Place(Write("alpha.psd", SavedAlphaPsd(mFolder)), &picture)
              : Place(Write("cmyk.tif", RasterFixtureTiff(5, 3, 4, 0, 72)), &picture);
    placed->namedProperties().set("Name", std::string("picture"));
    if (c.stroked) {
      TivaneLib::ProcessingMode scope(mJob, QorSys::UTF8ToUni16String("STROKE"), 57, true);
      QorDB::select(placed, true);
      Stroker(100, 100, 4, 1, 0).StrokeObjects(mJob);
      QorDB::deselectAll(jobGetSpahan(mJob));
    }
    const MappingState before = State("before.job");
    ASSERT_EQ(before.used.size(), c.stroked ? 2u : 1u);
    ASSERT_EQ(before.savedUsed, before.used);
    EXPECT_EQ(before.linkedStrokes, c.stroked ? 1 : 0);

    ASSERT_TRUE(mapAllPictures(mJob, false));
    const MappingState mapped = State("mapped.job");
    EXPECT_FALSE(TestArtwork::SameArtwork(mapped.live, before.live)) << "nothing was mapped";
    EXPECT_EQ(mapped.linkedStrokes, before.linkedStrokes);
    EXPECT_EQ(mapped.savedLinkedStrokes, before.linkedStrokes);
    EXPECT_TRUE(Undo());
    ExpectSame(State("undone.job"), before, "undo");
    EXPECT_TRUE(placed->getParent() && TestArtwork::Live(placed));

    // Again, now undone and redone before the save.
    ASSERT_TRUE(mapAllPictures(mJob, false));
    const MappingState again = State();
    // The same objects; a picture group's soft masks are new paints.
    EXPECT_TRUE(TestArtwork::SameArtwork(WithoutPaints(again.live), WithoutPaints(mapped.live)))
        << "mapped again";
    EXPECT_TRUE(Undo());
    ExpectSame(State(), before, "second undo");
    EXPECT_TRUE(Redo());
    ExpectSame(State(), again, "redo");
    EXPECT_TRUE(Undo());
    ExpectSame(State(), before, "undo after the redo");
    EXPECT_TRUE(Redo());
    const MappingState redone = State("redone.job");
    ExpectSame(redone, again, "second redo");
    EXPECT_TRUE(TestArtwork::SameArtwork(redone.saved, mapped.saved)) << "second redo, saved";
    EXPECT_EQ(redone.savedUsed, mapped.savedUsed) << "second redo, saved";
    EXPECT_TRUE(Undo());
    ExpectSame(State("undone-again.job"), before, "undo after the save");
  }
}

}  // namespace
