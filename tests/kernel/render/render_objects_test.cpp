// Option sets, environments, separation tables and the handles that hold
// them.
#include "tests/kernel/render/render_test_util.h"

#include <kernel/job/job_opener.h>
#include <kernel/separation/separation_colors.h>

#include "kernel/render/render_objects_p.h"
#include "kernel/render/tile_handler_p.h"

#include <climits>
#include <cmath>
#include <set>
#include <stdexcept>

namespace {

using RenderTest::JobBuilder;

// ---- Handles ------------------------------------------------------------------------

TEST(RenderHandleTest, CopiesCountAndFactoriesKeepWhatTheyStore) {
  JobBuilder builder;
  // The raw pointer stays valid only while some handle or the converter holds a reference. It is
  // kept beside the handles so that the count can be read without changing it.
  auto* environment = new SC::EnvironmentImpl(builder.Job(), {0, 0, 100, 200}, 200, 100);
  {
    SC::SP<SC::Environment> handle(environment);
    EXPECT_EQ(environment->GetRefCount(), 1);  // the handle took over the first reference
    {
      SC::SP<SC::Environment> copy = handle;
      EXPECT_EQ(environment->GetRefCount(), 2);
    }
    EXPECT_EQ(environment->GetRefCount(), 1);
    SC::SP<SC::ScanConverter> converter = SC::ScanConverterFactory(
        handle, SC::SeparationTableCmykFactory(builder.Job(), false), {0, 0, 100, 200},
        builder.Root(), SC::OptionsPreviewFactory(), SC::CacheObjectFactory(*builder.Job()),
        SC::ProgressCallback(), 1.0);
    EXPECT_EQ(environment->GetRefCount(), 3);  // the stream and its render keep theirs
    // Emptying the test's own handle takes the count from 3 to 2. The converter's references alone
    // must now keep the environment alive, which the width read through it relies on.
    handle = SC::SP<SC::Environment>();
    EXPECT_EQ(environment->GetRefCount(), 2);
    EXPECT_EQ(converter->GetEnvironment()->GetDeviceWidth(), 200);
  }
}

// ---- Options ------------------------------------------------------------------------

const SC::OptionsImpl& Impl(const SC::SP<SC::Options>& options) {
  // Reaches Entries() on the implementation class. The cast to a reference throws std::bad_cast if
  // a factory hands out another implementation, and the result is usable only as long as the
  // options object lives.
  return dynamic_cast<const SC::OptionsImpl&>(*options);
}

TEST(RenderOptionsTest, PreviewAndRipDifferInExactlyFiveKeys) {
  const auto preview = SC::OptionsPreviewFactory();
  const auto rip = SC::OptionsRipFactory();
  // The size checks matter to the loop below, which walks the preview keys only. With 35 entries
  // on both sides, and Get throwing for a key it lacks, an extra or renamed key in the rip set
  // cannot slip through.
  ASSERT_EQ(Impl(preview).Entries().size(), 35U);
  ASSERT_EQ(Impl(rip).Entries().size(), 35U);
  // Maps each differing key to its preview value and its rip value, in that order, so RipImage
  // appears as {0, 1}. Comparing whole maps also catches a sixth difference and names the key in
  // the failure output.
  std::map<std::string, std::pair<int, int>> differing;
  for (const auto& [key, value] : Impl(preview).Entries()) {
    if (rip->Get(key.c_str()) != value) differing[key] = {value, rip->Get(key.c_str())};
  }
  const std::map<std::string, std::pair<int, int>> expected{
      {"BandsForMultiSteps", {24, 400}}, {"RipImage", {0, 1}},
      {"GreekingMinimum", {6, 0}},       {"GradationNoise", {0, 205}},
      {"AlwaysExpandPatterns", {0, 1}}};
  EXPECT_EQ(differing, expected);
  EXPECT_EQ(preview->Get("QueryMask"), 0x920000);
  EXPECT_EQ(preview->Get("QueryLayerMask"), 0x820000);
  EXPECT_EQ(preview->Get("BackGroundOpacity"), 255);
  EXPECT_EQ(preview->Get("OversamplingForPlacedTivane"), 1);
  EXPECT_EQ(preview->GetScreenCheck(), nullptr);
}

TEST(RenderOptionsTest, KeysAreCaseSensitiveAndMissingOnesThrow) {
  const auto options = SC::OptionsPreviewFactory();
  // Written out instead of using EXPECT_THROW because the message text is compared as well, so
  // rewording it breaks this test. FAIL leaves the test when the differently cased key is found
  // after all.
  try {
    options->Get("ripimage");
    FAIL() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "SC::OptionsImpl::Get(char const * key) const: Entry not found.");
  }
  options->Set("Extra", -7);
  EXPECT_EQ(options->Get("Extra"), -7);
  const auto copy = SC::OptionsCopyFactory(*options);
  EXPECT_TRUE(*copy == *options);
  EXPECT_EQ(copy->Get("Extra"), -7);
  // Changing the copy must leave the source at -7. If the two shared their entries, both would now
  // read 8 and still compare equal.
  copy->Set("Extra", 8);
  EXPECT_TRUE(*copy != *options);
}

TEST(RenderOptionsTest, ScreenCheckBlocksTakePartInEquality) {
  // The threshold 42.5 and the differing 42.25 used below are both exact in binary, so the
  // inequality does not hang on rounding.
  SC::ScreenCheckParameters block{true, false, true, false, 5, 95, 42.5};
  struct Case {
    const char* name;
    bool sourceHas;
    bool copyHas;
    double copyThreshold;
    bool equal;
  };
  // In the first row neither side has a block, yet the thresholds passed in are 42.5 and 0.
  // Equality there shows that the contents are ignored once the flag is false.
  const Case cases[] = {
      {"both without", false, false, 0, true},
      {"both the same", true, true, 42.5, true},
      {"one side only", true, false, 0, false},
      {"thresholds differ", true, true, 42.25, false},
      {"NaN threshold", true, true, std::nan(""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SC::ScreenCheckParameters sourceBlock = block;
    // Puts NaN on both sides for the last row. With 42.5 left in the source, the row would be
    // unequal simply because the numbers differ and would say nothing about how NaN is compared.
    if (std::isnan(c.copyThreshold)) sourceBlock.darknessThreshold = std::nan("");
    const auto source = SC::OptionsPreviewFactory();
    source->SetScreenCheck(c.sourceHas, sourceBlock);
    const auto copy = SC::OptionsCopyFactory(*source);
    SC::ScreenCheckParameters copyBlock = block;
    copyBlock.darknessThreshold = c.copyThreshold;
    // The copy already carries whatever block the source had, so this call replaces it. In the row
    // with one side only, passing false has to take the copied block away again.
    copy->SetScreenCheck(c.copyHas, copyBlock);
    EXPECT_EQ(*source == *copy, c.equal);
    EXPECT_EQ(*source != *copy, !c.equal);
    EXPECT_TRUE(*source == *source);  // the same object is equal, NaN or not
  }
  // The loop overwrites the block of every copy, so it cannot tell whether the copy factory
  // carries one over. This part leaves the copy untouched to check that.
  const auto source = SC::OptionsRipFactory();
  source->SetScreenCheck(true, block);
  const auto copy = SC::OptionsCopyFactory(*source);
  ASSERT_NE(copy->GetScreenCheck(), nullptr);
  EXPECT_EQ(copy->GetScreenCheck()->highestTint, 95);
  EXPECT_TRUE(*copy == *source);
}

// ---- Environment ---------------------------------------------------------------------

TEST(RenderEnvironmentTest, RepairsEmptyRectanglesAndMapsBothWays) {
  JobBuilder builder;
  // Rectangles are given as top, left, bottom, right. Here bottom equals top and right lies before
  // left, so each far edge is moved to one past its near edge: 100 gives 101 and 50 gives 51.
  const auto repaired = SC::EnvironmentFactory(builder.Job(), {100, 50, 100, 40}, 10, 10);
  EXPECT_EQ(repaired->GetRectangle(), (QorSys::tn_rectangle<int>{100, 50, 101, 51}));
  // The top is already INT_MAX, so the bottom cannot be moved further without overflow. The top
  // steps back by one instead, and the valid horizontal extent 0 to 10 is kept.
  const auto edge = SC::EnvironmentFactory(builder.Job(), {INT_MAX, 0, INT_MAX, 10}, 10, 10);
  EXPECT_EQ(edge->GetRectangle(), (QorSys::tn_rectangle<int>{INT_MAX - 1, 0, INT_MAX, 10}));

  // Height 1000 maps to 100 pixels and width 2000 to 200, a tenth in both directions. The far
  // edges 19 and 21 become 1.9 and 2.1 and are rounded up to 2 and 3, so partly covered pixels
  // count. Mapping back therefore gives 20 and 30, not the original 19 and 21.
  const auto environment = SC::EnvironmentFactory(builder.Job(), {0, 0, 1000, 2000}, 200, 100);
  EXPECT_EQ(environment->ToDevice({10, 10, 19, 21}), (QorSys::tn_rectangle<int>{1, 1, 2, 3}));
  EXPECT_EQ(environment->ToJob({1, 1, 2, 3}), (QorSys::tn_rectangle<int>{10, 10, 20, 30}));
  EXPECT_EQ(environment->GetDeviceWidth(), 200);
  EXPECT_EQ(environment->GetDeviceHeight(), 100);
  EXPECT_EQ(environment->GetJob(), builder.Job());
}

TEST(RenderEnvironmentTest, HugePositionsInATinyWindowAreClamped) {
  JobBuilder builder;
  // One job unit covers a million pixels, so 2000000000 would map to 2 * 10^15, far outside int.
  // The result has to stop at the int limits instead of wrapping round.
  const auto environment = SC::EnvironmentFactory(builder.Job(), {0, 0, 1, 1}, 1000000, 1000000);
  EXPECT_EQ(environment->ToDevice({-2000000000, -2000000000, 2000000000, 2000000000}),
            (QorSys::tn_rectangle<int>{INT_MIN, INT_MIN, INT_MAX, INT_MAX}));
  // The opposite direction: a single pixel now covers 2000000000 job units, so mapping INT_MAX
  // back to the job overflows in the same way.
  const auto wide = SC::EnvironmentFactory(builder.Job(), {0, 0, 2000000000, 2000000000}, 1, 1);
  EXPECT_EQ(wide->ToJob({INT_MAX, INT_MAX, INT_MAX, INT_MAX}).bottom, INT_MAX);
}

TEST(RenderEnvironmentTest, RefusesSizesOfNoPixels) {
  JobBuilder builder;
  // Each pair spoils one dimension and leaves the other at a usable 10, so both width and height
  // must be checked on their own.
  const std::pair<int, int> sizes[] = {{0, 10}, {10, 0}, {-1, 10}, {10, INT_MIN}};
  for (auto [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    EXPECT_THROW(SC::EnvironmentFactory(builder.Job(), {0, 0, 10, 10}, width, height),
                 std::invalid_argument);
  }
}

TEST(RenderEnvironmentTest, EqualityIgnoresTheTransformer) {
  JobBuilder builder;
  // Does nothing when called, since only its address matters here. It is declared before the
  // environments and so is destroyed after them, which keeps the raw pointer given to one of them
  // valid.
  struct Marker final : SC::ScanLineTransformer {
    void Transform(jobstr*, uint8_t*, int, const SC::SeparationTable&) override {}
  } marker;
  const auto a = SC::EnvironmentFactory(builder.Job(), {0, 0, 10, 10}, 5, 5);
  const auto b = SC::EnvironmentFactory(builder.Job(), {0, 0, 10, 10}, 5, 5);
  // Differs from the other two only in its height of 6 pixels, to show that equality does still
  // look at the size.
  const auto c = SC::EnvironmentFactory(builder.Job(), {0, 0, 10, 10}, 5, 6);
  EXPECT_EQ(a->GetScanLineTransformer(), SC::DefaultScanLineTransformer());
  b->SetScanLineTransformer(&marker);
  EXPECT_EQ(b->GetScanLineTransformer(), &marker);
  EXPECT_TRUE(*a == *b);
  EXPECT_TRUE(*a != *c);
}

// ---- Separation tables --------------------------------------------------------------

class SeparationTableTest : public ::testing::Test {
 protected:
  // Cyan, magenta and black as process inks (no yellow) and one spot colour.
  void SetUp() override {
    mBuilder.ProcessInks(true, true, false, true);
    mSpot = mBuilder.Separation("Spot Orange", 0, 50, 100, 0);
  }
  // Reduces nodes to their process numbers, 0 to 3 for cyan, magenta, yellow and black and -1 for
  // a spot colour, so that a whole channel order can be compared at once.
  std::vector<int> Processes(std::span<const SC::SeparationTable::ColorNode> nodes) const {
    std::vector<int> out;
    for (const auto& node : nodes) out.push_back(node.process);
    return out;
  }

  JobBuilder mBuilder;
  // Separation number of the spot colour, set anew in SetUp for each test; -1 is also what nodes
  // without a separation carry.
  int mSpot = -1;
};

TEST_F(SeparationTableTest, ProcessInksComeFirstAndLackingOnesOnlyWhenAsked) {
  const auto table = SC::SeparationTableJobFactory(mBuilder.Job(), SC::AllPassSeparationFilter(),
                                                   false, false, false);
  EXPECT_EQ(table->GetChannelCount(), 4);
  EXPECT_EQ(table->GetProcessChannelCount(), 3);
  EXPECT_EQ(Processes(table->Channels()), (std::vector<int>{0, 1, 3, -1}));
  EXPECT_EQ(table->Channels()[3].separation, mSpot);
  EXPECT_TRUE(table->AllPass());

  const auto with = SC::SeparationTableJobFactory(mBuilder.Job(), SC::AllPassSeparationFilter(),
                                                  true, false, false);
  ASSERT_EQ(with->GetChannelCount(), 5);
  EXPECT_EQ(with->GetProcessChannelCount(), 4);
  // The lacking yellow takes its usual place between magenta and black instead of going to the
  // end, which moves the spot colour from slot 3 to slot 4. Having no separation in the job, it
  // gets the position process number minus 4, here 2 - 4 = -2.
  const auto& yellow = with->Channels()[2];
  EXPECT_EQ(yellow.process, 2);
  EXPECT_TRUE(yellow.absent);
  EXPECT_EQ(yellow.position, -2);
  EXPECT_EQ(yellow.separation, -1);
  EXPECT_EQ(yellow.index, 2);
  EXPECT_EQ(yellow.cmyk[2], 255);
  // Five channels less the absent yellow leave four.
  EXPECT_EQ(with->PresentSeparations().size(), 4U);
  for (const auto& node : with->PresentSeparations()) EXPECT_NE(node.process, 2);
  EXPECT_EQ(with->Channels()[4].index, 4);
  EXPECT_TRUE(*with != *table);
  EXPECT_TRUE(*with == *with->Clone());
}

TEST_F(SeparationTableTest, NonePassGivesNoChannelsUnlessProcessIsIncluded) {
  const auto none = SC::SeparationTableJobFactory(mBuilder.Job(), SC::NonePassSeparationFilter(),
                                                  false, false, false);
  EXPECT_EQ(none->GetChannelCount(), 0);
  EXPECT_TRUE(none->PresentSeparations().empty());
  // Asking for process inks brings in all four although the filter passes none. They are marked as
  // not passing, which is why the present list still has entries while the output list is empty.
  const auto process = SC::SeparationTableJobFactory(
      mBuilder.Job(), SC::NonePassSeparationFilter(), true, false, false);
  ASSERT_EQ(process->GetChannelCount(), 4);
  for (const auto& node : process->Channels()) EXPECT_FALSE(node.passes);
  EXPECT_EQ(process->PresentSeparations().size(), 3U);  // the three the job has
  EXPECT_TRUE(process->OutputSeparations().empty());
}

TEST_F(SeparationTableTest, SomePassFilterAndDescendingOrder) {
  // Indexed by separation number, with 1 for those that pass. The 64 entries must reach beyond
  // both numbers set below, because the writes are not range checked.
  std::vector<uint8_t> passing(64, 0);
  passing[static_cast<std::size_t>(mSpot)] = 1;
  passing[static_cast<std::size_t>(sepgetcmyk(mBuilder.Job(), 0))] = 1;
  const auto table = SC::SeparationTableJobFactory(
      mBuilder.Job(), SC::SomePassSeparationFilter(passing), true, true, false);
  EXPECT_FALSE(table->AllPass());
  // Descending order leaves the channels in their usual sequence. It shows in the output list,
  // where the spot colour comes before cyan; magenta and black are channels too but do not pass.
  EXPECT_EQ(Processes(table->Channels()), (std::vector<int>{0, 1, 2, 3, -1}));
  EXPECT_EQ(Processes(table->OutputSeparations()), (std::vector<int>{-1, 0}));
  const auto present = table->PresentSeparations();
  for (std::size_t i = 1; i < present.size(); ++i) EXPECT_GE(present[i - 1].position, present[i].position);
  // 64 is one past the last entry and -1 lies before the first. Both must be answered with false,
  // not looked up.
  EXPECT_FALSE(SC::SomePassSeparationFilter(passing).Pass(64));
  EXPECT_FALSE(SC::SomePassSeparationFilter(passing).Pass(-1));
}

TEST_F(SeparationTableTest, OpaqueInksKeepTheirDisplayColourOthersAreInverted) {
  // For an ink that is not opaque the table stores 255 minus each display component: 250, 120 and
  // 10 become 5, 135 and 245. The ink percentages are scaled to 255, so 50 gives 127.5, rounded to
  // 128, and 100 gives 255.
  SeparationSetDisplayColor(mBuilder.Job(), mSpot, 250, 120, 10, true);
  const int opaque = mBuilder.Separation("White", 0, 0, 0, 0);
  SeparationSetDisplayColor(mBuilder.Job(), opaque, 240, 230, 220, true);
  markSeparationAsOpaque(mBuilder.Job(), opaque, true);
  const auto table = SC::SeparationTableJobFactory(mBuilder.Job(), SC::AllPassSeparationFilter(),
                                                   false, false, false);
  ASSERT_EQ(table->GetChannelCount(), 5);
  const auto& spot = table->Channels()[3];
  const auto& white = table->Channels()[4];
  EXPECT_FALSE(spot.opaque);
  EXPECT_EQ((std::array<int, 3>{spot.rgb[0], spot.rgb[1], spot.rgb[2]}),
            (std::array<int, 3>{5, 135, 245}));
  EXPECT_EQ((std::array<int, 4>{spot.cmyk[0], spot.cmyk[1], spot.cmyk[2], spot.cmyk[3]}),
            (std::array<int, 4>{0, 128, 255, 0}));
  EXPECT_TRUE(white.opaque);
  EXPECT_EQ((std::array<int, 3>{white.rgb[0], white.rgb[1], white.rgb[2]}),
            (std::array<int, 3>{240, 230, 220}));
}

TEST(SeparationTableCmykTest, JobWithoutProcessInksGetsFixedColours) {
  JobBuilder builder;
  builder.Separation("Spot", 10, 20, 30, 40);
  const auto table = SC::SeparationTableCmykFactory(builder.Job(), false);
  ASSERT_EQ(table->GetChannelCount(), 4);
  EXPECT_EQ(table->GetProcessChannelCount(), 4);
  // One row for each channel in the order cyan, magenta, yellow, black. The values are fixed in
  // the factory, so a change there has to be repeated here.
  const uint8_t rgb[4][3] = {{255, 113, 37}, {62, 255, 166}, {11, 29, 255}, {224, 224, 222}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& node = table->Channels()[static_cast<std::size_t>(i)];
    EXPECT_EQ(node.separation, -1);
    // Unlike a lacking ink in a table built from the job's separations, these channels are not
    // marked absent, although they have no separation either. The job's spot colour gets no
    // channel at all.
    EXPECT_FALSE(node.absent);
    // Gives -4, -3, -2 and -1, which keeps the four in process order below zero.
    EXPECT_EQ(node.position, i - 4);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(node.cmyk[c], c == i ? 255 : 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(node.rgb[c], rgb[i][c]);
  }
}

TEST(SeparationTableOpenerTest, WithoutAChildJobEveryNodeLosesItsSeparation) {
  JobBuilder builder;
  builder.ProcessInks();
  const auto source = SC::SeparationTableJobFactory(builder.Job(), SC::AllPassSeparationFilter(),
                                                    false, false, false);
  // The source table has real separations from the parent job. They mean nothing without a child
  // job to find them in, so the new table keeps the four channels but sets separation and position
  // to -1 in each.
  JobOpener opener(builder.Job(), 0);
  const auto table = SC::SeparationTableJobOpenerFactory(opener, *source);
  ASSERT_EQ(table->GetChannelCount(), 4);
  EXPECT_EQ(table->GetProcessChannelCount(), 4);
  EXPECT_TRUE(table->AllPass());
  for (const auto& node : table->Channels()) {
    EXPECT_EQ(node.separation, -1);
    EXPECT_EQ(node.position, -1);
  }
}

TEST(RenderFactoryExportTest, AddressGettersNameTheFactories) {
  // Compares function addresses, because getters for factories of the same signature could be
  // swapped without any compile error.
  EXPECT_EQ(GetOptionsPreviewFactory(), &SC::OptionsPreviewFactory);
  EXPECT_EQ(GetOptionsRipFactory(), &SC::OptionsRipFactory);
  EXPECT_EQ(GetOptionsCopyFactory(), &SC::OptionsCopyFactory);
  EXPECT_EQ(GetEnvironmentFactory(), &SC::EnvironmentFactory);
  EXPECT_EQ(GetCacheObjectFactory(), &SC::CacheObjectFactory);
  EXPECT_EQ(GetSeparationTableJobFactory(), &SC::SeparationTableJobFactory);
  EXPECT_EQ(GetSeparationTableCmykFactory(), &SC::SeparationTableCmykFactory);
  EXPECT_EQ(GetSeparationTableJobOpenerFactory(), &SC::SeparationTableJobOpenerFactory);
  EXPECT_EQ(GetScanConverterFactory(), &SC::ScanConverterFactory);
}

TEST(RenderCacheObjectTest, TileHandlerIsMadeOnceForTheJob) {
  JobBuilder builder;
  const auto cache = SC::CacheObjectFactory(*builder.Job());
  // GetTileHandler is reached through the implementation class. The reference does not own the
  // object, so the cache handle must stay in scope while it is used.
  auto& impl = dynamic_cast<SC::CacheObjectImpl&>(*cache);
  const auto first = impl.GetTileHandler();
  // The second call must return the very same handler, not an equal one made anew.
  EXPECT_EQ(first, impl.GetTileHandler());
  EXPECT_EQ(&first->GetJob(), builder.Job());
}

}  // namespace
