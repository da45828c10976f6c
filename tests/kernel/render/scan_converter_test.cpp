// The scan converter: object selection, the even-odd scan rule row by row,
// and the line stream with oversampling and skipping.
#include "tests/kernel/render/render_test_util.h"

#include <kernel/render/oversampling.h>
#include <kernel/render/show_message_exception.h>

#include <genlib/message.h>
#include <objectdb/flags.h>
#include <syslib/localization.h>
#include <syslib/text.h>

#include <climits>
#include <stdexcept>

namespace {

using RenderTest::DumpRows;
using RenderTest::JobBuilder;
using RenderTest::Render;
using RenderTest::Rows;

// Gives each test a fresh job with four process inks and two flat paints, and checks how its
// artwork is rendered. Some tests go through Dump, which makes a ScanConverterImpl and turns each
// row into text such as "0:20-50", others through Converter, which makes the public line stream.
// Preview maps one job unit to one pixel, so coordinates read directly as rows and columns. The z
// of a span numbers the selected objects in painting order, and objects left out use up no number.
// SetUp adds the inks before the paints, which look up their slots.
class ScanConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBuilder.ProcessInks();
    mCyan = mBuilder.Flat({{sepgetcmyk(mBuilder.Job(), 0), 100}});
    mMagenta = mBuilder.Flat({{sepgetcmyk(mBuilder.Job(), 1), 50}});
  }
  // One job unit per pixel: 200 x 100 pixels over (0, 0, 100, 200).
  Render Preview() const { return Render(mBuilder.Job(), {0, 0, 100, 200}, 200, 100); }
  // Makes a new implementation on each call, so a dump starts at row 0 and one Render can be
  // dumped again after its options change.
  std::vector<std::string> Dump(const Render& render) const {
    auto impl = render.Impl(mBuilder.Root());
    return DumpRows(*impl);
  }
  uint16_t Paint(paiflag kind, uint16_t color, uint16_t ref, paiextraflag extra = 0) {
    paityp record;
    record.fla = kind;
    record.col = color;
    record.ref = ref;
    record.extfla = extra;
    return painewrec(mBuilder.Job(), record, false);
  }

  JobBuilder mBuilder;
  uint16_t mCyan = 0;
  uint16_t mMagenta = 0;
};

TEST_F(ScanConverterTest, RectanglesGiveTheirSpansRowByRow) {
  mBuilder.Rectangle(10, 20, 13, 50, mCyan);
  mBuilder.Rectangle(11, 40, 12, 60, mMagenta);
  const auto rows = Dump(Preview());
  ASSERT_EQ(rows.size(), 100U);
  // A bottom is exclusive: 10 to 13 covers rows 10, 11 and 12. In row 11 object 1 comes first
  // because it ends at 12, before object 0 at 13.
  EXPECT_EQ(Rows(rows, 9, 13),
            (std::vector<std::string>{"", "0:20-50", "1:40-60 0:20-50", "0:20-50", ""}));
  // Spans come in the order of the objects' bottoms; z keeps the painting order.
}

TEST_F(ScanConverterTest, PaintDataIsLetGoWithTheLastObjectOfItsPaint) {
  mBuilder.Rectangle(10, 20, 13, 50, mCyan);
  mBuilder.Rectangle(40, 20, 43, 50, mCyan);
  mBuilder.Rectangle(10, 60, 80, 90, mMagenta);
  const Render render = Preview();
  auto impl = render.Impl(mBuilder.Root());
  const auto cyan = impl->GetPaintEntry({mCyan, nullptr});
  EXPECT_EQ(cyan.objects, 2);
  SC::LineComposer composer(impl->GetChannelCount(), false, false);
  // Draws up to but not including the given row. A target already passed does nothing, so the
  // targets must rise. The composer is reset for each row, as in DumpRows.
  const auto advanceTo = [&](int row) {
    for (int y = static_cast<int>(impl->GetCurrentRow()); y < row; ++y) {
      composer.Reset();
      ASSERT_TRUE(impl->NextLine(composer));
    }
  };
  advanceTo(12);
  EXPECT_NE(impl->GetPaintEntry({mCyan, nullptr}).paintData, nullptr);
  advanceTo(20);  // the first cyan rectangle is gone, the second to come
  EXPECT_NE(impl->GetPaintEntry({mCyan, nullptr}).paintData, nullptr);
  EXPECT_EQ(impl->GetPaintEntry({mCyan, nullptr}).objects, 1);
  advanceTo(50);  // both are gone; the magenta one is still drawn
  EXPECT_EQ(impl->GetPaintEntry({mCyan, nullptr}).paintData, nullptr);
  EXPECT_NE(impl->GetPaintEntry({mMagenta, nullptr}).paintData, nullptr);
  advanceTo(90);
  EXPECT_EQ(impl->GetPaintEntry({mMagenta, nullptr}).paintData, nullptr);
}

TEST_F(ScanConverterTest, EqualBottomsKeepTheOrderInWhichObjectsBecameActive) {
  mBuilder.Rectangle(10, 20, 20, 30, mCyan);  // active from row 10
  mBuilder.Rectangle(15, 40, 20, 50, mCyan);  // from row 15, same bottom
  mBuilder.Rectangle(30, 0, 40, 10, mCyan);   // these two start on one row: the later
  mBuilder.Rectangle(30, 20, 40, 30, mCyan);  // one in painting order comes first
  mBuilder.Rectangle(31, 40, 35, 50, mCyan);
  mBuilder.Rectangle(32, 60, 40, 70, mCyan);
  const auto rows = Dump(Preview());
  EXPECT_EQ(rows[16], "0:20-30 1:40-50");
  EXPECT_EQ(rows[30], "3:20-30 2:0-10");
  // Object 4 started at row 31 but ends at 35, so it goes ahead of those ending at 40; object 5,
  // active from row 32, queues behind its equals.
  EXPECT_EQ(rows[33], "4:40-50 3:20-30 2:0-10 5:60-70");
}

TEST_F(ScanConverterTest, EdgesOnARowCentreFollowTheHundredthRule) {
  // Two job units per row: the centre of row r lies on the integer 2r + 1,
  // so every line is moved to 2r + 1.01.
  mBuilder.Rectangle(5, 0, 9, 20, mCyan);
  // The scan lines of rows 1 to 4 lie at 3.01, 5.01, 7.01 and 9.01. The rectangle from 5 to 9
  // takes in the middle two, so its top edge counts and its bottom edge does not. Its width of 20
  // units gives 10 columns.
  const auto rows = Dump(Render(mBuilder.Job(), {0, 0, 200, 400}, 200, 100));
  EXPECT_EQ(Rows(rows, 1, 4), (std::vector<std::string>{"", "0:0-10", "0:0-10", ""}));
}

TEST_F(ScanConverterTest, HorizontalEdgesAddNothing) {
  const Render render = Preview();
  auto impl = render.Impl(nullptr);
  SC::EdgeList edges;
  // AddEdge and AddOutline fill scratch edges that belong to the class, not to this list, and
  // Finish takes them over. Clearing first keeps out what an earlier fill may have left.
  SC::EdgeList::ClearScratch();
  SC::EdgeList::AddEdge(0, 5, 10, 5, 0, 0);
  edges.Finish();
  EXPECT_TRUE(edges.GetEdges().empty());
  QorDB::Path* box = mBuilder.Rectangle(0, 0, 10, 10, mCyan);
  SC::EdgeList::ClearScratch();
  SC::EdgeList::AddOutline(*impl, box, 0, 0);
  edges.Finish();
  // Of the four sides the two horizontal ones drop out. The outline runs down one side and up the
  // other, yet both edges come out with deltaV 10, so an edge is kept pointing down.
  ASSERT_EQ(edges.GetEdges().size(), 2U);
  for (const auto& edge : edges.GetEdges()) {
    EXPECT_EQ(edge.deltaH, 0);
    EXPECT_EQ(edge.deltaV, 10);
  }
}

TEST_F(ScanConverterTest, OverlapsAreHolesByTheEvenOddRule) {
  // Both rectangles belong to one compound with one paint, so their crossings are paired together:
  // 10, 20, 30 and 40 in row 25 leave 20 to 30 open. As separate objects each would give its full
  // span.
  QorDB::Sequence* compound = QorDB::comnew();
  compound->setPaint(mCyan);
  QorDB::objins(compound, QorDB::rec2pat(10, 10, 30, 30));
  QorDB::objins(compound, QorDB::rec2pat(20, 20, 40, 40));
  QorDB::objins(mBuilder.Layer(), compound);
  // A single contour that crosses itself: a bow tie with vertical sides.
  mBuilder.Polygon({{50, 100}, {70, 140}, {50, 140}, {70, 100}}, mMagenta);
  // A single contour that runs around two overlapping squares.
  mBuilder.Polygon({{50, 160}, {50, 180}, {70, 180}, {70, 160}, {50, 160}, {60, 170}, {60, 190},
                    {80, 190}, {80, 170}, {60, 170}},
                   mMagenta);
  const auto rows = Dump(Preview());
  EXPECT_EQ(rows[15], "0:10-30");
  EXPECT_EQ(rows[25], "0:10-20 0:30-40");
  EXPECT_EQ(rows[35], "0:20-40");
  // The seam between the squares crosses row 52 twice at one column.
  EXPECT_EQ(rows[52], "1:100-105 1:135-140 2:160-163 2:163-180");
  // At the row centre of 60.5 the diagonals of the bow tie cross at 100 + 2 * 10.5 = 121 and 140 -
  // 21 = 119, so the piece between them falls out. The squares overlap from 170 to 180 and leave
  // that open.
  EXPECT_EQ(rows[60], "1:100-119 1:121-140 2:160-170 2:180-190");
  EXPECT_EQ(rows[75], "2:170-190");
}

TEST_F(ScanConverterTest, CrossingsOutsideTheWindowAreClamped) {
  // Each rectangle is one row high. A crossing outside is moved to the window's edge, not dropped,
  // since a span needs both its ends.
  mBuilder.Rectangle(10, -50, 11, 300, mCyan);
  mBuilder.Rectangle(20, -50, 21, 30, mCyan);
  mBuilder.Rectangle(30, 150, 31, 300, mCyan);
  const auto rows = Dump(Preview());
  EXPECT_EQ(rows[10], "0:0-200");
  EXPECT_EQ(rows[20], "1:0-30");
  EXPECT_EQ(rows[30], "2:150-200");
}

TEST_F(ScanConverterTest, HugeObjectsInATinyWindowStayInTheIntRange) {
  // The sides are 4000000000 units long, more than an int can hold, and one unit is a million
  // pixels wide, so both differences and scaled positions would leave the range.
  mBuilder.Rectangle(-2000000000, -2000000000, 2000000000, 2000000000, mCyan);
  Render render(mBuilder.Job(), {0, 0, 1, 1}, 1000000, 10);
  render.window = {0, 0, 10, 50};
  const auto rows = Dump(render);
  ASSERT_EQ(rows.size(), 10U);
  for (const auto& row : rows) EXPECT_EQ(row, "0:0-50");
}

TEST_F(ScanConverterTest, ObjectsThatOnlyTouchTheWindowAreNotSelected) {
  mBuilder.Rectangle(100, 0, 120, 50, mCyan);   // below, sharing the bottom edge
  mBuilder.Rectangle(10, -20, 20, 0, mCyan);    // left, sharing the left edge
  mBuilder.Rectangle(10, 200, 20, 220, mCyan);  // right
  mBuilder.Rectangle(99, 199, 101, 201, mCyan);  // overlaps one pixel
  const Render render = Preview();
  auto impl = render.Impl(mBuilder.Root());
  EXPECT_EQ(impl->GetPendingCount(), 1U);
  const auto rows = DumpRows(*impl);
  EXPECT_EQ(rows[99], "0:199-200");
}

TEST_F(ScanConverterTest, SkippedPaintsAndObjects) {
  struct Case {
    const char* name;
    uint16_t paint;
    bool rendered;
  };
  const uint16_t empty = painewEmpty(mBuilder.Job(), 0, kOpaque, Normal, kNoSoftMask);
  const Case cases[] = {
      {"flat", mCyan, true},
      {"paint number 2", 2, false},
      {"kind 9 on a path", empty, false},
      {"colour 2", Paint(kPaintFlat, 2, 0), false},
      {"colour 3", Paint(kPaintFlat, 3, 0), true},
      {"unknown picture", Paint(kPaintPlaced, 0, 0xFFFF), false},
      {"known picture", Paint(kPaintPlaced, 0, 7), true},
      {"empty map colour without opacity channel", Paint(kPaintMapped, 0, 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QorDB::Path* path = mBuilder.Rectangle(10, 10, 20, 20, c.paint);
    const auto rows = Dump(Preview());
    EXPECT_EQ(rows[15], c.rendered ? "0:10-20" : "");
    // The path goes before the next case adds its own at the same place. The check above is an
    // EXPECT, which does not leave the loop and so lets this line run.
    QorDB::objrem(path);
  }
}

TEST_F(ScanConverterTest, GroupsAreEnteredUnlessTheirPaintIsNotPlain) {
  QorDB::Sequence* plain = mBuilder.Group(0);
  mBuilder.Rectangle(10, 10, 20, 20, mCyan, plain);
  mBuilder.Rectangle(12, 30, 18, 40, mCyan, plain);
  const uint16_t isolated = painewEmpty(mBuilder.Job(), kPaintIsolated, kOpaque, Normal, kNoSoftMask);
  QorDB::Sequence* group = mBuilder.Group(isolated);
  mBuilder.Rectangle(50, 10, 60, 20, mCyan, group);
  mBuilder.Rectangle(52, 30, 58, 40, mCyan, group);
  const Render render = Preview();
  auto impl = render.Impl(mBuilder.Root());
  EXPECT_EQ(impl->GetPendingCount(), 3U);
  const auto rows = DumpRows(*impl);
  EXPECT_EQ(rows[15], "1:30-40 0:10-20");
  // The group is one object (z 2) whose getter emits the runs its content
  // covers, not its whole box.
  EXPECT_EQ(rows[55], "2:10-20 2:30-40");
}

TEST_F(ScanConverterTest, HiddenDeletedAndOpenPathsAreLeftOut) {
  QorDB::flaset(mBuilder.Rectangle(10, 10, 20, 20, mCyan), QorDB::kPropHidden);
  QorDB::flaset(mBuilder.Rectangle(10, 30, 20, 40, mCyan), QorDB::kPropDeleted);
  QorDB::flaset(mBuilder.Rectangle(10, 50, 20, 60, mCyan), QorDB::kPropOpenPath);
  mBuilder.Rectangle(10, 70, 20, 80, mCyan);
  QorDB::Layer* hidden = laynew(mBuilder.Job(), "Hidden", 0, nullptr);
  mBuilder.Rectangle(10, 90, 20, 100, mCyan, hidden);
  QorDB::flaset(hidden, QorDB::kPropHidden);
  // All five rectangles cross row 15. The one in the hidden layer carries no flag itself, so the
  // layer's flag must reach its contents.
  EXPECT_EQ(Dump(Preview())[15], "0:70-80");
}

TEST_F(ScanConverterTest, SmallTextsAreDrawnAsTheirGreeking) {
  QorDB::Text* text = mBuilder.GreekedText(10, 20, 15, 60, mMagenta);
  Render render = Preview();
  // The test rests on this default: the box is 5 pixels high, and a text below 6 is replaced by a
  // rectangle with the text's paint.
  ASSERT_EQ(render.options->Get("GreekingMinimum"), 6);
  const auto rows = Dump(render);
  EXPECT_EQ(Rows(rows, 9, 15),
            (std::vector<std::string>{"", "0:20-60", "0:20-60", "0:20-60", "0:20-60", "0:20-60", ""}));
  ASSERT_NE(text->getGreeking(), nullptr);
  EXPECT_EQ(text->getHeight(), 5);
  EXPECT_EQ(text->getGreeking()->getPaint(), mMagenta);
  render.options->Set("GreekingMinimum", 5);  // 5 pixels: drawn as its outlines (none yet)
  EXPECT_EQ(Dump(render)[12], "");
}

TEST_F(ScanConverterTest, CurvesAreFlattenedIntoSpans) {
  mBuilder.Circle(50, 100, 40, mCyan, 64);
  const auto rows = Dump(Preview());
  EXPECT_EQ(rows[5], "");
  EXPECT_EQ(rows[94], "");
  // Row 49 has its centre at 49.5, half a unit from the circle's, so the span is nearly the full
  // 80 wide, 60 to 140. The parsing skips "0:", and stoi stops at the dash.
  const auto middle = rows[49];
  const int start = std::stoi(middle.substr(2));
  const int end = std::stoi(middle.substr(middle.find('-') + 1));
  EXPECT_NEAR(start, 60, 1);
  EXPECT_NEAR(end, 140, 1);
}

// ---- The line stream ------------------------------------------------------------------

SC::SP<SC::ScanConverter> Converter(const Render& render, QorDB::Object* root,
                                    SC::ProgressCallback progress = {}) {
  return SC::ScanConverterFactory(render.environment, render.table, render.window, root,
                                  render.options, render.cache, std::move(progress), 1.0);
}

int CountLines(SC::ScanConverter& converter) {
  int lines = 0;
  while (converter.GetLine() != nullptr) ++lines;
  return lines;
}

TEST_F(ScanConverterTest, APreviewGivesOneLinePerRowThenNothing) {
  mBuilder.Rectangle(10, 20, 30, 50, mCyan);
  const Render render = Preview();
  auto converter = Converter(render, mBuilder.Root());
  EXPECT_EQ(converter->GetWidth(), 200);
  EXPECT_EQ(converter->GetHeight(), 100);
  EXPECT_EQ(converter->GetPlanes(), 4);
  EXPECT_EQ(converter->GetPitch(), 800);
  EXPECT_EQ(converter->GetImageFormat(), 1);
  EXPECT_EQ(converter->GetRectangle(), render.window);
  EXPECT_EQ(converter->GetBlockingInkMaskLine(), nullptr);
  std::vector<uint8_t> line(800, 1);
  ASSERT_TRUE(converter->GetLineInto(line.data()));
  EXPECT_EQ(line, std::vector<uint8_t>(800, 0));  // nothing is composited yet
  EXPECT_EQ(converter->GetCurrentLine(), 1);
  EXPECT_NE(converter->GetAlphaLine(), nullptr);
  EXPECT_EQ(CountLines(*converter), 99);
  EXPECT_FALSE(converter->GetLineInto(line.data()));
  EXPECT_EQ(converter->GetLine(), nullptr);
}

TEST_F(ScanConverterTest, OversamplingForAllRendersFinerAndAverages) {
  struct Case {
    const char* name;
    int factor;
    int forAll;
    bool oversampled;
  };
  // Only a factor above 1 together with OversamplingForAll renders finer. Width, height, rectangle
  // and environment are reported in the caller's pixels in all three cases.
  for (const Case& c : {Case{"3 for all", 3, 1, true}, Case{"3 for placed only", 3, 0, false},
                        Case{"1 for all", 1, 1, false}}) {
    SCOPED_TRACE(c.name);
    Render render = Preview();
    render.options->Set("OversamplingForPlacedTivane", c.factor);
    render.options->Set("OversamplingForAll", c.forAll);
    // Without this option the mask line is null anyway, as in the plain preview, and its absence
    // would say nothing about oversampling.
    render.options->Set("CreateBlockingInkMask", 1);
    auto converter = Converter(render, mBuilder.Root());
    EXPECT_EQ(converter->GetWidth(), 200);
    EXPECT_EQ(converter->GetHeight(), 100);
    EXPECT_EQ(converter->GetRectangle(), render.window);
    EXPECT_EQ(converter->GetOptions()->Get("OversamplingForPlacedTivane"), c.factor);
    EXPECT_EQ(converter->GetEnvironment()->GetDeviceWidth(), 200);
    ASSERT_NE(converter->GetLine(), nullptr);
    EXPECT_EQ(converter->GetAlphaLine() == nullptr, c.oversampled);
    EXPECT_EQ(converter->GetBlockingInkMaskLine() == nullptr, c.oversampled);
    std::vector<uint8_t> alpha(200);
    EXPECT_EQ(converter->GetAlphaLineInto(alpha.data()), !c.oversampled);
    // Skipping counts output lines, not the finer rows: one line read and nine skipped give 10,
    // and 90 of 100 remain.
    converter->SkipLines(9);
    EXPECT_EQ(converter->GetCurrentLine(), 10);
    EXPECT_EQ(CountLines(*converter), 90);
  }
}

TEST(OversamplingTest, SumsOfBlocksAverageBack) {
  std::vector<int32_t> sums(2, 0);
  const std::vector<uint8_t> row(6, 255);  // three pixels of two bytes
  // Each call adds one row, so the sums must start at zero. Three rows of three pixels put nine
  // samples into each sum, and averaging divides by 3 * 3.
  for (int i = 0; i < 3; ++i) AccumulateSamples(sums, row.data(), 3, 2, 3);
  EXPECT_EQ(sums, (std::vector<int32_t>{9 * 255, 9 * 255}));
  std::vector<uint8_t> out(2);
  AverageSamples(out.data(), sums, 3);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 255}));
  AverageSamples(out.data(), {9 * 200, 0}, 3);
  EXPECT_EQ(out, (std::vector<uint8_t>{200, 0}));
  std::vector<int32_t> stored(3, 99);
  const uint8_t bytes[3] = {1, 2, 3};
  AccumulateSamples(stored, bytes, 3, 1, 1);  // below 2: stored, not added
  EXPECT_EQ(stored, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(ScanConverterTest, OversamplingBeyondTheIntRangeIsRefused) {
  struct Case {
    const char* name;
    int width;
    int height;
    QorSys::tn_rectangle<int> window;
    int factor;
  };
  // INT_MAX / 150 is 14316557: times 200 it is 2863311400, beyond INT_MAX, while times 100 still
  // fits. In the window cases 10 * 16 fits, but 2^28 * 16 = 2^32 does not, with either sign.
  const Case cases[] = {
      {"width", 200, 100, {0, 0, 100, 200}, INT_MAX / 150},
      {"height", 100, 200, {0, 0, 200, 100}, INT_MAX / 150},
      {"window field", 10, 10, {0, 0, 10, 1 << 28}, 16},
      {"negative window field", 10, 10, {-(1 << 28), 0, 10, 10}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Render render(mBuilder.Job(), {0, 0, 100, 100}, c.width, c.height);
    render.window = c.window;
    render.options->Set("OversamplingForPlacedTivane", c.factor);
    render.options->Set("OversamplingForAll", 1);
    EXPECT_THROW(Converter(render, mBuilder.Root()), std::invalid_argument);
  }
}

TEST_F(ScanConverterTest, TablesWithoutChannelsGiveNoLines) {
  Render render = Preview();
  // With no channel passing, the pitch is 200 * 0 = 0, and the stream ends at once although the
  // window has 100 rows.
  render.table = SC::SeparationTableJobFactory(mBuilder.Job(), SC::NonePassSeparationFilter(), false,
                                               false, false);
  auto converter = Converter(render, mBuilder.Root());
  EXPECT_EQ(converter->GetPitch(), 0);
  EXPECT_EQ(converter->GetLine(), nullptr);
}

TEST_F(ScanConverterTest, ProgressReportsThePercentageOfRows) {
  const Render render = Preview();
  // Declared before the converter, whose callback refers to it, so that it lives longer.
  std::vector<unsigned> reported;
  auto converter = Converter(render, mBuilder.Root(), [&](const unsigned& p) { reported.push_back(p); });
  EXPECT_EQ(CountLines(*converter), 100);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 100U);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  // Sorted and without equal neighbours means strictly rising: no percentage is reported twice.
  EXPECT_EQ(std::adjacent_find(reported.begin(), reported.end()), reported.end());
}

TEST(ShowMessageExceptionTest, IsShownWhenMade) {
  // The exception looks its key up in this dictionary when it is made, so the text must be there
  // first.
  QorSys::Localization::AddString(SC::kScanConverterDictionary, "TILEHANDLER/CANT WRITE FILE",
                                  "Cannot write the swap file \u00e9");
  QorGen::RecordingMessageSink sink;
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
  const SC::ShowMessageException error("TILEHANDLER/CANT WRITE FILE");
  // The sink is a local object, so the previous one goes back before a failed check can end the
  // test and leave a pointer to it behind.
  QorGen::SetMessageSink(previous);
  EXPECT_STREQ(error.what(), "Cannot write the swap file \u00e9");
  ASSERT_EQ(sink.Records().size(), 1U);
  EXPECT_EQ(sink.Records()[0].severity, QorGen::kSeverityWarning);
  EXPECT_EQ(sink.Records()[0].volatility, QorGen::kVolatilityVolatile);
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"Cannot write the swap file \u00e9"}));
  // A wide string is taken as the text itself, with no lookup of a key.
  const SC::ShowMessageException wide(QorSys::UTF8ToUni16String("Already localised"));
  EXPECT_STREQ(wide.what(), "Already localised");
}

}  // namespace
