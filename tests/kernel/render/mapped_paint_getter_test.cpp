// The mapped-picture getters: where a line crosses a picture's tile
// boundaries, and pictures of external maps rendered through the picture's
// memory tiles and through the tile handler.
#include "kernel/render/mapped_paint_getters_p.h"
#include "kernel/render/placed_paint_getters_p.h"
#include "kernel/render/engine_p.h"
#include "kernel/render/soft_mask_p.h"

#include "render_pictures.h"
#include "render_test_util.h"

#include <tiffio.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_data_copy.h>
#include <kernel/contone/map_store.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/patterns.h>

#include <objectdb/units.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cfloat>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using SC::AxisCrossing;

// 100 job units per picture pixel.
constexpr int kPpi = 254;

// ---- Tile crossings ------------------------------------------------------------------

TEST(AxisCrossingsTest, ListsTheTileBoundariesAlongTheLine) {
  struct Case {
    const char* name;
    SC::DeviceVector p, q;
    int size;
    std::vector<AxisCrossing> expected;
  };
  const Case cases[] = {
      {"rising", {512, 0}, {0, 100}, 512, {{0, 0}, {256, 256}, {512, 512}}},
      {"falling", {-512, 0}, {0, 100}, 512, {{-512, 511}, {-256, 255}, {0, -1}}},
      {"partial tile", {300, 0}, {0, 100}, 300, {{0, 0}, {256, 256}, {300, 300}}},
      // Along an axis: the row coordinate is constant on the line.
      {"along", {0, 100}, {200, 0}, 50, {{-DBL_MAX, 5}, {DBL_MAX, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AxisCrossing> points;
    ASSERT_TRUE(SC::ListAxisCrossings(10.5, {0, 0}, c.p, c.q, c.size, false, points));
    ASSERT_EQ(points.size(), c.expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_DOUBLE_EQ(points[i].column, c.expected[i].column) << i;
      EXPECT_DOUBLE_EQ(points[i].coordinate, c.expected[i].coordinate) << i;
    }
  }
}

TEST(AxisCrossingsTest, ALineBesideThePictureMissesItUnlessImagesExpand) {
  std::vector<AxisCrossing> points;
  EXPECT_FALSE(SC::ListAxisCrossings(120.5, {0, 0}, {0, 100}, {200, 0}, 50, false, points));
  ASSERT_TRUE(SC::ListAxisCrossings(120.5, {0, 0}, {0, 100}, {200, 0}, 50, true, points));
  EXPECT_EQ(points.front().coordinate, 49);
  ASSERT_TRUE(SC::ListAxisCrossings(-3.5, {0, 0}, {0, 100}, {200, 0}, 50, true, points));
  EXPECT_EQ(points.front().coordinate, 0);
  EXPECT_FALSE(SC::ListAxisCrossings(1.5, {0, 0}, {0, 100}, {200, 0}, 0, true, points));
}

// ---- Rendering ---------------------------------------------------------------------------

class MappedRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = std::filesystem::temp_directory_path() /
              ("mapped-render-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mFolder);
    mBuilder.ProcessInks();
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(mFolder, error);
  }
  int ExternalMap(int rows, int columns) {
    const auto path = mFolder / "picture.tif";
    RenderTest::WriteCmykTiff(path, rows, columns, kPpi);
    QorSys::filref ref;
    ref.SetPath(path.string());
    return mapdattif(mBuilder.Job(), ref);
  }
  // Job units of `pixels` picture pixels.
  static int Units(int pixels) { return pixels * QorDB::getppi() / kPpi; }
  // A rectangle over the picture placed at (v, h) at its natural size, the
  // columns running right (or left from its right edge when mirrored).
  uint16_t MapPaint(int map, int v, int h, int columns, bool mirrored, uint16_t opacity = kOpaque) {
    const int right = h + Units(columns);
    const int geometry[6] = {v,         mirrored ? right : h,
                             v + 10000, mirrored ? right : h,
                             v,         mirrored ? right - 10000 : h + 10000};
    return painewmap(mBuilder.Job(), 0, static_cast<uint16_t>(map), geometry, opacity, Normal,
                     kNoSoftMask, kPaintNoScreen);
  }
  // The rendered bytes of process channel `process`, row by row, at the
  // picture's resolution over `window` job units.
  std::vector<std::vector<int>> Rendered(const QorSys::tn_rectangle<int>& window, int process,
                                         bool rip, bool expand = false, bool hideCurrent = false) {
    const int width = (window.right - window.left) * kPpi / QorDB::getppi();
    const int height = (window.bottom - window.top) * kPpi / QorDB::getppi();
    RenderTest::Render render(mBuilder.Job(), window, width, height);
    if (rip) render.options = SC::OptionsRipFactory();
    render.options->Set("ExpandImages", expand ? 1 : 0);
    render.options->Set("DontDrawSelectedCt", hideCurrent ? 1 : 0);
    return RenderTest::ChannelRows(render, mBuilder.Root(), sepgetcmyk(mBuilder.Job(), process));
  }

  RenderTest::JobBuilder mBuilder;
  std::filesystem::path mFolder;
};

// Through the picture's memory tiles (preview) and through the tile handler
// (rip), upright and mirrored, every pixel is the picture's.
TEST_F(MappedRenderTest, DrawsEveryPixelOfThePictureOneToOne) {
  const int rows = 10;
  const int columns = 300;
  const int map = ExternalMap(rows, columns);
  ASSERT_GE(map, 0);
  for (const bool mirrored : {false, true}) {
    for (const bool rip : {false, true}) {
      SCOPED_TRACE(std::string(mirrored ? "mirrored " : "upright ") + (rip ? "rip" : "preview"));
      QorDB::Path* path = mBuilder.Rectangle(0, 0, Units(rows), Units(columns),
                                             MapPaint(map, 0, 0, columns, mirrored));
      for (int process = 0; process < 4; ++process) {
        const auto lines = Rendered({0, 0, Units(rows), Units(columns)}, process, rip);
        ASSERT_EQ(lines.size(), static_cast<size_t>(rows));
        int wrong = 0;
        for (int y = 0; y < rows; ++y) {
          for (int x = 0; x < columns; ++x) {
            const int column = mirrored ? columns - 1 - x : x;
            if (lines[static_cast<size_t>(y)][static_cast<size_t>(x)] !=
                RenderTest::PictureSample(process, y, column)) {
              if (++wrong < 5) ADD_FAILURE() << "process " << process << " at " << y << "," << x;
            }
          }
        }
        EXPECT_EQ(wrong, 0);
      }
      QorDB::objrem(path);
    }
  }
}

// A mapped picture asked to render with oversampling goes through the
// placed-picture ripper only when it is opaque, in normal blending, without
// a soft mask or opacity channel; ripped at 2 at its natural size, every
// pixel is still the picture's (the four sub-pixels of a pixel read the
// same sample).
TEST_F(MappedRenderTest, OversampledMapsAreRippedAndKeepTheirPixels) {
  const int rows = 6;
  const int columns = 40;
  const int map = ExternalMap(rows, columns);
  ASSERT_GE(map, 0);
  const uint16_t opaque = MapPaint(map, 0, 0, columns, false);
  QorDB::Path* path = mBuilder.Rectangle(0, 0, Units(rows), Units(columns), opaque);
  const QorSys::tn_rectangle<int> window{0, 0, Units(rows), Units(columns)};

  struct Case {
    const char* what;
    int ripPlaced, oversampling;
    uint16_t opacity;
    int blend;
    bool ripped;
  } cases[] = {
      {"oversampled and opaque", 1, 2, kOpaque, static_cast<int>(Normal), true},
      {"placed pictures not ripped", 0, 2, kOpaque, static_cast<int>(Normal), false},
      {"no oversampling", 1, 1, kOpaque, static_cast<int>(Normal), false},
      {"half transparent", 1, 2, 128, static_cast<int>(Normal), false},
      {"another blend mode", 1, 2, kOpaque, static_cast<int>(Normal) + 1, false},
  };
  RenderTest::Render render(mBuilder.Job(), window, columns, rows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    render.options->Set("RipPlacedTivane", c.ripPlaced);
    render.options->Set("OversamplingForPlacedTivane", c.oversampling);
    paityp paint = *paipoi(mBuilder.Job(), opaque);
    paint.opa = c.opacity;
    paint.blendmode = static_cast<BlendMode>(c.blend);
    auto impl = render.Impl(mBuilder.Root());
    EXPECT_EQ(SC::RipsPlacedPicture(*impl, paint), c.ripped);
  }

  render.options->Set("RipPlacedTivane", 1);
  render.options->Set("OversamplingForPlacedTivane", 2);
  for (int process = 0; process < 4; ++process) {
    const auto lines =
        RenderTest::ChannelRows(render, mBuilder.Root(), sepgetcmyk(mBuilder.Job(), process));
    ASSERT_EQ(lines.size(), static_cast<size_t>(rows));
    int wrong = 0;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        if (lines[static_cast<size_t>(y)][static_cast<size_t>(x)] !=
            RenderTest::PictureSample(process, y, x)) {
          if (++wrong < 5) ADD_FAILURE() << "process " << process << " at " << y << "," << x;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "process " << process;
  }
  // The render went through one cache file of the ripper.
  auto impl = render.Impl(mBuilder.Root());
  paityp paint = *paipoi(mBuilder.Job(), opaque);
  auto file = impl->GetData().fileBuffer.GetFile(paint, *impl);
  ASSERT_TRUE(file);
  EXPECT_EQ(impl->GetData().fileBuffer.GetNodes().size(), 1U);
  EXPECT_EQ(impl->GetData().fileBuffer.GetNodes()[0]->kind, kPaintMapped);
  QorDB::objrem(path);
}

// A soft mask whose group lies in a knockout group renders its content with
// the knockout context set: a mapped picture there is drawn by the
// mapped-picture getter even when the placed-job rip would take it, and
// only without that context by the ripper.
TEST_F(MappedRenderTest, InsideAKnockoutContextMapsAreNeverRipped) {
  const int rows = 6;
  const int columns = 40;
  const int map = ExternalMap(rows, columns);
  ASSERT_GE(map, 0);
  const uint16_t picture = MapPaint(map, 0, 0, columns, false);
  RenderTest::Render render(mBuilder.Job(), {0, 0, Units(rows), Units(columns)}, columns, rows);
  render.options->Set("RipPlacedTivane", 1);
  render.options->Set("OversamplingForPlacedTivane", 2);
  auto impl = render.Impl(mBuilder.Root());
  struct Case {
    const char* what;
    uint8_t knockoutContext;
    int ripPlaced;
    bool ripped;
  } cases[] = {
      {"main render, rip options", 0, 1, true},
      {"knockout context, rip options", 1, 1, false},
      {"knockout context, no rip", 1, 0, false},
      {"main render, no rip", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    render.options->Set("RipPlacedTivane", c.ripPlaced);
    SC::PaintDataRecord record;
    record.paint = paipoi(mBuilder.Job(), picture);
    record.unionRectangle = {0, 0, Units(rows), Units(columns)};
    record.scanData = impl.get();
    record.line = impl->GetBackdropLine().get();
    record.knockoutContext = c.knockoutContext;
    auto data = SC::CreatePaintData(record);
    const auto& getter = dynamic_cast<const SC::Engine&>(*data).GetGetter();
    EXPECT_EQ(dynamic_cast<const SC::PlacedRipPaintGetter*>(&getter) != nullptr, c.ripped);
    EXPECT_EQ(dynamic_cast<const SC::MappedPicturePaintGetter*>(&getter) != nullptr, !c.ripped);
  }
}

// The same road through a whole render: cyan under a luminosity mask whose
// group, inside a knockout group, holds a picture placed at half its size.
// The mask's render carries the knockout context, so with the rip options on
// the picture is still drawn by the mapped-picture getter, one sample per
// pixel, as without the rip options; the ripper would have drawn the mean of
// the pixel's four samples. Every cyan byte is the luminosity of the
// picture's CMYK at one of the four samples under the pixel.
TEST_F(MappedRenderTest, AMaskInAKnockoutGroupDrawsItsPictureFromTheSamples) {
  const int rows = 6;
  const int columns = 40;
  const int map = ExternalMap(2 * rows, 2 * columns);
  ASSERT_GE(map, 0);
  QorDB::Sequence* knockout = QorDB::gronew();
  knockout->setPaint(
      painewEmpty(mBuilder.Job(), kPaintKnockout | kPaintIsolated, kOpaque, Normal, kNoSoftMask));
  QorDB::Sequence* content = QorDB::gronew();
  QorDB::objins(knockout, content);
  // The mask's pattern owns its group; the knockout group around it is the
  // test's and goes when the test ends, without the mask's group.
  struct Release {
    QorDB::Sequence* knockout;
    QorDB::Sequence* content;
    ~Release() {
      content->extract();
      QorDB::objrem(knockout);
    }
  } release{knockout, content};
  // Half size: 10000 job units of the picture's on 5000 of the job's.
  const int geometry[6] = {0, 0, 5000, 0, 0, 5000};
  mBuilder.Rectangle(0, 0, Units(rows), Units(columns),
                     painewmap(mBuilder.Job(), 0, static_cast<uint16_t>(map), geometry, kOpaque,
                               Normal, kNoSoftMask, kPaintNoScreen),
                     content);
  ASSERT_TRUE(TivaneLib::InsideKnockoutGroup(mBuilder.Job(), content));
  const uint16_t mask = masknew(mBuilder.Job(), content, 0);
  ASSERT_NE(mask, kNoPattern);
  std::array<uint8_t, 64> values;
  values.fill(255);
  const int cyan = sepgetcmyk(mBuilder.Job(), 0);
  values[static_cast<size_t>(cyan)] = 100;
  mBuilder.Rectangle(0, 0, Units(rows), Units(columns),
                     painewflat(mBuilder.Job(), 0, values.data(), kOpaque, Normal, mask, 0, false));

  const QorSys::tn_rectangle<int> window{0, 0, Units(rows), Units(columns)};
  RenderTest::Render plain(mBuilder.Job(), window, columns, rows);
  const auto expected = RenderTest::ChannelRows(plain, mBuilder.Root(), cyan);
  RenderTest::Render ripping(mBuilder.Job(), window, columns, rows);
  ripping.options->Set("RipPlacedTivane", 1);
  ripping.options->Set("OversamplingForPlacedTivane", 2);
  const auto lines = RenderTest::ChannelRows(ripping, mBuilder.Root(), cyan);
  ASSERT_EQ(lines.size(), static_cast<size_t>(rows));
  EXPECT_EQ(lines, expected);
  const auto luminosity = [](int row, int column) {
    return static_cast<int>(SC::SoftMask::Luminosity(
        RenderTest::PictureSample(0, row, column), RenderTest::PictureSample(1, row, column),
        RenderTest::PictureSample(2, row, column), RenderTest::PictureSample(3, row, column),
        false));
  };
  int wrong = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const int got = lines[static_cast<size_t>(y)][static_cast<size_t>(x)];
      const std::array<int, 4> samples = {luminosity(2 * y, 2 * x), luminosity(2 * y, 2 * x + 1),
                                          luminosity(2 * y + 1, 2 * x),
                                          luminosity(2 * y + 1, 2 * x + 1)};
      if (std::find(samples.begin(), samples.end(), got) == samples.end()) {
        if (++wrong < 5)
          ADD_FAILURE() << "at " << y << "," << x << ": " << got << " is none of " << samples[0]
                        << " " << samples[1] << " " << samples[2] << " " << samples[3];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(MappedRenderTest, ExpandedImagesRepeatTheirEdges) {
  const int map = ExternalMap(10, 20);
  ASSERT_GE(map, 0);
  mBuilder.Rectangle(0, 0, Units(10), Units(30), MapPaint(map, 0, 0, 20, false));
  const auto plain = Rendered({0, 0, Units(10), Units(30)}, 0, false, false);
  const auto expanded = Rendered({0, 0, Units(10), Units(30)}, 0, false, true);
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(plain[static_cast<size_t>(y)][19], RenderTest::PictureSample(0, y, 19));
    for (int x = 20; x < 30; ++x) {
      EXPECT_EQ(plain[static_cast<size_t>(y)][static_cast<size_t>(x)], 0) << y << "," << x;
      EXPECT_EQ(expanded[static_cast<size_t>(y)][static_cast<size_t>(x)],
                RenderTest::PictureSample(0, y, 19))
          << y << "," << x;
    }
  }
}

// The map's channel colour scales the samples, its mix colour is their
// floor.
TEST_F(MappedRenderTest, ChannelAndMixColoursScaleAndFloorTheSamples) {
  const int picture = ExternalMap(10, 20);
  ASSERT_GE(picture, 0);
  std::array<uint8_t, 64> mixes{};
  std::array<uint8_t, 64> colours{};
  mixes.fill(0);
  colours.fill(100);
  const int cyan = sepgetcmyk(mBuilder.Job(), 0);
  colours[static_cast<size_t>(cyan)] = 50;
  mixes[static_cast<size_t>(cyan)] = 20;
  const int map = mapdatcop(mBuilder.Job(), picture, mixes.data(), colours.data());
  ASSERT_GE(map, 0);
  mBuilder.Rectangle(0, 0, Units(10), Units(20), MapPaint(map, 0, 0, 20, false));
  const auto lines = Rendered({0, 0, Units(10), Units(20)}, 0, false);
  const int full = SC::InkByte(50 * 256);
  const int floor = SC::InkByte(20 * 256);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      const int expected = std::max((RenderTest::PictureSample(0, y, x) * full + 127) / 255, floor);
      EXPECT_EQ(lines[static_cast<size_t>(y)][static_cast<size_t>(x)], expected) << y << "," << x;
    }
  }
}

TEST_F(MappedRenderTest, TheCurrentContoneMapIsHiddenWhenAsked) {
  const int map = ExternalMap(10, 20);
  ASSERT_GE(map, 0);
  mBuilder.Rectangle(0, 0, Units(10), Units(20), MapPaint(map, 0, 0, 20, false));
  SetCurrentCTMap(mBuilder.Job(), map);
  EXPECT_EQ(Rendered({0, 0, Units(10), Units(20)}, 0, false, false, true)[5][5], 0);
  EXPECT_EQ(Rendered({0, 0, Units(10), Units(20)}, 0, false, false, false)[5][5],
            RenderTest::PictureSample(0, 5, 5));
  SetCurrentCTMap(mBuilder.Job(), -1);
  EXPECT_EQ(Rendered({0, 0, Units(10), Units(20)}, 0, false, false, true)[5][5],
            RenderTest::PictureSample(0, 5, 5));
}

// A map with an opacity channel is emitted in runs of equal opacity: a run
// of ten or more pixels by itself (without the transparency flags when it
// is opaque and nothing knocks out), shorter ones gathered into mixed
// stretches.
TEST_F(MappedRenderTest, OpacityRunsOfTenOrMoreStandAlone) {
  const auto path = mFolder / "alpha.tif";
  const int columns = 40;
  {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, columns);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 5);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<double>(kPpi));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<double>(kPpi));
    std::vector<unsigned char> row(static_cast<size_t>(columns) * 5, 200);
    for (int x = 0; x < columns; ++x) {
      // 10 opaque, 2 clear, 9 opaque, then half opaque.
      const int alpha = x < 10 ? 255 : x < 12 ? 0 : x < 21 ? 255 : 128;
      row[static_cast<size_t>(x) * 5 + 4] = static_cast<unsigned char>(alpha);
    }
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), 0, 0), 1);
    TIFFClose(tiff);
  }
  QorSys::filref ref;
  ref.SetPath(path.string());
  const int map = mapdattifopa(mBuilder.Job(), ref, -1, -1, 0, 100);
  ASSERT_GE(map, 0);
  ASSERT_TRUE(maphasopa(mBuilder.Job(), map));
  const uint16_t number = MapPaint(map, 0, 0, columns, false);
  RenderTest::Render render(mBuilder.Job(), {0, 0, Units(1), Units(columns)}, columns, 1);
  auto impl = render.Impl(nullptr);
  SC::LineComposer composer(impl->GetChannelCount(), false, false);
  ASSERT_TRUE(impl->NextLine(composer));
  composer.Reset();
  paityp* paint = paipoi(mBuilder.Job(), number);
  std::copy_n(std::array<int32_t, 4>{0, Units(1), 0, Units(columns)}.data(), 4, paint->userect);
  SC::PaintDataRecord record;
  record.paint = paint;
  record.scanData = impl.get();
  record.line = impl->GetBackdropLine().get();
  SC::OpaMappedPicturePaintGetter getter(record);
  auto engine = SC::CreatePaintData(record);
  const SC::LineContext context{*impl, *impl->GetBackdropLine(), 0, composer, false};
  getter.Render(context, 0, columns, *engine, 0, true);
  const bool plainKnockout = std::all_of(getter.Knockout().begin(), getter.Knockout().end(),
                                         [](uint8_t b) { return b == 255; });
  const std::vector<SC::Span>& spans = composer.GetSpans();
  ASSERT_EQ(spans.size(), 3U);
  EXPECT_EQ(spans[0].start, 0);
  EXPECT_EQ(spans[0].end, 10);
  EXPECT_EQ(spans[0].flags, plainKnockout ? 0 : 8);
  EXPECT_TRUE(spans[0].uniform);
  EXPECT_EQ(spans[1].start, 10);
  EXPECT_EQ(spans[1].end, 21);
  EXPECT_EQ(spans[1].flags, 8);
  EXPECT_FALSE(spans[1].uniform);
  EXPECT_EQ(spans[2].start, 21);
  EXPECT_EQ(spans[2].end, 40);
  EXPECT_EQ(spans[2].flags, 8);
  EXPECT_TRUE(spans[2].uniform);
  EXPECT_EQ(getter.RowOpacity()[5], 255);
  EXPECT_EQ(getter.RowOpacity()[11], 0);
  EXPECT_EQ(getter.RowOpacity()[30], 128);
}

}  // namespace
