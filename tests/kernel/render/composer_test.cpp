// The line composer, the paint-data factory with its flat getter, and whole
// renders through the scan converter factory on four process and two spot
// channels.
#include "tests/kernel/render/render_test_util.h"

#include <kernel/separation/separation_colors.h>

#include "kernel/render/engine_p.h"
#include "kernel/render/paint_data_p.h"

#include <tuple>

namespace {

using RenderTest::JobBuilder;
using RenderTest::Render;

constexpr int kNoScreen = kPaintNoScreen;

// Fixture holding one job with the four process inks and two spots, so every render made from it
// has six channels. Expected vectors list them in the order cyan, magenta, yellow, black, spot A,
// spot B.
class ComposerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBuilder.ProcessInks();
    mSpotA = mBuilder.Separation("Spot A", 0, 50, 100, 0);
    mSpotB = mBuilder.Separation("Spot B", 100, 0, 50, 0);
  }
  // Maps a process index, 0 for cyan to 3 for black, to the job's separation slot, so the tests
  // don't assume that index and slot are equal.
  int Slot(int process) const { return sepgetcmyk(mBuilder.Job(), process); }
  // Builds a flat paint from ink percentages keyed by slot. A slot left out stays unpainted and
  // lets the ink below show, while a slot listed with 0 is painted with no ink and knocks it out.
  // So {cyan 100} alone overprints, and the same paint with five zeros added covers everything.
  uint16_t Flat(const std::map<int, int>& values, uint16_t opacity = kOpaque,
                BlendMode mode = Normal) {
    std::array<uint8_t, 64> bytes;
    // 255 marks a slot as unpainted. It lies outside the percentages 0 to 100, so it can't clash
    // with a real value.
    bytes.fill(255);
    for (auto [slot, value] : values)
      bytes[static_cast<std::size_t>(slot)] = static_cast<uint8_t>(value);
    return painewflat(mBuilder.Job(), 0, bytes.data(), opacity, mode, kNoSoftMask, 0, false);
  }
  // The area is given as top, left, bottom, right in job units and has the same size as the pixel
  // raster, so one job unit is one pixel.
  Render Preview(int width = 100, int height = 10) const {
    return Render(mBuilder.Job(), {0, 0, height, width}, width, height);
  }
  // The record of a paint (or of a copy changed by the caller) on the
  // render's top line.
  SC::PaintDataRecord Record(SC::ScanConverterImpl& impl, paityp* paint) const {
    // The record takes raw pointers, so the paint (often a local copy in the caller) and the scan
    // data have to outlive its use.
    SC::PaintDataRecord record;
    record.paint = paint;
    record.scanData = &impl;
    record.line = impl.GetBackdropLine().get();
    return record;
  }

  JobBuilder mBuilder;
  int mSpotA = -1;
  int mSpotB = -1;
};

// ---- Runs, visibility, mask and highlighting -------------------------------------------

TEST_F(ComposerTest, OverlappingSpansGiveRunsWithTheTopmostVisible) {
  // Cyan alone leaves five inks unpainted, so AnyUnpainted holds for this paint. The magenta paint
  // names all six inks and hides whatever lies under it.
  const uint16_t cyan = Flat({{Slot(0), 100}});
  const uint16_t magenta =
      Flat({{Slot(0), 0}, {Slot(1), 100}, {Slot(2), 0}, {Slot(3), 0}, {mSpotA, 0}, {mSpotB, 0}});
  const Render render = Preview();
  auto impl = render.Impl(mBuilder.Root());
  auto low = SC::CreatePaintData(Record(*impl, paipoi(mBuilder.Job(), cyan)));
  auto high = SC::CreatePaintData(Record(*impl, paipoi(mBuilder.Job(), magenta)));
  ASSERT_EQ(impl->GetChannelCount(), 6);
  auto line = SC::CreateTopBackdrop(100, 6, 0);
  SC::LineComposer composer(6, false, false);
  // The span with the higher z, 2, is emitted before the one with z 1, so the runs must come from
  // the z values and not from the order of the calls.
  composer.Emit(20, 40, 2, false, high.get(), 0, true, true, kNoScreen);
  composer.Emit(10, 30, 1, false, low.get(), low->AnyUnpainted() ? 1 : 0, true, true, kNoScreen);
  composer.Emit(50, 50, 3, false, low.get(), 0, true, true, kNoScreen);  // empty: never seen
  composer.Emit(60, 70, 4, false, high.get(), 0, true, true, kNoScreen);
  // Finish comes after the last span and before the first run is read, as in each test here that
  // reads runs.
  composer.Finish();
  std::vector<std::tuple<int, int, int, int>> runs;  // start, end, visible, top z
  // The span edges at 10, 20, 30 and 40 cut the overlap into three runs. Nothing covers 40 to 60,
  // so NextRun steps over that gap without reporting a run.
  while (composer.NextRun(0, 100, *line)) {
    runs.emplace_back(composer.RunStart(), composer.RunEnd(), composer.VisibleCount(),
                      composer.GetSpans().empty() ? -1 : 0);
    // Replaces the fourth field with the constant flag, so the closing 1 in each expected tuple
    // means that the run has one colour throughout.
    std::get<3>(runs.back()) = composer.IsConstantRun() ? 1 : 0;
  }
  // Both spans cover 20 to 30, yet one is visible there, because the magenta on top paints all six
  // inks. The empty span at 50 leaves no trace.
  EXPECT_EQ(runs, (std::vector<std::tuple<int, int, int, int>>{
                      {10, 20, 1, 1}, {20, 30, 1, 1}, {30, 40, 1, 1}, {60, 70, 1, 1}}));
}

TEST_F(ComposerTest, ComposeLineWritesEachRunAndOnlyPreparesTheGaps) {
  const uint16_t cyan =
      Flat({{Slot(0), 100}, {Slot(1), 0}, {Slot(2), 0}, {Slot(3), 0}, {mSpotA, 0}, {mSpotB, 50}});
  const uint16_t magenta =
      Flat({{Slot(0), 0}, {Slot(1), 100}, {Slot(2), 0}, {Slot(3), 0}, {mSpotA, 0}, {mSpotB, 0}});
  const Render render = Preview();
  auto impl = render.Impl(mBuilder.Root());
  auto low = SC::CreatePaintData(Record(*impl, paipoi(mBuilder.Job(), cyan)));
  auto high = SC::CreatePaintData(Record(*impl, paipoi(mBuilder.Job(), magenta)));
  auto line = SC::CreateTopBackdrop(100, 6, 0);
  // One byte per channel of 100 pixels. The fill of 9 is neither mask value, so a byte that
  // ComposeLine skipped would show up in the comparisons below.
  std::vector<uint8_t> mask(600, 9);
  SC::LineComposer composer(6, false, true);
  SC::LineContext lowContext{*impl, *line, 1, composer, false};
  SC::LineContext highContext{*impl, *line, 2, composer, false};
  // Render emits the paint's span into the composer held by the context. No pixel is written until
  // ComposeLine runs. The third context field is the z, so magenta lies above cyan.
  low->Render(lowContext, 10, 30);
  high->Render(highContext, 20, 40);
  composer.Finish();
  composer.ComposeLine(*line, *impl, mask.data());
  // Pixels are interleaved, six channel bytes each, so pixel x starts at byte x * 6.
  const auto pixel = [&](int x) {
    return std::vector<uint8_t>(line->GetBuffers().C.begin() + x * 6,
                                line->GetBuffers().C.begin() + x * 6 + 6);
  };
  const std::vector<uint8_t> none(6, 0), low6{255, 0, 0, 0, 0, 128}, high6{0, 255, 0, 0, 0, 0};
  // Pixels 9 and 40 sit just outside the painted range. Span ends are exclusive, so 40 must stay
  // empty.
  for (int x : {0, 9, 40, 99}) EXPECT_EQ(pixel(x), none) << x;
  for (int x : {10, 15, 19}) EXPECT_EQ(pixel(x), low6) << x;
  // The magenta paint lists cyan and spot B with 0, so from 20 on the 255 and the 128 of the paint
  // below are gone.
  for (int x : {20, 29, 30, 39}) EXPECT_EQ(pixel(x), high6) << x;
  // Mask offsets are pixel * 6: painting starts at pixel 10, byte 60, and ends before pixel 40,
  // byte 240. The 180 bytes between are 1 even for inks painted with 0, since the mask records
  // painting and not the amount of ink.
  EXPECT_EQ(std::vector<uint8_t>(mask.begin(), mask.begin() + 60), std::vector<uint8_t>(60, 0));
  EXPECT_EQ(std::vector<uint8_t>(mask.begin() + 60, mask.begin() + 240),
            std::vector<uint8_t>(180, 1));
  EXPECT_EQ(std::vector<uint8_t>(mask.begin() + 240, mask.end()), std::vector<uint8_t>(360, 0));
}

TEST_F(ComposerTest, AnOverprintBlocksOnlyTheInksItPaints) {
  const uint16_t overprint = Flat({{Slot(0), 100}, {Slot(2), 100}});
  const Render render = Preview();
  auto impl = render.Impl(mBuilder.Root());
  auto engine = SC::CreatePaintData(Record(*impl, paipoi(mBuilder.Job(), overprint)));
  // A 1 marks an ink the paint leaves alone. Only cyan, index 0, and yellow, index 2, are painted.
  EXPECT_EQ(engine->Unpainted(), (std::vector<int>{0, 1, 0, 1, 1, 1}));
  auto line = SC::CreateTopBackdrop(100, 6, 0);
  std::vector<uint8_t> mask(600, 9);
  SC::LineComposer composer(6, false, true);
  SC::LineContext context{*impl, *line, 1, composer, false};
  // The span covers pixels 5 and 6, which are mask bytes 30 to 41. Pixel 7 begins at byte 42 and
  // has to be clear.
  engine->Render(context, 5, 7);
  composer.Finish();
  composer.ComposeLine(*line, *impl, mask.data());
  // The mask is the exact complement of the Unpainted flags above, so the other four inks remain
  // open to whatever is drawn below.
  EXPECT_EQ(std::vector<uint8_t>(mask.begin() + 30, mask.begin() + 36),
            (std::vector<uint8_t>{1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(mask.begin() + 36, mask.begin() + 42),
            (std::vector<uint8_t>{1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(mask.begin() + 42, mask.begin() + 48), std::vector<uint8_t>(6, 0));
}

TEST_F(ComposerTest, AnOverprintHighlightsOnlyAboveAnotherRecord) {
  const uint16_t overprint = Flat({{Slot(1), 100}});
  const uint16_t opaque =
      Flat({{Slot(0), 100}, {Slot(1), 0}, {Slot(2), 0}, {Slot(3), 0}, {mSpotA, 0}, {mSpotB, 0}});
  const Render render = Preview();
  auto impl = render.Impl(mBuilder.Root());
  auto top = SC::CreatePaintData(Record(*impl, paipoi(mBuilder.Job(), overprint)));
  auto bottom = SC::CreatePaintData(Record(*impl, paipoi(mBuilder.Job(), opaque)));
  auto line = SC::CreateTopBackdrop(100, 6, 0);
  // All four combinations run, so that neither the setting alone nor a lower record alone can pass
  // as a reason to highlight.
  for (bool below : {false, true}) {
    for (bool highlighting : {false, true}) {
      SCOPED_TRACE(testing::Message() << "below " << below << " highlighting " << highlighting);
      SC::HighlightSettings settings;
      settings.overprints = highlighting;
      SC::LineComposer composer(6, settings, false);
      // Drawn with z 1 over the same pixels as the overprint, so the whole run 0 to 10 has a
      // second record underneath.
      if (below) bottom->Render(SC::LineContext{*impl, *line, 1, composer, false}, 0, 10);
      top->Render(SC::LineContext{*impl, *line, 2, composer, false}, 0, 10);
      composer.Finish();
      ASSERT_TRUE(composer.NextRun(0, 100, *line));
      // Holds in all four cases: being an overprint is a property of the top paint and doesn't
      // depend on a record below it or on the settings.
      EXPECT_TRUE(composer.TopIsOverprint());
      // The highlight state is read after the run has been composed, and the run itself must first
      // have been fetched with NextRun.
      composer.ComposeRun(*line, *impl);
      EXPECT_EQ(composer.IsHighlighted(), below && highlighting);
    }
  }
}

// The screen highlighting looks only at the separations the render's filter
// lets through. A table of a job with cyan and magenta whose filter passes
// cyan alone keeps magenta as a present process channel that does not pass:
// a screened paint on magenta alone highlights nothing there, while its
// screen is still collected for the channel.
TEST(ComposerScreenTest, OnlySeparationsThatPassTheFilterHighlightTheirScreens) {
  JobBuilder builder;
  // Only cyan and magenta are created, which is why the table below must list exactly two present
  // separations.
  builder.ProcessInks(true, true, false, false);
  const int cyan = sepgetcmyk(builder.Job(), 0);
  const int magenta = sepgetcmyk(builder.Job(), 1);
  // The filter is indexed by separation slot, not by channel. Slots left at 0 do not pass.
  std::vector<uint8_t> passing(64, 0);
  passing[static_cast<std::size_t>(cyan)] = 1;
  Render render(builder.Job(), {0, 0, 10, 100}, 100, 10);
  // The table is exchanged before render.Impl is called, so that the scan data is built on the
  // filtered separations.
  render.table = SC::SeparationTableJobFactory(
      builder.Job(), SC::SomePassSeparationFilter(passing), true, false, true);
  int cyanChannel = -1;
  int magentaChannel = -1;
  // With exactly two nodes, the one that isn't cyan has to be magenta, and the else branch below
  // relies on that.
  ASSERT_EQ(render.table->PresentSeparations().size(), 2U);
  for (const auto& node : render.table->PresentSeparations()) {
    if (node.separation == cyan) {
      EXPECT_TRUE(node.passes);
      cyanChannel = node.index;
    } else {
      EXPECT_EQ(node.separation, magenta);
      EXPECT_FALSE(node.passes);
      magentaChannel = node.index;
    }
  }
  // Both start at -1, so this stops the test if a node was not found. The magenta index is later
  // cast to an unsigned index into the collected screens.
  ASSERT_GE(cyanChannel, 0);
  ASSERT_GE(magentaChannel, 0);
  const int channels = render.table->GetChannelCount();
  auto impl = render.Impl(builder.Root());

  struct Case {
    const char* name;
    std::map<int, int> values;  // by slot
    uint16_t screen;
    bool highlighted;
  };
  // In the mixed case cyan passes the filter, and one passing painted ink is enough to highlight
  // the run. The two cases without a screen show that a passing ink alone is not.
  const Case cases[] = {
      {"cyan, screened", {{cyan, 100}}, 3, true},
      {"magenta, screened", {{magenta, 100}}, 3, false},
      {"cyan and magenta, screened", {{cyan, 40}, {magenta, 100}}, 3, true},
      {"cyan, no screen", {{cyan, 100}}, kNoScreen, false},
      {"magenta, no screen", {{magenta, 100}}, kNoScreen, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, 64> values;
    values.fill(255);
    for (auto [slot, value] : c.values)
      values[static_cast<std::size_t>(slot)] = static_cast<uint8_t>(value);
    const uint16_t number = painewflat(builder.Job(), 0, values.data(), kOpaque, Normal,
                                       kNoSoftMask, c.screen, false);
    SC::PaintDataRecord record;
    record.paint = paipoi(builder.Job(), number);
    record.scanData = impl.get();
    record.line = impl->GetBackdropLine().get();
    auto engine = SC::CreatePaintData(record);
    auto line = SC::CreateTopBackdrop(100, channels, 0);
    SC::HighlightSettings settings;
    settings.screen = true;
    SC::LineComposer composer(channels, settings, false);
    // A single span from 10 to 20 gives a single run, so one NextRun call reaches everything the
    // case draws.
    engine->Render(SC::LineContext{*impl, *line, 1, composer, false}, 10, 20);
    composer.Finish();
    ASSERT_TRUE(composer.NextRun(0, 100, *line));
    composer.ComposeRun(*line, *impl);
    EXPECT_EQ(composer.IsHighlighted(), c.highlighted);
    // Cases that highlight are not checked for their collected screens. Here the lack of a
    // highlight must not be mistaken for a lack of collecting.
    if (!c.highlighted) {
      // The screens of every painted channel are collected all the same.
      const bool paintsMagenta = c.values.count(magenta) != 0;
      const auto& collected = composer.GetScreens()[static_cast<std::size_t>(magentaChannel)];
      // Exactly one screen is expected for the screened magenta paint. The two cases without a
      // screen expect none, whether or not they paint magenta.
      EXPECT_EQ(collected.size(), paintsMagenta && c.screen != kNoScreen ? 1U : 0U);
      if (!collected.empty()) {
        EXPECT_EQ(collected[0], c.screen);
      }
    }
  }
}

// ---- The factory -----------------------------------------------------------------------

TEST_F(ComposerTest, TheVariantFollowsOpacityKindAndTheLine) {
  const uint16_t opaque = Flat({{Slot(0), 100}});
  // One step below the full opacity of 25600, so even the smallest transparency must leave the
  // opaque variant.
  const uint16_t almost = Flat({{Slot(0), 100}}, 25599);
  const uint16_t multiply = Flat({{Slot(0), 100}}, kOpaque, Multiply);
  const Render render = Preview();
  auto impl = render.Impl(mBuilder.Root());
  auto knockout = SC::CreateConstantLine(100, 6, 0, true);
  // A copy of the job's paint, so that changing its kind doesn't alter the paint that the other
  // cases use.
  paityp group = *paipoi(mBuilder.Job(), opaque);
  group.fla = kPaintEmpty;
  struct Case {
    const char* name;
    paityp* paint;
    SC::ScanLineImpl* line;
    int variant;
  };
  // Variant 0 is opaque, 1 transparent and 2 knockout. A blend mode by itself keeps variant 0, a
  // knockout line selects 2 even for an opaque paint, and a group takes 1 although its opacity is
  // full.
  for (const Case& c : {Case{"opaque", paipoi(mBuilder.Job(), opaque), nullptr, 0},
                        Case{"25599", paipoi(mBuilder.Job(), almost), nullptr, 1},
                        Case{"opaque multiply", paipoi(mBuilder.Job(), multiply), nullptr, 0},
                        Case{"knockout line", paipoi(mBuilder.Job(), opaque), knockout.get(), 2},
                        Case{"group", &group, nullptr, 1}}) {
    SCOPED_TRACE(c.name);
    SC::PaintDataRecord record = Record(*impl, c.paint);
    // Only the knockout case brings its own line. The others keep the render's backdrop line that
    // Record filled in.
    if (c.line != nullptr) record.line = c.line;
    auto data = SC::CreatePaintData(record);
    const auto* engine = dynamic_cast<const SC::Engine*>(data.get());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetVariant(), c.variant);
  }
  // Half of the range gives 127.5, which becomes 128. A value just past the top, 25601, gives 0
  // and is not clamped to 255.
  EXPECT_EQ(SC::PaintGetter::ToOpacityByte(12800), 128);
  EXPECT_EQ(SC::PaintGetter::ToOpacityByte(25600), 255);
  EXPECT_EQ(SC::PaintGetter::ToOpacityByte(25601), 0);
  EXPECT_EQ(SC::PaintGetter::ToOpacityByte(0), 0);
}

TEST_F(ComposerTest, UnpaintedSeparationsAreFlaggedUnlessConvertedPlacedOrGroup) {
  const uint16_t cyan = Flat({{Slot(0), 100}, {mSpotB, 30}});
  Render render = Preview();
  auto impl = render.Impl(mBuilder.Root());
  // Cyan and spot B, the first and last channels, are painted, so the four between them are
  // flagged.
  const std::vector<int> flagged{0, 1, 1, 1, 1, 0};
  const std::vector<int> clear(6, 0);
  // The kinds are changed on copies, which keep the same ink values. Any difference in the flags
  // therefore comes from the kind alone.
  paityp placed = *paipoi(mBuilder.Job(), cyan);
  placed.fla = kPaintPlaced;
  paityp group = *paipoi(mBuilder.Job(), cyan);
  group.fla = kPaintEmpty;
  EXPECT_EQ(SC::CreatePaintData(Record(*impl, paipoi(mBuilder.Job(), cyan)))->Unpainted(), flagged);
  EXPECT_TRUE(SC::CreatePaintData(Record(*impl, paipoi(mBuilder.Job(), cyan)))->AnyUnpainted());
  EXPECT_EQ(SC::CreatePaintData(Record(*impl, &placed))->Unpainted(), clear);
  EXPECT_EQ(SC::CreatePaintData(Record(*impl, &group))->Unpainted(), clear);
  // The option is set first and new scan data is then built from the render. The same cyan paint
  // now reports no unpainted ink, because its colour is converted.
  render.options->Set("ConvertToCmyk", 1);
  auto converted = render.Impl(mBuilder.Root());
  auto data = SC::CreatePaintData(Record(*converted, paipoi(mBuilder.Job(), cyan)));
  EXPECT_EQ(data->Unpainted(), clear);
  EXPECT_FALSE(data->AnyUnpainted());
}

TEST_F(ComposerTest, KindsWithoutAGetterOfTheirOwnPaintFlat) {
  const uint16_t paint = Flat({{Slot(0), 100}, {Slot(3), 50}, {mSpotA, 20}}, 12800);
  const Render render = Preview();
  auto impl = render.Impl(mBuilder.Root());
  // Builds the paint data for a record and returns the bytes its flat getter holds. A different
  // getter type is reported as a failure and yields an empty vector, which then also fails the
  // caller's comparison.
  const auto valuesOf = [&](paityp& record) {
    auto data = SC::CreatePaintData(Record(*impl, &record));
    const auto& engine = dynamic_cast<const SC::Engine&>(*data);
    const auto* flat = dynamic_cast<const SC::FlatPaintGetter*>(&engine.GetGetter());
    EXPECT_NE(flat, nullptr);
    // Opacity 12800 is half of 25600 and arrives as byte 128, whatever the kind of the record.
    EXPECT_EQ(engine.GetGetter().OpacityByte(), 128);
    return flat != nullptr ? flat->Values() : std::vector<uint8_t>{};
  };
  for (paiflag kind : {kPaintFlat, static_cast<paiflag>(4), static_cast<paiflag>(8)}) {
    SCOPED_TRACE(static_cast<int>(kind));
    paityp record = *paipoi(mBuilder.Job(), paint);
    record.fla = kind;
    // Percentages become ink bytes: 100 gives 255, 50 gives 128 and 20 gives 51. The unpainted
    // inks carry 0 here, and only the Unpainted flags tell them from inks painted with 0.
    EXPECT_EQ(valuesOf(record), (std::vector<uint8_t>{255, 0, 0, 128, 51, 0}));
  }
  paityp missing = *paipoi(mBuilder.Job(), paint);
  missing.fla = kPaintPlaced;
  missing.ref = 0xFFFF;  // no picture: its default colour, white
  // White is no ink in all six channels. The stored percentages of the paint are not used,
  // although they are still in the record.
  EXPECT_EQ(valuesOf(missing), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
  // Equal red, green and blue leave 255 - 128 = 127 of ink, which goes to black alone.
  const auto grey = SC::RgbToCmykFull(128, 128, 128);
  EXPECT_EQ(std::tie(grey.c, grey.m, grey.y, grey.k), std::make_tuple(0, 0, 0, 127));
}

TEST_F(ComposerTest, TheFlatGetterFlagsItsOpacity) {
  const Render render = Preview();
  auto impl = render.Impl(mBuilder.Root());
  struct Case {
    uint16_t opacity;
    paiextraflag extra;
    int flags;
    uint8_t alpha, shape;
  };
  // Full opacity sets no flag, reduced opacity sets 8, and kPaintAlphaIsShape raises that to 24.
  // With the last one the shape follows the alpha down to 128, while otherwise it stays 255.
  for (const Case& c : {Case{kOpaque, 0, 0, 255, 255}, Case{12800, 0, 8, 128, 255},
                        Case{12800, kPaintAlphaIsShape, 24, 128, 128}}) {
    SCOPED_TRACE(c.flags);
    paityp record = *paipoi(
        mBuilder.Job(),
        Flat({{Slot(0), 100}, {Slot(1), 0}, {Slot(2), 0}, {Slot(3), 0}, {mSpotA, 0}, {mSpotB, 0}}));
    // Opacity and extra flags are set on the copy after the paint was made, so all three cases
    // share the same ink values.
    record.opa = c.opacity;
    record.extfla = c.extra;
    auto data = SC::CreatePaintData(Record(*impl, &record));
    auto line = SC::CreateTopBackdrop(100, 6, 0);
    SC::LineComposer composer(6, false, false);
    data->Render(SC::LineContext{*impl, *line, 1, composer, false}, 3, 8);
    ASSERT_EQ(composer.GetSpans().size(), 1U);
    EXPECT_EQ(composer.GetSpans()[0].flags, c.flags);
    EXPECT_TRUE(composer.GetSpans()[0].constant);
    // GetGetter hands out a const reference while GetValues is called on a mutable getter, hence
    // the cast.
    auto& getter = const_cast<SC::PaintGetter&>(dynamic_cast<const SC::Engine&>(*data).GetGetter());
    // Pixels 3 to 7 are five pixels: thirty ink bytes, and one alpha and one shape byte each.
    std::vector<uint8_t> values(30), alpha(5), shape(5);
    getter.GetValues(*impl, 3, 8, values.data(), alpha.data(), shape.data(), nullptr, nullptr,
                     nullptr, false);
    EXPECT_EQ(alpha, std::vector<uint8_t>(5, c.alpha));
    EXPECT_EQ(shape, std::vector<uint8_t>(5, c.shape));
    // Index 24 is cyan of the fifth and last pixel, 4 * 6. It stays 255 at half opacity, so the
    // getter delivers pure ink and leaves the weighting to the compositing.
    EXPECT_EQ(values[24], 255);
  }
}

// ---- Whole renders -----------------------------------------------------------------------

std::vector<uint8_t> PixelOf(const uint8_t* line, int x) {
  // The two pointers select the range constructor, which copies the six bytes of pixel x.
  return {line + x * 6, line + x * 6 + 6};
}

TEST_F(ComposerTest, OverlappingRectanglesRenderByteForByte) {
  // A: cyan 100 % and spot A 50 %; B over it in each way.
  struct Case {
    const char* name;
    std::map<int, int> values;  // by slot
    uint16_t opacity;
    BlendMode mode;
    std::vector<uint8_t> overlap, alone;
  };
  // Cyan 100 % gives 255 and spot A 50 % gives 128.
  const std::vector<uint8_t> onlyA{255, 0, 0, 0, 128, 0};
  // The keys are process indexes, with -1 for spot A and -2 for spot B, since every case builds
  // its own job and the real slots are known only later. The opaque case lists zeros and so
  // removes A's cyan and spot A in the overlap. The overprint case omits them and keeps 255 and
  // 128.
  const std::vector<Case> cases = {
      {"opaque",
       {{0, 0}, {1, 100}, {2, 0}, {3, 0}, {-1, 0}, {-2, 100}},
       kOpaque,
       Normal,
       {0, 255, 0, 0, 0, 255},
       {0, 255, 0, 0, 0, 255}},
      // r = 128 over the opaque A; the unpainted inks keep A's.
      {"50 %",
       {{1, 100}, {-2, 100}},
       12800,
       Normal,
       {255, 128, 0, 0, 128, 128},
       {0, 128, 0, 0, 0, 128}},
      // An unpainted ink multiplies its own backdrop: 255 - (127 * 127) / 255 = 192.
      {"multiply",
       {{1, 100}, {-2, 100}},
       kOpaque,
       Multiply,
       {255, 255, 0, 0, 192, 255},
       {0, 255, 0, 0, 0, 255}},
      {"overprint",
       {{1, 100}, {-2, 100}},
       kOpaque,
       Normal,
       {255, 255, 0, 0, 128, 255},
       {0, 255, 0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh job per case, so that rectangles from earlier cases don't pile up under the new
    // ones.
    JobBuilder builder;
    builder.ProcessInks();
    const int spotA = builder.Separation("Spot A", 0, 50, 100, 0);
    const int spotB = builder.Separation("Spot B", 100, 0, 50, 0);
    // Turns a key of the table into a slot of this case's job: the two negative keys name the
    // spots, and the rest are process indexes.
    const auto slot = [&](int key) {
      return key == -1 ? spotA : key == -2 ? spotB : sepgetcmyk(builder.Job(), key);
    };
    std::array<uint8_t, 64> a;
    a.fill(255);
    a[static_cast<std::size_t>(slot(0))] = 100;
    a[static_cast<std::size_t>(spotA)] = 50;
    std::array<uint8_t, 64> b;
    b.fill(255);
    for (auto [key, value] : c.values)
      b[static_cast<std::size_t>(slot(key))] = static_cast<uint8_t>(value);
    // Corners are top, left, bottom, right: A covers columns 10 to 49. B is added second, so it
    // lies above A, and covers columns 30 to 69, which makes 30 to 49 the overlap.
    builder.Rectangle(
        2, 10, 8, 50,
        painewflat(builder.Job(), 0, a.data(), kOpaque, Normal, kNoSoftMask, 0, false));
    builder.Rectangle(
        2, 30, 8, 70,
        painewflat(builder.Job(), 0, b.data(), c.opacity, c.mode, kNoSoftMask, 0, false));
    const Render render(builder.Job(), {0, 0, 10, 100}, 100, 10);
    auto converter =
        SC::ScanConverterFactory(render.environment, render.table, render.window, builder.Root(),
                                 render.options, render.cache, {}, 1.0);
    ASSERT_EQ(converter->GetPlanes(), 6);
    converter->SkipLines(5);
    const uint8_t* line = converter->GetLine();
    ASSERT_NE(line, nullptr);
    // The five columns sample, in turn, the empty left, A alone, the overlap, B alone and the
    // empty right.
    EXPECT_EQ(PixelOf(line, 5), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(PixelOf(line, 20), onlyA);
    EXPECT_EQ(PixelOf(line, 40), c.overlap);
    EXPECT_EQ(PixelOf(line, 60), c.alone);
    EXPECT_EQ(PixelOf(line, 80), std::vector<uint8_t>(6, 0));
  }
}

TEST_F(ComposerTest, OversampledEdgesAreTheRoundedMean) {
  // Three job units per pixel; a 50 % cyan edge covering one sample in three.
  mBuilder.Rectangle(6, 32, 24, 150, Flat({{Slot(0), 50}}));
  // 300 units over 100 pixels and 30 over 10 give three units per pixel both ways. The left edge
  // at 32 falls in pixel 10, units 30 to 32, and covers only the last of them.
  Render render(mBuilder.Job(), {0, 0, 30, 300}, 100, 10);
  render.options->Set("OversamplingForPlacedTivane", 3);
  render.options->Set("OversamplingForAll", 1);
  auto converter = SC::ScanConverterFactory(render.environment, render.table, render.window,
                                            mBuilder.Root(), render.options, render.cache, {}, 1.0);
  converter->SkipLines(5);
  const uint8_t* line = converter->GetLine();
  ASSERT_NE(line, nullptr);
  // Pixel 9 ends at unit 30, before the edge, and pixel 11 begins at 33, fully inside. Averaging
  // must change neither of them.
  EXPECT_EQ(line[9 * 6], 0);
  EXPECT_EQ(line[10 * 6], 43);  // (128 + 1) / 3 rounded, not 42
  EXPECT_EQ(line[11 * 6], 128);
}

}  // namespace
