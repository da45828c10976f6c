// The thin-part search at 0.167 mm (167 units): the search shapes, Clipper's
// opening as an oracle, the fix and suggestion modes and their marks, a
// second search over fixes, cancel, bad input; stroked fixes and their
// grouping next to the parent; replacing found parts by suggested fixes.

#include <kernel/edit/thin_parts.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <kernel/creator/strokes.h>
#include <kernel/creator/thin_part_creators.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>

#include <objectdb/objectdb.h>
#include <syslib/progress.h>

#include <polyclipping/clipper.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using TivaneLib::ThinPartObject;
using TivaneLib::ThinParts;
using Points = std::vector<std::pair<int, int>>;  // (v, h)

// Two 10 mm squares joined by a 0.1 x 3 mm bar, one outline.
const Points kDumbbell = {{0, 0},        {0, 10000},    {4950, 10000},  {4950, 13000},
                          {0, 13000},    {0, 23000},    {10000, 23000}, {10000, 13000},
                          {5050, 13000}, {5050, 10000}, {10000, 10000}, {10000, 0}};

QorDB::Path* ThinPolygon(const Points& points) {
  QorDB::Path* p = QorDB::patbeg(points[0].first, points[0].second);
  for (std::size_t i = 1; i < points.size(); ++i)
    QorDB::patlin(p, points[i].first, points[i].second);
  return QorDB::patendclo(p);
}

Points Corners(int top, int left, int bottom, int right) {
  return {{top, left}, {top, right}, {bottom, right}, {bottom, left}};
}

// The closed contours and the open lines below an object.
struct Outline {
  std::vector<Points> closed;
  double openLength = 0;
};

void CollectOutline(const QorDB::Object* object, Outline& out) {
  if (!object) return;
  if (object->isList()) {
    for (const QorDB::Object* m = object->asList()->getHeader(); m; m = m->getNext())
      CollectOutline(m, out);
    return;
  }
  if (!object->isPath()) return;
  const bool open = object->hasProperties(QorDB::kPropOpenPath, true);
  QorDB::scan walk;
  if (open ? walk.scabegline(object) < 0 : walk.scabeg(object) < 0) return;
  Points ring;
  int v = 0, h = 0;
  while (walk.scanex(v, h) >= 0) ring.emplace_back(v, h);
  if (open) {
    for (std::size_t i = 1; i < ring.size(); ++i)
      out.openLength +=
          std::hypot(ring[i].first - ring[i - 1].first, ring[i].second - ring[i - 1].second);
  } else {
    out.closed.push_back(ring);
  }
}

ClipperLib::Paths ToClipper(const std::vector<Points>& rings) {
  ClipperLib::Paths paths;
  for (const Points& ring : rings) {
    ClipperLib::Path path;
    for (const auto& [v, h] : ring) path.push_back({h, v});
    paths.push_back(path);
  }
  return paths;
}

double ClipperArea(const ClipperLib::Paths& paths) {
  double total = 0;
  for (const auto& p : paths) total += ClipperLib::Area(p);
  return std::abs(total);
}

ClipperLib::Paths Boolean(const ClipperLib::Paths& a, const ClipperLib::Paths& b,
                          ClipperLib::ClipType type) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(a, ClipperLib::ptSubject, true);
  clipper.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  clipper.Execute(type, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

// The object minus its opening (shrunk by d / 2, grown back by d / 2).
ClipperLib::Paths ThinArea(const ClipperLib::Paths& object, double d) {
  ClipperLib::ClipperOffset shrink;
  shrink.AddPaths(object, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths shrunk, opened;
  shrink.Execute(shrunk, -d / 2);
  ClipperLib::ClipperOffset grow;
  grow.AddPaths(shrunk, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  // Grown back a little further: Clipper's rounding would leave slivers of
  // a unit along every edge.
  grow.Execute(opened, d / 2 + 2);
  return Boolean(object, opened, ClipperLib::ctDifference);
}

// Cancels from the given poll of the cancel question on.
class CancelLater : public QorSys::ProgressListener {
 public:
  explicit CancelLater(int from) : mFrom(from) {}
  bool WantsCancel() override { return ++mPolls >= mFrom; }

 private:
  int mFrom;
  int mPolls = 0;
};

class ThinPartsTest : public BoxesTest::CmykLayerFixture {
 protected:
  void SetUp() override {
    CmykLayerFixture::SetUp();
    TivaneLib::InitializeThinParts();
    uint8_t values[64];
    std::fill(values, values + 64, uint8_t{255});
    values[sepgetcmyk(mJob, 3)] = 0;
    mPaint = painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
  }

  QorDB::Object* Add(QorDB::Object* object) {
    object->setPaint(mPaint, true);
    QorDB::objins(mLayer, object);
    QorDB::select(object);
    return object;
  }
  void ClearLayer() {
    while (QorDB::Object* o = mLayer->getHeader()) QorDB::objrem(o);
  }
  ThinParts::ResultList Search(double width, bool onlyBetween, bool showCenterLine, bool suggest,
                               bool calculate) {
    QorSys::Progress progress;
    ThinParts parts(mJob, progress);
    parts.SetDistance(width);
    parts.SetOnlyBetweenThickParts(onlyBetween);
    parts.SetShowCenterLine(showCenterLine);
    parts.SetSuggestFixes(suggest);
    parts.SetCalculateFixes(calculate);
    parts.Calculate();
    return parts.GetResult();
  }
  static ThinPartObject& At(const ThinParts::ResultList& list, std::size_t i) {
    return *dynamic_cast<ThinPartObject*>(list.at(i).get());
  }

  uint16_t mPaint = 0;
};

TEST_F(ThinPartsTest, SearchShapesAtTheDefaultDistance) {
  struct Case {
    const char* name;
    std::vector<Points> outline;
    bool onlyBetween;
    std::size_t results;
    double centerLine;  // -1: not checked
  };
  const Case cases[] = {
      {"dumbbell", {kDumbbell}, false, 1, 3000 + 2 * 50 / std::tan(67.5 * M_PI / 180)},
      {"dumbbell only between", {kDumbbell}, true, 1, -1},
      {"20 mm square", {Corners(0, 0, 20000, 20000)}, false, 0, 0},
      {"0.1 x 5 mm bar", {Corners(0, 0, 100, 5000)}, false, 1, 4900},
      {"bar only between", {Corners(0, 0, 100, 5000)}, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLayer();
    QorDB::Object* searched = Add(ThinPolygon(c.outline[0]));
    const auto results = Search(167, c.onlyBetween, true, false, false);
    ASSERT_EQ(results.size(), c.results);
    if (c.results == 0) continue;
    ThinPartObject& r = At(results, 0);
    EXPECT_EQ(r.GetParentObject(), searched);
    EXPECT_TRUE(r.IsVirtual());
    EXPECT_EQ(r.GetObject(), r.GetRequestedThinPart());
    EXPECT_TRUE(TivaneLib::HasThinPartCreator(r.GetRequestedThinPart(), kCreatorThinPart));
    EXPECT_EQ(r.GetRequestedThinPart()->getPaint(), mPaint);
    ASSERT_NE(r.GetCenterLine(), nullptr);
    ASSERT_NE(r.GetSuggestedFix(), nullptr);
    Outline line;
    CollectOutline(r.GetCenterLine(), line);
    if (c.centerLine >= 0) {
      EXPECT_NEAR(line.openLength, c.centerLine, 4.0);
    }
    // The unclipped band of the suggestion covers at least the clipped part.
    Outline part, fix;
    CollectOutline(r.GetRequestedThinPart(), part);
    CollectOutline(r.GetSuggestedFix(), fix);
    EXPECT_GE(ClipperArea(ToClipper(fix.closed)) + 1, ClipperArea(ToClipper(part.closed)));
    // Nothing of the artwork was added or lost.
    EXPECT_EQ(mLayer->getCount(), 1);
  }
}

TEST_F(ThinPartsTest, PartsLieInTheObjectMinusItsOpening) {
  const ClipperLib::Paths object = ToClipper({kDumbbell});
  Add(ThinPolygon(kDumbbell));
  const auto results = Search(167, false, false, false, false);
  ASSERT_EQ(results.size(), 1u);
  Outline part;
  CollectOutline(At(results, 0).GetRequestedThinPart(), part);
  const ClipperLib::Paths found = ToClipper(part.closed);
  const ClipperLib::Paths thin = ThinArea(object, 167);
  // The part stays inside the object, covers the bar and reaches past the
  // thin area only where the bar's line runs a little into the squares.
  EXPECT_NEAR(ClipperArea(Boolean(found, object, ClipperLib::ctDifference)), 0, 200);
  const double thinArea = ClipperArea(thin);
  EXPECT_GT(thinArea, 300000);
  EXPECT_LT(ClipperArea(Boolean(thin, found, ClipperLib::ctDifference)), 0.05 * thinArea);
  EXPECT_GT(ClipperArea(Boolean(found, thin, ClipperLib::ctIntersection)),
            0.85 * ClipperArea(found));
}

TEST_F(ThinPartsTest, FixModesMarkTheirResults) {
  // Two bars in one compound: two thin regions of one object.
  auto twoBars = [&] {
    QorDB::Sequence* compound = QorDB::comnew();
    QorDB::objins(compound, ThinPolygon(Corners(0, 0, 100, 5000)));
    QorDB::objins(compound, ThinPolygon(Corners(2000, 0, 2100, 5000)));
    return Add(compound);
  };
  {
    SCOPED_TRACE("calculate, one region");
    Add(ThinPolygon(Corners(0, 0, 100, 5000)));
    const auto results = Search(167, false, false, false, true);
    ASSERT_EQ(results.size(), 1u);
    ThinPartObject& r = At(results, 0);
    EXPECT_EQ(r.GetSuggestedFix(), nullptr);
    EXPECT_EQ(r.GetCenterLine(), nullptr);
    QorDB::Object* fix = r.GetRequestedThinPart();
    ASSERT_NE(fix, nullptr);
    EXPECT_TRUE(fix->hasProperties(QorDB::kPropCompound, true));
    EXPECT_TRUE(TivaneLib::HasThinPartCreator(fix, kCreatorThinPartFix));
    for (QorDB::Object* p = fix->asList()->getHeader(); p; p = p->getNext())
      EXPECT_FALSE(p->hasProperties(TivaneLib::kPropCenterLineMark, true));
  }
  {
    SCOPED_TRACE("calculate, two regions");
    ClearLayer();
    QorDB::Object* searched = twoBars();
    const auto results = Search(167, false, false, false, true);
    ASSERT_EQ(results.size(), 1u);
    ThinPartObject& r = At(results, 0);
    EXPECT_EQ(r.GetParentObject(), searched);
    QorDB::Object* group = r.GetRequestedThinPart();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(TivaneLib::HasThinPartCreator(group, kCreatorThinPartFixes));
    ASSERT_EQ(group->asList()->getCount(), 2);
    for (QorDB::Object* m = group->asList()->getHeader(); m; m = m->getNext())
      EXPECT_TRUE(TivaneLib::HasThinPartCreator(m, kCreatorThinPartFix));
  }
  {
    SCOPED_TRACE("suggest");
    ClearLayer();
    twoBars();
    const auto results = Search(167, false, true, true, false);
    ASSERT_EQ(results.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      ThinPartObject& r = At(results, i);
      EXPECT_TRUE(
          TivaneLib::HasThinPartCreator(r.GetRequestedThinPart(), kCreatorThinPartSuggestedFix));
      ASSERT_NE(r.GetSuggestedFix(), nullptr);
      Outline fix, line;
      CollectOutline(r.GetSuggestedFix(), fix);
      CollectOutline(r.GetCenterLine(), line);
      EXPECT_FALSE(fix.closed.empty());
      EXPECT_NEAR(line.openLength, 4900, 4.0);
    }
  }
}

TEST_F(ThinPartsTest, FixesAreStrokedGroupedAndNotFoundAgain) {
  QorDB::Object* bar = Add(ThinPolygon(Corners(0, 0, 100, 5000)));
  QorDB::Object* other = Add(ThinPolygon(Corners(20000, 0, 20100, 5000)));
  auto results = Search(167, false, true, false, false);
  ASSERT_EQ(results.size(), 2u);
  ThinPartObject& r = At(results, 0);
  ASSERT_EQ(r.GetParentObject(), bar);
  r.InsertStrokedCenterLines(mJob, 3.6);
  QorDB::Object* fix = bar->getNext();
  ASSERT_NE(fix, other);
  ASSERT_TRUE(TivaneLib::HasThinPartCreator(fix, kCreatorThinPartFix));
  EXPECT_TRUE(fix->hasProperties(QorDB::kPropSelected, true));
  // The group holds the centre line (fixed paint 2) and its outline above.
  ASSERT_EQ(fix->asList()->getCount(), 2);
  QorDB::Object* centerLine = fix->asList()->getHeader();
  QorDB::Object* outline = centerLine->getNext();
  EXPECT_EQ(centerLine->getPaint(), 2);
  crestroke* stroke = GetStrokeCreator(outline);
  ASSERT_NE(stroke, nullptr);
  EXPECT_EQ(stroke->GetLeftWidth(), 3);
  EXPECT_EQ(stroke->GetRightWidth(), 3);
  EXPECT_EQ(stroke->GetGenerator(), centerLine);
  // Stroked 4 on each side of the horizontal line at v = 50.
  const auto box = QorDB::objrec(outline);
  EXPECT_NEAR(box.bottom - box.top, 8, 1);
  EXPECT_NEAR(box.right - box.left, 4900 + 8, 4);

  // A second fix of the same parent joins the first in a fixes group: the
  // group holds a copy of the first fix, whose outline is made from the
  // copied centre line, and the first stays in its place, hidden by an
  // undoable deletion, with its own stroke creator.
  r.InsertStrokedCenterLines(mJob, 3.6);
  QorDB::Object* group = bar->getNext();
  ASSERT_TRUE(TivaneLib::HasThinPartCreator(group, kCreatorThinPartFixes));
  EXPECT_EQ(group->asList()->getCount(), 2);
  EXPECT_EQ(group->getNext(), fix);
  EXPECT_TRUE(fix->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_EQ(fix->getNext(), other);
  EXPECT_EQ(stroke->GetGenerator(), centerLine);
  QorDB::Object* copy = group->asList()->getHeader();
  ASSERT_TRUE(TivaneLib::HasThinPartCreator(copy, kCreatorThinPartFix));
  ASSERT_EQ(copy->asList()->getCount(), 2);
  const crestroke* copiedStroke = GetStrokeCreator(copy->asList()->getHeader()->getNext());
  ASSERT_NE(copiedStroke, nullptr);
  EXPECT_NE(copiedStroke, stroke);
  EXPECT_EQ(copiedStroke->GetGenerator(), copy->asList()->getHeader());
  // A third goes on top of that group.
  r.InsertStrokedCenterLines(mJob, 3.6);
  EXPECT_EQ(group->asList()->getCount(), 3);

  // A search over everything, fixes included, finds the two bars only.
  QorDB::selectAll(mLayer);
  EXPECT_EQ(Search(167, false, true, false, false).size(), 2u);

  // A result without centre line strokes its requested part.
  ClearLayer();
  QorDB::Object* lone = Add(ThinPolygon(Corners(0, 0, 100, 5000)));
  results = Search(167, false, false, false, true);
  ASSERT_EQ(results.size(), 1u);
  At(results, 0).InsertStrokedCenterLines(mJob, 10);
  ASSERT_NE(lone->getNext(), nullptr);
  EXPECT_TRUE(TivaneLib::HasThinPartCreator(lone->getNext(), kCreatorThinPartFix));
}

TEST_F(ThinPartsTest, ReplaceWithSuggestedFixesKeepsCentreLinesOnRequest) {
  Add(ThinPolygon(Corners(0, 0, 100, 5000)));
  for (bool centerLines : {false, true}) {
    SCOPED_TRACE(centerLines);
    auto results = Search(167, false, true, false, false);
    ASSERT_EQ(results.size(), 1u);
    auto collection = mJob->GetCollection();
    collection->SetCreationInfo(std::make_shared<TivaneLib::ThinPartCreationInfo>(centerLines));
    collection->SetObjects(undlev(mJob), results);
    // Another undo level is left alone.
    collection->SetObjects(undlev(mJob) + 1, Search(167, false, true, false, false));
    TivaneLib::ReplaceWithSuggestedFixes(mJob);
    QorDB::Object* group = At(results, 0).GetRequestedThinPart();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(TivaneLib::HasThinPartCreator(group, kCreatorThinPartSuggestedFix));
    EXPECT_FALSE(group->hasProperties(QorDB::kPropSelected, true));
    EXPECT_EQ(group->asList()->getCount(), centerLines ? 2 : 1);
    const auto above = collection->GetObjects(undlev(mJob) + 1);
    ASSERT_EQ(above.size(), 1u);
    EXPECT_TRUE(TivaneLib::HasThinPartCreator(above[0]->GetObject(), kCreatorThinPart));
    collection->Clear();
  }
}

TEST_F(ThinPartsTest, CancelKeepsResultsAndBadInputFindsNothing) {
  Add(ThinPolygon(Corners(0, 0, 100, 5000)));
  Add(ThinPolygon(Corners(2000, 0, 2100, 5000)));
  {
    CancelLater listener(2);
    QorSys::ProgressListener* previous = QorSys::SetProgressListener(&listener);
    QorSys::cancelini(true);
    const auto results = Search(167, false, false, false, false);
    QorSys::SetProgressListener(previous);
    QorSys::cancelset(false);
    EXPECT_EQ(results.size(), 1u);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double width : {0.0, -167.0, nan, HUGE_VAL})
    EXPECT_TRUE(Search(width, false, false, false, false).empty()) << width;
  // Open paths and unselected objects are not searched.
  ClearLayer();
  QorDB::Path* open = QorDB::patbeg(0, 0);
  QorDB::patlin(open, 0, 5000);
  QorDB::patlin(open, 100, 5000);
  QorDB::patlin(open, 100, 0);
  QorDB::patend(open);
  QorDB::flaset(open, QorDB::kPropOpenPath);
  Add(open);
  QorDB::objins(mLayer, ThinPolygon(Corners(0, 0, 100, 5000)));
  EXPECT_TRUE(Search(167, false, false, false, false).empty());
}

TEST_F(ThinPartsTest, PatternFillsAreSearchedExpanded) {
  // A pattern of 0.1 mm bars every 2 mm over a 4 mm square: the square
  // itself is not thin, its expanded pattern is.
  QorDB::Sequence* cell = QorDB::gronew();
  QorDB::Path* bar = ThinPolygon(Corners(0, 0, 100, 1500));
  bar->setPaint(mPaint, false);
  QorDB::objins(cell, bar);
  const uint16_t pattern = patnew(mJob, cell, 2000, 0, 0, 2000, 0);
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t patternPaint =
      painewpat(mJob, 0, pattern, geometry, 0, kOpaque, Normal, kNoSoftMask, 0);
  QorDB::Object* square = ThinPolygon(Corners(0, 0, 4000, 4000));
  QorDB::objins(mLayer, square);
  square->setPaint(patternPaint, false);
  QorDB::select(square);
  const auto results = Search(167, false, true, false, false);
  ASSERT_FALSE(results.empty());
  for (const auto& r : results) {
    EXPECT_EQ(r->GetBaseObject(), square);
    Outline line;
    CollectOutline(dynamic_cast<ThinPartObject&>(*r).GetCenterLine(), line);
    EXPECT_GT(line.openLength, 100);
  }
  // The expanded copy went again; the artwork is as it was.
  EXPECT_EQ(mLayer->getCount(), 1);
  EXPECT_EQ(mLayer->getHeader(), square);
}

TEST_F(ThinPartsTest, ResultCopiesShareTheirObjectsAndSettingsGoByName) {
  {
    auto copy = std::make_unique<ThinPartObject>();
    {
      ThinPartObject original(nullptr, QorDB::comnew(), QorDB::comnew(), QorDB::gronew());
      *copy = original;
      ThinPartObject second(original);
      EXPECT_EQ(second.GetCenterLine(), original.GetCenterLine());
      second.ReplaceRequestedThinPart(QorDB::comnew());
      EXPECT_EQ(original.GetRequestedThinPart(), second.GetRequestedThinPart());
    }
    // The last copy still holds the objects (freed once, with it).
    ASSERT_NE(copy->GetSuggestedFix(), nullptr);
    EXPECT_TRUE(copy->GetSuggestedFix()->hasProperties(QorDB::kPropCompound, true));
  }
  TivaneLib::ThinPartSettings settings(mJob);
  EXPECT_EQ(settings.GetCap(), 2);
  EXPECT_EQ(settings.GetUpscale(), 1000);
  EXPECT_EQ(settings.GetAngleLimit(), 90);
  settings.SetValue("onlybetweenthicknesses", 7);
  settings.SetValue("thindistance", 167);  // an integer passed on to the double setter
  settings.SetValue("skeletonwidth", 2.5);
  settings.SetValue("unknown", 3.0);
  settings.SetValue("cap", 0);
  EXPECT_TRUE(settings.GetOnlyBetweenThicknesses());
  EXPECT_EQ(settings.GetThinDistance(), 167);
  EXPECT_EQ(settings.GetSkeletonWidth(), 2.5);
  EXPECT_EQ(settings.GetCap(), 0);
  EXPECT_EQ(settings.GetMinDistance(), 1);
}

}  // namespace
