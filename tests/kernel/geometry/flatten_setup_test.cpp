// Flattening tied to the job: the set-up of a save in an older version, the
// flattening of a job in place, the cache of flattened copies, and the raster
// road that flattens objects into one picture.

#include "tests/kernel/geometry/opacity_picture.h"
#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/geometry/flatten_picture.h>
#include <kernel/geometry/flatten_setup.h>
#include <kernel/geometry/flattening_visitors.h>
#include <kernel/geometry/geo_flattener.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/objectdb.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/filref.h>
#include <syslib/progress.h>

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace PaintTest;

// Checks flattening as a job goes through it, mostly by rendering the job before and after and
// comparing the bytes. The fixture gives every test a job with a layer, fixed flattener settings
// and a recorder for messages. SpaSetter decides whether a flattened copy of the object tree is
// needed and makes it; saving, in-place flattening and FlattenerCache build on that copy. The
// later tests call flatten, which turns selected objects into one clipped picture. The flattener
// settings, the cache and the message sink are shared by the whole process, so TearDown has to put
// them back.
constexpr uint16_t kSetupFull = 25600;
// Rendered to 60 x 60 pixels, so one pixel covers 1000 units, or 1 mm. A flattening resolution of
// 25.4 per inch is also one pixel per mm, which lines the flattened pictures up with the rendered
// grid.
constexpr QorSys::tn_rectangle<int> kSetupWindow{0, 0, 60000, 60000};
constexpr int kSetupPixels = 60;

// A 50 % magenta square over a cyan one on the layer "Art".
class FlattenSetupTest : public PaintJobTest {
 protected:
  // The base set-up comes first because it provides mJob. The settings are copied to mModel before
  // they are changed, since TearDown restores them from there.
  void SetUp() override {
    PaintJobTest::SetUp();
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    mFolder =
        std::filesystem::temp_directory_path() / ("flatten_setup_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    mLayer = laycur(mJob);
    if (!mLayer) mLayer = laynew(mJob, "Art", 0, nullptr);
    QorSys::cancelset(false);
    FileSelector::Instance().setUseTempFiles(true);
    mModel = FlattenerSettings::Instance();
    // Noise would make two renders of the same artwork differ, so it is off unless a test sets it.
    FlattenerSettings::Instance().SetNoise(0);
    FlattenerSettings::Instance().SetResolution(25.4);
    FlattenerSettings::Instance().SetMaximumResolution(25.4);
    mPrevious = QorGen::SetMessageSink(&mMessages);
  }
  // The sink goes back first: mMessages is a member of the fixture and must not be reachable once
  // the test object is gone. The error code overload keeps a folder that cannot be removed from
  // throwing.
  void TearDown() override {
    QorGen::SetMessageSink(mPrevious);
    FlattenerSettings::Instance() = mModel;
    FlattenerCache::instance().clear();
    FileSelector::Instance().RemoveTempFiles();
    FileSelector::Instance().setUseTempFiles(false);
    PaintJobTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }
  // Values are 16-bit inks, percent times 256, so 40 % is 10240. Slots that are not listed stay
  // 0xFF00, unpainted, which differs from a painted 0: unpainted lets the ink below show, 0 knocks
  // it out.
  uint16_t Flat16(std::initializer_list<std::pair<int, int>> slotValues,
                  uint16_t opacity = kSetupFull) {
    Values16 v = Filled16(0xFF00);
    for (auto [slot, value] : slotValues)
      v[static_cast<size_t>(slot)] = static_cast<uint16_t>(value);
    return painewflat16(mJob, 0, v.data(), opacity, Normal, kNoSoftMask, 0, false);
  }
  // The list takes the path on top of what it holds; the returned pointer lets a test look at the
  // flags and neighbours of the path afterwards.
  QorDB::Path* Add(int top, int left, int bottom, int right, uint16_t paint,
                   QorDB::List* into = nullptr) {
    QorDB::Path* path = Box(top, left, bottom, right, paint);
    QorDB::addontop(into ? into : static_cast<QorDB::List*>(mLayer), path);
    return path;
  }
  // The squares overlap from 20000 to 40000. The upper one has half opacity, which is what gives
  // the flattener something to do.
  void TransparentScene() {
    Add(10000, 10000, 40000, 40000, Flat16({{mCyan, 40 * 256}}));
    Add(20000, 20000, 50000, 50000, Flat16({{mMagenta, 60 * 256}}, 12800));
  }
  // Draws whatever tree the job holds at the moment, so a test can render a flattened copy by
  // putting it into the job first. The result is row after row of pitch bytes, with the channels
  // of a pixel side by side.
  static std::vector<uint8_t> Render(jobstr* job) {
    SC::AllPassSeparationFilter all;
    auto options = SC::OptionsRipFactory();
    // Gradation noise is off for the same reason as the flattener's noise: renders are compared
    // byte by byte.
    options->Set("GradationNoise", 0);
    auto converter = SC::ScanConverterFactory(
        SC::EnvironmentFactory(job, kSetupWindow, kSetupPixels, kSetupPixels),
        SC::SeparationTableJobFactory(job, all, false, false, false),
        QorSys::tn_rectangle<int>{0, 0, kSetupPixels, kSetupPixels}, jobGetSpahan(job), options,
        SC::CacheObjectFactory(*job), {}, 1.0);
    std::vector<uint8_t> out;
    const int pitch = converter->GetPitch();
    for (int row = 0; row < kSetupPixels; ++row) {
      const uint8_t* line = converter->GetLine();
      // A missing line ends the render early. The buffer is then shorter than a complete one,
      // which WorstDifference reports as a mismatch.
      if (!line) break;
      out.insert(out.end(), line, line + pitch);
    }
    return out;
  }
  static int WorstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Bytes differ by 255 at most, so 1000 stands apart as a difference in size and fails every
    // tolerance used here.
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
  }
  static std::vector<QorDB::Layer*> Layers(jobstr* job) {
    std::vector<QorDB::Layer*> layers;
    QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropLayer);
    while (QorDB::Object* o = scan.nexhig()) {
      if (o->isLayer()) layers.push_back(o->asLayer());
    }
    return layers;
  }
  // The paths of the job that are not marked deleted.
  static int LivePaths(jobstr* job) {
    int n = 0;
    QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropPath | QorDB::kPropCompound,
                         QorDB::kPropDeleted, 0, QorDB::kPropDeleted, 0);
    while (scan.nexgro()) ++n;
    return n;
  }
  // Counts whole messages equal to the localized text of the key, so a message with anything added
  // to it is not found.
  int Count(const char* key) const {
    const std::string text = TivaneCore::GetLocalizedUTF8String(key);
    const std::vector<std::string> texts = mMessages.Texts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }
  std::filesystem::path mFolder;
  QorDB::Layer* mLayer = nullptr;
  FlattenerSettings mModel;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

// ---- The set-up ----------------------------------------------------------------------------

TEST_F(FlattenSetupTest, SettingsOfTheSetUpAndTheDisabledFlattener) {
  TransparentScene();
  // Odd values make it plain that each setting was copied from the model and is not a default.
  FlattenerSettings& model = FlattenerSettings::Instance();
  model.SetNoise(7);
  model.SetResolution(123.0);
  model.SetMaximumResolution(456.0);
  model.SetNoNoiseInterval(10.0, 20.0);
  model.SetUseNoNoiseInterval(0);
  model.SetVectorizePictures(1);
  {
    SpaSetter setup(mJob, false);
    EXPECT_EQ(setup.GetOriginalSpa(), jobGetSpahan(mJob));
    EXPECT_EQ(setup.GetOriginalLayer(), laycur(mJob));
    // Both are switched on beforehand to show that the preparation for an older file turns them
    // off again.
    setup.setFlattenOverprint(true);
    setup.setFlattenOpacityChannels(true);
    setup.PrepareForOldTivaneFileOutput();
    const BlendFlattenerSettings& s = setup.GetSettings();
    EXPECT_FALSE(s.useTempFiles);
    EXPECT_EQ(s.noise, 7);
    EXPECT_EQ(s.resolution, 123.0);
    EXPECT_EQ(s.maximumResolution, 456.0);
    // The interval is taken whether or not the model uses it.
    EXPECT_EQ(s.noNoiseIntervalStart, 10.0);
    EXPECT_EQ(s.noNoiseIntervalEnd, 20.0);
    EXPECT_TRUE(s.convertNewImageFormatsToTIFF);
    EXPECT_FALSE(s.flattenOverprint);
    EXPECT_FALSE(s.flattenBlackOverprint);
    EXPECT_FALSE(s.flattenOpacityChannels);
    // Stays off although the model asks for vectorised pictures; the interactive preparation below
    // does take that wish over.
    EXPECT_FALSE(s.vectorizeICTs);
  }
  {
    SpaSetter setup(mJob, false);
    InteractiveFlatteningSettings interactive;
    interactive.flattenOverprint = 1;
    setup.PrepareForInteractiveFlattening(interactive);
    const BlendFlattenerSettings& s = setup.GetSettings();
    EXPECT_EQ(s.noNoiseIntervalStart, 0.0) << "the model does not use its interval";
    EXPECT_TRUE(s.flattenOverprint);
    EXPECT_TRUE(s.flattenBlackOverprint);
    EXPECT_TRUE(s.flattenOpacityChannels);
    EXPECT_TRUE(s.vectorizeICTs);
  }
  {
    // Disabled and without colour management: nothing is asked of the
    // handler (it keeps its own settings) and nothing is made.
    SpaSetter setup(mJob, false);
    // Set on the set-up only. As the flattener is disabled, the value must not reach the handler,
    // which is checked below.
    setup.setResolution(77.0);
    setup.setUseColorManager(false);
    setup.disableFlattener();
    EXPECT_FALSE(setup.JobNeedsFlattening());
    EXPECT_EQ(setup.FlattenJobSpa(), nullptr);
    EXPECT_NE(setup.GetHandler()->GetSettings().resolution, 77.0);
    // The cached answer is -1 while the question has not been asked, 0 for no and 1 for yes.
    EXPECT_EQ(setup.GetNeedsFlatteningCache(), 0);
  }
  {
    SpaSetter setup(mJob, false);
    setup.setResolution(25.4);
    setup.setMaximumResolution(25.4);
    setup.setNoise(0);
    EXPECT_EQ(setup.GetNeedsFlatteningCache(), -1);
    EXPECT_TRUE(setup.JobNeedsFlattening());
    EXPECT_EQ(setup.GetNeedsFlatteningCache(), 1);
    // The tree belongs to the caller, who frees it with spadel; the job goes on using its own.
    QorDB::SpatialTree* tree = setup.FlattenJobSpa();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(setup.GetNeedsFlatteningCache(), -1) << "the need is asked again next time";
    EXPECT_TRUE(setup.WasFlattened());
    EXPECT_FALSE(setup.FlatteningWasCancelled());
    EXPECT_EQ(Layers(mJob).size(), 1u) << "the job itself is left alone";
    QorDB::spadel(tree);
  }
  {
    // A copy shares the handler and counts as a set-up of its own.
    SpaSetter setup(mJob, true);
    SpaSetter copy(setup);
    EXPECT_EQ(copy.GetHandler(), setup.GetHandler());
    EXPECT_EQ(SpaSetter::GetFlatteningLevel(), 2);
  }
  // The level counts the set-ups alive at the moment. The copy above raised it to 2, and every
  // block has now destroyed its own, so a count that missed one would show here.
  EXPECT_EQ(SpaSetter::GetFlatteningLevel(), 0);
}

// Saving in version 18 writes the flattened copy; the job keeps its own
// artwork and current layer.
// Nothing to flatten but a picture whose opacity is only on or off: the
// vectorise-only set-up hands back a copy in which the picture is cut to its
// opaque half without the channel; the copy renders as the job, whose own
// artwork is untouched. Without the flag there is no copy.
TEST_F(FlattenSetupTest, VectorizeOnlyCopyCutsOpacityThatIsAShape) {
  const std::string path = (mFolder / "half.tif").string();
  // 200 pixels at 254 per inch are 20 mm, just the size of the square it fills below. Columns 0 to
  // 99 are opaque and the rest clear, so the opacity amounts to a cut at half the width.
  ASSERT_TRUE(
      geotest::WriteOpacityPicture(path, 200, 254.0, [](int x, int) { return x < 100 ? 255 : 0; }));
  QorSys::filref ref;
  ref.SetPath(path);
  const int map = mapdattifopa(mJob, ref, -1, -1, 0, 100);
  ASSERT_TRUE(maphasopa(mJob, map));
  // Three points: the origin and the ends of the two axes. Axes of 10000 units show the picture at
  // its natural size.
  const int geometry[6] = {20000, 20000, 30000, 20000, 20000, 30000};
  // The yellow square is opaque, so it gives the flattener no work but makes the clear half of the
  // picture visible in the render.
  Add(10000, 10000, 50000, 50000, Flat16({{mYellow, 30 * 256}}));
  QorDB::Path* picture = Add(20000, 20000, 40000, 40000,
                             painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, kSetupFull,
                                       Normal, kNoSoftMask, kPaintNoScreen));
  updateSeparationUsage(mJob);
  const std::vector<uint8_t> before = Render(mJob);
  for (const bool vectorize : {false, true}) {
    SCOPED_TRACE(vectorize ? "vectorise opacity" : "nothing to do");
    SpaSetter setup(mJob, false);
    setup.setUseColorManager(false);
    setup.setVectorizeOpacity(vectorize);
    QorDB::SpatialTree* copy = setup.FlattenJobSpa();
    EXPECT_FALSE(setup.FlatteningWasCancelled());
    if (!vectorize) {
      EXPECT_EQ(copy, nullptr);
      continue;
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, jobGetSpahan(mJob));
    // The job's own picture must be neither deleted nor stripped of its channel, because only the
    // copy may change.
    EXPECT_FALSE(picture->hasProperties(QorDB::kPropDeleted, true));
    EXPECT_TRUE(maphasopa(mJob, paipoi(mJob, picture->getPaint())->ref));
    // In the copy: the picture, deleted, and its opaque half without the
    // channel.
    int withChannel = 0;
    int without = 0;
    QorDB::ListScan scan(copy, QorDB::kPropPath, QorDB::kPropDeleted, 0, 0, 0);
    while (QorDB::Object* o = scan.next()) {
      // The yellow square is in the copy too, but its paint is not a mapped one, so only pieces of
      // the picture are counted.
      const paityp* r = paipoi(mJob, o->getPaint());
      if (r && r->fla == kPaintMapped) ++(maphasopa(mJob, r->ref) ? withChannel : without);
    }
    EXPECT_EQ(withChannel, 0);
    EXPECT_EQ(without, 1);
    QorDB::SpatialTree* own = jobGetSpahan(mJob);
    // Render draws the job's tree, so the copy is put in for one render. The own tree must be back
    // before spadel, or the job would be left pointing at freed objects.
    jobSetSpahan(mJob, copy);
    const std::vector<uint8_t> after = Render(mJob);
    jobSetSpahan(mJob, own);
    EXPECT_LE(WorstDifference(before, after), 2);
    QorDB::spadel(copy);
  }
}

// The save makes a flattened tree, writes it and puts the job back as it was. The file is then
// opened as a second job and compared with the first.
TEST_F(FlattenSetupTest, OlderVersionSaveWritesTheFlattenedCopy) {
  TransparentScene();
  const std::vector<uint8_t> before = Render(mJob);
  QorDB::SpatialTree* own = jobGetSpahan(mJob);
  const std::filesystem::path path = mFolder / "older.job";
  SaveTivaneFileOptions options;
  options.olderVersion = 1;
  ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, options, nullptr), 0);
  // These three checks cover the way back: the same tree, the same current layer and both original
  // squares still live.
  EXPECT_EQ(jobGetSpahan(mJob), own);
  EXPECT_EQ(laycur(mJob), mLayer);
  EXPECT_EQ(LivePaths(mJob), 2);
  // The older version applies to that one save only; later saves must use the current version
  // again.
  EXPECT_EQ(getWriteFileVersion(), 20);

  jobstr* copy = jobnew(false);
  ASSERT_NE(copy, nullptr);
  ReadOptions read;
  // Keeps the layers of the file, so that the name of the flattened layer can be checked.
  read.keepLayers = 1;
  ASSERT_EQ(filstr::OpenFile(copy, QorSys::FileSpec(path), read, nullptr), 0);
  const std::vector<QorDB::Layer*> layers = Layers(copy);
  ASSERT_EQ(layers.size(), 1u);
  // One layer in place of the job's own shows that the flattened tree was written and not the
  // original artwork.
  EXPECT_EQ(layers[0]->getName(), TivaneCore::GetLocalizedUTF8String("LAYER FLATTENED"));
  EXPECT_LE(WorstDifference(before, Render(copy)), 2);
  TivaneGeo::FlattenHandler handler(copy);
  EXPECT_FALSE(handler.JobNeedsFlattening()) << "the copy holds no transparency";
}

// In place: only visible, unlocked layers are flattened; one undo restores.
TEST_F(FlattenSetupTest, FlatteningTheJobInPlace) {
  TransparentScene();
  QorDB::Layer* hidden = laynew(mJob, "Hidden", 0, nullptr);
  // Transparent as well, so it would be flattened if hidden layers were not left out.
  Add(0, 0, 5000, 5000, Flat16({{mYellow, 50 * 256}}, 12800), hidden);
  QorDB::flaset(hidden, QorDB::kPropHidden);
  // Makes the first layer current again after the second was added.
  laysetcur(mJob, mLayer);
  const std::vector<uint8_t> before = Render(mJob);
  const int level = undlev(mJob);

  SpaSetter setup(mJob, false);
  // Uses the interactive defaults, with nothing asked for beyond plain flattening.
  setup.PrepareForInteractiveFlattening(InteractiveFlatteningSettings{});
  doFlattenJob(mJob, setup);
  EXPECT_EQ(Count("FLATTENING HIDDEN OR LOCKED LAYERS"), 1);
  const std::vector<QorDB::Layer*> layers = Layers(mJob);
  // The two layers from before remain and the flattened one comes last, above them.
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers.back()->getName(), TivaneCore::GetLocalizedUTF8String("LAYER FLATTENED"));
  // The visible layer's squares are marked deleted, the hidden one's stays.
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
    EXPECT_NE(o->getProperties() & QorDB::kPropDeleted, 0u);
  }
  EXPECT_EQ(hidden->getHeader()->getProperties() & QorDB::kPropDeleted, 0u);
  EXPECT_GT(layers.back()->getCount(), 0);
  EXPECT_LE(WorstDifference(before, Render(mJob)), 2);
  // Hiding the old objects and adding the new layer must form a single step, or one undo would
  // bring back only part of the job.
  EXPECT_EQ(undlev(mJob), level + 1);

  UndoOperation(mJob);
  // The two squares and the one on the hidden layer.
  EXPECT_EQ(LivePaths(mJob), 3) << "the flattened objects are gone, the old ones back";
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
    EXPECT_EQ(o->getProperties() & QorDB::kPropDeleted, 0u);
  }
  // Exact this time, not within 2 levels: after the undo the very same objects are drawn again.
  EXPECT_EQ(Render(mJob), before);
}

// ---- The cache of flattened copies ----------------------------------------------------------

// Records the outputting flag while a job file is written; fails the write
// when asked.
class FlagWatcher : public TivaneSaveBlockCallBack {
 public:
  // Runs in the middle of a write, which is the only time the outputting flag can be seen set.
  // Raising an error on the file makes the whole save fail, as a full disk would.
  void Save(QorSys::fil* file, jobstr*, TivaneCore::ObjectFileIDMap*, int) override {
    ++saves;
    seen = FlattenerCache::instance().outputtingFlattenedJob;
    if (fail) QorSys::RaiseFileError(file, QorSys::kFilErrDiskFull);
  }
  int saves = 0;
  bool seen = false;
  bool fail = false;
};

// The cache is keyed by the job's file reference. The test adds one job twice, then provokes a
// failed write under another key, and finally clears the cache.
TEST_F(FlattenSetupTest, CacheWritesOnceKeepsTheJobAndDeletesOnClear) {
  TransparentScene();
  FlattenerCache& cache = FlattenerCache::instance();
  const std::filesystem::path own = mFolder / "own.job";
  // Saved first so that the job has a file and a name, which writing the cached copy could wrongly
  // replace.
  ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(own), nullptr, SaveTivaneFileOptions{}, nullptr), 0);
  const QorSys::filref fileBefore = mJob->fileState->fileRef;
  const std::string nameBefore = filnam(mJob);
  QorSys::filref source;
  source.convertFromFileSpec(QorSys::FileSpec(own));

  SpaSetter setup(mJob, false);
  QorDB::SpatialTree* flat = setup.FlattenJobSpa();
  ASSERT_NE(flat, nullptr);
  // The cache writes the job with the tree it holds, so the flattened tree has to be in place
  // before add.
  jobSetSpahan(mJob, flat);
  FlagWatcher watcher;
  // From here until it is unregistered, the watcher is called for job writes. It lives on the
  // stack, so the registration has to end before this test returns.
  registerTivaneBlockSaver(29, &watcher);
  EXPECT_FALSE(cache.outputtingFlattenedJob);
  EXPECT_EQ(cache.add(mJob, source, setup), 0);
  EXPECT_FALSE(cache.outputtingFlattenedJob);
  EXPECT_TRUE(watcher.seen);
  EXPECT_EQ(cache.add(mJob, source, setup), 0);
  EXPECT_EQ(watcher.saves, 1) << "a cached copy is not written again";
  EXPECT_TRUE(cache.hasFlattenedJob(source));
  EXPECT_TRUE(cache.hasFlattener(setup.GetHandler()));
  // A handler is recognised as the same object: a new one over the same job does not count.
  EXPECT_FALSE(cache.hasFlattener(std::make_shared<TivaneGeo::FlattenHandler>(mJob)));
  const QorSys::filref* written = cache.getFlattenedJobFilref(source);
  ASSERT_NE(written, nullptr);
  EXPECT_TRUE(QorSys::filexist(*written));
  // The job keeps its own file and name.
  EXPECT_EQ(mJob->fileState->fileRef, fileBefore);
  EXPECT_EQ(std::string(filnam(mJob)), nameBefore);

  // A failed write leaves no file and no entry behind.
  QorSys::filref other;
  // Serves only as a second key. With the first one, add would find the cached copy and write
  // nothing, so the failure would not be reached.
  other.convertFromFileSpec(QorSys::FileSpec(mFolder / "other.job"));
  watcher.fail = true;
  // Looks in the system's temporary folder for names that begin with "flattened". The fixture's
  // own folder begins with "flatten_" and is not counted.
  const auto countFiles = [] {
    const auto folder = std::filesystem::temp_directory_path();
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      if (e.path().filename().string().rfind("flattened", 0) == 0) ++n;
    }
    return n;
  };
  const int filesBefore = countFiles();
  EXPECT_NE(cache.add(mJob, other, setup), 0);
  EXPECT_FALSE(cache.outputtingFlattenedJob);
  EXPECT_FALSE(cache.hasFlattenedJob(other));
  EXPECT_EQ(countFiles(), filesBefore);
  registerTivaneBlockSaver(29, nullptr);

  // Copied because written points into the cache, and clearing removes the entry it points to.
  const QorSys::filref kept = *written;
  cache.clear();
  EXPECT_FALSE(QorSys::filexist(kept));
  EXPECT_FALSE(cache.hasFlattenedJob(source));
  QorDB::spadel(flat);
  // Without this the job would enter TearDown still holding the tree that was just freed.
  jobSetSpahan(mJob, setup.GetOriginalSpa());
}

// ---- Flattening objects into one picture ------------------------------------------------------

TEST_F(FlattenSetupTest, NoiseKeepsTheEndsAndStaysWithin) {
  std::vector<uint8_t> line;
  // Every level appears once, at the index of its own value.
  for (int i = 0; i < 256; ++i) line.push_back(static_cast<uint8_t>(i));
  // The noise is random, so a single pass could stay within bounds by chance.
  for (int pass = 0; pass < 20; ++pass) {
    std::vector<uint8_t> noisy = line;
    AddPictureNoise(noisy.data(), static_cast<int>(noisy.size()), 100);
    EXPECT_EQ(noisy.front(), 0);
    EXPECT_EQ(noisy.back(), 255);
    // Levels 0 and 255 stay put and the others may not reach them, so noise neither marks an empty
    // spot nor fills a near-solid one completely.
    for (std::size_t i = 1; i + 1 < noisy.size(); ++i) {
      EXPECT_GE(noisy[i], 1);
      EXPECT_LE(noisy[i], 254);
    }
    EXPECT_NE(noisy, line);
  }
}

TEST_F(FlattenSetupTest, PictureResolutionOfMappedPaints) {
  const int map =
      mapcreintcol(mJob, colnew(mJob, Only({{mCyan, 100}}).data(), true), 10, 10, 300, 1);
  ASSERT_GE(map, 0);
  struct Case {
    const char* name;
    int geometry[6];
    double resolution;
  };
  // The map has 300 pixels per inch, and an axis of 10000 units is its natural size. Stretching
  // lowers the resolution in proportion, and the lower of the two axes counts: 40000 by 10000
  // gives 75 and 300, so 75; 10000 by 5000 gives 300 and 600, so 300.
  const Case cases[] = {
      {"natural size", {0, 0, 10000, 0, 0, 10000}, 300.0},
      {"twice the size", {0, 0, 20000, 0, 0, 20000}, 150.0},
      {"stretched along one axis", {0, 0, 40000, 0, 0, 10000}, 75.0},
      {"squeezed along the other", {0, 0, 10000, 0, 0, 5000}, 300.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t paint =
        painewmap(mJob, 0, static_cast<uint16_t>(map), c.geometry, kOpaque, Normal, kNoSoftMask, 0);
    EXPECT_NEAR(MappedPaintResolution(mJob, paint), c.resolution, 1e-9);
  }
  // A flat paint has no pixels and therefore no resolution, which is reported as 0.
  EXPECT_EQ(MappedPaintResolution(mJob, Flat16({{mCyan, 25600}})), 0.0);
}

// The flattened picture: its colour, its resolution, its place, and what is
// left alone.
TEST_F(FlattenSetupTest, FlattenSelectionIntoOnePicture) {
  // The fixture's maximum of 25.4 would hold down the 254 asked for below.
  FlattenerSettings::Instance().SetMaximumResolution(2400.0);
  const auto select = [](QorDB::Object* o) { QorDB::flaset(o, QorDB::kPropSelected); };
  // Cyan 50 %, magenta unpainted, the rest 0: a 2 x 2 mm square.
  Values16 v = Filled16(0);
  v[static_cast<size_t>(mCyan)] = 12800;
  v[static_cast<size_t>(mMagenta)] = 0xFF00;
  const uint16_t paint = painewflat16(mJob, 0, v.data(), kSetupFull, Normal, kNoSoftMask, 0, false);
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::addontop(mLayer, group);
  QorDB::Path* inGroup = Add(10000, 10000, 12000, 12000, paint, group);
  QorDB::Path* after = Add(20000, 20000, 22000, 22000, paint, group);
  QorDB::Path* outside = Add(30000, 30000, 32000, 32000, paint);
  select(inGroup);

  // Stop at groups: after the object, inside its group; keep the object.
  ASSERT_EQ(flatten(mJob, 0, 254.0, 1, 1, 0, 0, false, 0, true), 0);
  // The new picture must sit directly above the object it replaces, between it and the next one in
  // the group.
  QorDB::Object* made = inGroup->getNext();
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made, after);
  EXPECT_EQ(made->getRoot(), group);
  const paityp* r = paipoi(mJob, made->getPaint());
  ASSERT_EQ(r->fla, kPaintMapped);
  const uint8_t* colour = colsep(mJob, static_cast<uint16_t>(mapcol(mJob, r->ref)));
  // The object had 50 % cyan, but the picture's colour holds 100, so the tone has to come from the
  // pixels. Magenta remains unpainted at 255, and yellow remains a painted 0.
  EXPECT_EQ(colour[mCyan], 100);
  EXPECT_EQ(colour[mMagenta], 255);
  EXPECT_EQ(colour[mYellow], 0);
  EXPECT_TRUE(maphasopa(mJob, r->ref));
  int numerator = 0;
  int denominator = 0;
  mapppi(mJob, r->ref, &numerator, &denominator);
  // The resolution is a fraction; the guard avoids dividing by a denominator of 0.
  EXPECT_EQ(numerator / std::max(denominator, 1), 254);
  EXPECT_EQ(inGroup->getProperties() & QorDB::kPropDeleted, 0u) << "kept";
  // Taken out so that the next call finds the same neighbours as the first.
  QorDB::objrem(made);

  // Without stop at groups: after the group, in the layer; the object goes.
  ASSERT_EQ(flatten(mJob, 0, 254.0, 0, 1, 0, 0, false, 0, false), 0);
  made = group->getNext();
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made, outside);
  EXPECT_EQ(made->getRoot(), mLayer);
  EXPECT_NE(inGroup->getProperties() & QorDB::kPropDeleted, 0u);
  // The third argument names flags to clear. This brings the object back for the next call.
  QorDB::flaset(inGroup, 0, QorDB::kPropDeleted);
  QorDB::objrem(made);

  // A sharper picture raises the resolution, never above the maximum.
  const int map =
      mapcreintcol(mJob, colnew(mJob, Only({{mBlack, 100}}).data(), true), 20, 20, 9600, 1);
  // At natural size the map keeps its 9600 pixels per inch. That is more than the 72 asked for, so
  // the result rises to the maximum of 2400.
  const int geometry[6] = {40000, 40000, 50000, 40000, 40000, 50000};
  QorDB::Path* picture = Add(
      40000, 40000, 40500, 40500,
      painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal, kNoSoftMask, 0));
  select(picture);
  ASSERT_EQ(flatten(mJob, 0, 72.0, 1, 1, 0, 0, false, 0, false), 0);
  made = picture->getNext();
  ASSERT_NE(made, nullptr);
  mapppi(mJob, paimapget(mJob, made->getPaint()), &numerator, &denominator);
  EXPECT_EQ(numerator / std::max(denominator, 1), 2400);
  QorDB::objrem(made);
  // Both selections are cleared so that the next call sees only the object it is about.
  QorDB::flaset(inGroup, 0, QorDB::kPropSelected);
  QorDB::flaset(picture, 0, QorDB::kPropSelected);

  // Only placed-file paints: nothing is copied, removed or made.
  const uint16_t placed = painewrec(mJob, kPaintPlaced, 0, 1, 0, 0xFFFF, 0, 0, 0, 10000, 0, 0,
                                    10000, 0, kOpaque, Normal, kNoSoftMask, 0, false);
  QorDB::Path* file = Add(0, 0, 1000, 1000, placed);
  select(file);
  const int paths = LivePaths(mJob);
  // A return of 1 means that no picture was made, without an error; 0 means one was made, and -1
  // that making it failed.
  EXPECT_EQ(flatten(mJob, 0, 72.0, 0, 1, 0, 0, false, 0, false), 1);
  EXPECT_EQ(LivePaths(mJob), paths);
  EXPECT_EQ(file->getProperties() & QorDB::kPropDeleted, 0u);
  QorDB::flaset(file, 0, QorDB::kPropSelected);

  // A picture too large to make: the selection stays as it was.
  QorDB::Path* huge = Add(0, 0, 1000000000, 1000000000, paint);
  select(huge);
  EXPECT_EQ(flatten(mJob, 0, 2400.0, 0, 1, 0, 0, false, 0, false), -1);
  EXPECT_EQ(huge->getProperties() & QorDB::kPropDeleted, 0u);
  // The one added path is the huge square itself. Objects are marked deleted only when the picture
  // succeeds, even though this call does not ask to keep them.
  EXPECT_EQ(LivePaths(mJob), paths + 1);
}

// The flattened picture renders as the objects did.
TEST_F(FlattenSetupTest, FlattenedPictureRendersAsTheObjects) {
  Add(10000, 10000, 40000, 40000, Flat16({{mCyan, 40 * 256}, {mYellow, 0}}));
  // Its 10 % cyan replaces the 40 % below it, while yellow is unpainted and lets the lower square
  // through.
  Add(20000, 20000, 50000, 50000, Flat16({{mMagenta, 70 * 256}, {mCyan, 10 * 256}}));
  const std::vector<uint8_t> before = Render(mJob);
  QorDB::ListScan scan(mLayer, QorDB::kPropPath);
  while (QorDB::Object* o = scan.next()) QorDB::flaset(o, QorDB::kPropSelected);
  ASSERT_EQ(flatten(mJob, 0, 25.4, 0, 1, 0, 0, false, 0, false), 0);
  // Both squares are marked deleted and the picture is the one path left.
  EXPECT_EQ(LivePaths(mJob), 1);
  const std::vector<uint8_t> after = Render(mJob);
  ASSERT_EQ(before.size(), after.size());
  // Inside the squares (away from the edges, which the pixel grid moves)
  // every channel agrees.
  const std::size_t pitch = before.size() / kSetupPixels;
  // A row holds 60 pixels with their channels side by side, so the pitch divided by 60 is the
  // number of channels.
  const std::size_t channels = pitch / kSetupPixels;
  int worst = 0;
  for (int row = 12; row < 48; ++row) {
    for (int column = 12; column < 48; ++column) {
      // The upper square begins at 20000 units, which is pixel 20; the rows and columns around
      // that edge are left out.
      if (row >= 18 && row <= 21) continue;
      if (column >= 18 && column <= 21) continue;
      for (std::size_t c = 0; c < channels; ++c) {
        const std::size_t i = static_cast<std::size_t>(row) * pitch + column * channels + c;
        worst = std::max(worst, std::abs(before[i] - after[i]));
      }
    }
  }
  EXPECT_LE(worst, 2);
}

// ---- The outline of the picture --------------------------------------------------------------

// The closed contours below an object as Clipper paths (x = h, y = v).
void Contours(const QorDB::Object* object, ClipperLib::Paths& out) {
  // Walks groups and compounds down to their single paths, and each path adds one ring. A null
  // object, or a path that cannot be scanned, adds nothing.
  if (!object) return;
  if (object->isList()) {
    for (const QorDB::Object* m = object->asList()->getHeader(); m; m = m->getNext())
      Contours(m, out);
    return;
  }
  if (!object->isPath()) return;
  QorDB::scan walk;
  if (walk.scabeg(object) < 0) return;
  ClipperLib::Path ring;
  int v = 0, h = 0;
  while (walk.scanex(v, h) >= 0) ring.push_back({h, v});
  out.push_back(ring);
}

// The area of the union of the objects, each filled even-odd within itself.
double UnionArea(const std::vector<const QorDB::Object*>& objects) {
  // Two passes are needed. Even-odd within one object keeps the hole of a compound open, while
  // non-zero across the objects keeps an overlap filled. Squares of 20000 and 25000 that share
  // 10000 x 10000 give 4e8 + 6.25e8 - 1e8 = 9.25e8; even-odd throughout would lose the shared part
  // twice.
  ClipperLib::Paths all;
  for (const QorDB::Object* object : objects) {
    ClipperLib::Paths own;
    Contours(object, own);
    ClipperLib::Clipper evenOdd;
    evenOdd.AddPaths(own, ClipperLib::ptSubject, true);
    ClipperLib::Paths filled;
    evenOdd.Execute(ClipperLib::ctUnion, filled, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    all.insert(all.end(), filled.begin(), filled.end());
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(all, ClipperLib::ptSubject, true);
  ClipperLib::Paths united;
  clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0;
  // Clipper gives holes the opposite direction, so their areas are negative and the sum subtracts
  // them.
  for (const auto& path : united) area += ClipperLib::Area(path);
  return std::fabs(area);
}

// Flattening a selection into one picture clips the picture by the union of
// every object taken (not the last piece of the union only), and the picture
// renders as the objects did: every channel within 4 levels on average over
// each 8 x 8 block.
TEST_F(FlattenSetupTest, ThePictureIsClippedByTheUnionOfTheWholeSelection) {
  const uint16_t paint = Flat16({{mCyan, 60 * 256}, {mYellow, 20 * 256}});
  // The last argument is the margin around the hole, not its size: 40000 with a margin of 12000
  // leaves a hole of 16000. Both boxes are part of one compound, so the inner one cuts the outer.
  const auto compoundWithHole = [&](int top, int left, int size, int hole) {
    QorDB::Sequence* compound = QorDB::comnew();
    QorDB::objins(compound, Box(top, left, top + size, left + size, paint));
    QorDB::objins(compound,
                  Box(top + hole, left + hole, top + size - hole, left + size - hole, paint));
    compound->setPaint(paint, true);
    QorDB::addontop(mLayer, compound);
    return compound;
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    int pieces;  // separate parts of the union
  };
  const Case cases[] = {
      {"one object", [&] { Add(10000, 10000, 30000, 30000, paint); }, 1},
      {"nine separate squares",
       [&] {
         for (int row = 0; row < 3; ++row) {
           for (int column = 0; column < 3; ++column) {
             // Squares of 10000 start at 8000, 24000 and 40000. The 6000 between them keeps the
             // nine pieces apart, and the last ends at 50000, inside the rendered window.
             const int top = 8000 + row * 16000, left = 8000 + column * 16000;
             Add(top, left, top + 10000, left + 10000, paint);
           }
         }
       },
       9},
      {"two overlapping",
       [&] {
         Add(10000, 10000, 30000, 30000, paint);
         Add(20000, 20000, 45000, 45000, paint);
       },
       1},
      {"a compound with a hole", [&] { compoundWithHole(10000, 10000, 40000, 12000); }, 1},
      {"a compound with a hole beside a square",
       [&] {
         compoundWithHole(5000, 5000, 30000, 10000);
         Add(40000, 40000, 55000, 55000, paint);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (QorDB::Object* o = mLayer->getHeader()) QorDB::objrem(o);
    c.make();
    std::vector<const QorDB::Object*> objects;
    for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
      QorDB::flaset(o, QorDB::kPropSelected);
      objects.push_back(o);
    }
    // Both the area and the first render are taken now, because the call below marks the objects
    // deleted.
    const double expected = UnionArea(objects);
    const std::vector<uint8_t> before = Render(mJob);
    ASSERT_EQ(flatten(mJob, 0, 25.4, 0, 1, 0, 0, false, 0, false), 0);
    ASSERT_EQ(LivePaths(mJob), 1);
    const QorDB::Object* made = nullptr;
    // The old objects are still in the layer, marked deleted, so the picture is found as the one
    // without that mark.
    for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
      if (!o->hasProperties(QorDB::kPropDeleted, true)) made = o;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(paipoi(mJob, made->getPaint())->fla, kPaintMapped);
    EXPECT_NEAR(UnionArea({made}), expected, expected * 1e-9);
    ClipperLib::Paths contours;
    Contours(made, contours);
    // The outline may run either way round, so either direction may be the outer one. One of the
    // two counts must equal the number of pieces; a compound with a hole beside a square has two
    // outer rings and one hole.
    int outer = 0;
    for (const auto& ring : contours) outer += ClipperLib::Orientation(ring) ? 1 : 0;
    EXPECT_TRUE(outer == c.pieces || static_cast<int>(contours.size()) - outer == c.pieces)
        << contours.size() << " contours";

    const std::vector<uint8_t> after = Render(mJob);
    ASSERT_EQ(before.size(), after.size());
    const std::size_t pitch = before.size() / kSetupPixels;
    const std::size_t channels = pitch / kSetupPixels;
    for (int top = 0; top < kSetupPixels; top += 8) {
      for (int left = 0; left < kSetupPixels; left += 8) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
          int sumBefore = 0, sumAfter = 0, n = 0;
          // 60 is not a multiple of 8, so the last blocks are 4 pixels wide or high, and n counts
          // the pixels really summed.
          for (int row = top; row < std::min(top + 8, kSetupPixels); ++row) {
            for (int column = left; column < std::min(left + 8, kSetupPixels); ++column) {
              const std::size_t i =
                  static_cast<std::size_t>(row) * pitch + column * channels + channel;
              sumBefore += before[i];
              sumAfter += after[i];
              ++n;
            }
          }
          // Signed sums let small shifts along an edge cancel out. A complete block allows 64 * 4
          // = 256, so one pixel off by 255 passes, but two off in the same direction do not.
          EXPECT_LE(std::abs(sumBefore - sumAfter), 4 * n)
              << "block at row " << top << " column " << left << " channel " << channel;
        }
      }
    }
  }
}

// A selection whose union has no area makes no picture; the objects taken
// go unless they are kept.
TEST_F(FlattenSetupTest, ASelectionWithoutAreaMakesNoPicture) {
  const uint16_t paint = Flat16({{mCyan, 60 * 256}});
  // The kept case and the removed case return the same 1; they differ only in what happens to the
  // objects.
  for (const int keep : {1, 0}) {
    SCOPED_TRACE(keep);
    while (QorDB::Object* o = mLayer->getHeader()) QorDB::objrem(o);
    // A line walked there and back, and a square of no height.
    QorDB::Path* line = QorDB::patbeg(10000, 10000);
    // Closing the path leads back to its start along the same line, so the outline has two sides
    // and no inside.
    QorDB::patlin(line, 10000, 30000);
    QorDB::patendclo(line);
    line->setPaint(paint, true);
    QorDB::addontop(mLayer, line);
    QorDB::Path* flat = Add(20000, 10000, 20000, 30000, paint);
    QorDB::flaset(line, QorDB::kPropSelected);
    QorDB::flaset(flat, QorDB::kPropSelected);
    EXPECT_EQ(flatten(mJob, 0, 25.4, keep, 1, 0, 0, false, 0, false), 1);
    // Deleted objects are marked and not unlinked, so the count stays at 2 in both passes, and a
    // third object would be an inserted outline.
    EXPECT_EQ(mLayer->getCount(), 2) << "no outline is inserted";
    EXPECT_EQ(LivePaths(mJob), keep ? 2 : 0);
  }
}

}  // namespace
