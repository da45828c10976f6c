// Staggered cuts: the offset of one repeat, the side lines with nicks, the
// strip and its cut group, the strokes, the centre line between pictures
// (against a plain midpoint), and whole runs on a job of rectangles: the
// refusals, the cut on its layer and the cut made again in its place.
#include <steprepeat/staggered_cut_engine.h>

#include <kernel/creator/shape_paths.h>
#include <kernel/creator/staggered_cut.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <setoplib/clipper_areas.h>
#include <setoplib/setop_model.h>
#include <syslib/localization.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Rect = QorSys::tn_rectangle<int>;
using StepRepeat::StaggeredCutEngine;
using TivaneLib::StaggeredOptions;

constexpr int kCutMm = 1000;  // job units per millimetre at 25,400 per inch

// The engine's steps, reachable by the tests.
class Engine : public StaggeredCutEngine {
 public:
  using StaggeredCutEngine::AddSideLine;
  using StaggeredCutEngine::CreateCenterTrapObject;
  using StaggeredCutEngine::CreateClosedPath;
  using StaggeredCutEngine::CreateCutGroup;
  using StaggeredCutEngine::CreateRoundedPath;
  using StaggeredCutEngine::GetVerticalOffset;
  using StaggeredCutEngine::MaskOutsideOfPath;
  using StaggeredCutEngine::StaggeredCutEngine;
  using StaggeredCutEngine::StrokeGroup;
};

struct CutObjectDeleter {
  void operator()(QorDB::Object* o) const { QorDB::objrem(o); }
};
using OwnedCutObject = std::unique_ptr<QorDB::Object, CutObjectDeleter>;

std::vector<QorDB::Object*> MembersOf(QorDB::Object* list) {
  std::vector<QorDB::Object*> out;
  QorDB::queryseq q(list->asList());
  while (QorDB::Object* o = q.quenex()) out.push_back(o);
  return out;
}

QorDB::Path* CutLine(std::initializer_list<std::pair<int, int>> points) {
  QorDB::Path* path = nullptr;
  for (const auto& [v, h] : points) path = path ? QorDB::patlin(path, v, h) : QorDB::patbeg(v, h);
  QorDB::patend(path);
  QorDB::flaset(path, QorDB::kPropOpenPath);
  return path;
}

class StaggeredCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    QorDB::setppi(25400);
    mPreviousSink = QorGen::SetMessageSink(&mMessages);
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    borset(mJob, 100 * kCutMm, 200 * kCutMm);
    mMedia = {bortop(mJob), borlef(mJob), borbot(mJob), borrit(mJob)};
    setbox(mJob, 0, mMedia, false, false, false);
    setbox(mJob, 4, mMedia, false, false, false);
    laysetcur(mJob, laynew(mJob, "LAYER 1", 0, nullptr));
    ASSERT_NE(laycur(mJob), nullptr);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(mPreviousSink);
  }
  // A rectangle on the current layer, (v, h) from the border's corner in mm.
  QorDB::Object* Label(int top, int left, int height, int width) {
    QorDB::Path* box = patbox(mJob, mMedia.top + top * kCutMm, mMedia.top + (top + height) * kCutMm,
                              mMedia.left + left * kCutMm, mMedia.left + (left + width) * kCutMm);
    box->setPaint(1, true);
    QorDB::addontop(laycur(mJob), box);
    return box;
  }
  // A selected open line on the current layer at `v` mm below the top.
  QorDB::Object* SourceLine(int v) {
    QorDB::Object* line = CutLine({{mMedia.top + v * kCutMm, mMedia.left + 20 * kCutMm},
                                   {mMedia.top + v * kCutMm, mMedia.right - 20 * kCutMm}});
    QorDB::flaset(line, QorDB::kPropSelected);
    QorDB::addontop(laycur(mJob), line);
    return line;
  }
  std::vector<QorDB::Object*> Cuts() const {
    std::vector<QorDB::Object*> out;
    QorDB::ListScan scan(jobGetSpahan(mJob), QorDB::kPropGroup, QorDB::kPropDeleted, 0,
                         QorDB::kPropDeleted, 0);
    while (QorDB::Object* o = scan.next())
      if (TivaneLib::StaggeredCutCreator::Get(o)) out.push_back(o);
    return out;
  }
  jobstr* mJob = nullptr;
  Rect mMedia{};
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPreviousSink = nullptr;
};

TEST_F(StaggeredCutTest, VerticalOffsetIsOneTrimHeightTowardsTheFarEdgeOrTheCustomLength) {
  StaggeredOptions options;
  Engine engine(options);
  const Rect trim{1000, 0, 51000, 9000};
  struct Case {
    Rect bounds;
    int offset;
  } cases[] = {
      {{2000, 100, 2500, 800}, 50000},     // 1 mm below the top
      {{48000, 100, 50500, 800}, -50000},  // near the bottom
  };
  for (const Case& c : cases) EXPECT_EQ(engine.GetVerticalOffset(trim, c.bounds), c.offset);
  options.SetCustomRepeatLength(true);
  options.SetRepeatLength(500.7);
  EXPECT_EQ(engine.GetVerticalOffset(trim, cases[1].bounds), 500);
}

TEST_F(StaggeredCutTest, SideLinesLeaveNicksAtBothEndsAndInTheMiddle) {
  StaggeredOptions options;
  options.SetAddNicks(true);
  options.SetNickSize(0.5 * kCutMm);
  const int n = 500;
  struct Case {
    bool toEdge;
    std::vector<int> positions;
    std::vector<std::pair<int, int>> lines;  // v from, v to
  } cases[] = {
      {true, {10000, 0}, {{(10000 - n) / 2, n}, {(10000 + n) / 2, 10000 - n}}},
      {true, {0, 3 * n + 2}, {}},  // not longer than three nicks and 2 units
      {true, {0, 3 * n + 3}, {{(3 * n + 3 - n) / 2, n}, {(3 * n + 3 + n) / 2, 3 * n + 3 - n}}},
      {false, {0, 10000, 20000}, {{n, 10000 - n}}},  // the unpaired last one is ignored
      {false, {0, 2 * n}, {}},
      {true, {5}, {}},
  };
  for (const Case& c : cases) {
    options.SetCutToEdge(c.toEdge);
    Engine engine(options);
    OwnedCutObject group(QorDB::gronew());
    engine.AddSideLine(static_cast<QorDB::Sequence*>(group->asList()), 7, c.positions);
    const std::vector<QorDB::Object*> lines = MembersOf(group.get());
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& segments = lines[i]->asPath()->getSegments();
      ASSERT_EQ(segments.size(), 2u);
      EXPECT_EQ(segments[0].end().v, c.lines[i].first);
      EXPECT_EQ(segments[1].end().v, c.lines[i].second);
      EXPECT_EQ(segments[1].end().h, 7);
      EXPECT_EQ(lines[i]->getPaint(), 2);
      EXPECT_TRUE(lines[i]->hasProperties(QorDB::kPropOpenPath, true));
    }
  }
}

TEST_F(StaggeredCutTest, StripReachesTheSheetEdgesAndSplitsIntoCutPathsAndSideLines) {
  StaggeredOptions options;
  options.SetRoundCorners(false);
  Engine engine(options);
  const int v = mMedia.top + 30 * kCutMm;
  // A line from inside the sheet: extended to both edges, then one repeat
  // down; without rounding the strip is wrapped in a compound from exactly
  // the left to the right edge.
  OwnedCutObject line(
      CutLine({{v, mMedia.left + 30 * kCutMm}, {v + 2 * kCutMm, mMedia.left + 90 * kCutMm}}));
  QorDB::Path* closed = engine.CreateClosedPath(line.get(), mMedia, 40 * kCutMm);
  ASSERT_NE(closed, nullptr);
  EXPECT_TRUE(closed->isClosed());
  const Rect c = closed->getBoundingBox();
  EXPECT_EQ(c.left, mMedia.left);
  EXPECT_EQ(c.right, mMedia.right);
  EXPECT_EQ(c.top, v);
  EXPECT_EQ(c.bottom, v + 42 * kCutMm);
  QorDB::Sequence* strip = engine.CreateRoundedPath(mJob, closed, mMedia);
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(strip->hasProperties(QorDB::kPropCompound, true));
  const Rect s = strip->getBoundingBox();
  EXPECT_EQ(s.left, mMedia.left);
  EXPECT_EQ(s.right, mMedia.right);

  // Cut to the edge with 0.5 mm nicks: the top and the bottom line are cut
  // paths, each sheet edge gets two side lines.
  options.SetCutToEdge(true);
  options.SetAddNicks(true);
  options.SetNickSize(0.5 * kCutMm);
  OwnedCutObject cut(
      engine.CreateCutGroup(mJob, static_cast<QorDB::Sequence*>(QorDB::objdup(strip)), mMedia));
  ASSERT_NE(cut, nullptr);
  int open = 0, sides = 0;
  for (QorDB::Object* member : MembersOf(cut.get())) {
    ASSERT_TRUE(member->isPath());
    EXPECT_EQ(member->getPaint(), 2);
    const auto& segments = member->asPath()->getSegments();
    const bool side = segments.size() == 2 && segments[0].end().h == segments[1].end().h &&
                      (segments[0].end().h == mMedia.left || segments[0].end().h == mMedia.right);
    (side ? sides : open) += 1;
  }
  EXPECT_EQ(open, 2);
  EXPECT_EQ(sides, 4);

  // Without cut to edge and nicks the shape stays whole: no side lines.
  options.SetCutToEdge(false);
  options.SetAddNicks(false);
  OwnedCutObject whole(engine.CreateCutGroup(mJob, strip, mMedia));
  const std::vector<QorDB::Object*> members = MembersOf(whole.get());
  ASSERT_EQ(members.size(), 1u);
  EXPECT_TRUE(members[0]->hasProperties(QorDB::kPropCompound, true));

  // A guide that misses the shape finds no edge points.
  EXPECT_TRUE(StepRepeat::GuideEdgePoints(mJob, members[0], mMedia.right + 50 * kCutMm).empty());
}

TEST_F(StaggeredCutTest, GapAtSeamNarrowsTheStripAndRoundingKeepsItsExtent) {
  StaggeredOptions options;
  options.SetRoundCorners(false);
  options.SetGapAtSeam(true);
  options.SetGapSize(2 * kCutMm);
  Engine engine(options);
  const int v = mMedia.top + 30 * kCutMm;
  OwnedCutObject line(CutLine({{v, mMedia.left}, {v, mMedia.right}}));
  // The choke takes 1 mm off every side; the ends are widened to the sheet
  // edges again.
  OwnedCutObject narrowed(engine.CreateClosedPath(line.get(), mMedia, 20 * kCutMm));
  const Rect c = narrowed->getBoundingBox();
  EXPECT_NEAR(c.top, v + kCutMm, 2);
  EXPECT_NEAR(c.bottom, v + 19 * kCutMm, 2);
  EXPECT_EQ(c.left, mMedia.left);
  EXPECT_EQ(c.right, mMedia.right);

  // Rounded by 3 mm: the strip runs 3 mm past the sheet edges, so the
  // clipped result keeps the full height and width.
  options.SetGapAtSeam(false);
  options.SetRoundCorners(true);
  options.SetRoundRadius(3 * kCutMm);
  QorDB::Path* strip = engine.CreateClosedPath(line.get(), mMedia, 20 * kCutMm);
  EXPECT_EQ(strip->getBoundingBox().left, mMedia.left - 3 * kCutMm);
  OwnedCutObject rounded(engine.CreateRoundedPath(mJob, strip, mMedia));
  const Rect r = rounded->getBoundingBox();
  EXPECT_EQ(r.left, mMedia.left);
  EXPECT_EQ(r.right, mMedia.right);
  EXPECT_NEAR(r.top, v, 20);
  EXPECT_NEAR(r.bottom, v + 20 * kCutMm, 20);
}

TEST_F(StaggeredCutTest, BlankAreaCoversTheSheetOutsideTheStrip) {
  StaggeredOptions options;
  Engine engine(options);
  // The strip is the middle band of the sheet: what is blanked is the sheet
  // less the band, in paint 0, on the current layer.
  OwnedCutObject strip(
      patbox(mJob, mMedia.top + 40 * kCutMm, mMedia.top + 60 * kCutMm, mMedia.left, mMedia.right));
  const int before = laycur(mJob)->getCount();
  engine.MaskOutsideOfPath(mJob, strip.get(), mMedia);
  ASSERT_GT(laycur(mJob)->getCount(), before);
  double blanked = 0;
  for (QorDB::Object* mask : MembersOf(laycur(mJob))) {
    EXPECT_EQ(mask->getPaint(), 0);
    blanked += QorSetop::Area(QorSetop::AreaOf(mask));
  }
  EXPECT_NEAR(blanked, 80.0 * kCutMm * 200.0 * kCutMm, 1e6);
}

TEST_F(StaggeredCutTest, StrokesPutCutStrokesThenBlankStrokesBeforeTheCutPaths) {
  StaggeredOptions options;
  Engine engine(options);
  struct Case {
    int blank;
    std::size_t blankStrokes;
  } cases[] = {{-1, 0}, {1, 0}, {500, 2}};
  for (const Case& c : cases) {
    OwnedCutObject group(QorDB::gronew());
    QorDB::Object* first = CutLine({{1000, 0}, {1000, 9000}});
    QorDB::Object* second = CutLine({{5000, 0}, {5000, 9000}});
    QorDB::addontop(group->asList(), first);
    QorDB::addontop(group->asList(), second);
    engine.StrokeGroup(mJob, static_cast<QorDB::Sequence*>(group->asList()), 7, c.blank, 10);
    const std::vector<QorDB::Object*> members = MembersOf(group.get());
    ASSERT_EQ(members.size(), 4 + c.blankStrokes) << c.blank;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const bool cutStroke = i < 2;
      const bool blankStroke = i >= 2 && i < 2 + c.blankStrokes;
      if (cutStroke || blankStroke) {
        auto* creator = dynamic_cast<crestroke*>(members[i]->getObjectCreator());
        ASSERT_NE(creator, nullptr);
        EXPECT_EQ(creator->GetGenerator(), i % 2 == 0 ? first : second);
        EXPECT_EQ(creator->GetLeftWidth(), cutStroke ? 10 : c.blank / 2);
        EXPECT_EQ(members[i]->getPaint(), cutStroke ? 7 : 0);
      }
    }
    EXPECT_EQ(members[2 + c.blankStrokes], first);
    EXPECT_EQ(members[3 + c.blankStrokes], second);
  }
}

TEST_F(StaggeredCutTest, GapWidthAndSideOfALine) {
  // Touching pictures: at least twice 0.5 mm.
  Label(10, 10, 20, 20);
  Label(10, 30, 20, 20);
  EXPECT_EQ(StepRepeat::StaggeredGapWidth(mJob), 1000);
  // A neighbour 4 mm away on the right.
  Label(10, 54, 20, 20);
  EXPECT_EQ(StepRepeat::StaggeredGapWidth(mJob), 8000);

  OwnedCutObject line(CutLine({{1000, 0}, {3000, 2000}, {3000, 4000}}));
  struct Case {
    int h, v;
    bool above;
  } cases[] = {{1000, 1500, true},  {1000, 2500, false}, {3000, 2900, true},
               {3000, 3100, false}, {-500, 900, true},   {-500, 1100, false},
               {5000, 2999, true},  {5000, 500, true},   {5000, 3500, false}};
  for (const Case& c : cases)
    EXPECT_EQ(StepRepeat::LiesAboveLine(line.get(), c.h, c.v), c.above) << c.h << "," << c.v;
}

TEST_F(StaggeredCutTest, CentreTrapMeetsHalfWayBetweenThePicturesAndTheArea) {
  StaggeredOptions options;
  Engine engine(options);
  // The area ends 10 mm right of the picture: the pictures grow to the
  // middle, 5 mm, within one step of the search.
  const int g = 10 * kCutMm;
  OwnedCutObject area(patbox(mJob, 0, 50 * kCutMm, 0, 40 * kCutMm));
  OwnedCutObject pictures(patbox(mJob, 10 * kCutMm, 40 * kCutMm, 10 * kCutMm, 30 * kCutMm));
  OwnedCutObject trap(engine.CreateCenterTrapObject(area.get(), pictures.get(), g));
  ASSERT_NE(trap, nullptr);
  const Rect t = trap->getBoundingBox();
  for (int edge :
       {t.right - 30 * kCutMm, 10 * kCutMm - t.left, 10 * kCutMm - t.top, t.bottom - 40 * kCutMm})
    EXPECT_NEAR(edge, 5 * kCutMm, g / 14 + 20);

  // The recombination on its own: empty and bad level counts give nothing.
  QorDB::SpatialTree* empty = QorDB::spanew();
  EXPECT_EQ(QorSetop::CSetopModel::Instance().RecombineTrapSpreads(empty, 15, false), nullptr);
  EXPECT_EQ(QorSetop::CSetopModel::Instance().RecombineTrapSpreads(empty, 17, false), nullptr);
  QorDB::spadel(empty);
}

TEST_F(StaggeredCutTest, RefusalsChangeNothing) {
  StaggeredOptions options;
  StaggeredCutEngine engine(options);
  // Nothing selected, no cut to edit.
  EXPECT_EQ(engine.GenerateCut(mJob), 1);
  EXPECT_EQ(engine.EditCut(mJob, false), 1);
  // A line of one point.
  QorDB::Path* dot =
      QorDB::patend(QorDB::patbeg(mMedia.top + 5 * kCutMm, mMedia.left + 5 * kCutMm));
  QorDB::flaset(dot, QorDB::kPropOpenPath | QorDB::kPropSelected);
  QorDB::addontop(laycur(mJob), dot);
  EXPECT_EQ(engine.GenerateCut(mJob), 1);
  EXPECT_FALSE(dot->hasProperties(QorDB::kPropDeleted, true));
  QorDB::objrem(dot);
  // No repeat length.
  QorDB::Object* line = SourceLine(30);
  options.SetCustomRepeatLength(true);
  EXPECT_EQ(engine.GenerateCut(mJob), 1);
  options.SetCustomRepeatLength(false);
  // A hidden, then a locked cut layer: the message names the layer.
  QorSys::Localization::AddString("TivaneLib", "LAYER IS HIDDEN", "Layer __LAYERNAME__ is hidden");
  QorSys::Localization::AddString("TivaneLib", "LAYER IS LOCKED", "Layer __LAYERNAME__ is locked");
  const std::string name = TivaneCore::GetLocalizedUTF8String("LAYER STAGGERED CUT");
  QorDB::Layer* cutLayer = laynew(mJob, name.c_str(), 1, nullptr);
  ASSERT_NE(cutLayer, nullptr);
  for (uint32_t flag : {QorDB::kPropHidden, QorDB::kPropLocked}) {
    mMessages.Clear();
    cutLayer->setProperties(flag, true);
    EXPECT_EQ(engine.GenerateCut(mJob), 1);
    const std::vector<std::string> texts = mMessages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0],
              "Layer " + name + (flag == QorDB::kPropHidden ? " is hidden" : " is locked"));
    cutLayer->setProperties(flag, false);
  }
  EXPECT_FALSE(line->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_TRUE(Cuts().empty());
}

TEST_F(StaggeredCutTest, GenerateMakesTheCutOnItsLayerAndMakesItAgainInItsPlace) {
  Label(5, 10, 20, 30);
  Label(35, 25, 20, 30);
  StaggeredOptions options;
  options.SetRoundCorners(false);
  options.SetCutToEdge(true);
  QorDB::Object* source = SourceLine(30);
  StaggeredCutEngine engine(options);
  ASSERT_EQ(engine.GenerateCut(mJob), 0);
  EXPECT_TRUE(source->hasProperties(QorDB::kPropDeleted, true));
  std::vector<QorDB::Object*> cuts = Cuts();
  ASSERT_EQ(cuts.size(), 1u);
  QorDB::Object* cut = cuts[0];
  const std::string name = TivaneCore::GetLocalizedUTF8String("LAYER STAGGERED CUT");
  ASSERT_TRUE(cut->getParent()->isLayer());
  EXPECT_EQ(static_cast<QorDB::Layer*>(cut->getParent())->getName(), name);
  EXPECT_EQ(engine.GetLastCut().offset, 100 * kCutMm);
  EXPECT_EQ(engine.GetLastCut().cutPaths, 2);
  EXPECT_EQ(engine.GetLastCut().sideLines, 4);
  // Strokes first: two cut paths and four side lines, each stroked.
  EXPECT_EQ(cut->asList()->getCount(), 12);
  EXPECT_NE(dynamic_cast<crestroke*>(cut->asList()->getHeader()->getObjectCreator()), nullptr);
  const QorDB::Object* kept = TivaneLib::StaggeredCutCreator::Get(cut)->GetObject();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->getBoundingBox().top, mMedia.top + 30 * kCutMm);

  // Selected again: made again from its stored source, in its place.
  QorDB::Object* below = cut->getPrevious();
  QorDB::select(cut, true);
  ASSERT_EQ(engine.GenerateCut(mJob), 0);
  EXPECT_TRUE(cut->hasProperties(QorDB::kPropDeleted, true));
  cuts = Cuts();
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_NE(cuts[0], cut);
  EXPECT_EQ(cuts[0]->getPrevious(), cut);
  EXPECT_EQ(cut->getPrevious(), below);

  // Edit: the source comes back selected beside the cut, which goes.
  QorDB::select(cuts[0], true);
  options.SetTruncateOnCenter(true);
  ASSERT_EQ(engine.EditCut(mJob, false), 0);
  EXPECT_FALSE(options.GetTruncateOnCenter());
  QorDB::Object* back = cuts[0]->getNext();
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isPath());
  EXPECT_TRUE(back->hasProperties(QorDB::kPropSelected, true));
  EXPECT_TRUE(Cuts().empty());
  ASSERT_EQ(engine.GenerateCut(mJob), 0);
  EXPECT_EQ(Cuts().size(), 1u);
}

}  // namespace
