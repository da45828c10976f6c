// Transparency flattening of whole jobs: the mapper bridge, the pre-pass,
// the geometry flattener and the flatten command, checked against renders
// of the job before and after.

#include "tests/kernel/geometry/opacity_picture.h"
#include "tests/kernel/paint/paint_test_util.h"
#include "tests/kernel/picture/raster_fixtures.h"

#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/geometry/flattening_prepass.h>
#include <kernel/geometry/geo_flattener.h>
#include <kernel/geometry/geo_mapper_bridge.h>
#include <kernel/geometry/opacity_vectorizer.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_stack.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/picture_types.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_usage.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/objectdb.h>
#include <objectdb/placement.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/progress.h>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace PaintTest;

constexpr uint16_t k16Full = 25600;
// 25.4 pixels per inch: one pixel is 1000 job units, so the flattener's
// window (on multiples of 10000) and the test's window share one grid.
constexpr double kResolution = 25.4;
constexpr QorSys::tn_rectangle<int> kWindow{0, 0, 60000, 60000};
constexpr int kPixels = 60;

class FlattenerTest : public PaintJobTest {
 protected:
  void SetUp() override {
    PaintJobTest::SetUp();
    mLayer = laycur(mJob);
    if (!mLayer) mLayer = laynew(mJob, "Art", 0, nullptr);
    QorSys::cancelset(false);
    FileSelector::Instance().setUseTempFiles(true);
  }
  void TearDown() override {
    QorSys::cancelset(false);
    std::error_code ignored;
    for (const std::string& f : mFiles) std::filesystem::remove(f, ignored);
    mFiles.clear();
    FileSelector::Instance().RemoveTempFiles();
    FileSelector::Instance().setUseTempFiles(false);
    PaintJobTest::TearDown();
  }
  BlendFlattenerSettings Settings() const {
    BlendFlattenerSettings s;
    s.noise = 0;
    s.resolution = kResolution;
    s.maximumResolution = kResolution;
    s.useTempFiles = true;
    return s;
  }
  uint16_t Flat16(std::initializer_list<std::pair<int, int>> slotValues, uint16_t opacity = k16Full,
                  BlendMode mode = Normal, paiextraflag extra = 0) {
    Values16 v = Filled16(0xFF00);
    for (auto [slot, value] : slotValues)
      v[static_cast<size_t>(slot)] = static_cast<uint16_t>(value);
    return painewflat16(mJob, extra, v.data(), opacity, mode, kNoSoftMask, 0, false);
  }
  QorDB::Path* Add(int top, int left, int bottom, int right, uint16_t paint,
                   QorDB::List* into = nullptr) {
    QorDB::Path* path = Box(top, left, bottom, right, paint);
    QorDB::addontop(into ? into : static_cast<QorDB::List*>(mLayer), path);
    return path;
  }
  // The job rendered over the test window (or `window`, kPixels a side),
  // channel bytes per pixel.
  std::vector<uint8_t> Render(const QorSys::tn_rectangle<int>& window = kWindow) {
    SC::AllPassSeparationFilter all;
    auto options = SC::OptionsRipFactory();
    options->Set("GradationNoise", 0);
    auto converter = SC::ScanConverterFactory(
        SC::EnvironmentFactory(mJob, window, kPixels, kPixels),
        SC::SeparationTableJobFactory(mJob, all, false, false, false),
        QorSys::tn_rectangle<int>{0, 0, kPixels, kPixels}, jobGetSpahan(mJob), options,
        SC::CacheObjectFactory(*mJob), {}, 1.0);
    std::vector<uint8_t> out;
    const int pitch = converter->GetPitch();
    for (int row = 0; row < kPixels; ++row) {
      const uint8_t* line = converter->GetLine();
      if (!line) break;
      out.insert(out.end(), line, line + pitch);
    }
    return out;
  }
  // The largest difference of two renders, with where it is.
  static std::string Worst(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                           int& worst) {
    worst = before.size() == after.size() ? 0 : 255;
    std::size_t at = 0;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
      const int d = std::abs(int{before[i]} - int{after[i]});
      if (d > worst) worst = d, at = i;
    }
    if (before.empty() || before.size() != after.size()) return "renders differ in size";
    const std::size_t pitch = before.size() / kPixels;
    const std::size_t channels = pitch / kPixels;
    return "row " + std::to_string(at / pitch) + " column " +
           std::to_string(at % pitch / channels) + " channel " + std::to_string(at % channels) +
           ": " + std::to_string(before[at]) + " vs " + std::to_string(after[at]);
  }
  // A CMYK picture of 200 x 200 pixels at 254 ppi (100 job units a pixel)
  // with an opacity channel `alpha(x, y)`, placed at its natural size with
  // its top left corner at (20000, 20000): its pixel edges fall on the
  // render's every tenth pixel.
  uint16_t OpacityPicture(const std::function<uint8_t(int, int)>& alpha, uint16_t opacity) {
    constexpr int kSize = 200;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("flattener_opacity_" + std::to_string(::getpid()) + "_" +
                               std::to_string(mPictures++) + ".tif"))
                                 .string();
    mFiles.push_back(path);
    if (!geotest::WriteOpacityPicture(path, kSize, 254.0, alpha)) return 0;
    QorSys::filref ref;
    ref.SetPath(path);
    const int map = mapdattifopa(mJob, ref, -1, -1, 0, 100);
    if (map < 0 || !maphasopa(mJob, map)) return 0;
    const int geometry[6] = {20000, 20000, 30000, 20000, 20000, 30000};
    return painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, opacity, Normal, kNoSoftMask,
                     kPaintNoScreen);
  }
  std::vector<std::string> mFiles;
  int mPictures = 0;

  int LayerCount() const {
    int n = 0;
    QorDB::ListScan scan(jobGetSpahan(mJob), QorDB::kPropLayer);
    while (scan.next()) ++n;
    return n;
  }
  QorDB::Layer* FlattenedLayer() const {
    QorDB::ListScan scan(jobGetSpahan(mJob), QorDB::kPropLayer);
    QorDB::Layer* last = nullptr;
    while (QorDB::Object* o = scan.next()) last = o->asLayer();
    return last != mLayer ? last : nullptr;
  }
  QorDB::Layer* mLayer = nullptr;
};

// ---- The oracle: rendering before and after agrees -------------------------------------

TEST_F(FlattenerTest, FlattenedJobRendersAsTheOriginal) {
  struct Scene {
    const char* name;
    bool overprint;
    std::function<void()> build;
  };
  const std::vector<Scene> scenes = {
      {"50 % flat over a flat", false,
       [this] {
         Add(10000, 10000, 40000, 40000, Flat16({{mCyan, 40 * 256}}));
         Add(20000, 20000, 50000, 50000, Flat16({{mMagenta, 60 * 256}}, 12800));
       }},
      {"Multiply over a vignette", false,
       [this] {
         Values16 a = Filled16(0);
         Values16 b = Filled16(0);
         a[static_cast<size_t>(mCyan)] = 10 * 256;
         b[static_cast<size_t>(mCyan)] = 90 * 256;
         Add(10000, 10000, 50000, 50000,
             painewlincir16(mJob, kPaintLinear, 0, a.data(), b.data(), 10000, 10000, 50000, 10000,
                            0, 0, 0, k16Full, Normal, kNoSoftMask, 0));
         Add(20000, 20000, 40000, 40000,
             Flat16({{mCyan, 50 * 256}, {mMagenta, 30 * 256}}, k16Full, Multiply));
       }},
      {"knockout group of two 50 % objects", false,
       [this] {
         Add(5000, 5000, 55000, 55000, Flat16({{mYellow, 50 * 256}}));
         QorDB::Sequence* group = QorDB::gronew();
         group->setPaint(painewEmpty(mJob, kPaintKnockout, k16Full, Normal, kNoSoftMask));
         Add(10000, 10000, 40000, 40000, Flat16({{mCyan, 80 * 256}}, 12800), group);
         Add(20000, 20000, 50000, 50000, Flat16({{mMagenta, 80 * 256}}, 12800), group);
         QorDB::addontop(mLayer, group);
       }},
      {"luminosity soft mask", false,
       [this] {
         Add(10000, 10000, 50000, 50000, Flat16({{mYellow, 40 * 256}}));
         QorDB::Sequence* maskGroup = QorDB::gronew();
         QorDB::addontop(maskGroup, Box(0, 0, 60000, 30000, Flat16({{mBlack, 0}})));
         const uint16_t mask = masknew(mJob, maskGroup, 1);
         const uint16_t masked =
             paintAdjustSoftMask(mJob, Flat16({{mCyan, 70 * 256}}, k16Full, Luminosity), mask);
         Add(20000, 20000, 40000, 40000, masked);
       }},
      {"spot overprinting cyan", true,
       [this] {
         Add(10000, 10000, 40000, 40000, Flat16({{mCyan, 50 * 256}}));
         Add(20000, 20000, 50000, 50000, Flat16({{mSpot, 70 * 256}}));
       }},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    TearDown();
    SetUp();
    scene.build();
    const std::vector<uint8_t> before = Render();
    BlendFlattenerSettings settings = Settings();
    settings.flattenOverprint = scene.overprint;
    TivaneGeo::FlattenHandler handler(mJob);
    handler.SetSettings(settings);
    ASSERT_TRUE(handler.JobNeedsFlattening());
    TivaneGeo::Flatten(mJob, settings);
    ASSERT_NE(FlattenedLayer(), nullptr);
    const std::vector<uint8_t> after = Render();
    ASSERT_EQ(before.size(), after.size());
    int worst = 0;
    std::size_t at = 0;
    int differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      const int d = std::abs(int{before[i]} - int{after[i]});
      if (d > worst) worst = d, at = i;
      if (d > 2) ++differing;
    }
    const std::size_t pitch = before.size() / kPixels;
    const std::size_t channels = pitch / kPixels;
    SCOPED_TRACE("row " + std::to_string(at / pitch) + " column " +
                 std::to_string(at % pitch / channels) + " channel " +
                 std::to_string(at % channels) + ": " + std::to_string(before[at]) + " vs " +
                 std::to_string(after[at]) + ", " + std::to_string(differing) + " bytes differ");
    EXPECT_LE(worst, 2);
    // Nothing transparent is left.
    TivaneGeo::FlattenHandler again(mJob);
    again.SetSettings(settings);
    EXPECT_FALSE(again.JobNeedsFlattening());
  }
}

// Regions rasterised on the grid of a render whose pixels do not fall on
// the flattener's own (the window starts off the multiples of 10000 and a
// pixel is not a whole number of job units) render as the original there,
// over a textured picture whose pixels lie on neither grid: each picture
// pixel of a region lies on one pixel of that render, also where the
// artwork reaches beyond its window. On the flattener's own grid a region
// pixel would straddle two render pixels and show a neighbour's colour.
TEST_F(FlattenerTest, RegionsOnACallersGridRenderAsTheOriginalOnIt) {
  const QorSys::tn_rectangle<int> window{570, 570, 570 + 59980, 570 + 59980};
  // 80 x 80 pixels at 25.4 ppi (1000 job units a pixel), from -9750.
  constexpr int kSize = 80;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("flattener_texture_" + std::to_string(::getpid()) + ".tif"))
                               .string();
  mFiles.push_back(path);
  {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSize);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSize);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, kResolution);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, kResolution);
    std::vector<uint8_t> row(kSize * 4);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        for (int c = 0; c < 4; ++c) {
          row[static_cast<size_t>(x * 4 + c)] =
              static_cast<uint8_t>((x * 97 + y * 61 + c * 53) * 13 % 256);
        }
      }
      ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
    }
    TIFFClose(tiff);
  }
  QorSys::filref ref;
  ref.SetPath(path);
  const int map = mapdattif(mJob, ref);
  ASSERT_GE(map, 0);
  const int geometry[6] = {-9750, -9750, 250, -9750, -9750, 250};
  Add(-9750, -9750, 70250, 70250,
      painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, k16Full, Normal, kNoSoftMask,
                kPaintNoScreen));
  Add(10000, 15000, 45000, 50000,
      Flat16({{mCyan, 50 * 256}, {mMagenta, 30 * 256}}, k16Full, Multiply));
  const std::vector<uint8_t> before = Render(window);
  BlendFlattenerSettings settings = Settings();
  settings.gridWindow = window;
  settings.gridWidth = kPixels;
  settings.gridHeight = kPixels;
  TivaneGeo::Flatten(mJob, settings);
  ASSERT_NE(FlattenedLayer(), nullptr);
  EXPECT_GE(TivaneGeo::LastFlattenStatistics().rasterised, 1);
  int worst = 0;
  const std::string where = Worst(before, Render(window), worst);
  EXPECT_LE(worst, 2) << where;
}

// ---- The flattener ----------------------------------------------------------------------

TEST_F(FlattenerTest, NoTransparencyLeavesTheJobAlone) {
  Add(10000, 10000, 40000, 40000, Flat16({{mCyan, 40 * 256}}));
  const int layers = LayerCount();
  const int undo = undlev(mJob);
  TivaneGeo::Flatten(mJob, Settings());
  EXPECT_EQ(LayerCount(), layers);
  EXPECT_EQ(undlev(mJob), undo);
  EXPECT_EQ(TivaneGeo::LastFlattenStatistics().regions, 0);
  TivaneGeo::Flatten(nullptr, Settings());
}

TEST_F(FlattenerTest, UnaffectedObjectsComeBackWholeInOrder) {
  // Two opaque objects apart from the transparent pair, one below it and
  // one above it: both come back whole, in their order, the pair blended.
  const uint16_t low = Flat16({{mYellow, 20 * 256}});
  const uint16_t high = Flat16({{mBlack, 20 * 256}});
  Add(1000, 1000, 5000, 5000, low);
  Add(10000, 10000, 30000, 30000, Flat16({{mCyan, 40 * 256}}));
  Add(20000, 20000, 40000, 40000, Flat16({{mMagenta, 40 * 256}}, 12800));
  Add(50000, 50000, 55000, 55000, high);
  TivaneGeo::Flatten(mJob, Settings());
  QorDB::Layer* layer = FlattenedLayer();
  ASSERT_NE(layer, nullptr);
  std::vector<uint16_t> paints;
  for (QorDB::Object* o = layer->getHeader(); o; o = o->getNext()) paints.push_back(o->getPaint());
  ASSERT_GE(paints.size(), 4u);
  EXPECT_EQ(std::count(paints.begin(), paints.end(), low), 1);
  EXPECT_EQ(std::count(paints.begin(), paints.end(), high), 1);
  EXPECT_LT(std::find(paints.begin(), paints.end(), low) - paints.begin(),
            std::find(paints.begin(), paints.end(), high) - paints.begin());
  // The overlap and magenta alone become two opaque objects; cyan alone
  // needs nothing, so cyan comes back whole.
  const TivaneGeo::FlattenStatistics s = TivaneGeo::LastFlattenStatistics();
  EXPECT_EQ(s.outputs, 2);
  EXPECT_EQ(s.rasterised, 0);
  // The old objects are marked deleted.
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext())
    EXPECT_TRUE(o->hasProperties(QorDB::kPropDeleted, true));
}

TEST_F(FlattenerTest, AdjacentEqualStacksMerge) {
  // An L of two touching 50 % rectangles of one paint over one flat: the
  // mapper makes several regions with one stack; they become one object.
  const uint16_t half = Flat16({{mMagenta, 50 * 256}}, 12800);
  Add(5000, 5000, 55000, 55000, Flat16({{mCyan, 30 * 256}}));
  Add(10000, 10000, 20000, 50000, half);
  Add(20000, 10000, 50000, 20000, half);
  TivaneGeo::Flatten(mJob, Settings());
  const TivaneGeo::FlattenStatistics s = TivaneGeo::LastFlattenStatistics();
  EXPECT_GE(s.regions, 3);
  EXPECT_EQ(s.outputs, 2);  // the L and the cyan around it
}

TEST_F(FlattenerTest, CancelLeavesTheJobAsItWas) {
  Add(10000, 10000, 30000, 30000, Flat16({{mCyan, 40 * 256}}));
  Add(20000, 20000, 40000, 40000, Flat16({{mMagenta, 40 * 256}}, 12800));
  const int layers = LayerCount();
  QorSys::cancelset(true);
  TivaneGeo::Flatten(mJob, Settings());
  QorSys::cancelset(false);
  EXPECT_EQ(LayerCount(), layers);
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext())
    EXPECT_FALSE(o->hasProperties(QorDB::kPropDeleted, true));
}

TEST_F(FlattenerTest, EmptyTreeBoxMakesNoRegion) {
  // A transparent object of no extent: no window, no division by zero.
  Add(10000, 10000, 10000, 10000, Flat16({{mCyan, 40 * 256}}, 12800));
  TivaneGeo::Flatten(mJob, Settings());
  EXPECT_EQ(TivaneGeo::LastFlattenStatistics().outputs, 0);
}

// ---- The pre-pass -----------------------------------------------------------------------

TEST_F(FlattenerTest, PrePassTakesWhatTouchesTransparency) {
  const uint16_t opaque = Flat16({{mCyan, 40 * 256}});
  Add(40000, 40000, 50000, 50000, opaque);  // below and apart: kept
  Add(15000, 15000, 25000, 25000, opaque);  // below and touching: taken
  QorDB::Path* open = Add(12000, 12000, 13000, 13000, opaque);
  open->setProperties(QorDB::kPropOpenPath, true);  // open: not copied
  Add(11000, 11000, 12000, 12000, 2);               // paint 2: not copied
  Add(20000, 20000, 30000, 30000, Flat16({{mMagenta, 40 * 256}}, 12800));
  Add(20000, 20000, 30000, 30000, Flat16({{mMagenta, 40 * 256}}, 12800));  // repeat, transparent
  Add(1000, 1000, 5000, 5000, opaque);
  Add(1000, 1000, 5000, 5000, opaque);      // an exact repeat of an opaque path
  Add(21000, 21000, 22000, 22000, opaque);  // above the transparent one: kept
  // The host hears a busy notice per object visited and two per record.
  struct BusyCounter : QorSys::ProgressListener {
    void OnBusy() override { ++notices; }
    int notices = 0;
  } busy;
  QorSys::SetProgressListener(&busy);
  TivaneLib::TNBlendFlattenerPrePass prePass(*mJob, Settings(), {});
  EXPECT_TRUE(prePass.JobNeedsFlattening());
  prePass.Run();
  QorSys::SetProgressListener(nullptr);
  EXPECT_EQ(busy.notices, 8 + 2 * 6);  // the opaque repeat is dropped unvisited
  EXPECT_TRUE(prePass.JobNeedsFlattening());
  QorDB::SpatialTree* tree = prePass.ExtractSpahanForFlattening();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(prePass.ExtractSpahanForFlattening(), nullptr);
  int extracted = 0;
  QorDB::ListScan scan(tree, QorDB::kPropPath);
  while (scan.next()) ++extracted;
  EXPECT_EQ(extracted, 3);                // the touching one and the two transparent ones
  EXPECT_EQ(prePass.GetKeptCount(), 3u);  // apart, one of the repeats, above
  QorDB::Layer* out = QorDB::laynew();
  prePass.Finalize(out);
  EXPECT_EQ(out->getCount(), 3);
  EXPECT_EQ(prePass.GetKeptCount(), 0u);
  QorDB::objrem(out);
  QorDB::spadel(tree);
}

// Opacity that is only a shape is cut away before flattening: a picture's
// opacity channel of 0 and 255 under an opaque paint becomes the picture
// without the channel, cut to its opaque part; a fully transparent picture
// goes; gray opacity keeps the channel where anything shows; a 50 % paint
// is not cut. Cut in place, the job renders as before; flattened, too.
TEST_F(FlattenerTest, PrePassCutsPicturesByTheirOpacity) {
  struct Case {
    const char* name;
    std::function<uint8_t(int, int)> alpha;
    uint16_t opacity;
    bool needs;           // the pre-pass still finds something to flatten
    int extracted;        // picture outlines copied for the flattener
    std::size_t kept;     // copies kept out of it
    bool opacityRemains;  // a piece still has the opacity channel
    int replacedInPlace;  // objects the in-place cut replaced
  };
  const std::vector<Case> cases = {
      {"left half opaque, right half clear", [](int x, int) { return x < 100 ? 255 : 0; }, k16Full,
       false, 0, 1, false, 1},
      {"opaque square, gray band, clear",
       [](int x, int y) {
         if (y >= 50 && y < 150 && x >= 20 && x < 80) return 255;
         return x >= 100 && x < 160 ? 128 : 0;
       },
       // The visible part (two outlines) is flattened; the opaque square,
       // above it, stays out.
       k16Full, true, 2, 1, true, 1},
      {"fully transparent", [](int, int) { return 0; }, k16Full, false, 0, 0, false, 0},
      {"0/255 at 50 %", [](int x, int) { return x < 100 ? 255 : 0; }, 12800, true, 1, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Under the picture a flat that shows where the picture does not.
    Add(10000, 10000, 50000, 50000, Flat16({{mYellow, 30 * 256}, {mBlack, 10 * 256}}));
    const uint16_t paint = OpacityPicture(c.alpha, c.opacity);
    ASSERT_NE(paint, 0);
    QorDB::Path* picture = Add(20000, 20000, 40000, 40000, paint);
    updateSeparationUsage(mJob);  // as the editor keeps it after an edit
    const std::vector<uint8_t> before = Render();
    BlendFlattenerSettings settings = Settings();
    settings.flattenOpacityChannels = true;
    {
      TivaneLib::TNBlendFlattenerPrePass prePass(*mJob, settings, {});
      prePass.Run();
      EXPECT_EQ(prePass.JobNeedsFlattening(), c.needs);
      QorDB::SpatialTree* tree = prePass.ExtractSpahanForFlattening();
      ASSERT_NE(tree, nullptr);
      int extracted = 0;
      bool withOpacity = false;
      QorDB::ListScan scan(tree, QorDB::kPropPath);
      while (QorDB::Object* o = scan.next()) {
        if (o->getPaint() == paint || o->getPaint() == picture->getPaint()) withOpacity = true;
        if (const paityp* r = paipoi(mJob, o->getPaint()); r && r->fla == kPaintMapped) {
          ++extracted;
          withOpacity = withOpacity || maphasopa(mJob, r->ref);
        }
      }
      EXPECT_EQ(extracted, c.extracted);
      EXPECT_EQ(withOpacity, c.opacityRemains);
      // The flat under the picture goes along when the picture is taken.
      EXPECT_EQ(prePass.GetKeptCount(), c.kept + (c.needs ? 0 : 1));
      QorDB::Layer* out = QorDB::laynew();
      prePass.Finalize(out);
      if (!c.needs && c.kept == 1) {
        // The opaque half: the same picture without its channel, cut to the
        // half.
        QorDB::Object* half = out->getTail();
        ASSERT_NE(half, nullptr);
        const paityp* r = paipoi(mJob, half->getPaint());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->fla, kPaintMapped);
        EXPECT_FALSE(maphasopa(mJob, r->ref));
        const auto box = half->getBoundingBox();
        EXPECT_NEAR(box.top, 20000, 2);
        EXPECT_NEAR(box.left, 20000, 2);
        EXPECT_NEAR(box.bottom, 40000, 2);
        EXPECT_NEAR(box.right, 30000, 2);
      }
      QorDB::objrem(out);
      QorDB::spadel(tree);
    }
    // The job itself is untouched by the pre-pass.
    EXPECT_EQ(picture->getPaint(), paint);
    EXPECT_FALSE(picture->hasProperties(QorDB::kPropDeleted, true));
    int worst = 0;
    if (c.needs) {
      // Flattened through the cut pieces, the job renders as before.
      TivaneGeo::Flatten(mJob, settings);
      ASSERT_NE(FlattenedLayer(), nullptr);
      const std::string where = Worst(before, Render(), worst);
      EXPECT_LE(worst, 2) << where;
    }
    // Cut in place (a copy of the tree that the vectorise-only save walks),
    // the job renders as before; a fully transparent picture stays.
    TearDown();
    SetUp();
    Add(10000, 10000, 50000, 50000, Flat16({{mYellow, 30 * 256}, {mBlack, 10 * 256}}));
    QorDB::Path* again = Add(20000, 20000, 40000, 40000, OpacityPicture(c.alpha, c.opacity));
    updateSeparationUsage(mJob);
    const std::vector<uint8_t> original = Render();
    TivaneLib::VectorizeOpacityVisitor visitor(mJob);
    QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
    EXPECT_EQ(visitor.GetReplacedCount(), c.replacedInPlace);
    EXPECT_EQ(again->hasProperties(QorDB::kPropDeleted, true), c.replacedInPlace > 0);
    const std::string where = Worst(original, Render(), worst);
    EXPECT_LE(worst, 2) << where;
    // One object on its own: the host gets the pieces, the object stays.
    TivaneLib::VectorizeOpacityForObject one;
    one.Execute(mJob, again);
    EXPECT_EQ(one.HasResult(), c.replacedInPlace > 0);
    std::vector<QorDB::Object*> pieces;
    one.GetResult(pieces);
    EXPECT_FALSE(one.HasResult());
    for (QorDB::Object* piece : pieces) QorDB::objrem(piece);
  }
}

// A luminosity soft mask whose one object is a picture of only black and
// white: the masked object is cut into the part the mask lets through,
// without the mask, and nothing else; the job renders as before.
TEST_F(FlattenerTest, BilevelSoftMaskBecomesACut) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("flattener_mask_" + std::to_string(::getpid()) + ".tif"))
                               .string();
  mFiles.push_back(path);
  {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 200);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 200);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 254.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 254.0);
    std::vector<uint8_t> row(200);
    for (int x = 0; x < 200; ++x) row[static_cast<size_t>(x)] = x < 80 ? 0 : 255;
    for (int y = 0; y < 200; ++y) TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    TIFFClose(tiff);
  }
  QorSys::filref ref;
  ref.SetPath(path);
  const int map = mapdattif(mJob, ref);
  ASSERT_GE(map, 0);
  const int geometry[6] = {20000, 20000, 30000, 20000, 20000, 30000};
  const uint16_t picture = painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, k16Full, Normal,
                                     kNoSoftMask, kPaintNoScreen);
  QorDB::Sequence* maskGroup = QorDB::gronew();
  QorDB::addontop(maskGroup, Box(20000, 20000, 40000, 40000, picture));
  const uint16_t mask = masknew(mJob, maskGroup, 1);
  Add(10000, 10000, 50000, 50000, Flat16({{mYellow, 40 * 256}}));
  QorDB::Path* masked =
      Add(15000, 15000, 45000, 45000,
          paintAdjustSoftMask(mJob, Flat16({{mCyan, 70 * 256}, {mMagenta, 20 * 256}}), mask));
  updateSeparationUsage(mJob);
  const std::vector<uint8_t> before = Render();
  BlendFlattenerSettings settings = Settings();
  {
    TivaneLib::TNBlendFlattenerPrePass prePass(*mJob, settings, {});
    prePass.Run();
    EXPECT_FALSE(prePass.JobNeedsFlattening());
    QorDB::Layer* out = QorDB::laynew();
    prePass.Finalize(out);
    bool anyMask = false;
    for (QorDB::Object* o = out->getHeader(); o; o = o->getNext()) {
      const paityp* r = paipoi(mJob, o->getPaint());
      anyMask = anyMask || (r && r->maskref != kNoSoftMask);
    }
    EXPECT_FALSE(anyMask);
    EXPECT_GE(out->getCount(), 2);
    QorDB::objrem(out);
    QorDB::spadel(prePass.ExtractSpahanForFlattening());
  }
  TivaneLib::VectorizeOpacityVisitor visitor(mJob);
  QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
  EXPECT_EQ(visitor.GetReplacedCount(), 1);
  EXPECT_TRUE(masked->hasProperties(QorDB::kPropDeleted, true));
  int worst = 0;
  const std::string where = Worst(before, Render(), worst);
  EXPECT_LE(worst, 2) << where;
}

// ---- Placed files ------------------------------------------------------------------------

// A placed CMYK TIFF entirely under a transparent cyan square that paints
// cyan alone. The region over the file is made from the square alone: it
// overprints the file where the square leaves separations alone, and the
// file itself comes back beneath it although no region of its own is left
// alone. A file that is transparent itself, or lies in a transparent group,
// is not copied whole: its copy would carry transparency into the result.
TEST_F(FlattenerTest, PlacedFileStaysBeneathTheRegionsOverIt) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("flattener_placed_" + std::to_string(::getpid()) + ".tif"))
                               .string();
  mFiles.push_back(path);
  {
    const std::vector<uint8_t> bytes = RasterFixtureTiff(20, 20, 4, 0, 72);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  QorSys::filref ref;
  ref.SetPath(path);
  QorSys::fil file;
  ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
  const int picture = picget(mJob, &file, false, 0, -1, true);
  file.Close();
  ASSERT_GE(picture, 0);
  const int frame[6] = {20000, 20000, 30000, 20000, 20000, 30000};
  const auto placed = [&](uint16_t opacity) {
    return painewepsf(mJob, 0, static_cast<uint16_t>(picture), frame, 0, opacity, Normal,
                      kNoSoftMask, 0, 0);
  };
  struct Case {
    const char* name;
    uint16_t opacity;  // of the placed file
    bool inGroup;      // in a group at 50 %
    bool copiedWhole;  // the file's own object comes back
  };
  const std::vector<Case> cases{
      {"opaque", k16Full, false, true},
      {"itself at 50 %", 12800, false, false},
      {"in a group at 50 %", k16Full, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh layer each time; the earlier results are marked deleted.
    mLayer = laynew(mJob, c.name, 0, nullptr);
    const uint16_t paint = placed(c.opacity);
    if (c.inGroup) {
      QorDB::Sequence* group = QorDB::gronew();
      group->setPaint(painewEmpty(mJob, 0, 12800, Normal, kNoSoftMask));
      Add(20000, 20000, 40000, 40000, paint, group);
      QorDB::addontop(mLayer, group);
    } else {
      Add(20000, 20000, 40000, 40000, paint);
    }
    const uint16_t square = Flat16({{mCyan, 10 * 256}}, 12800, Multiply);
    Add(10000, 10000, 50000, 50000, square);
    TivaneGeo::Flatten(mJob, Settings());
    QorDB::Layer* layer = FlattenedLayer();
    ASSERT_NE(layer, nullptr);
    int copies = 0;
    bool overprinting = false;
    for (QorDB::Object* o = layer->getHeader(); o; o = o->getNext()) {
      const paityp* r = paipoi(mJob, o->getPaint());
      ASSERT_NE(r, nullptr);
      // Nothing transparent is left.
      EXPECT_EQ(r->opa, k16Full);
      EXPECT_EQ(r->blendmode, Normal);
      if (o->getPaint() == paint) {
        ++copies;
        EXPECT_EQ(o, layer->getHeader()) << "the file lies beneath the regions";
      }
      if (r->fla == kPaintFlat && paiistra(mJob, o->getPaint(), mMagenta) &&
          !paiistra(mJob, o->getPaint(), mCyan)) {
        overprinting = true;
      }
    }
    EXPECT_EQ(copies, c.copiedWhole ? 1 : 0);
    if (c.copiedWhole) {
      EXPECT_TRUE(overprinting) << "the region over the file overprints it";
    }
    mLayer = layer;
  }
}

// ---- The bridge -------------------------------------------------------------------------

TEST_F(FlattenerTest, BridgeAttributesAndGroups) {
  const uint16_t paint = Flat16({{mCyan, 40 * 256}}, 12800);
  QorDB::Sequence* plain = QorDB::gronew();
  plain->setPaint(painewEmpty(mJob, 0, k16Full, Normal, kNoSoftMask));
  Add(10000, 10000, 20000, 20000, paint, plain);
  QorDB::Sequence* knockout = QorDB::gronew();
  knockout->setPaint(painewEmpty(mJob, kPaintKnockout, k16Full, Normal, kNoSoftMask));
  QorDB::Sequence* inner = QorDB::gronew();
  inner->setPaint(painewEmpty(mJob, 0, k16Full, Normal, kNoSoftMask));
  Add(30000, 30000, 40000, 40000, paint, inner);
  QorDB::addontop(knockout, inner);
  QorDB::addontop(mLayer, plain);
  QorDB::addontop(mLayer, knockout);
  Add(15000, 15000, 35000, 35000, paint);
  {
    // By paint: one attribute for the three objects, its box over them all.
    TivaneGeo::StackHolder holder(mJob);
    TivaneGeo::TivaneToGeoMapper mapper(holder, 0x820000, 0, 0x8820000, 0);
    QorDB::AcceptVisitor(mapper, jobGetSpahan(mJob));
    EXPECT_EQ(holder.GetObjectAttributeCount(), 1u);
    auto* shared = holder.GetAttributeForPaint(paint, {0, 0, 0, 0});
    EXPECT_EQ(shared->GetBoundingBox().top, 0);
    EXPECT_EQ(shared->GetBoundingBox().bottom, 40000);
    // The plain top-level group adds no mapper group; the knockout group
    // and the plain group inside it do.
    EXPECT_EQ(holder.GetGroupAttributeCount(), 2u);
  }
  {
    TivaneGeo::StackHolder holder(mJob);
    TivaneGeo::TivaneToGeoMapper mapper(holder, 0x820000, 0, 0x8820000, 0);
    mapper.SetDifferenciateByObject(true);
    QorDB::AcceptVisitor(mapper, jobGetSpahan(mJob));
    EXPECT_EQ(holder.GetObjectAttributeCount(), 3u);
    EXPECT_EQ(mapper.GetObjectCounter(), 3);
  }
}

TEST_F(FlattenerTest, BridgeSoftMasks) {
  QorDB::Sequence* maskGroup = QorDB::gronew();
  QorDB::addontop(maskGroup, Box(0, 0, 60000, 30000, Flat16({{mBlack, 0}})));
  const uint16_t mask = masknew(mJob, maskGroup, 1);
  const uint16_t a = paintAdjustSoftMask(mJob, Flat16({{mCyan, 70 * 256}}), mask);
  const uint16_t b = paintAdjustSoftMask(mJob, Flat16({{mMagenta, 70 * 256}}), mask);
  Add(10000, 10000, 20000, 20000, a);
  Add(30000, 30000, 40000, 40000, b);
  TivaneGeo::StackHolder holder(mJob);
  TivaneGeo::TivaneToGeoMapper mapper(holder, 0x820000, 0, 0x8820000, 0);
  mapper.SetDifferenciateByObject(true);
  QorDB::AcceptVisitor(mapper, jobGetSpahan(mJob));
  // Equal masks share one attribute; the mask's content is counted too.
  EXPECT_EQ(holder.GetSoftMaskAttributeCount(), 1u);
  EXPECT_EQ(mapper.GetObjectCounter(), 4);
}

TEST_F(FlattenerTest, SoftMaskUsingItselfEndsTheWalk) {
  QorDB::Sequence* maskGroup = QorDB::gronew();
  QorDB::Path* content = Box(0, 0, 60000, 30000, Flat16({{mBlack, 0}}));
  QorDB::addontop(maskGroup, content);
  const uint16_t mask = masknew(mJob, maskGroup, 1);
  // The mask's own content is painted with a paint under the same mask.
  content->setPaint(paintAdjustSoftMask(mJob, Flat16({{mBlack, 50 * 256}}), mask));
  Add(10000, 10000, 20000, 20000, paintAdjustSoftMask(mJob, Flat16({{mCyan, 70 * 256}}), mask));
  TivaneGeo::StackHolder holder(mJob);
  TivaneGeo::TivaneToGeoMapper mapper(holder, 0x820000, 0, 0x8820000, 0);
  mapper.SetDifferenciateByObject(true);
  QorDB::AcceptVisitor(mapper, jobGetSpahan(mJob));
  EXPECT_EQ(mapper.GetObjectCounter(), 2);
  TivaneGeo::Flatten(mJob, Settings());
  EXPECT_NE(FlattenedLayer(), nullptr);
}

}  // namespace

namespace {

// ---- Soft masks: hand values at object centres --------------------------------------------

// Ink percent of each separation slot at one pixel of a render.
struct Expected {
  int row;
  int column;
  std::vector<std::pair<int, double>> inks;  // slot, percent
};

class SoftMaskFlattenTest : public FlattenerTest {
 protected:
  // A flat paint that sets every separation of the job: 0 where not given.
  uint16_t Knockout16(std::initializer_list<std::pair<int, int>> slotValues,
                      uint16_t opacity = k16Full) {
    Values16 v = Filled16(0xFF00);
    for (const int slot : {mCyan, mMagenta, mYellow, mBlack, mSpot})
      v[static_cast<size_t>(slot)] = 0;
    for (auto [slot, value] : slotValues)
      v[static_cast<size_t>(slot)] = static_cast<uint16_t>(value);
    return painewflat16(mJob, 0, v.data(), opacity, Normal, kNoSoftMask, 0, false);
  }
  // The mask group of one object on the full window.
  uint16_t Mask(QorDB::Path* content, int flags) {
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::addontop(group, content);
    return masknew(mJob, group, flags);
  }
  void Check(const std::vector<uint8_t>& pixels, const std::vector<Expected>& points,
             const char* when) {
    const std::size_t pitch = pixels.size() / kPixels;
    const std::size_t channels = pitch / kPixels;
    for (const Expected& e : points) {
      for (const auto& [slot, percent] : e.inks) {
        const std::size_t at = static_cast<std::size_t>(e.row) * pitch +
                               static_cast<std::size_t>(e.column) * channels +
                               static_cast<std::size_t>(slot);
        ASSERT_LT(at, pixels.size());
        EXPECT_NEAR(pixels[at] * 100.0 / 255.0, percent, 1.0)
            << when << " at row " << e.row << " column " << e.column << " slot " << slot;
      }
    }
  }
};

TEST_F(SoftMaskFlattenTest, HandValuesBeforeAndAfterFlattening) {
  struct Scene {
    const char* name;
    std::function<void()> build;
    std::vector<Expected> points;
  };
  // Backdrop C 30 %, Spot 40 %; its pixels at rows 5-54.
  const auto backdrop = [this] {
    Add(5000, 5000, 55000, 55000, Knockout16({{mCyan, 30 * 256}, {mSpot, 40 * 256}}));
  };
  const std::vector<Scene> scenes = {
      {"alpha mask hidden outside its objects",
       [&] {
         backdrop();
         // A 50 % rectangle over the left half of the K 90 % object.
         const uint16_t mask =
             Mask(Box(0, 0, 60000, 30000, Flat16({{mBlack, 0}}, 12800)), 1 | 2 | 8);
         Add(10000, 10000, 50000, 50000,
             paintAdjustSoftMask(mJob, Knockout16({{mBlack, 90 * 256}}), mask));
       },
       {{30, 20, {{mBlack, 45}, {mCyan, 15}, {mSpot, 20}}},
        {30, 40, {{mBlack, 0}, {mCyan, 30}, {mSpot, 40}}}}},
      {"inverted luminosity mask",
       [&] {
         backdrop();
         const uint16_t mask = Mask(Box(0, 0, 60000, 60000, Flat16({{mBlack, 25 * 256}})), 1 | 4);
         Add(10000, 10000, 50000, 50000,
             paintAdjustSoftMask(mJob, Knockout16({{mSpot, 100 * 256}}), mask));
       },
       {{30, 30, {{mSpot, 55}, {mCyan, 22.5}, {mBlack, 0}}}}},
      {"luminosity mask",
       [&] {
         backdrop();
         // K 60 % gives a mask of 40 % over the left half; untouched
         // outside the mask's object.
         const uint16_t mask = Mask(Box(0, 0, 60000, 30000, Flat16({{mBlack, 60 * 256}})), 1);
         Add(10000, 10000, 50000, 50000,
             paintAdjustSoftMask(mJob, Knockout16({{mMagenta, 80 * 256}}), mask));
       },
       {{30, 20, {{mMagenta, 32}, {mCyan, 18}, {mSpot, 24}}},
        {30, 40, {{mMagenta, 80}, {mCyan, 0}, {mSpot, 0}}}}},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    TearDown();
    SetUp();
    scene.build();
    updateSeparationUsage(mJob);
    Check(Render(), scene.points, "unflattened");
    TivaneGeo::Flatten(mJob, Settings());
    ASSERT_NE(FlattenedLayer(), nullptr);
    Check(Render(), scene.points, "flattened");
  }
}

}  // namespace
