// Undoing and redoing a picture replacement made in one step, as an editor
// makes it: one marked object, everything, a mapped picture keeping its
// mapping, a picture (also a mapped one keeping its mapping) inside a soft
// mask shared by two objects, or by two mask records sharing one content,
// a picture (also a mapped one keeping its mapping) inside a mask in the
// content of such a mask, pictures in masks of a text's paint changes, a
// picture in a fill, a marked group, a stroked picture
// (alone, in a marked group, with its stroke marked too) and EPS
// replacements. The undo gives back the objects, paints, creators, fill
// files, masks (also those inside masks) with their marks, used picture
// files, linked strokes and plates of the job before, also once saved and
// read back; a redo shows the replaced job again; the objects the
// replacement hides are neither written nor printed; a new raster picture in
// a mask is mapped as one in the artwork is. Outside any step the
// replacement goes with the latest step.
#include <kernel/picture/picture_replace.h>

#include <kernel/contone/placed_picture_mapping.h>
#include <kernel/creator/creator.h>
#include <kernel/creator/repetition_creators.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/text_paint_codes.h>
#include <kernel/edit/texts.h>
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
#include <kernel/paint/patterns.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <appcore/text_parameters.h>
#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include "tests/kernel/edit/undo_artwork.h"
#include "tests/kernel/picture/raster_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Named, as the test sources are compiled together.
namespace picture_replace_undo {
namespace {

using Artwork = std::vector<std::string>;
using Plates = std::map<std::string, std::vector<uint8_t>>;

constexpr int kPage = 20000;       // job units square
constexpr int kPlatePixels = 100;  // pixels a side of a rendered plate
constexpr uint32_t kWalkKinds = 42;

// The paints of an object: every paint code of a text, else its paint.
std::vector<uint16_t> PaintsOf(const QorDB::Object* object) {
  std::vector<uint16_t> paints;
  if (const QorDB::Text* text = object->asText()) {
    texsca codes(text);
    for (int code = codes.getNextPaintCode(); code >= 0; code = codes.getNextPaintCode()) {
      paints.push_back(static_cast<uint16_t>(code));
    }
  } else {
    paints.push_back(object->getPaint());
  }
  return paints;
}

// The content of the soft mask that `paintNumber` names, as `title` (the
// objects it shows and their replace marks), then the masks of the objects
// in it, those of the objects in these, and so on.
void DescribeMask(const jobstr* job, uint16_t paintNumber, const std::string& title, int depth,
                  Artwork& lines) {
  const paityp* paint = paipoi(job, paintNumber);
  const pattyp* mask = paint && paint->maskref < kNoPattern ? patpoi(job, paint->maskref) : nullptr;
  if (!mask || !mask->objs || depth > 8) return;
  lines.push_back(title + ":");
  std::vector<std::string> content;
  TestArtwork::Describe(mask->objs, 1, content);
  lines.insert(lines.end(), content.begin(), content.end());
  QorDB::List* list = mask->objs->asList();
  if (!list) return;
  std::vector<const QorDB::Object*> members;
  int marked = 0;
  QorDB::ListScan scan(list, kWalkKinds);
  while (const QorDB::Object* member = scan.next()) {
    marked += member->hasProperties(kReplacePictureMark, true);
    bool live = true;
    for (const QorDB::Object* o = member; o && o != list; o = o->getParent()) {
      live = live && TestArtwork::Live(o);
    }
    if (live) members.push_back(member);
  }
  lines.push_back("  " + std::to_string(marked) + " marked");
  for (size_t i = 0; i < members.size(); ++i) {
    for (const uint16_t code : PaintsOf(members[i])) {
      DescribeMask(job, code, title + ", mask of its object " + std::to_string(i + 1), depth + 1,
                   lines);
    }
  }
}

// The objects with a mapped paint in the soft masks the paint names, and in
// the masks of their objects, and so on.
int MappedInMask(const jobstr* job, uint16_t paintNumber, int depth) {
  const paityp* paint = paipoi(job, paintNumber);
  const pattyp* mask = paint && paint->maskref < kNoPattern ? patpoi(job, paint->maskref) : nullptr;
  QorDB::List* list = mask && mask->objs && depth <= 8 ? mask->objs->asList() : nullptr;
  if (!list) return 0;
  int mapped = 0;
  QorDB::ListScan scan(list, kWalkKinds);
  while (const QorDB::Object* member = scan.next()) {
    bool live = true;
    for (const QorDB::Object* o = member; o && o != list; o = o->getParent()) {
      live = live && TestArtwork::Live(o);
    }
    if (!live) continue;
    mapped += paifla(job, member->getPaint()) == kPaintMapped;
    for (const uint16_t code : PaintsOf(member)) mapped += MappedInMask(job, code, depth + 1);
  }
  return mapped;
}

// The live tree, and below it the file of every fill and the content of
// every soft mask a live object's paint names (the objects the mask shows,
// their replace marks and their own masks), by the object.
Artwork Describe(const jobstr* job) {
  Artwork lines = TestArtwork::Snapshot(job);
  QorDB::ListScan scan(jobGetSpahan(job), kWalkKinds);
  int index = 0;
  while (const QorDB::Object* object = scan.next()) {
    bool live = true;
    for (const QorDB::Object* o = object; o; o = o->getParent()) live = live && TestArtwork::Live(o);
    if (!live) continue;
    ++index;
    if (const auto* fill = dynamic_cast<const crefil*>(
            QorDB::getMatchingObjectCreator(object, kCreatorFill, 0xFFFFFF00))) {
      lines.push_back("fill of object " + std::to_string(index) + ": " +
                      std::filesystem::path(fill->GetFile().getFullPathAsUtf8()).filename().string());
    }
    for (const uint16_t code : PaintsOf(object)) {
      DescribeMask(job, code, "mask of object " + std::to_string(index), 0, lines);
    }
  }
  return lines;
}

// The mapped pictures in the masks of the live objects, each mask counted
// for every object that shows it.
int MappedInMasks(const jobstr* job) {
  int mapped = 0;
  QorDB::ListScan scan(jobGetSpahan(job), kWalkKinds);
  while (const QorDB::Object* object = scan.next()) {
    bool live = true;
    for (const QorDB::Object* o = object; o; o = o->getParent()) {
      live = live && TestArtwork::Live(o);
    }
    if (!live) continue;
    for (const uint16_t code : PaintsOf(object)) mapped += MappedInMask(job, code, 0);
  }
  return mapped;
}

std::vector<std::string> UsedPictureFiles(jobstr* job) {
  UsedPicturesSoftmaskObjectsVisitor masks(job, 0x20000, 0, 0x8820000, 0);
  UsedPicturesVisitor artwork(job, 0x20000, 0, &masks, 0x8820000, 0);
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) QorDB::AcceptVisitor(artwork, tree);
  std::vector<std::string> files;
  for (const UsedPictureEntry& entry : masks.GetUsedPictures()) {
    files.push_back(std::filesystem::path(entry.file ? entry.file->getFullPathAsUtf8() : "(none)")
                        .filename()
                        .string() +
                    (entry.inSoftMask ? " in a mask" : ""));
  }
  return files;
}

// The live strokes whose generator is live too.
int LinkedStrokes(const jobstr* job) {
  const auto live = [](const QorDB::Object* object) {
    for (const QorDB::Object* o = object; o; o = o->getParent()) {
      if (!TestArtwork::Live(o)) return false;
    }
    return true;
  };
  int count = 0;
  QorDB::ListScan scan(jobGetSpahan(job), kWalkKinds);
  while (const QorDB::Object* object = scan.next()) {
    const crestroke* creator = live(object) ? GetStrokeCreator(object) : nullptr;
    if (creator && creator->GetGenerator() && live(creator->GetGenerator())) ++count;
  }
  return count;
}

// Every plate of the job's page, by separation name.
Plates Render(jobstr* job) {
  const QorSys::tn_rectangle<int> border{bortop(job), borlef(job), borbot(job), borrit(job)};
  SC::SP<SC::SeparationTable> table =
      SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true);
  SC::SP<SC::Options> options = SC::OptionsRipFactory();
  options->Set("GradationNoise", 0);
  SC::SP<SC::ScanConverter> stream =
      SC::ScanConverterFactory(SC::EnvironmentFactory(job, border, kPlatePixels, kPlatePixels),
                               table, {0, 0, kPlatePixels, kPlatePixels}, jobGetSpahan(job),
                               options, SC::CacheObjectFactory(*job), SC::ProgressCallback(), 1.0);
  const int planes = stream->GetPlanes();
  std::vector<uint8_t> line(static_cast<size_t>(stream->GetPitch()));
  Plates plates;
  for (int y = 0; y < kPlatePixels; ++y) {
    if (!stream->GetLineInto(line.data())) {
      ADD_FAILURE() << "the render ended at line " << y;
      break;
    }
    for (const SC::SeparationTable::ColorNode& node : table->Channels()) {
      if (node.separation < 0 || node.absent) continue;
      std::vector<uint8_t>& plate = plates[GetSeparationName(job, node.separation)];
      for (int x = 0; x < kPlatePixels; ++x) {
        plate.push_back(line[static_cast<size_t>(x * planes + node.index)]);
      }
    }
  }
  return plates;
}

// What an undo must give back and a redo show again, of the job and of the
// job saved and read back.
struct ReplaceState {
  Artwork live;
  std::vector<std::string> used;
  int linkedStrokes = 0;
  Plates plates;
  Artwork saved;
  std::vector<std::string> savedUsed;
  int savedLinkedStrokes = 0;
  Plates savedPlates;
};

class PictureReplaceUndoTest;

struct Case {
  const char* name;
  // Builds the artwork and marks the objects to replace; true when the
  // mapping is to be kept.
  std::function<bool(PictureReplaceUndoTest&)> build;
  const char* replacement;  // "new.tif" or "new.eps"
  int strokes;              // linked strokes before and after
  int mappedInMasks;        // mapped pictures in the masks once replaced
};

class PictureReplaceUndoTest : public ::testing::Test {
 public:
  void SetUp() override {
    TivaneLibInitialize();
    UndoRedoOperations::SetNumberOfUndoSteps(10);
    mPrevious = QorGen::SetMessageSink(&mMessages);
    mFolder = std::filesystem::temp_directory_path() /
              ("picture_replace_undo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    mPicture = -1;
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    borset(mJob, kPage, kPage);
    sepnewcmyk(mJob, -1, false);
    mLayer = laynew(mJob, "Layer 1", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
    mOld = Write("old.tif", RasterFixtureTiff(6, 4, 4, 0, 72));
    Write("new.tif", RasterFixtureTiff(4, 3, 1, 0, 72));
    std::ofstream(mFolder / "new.eps")
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n%%EOF\n";
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(mPrevious);
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (mFolder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A rectangle showing old.tif, in the layer unless `into` is given.
  QorDB::Path* Placed(int v, int h, bool marked, QorDB::List* into = nullptr) {
    v += bortop(mJob);
    h += borlef(mJob);
    if (mPicture < 0) {
      QorSys::filref ref;
      ref.SetPath(mOld);
      QorSys::fil file;
      EXPECT_EQ(QorSys::filope(&file, nullptr, ref), 0);
      mPicture = picget(mJob, &file, false, 0, -1, true);
      file.Close();
      EXPECT_GE(mPicture, 0);
    }
    const int frame[6] = {v, h, v + 10000, h, v, h + 10000};
    const uint16_t paint = painewepsf(mJob, 0, static_cast<uint16_t>(mPicture), frame, 0, kOpaque,
                                      Normal, kNoSoftMask, 0, 0);
    QorDB::Path* path = QorDB::rec2pat(v, h, v + 3000, h + 4000);
    path->setPaint(paint);
    if (marked) path->setProperties(kReplacePictureMark, true);
    QorDB::objins(into ? into : mLayer, path);
    return path;
  }
  // A detached rectangle at (top, left) .. (bottom, right) on the page.
  QorDB::Path* Rectangle(int top, int left, int bottom, int right) const {
    const int v = bortop(mJob);
    const int h = borlef(mJob);
    return QorDB::rec2pat(v + top, h + left, v + bottom, h + right);
  }
  // Strokes the object as the editor strokes the selection, as one step;
  // the stroke.
  QorDB::Object* Stroke(QorDB::Object* object) {
    TivaneLib::ProcessingMode scope(mJob, QorSys::UTF8ToUni16String("STROKE"), 57, true);
    QorDB::deselectAll(jobGetSpahan(mJob));
    QorDB::select(object, true);
    Stroker(200, 200, 4, 1, 0).StrokeObjects(mJob);
    QorDB::deselectAll(jobGetSpahan(mJob));
    QorDB::ListScan scan(jobGetSpahan(mJob), kWalkKinds);
    while (QorDB::Object* stroke = scan.next()) {
      const crestroke* creator = GetStrokeCreator(stroke);
      if (creator && creator->GetGenerator() == object) return stroke;
    }
    ADD_FAILURE() << "no stroke of the object";
    return nullptr;
  }
  // A new group holding the marked picture at (v, h), for the content of a
  // soft mask; with `mapped` the picture is mapped first.
  QorDB::Sequence* PictureContent(bool mapped, int v = 1000, int h = 1000) {
    QorDB::Sequence* content = QorDB::gronew();
    QorDB::Object* picture = Placed(v, h, true, mapped ? nullptr : content);
    if (mapped) {
      // Mapped in the layer, where the mapped copy takes its place; the copy
      // then moves into the content and the picture goes.
      QorDB::Object* slot = picture;
      EXPECT_GE(mapPlacedTiffOrJpeg(mJob, mPicture, &slot, nullptr, nullptr, nullptr, -1, 0x40), 0);
      EXPECT_TRUE(slot && slot != picture && paifla(mJob, slot->getPaint()) == kPaintMapped);
      if (slot && slot != picture) {
        QorDB::objrem(QorDB::objext(picture));
        QorDB::objins(content, QorDB::objext(slot));
        slot->setProperties(kReplacePictureMark, true);
      }
    }
    return content;
  }
  // Two objects in the layer showing `masks` (one mask for both, or one
  // each) over a flat paint.
  void MaskedOwners(uint16_t first, uint16_t second) {
    for (const auto& [v, mask] : {std::pair{1000, first}, std::pair{6000, second}}) {
      QorDB::Path* owner = Rectangle(v, 1000, v + 3000, 5000);
      owner->setPaint(paintAdjustSoftMask(mJob, Flat(3, 80), mask));
      QorDB::objins(mLayer, owner);
    }
  }
  // Two objects sharing a soft mask that shows the marked picture (mapped
  // first with `mapped`); with `otherFlags` the second object shows the
  // content through a mask record of these flags, sharing the content.
  void SharedMask(bool mapped, std::optional<int> otherFlags = std::nullopt) {
    const uint16_t mask = masknew(mJob, PictureContent(mapped), 0);
    const uint16_t other = otherFlags ? maskAdjustFlags(mJob, mask, *otherFlags) : mask;
    EXPECT_EQ(maskGetObject(mJob, other), maskGetObject(mJob, mask));
    MaskedOwners(mask, other);
  }
  // Two objects sharing a soft mask whose content holds an object with a
  // mask of its own, which shows the marked picture; with `mapped` the
  // picture is mapped first.
  void NestedMasks(bool mapped) {
    const uint16_t innerMask = masknew(mJob, PictureContent(mapped), 0);
    QorDB::Sequence* outer = QorDB::gronew();
    QorDB::Path* holder = Rectangle(500, 500, 5500, 5500);
    holder->setPaint(paintAdjustSoftMask(mJob, Flat(1, 100), innerMask));
    QorDB::objins(outer, holder);
    const uint16_t outerMask = masknew(mJob, outer, 0);
    MaskedOwners(outerMask, outerMask);
  }
  // A text of two runs, written as the editor writes it: the first through
  // a mask showing the marked picture with `ownMask` (the text's own paint
  // then), else without a mask; the second in a paint change through a mask
  // showing the marked picture. The runs print in cyan through their masks,
  // and so once saved and read back.
  void MaskedText(int v, bool ownMask) {
    const uint16_t cyan = Flat(0, 100);
    const uint16_t first =
        ownMask ? paintAdjustSoftMask(mJob, cyan, masknew(mJob, PictureContent(false, v), 0))
                : cyan;
    const uint16_t second =
        paintAdjustSoftMask(mJob, cyan, masknew(mJob, PictureContent(false, v + 500), 0));
    ASSERT_EQ(texbeg(bortop(mJob) + v + 2500, borlef(mJob) + 1000), 0);
    std::vector<int> run(TivaneCore::kTextParameterCount);
    TivaneCore::texparres(run.data());
    run[TivaneCore::kTextFont] = texfon(mJob, "DejaVuSans");
    run[TivaneCore::kTextSize] = 3000;
    run[TivaneCore::kTextPaint] = first;
    texadd(run.data(), "ab");
    run[TivaneCore::kTextPaint] = second;
    texadd(run.data(), "cd");
    QorDB::Object* text = texend(mJob);
    ASSERT_NE(text, nullptr);
    QorDB::objins(mLayer, text);
    EXPECT_EQ(PaintsOf(text), (std::vector<uint16_t>{first, second}));
    EXPECT_EQ(text->getPaint(), first);
  }
  uint16_t Flat(int slot, int percent) {
    uint8_t values[64];
    std::fill(std::begin(values), std::end(values), 255);
    values[slot] = static_cast<uint8_t>(percent);
    return painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0, false);
  }

  // The job as it is; with a file name also as saved and read back.
  ReplaceState State(const char* name = nullptr) {
    ReplaceState state;
    state.live = Describe(mJob);
    state.used = UsedPictureFiles(mJob);
    state.linkedStrokes = LinkedStrokes(mJob);
    state.plates = Render(mJob);
    if (!name) return state;
    const std::filesystem::path path = mFolder / name;
    EXPECT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, SaveTivaneFileOptions{}, nullptr),
              0);
    jobstr* copy = jobnew(false);
    EXPECT_NE(copy, nullptr);
    ReadOptions read;
    read.keepLayers = 1;
    EXPECT_EQ(filstr::OpenFile(copy, QorSys::FileSpec(path), read, nullptr), 0);
    state.saved = Describe(copy);
    state.savedUsed = UsedPictureFiles(copy);
    state.savedLinkedStrokes = LinkedStrokes(copy);
    state.savedPlates = Render(copy);
    jobClose(copy);
    return state;
  }

  static void ExpectSame(const ReplaceState& actual, const ReplaceState& expected,
                         const char* what) {
    EXPECT_TRUE(TestArtwork::SameArtwork(actual.live, expected.live)) << what << ": tree";
    EXPECT_EQ(actual.used, expected.used) << what << ": used picture files";
    EXPECT_EQ(actual.linkedStrokes, expected.linkedStrokes) << what << ": linked strokes";
    EXPECT_TRUE(actual.plates == expected.plates) << what << ": plates";
    if (actual.saved.empty() || expected.saved.empty()) return;
    EXPECT_TRUE(TestArtwork::SameArtwork(actual.saved, expected.saved)) << what << ": saved tree";
    EXPECT_EQ(actual.savedUsed, expected.savedUsed) << what << ": saved used picture files";
    EXPECT_EQ(actual.savedLinkedStrokes, expected.savedLinkedStrokes)
        << what << ": saved linked strokes";
    EXPECT_TRUE(actual.savedPlates == expected.savedPlates) << what << ": saved plates";
  }

  // The artwork of the case, a black square the replacement leaves alone
  // (the plates print something) and an empty step that makes the levels
  // final and counts the used separations, as the next step does. True when
  // the mapping is to be kept.
  bool Build(const Case& c) {
    const bool keepMapping = c.build(*this);
    QorDB::Path* square = Rectangle(12000, 12000, 16000, 16000);
    square->setPaint(Flat(3, 100));
    QorDB::objins(mLayer, square);
    { TivaneLib::ProcessingMode next(mJob, QorSys::UTF8ToUni16String("NEXT"), 0, true); }
    return keepMapping;
  }

  // The replacement as the host makes it: one step; or, with `inStep`
  // false, outside any step.
  int Replace(const char* file, bool keepMapping, bool inStep = true) {
    std::optional<TivaneLib::ProcessingMode> scope;
    if (inStep) scope.emplace(mJob, QorSys::UTF8ToUni16String("REPLACE PICTURE"), 0, true);
    QorSys::filref ref;
    ref.SetPath((mFolder / file).string());
    QorSys::fil opened;
    EXPECT_EQ(QorSys::filope(&opened, nullptr, ref), 0);
    const int result = replaceallpic(mJob, &opened, false, -1, 0, false, keepMapping, false);
    opened.Close();
    return result;
  }
  bool Undo() { return GetUndoRedoOperations(mJob)->undo(); }
  bool Redo() { return GetUndoRedoOperations(mJob)->redo(); }

  jobstr* mJob = nullptr;
  QorDB::Layer* mLayer = nullptr;
  std::filesystem::path mFolder;
  std::string mOld;
  int mPicture = -1;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

const Case kCases[] = {
    {"one object",
     [](PictureReplaceUndoTest& t) {
       t.Placed(1000, 1000, true);
       t.Placed(6000, 1000, false);
       return false;
     },
     "new.tif", 0, 0},
    {"everything",
     [](PictureReplaceUndoTest& t) {
       t.Placed(1000, 1000, true);
       t.Placed(6000, 1000, true);
       return false;
     },
     "new.tif", 0, 0},
    {"everything with an EPS file",
     [](PictureReplaceUndoTest& t) {
       t.Placed(1000, 1000, true);
       t.Placed(6000, 1000, true);
       return false;
     },
     "new.eps", 0, 0},
    {"a mapped picture keeping its mapping",
     [](PictureReplaceUndoTest& t) {
       t.Placed(1000, 1000, false);
       t.Placed(6000, 1000, false);
       EXPECT_TRUE(mapAllPictures(t.mJob, false));
       const QorDB::Object* first = t.mLayer->getHeader();
       while (first && !TestArtwork::Live(first)) first = first->getNext();
       EXPECT_TRUE(first && paifla(t.mJob, first->getPaint()) == kPaintMapped);
       if (first) const_cast<QorDB::Object*>(first)->setProperties(kReplacePictureMark, true);
       return true;
     },
     "new.tif", 0, 0},
    {"inside a soft mask shared by two objects",
     [](PictureReplaceUndoTest& t) {
       t.SharedMask(false);
       return false;
     },
     "new.tif", 0, 1},
    {"a mapped picture keeping its mapping inside a soft mask shared by two objects",
     [](PictureReplaceUndoTest& t) {
       t.SharedMask(true);
       return true;
     },
     "new.tif", 0, 2},
    {"inside a soft mask shared by two mask records of one content",
     [](PictureReplaceUndoTest& t) {
       t.SharedMask(false, 2);
       return false;
     },
     "new.tif", 0, 1},
    {"inside the masks of a text's paint change and of a text replaced through its own mask",
     [](PictureReplaceUndoTest& t) {
       t.MaskedText(1000, false);
       t.MaskedText(6000, true);
       return false;
     },
     "new.tif", 0, 3},
    {"inside a mask in the content of a mask shared by two objects",
     [](PictureReplaceUndoTest& t) {
       t.NestedMasks(false);
       return false;
     },
     "new.tif", 0, 1},
    {"a mapped picture keeping its mapping inside a mask in another mask's content",
     [](PictureReplaceUndoTest& t) {
       t.NestedMasks(true);
       return true;
     },
     "new.tif", 0, 2},
    {"a picture in a fill",
     [](PictureReplaceUndoTest& t) {
       QorDB::Sequence* group = QorDB::gronew();
       auto* fill = new crefil(t.mJob);
       QorSys::filref file;
       file.SetPath(t.mOld);
       fill->SetFile(file);
       group->setObjectCreator(fill);
       t.Placed(1000, 1000, true, group);
       QorDB::objins(t.mLayer, group);
       return false;
     },
     "new.tif", 0, 0},
    {"a marked group",
     [](PictureReplaceUndoTest& t) {
       QorDB::Sequence* group = QorDB::gronew();
       group->setPaint(t.Flat(0, 50));
       group->setProperties(kReplacePictureMark, true);
       t.Placed(1000, 1000, true, group);
       QorDB::Path* other = t.Rectangle(6000, 1000, 8000, 3000);
       other->setPaint(t.Flat(1, 40));
       QorDB::objins(group, other);
       QorDB::objins(t.mLayer, group);
       return false;
     },
     "new.eps", 0, 0},
    {"a stroked picture in a marked group",
     [](PictureReplaceUndoTest& t) {
       QorDB::Sequence* group = QorDB::gronew();
       group->setPaint(t.Flat(0, 50));
       group->setProperties(kReplacePictureMark, true);
       QorDB::objins(t.mLayer, group);
       t.Stroke(t.Placed(1000, 1000, true, group));
       t.Placed(6000, 1000, false, group);
       return false;
     },
     "new.eps", 1, 0},
    {"a stroked picture",
     [](PictureReplaceUndoTest& t) {
       t.Stroke(t.Placed(1000, 1000, true));
       t.Placed(6000, 1000, false);
       return false;
     },
     "new.tif", 1, 0},
    {"a stroked picture and its stroke",
     [](PictureReplaceUndoTest& t) {
       QorDB::Object* stroke = t.Stroke(t.Placed(1000, 1000, true));
       if (stroke) stroke->setProperties(kReplacePictureMark, true);
       return false;
     },
     "new.tif", 1, 0},
    {"a stroked picture and its stroke with an EPS file",
     [](PictureReplaceUndoTest& t) {
       QorDB::Object* stroke = t.Stroke(t.Placed(1000, 1000, true));
       if (stroke) stroke->setProperties(kReplacePictureMark, true);
       return false;
     },
     "new.eps", 1, 0},
};

// Replace, save, undo; replace again, undo, redo, undo, redo, save, undo:
// each undo gives the job before back, each redo the replaced job, in memory
// and as saved; the replaced job prints as it reads back.
TEST_F(PictureReplaceUndoTest, UndoGivesTheReplacedObjectsBackAndRedoReplacesThemAgain) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const bool keepMapping = Build(c);
    const ReplaceState before = State("before.job");
    ASSERT_FALSE(before.live.empty());
    EXPECT_EQ(before.linkedStrokes, c.strokes);
    EXPECT_EQ(before.savedLinkedStrokes, c.strokes);

    EXPECT_NE(Replace(c.replacement, keepMapping), 0);
    EXPECT_EQ(MappedInMasks(mJob), c.mappedInMasks) << "mapped pictures in masks";
    const ReplaceState replaced = State("replaced.job");
    EXPECT_FALSE(TestArtwork::SameArtwork(replaced.live, before.live)) << "nothing was replaced";
    EXPECT_NE(replaced.used, before.used) << "nothing was replaced";
    EXPECT_EQ(replaced.linkedStrokes, c.strokes);
    // The objects the replacement hid are neither written nor printed.
    EXPECT_EQ(replaced.saved.size(), replaced.live.size());
    EXPECT_EQ(replaced.savedUsed, replaced.used);
    EXPECT_EQ(replaced.savedLinkedStrokes, c.strokes);
    EXPECT_TRUE(replaced.savedPlates == replaced.plates) << "the saved job prints otherwise";

    EXPECT_TRUE(Undo());
    ExpectSame(State("undone.job"), before, "undo");

    // Again, undone and redone before the save.
    EXPECT_NE(Replace(c.replacement, keepMapping), 0);
    const ReplaceState again = State();
    EXPECT_EQ(again.used, replaced.used) << "replaced again";
    EXPECT_TRUE(Undo());
    ExpectSame(State(), before, "second undo");
    EXPECT_TRUE(Redo());
    ExpectSame(State(), again, "redo");
    EXPECT_TRUE(Undo());
    ExpectSame(State(), before, "undo after the redo");
    EXPECT_TRUE(Redo());
    const ReplaceState redone = State("redone.job");
    ExpectSame(redone, again, "second redo");
    EXPECT_EQ(redone.savedUsed, replaced.savedUsed) << "second redo, saved";
    EXPECT_EQ(redone.savedLinkedStrokes, c.strokes) << "second redo, saved";
    EXPECT_TRUE(redone.savedPlates == replaced.savedPlates) << "second redo, saved";
    EXPECT_TRUE(Undo());
    ExpectSame(State("undone-again.job"), before, "undo after the save");
  }
}

// Outside any step the replacement goes with the latest step, as the
// objects it hides and makes do: that step's undo gives the job before it
// back and its redo the replaced job.
TEST_F(PictureReplaceUndoTest, OutsideAnyStepTheReplacementGoesWithTheLatestStep) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const bool keepMapping = Build(c);
    const ReplaceState before = State("before.job");
    EXPECT_EQ(before.linkedStrokes, c.strokes);

    EXPECT_NE(Replace(c.replacement, keepMapping, false), 0);
    EXPECT_EQ(MappedInMasks(mJob), c.mappedInMasks) << "mapped pictures in masks";
    const ReplaceState replaced = State("replaced.job");
    EXPECT_FALSE(TestArtwork::SameArtwork(replaced.live, before.live)) << "nothing was replaced";
    EXPECT_EQ(replaced.linkedStrokes, c.strokes);
    EXPECT_EQ(replaced.saved.size(), replaced.live.size());
    EXPECT_TRUE(replaced.savedPlates == replaced.plates) << "the saved job prints otherwise";
    EXPECT_TRUE(Undo());
    ExpectSame(State(), before, "undo");
    EXPECT_TRUE(Redo());
    ExpectSame(State("redone.job"), replaced, "redo");
    EXPECT_TRUE(Undo());
    ExpectSame(State("undone.job"), before, "undo after the save");
  }
}

// A new picture that cannot be mapped (RGB) stays placed, in the artwork as
// in a mask's content, and the replacement says how many, as the mapping of
// the job's pictures does; the undo gives the job before back.
TEST_F(PictureReplaceUndoTest, PicturesLeftUnmappedAreSaid) {
  Write("rgb.tif", RasterFixtureTiff(4, 3, 3, 0, 72));
  const Case c{"rgb", [](PictureReplaceUndoTest& t) {
                 t.Placed(1000, 1000, true);
                 t.SharedMask(false);
                 return false;
               },
               "rgb.tif", 0, 0};
  Build(c);
  const ReplaceState before = State();
  mMessages.Clear();
  EXPECT_NE(Replace(c.replacement, false), 0);
  std::string expected =
      TivaneCore::GetLocalizedUTF8String("FOUND %D PICTURES IN COLORSPACE UNSUITABLE FOR MAPPING");
  expected.replace(expected.find("%D"), 2, "2");
  const std::vector<std::string> said = mMessages.Texts();
  EXPECT_EQ(std::count(said.begin(), said.end(), expected), 1);
  EXPECT_EQ(MappedInMasks(mJob), 0);
  const std::vector<std::string> used = UsedPictureFiles(mJob);
  EXPECT_EQ(std::count(used.begin(), used.end(), std::string("rgb.tif in a mask")), 1);
  EXPECT_TRUE(Undo());
  ExpectSame(State(), before, "undo");
}

}  // namespace
}  // namespace picture_replace_undo
