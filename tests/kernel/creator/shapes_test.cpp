// Shape geometry (boxes, polygons and stars, spirals, ellipses, arcs), the
// shapes' regeneration from job parameters and the placement read from and
// written into the creator transformation.

#include <kernel/creator/shapes.h>

#include <kernel/creator/position.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/transform.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/parameters/parameters.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/numbers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Point = QorDB::PathPoint;
using PathPtr = std::unique_ptr<QorDB::Path>;

// The end points of the segments.
std::vector<Point> Ends(const QorDB::Path* path) {
  // A path opens with a segment that holds just its start point, so the list begins with the start
  // and a closed ellipse of four curves gives five points.
  std::vector<Point> points;
  for (const QorDB::PathSegment& s : path->getSegments()) points.push_back(s.end());
  return points;
}

int Curves(const QorDB::Path* path) {
  int n = 0;
  for (const QorDB::PathSegment& s : path->getSegments()) n += s.kind == QorDB::SegmentKind::kCurve;
  return n;
}

// ---- Geometry -------------------------------------------------------------------

TEST(ShapePaths, BoxRadiiAreFittedAndSquareCornersDropThem) {
  // makeBox writes the fitted radii back into the box it is given, so the checks read them from
  // there. Corners 0 and 3 share the left side: 80 + 40 = 120 is more than the height of 100, so
  // they become 66 and the remaining 34. The 10 + 10 on the right fits and stays.
  boxtyp box;
  box.top = 0;
  box.bottom = 100;
  box.left = 0;
  box.right = 1000;
  for (int i = 0; i < 4; ++i) box.kind[i] = 1;
  box.radiusV[0] = 80;
  box.radiusV[3] = 40;
  box.radiusV[1] = box.radiusV[2] = 10;
  box.radiusH[0] = box.radiusH[1] = box.radiusH[2] = box.radiusH[3] = 20;
  PathPtr path(makeBox(box));
  EXPECT_EQ(box.radiusV[0], 66);  // muldiv (100, 80, 120)
  EXPECT_EQ(box.radiusV[3], 34);
  EXPECT_EQ(box.radiusV[1], 10);
  EXPECT_EQ(box.radiusH[0], 20);
  EXPECT_TRUE(path->isClosed());
  EXPECT_EQ(Curves(path.get()), 4);
  // The outline starts on the left side just below the top left corner, at top + 66.
  EXPECT_EQ(path->getSegments()[0].points[0], (Point{66, 0}));
  EXPECT_EQ(QorDB::objrec(path.get()), (QorSys::tn_rectangle<int>{0, 0, 100, 1000}));

  // Radii whose sum passes the int range are still shared out.
  boxtyp huge;
  // The radii add up to 4000000000, past the largest int, so the sum needs a wider type; shared
  // out over 100 they give 50 each.
  huge.bottom = 100;
  huge.right = 100;
  huge.kind[0] = huge.kind[3] = 1;
  huge.radiusV[0] = huge.radiusV[3] = 2000000000;
  PathPtr hugePath(makeBox(huge));
  EXPECT_EQ(huge.radiusV[0], 50);
  EXPECT_EQ(huge.radiusV[3], 50);
  // A box taller than the int range holds radii that fit it.
  boxtyp tall;
  // Here the height itself, 4000000000, is past the int range. The two radii fill it exactly and
  // so stay as given, and the outline starts at -2000000000 + 2000000000 = 0.
  tall.top = -2000000000;
  tall.bottom = 2000000000;
  tall.right = 1000;
  tall.kind[0] = tall.kind[3] = 1;
  tall.radiusV[0] = tall.radiusV[3] = 2000000000;
  tall.radiusH[0] = tall.radiusH[3] = 10;
  PathPtr tallPath(makeBox(tall));
  EXPECT_EQ(tall.radiusV[0], 2000000000);
  EXPECT_EQ(tall.radiusV[3], 2000000000);
  EXPECT_EQ(tallPath->getSegments()[0].points[0], (Point{0, 0}));
  EXPECT_EQ(QorDB::objrec(tallPath.get()),
            (QorSys::tn_rectangle<int>{-2000000000, 0, 2000000000, 1000}));

  // The corner kinds are left at their default, which is square, so the two radii set here are put
  // to zero and no curve is made.
  boxtyp square;
  square.bottom = 10;
  square.right = 20;
  square.radiusV[0] = square.radiusH[2] = 5;
  PathPtr plain(makeBox(square));
  EXPECT_EQ(square.radiusV[0], 0);
  EXPECT_EQ(square.radiusH[2], 0);
  EXPECT_EQ(Curves(plain.get()), 0);
  EXPECT_EQ(Ends(plain.get()), (std::vector<Point>{{0, 0}, {0, 20}, {10, 20}, {10, 0}}));

  // A box given upside down (a negative height) has room for no radius:
  // square corners or round, it stays a rectangle on its four corners.
  for (const int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    boxtyp upsideDown;
    // Bottom minus top is -5000. Scaling radii to that room would make them negative, so they have
    // to end at zero.
    upsideDown.top = 4955500;
    upsideDown.bottom = 4950500;
    upsideDown.left = 4918000;
    upsideDown.right = 4948000;
    for (int i = 0; i < 4; ++i) {
      upsideDown.kind[i] = kind;
      upsideDown.radiusV[i] = 1000;
    }
    PathPtr flipped(makeBox(upsideDown));
    for (int i = 0; i < 4; ++i) {
      EXPECT_GE(upsideDown.radiusV[i], 0);
      EXPECT_GE(upsideDown.radiusH[i], 0);
    }
    EXPECT_EQ(upsideDown.radiusV[0] + upsideDown.radiusV[3], 0);
    // A set counts repeated points once, so a size of 4 means that each corner is reached even if
    // the outline visits one twice.
    std::set<std::pair<int, int>> corners;
    for (const Point& p : Ends(flipped.get())) {
      EXPECT_TRUE(p.v == 4955500 || p.v == 4950500) << p.v;
      EXPECT_TRUE(p.h == 4918000 || p.h == 4948000) << p.h;
      corners.insert({p.v, p.h});
    }
    EXPECT_EQ(corners.size(), 4u);
  }
}

TEST(ShapePaths, PolygonsAndStars) {
  // Height and width are full sizes around the centre: the hexagon starts at the top, at 1000 -
  // 200 / 2 = 900.
  PathPtr hexagon(makeStar(0, 1000, 2000, 200, 300, 6, 0, 0));
  ASSERT_NE(hexagon, nullptr);
  EXPECT_EQ(hexagon->getSegmentCount(), 6);
  EXPECT_EQ(hexagon->getSegments()[0].points[0], (Point{900, 2000}));
  EXPECT_TRUE(hexagon->isClosed());
  PathPtr star(makeStar(1, 0, 0, 200, 200, 5, 0, 50));
  ASSERT_NE(star, nullptr);
  // A star alternates between outer and inner points, so five points make ten segments. The last
  // argument is the inner radius in percent of the outer one: 50 percent of 100 is 50.
  EXPECT_EQ(star->getSegmentCount(), 10);
  const Point inner = star->getSegments()[1].end();
  EXPECT_NEAR(std::hypot(inner.v, inner.h), 50, 1);
  // A missing height or width gives no path at all, while a count of zero further down gives a
  // path without segments.
  EXPECT_EQ(makeStar(0, 0, 0, 0, 100, 6, 0, 0), nullptr);
  EXPECT_EQ(makeStar(1, 0, 0, 100, 0, 6, 0, 0), nullptr);
  PathPtr empty(makeStar(0, 0, 0, 100, 100, 0, 0, 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->getSegmentCount(), 0);
  // A star of 500001 points would need 1000002 segments, and that is refused.
  EXPECT_EQ(makeStar(1, 0, 0, 100, 100, 500001, 0, 50), nullptr);
  // Doubled in 32 bits this count would come out as the positive 1174795440, so its sign has to be
  // judged before the segments are counted. It acts like zero.
  PathPtr negative(makeStar(1, 0, 0, 100, 100, -1560085928, 0, 50));
  ASSERT_NE(negative, nullptr);
  EXPECT_EQ(negative->getSegmentCount(), 0);
  // Far points stay inside the int range.
  PathPtr far(makeStar(0, 2147483000, 0, 2000000000, 2000, 4, 0, 0));
  ASSERT_NE(far, nullptr);
  // The lowest point would lie at 2147483000 + 1000000000, so it is held at the largest int.
  EXPECT_EQ(far->getSegments()[2].end().v, 2147483647);
}

TEST(ShapePaths, Spirals) {
  // Equal start and end angles without a full turn leave nothing to draw.
  EXPECT_EQ(makeSpiral(0, 0, 1000, 1000, 0, 10, 30, 30, 0, 0), nullptr);
  EXPECT_EQ(makeSpiral(0, 0, 0, 1000, 0, 10, 0, 90, 1, 0), nullptr);
  // The start radius is 10 percent of 500, so the spiral leaves at 50 above the centre and after
  // two full turns ends at 500 in the same direction.
  PathPtr linear(makeSpiral(0, 0, 1000, 1000, 0, 10, 0, 0, 2, 0));
  ASSERT_NE(linear, nullptr);
  // 720 degrees, a point every 4 degrees, start and end.
  EXPECT_NEAR(linear->getSegmentCount(), 181, 1);
  EXPECT_FALSE(linear->isClosed());
  EXPECT_TRUE(linear->hasProperties(QorDB::kPropOpenPath, true));
  EXPECT_EQ(linear->getSegments()[0].points[0], (Point{-50, 0}));
  EXPECT_EQ(Ends(linear.get()).back(), (Point{-500, 0}));

  // The factor is the growth per turn. From 50 to 500 is tenfold, which at a factor of 2 takes
  // about 3.32 turns, or some 299 steps.
  PathPtr logarithmic(makeSpiral(0, 0, 1000, 1000, 1, 10, 0, 0, 0, 2.0F));
  ASSERT_NE(logarithmic, nullptr);
  const Point end = Ends(logarithmic.get()).back();
  EXPECT_NEAR(std::hypot(end.v, end.h), 500, 1);
  // ln (10) / ln (2) turns of 90 points each.
  EXPECT_NEAR(logarithmic->getSegmentCount(), std::log(10.0) / std::log(2.0) * 90 + 2, 2);
  // Without growth a logarithmic spiral never ends.
  for (float factor : {1.0F, 0.0F, -2.0F}) {
    EXPECT_EQ(makeSpiral(0, 0, 1000, 1000, 1, 10, 0, 0, 0, factor), nullptr) << factor;
  }
  // A start radius of zero stays zero however often it is multiplied, so it is refused like a
  // factor without growth.
  EXPECT_EQ(makeSpiral(0, 0, 1000, 1000, 1, 0, 0, 0, 0, 2.0F), nullptr);
  EXPECT_EQ(makeSpiral(0, 0, 1000, 1000, 0, 10, 0, 0, 20000, 0), nullptr);  // over a million
}

TEST(ShapePaths, EllipsesAndArcs) {
  // The arguments are the centre and the two radii, and the outline starts at the left, 1000 - 200
  // = 800. Its first control point lies 55 up, about 0.55 of the radius 100.
  PathPtr ellipse(createEllipsPath(500, 1000, 100, 200));
  EXPECT_TRUE(ellipse->isClosed());
  EXPECT_EQ(Curves(ellipse.get()), 4);
  EXPECT_EQ(Ends(ellipse.get()),
            (std::vector<Point>{{500, 800}, {400, 1000}, {500, 1200}, {600, 1000}, {500, 800}}));
  EXPECT_EQ(ellipse->getSegments()[1].points[0], (Point{500 - 55, 800}));

  // The arguments give the centre, the start, the end and the direction. The radius squared is
  // 400000000000000, too large for an int. A quarter arc takes one curve after the start segment.
  PathPtr far(patarc(0, 0, 0, 20000000, 20000000, 0, 1));
  EXPECT_EQ(far->getSegmentCount(), 2);
  EXPECT_FALSE(far->isClosed());
  EXPECT_TRUE(far->hasProperties(QorDB::kPropOpenPath, true));

  // Start and end are the same point, which means a full circle and not an empty arc. Direction 1
  // goes from (0, 1000) to (1000, 0) first.
  PathPtr circle(patarc(0, 0, 0, 1000, 0, 1000, 1));
  EXPECT_EQ(Curves(circle.get()), 4);
  // A full circle gets neither mark: it is not closed as a path, yet it lacks the open-path
  // property that partial arcs have.
  EXPECT_FALSE(circle->isClosed());
  EXPECT_FALSE(circle->hasProperties(QorDB::kPropOpenPath, true));
  EXPECT_EQ(Ends(circle.get()).back(), (Point{0, 1000}));
  EXPECT_EQ(Ends(circle.get())[1], (Point{1000, 0}));

  // A half circle the other way round: two quarter arcs through (-1000, 0).
  PathPtr half(patarc(0, 0, 0, 1000, 0, -1000, 0));
  EXPECT_EQ(Ends(half.get()), (std::vector<Point>{{0, 1000}, {-1000, 0}, {0, -1000}}));
  EXPECT_TRUE(half->hasProperties(QorDB::kPropOpenPath, true));
}

// ---- Creators -------------------------------------------------------------------

class ShapeCreatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
  }
  // The objects go before the jobs, because their creators were made for a job that must still
  // exist.
  void TearDown() override {
    for (QorDB::Object* object : mObjects) QorDB::objrem(object);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
  }
  // Notes the path for removal in TearDown and returns it, so that it can wrap the call that makes
  // it. A path kept here must not be removed elsewhere or put into a layer.
  QorDB::Path* Keep(QorDB::Path* path) {
    mObjects.push_back(path);
    return path;
  }
  // Sets the parameter as text. The tests take the matching size from parvaldis and do not assume
  // that the number is used as it stands.
  int Parameter(const char* name, const char* value) {
    const int id = parkey(mJob, 0, name, "", 0);
    parpoi(mJob, id)->SetStringValue(value);
    return id;
  }
  jobstr* mJob = nullptr;
  std::vector<QorDB::Object*> mObjects;
};

TEST_F(ShapeCreatorTest, EllipsesAndBoxesCarryTheirCreators) {
  QorDB::Path* ellipse = Keep(patell(mJob, 500, 1000, 100, 200));
  int v = 0, h = 0, rv = 0, rh = 0;
  double m[4] = {};
  ASSERT_TRUE(pathIsEllips(ellipse, &v, &h, &rv, &rh, &m[0], &m[1], &m[2], &m[3]));
  EXPECT_EQ(std::vector<int>({v, h, rv, rh}), std::vector<int>({500, 1000, 100, 200}));
  EXPECT_EQ(std::vector<double>(m, m + 4), (std::vector<double>{1, 0, 0, 1}));
  // Cleared so that the next check proves a new write. Each output may be null when the caller
  // does not need it.
  rv = 0;
  EXPECT_TRUE(
      pathIsEllips(ellipse, nullptr, nullptr, &rv, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(rv, 100);

  QorDB::Path* box = Keep(patbox(mJob, QorSys::tn_rectangle<int>{10, 20, 110, 220}));
  EXPECT_FALSE(pathIsEllips(box, &v, &h, &rv, &rh, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(Ends(box), (std::vector<Point>{{10, 20}, {10, 220}, {110, 220}, {110, 20}}));
  auto* creator = dynamic_cast<crebox*>(box->getObjectCreator());
  ASSERT_NE(creator, nullptr);
  // A plain box reports type -1.
  EXPECT_EQ(creator->GetType(), -1);
  creator->GetSize(rv, rh);
  EXPECT_EQ(rv, 100);
  EXPECT_EQ(rh, 200);
  // The creator transformation sits at the centre of the box: (10 + 110) / 2 = 60 and (20 + 220) /
  // 2 = 120.
  QorDB::CreatorMatrix t = QorDB::getCreatorMatrix(box);
  EXPECT_EQ(t.v, 60);
  EXPECT_EQ(t.h, 120);
}

TEST_F(ShapeCreatorTest, ParameterUpdatesRegenerateTheShape) {
  const int width = Parameter("Width", "300");
  const int other = Parameter("Other", "5");
  // The four numbers are top, bottom, left and right, so this box is 100 high and 200 wide.
  QorDB::Path* box = Keep(patbox(mJob, 0, 100, 0, 200));
  box->setPaint(7);
  auto* creator = static_cast<crebox*>(box->getObjectCreator());
  // The vertical link comes first, the horizontal one second; 0 means that no parameter drives
  // that side.
  creator->SetSizeLinks(0, static_cast<uint32_t>(width));
  const double dis = parvaldis(mJob, width);
  ASSERT_GT(dis, 0);

  // A parameter the shape does not use returns the very same object, which is how a caller can
  // tell that nothing was regenerated.
  EXPECT_EQ(crepar(box, other, true), box);
  EXPECT_TRUE(creparfin(box, width));
  EXPECT_FALSE(creparfin(box, other));
  for (bool keepLinks : {true, false}) {
    // Regenerating makes a new object and leaves box and its links alone, so the second pass can
    // start from the same box.
    QorDB::Object* made = crepar(box, width, keepLinks);
    ASSERT_NE(made, box);
    mObjects.push_back(made);
    EXPECT_EQ(made->getPaint(), 7);
    auto* clone = static_cast<crebox*>(made->getObjectCreator());
    ASSERT_NE(clone, creator);
    int v = 0, h = 0;
    clone->GetSize(v, h);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(h, QorSys::iround(dis));
    // Without keepLinks the new shape has the new size but no longer follows the parameter.
    EXPECT_EQ(clone->GetHorizontalSizeLink(), keepLinks ? static_cast<uint32_t>(width) : 0u);
    const auto r = QorDB::objrec(made);
    EXPECT_EQ(r.bottom - r.top, 100);
    EXPECT_EQ(r.right - r.left, h);
    // The centre stays at (0 + 200) / 2 = 100; a new width is spread evenly to both sides.
    EXPECT_EQ((r.left + r.right) / 2, 100);
  }
  std::set<int> links;
  creator->GetParameters(box, links);
  EXPECT_EQ(links, std::set<int>{width});
  // The return value tells whether a link was removed, so a second call with none left gives
  // false.
  EXPECT_TRUE(creator->UnlinkAllParameters(box));
  EXPECT_FALSE(creator->UnlinkAllParameters(box));
}

TEST_F(ShapeCreatorTest, ASizeWithoutDistanceKeepsTheOldSize) {
  // This parameter has no text and so no distance, which parvaldis reports as infinity. Such a
  // value must not reach the size.
  const int text = parkey(mJob, 0, "Name", "", 0);
  QorDB::Path* ellipse = Keep(patell(mJob, 0, 0, 50, 80));
  auto* creator = static_cast<creell*>(ellipse->getObjectCreator());
  creator->SetSizeLinks(static_cast<uint32_t>(text), 0);
  ASSERT_TRUE(std::isinf(parvaldis(mJob, text)));
  // A new ellipse is still made, but with the old size: twice the radii 50 and 80, that is 100 by
  // 160.
  QorDB::Object* made = crepar(ellipse, text, true);
  ASSERT_NE(made, ellipse);
  mObjects.push_back(made);
  int v = 0, h = 0;
  static_cast<creell*>(made->getObjectCreator())->GetSize(v, h);
  EXPECT_EQ(v, 100);
  EXPECT_EQ(h, 160);
  EXPECT_TRUE(
      pathIsEllips(made, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// A size no box can have keeps the box as it was: a negative one keeps that
// side (the other still follows its parameter), one that would reach beyond
// the artwork keeps the whole shape; the user is told either way.
TEST_F(ShapeCreatorTest, NegativeAndHugeSizesKeepTheBox) {
  QorGen::RecordingMessageSink messages;
  // The sink is a local object, so the previous one has to be put back before this test returns.
  // That is why the loop uses EXPECT only: an ASSERT would leave early and skip it.
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&messages);
  struct Case {
    const char* height;
    const char* width;
    bool regenerated;  // false: the very object stays
    int v, h;          // the size after the update (h -1: the width parameter's)
    const char* said;
  } cases[] = {
      {"-5", "30", true, 100, -1, "is negative"},
      {"-5", "-3", true, 100, 200, "is negative"},
      {"100000", "30", false, 100, 200, "beyond the artwork"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.height) + " x " + c.width);
    // Drops the messages of the case before, which could otherwise satisfy the search below.
    messages.Clear();
    const int height = Parameter("Height", c.height);
    const int width = Parameter("Width", c.width);
    QorDB::Path* box = Keep(patbox(mJob, 0, 100, 0, 200));
    auto* creator = static_cast<crebox*>(box->getObjectCreator());
    creator->SetSizeLinks(static_cast<uint32_t>(height), static_cast<uint32_t>(width));
    // With 0 in place of a parameter both linked sizes are brought up to date in one call.
    QorDB::Object* made = crepar(box, 0, true);
    // A refused update returns box itself, which Keep has already noted; adding it again would
    // remove it twice.
    if (made != box) mObjects.push_back(made);
    EXPECT_EQ(made != box, c.regenerated);
    int v = 0, h = 0;
    static_cast<crebox*>(made->getObjectCreator())->GetSize(v, h);
    EXPECT_EQ(v, c.v);
    // In the first case the width still follows its parameter while the negative height stays at
    // 100.
    EXPECT_EQ(h, c.h < 0 ? QorSys::iround(parvaldis(mJob, width)) : c.h);
    const auto r = QorDB::objrec(made);
    EXPECT_EQ(r.bottom - r.top, v) << "a rectangle of the size";
    EXPECT_EQ(r.right - r.left, h);
    bool told = false;
    for (const std::string& text : messages.Texts())
      told = told || text.find(c.said) != std::string::npos;
    EXPECT_TRUE(told);
  }
  QorGen::SetMessageSink(previous);
}

TEST_F(ShapeCreatorTest, CopiesCarryEveryValueIntoTheDestination) {
  jobstr* other = jobnew(false);
  cliboatyp context(other, mJob);
  crearrow arrow(mJob);
  // The values count from 1, and squares differ from each other, so a value copied into the wrong
  // place is noticed.
  for (int i = 1; i <= 12; ++i) arrow.SetValue(i, i * i);
  std::unique_ptr<Creator> copy(arrow.Copy(&context));
  std::unique_ptr<Creator> clone(arrow.Clone());
  for (Creator* c : {copy.get(), clone.get()}) {
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(static_cast<crearrow*>(c)->GetValue(i), i * i);
  }
  // Copying with a context moves the creator into the destination job; Clone has no context and
  // stays in the source job.
  EXPECT_EQ(copy->GetJob(), other);
  EXPECT_EQ(clone->GetJob(), mJob);
}

// ---- Placement ------------------------------------------------------------------

TEST_F(ShapeCreatorTest, PlacementIsReadAndSet) {
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(jobGetSpahan(mJob), layer);
  // The layer now holds the path, so it is not noted for removal as well.
  QorDB::Path* path = QorDB::rec2pat(470, 250, 530, 350);
  QorDB::objins(layer, path);
  // The creator's size is 100 by 60, while the rectangle is 60 high and 100 wide. The positions
  // below follow the creator: code 9 gives 500 - 50 = 450 and 300 - 30 = 270.
  path->setObjectCreator(new PositionCreator(mJob, 100, 60));
  path->setCreatorTransformation(500, 300, 1, 0, 0, 1);
  struct Case {
    int code;
    int v, h;
  };
  // A code joins one horizontal bit (1 left, 2 centre, 4 right) with one vertical bit (8 top, 16
  // centre, 32 bottom): 36 is 32 + 4, the bottom right corner.
  for (const Case& c : {Case{9, 450, 270}, Case{36, 550, 330}, Case{18, 500, 300},
                        Case{12, 450, 330}, Case{34, 550, 300}}) {
    int v = 0, h = 0;
    // Angle and shear start at 1, so the zeros found below must have been written.
    double vs = 0, hs = 0, angle = 1, shear = 1;
    ASSERT_TRUE(AlignGetPosition(path, c.code, v, h, vs, hs, angle, shear));
    EXPECT_EQ(v, c.v) << c.code;
    EXPECT_EQ(h, c.h) << c.code;
    EXPECT_EQ(vs, 1);
    EXPECT_EQ(hs, 1);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(shear, 0);
    // Setting what was read changes nothing.
    EXPECT_EQ(AlignSetPosition(path, c.code, v, h, vs, hs, angle, shear), path);
  }
  int v = -7, h = -7;
  double vs = 0, hs = 0, angle = 0, shear = 0;
  // Code 3 has two horizontal bits and no vertical one, so it names no position and v keeps its
  // -7.
  AlignGetPosition(path, 3, v, h, vs, hs, angle, shear);
  EXPECT_EQ(v, -7);

  QorDB::select(path);
  double a = 1, b = 0, c = 0, d = 1;
  GetRotationMatrix(90, a, b, c, d);
  transformgro(mJob, layer, nullptr, false, true, false, 1, 500, 300, 0, 0, a, b, c, d,
               TransformOptions(), 0, 0);
  // The turn puts a new object in the place of the old one, so from here on the test works with
  // the tail of the layer and no longer with path.
  QorDB::Object* turned = layer->getTail();
  ASSERT_NE(turned, path);
  ASSERT_TRUE(AlignGetPosition(turned, 18, v, h, vs, hs, angle, shear));
  EXPECT_EQ(v, 500);
  EXPECT_EQ(h, 300);
  // The angle is in radians, and a turn by 90 degrees reads back as minus a quarter turn.
  EXPECT_NEAR(angle, -std::acos(-1.0) / 2, 1e-9);
  EXPECT_NEAR(shear, 0, 1e-9);
  EXPECT_NEAR(vs, 1, 1e-9);
  EXPECT_NEAR(hs, 1, 1e-9);

  // Turned back and moved through a new placement.
  QorDB::Object* placed = AlignSetPosition(turned, 18, 600, 300, 1, 1, 0, 0);
  ASSERT_NE(placed, turned);
  // The new object is not in the layer, so it needs removing in TearDown.
  mObjects.push_back(placed);
  // The original rectangle of 60 by 100 is back, moved down by 100 along with its centre from 500
  // to 600.
  EXPECT_EQ(QorDB::objrec(placed), (QorSys::tn_rectangle<int>{570, 250, 630, 350}));
  ASSERT_TRUE(AlignGetPosition(placed, 9, v, h, vs, hs, angle, shear));
  EXPECT_EQ(v, 550);
  EXPECT_EQ(h, 270);
  EXPECT_NEAR(angle, 0, 1e-9);

  // A matrix without an inverse stays as it is.
  QorDB::Path* flat = Keep(QorDB::rec2pat(0, 0, 10, 10));
  flat->setObjectCreator(new PositionCreator(mJob, 10, 10));
  // With all four matrix values zero the old placement cannot be undone, so setting a new one
  // returns the same object. Reading still succeeds and reports both scales as 0.
  flat->setCreatorTransformation(5, 5, 0, 0, 0, 0);
  EXPECT_EQ(AlignSetPosition(flat, 18, 50, 50, 1, 1, 0, 0), flat);
  ASSERT_TRUE(AlignGetPosition(flat, 18, v, h, vs, hs, angle, shear));
  EXPECT_EQ(hs, 0);
  EXPECT_EQ(vs, 0);
}

}  // namespace
