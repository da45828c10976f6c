// The group paint getter: transparency groups (isolated, non-isolated,
// knockout) and expanded patterns rendered by a nested render and
// composited as one source.
#include "kernel/render/group_paint_getter_p.h"

#include "render_test_util.h"

#include <kernel/paint/patterns.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class GroupPaintGetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBuilder.ProcessInks();
    mCyan = sepgetcmyk(mBuilder.Job(), 0);
    mMagenta = sepgetcmyk(mBuilder.Job(), 1);
  }
  // The bytes of a slot at row `row`, columns `columns`, of a 100 x 100
  // render of the job square 0..100.
  std::vector<int> Row(int slot, int row) {
    RenderTest::Render render(mBuilder.Job(), {0, 0, 100, 100}, 100, 100);
    return RenderTest::ChannelRows(render, mBuilder.Root(), slot)[static_cast<size_t>(row)];
  }
  QorDB::Sequence* Group(paiextraflag extra, uint16_t opacity = kOpaque, BlendMode blend = Normal) {
    return mBuilder.Group(painewEmpty(mBuilder.Job(), extra, opacity, blend, kNoSoftMask));
  }

  RenderTest::JobBuilder mBuilder;
  int mCyan = 0;
  int mMagenta = 0;
};

// A half-transparent cyan that leaves magenta alone, in a group over opaque
// magenta: an isolated group composites over an empty backdrop (its
// magenta 0 covers half the magenta below), a non-isolated one over the
// line below (magenta stays).
TEST_F(GroupPaintGetterTest, IsolatedAndNonIsolatedBackdrops) {
  mBuilder.Rectangle(0, 0, 100, 100, mBuilder.Flat({{mMagenta, 100}}));
  QorDB::Sequence* isolated = Group(kPaintIsolated);
  mBuilder.Rectangle(10, 10, 40, 40, mBuilder.Flat({{mCyan, 100}}, 12800), isolated);
  QorDB::Sequence* plain = Group(0, 12800);  // not plain: its opacity
  mBuilder.Rectangle(60, 10, 90, 40, mBuilder.Flat({{mCyan, 100}}, 12800), plain);

  const auto cyanTop = Row(mCyan, 20);
  const auto magentaTop = Row(mMagenta, 20);
  EXPECT_NEAR(cyanTop[20], 128, 1);
  EXPECT_NEAR(magentaTop[20], 127, 1);
  EXPECT_EQ(magentaTop[60], 255);  // beside the group

  // The non-isolated group at 50 %: its members' 50 % cyan over magenta,
  // then the group at half strength.
  const auto cyanBottom = Row(mCyan, 70);
  const auto magentaBottom = Row(mMagenta, 70);
  EXPECT_NEAR(cyanBottom[20], 64, 1);
  EXPECT_EQ(magentaBottom[20], 255);
}

// Two half-transparent cyans overlapping: in a knockout group the upper one
// replaces the lower one; in a plain transparency group they build up.
TEST_F(GroupPaintGetterTest, KnockoutGroupsKnockOutTheirMembers) {
  const uint16_t half = mBuilder.Flat({{mCyan, 100}}, 12800);
  QorDB::Sequence* knockout = Group(kPaintKnockout | kPaintIsolated);
  mBuilder.Rectangle(10, 10, 40, 60, half, knockout);
  mBuilder.Rectangle(10, 30, 40, 80, half, knockout);
  QorDB::Sequence* group = Group(kPaintIsolated);
  mBuilder.Rectangle(60, 10, 90, 60, half, group);
  mBuilder.Rectangle(60, 30, 90, 80, half, group);
  const auto top = Row(mCyan, 20);
  EXPECT_NEAR(top[20], 128, 1);
  EXPECT_NEAR(top[50], 128, 1);  // knocked out, not 191
  const auto bottom = Row(mCyan, 70);
  EXPECT_NEAR(bottom[20], 128, 1);
  EXPECT_NEAR(bottom[50], 191, 1);
}

// A group at 50 % over an opaque run of its content: the run goes to the
// composer with flag 8 only, and the line takes half the group's alpha.
TEST_F(GroupPaintGetterTest, HalfOpaqueGroupEmitsFlagEightAndHalfAlpha) {
  QorDB::Sequence* group = Group(0, 12800);
  // Every process ink painted: the members hide what lies below them.
  const uint16_t cyan = mBuilder.Flat({{mCyan, 100},
                                       {mMagenta, 0},
                                       {sepgetcmyk(mBuilder.Job(), 2), 0},
                                       {sepgetcmyk(mBuilder.Job(), 3), 0}});
  mBuilder.Rectangle(10, 10, 40, 40, cyan, group);
  mBuilder.Rectangle(10, 50, 40, 60, cyan, group);
  RenderTest::Render render(mBuilder.Job(), {0, 0, 100, 100}, 100, 100);
  auto impl = render.Impl(mBuilder.Root());
  SC::LineComposer composer(impl->GetChannelCount(), false, false);
  for (int row = 0; row <= 20; ++row) {
    composer.Reset();
    ASSERT_TRUE(impl->NextLine(composer));
  }
  ASSERT_EQ(composer.GetSpans().size(), 2U);
  for (const SC::Span& span : composer.GetSpans()) EXPECT_EQ(span.flags, 8);
  EXPECT_EQ(composer.GetSpans()[0].start, 10);
  EXPECT_EQ(composer.GetSpans()[0].end, 40);
  SC::ScanLineImpl& line = *impl->GetBackdropLine();
  composer.ComposeLine(line, *impl, nullptr);
  EXPECT_EQ(line.GetBuffers().ag[20], 128);
  EXPECT_EQ(line.GetBuffers().ag[45], 0);
  int channel = -1;
  for (const auto& node : render.table->Channels()) {
    if (node.separation == mCyan) channel = node.index;
  }
  ASSERT_GE(channel, 0);
  const size_t n = static_cast<size_t>(impl->GetChannelCount());
  EXPECT_EQ(line.GetBuffers().C[20 * n + static_cast<size_t>(channel)], 128);
}

// Counts the lines a group of compatible blending hands to the transformer.
class CountingTransformer final : public SC::ScanLineTransformer {
 public:
  void Transform(jobstr*, uint8_t*, int pixels, const SC::SeparationTable&) override {
    ++calls;
    this->pixels += pixels;
  }
  int calls = 0;
  int pixels = 0;
};

TEST_F(GroupPaintGetterTest, CompatibleBlendGoesThroughTheTransformer) {
  for (const BlendMode blend : {static_cast<BlendMode>(19), Normal}) {
    QorDB::Sequence* group = Group(kPaintIsolated, kOpaque, blend);
    mBuilder.Rectangle(10, 10, 20, 40, mBuilder.Flat({{mCyan, 100}}), group);
    RenderTest::Render render(mBuilder.Job(), {0, 0, 100, 100}, 100, 100);
    CountingTransformer counter;
    render.environment->SetScanLineTransformer(&counter);
    const auto rows = RenderTest::ChannelRows(render, mBuilder.Root(), mCyan);
    EXPECT_EQ(rows[15][20], 255);
    if (blend == Normal) {
      EXPECT_EQ(counter.calls, 0);
    } else {
      // One span per line of the group; a constant span is transformed at
      // its first pixel and spread.
      EXPECT_EQ(counter.calls, 10);
      EXPECT_GE(counter.pixels, 10);
      EXPECT_LE(counter.pixels, 300);
    }
    QorDB::objrem(group);
  }
}

// A pattern paint drawn through its expansion: a 10 x 10 cyan square
// repeated every 20 units fills a path, clipped to it.
TEST_F(GroupPaintGetterTest, ExpandedPatternsFillTheirObject) {
  QorDB::Sequence* cell = QorDB::gronew();
  mBuilder.Rectangle(0, 0, 10, 10, mBuilder.Flat({{mCyan, 100}}), cell);
  const uint16_t pattern = patnew(mBuilder.Job(), cell, 20, 0, 0, 20, 0);
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  mBuilder.Rectangle(
      0, 0, 100, 70,
      painewpat(mBuilder.Job(), 0, pattern, geometry, 0, kOpaque, Normal, kNoSoftMask, 0));
  const auto inCell = Row(mCyan, 5);
  const auto between = Row(mCyan, 15);
  for (int x = 0; x < 100; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(between[static_cast<size_t>(x)], 0);
    const bool covered = x < 70 && (x % 20) < 10;
    EXPECT_EQ(inCell[static_cast<size_t>(x)], covered ? 255 : 0);
  }
}

}  // namespace
