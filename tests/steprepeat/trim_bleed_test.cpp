// Trim and bleed of placed pictures: the bleed into the free background
// (against Clipper's offsets as the oracle), the overlap checks with their
// resolvers and rules, the rectangular trim and the hole removal, on jobs of
// square and ring outlines placed with a small raster picture.
#include <steprepeat/bleed_selection.h>
#include <steprepeat/nested_trim_bleed.h>
#include <steprepeat/overlap_resolvers.h>
#include <steprepeat/quarter_turns.h>
#include <steprepeat/trim_and_bleed.h>

#include <kernel/creator/nested_parameters.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_types.h>

#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include "tests/support/grey_tiff.h"

#include <gtest/gtest.h>
#include <clipper.hpp>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ClipperLib::Path;
using ClipperLib::Paths;
using Outline = InteractiveTrimAndBleed::Outline;
using Action = InteractiveTrimAndBleed::OverlapResolver::Action;

// ---- Geometry of the oracle ----

Paths ContoursOf(const QorDB::Object* object) {
  Paths contours;
  auto add = [&contours](const QorDB::Object* path) {
    QorDB::scan walk;
    if (walk.scabeg(path, 0, -1) < 0) return;
    Path ring;
    int v = 0, h = 0;
    while (walk.scanex(v, h) >= 0) ring.emplace_back(h, -static_cast<ClipperLib::cInt>(v));
    walk.scaend();
    if (ring.size() >= 3) contours.push_back(ring);
  };
  if (object->isPath()) {
    add(object);
  } else if (object->isList()) {
    QorDB::ListScan scan(const_cast<QorDB::List*>(object->asList()), QorDB::kPropPath,
                         QorDB::kPropDeleted, 0);
    while (QorDB::Object* member = scan.next()) add(member);
  }
  return contours;
}

// The area an object fills, even-odd over its contours.
Paths AreaOf(const QorDB::Object* object) {
  Paths area;
  ClipperLib::SimplifyPolygons(ContoursOf(object), area, ClipperLib::pftEvenOdd);
  return area;
}

double Area(const Paths& paths) {
  double a = 0;
  for (const Path& p : paths) a += ClipperLib::Area(p);
  return std::fabs(a);
}

Paths Boolean(ClipperLib::ClipType op, const Paths& a, const Paths& b) {
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  Paths out;
  c.Execute(op, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

// The area grown by d with mitred corners (limit 4).
Paths GrownBy(const Paths& area, double d) {
  ClipperLib::ClipperOffset offset(4.0);
  offset.AddPaths(area, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  Paths grown;
  offset.Execute(grown, d);
  return grown;
}

// The outline grown by d with mitred corners, less the other pictures,
// united with the outline.
double ExpectedBledArea(const Paths& outline, const Paths& others, double d) {
  ClipperLib::ClipperOffset offset(4.0);
  offset.AddPaths(outline, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  Paths grown;
  offset.Execute(grown, d);
  return Area(
      Boolean(ClipperLib::ctUnion, outline, Boolean(ClipperLib::ctDifference, grown, others)));
}

// ---- Jobs of placed outlines ----

class TrimBleedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mPreviousSink = QorGen::SetMessageSink(&mMessages);
    mFolder = std::filesystem::temp_directory_path() /
              ("steprepeat-bleed-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mFolder);
    const std::string tiff = (mFolder / "label.tif").string();
    ASSERT_TRUE(TestSupport::WriteGreyTiff(tiff, 20, 10));
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    laysetcur(mJob, laynew(mJob, "LAYER 1", 0, nullptr));
    ASSERT_NE(laycur(mJob), nullptr);
    QorSys::filref ref;
    ref.SetPath(tiff);
    QorSys::fil handle;
    ASSERT_EQ(QorSys::filope(&handle, nullptr, ref), 0);
    mPicture = picget(mJob, &handle, false, 0, -1, false);
    handle.Close();
    ASSERT_GE(mPicture, 0);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(mPreviousSink);
    std::filesystem::remove_all(mFolder);
  }

  // Puts the object on the current layer, selected, painted with the
  // picture turned by `rotation` quarter turns and centred on (cv, ch).
  QorDB::Object* Place(QorDB::Object* object, int cv, int ch, int rotation = 0) {
    // The paint's position is given from the border's top left.
    const int paint =
        pairotcen(mJob, mPicture, rotation, cv - bortop(mJob), ch - borlef(mJob), 0, 4);
    EXPECT_GT(paint, 0);
    object->setPaint(static_cast<uint16_t>(paint), true);
    QorDB::addontop(laycur(mJob), object);
    QorDB::select(object, true);
    return object;
  }
  // A square (or rectangle) outline placed with its centre as the picture's.
  QorDB::Object* Rect(int top, int left, int height, int width, int rotation = 0) {
    return Place(patbox(mJob, top, top + height, left, left + width), top + height / 2,
                 left + width / 2, rotation);
  }
  // A ring: the square less the square inset by `wall`.
  QorDB::Object* Ring(int top, int left, int size, int wall) {
    QorDB::Sequence* ring = QorDB::comnew();
    QorDB::objins(ring, patbox(mJob, top, top + size, left, left + size));
    QorDB::objins(ring,
                  patbox(mJob, top + wall, top + size - wall, left + wall, left + size - wall));
    return Place(ring, top + size / 2, left + size / 2);
  }
  // The placed objects in the job that are not deleted.
  std::vector<QorDB::Object*> Pictures() const {
    std::vector<QorDB::Object*> out;
    QorDB::ListScan scan(jobGetSpahan(mJob), QorDB::kPropPath | QorDB::kPropCompound,
                         QorDB::kPropDeleted, 0, QorDB::kPropDeleted, 0);
    while (QorDB::Object* o = scan.nexgro())
      if (paifla(mJob, o->getPaint()) == kPaintPlaced) out.push_back(o);
    return out;
  }
  static bool Deleted(const QorDB::Object* o) {
    return o->hasProperties(QorDB::kPropDeleted, true);
  }

  jobstr* mJob = nullptr;
  int mPicture = -1;
  std::filesystem::path mFolder;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPreviousSink = nullptr;
};

constexpr int kMm = 1000;  // job units per millimetre at the default 25,400 per inch

// ---- Bleed selection ----

TEST(BleedParametersTest, TwentyOneParametersInOrderWithTheDistances) {
  const QorSys::tn_rectangle<int> box{1, 2, 3, 4};
  const QorSys::GenericParams five = StepRepeat::BleedParameters(5, box);
  const QorSys::GenericParams twelve = StepRepeat::BleedParameters(12, box);
  const char* codes[] = {"ndis", "cent", "dest", "corn", "mitr", "rchk", "keep",
                         "betw", "blen", "gaps", "wide", "span", "tile", "ctbx",
                         "Dcon", "Dext", "Dcli", "Db17", "odis", "kemo", "ifil"};
  ASSERT_EQ(twelve.Size(), 21u);
  for (std::size_t i = 0; i < 21; ++i) {
    const char* c = codes[i];
    const uint32_t code = (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
                          (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
    EXPECT_EQ(twelve.At(i).GetID(), code) << c;
  }
  EXPECT_EQ(QorSys::FourCharCode("ndis"), 0x6E646973u);
  EXPECT_EQ(five.Get<double>(QorSys::FourCharCode("dest"), -1.0), 0.0);
  EXPECT_EQ(twelve.Get<double>(QorSys::FourCharCode("dest"), -1.0), 2.0);
  EXPECT_EQ(twelve.Get<float>(QorSys::FourCharCode("ndis"), -1.0f), 12.0f);
  EXPECT_EQ(twelve.Get<unsigned int>(QorSys::FourCharCode("tile"), 0u), 1024u);
  EXPECT_EQ((twelve.Get<QorSys::tn_rectangle<int>>(QorSys::FourCharCode("ctbx"), {})), box);
  // Setting a code again replaces its value in place.
  QorSys::GenericParams again = twelve;
  again.Set(QorSys::GenParam(QorSys::FourCharCode("cent"), 9));
  EXPECT_EQ(again.Size(), 21u);
  EXPECT_EQ(again.At(1).GetValue(), QorSys::GenParam::Value(9));
}

// Pictures alone in the background, or far enough apart, bleed by their
// outline grown with mitred corners.
TEST_F(TrimBleedTest, BledAreasMatchTheGrownOutlinesLessTheOtherPictures) {
  struct Shape {
    int kind;  // 0 rectangle, 1 ring
    int top, left, height, width, rotation;
  };
  struct Case {
    const char* name;
    int distance;
    std::vector<Shape> shapes;
  };
  const Case cases[] = {
      {"a square", 3 * kMm, {{0, 100 * kMm, 100 * kMm, 20 * kMm, 20 * kMm, 0}}},
      // Pictures that touch or bleed into the same gap are the next test's:
      // there the grown outline is no longer the oracle.
      {"a quarter-turned copy",
       4 * kMm,
       {{0, 100 * kMm, 100 * kMm, 30 * kMm, 15 * kMm, 0},
        {0, 100 * kMm, 140 * kMm, 15 * kMm, 30 * kMm, 1}}},
      {"a ring", 3 * kMm, {{1, 100 * kMm, 100 * kMm, 40 * kMm, 40 * kMm, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on a job of its own.
    while (QorDB::Object* o = laycur(mJob)->getHeader()) QorDB::objrem(o);
    std::vector<Paths> before;
    for (const Shape& s : c.shapes) {
      QorDB::Object* o = s.kind == 0 ? Rect(s.top, s.left, s.height, s.width, s.rotation)
                                     : Ring(s.top, s.left, s.height, 12 * kMm);
      before.push_back(AreaOf(o));
    }
    BleedSelection(*mJob, c.distance);
    const std::vector<QorDB::Object*> after = Pictures();
    ASSERT_EQ(after.size(), c.shapes.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      Paths others;
      for (std::size_t j = 0; j < before.size(); ++j)
        if (j != i) others.insert(others.end(), before[j].begin(), before[j].end());
      const double expected = ExpectedBledArea(before[i], others, c.distance);
      const double got = Area(AreaOf(after[i]));
      EXPECT_NEAR(got, expected, expected * 0.005) << "picture " << i;
      EXPECT_GT(got, Area(before[i]));
    }
  }
}

// Copies side by side bleed on their free sides only: a side that ends
// against a neighbour ends square there instead of reaching round the
// corner into the room in front of the neighbour, and two copies that
// bleed into the same gap share it at its middle. Every result here is a
// rectangle, and no two overlap.
TEST_F(TrimBleedTest, CopiesBleedOnTheirFreeSidesAsRectanglesThatNeverOverlap) {
  struct Box {
    double top, left, bottom, right;  // mm
  };
  const auto units = [](double mm) { return static_cast<int>(std::lround(mm * kMm)); };
  struct Case {
    const char* name;
    int distance;             // mm
    std::vector<Box> shapes;  // placed squares and rectangles
    std::vector<Box> bled;    // what each becomes
  };
  const Case cases[] = {
      {"one square", 3, {{100, 100, 120, 120}}, {{97, 97, 123, 123}}},
      {"a touching row of three",
       3,
       {{100, 100, 120, 120}, {100, 120, 120, 140}, {100, 140, 120, 160}},
       {{97, 97, 123, 120}, {97, 120, 123, 140}, {97, 140, 123, 163}}},
      {"a touching block of two by two",
       2,
       {{100, 100, 120, 120}, {100, 120, 120, 140}, {120, 100, 140, 120}, {120, 120, 140, 140}},
       {{98, 98, 120, 120}, {98, 120, 120, 142}, {120, 98, 142, 120}, {120, 120, 142, 142}}},
      {"a gap of 10 for a distance of 8",
       8,
       {{100, 100, 120, 120}, {100, 130, 120, 150}},
       {{92, 92, 128, 125}, {92, 125, 128, 158}}},
      {"gaps of 3 for a distance of 2",
       2,
       {{100, 100, 120, 120}, {100, 123, 120, 143}, {123, 100, 143, 120}, {123, 123, 143, 143}},
       {{98, 98, 121.5, 121.5},
        {98, 121.5, 121.5, 145},
        {121.5, 98, 145, 121.5},
        {121.5, 121.5, 145, 145}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (QorDB::Object* o = laycur(mJob)->getHeader()) QorDB::objrem(o);
    for (const Box& b : c.shapes)
      Rect(units(b.top), units(b.left), units(b.bottom - b.top), units(b.right - b.left));
    BleedSelection(*mJob, c.distance * kMm);
    const std::vector<QorDB::Object*> after = Pictures();
    ASSERT_EQ(after.size(), c.bled.size());

    std::vector<Paths> areas;
    for (std::size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE(i);
      const Box& want = c.bled[i];
      const auto r = QorDB::objrec(after[i]);
      constexpr int kSlack = 20;  // units
      EXPECT_NEAR(r.top, units(want.top), kSlack);
      EXPECT_NEAR(r.left, units(want.left), kSlack);
      EXPECT_NEAR(r.bottom, units(want.bottom), kSlack);
      EXPECT_NEAR(r.right, units(want.right), kSlack);
      areas.push_back(AreaOf(after[i]));
      const double box = (double(r.bottom) - r.top) * (double(r.right) - r.left);
      EXPECT_NEAR(Area(areas.back()), box, box * 1e-4) << "a rectangle";
      const Paths contours = ContoursOf(after[i]);
      ASSERT_EQ(contours.size(), 1u) << "one outline";
      std::size_t sides = contours.front().size();
      if (contours.front().front() == contours.front().back()) --sides;
      EXPECT_EQ(sides, 4u) << "of four sides";
    }
    for (std::size_t i = 0; i < areas.size(); ++i)
      for (std::size_t j = i + 1; j < areas.size(); ++j)
        EXPECT_LT(Area(Boolean(ClipperLib::ctIntersection, areas[i], areas[j])), 100.0 * kMm)
            << i << " and " << j << " overlap";
  }
}

// Labels of other shapes than rectangles: a notch in the top edge, a
// curved bottom. A label alone bleeds as its outline grown by the distance
// with mitred corners (limit 4), within 2 % of the distance everywhere, the
// corners of a notch included (a bleed that stopped square there would
// leave the label's own corner bare, a white sliver after a die cut a
// little off). Two labels 1 mm apart share their gap at its middle: each
// bleeds as its grown outline on its own side of that line.
TEST_F(TrimBleedTest, ShapedLabelsBleedAsTheirGrownOutlinesAndShareAGapHalfway) {
  // A 30 x 26 mm label with a V notch 6 mm wide and 6 mm deep in the middle
  // of its top edge.
  const auto notched = [&](int top, int left) {
    QorDB::Path* path = QorDB::patbeg(top, left);
    QorDB::patlin(path, top, left + 12 * kMm);
    QorDB::patlin(path, top + 6 * kMm, left + 15 * kMm);
    QorDB::patlin(path, top, left + 18 * kMm);
    QorDB::patlin(path, top, left + 30 * kMm);
    QorDB::patlin(path, top + 26 * kMm, left + 30 * kMm);
    QorDB::patlin(path, top + 26 * kMm, left);
    QorDB::patendclo(path);
    return Place(path, top + 13 * kMm, left + 15 * kMm);
  };
  // A 30 mm wide label, straight for 20 mm down its sides, its bottom a
  // curve 6 mm deeper in the middle.
  const auto curved = [&](int top, int left) {
    QorDB::Path* path = QorDB::patbeg(top, left);
    QorDB::patlin(path, top, left + 30 * kMm);
    QorDB::patlin(path, top + 20 * kMm, left + 30 * kMm);
    QorDB::patbez(path, top + 28 * kMm, left + 22 * kMm, top + 28 * kMm, left + 8 * kMm,
                  top + 20 * kMm, left);
    QorDB::patendclo(path);
    return Place(path, top + 13 * kMm, left + 15 * kMm);
  };
  struct Label {
    int kind;  // 0 notched, 1 curved bottom, 2 square of 20 mm
    int top, left;
  };
  struct Case {
    const char* name;
    int distance;
    std::vector<Label> labels;
  };
  const Case cases[] = {
      {"a notched label, 3 mm", 3 * kMm, {{0, 100 * kMm, 100 * kMm}}},
      {"a notched label, 1 mm", 1 * kMm, {{0, 100 * kMm, 100 * kMm}}},
      {"a label with a curved bottom", 3 * kMm, {{1, 100 * kMm, 100 * kMm}}},
      {"two notched labels 1 mm apart",
       3 * kMm,
       {{0, 100 * kMm, 100 * kMm}, {0, 100 * kMm, 131 * kMm}}},
      {"two squares 1 mm apart", 2 * kMm, {{2, 100 * kMm, 100 * kMm}, {2, 100 * kMm, 121 * kMm}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (QorDB::Object* o = laycur(mJob)->getHeader()) QorDB::objrem(o);
    std::vector<Paths> before;
    for (const Label& l : c.labels) {
      QorDB::Object* o = l.kind == 0   ? notched(l.top, l.left)
                         : l.kind == 1 ? curved(l.top, l.left)
                                       : Rect(l.top, l.left, 20 * kMm, 20 * kMm);
      before.push_back(AreaOf(o));
    }
    BleedSelection(*mJob, c.distance);
    const std::vector<QorDB::Object*> after = Pictures();
    ASSERT_EQ(after.size(), c.labels.size());
    const double slack = c.distance * 0.02;
    for (std::size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE(i);
      // Its own side of the middle of a gap to the next or the previous
      // label, moved by the slack.
      const auto side = [&](double by) {
        ClipperLib::cInt left = -1000 * kMm, right = 1000 * kMm;
        const auto middle = [&](std::size_t a, std::size_t b) {
          return (QorDB::objrec(after[a]).right + QorDB::objrec(after[b]).left) / 2;
        };
        if (i > 0) left = middle(i - 1, i) + static_cast<ClipperLib::cInt>(-by);
        if (i + 1 < after.size()) right = middle(i, i + 1) + static_cast<ClipperLib::cInt>(by);
        return Paths{
            {{left, 1000 * kMm}, {left, -1000 * kMm}, {right, -1000 * kMm}, {right, 1000 * kMm}}};
      };
      const Paths got = AreaOf(after[i]);
      const Paths outer =
          Boolean(ClipperLib::ctIntersection, GrownBy(before[i], c.distance + slack), side(slack));
      const Paths inner =
          Boolean(ClipperLib::ctIntersection, GrownBy(before[i], c.distance - slack), side(-slack));
      EXPECT_LT(Area(Boolean(ClipperLib::ctDifference, got, outer)), 1000.0)
          << "beyond the grown outline";
      EXPECT_LT(Area(Boolean(ClipperLib::ctDifference, inner, got)), 1000.0)
          << "short of the grown outline";
      EXPECT_NEAR(
          Area(got),
          Area(Boolean(ClipperLib::ctIntersection, GrownBy(before[i], c.distance), side(0))),
          Area(got) * 0.002);
    }
    for (std::size_t i = 0; i + 1 < after.size(); ++i)
      EXPECT_LT(Area(Boolean(ClipperLib::ctIntersection, AreaOf(after[i]), AreaOf(after[i + 1]))),
                100.0 * kMm)
          << i << " and " << i + 1 << " overlap";
  }
}

TEST_F(TrimBleedTest, AFlatObjectIsNotBledAndNothingIsBledWithoutADistance) {
  QorDB::Object* picture = Rect(100 * kMm, 100 * kMm, 20 * kMm, 20 * kMm);
  QorDB::Object* flat = patbox(mJob, 100 * kMm, 120 * kMm, 200 * kMm, 220 * kMm);
  flat->setPaint(1, false);  // a fixed flat paint
  ASSERT_EQ(paifla(mJob, flat->getPaint()), kPaintFlat);
  QorDB::addontop(laycur(mJob), flat);
  QorDB::select(flat, true);
  for (int distance : {0, -5}) {
    BleedSelection(*mJob, distance);
    EXPECT_FALSE(Deleted(picture)) << distance;
  }
  BleedSelection(*mJob, 3 * kMm);
  EXPECT_TRUE(Deleted(picture));
  EXPECT_FALSE(Deleted(flat));
  EXPECT_EQ(QorDB::objrec(flat),
            (QorSys::tn_rectangle<int>{100 * kMm, 200 * kMm, 120 * kMm, 220 * kMm}));
  // Without a selected picture nothing changes.
  QorDB::deselectAll(jobGetSpahan(mJob));
  const auto count = Pictures().size();
  BleedSelection(*mJob, 3 * kMm);
  EXPECT_EQ(Pictures().size(), count);
}

// A mixer that keeps the regions handed to it instead of merging them.
class RecordingMixer final : public StepRepeat::BleedPaintMixer {
 public:
  RecordingMixer() : BleedPaintMixer(new QorTrapper::BlendGroup()) {}
  void OutputMixedObject(QorDB::Object* piece, void*) override {
    pieces.push_back(piece->getPaint());
  }
  std::vector<int> pieces;
};

TEST_F(TrimBleedTest, TrapsGoFromPicturesIntoTheBackgroundNeverBetweenPictures) {
  RecordingMixer mixer;
  QorDB::SpatialTree* tree = QorDB::spanew();
  const int background = mixer.AddObject(new StepRepeat::BleedPaintMixObject(mJob, nullptr, 1));
  QorDB::Object* rect = patbox(mJob, 0, 100 * kMm, 0, 100 * kMm);
  rect->setPaint(static_cast<uint16_t>(background));
  QorDB::addontop(tree, rect);
  std::vector<int> ids;
  for (int left : {10 * kMm, 30 * kMm}) {  // touching
    const int id = mixer.AddObject(new StepRepeat::BleedPaintMixObject(mJob, nullptr, 10007));
    QorDB::Object* square = patbox(mJob, 10 * kMm, 30 * kMm, left, left + 20 * kMm);
    square->setPaint(static_cast<uint16_t>(id));
    QorDB::addontop(tree, square);
    ids.push_back(id);
  }
  mixer.AcceptParameters(StepRepeat::BleedParameters(2 * kMm, {0, 0, 100 * kMm, 100 * kMm}));
  ASSERT_TRUE(mixer.ExecuteSee(tree, 0x820000u, 0));
  ASSERT_TRUE(mixer.ExecuteThink());
  int backgroundPairs = 0, picturePairs = 0;
  for (const QorTrapper::ColorPair& pair : mixer.GetColorPairs()) {
    ASSERT_EQ(pair.GetSegmentCount(), 1);
    const QorTrapper::TrapSegment* segment = pair.GetSegment(1);
    if (pair.GetSecondMixID() == background) {
      ++backgroundPairs;
      EXPECT_EQ(segment->GetTrapDirection(), QorTrapper::kTrapFirstIntoSecond);
      EXPECT_EQ(segment->GetTrapDistance(), 2.0 * kMm);
      EXPECT_TRUE(pair.GetSecondSideFlag());
      EXPECT_EQ(pair.GetFirstMixedPaintID(), 1);
      EXPECT_EQ(pair.GetSecondMixedPaintID(), 10007);
    } else {
      ++picturePairs;
      EXPECT_EQ(segment->GetTrapDirection(), QorTrapper::kTrapNone);
      EXPECT_FALSE(pair.GetFirstSideFlag() || pair.GetSecondSideFlag());
    }
  }
  EXPECT_EQ(backgroundPairs, 2);
  EXPECT_EQ(picturePairs, 1);
  ASSERT_TRUE(mixer.ExecuteBuild());
  EXPECT_EQ(mixer.ExecutePaint(), 2);
  EXPECT_EQ(mixer.pieces, ids);
  QorDB::spadel(tree);
}

// ---- Interactive trim and bleed ----

// Records the spread of every piece asked about and answers one action.
class RecordingResolver final : public InteractiveTrimAndBleed::OverlapResolver {
 public:
  RecordingResolver(std::vector<int>* spreads, Action answer, int* deleted = nullptr)
      : mSpreads(spreads), mAnswer(answer), mDeleted(deleted) {}
  ~RecordingResolver() override {
    if (mDeleted) ++*mDeleted;
  }
  Action getAction(QorDB::Object*, const Outline& first, const Outline&) override {
    if (mSpreads && (mSpreads->empty() || mSpreads->back() != first.getSpreadDistance()))
      mSpreads->push_back(first.getSpreadDistance());
    return mAnswer;
  }

 private:
  std::vector<int>* mSpreads;
  Action mAnswer;
  int* mDeleted;
};

TEST_F(TrimBleedTest, PassesAtOneOrTwoSpreadsByDistance) {
  struct Case {
    int distance;
    std::vector<int> spreads;
  };
  const Case cases[] = {{4, {}}, {5, {2}}, {7, {4}}, {8, {2, 5}}, {100, {48, 93}}};
  for (const Case& c : cases) {
    while (QorDB::Object* o = laycur(mJob)->getHeader()) QorDB::objrem(o);
    // One unit apart: every spread of 1 or more overlaps.
    QorDB::Object* a = Rect(0, 0, 10 * kMm, 10 * kMm);
    QorDB::Object* b = Rect(0, 10 * kMm + 1, 10 * kMm, 10 * kMm);
    std::vector<int> spreads;
    InteractiveTrimAndBleed run(*mJob, c.distance);
    run.setOverlapResolver(new RecordingResolver(&spreads, Action::Skip));
    run.execute();
    EXPECT_EQ(spreads, c.spreads) << c.distance;
    if (c.distance == 4) {
      EXPECT_TRUE(run.getOutlines().empty());
      EXPECT_TRUE(a->hasProperties(QorDB::kPropSelected, true) && !Deleted(a) && !Deleted(b));
    } else {
      EXPECT_TRUE(Deleted(a) && Deleted(b)) << "bled: " << c.distance;
    }
    run.setOverlapResolver(nullptr);
  }
}

TEST_F(TrimBleedTest, CopiesOfOneOutlineShareAnIdWithinOneUnit) {
  Rect(0, 0, 30 * kMm, 15 * kMm);
  Rect(0, 100 * kMm, 30 * kMm, 15 * kMm);     // a copy elsewhere
  Rect(100 * kMm, 0, 15 * kMm, 30 * kMm, 1);  // turned by a quarter
  Place(patbox(mJob, 200 * kMm - 1, 230 * kMm, 0, 15 * kMm), 215 * kMm, 7500);  // 1 unit off
  Place(patbox(mJob, 300 * kMm, 330 * kMm + 2, 0, 15 * kMm), 315 * kMm, 7500);  // 2 units off
  InteractiveTrimAndBleed run(*mJob, 3 * kMm);
  run.findOutlines();
  std::vector<int> ids;
  for (const Outline& o : run.getOutlines()) ids.push_back(o.getOutlineID());
  EXPECT_EQ(ids, (std::vector<int>{0, 0, 0, 0, 1}));
}

TEST_F(TrimBleedTest, WithoutAResolverOverlapsAreSkippedAndTheOutlinesBled) {
  QorDB::Object* a = Rect(0, 0, 10 * kMm, 10 * kMm);
  QorDB::Object* b = Rect(0, 12 * kMm, 10 * kMm, 10 * kMm);
  const double areaA = Area(AreaOf(a));
  InteractiveTrimAndBleed run(*mJob, 3 * kMm);
  run.execute();
  const auto after = Pictures();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(Deleted(a) && Deleted(b));
  // Untrimmed: the whole square is still covered, the gap filled by bleed.
  EXPECT_NEAR(Area(Boolean(ClipperLib::ctIntersection, AreaOf(after[0]), AreaOf(a))), areaA, 1.0);
}

TEST_F(TrimBleedTest, AStopAtOnceLeavesTheJobWithoutTrimOrBleed) {
  QorDB::Object* a = Rect(0, 0, 10 * kMm, 10 * kMm);
  QorDB::Object* b = Rect(0, 12 * kMm, 10 * kMm, 10 * kMm);
  InteractiveTrimAndBleed run(*mJob, 3 * kMm);
  run.setOverlapResolver(new RecordingResolver(nullptr, Action::Stop));
  run.execute();
  EXPECT_FALSE(Deleted(a) || Deleted(b));
  EXPECT_EQ(Pictures().size(), 2u);
  run.setOverlapResolver(nullptr);
}

TEST_F(TrimBleedTest, TrimmingFirstCutsItBackFromTheOverlap) {
  QorDB::Object* a = Rect(0, 0, 10 * kMm, 10 * kMm);
  QorDB::Object* b = Rect(0, 12 * kMm, 10 * kMm, 10 * kMm);
  InteractiveTrimAndBleed run(*mJob, 3 * kMm);
  run.setOverlapResolver(new RecordingResolver(nullptr, Action::TrimFirst));
  run.execute();
  EXPECT_TRUE(Deleted(a) && Deleted(b));
  const auto after = Pictures();
  ASSERT_EQ(after.size(), 2u);
  // The first gave way: it lost area next to the second.
  EXPECT_LT(QorDB::objrec(after[0]).right, 10 * kMm);
  run.setOverlapResolver(nullptr);
}

// Asks about every piece and checks that it lies within both outlines as
// they are at that time, grown by the spread in use (Clipper's mitred
// offset as the oracle, a few units of slack).
class CheckingResolver final : public InteractiveTrimAndBleed::OverlapResolver {
 public:
  explicit CheckingResolver(Action answer) : mAnswer(answer) {}
  Action getAction(QorDB::Object* piece, const Outline& first, const Outline& second) override {
    ++asked;
    const Paths area = AreaOf(piece);
    for (const Outline* outline : {&first, &second}) {
      const Paths grown = GrownBy(AreaOf(outline->getOutline()), outline->getSpreadDistance() + 5);
      worstOutside = std::max(worstOutside, Area(Boolean(ClipperLib::ctDifference, area, grown)));
    }
    return mAnswer;
  }
  int asked = 0;
  double worstOutside = 0.0;  // square units

 private:
  Action mAnswer;
};

// A trim changes what the trimmed outline grows to: the overlaps asked
// about afterwards, at either spread and in the rest of the same check,
// are those of the outline as it is now.
TEST_F(TrimBleedTest, AfterATrimOnlyOverlapsOfTheTrimmedOutlineAreAsked) {
  const int gap = 50;  // units, 0.05 mm
  struct Case {
    const char* name;
    bool prongs;
    Action answer;
    int asked;
  };
  const Case cases[] = {
      // 10 x 4 mm at (10, 10) mm, a copy to its right and one below it.
      {"three copies, the first gives way", false, Action::TrimFirst, 3},
      {"three copies, the second gives way", false, Action::TrimSecond, 2},
      // A 10 x 2 mm picture and a neighbour whose two prongs reach to its
      // right side, each prong's overlap a piece of its own: trimming the
      // first for the upper piece takes it back from the lower one too.
      {"a neighbour with two prongs", true, Action::TrimFirst, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (QorDB::Object* o = laycur(mJob)->getHeader()) QorDB::objrem(o);
    if (!c.prongs) {
      Rect(10 * kMm, 10 * kMm, 4 * kMm, 10 * kMm);
      Rect(10 * kMm, 20 * kMm + gap, 4 * kMm, 10 * kMm);
      Rect(14 * kMm + gap, 10 * kMm, 4 * kMm, 10 * kMm);
    } else {
      Rect(10 * kMm, 10 * kMm, 2 * kMm, 10 * kMm);
      // Prongs 1.2 mm high at v 9 and 11.8 mm reaching to the first's
      // right side, joined 2 mm further right.
      const int left = 20 * kMm + gap;
      QorDB::Path* prongs = QorDB::patbeg(9 * kMm, left);
      for (auto [v, h] : {std::pair{9 * kMm, 23 * kMm},
                          {13 * kMm, 23 * kMm},
                          {13 * kMm, left},
                          {11800, left},
                          {11800, 22 * kMm},
                          {10200, 22 * kMm},
                          {10200, left}})
        QorDB::patlin(prongs, v, h);
      QorDB::patendclo(prongs);
      Place(prongs, 11 * kMm, (left + 23 * kMm) / 2);
    }
    InteractiveTrimAndBleed run(*mJob, 1000);
    auto* resolver = new CheckingResolver(c.answer);
    run.setOverlapResolver(resolver);
    run.execute();
    EXPECT_EQ(run.getOutlines().size(), c.prongs ? 2u : 3u);
    EXPECT_EQ(resolver->asked, c.asked);
    EXPECT_LT(resolver->worstOutside, 1.0) << "a piece beyond the outlines as they are";
    run.setOverlapResolver(nullptr);
  }
}

// Sheets of labels with rounded corners (Bezier quarters), 2 mm apart with
// a 3 mm bleed: the spreads of neighbours overlap, so pieces are asked
// about, left (automatic resolver) or trimmed (a resolver that trims the
// first of every pair), and the rest bled. The exact points of every result
// are pinned (a hash over them in tree order, each ring read from its least
// point, since where a ring starts changes nothing), so a faster pass over
// the outlines must give the same job.
TEST_F(TrimBleedTest, SheetsOfRoundedLabelsGiveTheSamePointsEveryTime) {
  constexpr int kHeight = 30 * kMm, kWidth = 20 * kMm, kRadius = 3 * kMm, kGap = 2 * kMm;
  // The control points of a quarter circle lie 0.5523 of the radius out.
  constexpr int kHandle = 1657;
  auto label = [&](int top, int left, int rotation) {
    const int bottom = top + kHeight, right = left + kWidth, r = kRadius, k = kHandle;
    QorDB::Path* path = QorDB::patbeg(top, left + r);
    QorDB::patlin(path, top, right - r);
    QorDB::patbez(path, top, right - r + k, top + r - k, right, top + r, right);
    QorDB::patlin(path, bottom - r, right);
    QorDB::patbez(path, bottom - r + k, right, bottom, right - r + k, bottom, right - r);
    QorDB::patlin(path, bottom, left + r);
    QorDB::patbez(path, bottom, left + r - k, bottom - r + k, left, bottom - r, left);
    QorDB::patlin(path, top + r, left);
    QorDB::patbez(path, top + r - k, left, top, left + r - k, top, left + r);
    QorDB::patendclo(path);
    Place(path, top + kHeight / 2, left + kWidth / 2, rotation);
  };
  struct Case {
    bool automatic;
    std::size_t points;
    uint64_t hash;
  };
  const Case cases[] = {{true, 197, 11783084055482092879ull},
                        {false, 332, 13448079643987233873ull}};
  for (const Case& c : cases) {
    while (QorDB::Object* o = laycur(mJob)->getHeader()) QorDB::objrem(o);
    // The middle row's pictures are turned: a second outline id.
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column)
        label(row * (kHeight + kGap), column * (kWidth + kGap), row == 1 ? 1 : 0);
    InteractiveTrimAndBleed run(*mJob, 3 * kMm);
    auto* automatic = c.automatic ? new AutomaticOverlapResolver(*mJob) : nullptr;
    if (automatic)
      run.setOverlapResolver(automatic);
    else
      run.setOverlapResolver(new RecordingResolver(nullptr, Action::TrimFirst));
    run.execute();
    if (automatic) {
      EXPECT_FALSE(automatic->hasConflict());
    }
    std::vector<int> ids;
    for (const Outline& o : run.getOutlines()) ids.push_back(o.getOutlineID());
    EXPECT_EQ(ids, (std::vector<int>{0, 0, 0, 1, 1, 1, 0, 0, 0}));
    run.setOverlapResolver(nullptr);

    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](int64_t value) {
      for (int byte = 0; byte < 8; ++byte) {
        hash ^= static_cast<uint64_t>(value >> (8 * byte)) & 0xffu;
        hash *= 1099511628211ull;
      }
    };
    std::size_t points = 0;
    const auto after = Pictures();
    for (QorDB::Object* picture : after) {
      for (Path contour : ContoursOf(picture)) {
        mix(static_cast<int64_t>(contour.size()));
        points += contour.size();
        if (contour.size() > 1 && contour.front() == contour.back()) contour.pop_back();
        const auto least = std::min_element(contour.begin(), contour.end(), [](auto a, auto b) {
          return a.X < b.X || (a.X == b.X && a.Y < b.Y);
        });
        std::rotate(contour.begin(), least, contour.end());
        for (const ClipperLib::IntPoint& p : contour) {
          mix(p.X);
          mix(p.Y);
        }
      }
    }
    EXPECT_EQ(after.size(), 9u) << c.automatic;
    // The labels 2 mm apart share the gaps: no two bleeds overlap.
    for (std::size_t i = 0; i < after.size(); ++i)
      for (std::size_t j = i + 1; j < after.size(); ++j)
        EXPECT_LT(Area(Boolean(ClipperLib::ctIntersection, AreaOf(after[i]), AreaOf(after[j]))),
                  100.0 * kMm)
            << c.automatic << ": " << i << " and " << j;
    EXPECT_EQ(points, c.points) << c.automatic;
    EXPECT_EQ(hash, c.hash) << c.automatic;
  }
}

TEST_F(TrimBleedTest, ReplacingAnOverlapSplitsItAboveTheMinimumOnly) {
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Object* piece = patbox(mJob, 0, 1000, 0, 1000);
  QorDB::objins(group, piece);
  InteractiveTrimAndBleed run(*mJob, 100);
  EXPECT_EQ(run.replaceOverlap(piece, 50, 50), 0);
  EXPECT_EQ(group->getCount(), 1);
  EXPECT_EQ(StepRepeat::OverlapDistanceOf(piece), -1);
  EXPECT_EQ(run.replaceOverlap(piece, 51, 50), 1);
  ASSERT_EQ(group->getCount(), 2);
  QorDB::Object* made = piece->getNext();
  EXPECT_EQ(StepRepeat::OverlapDistanceOf(made), 26);
  // The piece's own distance wins over the one passed: 26 is not above 50.
  EXPECT_EQ(run.replaceOverlap(made, 1000, 50), 0);
  QorDB::objrem(group);
}

TEST_F(TrimBleedTest, CopiesShareTheResolverAndCalculateFreesItsOwn) {
  int deleted = 0;
  InteractiveTrimAndBleed one(*mJob, 10);
  one.setOverlapResolver(new RecordingResolver(nullptr, Action::Skip, &deleted));
  {
    InteractiveTrimAndBleed two(one);
    two.setOverlapResolver(new RecordingResolver(nullptr, Action::Skip, &deleted));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(one.getOverlapResolver(), two.getOverlapResolver());
  }
  EXPECT_EQ(deleted, 1) << "the destructor leaves the resolver to its maker";
  one.setOverlapResolver(nullptr);
  EXPECT_EQ(deleted, 2);

  class Counting final : public TrimAndBleed {
   public:
    explicit Counting(int* deleted)
        : TrimAndBleed(1, 0, 0, 0, 0, 3 * kMm, 0, 0), mDeleted(deleted) {}
    InteractiveTrimAndBleed::OverlapResolver* createOverlapResolver(
        jobstr*, const NestedParameters*) override {
      return new RecordingResolver(nullptr, Action::Skip, mDeleted);
    }
    int* mDeleted;
  } counting(&deleted);
  Rect(0, 0, 10 * kMm, 10 * kMm);
  EXPECT_FALSE(counting.calculate(mJob, 1, nullptr));
  EXPECT_EQ(deleted, 3);
}

// ---- Resolvers ----

TEST(OverlapRulesTest, ActionsOfTheDecisionsOfBothOutlines) {
  struct Case {
    int a, b, action;  // -1: teachAction is asked
  };
  const Case cases[] = {{0, 0, -1},
                        {2, 1, Action::TrimFirst},
                        {2, 2, Action::Skip},
                        {3, 1, Action::Replace},
                        {3, 2, Action::TrimSecond},
                        {4, 4, Action::Skip},
                        {1, 0, -1},
                        {1, 2, Action::TrimSecond},
                        {6, 0, Action::TrimFirst},
                        {6, 4, Action::Skip},
                        {0, 6, Action::TrimSecond},
                        {5, 2, Action::Replace},
                        {2, 5, Action::Replace},
                        {1, 3, Action::Replace}};
  for (const Case& c : cases)
    EXPECT_EQ(BasicOverlapResolver::RuleAction(c.a, c.b), c.action) << c.a << ", " << c.b;
}

TEST(OverlapRulesTest, FlapsSeedAtTheWorkspaceCentreClampedAndRectanglesMeetAtEdges) {
  NestedParameters nested;
  nested.addFlap({-10, -20, 10, 20}, NestedParameters::kTrimFlap);
  nested.addFlap({INT32_MAX - 5, INT32_MIN, INT32_MAX, 0}, NestedParameters::kBleedFlap);
  const BasicOverlapResolver::Decisions set = BasicOverlapResolver::SeedFromFlaps(nested);
  ASSERT_EQ(set.entries.size(), 2u);
  EXPECT_EQ(set.entries[0].decision, BasicOverlapResolver::DecisionTrim);
  EXPECT_EQ(set.entries[0].rect, (QorSys::tn_rectangle<int>{4999990, 4999980, 5000010, 5000020}));
  EXPECT_EQ(set.entries[1].decision, BasicOverlapResolver::DecisionBleed);
  EXPECT_EQ(set.entries[1].rect,
            (QorSys::tn_rectangle<int>{INT32_MAX, INT32_MIN + 5000000, INT32_MAX, 5000000}));
  // Touching edges meet; apart by one they do not.
  EXPECT_EQ(set.lookup({5000010, 5000020, 5000100, 5000100}), 2);
  EXPECT_EQ(set.lookup({5000011, 5000000, 5000100, 5000100}), 0);
  // An inverted rectangle meets nothing.
  BasicOverlapResolver::Decisions inverted;
  inverted.entries.push_back({1, {10, 10, 0, 0}});
  EXPECT_EQ(inverted.lookup({0, 0, 10, 10}), 0);
}

// Answers one action, remembered.
class TeachingResolver final : public BasicOverlapResolver {
 public:
  explicit TeachingResolver(jobstr& job, Action answer = TrimSecond)
      : BasicOverlapResolver(job, false), mAnswer(answer) {}
  int asked = 0;

 protected:
  std::pair<Action, bool> teachAction(QorDB::Object*, const Outline&, const Outline&) override {
    ++asked;
    return {mAnswer, true};
  }

 private:
  Action mAnswer;
};

TEST_F(TrimBleedTest, TaughtAnswersAreRememberedForEveryRepeatOfTheOutlines) {
  QorDB::Object* a = Rect(0, 0, 10 * kMm, 10 * kMm);
  QorDB::Object* b = Rect(0, 12 * kMm, 10 * kMm, 10 * kMm);
  const Outline first(*mJob, a, 0), second(*mJob, b, 1);
  QorDB::Object* piece = patbox(mJob, 2 * kMm, 8 * kMm, 10 * kMm, 12 * kMm);
  TeachingResolver resolver(*mJob);
  EXPECT_EQ(resolver.getAction(piece, first, second), Action::TrimSecond);
  EXPECT_EQ(resolver.getAction(piece, first, second), Action::TrimSecond);
  EXPECT_EQ(resolver.asked, 1);
  EXPECT_EQ(resolver.getDecision(piece, first), BasicOverlapResolver::DecisionBleed);
  EXPECT_EQ(resolver.getDecision(piece, second), BasicOverlapResolver::DecisionTrim);
  // A copy keeps its own sets.
  TeachingResolver copy(resolver);
  copy.setDecision(piece, first, BasicOverlapResolver::DecisionTrim);
  EXPECT_EQ(resolver.getDecision(piece, first), BasicOverlapResolver::DecisionBleed);

  // The automatic resolver: a bleed decision of one side alone is a conflict
  // and is skipped; bleed against trim is decided without one.
  AutomaticOverlapResolver automatic(*mJob);
  EXPECT_EQ(automatic.getAction(piece, first, second), Action::Skip);
  EXPECT_FALSE(automatic.hasConflict());
  automatic.setDecision(piece, first, BasicOverlapResolver::DecisionBleed);
  EXPECT_EQ(automatic.getAction(piece, first, second), Action::Skip);
  EXPECT_TRUE(automatic.hasConflict());
  AutomaticOverlapResolver clean(*mJob);
  clean.setDecision(piece, first, BasicOverlapResolver::DecisionBleed);
  clean.setDecision(piece, second, BasicOverlapResolver::DecisionTrim);
  EXPECT_EQ(clean.getAction(piece, first, second), Action::TrimSecond);
  EXPECT_FALSE(clean.hasConflict());

  // A remembered skip (both left alone) skips later pieces there by the
  // rules, also for another repeat of the same outlines.
  TeachingResolver skipping(*mJob, Action::Skip);
  EXPECT_EQ(skipping.getAction(piece, first, second), Action::Skip);
  QorDB::Object* c = Rect(100 * kMm, 0, 10 * kMm, 10 * kMm);
  QorDB::Object* d = Rect(100 * kMm, 12 * kMm, 10 * kMm, 10 * kMm);
  const Outline third(*mJob, c, 0), fourth(*mJob, d, 1);
  QorDB::Object* repeated = patbox(mJob, 102 * kMm, 108 * kMm, 10 * kMm, 12 * kMm);
  EXPECT_EQ(skipping.getAction(repeated, third, fourth), Action::Skip);
  EXPECT_EQ(skipping.asked, 1);
  QorDB::objrem(repeated);
  QorDB::objrem(piece);
}

TEST_F(TrimBleedTest, WithoutSelectedPicturesNothingIsBledAndTheSelectionStays) {
  QorDB::Object* a = Rect(0, 0, 10 * kMm, 10 * kMm);
  QorDB::Object* flat = patbox(mJob, 0, 10 * kMm, 20 * kMm, 30 * kMm);
  flat->setPaint(1, false);
  QorDB::addontop(laycur(mJob), flat);
  QorDB::select(flat, true);
  QorDB::select(a, false);
  InteractiveTrimAndBleed run(*mJob, 3 * kMm);
  run.execute();
  EXPECT_TRUE(run.getOutlines().empty());
  EXPECT_FALSE(Deleted(a));
  EXPECT_TRUE(flat->hasProperties(QorDB::kPropSelected, true));
  EXPECT_FALSE(a->hasProperties(QorDB::kPropSelected, true));
}

// ---- Rectangular trim and holes ----

class NoResolver final : public TrimAndBleed {
 public:
  NoResolver(int interactive, int top, int bottom, int left, int right, int bleed)
      : TrimAndBleed(interactive, top, bottom, left, right, bleed, 0, 0) {}
  InteractiveTrimAndBleed::OverlapResolver* createOverlapResolver(
      jobstr*, const NestedParameters*) override {
    return nullptr;
  }
};

TEST_F(TrimBleedTest, RectangularTrimCutsInThePicturesOwnFrameThenBleeds) {
  QorDB::Object* upright = Rect(0, 0, 30 * kMm, 20 * kMm);
  QorDB::Object* turned = Rect(100 * kMm, 0, 20 * kMm, 30 * kMm, 1);
  NoResolver(0, 5 * kMm, 0, 0, 0, 0).calculate(mJob, 1, nullptr);
  const auto after = Pictures();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(Deleted(upright) && Deleted(turned));
  EXPECT_EQ(QorDB::objrec(after[0]), (QorSys::tn_rectangle<int>{5 * kMm, 0, 30 * kMm, 20 * kMm}));
  // The turned picture's own top is one of its vertical sides on the sheet:
  // the cut leaves its height and takes 5 mm off its width.
  const auto cut = QorDB::objrec(after[1]);
  EXPECT_EQ(cut.bottom - cut.top, 20 * kMm);
  EXPECT_EQ(cut.right - cut.left, 25 * kMm);
}

TEST_F(TrimBleedTest, WithoutTrimOnlyTheBleedIsMade) {
  QorDB::Object* square = Rect(0, 0, 20 * kMm, 20 * kMm);
  NoResolver(0, 5 * kMm, 5 * kMm, 5 * kMm, 5 * kMm, 10).calculate(mJob, 0, nullptr);
  const auto after = Pictures();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(Deleted(square));
  EXPECT_EQ(QorDB::objrec(after[0]),
            (QorSys::tn_rectangle<int>{-10, -10, 20 * kMm + 10, 20 * kMm + 10}));
}

TEST_F(TrimBleedTest, RemoveHolesFillsARingAndNeedsAPicture) {
  NoResolver none(0, 0, 0, 0, 0, 0);
  EXPECT_FALSE(none.removeHoles(mJob));
  // One path round the square twice, the second time inset: filled
  // even-odd the inner square is a hole.
  QorDB::Path* ring = QorDB::patbeg(0, 0);
  for (auto [v, h] : {std::pair{0, 40 * kMm},
                      {40 * kMm, 40 * kMm},
                      {40 * kMm, 0},
                      {0, 0},
                      {10 * kMm, 10 * kMm},
                      {10 * kMm, 30 * kMm},
                      {30 * kMm, 30 * kMm},
                      {30 * kMm, 10 * kMm},
                      {10 * kMm, 10 * kMm}})
    QorDB::patlin(ring, v, h);
  QorDB::patendclo(ring);
  Place(ring, 20 * kMm, 20 * kMm);
  ASSERT_NEAR(Area(AreaOf(ring)), 1200.0 * kMm * kMm, 1.0);
  EXPECT_TRUE(none.removeHoles(mJob));
  const auto after = Pictures();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NEAR(Area(AreaOf(after[0])), 40.0 * kMm * 40 * kMm, 1.0);
}

// A label made of an outer contour and hole contours in one compound (or
// a compound of two labels apart): removeHoles puts one object with the
// picture's paint in the compound's place that fills, even-odd, what the
// outer contours enclose (Clipper: each contour filled by itself, united);
// holes of either turn go, labels apart stay apart.
TEST_F(TrimBleedTest, RemoveHolesFillsTheHolesOfACompoundLabel) {
  // A 32-gon about (cv, ch), turning one way or the other.
  const auto polygon = [](int cv, int ch, int radius, bool reversed) {
    QorDB::Path* path = nullptr;
    for (int i = 0; i < 32; ++i) {
      const double angle = (reversed ? -1 : 1) * 2 * M_PI * i / 32;
      const int v = cv + static_cast<int>(std::lround(radius * std::sin(angle)));
      const int h = ch + static_cast<int>(std::lround(radius * std::cos(angle)));
      if (!path) {
        path = QorDB::patbeg(v, h);
      } else {
        QorDB::patlin(path, v, h);
      }
    }
    QorDB::patendclo(path);
    return path;
  };
  struct Case {
    const char* name;
    std::vector<QorSys::tn_rectangle<int>> labels;  // outer contours
    std::vector<std::pair<int, int>> holes;        // centres (v, h), 4 mm radius
    bool reversed;                                 // holes turning the other way
    size_t islands;                                // contours after
    bool round = false;                            // holes of curves (an ellipse path)
  };
  const Case cases[] = {
      {"one hole", {{0, 0, 20 * kMm, 30 * kMm}}, {{10 * kMm, 15 * kMm}}, false, 1},
      {"one hole turning the other way", {{0, 0, 20 * kMm, 30 * kMm}}, {{10 * kMm, 15 * kMm}},
       true, 1},
      {"two holes", {{0, 0, 20 * kMm, 30 * kMm}}, {{10 * kMm, 7 * kMm}, {10 * kMm, 22 * kMm}},
       false, 1},
      {"two labels apart", {{0, 0, 20 * kMm, 30 * kMm}, {0, 40 * kMm, 20 * kMm, 70 * kMm}}, {},
       false, 2},
      {"a hole of curves", {{0, 0, 20 * kMm, 30 * kMm}}, {{10 * kMm, 15 * kMm}}, false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    QorDB::Sequence* compound = QorDB::comnew();
    for (const auto& label : c.labels) {
      QorDB::objins(compound, patbox(mJob, label.top, label.bottom, label.left, label.right));
    }
    for (const auto& [v, h] : c.holes) {
      QorDB::objins(compound, c.round ? patell(mJob, v, h, 4 * kMm, 4 * kMm)
                                      : polygon(v, h, 4 * kMm, c.reversed));
    }
    Place(compound, 10 * kMm, 15 * kMm);
    // Selected with its members, as the editor selects a compound.
    QorDB::SetFlag(compound, QorDB::kPropSelected, 0, true);
    const uint16_t paint = compound->getPaint();
    // The oracle: every contour filled by itself, all united.
    Paths filled;
    for (const Path& contour : ContoursOf(compound)) {
      Paths own;
      ClipperLib::SimplifyPolygon(contour, own, ClipperLib::pftNonZero);
      filled = Boolean(ClipperLib::ctUnion, filled, own);
    }
    const double before = Area(AreaOf(compound));
    EXPECT_EQ(ContoursOf(compound).size(), c.labels.size() + c.holes.size());

    NoResolver none(0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(none.removeHoles(mJob));
    const auto after = Pictures();
    ASSERT_EQ(after.size(), 1u) << "one object in the compound's place";
    EXPECT_TRUE(Deleted(compound));
    EXPECT_EQ(after[0]->getPaint(), paint);
    EXPECT_EQ(ContoursOf(after[0]).size(), c.islands);
    // Curves are flattened within a few units: a relative tolerance.
    EXPECT_NEAR(Area(AreaOf(after[0])), Area(filled), Area(filled) * 1e-4);
    // Each hole of 4 mm radius takes some 50 mm2 off the label.
    EXPECT_NEAR(Area(filled) - before, c.holes.size() * 50.0 * kMm * kMm, 1.0 * kMm * kMm);
  }
}

}  // namespace
